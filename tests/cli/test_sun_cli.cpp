// duroridu-cli sun run as a separate process: the published example in
// every format, and options that are wrong or missing named in the message.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/CliRun.h"

namespace duroridu {
namespace {

using SunRun = test::CliRun;

SunRun Cli(const std::string& args) {
  return test::RunCli(DURORIDU_CLI, "sun " + args);
}

const std::string kExample =
    "--date=2003-10-17 --time=12:30:30 --utc-offset=-07:00 --latitude=39.742476 --longitude=-105.1786 "
    "--elevation=1830.14 --pressure=820 --temperature=11 --delta-t=67";

TEST(CliSun, PrintsThePublishedExampleInEachFormat) {
  const SunRun text = Cli(kExample);
  ASSERT_EQ(text.status, 0) << text.err;
  EXPECT_EQ(
      text.out,
      "zenith   50.111622\nazimuth  194.340241\nsunrise  06:12:43\ntransit  11:46:05\nsunset   17:18:52\n");

  const SunRun json = Cli(kExample + " --format=json");
  ASSERT_EQ(json.status, 0) << json.err;
  const nlohmann::json object = nlohmann::json::parse(json.out);
  EXPECT_NEAR(object["zenith"].get<double>(), 50.11162, 1e-5);
  EXPECT_NEAR(object["azimuth"].get<double>(), 194.34024, 1e-5);
  EXPECT_EQ(object["sunrise"], "06:12:43");
  EXPECT_EQ(object["transit"], "11:46:05");
  EXPECT_EQ(object["sunset"], "17:18:52");
  EXPECT_EQ(object["delta_t"], 67.0);

  const SunRun csv = Cli(kExample + " --format=csv");
  ASSERT_EQ(csv.status, 0) << csv.err;
  EXPECT_EQ(csv.out.substr(0, csv.out.find('\n')), "zenith,azimuth,sunrise,transit,sunset");
}

TEST(CliSun, PolarDayHasNoSunriseOrSunset) {
  const SunRun run =
      Cli("--date=2024-06-21 --time=12:00 --utc-offset=Z --latitude=80 --longitude=0 --format=json");
  ASSERT_EQ(run.status, 0) << run.err;
  const nlohmann::json object = nlohmann::json::parse(run.out);
  EXPECT_TRUE(object["sunrise"].is_null());
  EXPECT_TRUE(object["sunset"].is_null());
  EXPECT_TRUE(object["transit"].is_string());
}

TEST(CliSun, ErrorsNameTheOption) {
  const std::string place = " --latitude=10 --longitude=20";
  for (const auto& [args, message] : std::vector<std::pair<std::string, std::string>>{
           {"--date=2024-02-30 --time=12:00 --utc-offset=0" + place, "--date: '2024-02-30' is no day"},
           {"--date=2024-02-01 --time=25:00 --utc-offset=0" + place, "--time: '25:00'"},
           {"--date=2024-02-01 --time=12:00 --utc-offset=+15" + place, "--utc-offset: '+15'"},
           {"--date=2024-02-01 --time=12:00 --utc-offset=0 --latitude=91 --longitude=0", "--latitude: '91'"},
           {"--date=2024-02-01 --time=12:00" + place, "--utc-offset is required"},
           {"--date=2024-02-01 --time=12:00 --utc-offset=0 --format=xml" + place, "--format: 'xml'"},
           {"--date= --time=12:00 --utc-offset=0" + place, "--date: the value is missing"}}) {
    const SunRun run = Cli(args);
    EXPECT_EQ(run.status, 2) << args;
    EXPECT_NE(run.err.find(message), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "") << args;
  }
}

}  // namespace
}  // namespace duroridu
