// duroridu-cli photo run as a separate process: the JSON keys of a photo,
// the measurement file's round trip, order of many photos, and bad input
// giving a message and nothing half-written, and the classified image.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "photo/ClassifiedImage.h"
#include "tests/support/CliRun.h"
#include "tests/support/ScratchFolder.h"

namespace duroridu {
namespace {

namespace fs = std::filesystem;

const std::string kPhoto = std::string(DURORIDU_EXAMPLES) + "/photos/synthetic-fisheye.jpg";

using PhotoRun = test::CliRun;

std::string ReadAll(const fs::path& path) {
  return test::ReadWhole(path);
}

// Runs duroridu-cli through the shell; `args` are given as they stand.
PhotoRun Cli(const std::string& args) {
  return test::RunCli(DURORIDU_CLI, args);
}

TEST(CliPhoto, JsonAddsThePhotoAndItsGapFractions) {
  const PhotoRun run = Cli("photo --format=json --draws=0 --zonal " + kPhoto);
  ASSERT_EQ(run.status, 0) << run.err;
  const nlohmann::json all = nlohmann::json::parse(run.out);
  ASSERT_EQ(all.size(), 1u);
  const nlohmann::json& r = all[0];
  EXPECT_EQ(r["file"], kPhoto);
  for (const char* key : {"width", "height", "channel", "gamma", "stretch", "orientation", "facing", "north",
                          "exclude", "mask", "lens", "max_angle", "threshold", "openness", "lxg1", "lxg2"})
    EXPECT_TRUE(r["photo"].contains(key)) << key;
  for (const char* key : {"x", "y", "radius", "how"}) EXPECT_TRUE(r["photo"]["mask"].contains(key)) << key;
  EXPECT_EQ(r["photo"]["threshold"]["value"].size(), 4u);  // zonal: one per quarter
  EXPECT_EQ(r["gap_fractions"]["angles"], nlohmann::json({7.5, 22.5, 37.5, 52.5, 67.5}));
  EXPECT_EQ(r["gap_fractions"]["segments"], 8);
  EXPECT_EQ(r["gap_fractions"]["azimuths"][7], nlohmann::json({315.0, 360.0}));
  EXPECT_EQ(r["photo"]["orientation"], 1);
  EXPECT_EQ(r["photo"]["exclude"], "none");
  EXPECT_EQ(r["gap_fractions"]["values"].size(), 5u);
  EXPECT_EQ(r["gap_fractions"]["pixels"][0].size(), 8u);
  EXPECT_EQ(r["gap_fractions"]["coverage"].size(), 5u);
  EXPECT_EQ(r["gap_fractions"]["coverage"][4].size(), 8u);
  EXPECT_EQ(r["records"], 5);  // one per ring
  EXPECT_EQ(r["sd_kind"], "se");
  EXPECT_TRUE(r["x"].is_number());
  for (const char* key : {"x", "lai", "mla"}) EXPECT_TRUE(r["log_average"][key].is_number()) << key;
}

TEST(CliPhoto, MeasurementFileGivesTheSameTriple) {
  const fs::path file = fs::temp_directory_path() / ("duroridu-photo-cells-" + std::to_string(::getpid()));
  const PhotoRun cells = Cli("photo --format=measurements --rings=analyser --segments=4 " + kPhoto);
  ASSERT_EQ(cells.status, 0) << cells.err;
  std::ofstream(file) << cells.out;
  const PhotoRun fromPhoto = Cli("photo --format=csv --rings=analyser --segments=4 " + kPhoto);
  const PhotoRun fromFile = Cli("--format=csv " + file.string());
  fs::remove(file);
  ASSERT_EQ(fromPhoto.status, 0) << fromPhoto.err;
  ASSERT_EQ(fromFile.status, 0) << fromFile.err;
  // file,x,lai,mla: the same three numbers, to the last digit.
  const auto triple = [](const std::string& csv) {
    const std::string row = csv.substr(csv.find('\n') + 1);
    std::size_t start = row.find(',') + 1;
    std::size_t end = start;
    for (int i = 0; i < 3; ++i) end = row.find(',', end) + 1;
    return row.substr(start, end - start);
  };
  EXPECT_EQ(triple(fromPhoto.out), triple(fromFile.out));
}

TEST(CliPhoto, ManyPhotosInTheOrderGivenAndBadInputsNamed) {
  const PhotoRun run = Cli("photo --format=csv " + kPhoto + " /no/such.jpg " +
                           std::string(DURORIDU_EXAMPLES) + "/maize.txt " + kPhoto);
  EXPECT_EQ(run.status, 1);
  std::vector<std::string> rows;
  std::istringstream in(run.out);
  for (std::string line; std::getline(in, line);) rows.push_back(line);
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(rows[1].substr(0, rows[1].find(',', rows[1].find(',') + 1)),
            rows[4].substr(0, rows[4].find(',', rows[4].find(',') + 1)));
  EXPECT_EQ(rows[2].rfind("/no/such.jpg,,,,0,No such file or directory", 0), 0u) << rows[2];
  // Named as file mode names a failing file.
  EXPECT_NE(run.err.find("duroridu-cli: /no/such.jpg: No such file or directory"), std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("maize.txt: not an image"), std::string::npos) << run.err;

  // Usage errors and a photo that fails: a message, nothing on standard output.
  struct Case {
    std::string args;
    int status;
    std::string message;
  };
  const Case cases[] = {
      {"photo --rings=91 " + kPhoto, 2, "from 1 to 90"},
      {"photo --from=60 --to=30 " + kPhoto, 2, "from"},
      {"photo --channel=purple " + kPhoto, 2, "purple"},
      {"photo --format=measurements " + kPhoto + " " + kPhoto, 2, "one IMAGE"},
      {"photo --format=measurements /no/such.jpg", 1, "No such file"},
      {"photo --mask=5000,5000,10 " + kPhoto, 1, "duroridu-cli: " + kPhoto + ": "},
      {"photo --threshold=255 " + kPhoto, 2, "0 to 254"},
      {"photo --gamma= " + kPhoto, 2, "the value is missing"},
      {"photo --fcover-angle=0 " + kPhoto, 2, "--fcover-angle=0: takes an angle above 0 and at most 90"},
      {"photo --fcover-angle=90.5 " + kPhoto, 2, "--fcover-angle=90.5: takes"},
      {"photo --solar-zenith=-1 " + kPhoto, 2, "--solar-zenith=-1: takes a zenith angle from 0 to 90"},
      {"photo --solar-zenith=noon " + kPhoto, 2, "--solar-zenith=noon: takes"},
  };
  for (const Case& c : cases) {
    const PhotoRun bad = Cli(c.args);
    EXPECT_EQ(bad.status, c.status) << c.args << "\n" << bad.err;
    EXPECT_EQ(bad.out, "") << c.args;
    EXPECT_NE(bad.err.find(c.message), std::string::npos) << c.args << "\n" << bad.err;
  }
}

// The photo subcommand has file mode's habits: help in the GNU order, the
// last of a repeated option, unknown options named, names in any case,
// standard input, write errors, and the lists of named choices.
TEST(CliPhoto, SubcommandHasTheHabitsOfFileMode) {
  const PhotoRun top = Cli("--help");
  EXPECT_NE(top.out.find("duroridu-cli photo"), std::string::npos) << top.out;
  const PhotoRun help = Cli("photo --help");
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("Usage:", 0), 0u) << help.out;
  for (const char* word : {"--lens", "--camera", "--list", "--quiet", "--no-header", "measurements"})
    EXPECT_NE(help.out.find(word), std::string::npos) << word;

  const PhotoRun plain = Cli("photo --format=csv " + kPhoto);
  ASSERT_EQ(plain.status, 0) << plain.err;
  struct Case {
    std::string args;
    int status;
    std::string out;  // standard output: the same as `plain`, or empty
    std::string err;  // a part of standard error
  };
  const Case cases[] = {
      // The last one counts; names in any case give the same result.
      {"photo --threshold=50 --format=json --threshold=OTSU --format=csv " + kPhoto, 0, plain.out, ""},
      {"photo --format=csv --channel=Blue --lens=Equidistant --mask=CENTRE " + kPhoto, 0, plain.out, ""},
      {"photo --bogus " + kPhoto, 2, "", "duroridu-cli photo: unrecognised option '--bogus'"},
      {"photo --lens=poly:a,b " + kPhoto, 2, "", "--lens=poly:a,b: takes"},
      {"photo --list=planets", 2, "", "cameras, lenses, channels or thresholds"},
      {"photo --format=jsonx " + kPhoto, 2, "", "--format: 'jsonx' is not"},
      {"photo --format=csv", 2, "", "IMAGE is required"},
      {"photo --camera=coolpix4500+fc-e8 " + kPhoto, 1, "", "belongs to 2272"},
  };
  for (const Case& c : cases) {
    const PhotoRun run = Cli(c.args);
    EXPECT_EQ(run.status, c.status) << c.args << "\n" << run.err;
    EXPECT_EQ(run.out, c.out) << c.args;
    EXPECT_NE(run.err.find(c.err), std::string::npos) << c.args << "\n" << run.err;
  }

  // Standard input is read as a file, named "-"; a full disk is an error.
  const std::string cli = std::string(DURORIDU_CLI) + " photo ";
  const fs::path out = fs::temp_directory_path() / ("duroridu-photo-stdin-" + std::to_string(::getpid()));
  ASSERT_EQ(std::system((cli + "--format=csv - <" + kPhoto + " >" + out.string()).c_str()), 0);
  const std::string row = plain.out.substr(plain.out.find('\n') + 1);
  const std::string piped = ReadAll(out);
  EXPECT_EQ(piped.substr(piped.find('\n') + 1), "-" + row.substr(row.find(','))) << piped;
  fs::remove(out);
  const int full = std::system((cli + kPhoto + " >/dev/full 2>" + out.string()).c_str());
  EXPECT_TRUE(WIFEXITED(full) && WEXITSTATUS(full) == 1);
  EXPECT_NE(ReadAll(out).find("cannot write the results"), std::string::npos);
  fs::remove(out);

  // Each list names its entries with what they set.
  const std::pair<const char*, const char*> lists[] = {
      {"cameras", "Coolpix4500+FC-E8  mask=1136,852,754 on 2272x1704 photos"},
      {"lenses", "fc-e8"},
      {"channels", "2bg"},
      {"thresholds", "isodata"}};
  for (const auto& [list, entry] : lists) {
    const PhotoRun run = Cli(std::string("photo --list=") + list);
    EXPECT_EQ(run.status, 0) << list;
    EXPECT_NE(run.out.find(entry), std::string::npos) << run.out;
  }
}

// The photo CSV carries what redoes the analysis and the Lang-Xiang LAI,
// the same values as the JSON.
TEST(CliPhoto, CsvCarriesTheSettingsAndTheLangXiangLai) {
  const PhotoRun csv = Cli("photo --format=csv --no-header --zonal --lens=FC-E8 " + kPhoto);
  const PhotoRun json = Cli("photo --format=json --zonal --lens=fc-e8 --draws=0 " + kPhoto);
  ASSERT_EQ(csv.status, 0) << csv.err;
  ASSERT_EQ(json.status, 0) << json.err;
  std::vector<std::string> cells;
  std::istringstream row(csv.out.substr(0, csv.out.find('\n')));
  for (std::string cell; std::getline(row, cell, ',');) cells.push_back(cell);
  EXPECT_EQ(csv.out.find("file,"), std::string::npos) << "no header with --no-header";
  ASSERT_EQ(cells.size(), 33u) << csv.out;  // the 14 cover columns, then settings and program
  const nlohmann::json all = nlohmann::json::parse(json.out);
  const nlohmann::json& r = all[0];
  std::string thresholds;
  for (const auto& t : r["photo"]["threshold"]["value"])
    thresholds += (thresholds.empty() ? "" : " ") + std::to_string(t.get<int>());
  EXPECT_EQ(cells[9], thresholds);
  EXPECT_EQ(cells[11], "fc-e8");
  EXPECT_EQ(cells[12], "blue");
  EXPECT_EQ(std::stod(cells[13]), r["clumping"]["lai_lx"].get<double>());
  EXPECT_EQ(std::stod(cells[6]), r["photo"]["openness"].get<double>());
  EXPECT_EQ(std::stod(cells[14]), r["log_average"]["x"].get<double>());
  // Last, the settings that redo the photo and the program.
  const std::string& settings = cells[cells.size() - 2];
  EXPECT_EQ(settings, r["photo"]["settings"].get<std::string>());
  EXPECT_NE(settings.find("lens=fc-e8"), std::string::npos) << settings;
  EXPECT_NE(settings.find(" zonal"), std::string::npos) << settings;
  EXPECT_EQ(cells.back(), r["program"].get<std::string>());
  EXPECT_EQ(cells.back(), std::string("duroridu ") + DURORIDU_VERSION);
  EXPECT_EQ(std::stod(cells[15]), r["log_average"]["lai"].get<double>());
  EXPECT_EQ(std::stod(cells[16]), r["log_average"]["mla"].get<double>());
}

// The cover figures end a photo's CSV row, after the columns of --report,
// so that every earlier column keeps its place; JSON has them in `photo`
// (FIPAR null without a sun) and the readable report has their lines.
TEST(CliPhoto, CoverFiguresEndTheRowAndJoinThePhotoObject) {
  const std::string cover =
      "fcover,fcover_se,fcover_low,fcover_high,fipar,fipar_se,fipar_low,fipar_high,fapar_white,fapar_white_"
      "se,"
      "fapar_white_low,fapar_white_high,solar_zenith,fcover_angle";
  const PhotoRun plain = Cli("photo --format=csv --draws=0 " + kPhoto);
  const PhotoRun report =
      Cli("photo --format=csv --report --draws=0 --solar-zenith=30 --fcover-angle=20 " + kPhoto);
  const PhotoRun json = Cli("photo --format=json --draws=0 --solar-zenith=30 --fcover-angle=20 " + kPhoto);
  const PhotoRun noSun = Cli("photo --format=jsonl --draws=0 " + kPhoto);
  for (const PhotoRun* run : {&plain, &report, &json, &noSun}) ASSERT_EQ(run->status, 0) << run->err;
  const auto lines = [](const std::string& text) {
    std::vector<std::string> rows;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) rows.push_back(line);
    return rows;
  };
  const std::vector<std::string> a = lines(plain.out), b = lines(report.out);
  ASSERT_EQ(a.size(), 2u);
  ASSERT_EQ(b.size(), 2u);
  // Only the settings and the program come after them.
  const std::string last = cover + ",settings,program";
  const std::string photoHeader = a[0].substr(0, a[0].size() - last.size() - 1);
  EXPECT_EQ(a[0], photoHeader + "," + last);
  EXPECT_EQ(b[0].rfind(photoHeader + ",x_at_bound,", 0), 0u)
      << b[0];  // the report's columns follow as before
  EXPECT_EQ(b[0].substr(b[0].size() - last.size()), last);

  std::vector<std::string> cells;
  std::istringstream row(b[1]);
  for (std::string cell; std::getline(row, cell, ',');) cells.push_back(cell);
  if (b[1].back() == ',') cells.emplace_back();
  ASSERT_GE(cells.size(), 16u);
  const std::vector<std::string> tail(cells.end() - 16, cells.end() - 2);
  const nlohmann::json photo = nlohmann::json::parse(json.out)[0]["photo"];
  const char* keys[] = {"fcover",       "fcover_se",      "fcover_low",      "fcover_high",
                        "fipar",        "fipar_se",       "fipar_low",       "fipar_high",
                        "fapar_white",  "fapar_white_se", "fapar_white_low", "fapar_white_high",
                        "solar_zenith", "fcover_angle"};
  for (std::size_t i = 0; i < 14; ++i) {
    ASSERT_TRUE(photo[keys[i]].is_number()) << keys[i];
    EXPECT_EQ(std::stod(tail[i]), photo[keys[i]].get<double>()) << keys[i];
  }
  EXPECT_EQ(photo["fcover_angle"], 20.0);
  EXPECT_GT(photo["fipar"].get<double>(), 0.3);  // the rendered canopy intercepts about half
  EXPECT_LT(photo["fipar"].get<double>(), 0.7);
  EXPECT_LE(photo["fipar_low"].get<double>(), photo["fipar"].get<double>());

  const nlohmann::json unlit = nlohmann::json::parse(noSun.out)["photo"];
  for (const char* key : {"fipar", "fipar_se", "fipar_low", "fipar_high", "solar_zenith"})
    EXPECT_TRUE(unlit[key].is_null()) << key;
  EXPECT_TRUE(unlit["fcover"].is_number());
  EXPECT_EQ(unlit["fcover_angle"], 10.0);
  EXPECT_NE(a[1].find(",,,,,"), std::string::npos);  // FIPAR's four cells and the sun empty

  const PhotoRun text = Cli("photo --report --draws=0 --solar-zenith=30 " + kPhoto);
  ASSERT_EQ(text.status, 0) << text.err;
  for (const char* line :
       {"fCover (0-10 degrees)", "FIPAR black-sky (sun at 30.00 degrees)", "FAPAR white-sky"})
    EXPECT_NE(text.out.find(line), std::string::npos) << line << "\n" << text.out;
}

// --classified writes the picture the window exports (one drawing code),
// of the photo as analysed with the settings given; several photos are
// refused before any is read, and a file that cannot be written is told
// with status 1 after the results.
TEST(CliPhoto, ClassifiedImageIsTheLibrarysPicture) {
  const test::ScratchFolder dir;
  const std::string png = dir / "classified.png";
  const PhotoRun run = Cli("photo --zonal --threshold=40,90,140,200 --classified=" + png + " " + kPhoto);
  ASSERT_EQ(run.status, 0) << run.err;
  photo::PhotoSettings settings;
  photo::SetPhotoOption(settings, "zonal", "true");
  photo::SetPhotoOption(settings, "threshold", "40,90,140,200");
  const photo::ChannelPlane plane = photo::DecodePhotoFile(kPhoto, settings.Of);
  const photo::RgbImage expected =
      photo::ClassifiedImage(plane, 1, photo::AnalysePlane(plane, settings, kPhoto));
  const photo::Channel channels[] = {photo::Channel::Red, photo::Channel::Green, photo::Channel::Blue};
  for (std::size_t c = 0; c < 3; ++c) {
    const photo::ChannelPlane written = photo::DecodePhotoFile(png, channels[c]);
    ASSERT_EQ(written.Width, expected.Width);
    ASSERT_EQ(written.Height, expected.Height);
    std::size_t differ = 0;
    for (std::size_t i = 0; i < written.Codes.size(); ++i)
      differ += written.Codes[i] != expected.Pixels[i * 3 + c];
    EXPECT_EQ(differ, 0u) << c;
  }

  const PhotoRun two = Cli("photo --classified=" + png + " " + kPhoto + " " + kPhoto);
  EXPECT_EQ(two.status, 2);
  EXPECT_NE(two.err.find("--classified writes the classified image of one photo"), std::string::npos)
      << two.err;
  EXPECT_EQ(two.out, "");
  EXPECT_EQ(Cli("photo --classified= " + kPhoto).status, 2);

  const PhotoRun unwritable = Cli("photo --classified=" + dir.Path("no/such/folder.png") + " " + kPhoto);
  EXPECT_EQ(unwritable.status, 1);
  EXPECT_NE(unwritable.out.find("Mean Leaf Angle"), std::string::npos);
  EXPECT_NE(unwritable.err.find("duroridu-cli: " + dir.Path("no/such/folder.png") + ": No such file"),
            std::string::npos)
      << unwritable.err;
}

}  // namespace
}  // namespace duroridu
