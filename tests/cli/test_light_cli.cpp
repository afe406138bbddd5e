// duroridu-cli light run as a separate process: the light object of a
// photo on the default 9 x 36 sky grid, a failing file in CSV, and options
// it cannot take named in the message.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/CliRun.h"
#include "tests/support/ScratchFolder.h"

namespace duroridu {
namespace {

const std::string kPhoto = std::string(DURORIDU_EXAMPLES) + "/photos/synthetic-fisheye.jpg";
const std::string kSite = "--latitude=47.5 --longitude=8.7 --utc-offset=+01:00 ";

using LightRun = test::CliRun;

LightRun Cli(const std::string& args) {
  return test::RunCli(DURORIDU_CLI, "light " + args);
}

TEST(CliLight, JsonGivesTheLightObjectOfAPhoto) {
  const LightRun run =
      Cli(kSite + "--from-date=2024-05-30 --to-date=2024-06-02 --north=15 --sky=soc --format=json " + kPhoto);
  ASSERT_EQ(run.status, 0) << run.err;
  const nlohmann::json all = nlohmann::json::parse(run.out);
  ASSERT_EQ(all.size(), 1u);
  EXPECT_TRUE(all[0]["error"].is_null());
  const nlohmann::json& light = all[0]["light"];
  for (const char* key : {"openness", "isf_uoc", "isf_soc", "dsf", "gsf"}) {
    EXPECT_GT(light[key].get<double>(), 0.1) << key;
    EXPECT_LT(light[key].get<double>(), 0.9) << key;
  }
  const double fb = light["beam_fraction"];
  EXPECT_NEAR(light["gsf"].get<double>(),
              fb * light["dsf"].get<double>() + (1 - fb) * light["isf_soc"].get<double>(), 1e-12);
  EXPECT_NEAR(light["gli"].get<double>(), 100 * light["gsf"].get<double>(), 1e-9);
  for (const char* side : {"above", "below"})
    for (const char* key : {"direct", "diffuse", "total"}) {
      EXPECT_TRUE(light[side][key].is_number()) << side << key;
      EXPECT_TRUE(light[side]["par_mol"][key].is_number()) << side << key;
    }
  EXPECT_LT(light["below"]["total"].get<double>(), light["above"]["total"].get<double>());
  EXPECT_TRUE(light["sunflecks"]["minutes_per_day"].is_number());
  EXPECT_TRUE(light["sunflecks"]["longest_minutes"].is_number());
  EXPECT_EQ(light["daily"].size(), 4u);
  EXPECT_EQ(light["monthly"].size(), 2u);
  EXPECT_EQ(light["from_date"], "2024-05-30");
  EXPECT_EQ(light["to_date"], "2024-06-02");
  EXPECT_EQ(light["sky"], "soc");
  EXPECT_EQ(light["tau"], 0.6);
  EXPECT_EQ(light["step_minutes"], 2.0);
  EXPECT_EQ(light["north"], 15.0);
  // The grid's cells without sky are gap 0 here, never the inversion's
  // stand-in transmittance.
  EXPECT_EQ(run.err.find("T set to"), std::string::npos) << run.err;
}

TEST(CliLight, JsonLinesGiveOneObjectPerPhotoInOrder) {
  const std::string failing = std::string(DURORIDU_EXAMPLES) + "/maize.txt";
  const LightRun run =
      Cli(kSite + "--from-date=2024-06-01 --to-date=2024-06-02 --solar-zenith=30 --format=jsonl " + kPhoto +
          " " + failing + " " + kPhoto);
  EXPECT_EQ(run.status, 1);
  std::istringstream lines(run.out);
  std::vector<nlohmann::json> objects;
  for (std::string line; std::getline(lines, line);) objects.push_back(nlohmann::json::parse(line));
  ASSERT_EQ(objects.size(), 3u) << run.out;
  EXPECT_EQ(objects[0]["light"], objects[2]["light"]);
  EXPECT_EQ(objects[1]["file"], failing);
  EXPECT_TRUE(objects[1]["light"].is_null());
  EXPECT_NE(objects[1]["error"].get<std::string>().find("not an image"), std::string::npos);
  // The cover figures with their intervals, FIPAR at the zenith given.
  const nlohmann::json& light = objects[0]["light"];
  EXPECT_EQ(light["solar_zenith"], 30.0);
  for (const char* key : {"fcover", "fipar", "fapar_white"}) {
    EXPECT_LE(light[std::string(key) + "_low"].get<double>(), light[key].get<double>()) << key;
    EXPECT_GE(light[std::string(key) + "_high"].get<double>(), light[key].get<double>()) << key;
  }
}

TEST(CliLight, CsvKeepsGoingPastAFailingFile) {
  const LightRun run = Cli(kSite + "--from-date=2024-06-01 --to-date=2024-06-01 --format=csv " + kPhoto +
                           " " + std::string(DURORIDU_EXAMPLES) + "/maize.txt");
  EXPECT_EQ(run.status, 1);
  std::istringstream lines(run.out);
  std::string header, first, second;
  std::getline(lines, header);
  std::getline(lines, first);
  std::getline(lines, second);
  EXPECT_EQ(header.substr(0, 26), "file,openness,isf_uoc,isf_");
  EXPECT_EQ(header.substr(header.size() - 6), ",error");
  EXPECT_EQ(first.back(), ',');
  EXPECT_NE(second.find("not an image"), std::string::npos);
  EXPECT_NE(run.err.find("maize.txt: error:"), std::string::npos);
}

// --plot: one light from the mean of the photos' sky maps. The same photo
// twice is its own light; a failing photo is listed and left out; a plot
// without a usable photo has no light.
TEST(CliLight, PlotTakesTheMeanOfItsPhotosSkyMaps) {
  const std::string period = kSite + "--from-date=2024-06-01 --to-date=2024-06-03 --format=json ";
  const std::string failing = std::string(DURORIDU_EXAMPLES) + "/maize.txt";
  const LightRun single = Cli(period + kPhoto);
  const LightRun plot = Cli(period + "--plot=p1 " + kPhoto + " " + failing + " " + kPhoto);
  ASSERT_EQ(single.status, 0) << single.err;
  EXPECT_EQ(plot.status, 1);
  EXPECT_NE(plot.err.find("maize.txt: error: "), std::string::npos) << plot.err;
  const nlohmann::json all = nlohmann::json::parse(plot.out);
  ASSERT_EQ(all.size(), 1u);
  const nlohmann::json& object = all[0];
  EXPECT_EQ(object["plot"], "p1");
  EXPECT_EQ(object["photos_used"], 2);
  ASSERT_EQ(object["photos"].size(), 3u);
  EXPECT_EQ(object["photos"][1]["used"], false);
  EXPECT_EQ(object["photos"][1]["file"], failing);
  EXPECT_TRUE(object["error"].is_null());
  EXPECT_EQ(object["light"], nlohmann::json::parse(single.out)[0]["light"]);

  const LightRun none = Cli(period + "--plot=empty " + failing);
  EXPECT_EQ(none.status, 1);
  const nlohmann::json empty = nlohmann::json::parse(none.out)[0];
  EXPECT_TRUE(empty["light"].is_null());
  EXPECT_EQ(empty["photos_used"], 0);
  EXPECT_NE(none.err.find("plot empty: error: the plot has no photo"), std::string::npos) << none.err;
}

// A campaign manifest: plots in the order of their first rows, each at its
// rows' site with their photo options; rows that disagree on the site or
// that an option refuses are named by line and left out.
TEST(CliLight, ManifestGivesEachPlotItsSiteAndSettings) {
  const test::ScratchFolder folder;
  std::filesystem::copy_file(kPhoto, folder / "a.jpg");
  const std::string manifest = folder.Write("campaign.csv",
                                            "plot,path,latitude,longitude,north,threshold\n"
                                            "south,a.jpg,-33,151,,\n"
                                            "north,a.jpg,,,15,\n"
                                            "south,a.jpg,-33,151,,90\n"
                                            "north,a.jpg,,,20,\n"
                                            "south,a.jpg,-34,151,,\n"
                                            "north,a.jpg,,,15,9999\n");
  const std::string period = kSite + "--from-date=2024-06-01 --to-date=2024-06-02 --format=json ";
  const LightRun run = Cli(period + "--manifest=" + manifest);
  EXPECT_EQ(run.status, 1);
  for (const char* line : {"line 5: the latitude, longitude or north differs", "line 6: the latitude",
                           "line 7: --threshold=9999"})
    EXPECT_NE(run.err.find(line), std::string::npos) << line << "\n" << run.err;
  const nlohmann::json plots = nlohmann::json::parse(run.out);
  ASSERT_EQ(plots.size(), 2u);
  EXPECT_EQ(plots[0]["plot"], "south");
  EXPECT_EQ(plots[0]["photos_used"], 2);
  EXPECT_EQ(plots[0]["light"]["latitude"], -33.0);
  EXPECT_EQ(plots[1]["plot"], "north");
  EXPECT_EQ(plots[1]["light"]["latitude"], 47.5);
  EXPECT_EQ(plots[1]["light"]["north"], 15.0);
  // The north plot's one photo is the photo alone at its site.
  const LightRun alone = Cli(period + "--north=15 " + kPhoto);
  EXPECT_EQ(plots[1]["light"], nlohmann::json::parse(alone.out)[0]["light"]);
  // The threshold of a row reaches its photo: the south plot is not the photo alone.
  const LightRun south = Cli(kSite +
                             "--latitude=-33 --longitude=151 --from-date=2024-06-01 "
                             "--to-date=2024-06-02 --format=json " +
                             kPhoto);
  EXPECT_NE(plots[0]["light"]["openness"], nlohmann::json::parse(south.out)[0]["light"]["openness"]);

  EXPECT_EQ(Cli(period + "--manifest=" + manifest + " " + kPhoto).status, 2);
  EXPECT_EQ(Cli(period).status, 2);
}

TEST(CliLight, ErrorsNameTheOption) {
  const std::string period = "--from-date=2024-06-01 --to-date=2024-06-02 ";
  for (const auto& [args, message] : std::vector<std::pair<std::string, std::string>>{
           {"--longitude=8 " + period + kPhoto, "--latitude: the site's latitude is needed"},
           {kSite + "--from-date=2024-06-01 " + kPhoto, "--to-date: the last day"},
           {kSite + "--from-date=2024-06-02 --to-date=2024-06-01 " + kPhoto, "is before --from-date"},
           {kSite + period + "--sky=clear " + kPhoto, "--sky: 'clear' is not uoc or soc"},
           {kSite + period + "--tau=1.5 " + kPhoto, "--tau: '1.5'"},
           {kSite + period + "--time=12:00 --solar-zenith=20 " + kPhoto, "--solar-zenith: give the sun"},
           {kSite + period + "--format=xml " + kPhoto, "--format: 'xml' is not text, csv, json or jsonl"},
           {kSite + period + "--from=10 " + kPhoto, "--from: the sky grid starts at the zenith"},
           {kSite + period + "--rings=analyser " + kPhoto,
            "--rings: the sky grid needs rings without gaps"}}) {
    const LightRun run = Cli(args);
    EXPECT_EQ(run.status, 2) << args;
    EXPECT_NE(run.err.find(message), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "") << args;
  }
}

}  // namespace
}  // namespace duroridu
