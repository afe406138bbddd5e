// duroridu-cli plot run as a separate process: a campaign manifest with
// paths relative to it, rows overriding options and bad rows named by line;
// the plot's JSON and CSV; one plot of a command line; its measurement file
// reading back to the plot's triple.
#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "tests/support/CliRun.h"
#include "tests/support/ScratchFolder.h"

namespace duroridu {
namespace {

const std::string kPhoto = std::string(DURORIDU_EXAMPLES) + "/photos/synthetic-fisheye.jpg";
const std::string kMaize = std::string(DURORIDU_EXAMPLES) + "/maize.txt";

test::CliRun Cli(const std::string& args) {
  return test::RunCli(DURORIDU_CLI, args);
}

// A campaign of two photo plots and a file plot in a folder of its own;
// thresholds differ by row so that the photos of a plot differ.
std::string WriteCampaign(const test::ScratchFolder& folder) {
  std::filesystem::create_directories(folder / "img");
  std::filesystem::copy_file(kPhoto, folder / "img/a.jpg");
  std::filesystem::copy_file(kMaize, folder / "maize.txt");
  folder.Write("img/broken.jpg", "not a photo");
  return folder.Write("campaign.csv",
                      "plot,path,date,threshold\n"
                      "north,img/a.jpg,2026-06-01,\n"
                      "north,img/a.jpg,2026-06-01,90\n"
                      "south,img/a.jpg,,110\n"
                      "north,img/broken.jpg,,\n"
                      ",img/a.jpg,,\n"
                      "south,img/a.jpg,,130\n"
                      "south,img/a.jpg,,9999\n"
                      "files,maize.txt,,\n"
                      "files,maize.txt,,\n");
}

TEST(CliPlot, CampaignJsonInManifestOrderWithBadRowsNamed) {
  const test::ScratchFolder folder;
  const std::string manifest = WriteCampaign(folder);
  const test::CliRun run = Cli("plot --format=json --draws=50 " + manifest);
  EXPECT_EQ(run.status, 1) << run.err;  // rows were left out
  EXPECT_NE(run.err.find("line 6: no plot; row left out"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("line 8: --threshold=9999"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("north: warning: img/broken.jpg: "), std::string::npos) << run.err;
  const nlohmann::json all = nlohmann::json::parse(run.out);
  ASSERT_EQ(all.size(), 3U);
  EXPECT_EQ(all[0]["plot"], "north");
  EXPECT_EQ(all[1]["plot"], "south");
  EXPECT_EQ(all[2]["plot"], "files");
  const nlohmann::json& north = all[0];
  EXPECT_EQ(north["photos_used"], 2);
  ASSERT_EQ(north["photos"].size(), 3U);
  EXPECT_EQ(north["photos"][0]["line"], 2);
  EXPECT_EQ(north["photos"][0]["date"], "2026-06-01");
  EXPECT_EQ(north["photos"][1]["options"]["threshold"], "90");
  EXPECT_EQ(north["photos"][1]["photo"]["threshold"]["value"], 90);
  EXPECT_EQ(north["photos"][2]["used"], false);
  EXPECT_TRUE(north["photos"][2]["error"].is_string());
  EXPECT_EQ(north["sd_kind"], "se");
  EXPECT_FALSE(north.contains("file"));
  ASSERT_EQ(north["rings"].size(), 5U);
  for (const char* key : {"angle", "from", "to", "mean_t", "se", "photos", "cells", "log_average_t"})
    EXPECT_TRUE(north["rings"][0].contains(key)) << key;
  EXPECT_EQ(north["rings"][0]["photos"], 2);
  EXPECT_GT(north["rings"][0]["se"].get<double>(), 0.0);
  for (const char* key : {"x", "lai", "mla", "lai_lx"})
    EXPECT_TRUE(north["log_average"][key].is_number()) << key;
  EXPECT_TRUE(north["interval"].is_object());
  EXPECT_EQ(north["program"].get<std::string>().rfind("duroridu ", 0), 0U);
  // Two copies of one file: the file's own triple, no spread.
  EXPECT_EQ(all[2]["photos"][0]["file"], "maize.txt");
  EXPECT_EQ(all[2]["rings"][0]["se"], 0.0);
  // Cover of the plot's ring means, their spread across photos; none of files.
  EXPECT_GT(north["fcover_se"].get<double>(), 0.0);
  EXPECT_LE(north["fcover_low"].get<double>(), north["fcover"].get<double>());
  EXPECT_TRUE(north["fipar"].is_null());
  EXPECT_TRUE(all[2]["fcover"].is_null());
  EXPECT_DOUBLE_EQ(all[2]["lai"].get<double>(), all[2]["photos"][0]["lai"].get<double>());
}

// The plot of a command line is the manifest's plot of the same photos, and
// CSV carries it (with --per-photo its photos) and the settings that redo it.
TEST(CliPlot, OnePlotOfTheCommandLineAndItsCsv) {
  const test::ScratchFolder folder;
  const std::string manifest = WriteCampaign(folder);
  const test::CliRun csv = Cli("plot --format=csv --per-photo " + manifest);
  const std::string a = folder / "img/a.jpg";
  const test::CliRun one = Cli("plot --format=csv --plot=north --threshold=90 " + a + " " + a);
  ASSERT_EQ(one.status, 0) << one.err;
  EXPECT_EQ(
      one.out.substr(0, one.out.find('\n')),
      "plot,x,lai,mla,photos,photos_used,error,log_average_x,log_average_lai,log_average_mla,lai_lx,omega,"
      "line,threshold,mask,settings,program,fcover,fcover_se,fcover_low,fcover_high,fipar,fipar_se,fipar_low,"
      "fipar_high,fapar_white,fapar_white_se,fapar_white_low,fapar_white_high,solar_zenith,fcover_angle");
  const std::string row = one.out.substr(one.out.find('\n') + 1);
  EXPECT_EQ(row.substr(0, row.find(",2,2,")), "north," + row.substr(6, row.find(",2,2,") - 6));
  EXPECT_NE(row.find("threshold=90"), std::string::npos) << row;
  // Per photo: a row after its plot's, with its line and threshold.
  EXPECT_NE(csv.out.find("\nnorth,img/a.jpg,"), std::string::npos) << csv.out;
  EXPECT_NE(csv.out.find("\nnorth,img/broken.jpg,,,,1,0,"), std::string::npos) << csv.out;
  EXPECT_NE(csv.out.find(",3,90,"), std::string::npos) << csv.out;
  // A photo's row ends with its cover cells, as duroridu-cli photo gives them.
  const test::CliRun photo = Cli("photo --format=csv --no-header --threshold=90 " + a);
  ASSERT_EQ(photo.status, 0) << photo.err;
  const auto last14 = [](std::string line) {
    line = line.substr(0, line.find('\n'));
    std::size_t at = line.size();
    for (int i = 0; i < 14; ++i) at = line.rfind(',', at - 1);
    return line.substr(at);
  };
  const std::size_t third = csv.out.find(",3,90,");
  // The photo's row has its settings and program after them.
  std::string photoRow = photo.out.substr(0, photo.out.find('\n'));
  photoRow.erase(photoRow.rfind(',', photoRow.rfind(',') - 1));
  EXPECT_EQ(last14(csv.out.substr(csv.out.rfind('\n', third) + 1)), last14(photoRow));
}

// The plot's measurement file, read as any file with --sd-kind=se, gives the
// plot's triple.
TEST(CliPlot, MeasurementFileReadsBackToThePlotsTriple) {
  const test::ScratchFolder folder;
  WriteCampaign(folder);
  const std::string a = folder / "img/a.jpg";
  const test::CliRun file = Cli("plot --format=measurements --plot=p " + a + " " + a + " --zonal");
  ASSERT_EQ(file.status, 0) << file.err;
  folder.Write("p.txt", file.out);
  const test::CliRun plot = Cli("plot --format=csv --no-header --plot=p --zonal " + a + " " + a);
  const test::CliRun back = Cli("--format=csv --no-header " + (folder / "p.txt"));
  ASSERT_EQ(back.status, 0) << back.err;
  const std::string triple = plot.out.substr(2, plot.out.find(",2,2,") - 2);
  EXPECT_EQ(back.out.substr(back.out.find(',') + 1, triple.size()), triple);
}

TEST(CliPlot, UsageErrors) {
  const test::ScratchFolder folder;
  const std::string manifest = WriteCampaign(folder);
  struct Case {
    std::string args, message;
  } cases[] = {
      {"plot", "give one MANIFEST"},
      {"plot " + manifest + " " + manifest, "give one MANIFEST"},
      {"plot --plot=p -", "'-' cannot be a photo of a plot"},
      {"plot --plot= " + kPhoto, "--plot: the value is missing"},
      {"plot --format=measurements " + manifest, "--format=measurements writes the rings of one plot"},
      {"plot --rings=0 " + manifest, "--rings"},
  };
  for (const Case& c : cases) {
    const test::CliRun run = Cli(c.args);
    EXPECT_EQ(run.status, 2) << c.args;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << c.args << ": " << run.err;
  }
  const test::CliRun unknown = Cli("plot " + folder.Write("m.csv", "plot,path,colour\n"));
  EXPECT_EQ(unknown.status, 1);
  EXPECT_NE(unknown.err.find("unknown column 'colour'"), std::string::npos) << unknown.err;
}

}  // namespace
}  // namespace duroridu
