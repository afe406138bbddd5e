// duroridu-cli photo run as a separate process: the JSON keys of a photo,
// the measurement file's round trip, order of many photos, and bad input
// giving a message and nothing half-written.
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

namespace duroridu {
namespace {

namespace fs = std::filesystem;

const std::string kPhoto = std::string(DURORIDU_EXAMPLES) + "/photos/synthetic-fisheye.jpg";

struct PhotoRun {
  int status = -1;
  std::string out, err;
};

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Runs duroridu-cli through the shell; `args` are given as they stand
// (the tests' own paths need no quoting).
PhotoRun Cli(const std::string& args) {
  const fs::path dir = fs::temp_directory_path() / ("duroridu-photo-cli-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::string command = std::string(DURORIDU_CLI) + " " + args + " </dev/null >" +
                              (dir / "out").string() + " 2>" + (dir / "err").string();
  const int status = std::system(command.c_str());
  PhotoRun run;
  if (WIFEXITED(status)) run.status = WEXITSTATUS(status);
  run.out = ReadAll(dir / "out");
  run.err = ReadAll(dir / "err");
  fs::remove_all(dir);
  return run;
}

TEST(CliPhoto, JsonAddsThePhotoAndItsGapFractions) {
  const PhotoRun run = Cli("photo --format=json --draws=0 --zonal " + kPhoto);
  ASSERT_EQ(run.status, 0) << run.err;
  const nlohmann::json all = nlohmann::json::parse(run.out);
  ASSERT_EQ(all.size(), 1u);
  const nlohmann::json& r = all[0];
  EXPECT_EQ(r["file"], kPhoto);
  for (const char* key : {"width", "height", "channel", "gamma", "mask", "lens", "max_angle", "threshold",
                          "openness", "lxg1", "lxg2"})
    EXPECT_TRUE(r["photo"].contains(key)) << key;
  for (const char* key : {"x", "y", "radius", "how"}) EXPECT_TRUE(r["photo"]["mask"].contains(key)) << key;
  EXPECT_EQ(r["photo"]["threshold"]["value"].size(), 4u);  // zonal: one per quarter
  EXPECT_EQ(r["gap_fractions"]["angles"], nlohmann::json({7.5, 22.5, 37.5, 52.5, 67.5}));
  EXPECT_EQ(r["gap_fractions"]["segments"], 8);
  EXPECT_EQ(r["gap_fractions"]["values"].size(), 5u);
  EXPECT_EQ(r["gap_fractions"]["pixels"][0].size(), 8u);
  EXPECT_EQ(r["records"], 40);
  EXPECT_TRUE(r["x"].is_number());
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
  EXPECT_NE(run.err.find("/no/such.jpg: error: No such file or directory"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("maize.txt: error: not an image"), std::string::npos) << run.err;

  // Usage errors and a photo that fails: a message, nothing on standard output.
  struct Case {
    std::string args;
    int status;
    const char* message;
  };
  const Case cases[] = {
      {"photo --rings=20 " + kPhoto, 2, "more than the 100 records"},
      {"photo --from=60 --to=30 " + kPhoto, 2, "from"},
      {"photo --channel=purple " + kPhoto, 2, "purple"},
      {"photo --format=measurements " + kPhoto + " " + kPhoto, 2, "one IMAGE"},
      {"photo --format=measurements /no/such.jpg", 1, "No such file"},
      {"photo --mask=5000,5000,10 " + kPhoto, 1, "error: "},
      {"photo --threshold=255 " + kPhoto, 2, "0 to 254"},
      {"photo --gamma= " + kPhoto, 2, "the value is missing"},
  };
  for (const Case& c : cases) {
    const PhotoRun bad = Cli(c.args);
    EXPECT_EQ(bad.status, c.status) << c.args << "\n" << bad.err;
    EXPECT_EQ(bad.out, "") << c.args;
    EXPECT_NE(bad.err.find(c.message), std::string::npos) << c.args << "\n" << bad.err;
  }
}

}  // namespace
}  // namespace duroridu
