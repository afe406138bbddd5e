#include "light/LightRegime.h"

#include <gtest/gtest.h>

#include <cmath>

#include "light/PlotSky.h"
#include "sun/SolarPosition.h"

namespace duroridu::light {
namespace {

constexpr double kPi = 3.14159265358979323846;
double Rad(double degrees) {
  return degrees * kPi / 180;
}

// A sky map whose sky is the cap theta <= cap, on bands of `width` degrees.
SkyMap Cap(double cap, double width = 2.5, int sectors = 36) {
  SkyMap map;
  for (double edge = 0; edge <= 90 + 1e-9; edge += width) map.zenithEdges.push_back(edge);
  map.sectors = sectors;
  for (int b = 0; b + 1 < static_cast<int>(map.zenithEdges.size()); ++b)
    for (int s = 0; s < sectors; ++s) map.gaps.push_back(map.zenithEdges[b + 1] <= cap + 1e-9 ? 1 : 0);
  return map;
}

LightSettings Site(double latitude, const char* from, const char* to) {
  LightSettings settings;
  SetLightOption(settings, "latitude", std::to_string(latitude));
  SetLightOption(settings, "longitude", "10");
  SetLightOption(settings, "from-date", from);
  SetLightOption(settings, "to-date", to);
  SetLightOption(settings, "utc-offset", "+01:00");
  ValidateLightSettings(settings);
  return settings;
}

TEST(LightRegime, ClosedFormsOfACap) {
  for (double cap : {10.0, 37.5, 60.0, 90.0}) {
    const SkyMap map = Cap(cap);
    ValidateSkyMap(map);
    const double c = std::cos(Rad(cap));
    EXPECT_NEAR(Openness(map), 1 - c, 1e-12) << cap;
    EXPECT_NEAR(IndirectSiteFactor(map, SkyModel::Uniform), std::pow(std::sin(Rad(cap)), 2), 1e-12) << cap;
    EXPECT_NEAR(IndirectSiteFactor(map, SkyModel::Standard), 1 - (3 * c * c + 4 * c * c * c) / 7, 1e-12)
        << cap;
  }
  // A map that ends at the lens's field: openness over that field.
  SkyMap field = Cap(60);
  field.zenithEdges.resize(25);  // 0..60
  field.gaps.resize(24 * 36);
  EXPECT_NEAR(FieldOpenness(field), 1, 1e-12);
  EXPECT_NEAR(Openness(field), 0.5, 1e-12);
}

// A plot's map is the mean of its photos' maps: the factors, linear in the
// gap fractions, are the means of the photos' own; other grids are refused.
TEST(LightRegime, PlotMapIsTheMeanOfItsPhotos) {
  const SkyMap narrow = Cap(30), wide = Cap(60);
  const SkyMap plot = MeanSkyMap({narrow, wide});
  ValidateSkyMap(plot);
  EXPECT_NEAR(Openness(plot), (Openness(narrow) + Openness(wide)) / 2, 1e-12);
  EXPECT_NEAR(
      IndirectSiteFactor(plot, SkyModel::Standard),
      (IndirectSiteFactor(narrow, SkyModel::Standard) + IndirectSiteFactor(wide, SkyModel::Standard)) / 2,
      1e-12);
  const LightSettings site = Site(47.5, "2024-06-01", "2024-06-03");
  EXPECT_NEAR(ComputeLight(plot, site).dsf,
              (ComputeLight(narrow, site).dsf + ComputeLight(wide, site).dsf) / 2, 1e-12);
  EXPECT_EQ(MeanSkyMap({narrow}).gaps, narrow.gaps);
  EXPECT_THROW(MeanSkyMap({}), LightError);
  EXPECT_THROW(MeanSkyMap({narrow, Cap(30, 5)}), LightError);
  EXPECT_THROW(MeanSkyMap({narrow, Cap(30, 2.5, 24)}), LightError);
}

// DSF of a cap from the sun's track alone: the steps with the sun within
// the cap, weighted by the clear-sky beam on the horizontal.
TEST(LightRegime, DirectSiteFactorOfACapFollowsTheTrack) {
  const LightSettings settings = Site(0.5, "2024-03-18", "2024-03-22");
  const double cap = 40;
  double all = 0, within = 0;
  sun::Site site;
  site.latitude = 0.5;
  site.longitude = 10;
  for (int d = 18; d <= 22; ++d) {
    for (double minutes = 1; minutes < 1440; minutes += 2) {
      const sun::SunPosition sun = sun::SolarPosition({2024, 3, d}, minutes / 60, 1, site);
      if (sun.zenith >= 90) continue;
      const double weight = ClearSkyBeam(sun.zenith, sun.distance, 0.6) * std::cos(Rad(sun.zenith));
      all += weight;
      if (sun.zenith < cap) within += weight;
    }
  }
  const LightResult result = ComputeLight(Cap(cap), settings);
  EXPECT_NEAR(result.dsf, within / all, 2e-4);
  EXPECT_GT(result.dsf, 0.5);
  // The whole sky passes all of the beam; at 60 N the sun never climbs
  // within 30 degrees of the zenith.
  EXPECT_DOUBLE_EQ(ComputeLight(Cap(90), settings).dsf, 1);
  EXPECT_EQ(ComputeLight(Cap(30), Site(60, "2024-06-01", "2024-06-30")).dsf, 0);
}

// The image's north turns the map under the sun's tracks.
TEST(LightRegime, NorthTurnsTheMap) {
  const auto half = [](double from) {
    SkyMap map = DefaultSkyMap();
    for (int b = 0; b < 9; ++b)
      for (int s = 0; s < 36; ++s) {
        const double azimuth = std::fmod(s * 10.0 - from + 360.0, 360.0);
        map.gaps[b * 36 + s] = azimuth < 180 ? 1 : 0;
      }
    return map;
  };
  LightSettings settings = Site(47, "2024-05-01", "2024-05-31");
  const double southern = ComputeLight(half(90), settings).dsf;  // geographic 90..270 open
  SetLightOption(settings, "north", "30");
  // With the top at 30 degrees, the southern half is 60..240 in the image.
  EXPECT_NEAR(ComputeLight(half(60), settings).dsf, southern, 1e-12);
  EXPECT_GT(southern, 0.9);
  SetLightOption(settings, "north", "0");
  EXPECT_LT(ComputeLight(half(270), settings).dsf, 0.1);
}

TEST(LightRegime, RadiationAndSunflecksOfAPeriod) {
  const LightSettings settings = Site(47, "2024-05-30", "2024-06-02");
  const LightResult open = ComputeLight(DefaultSkyMap(1), settings);
  ASSERT_EQ(open.daily.size(), 4u);
  ASSERT_EQ(open.monthly.size(), 2u);
  EXPECT_EQ(open.monthly[0].label, "2024-05");
  EXPECT_EQ(open.monthly[1].days, 2);
  // An open sky passes everything; the sun is up about 15.7 hours at 47 N
  // in June, all of it a sunfleck.
  EXPECT_NEAR(open.gsf, 1, 1e-12);
  EXPECT_NEAR(open.below.total, open.above.total, 1e-9);
  EXPECT_NEAR(open.sunfleckMinutesPerDay, 15.7 * 60, 20);
  EXPECT_DOUBLE_EQ(open.longestSunfleckMinutes, open.daily.back().longestMinutes);
  // H0 near the solstice at 47 N is about 41.5 MJ m-2 a day; Kt 0.5.
  EXPECT_NEAR(open.above.total / 4, 0.5 * 41.5, 0.6);
  EXPECT_NEAR(open.above.direct + open.above.diffuse, open.above.total, 1e-9);
  // The long-day branch of Erbs et al. at Kt = 0.5.
  EXPECT_NEAR(1 - open.beamFraction, 1 + 0.2832 * 0.5 - 2.5557 * 0.25 + 0.8448 * 0.125, 1e-12);
  EXPECT_NEAR(ParMol(1, settings), 0.45 * 4.57, 1e-12);

  const LightResult closed = ComputeLight(DefaultSkyMap(0), settings);
  EXPECT_EQ(closed.gli, 0);
  EXPECT_EQ(closed.below.total, 0);
  EXPECT_EQ(closed.sunfleckMinutesPerDay, 0);

  // A given beam fraction splits the global light as given.
  LightSettings given = settings;
  SetLightOption(given, "beam-fraction", "0.3");
  const LightResult split = ComputeLight(Cap(45), given);
  EXPECT_NEAR(split.beamFraction, 0.3, 1e-12);
  EXPECT_NEAR(split.gsf, 0.3 * split.dsf + 0.7 * split.isfUoc, 1e-12);
  EXPECT_NEAR(split.gli, 100 * split.gsf, 1e-12);
}

TEST(LightRegime, PolarNightHasNoDirectLight) {
  const LightResult result = ComputeLight(DefaultSkyMap(1), Site(80, "2024-12-10", "2024-12-12"));
  EXPECT_TRUE(result.noSun);
  EXPECT_EQ(result.dsf, 0);
  EXPECT_EQ(result.above.total, 0);
}

TEST(LightRegime, SettingsAreCheckedAndNamed) {
  LightSettings settings;
  const auto message = [&](const char* name, const char* value) {
    try {
      SetLightOption(settings, name, value);
    } catch (const LightError& e) {
      return std::string(e.what());
    }
    return std::string();
  };
  EXPECT_EQ(message("latitude", "91"), "--latitude: '91' is not a latitude from -90 to 90 degrees");
  EXPECT_EQ(message("tau", "0"), "--tau: '0' is not a transmission in (0, 1]");
  EXPECT_EQ(message("sky", "clear"), "--sky: 'clear' is not uoc or soc");
  EXPECT_EQ(message("step", "abc"), "--step: 'abc' is not a number");
  EXPECT_EQ(message("from-date", "2024-02-30"), "--from-date: '2024-02-30' is no day of the calendar");
  EXPECT_EQ(message("colour", "red"), "--colour: unknown light option");
  EXPECT_THROW(ValidateLightSettings(settings), LightError);
  settings = Site(10, "2024-01-01", "2024-01-01");
  SetLightOption(settings, "to-date", "2023-12-31");
  EXPECT_THROW(ValidateLightSettings(settings), LightError);

  SkyMap map = DefaultSkyMap();
  map.gaps[3] = 1.5;
  EXPECT_THROW(ValidateSkyMap(map), LightError);
  map = DefaultSkyMap();
  map.gaps.pop_back();
  EXPECT_THROW(ValidateSkyMap(map), LightError);
  map = DefaultSkyMap();
  map.zenithEdges[2] = 5;
  EXPECT_THROW(ValidateSkyMap(map), LightError);
}

}  // namespace
}  // namespace duroridu::light
