// The sky map of a rendered photo, the positions of sky directions in it,
// and cover and absorbed light from ring means.
#include "light/PhotoLight.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "light/CanopyCover.h"
#include "photo/SyntheticPhoto.h"

namespace duroridu::light {
namespace {

constexpr double kPi = 3.14159265358979323846;

// A plane of the blue channel of a synthetic photo.
photo::ChannelPlane Plane(const photo::SyntheticPhoto& rendered) {
  std::vector<std::uint8_t> samples(rendered.Rgb.begin(), rendered.Rgb.end());
  return photo::PlaneFromPixels(samples.data(), rendered.Width, rendered.Height, 3, photo::Channel::Blue);
}

TEST(PhotoSky, TheGridsCellsAreTheRenderedGaps) {
  // Rendered on the sky grid itself (9 x 36 over 0-90), which takes five
  // passes of whole rings: every cell comes back in its place.
  photo::SyntheticScene scene;
  scene.Width = scene.Height = 600;
  scene.Geometry = SkyGridOf(photo::PhotoSettings());
  const photo::SyntheticPhoto rendered = photo::RenderSyntheticPhoto(scene);
  const photo::PhotoSettings grid = SkyGridOf(photo::PhotoSettings());
  ASSERT_GT(SkyGridPasses(grid).size(), 1u);
  const PhotoSky sky = AnalyseSky(Plane(rendered), grid, "rendered");
  ASSERT_NO_THROW(ValidateSkyMap(sky.map));
  ASSERT_EQ(sky.map.Bands(), 9);
  EXPECT_EQ(sky.map.zenithEdges.front(), 0);
  EXPECT_EQ(sky.map.zenithEdges.back(), 90);
  ASSERT_EQ(sky.map.gaps.size(), rendered.Gaps.size());
  // The cells near the zenith hold few pixels, so a wedge's mixed edge
  // moves them most; a cell out of its place would be off by about 0.3.
  double sum = 0, largest = 0;
  for (std::size_t c = 0; c < rendered.Gaps.size(); ++c) {
    const double error = std::abs(sky.map.gaps[c] - rendered.Gaps[c]);
    sum += error;
    largest = std::max(largest, error);
    if (c >= 36u) {
      EXPECT_LT(error, 0.08) << "cell " << c;
    }
  }
  EXPECT_LT(sum / static_cast<double>(rendered.Gaps.size()), 0.03);
  EXPECT_LT(largest, 0.15);
  EXPECT_EQ(sky.thresholds.size(), 1u);
  // Asked to stop: nothing half-done.
  EXPECT_TRUE(AnalyseSky(Plane(rendered), grid, "rendered", [] { return true; }).map.gaps.empty());
}

// An operator's sector left out empties cells of every ring: each takes
// its ring's mean and the map says so once; a ring left out wholly (a
// zenith band) has nothing to stand in and is named.
TEST(PhotoSky, CellsWithoutPixelsTakeTheirRingsMean) {
  photo::SyntheticScene scene;
  scene.Width = scene.Height = 600;
  scene.Geometry = SkyGridOf(photo::PhotoSettings());
  const photo::ChannelPlane plane = Plane(photo::RenderSyntheticPhoto(scene));
  photo::PhotoSettings grid = SkyGridOf(photo::PhotoSettings());
  grid.Exclude = photo::ExcludeKind::Sector;
  grid.ExcludeFrom = 150, grid.ExcludeTo = 210;
  const PhotoSky sky = AnalyseSky(plane, grid, "rendered");
  ASSERT_NO_THROW(ValidateSkyMap(sky.map));
  ASSERT_EQ(sky.warnings.size(), 1u);
  EXPECT_EQ(sky.warnings[0].rfind("54 of 324 cells of the sky grid hold no pixel", 0), 0u) << sky.warnings[0];
  const PhotoSky whole = AnalyseSky(plane, SkyGridOf(photo::PhotoSettings()), "rendered");
  for (int ring = 0; ring < 9; ++ring) {
    double kept = 0, filled = 0, mean = 0;
    int keptCells = 0;
    for (int s = 0; s < 36; ++s) {
      const double gap = sky.map.gaps[ring * 36 + s];
      if (gap == whole.map.gaps[ring * 36 + s]) {
        kept += gap;
        ++keptCells;
      } else {
        filled = gap;
      }
    }
    mean = kept / keptCells;
    EXPECT_EQ(keptCells, 30) << "ring " << ring + 1;
    EXPECT_NEAR(filled, mean, 1e-12) << "ring " << ring + 1;
  }
  grid.Exclude = photo::ExcludeKind::Band;
  grid.ExcludeFrom = 40, grid.ExcludeTo = 50;
  try {
    AnalyseSky(plane, grid, "rendered");
    ADD_FAILURE() << "a ring without pixels";
  } catch (const photo::PhotoError& e) {
    EXPECT_EQ(std::string(e.what()).rfind("ring 5 of the sky grid (40 to 50 degrees) holds no pixel", 0), 0u)
        << e.what();
  }
}

TEST(PhotoSky, GridsThatAreNoSkyGridAreRefusedByOption) {
  photo::PhotoSettings grid = SkyGridOf(photo::PhotoSettings());
  for (const auto& [change, message] : std::vector<std::pair<void (*)(photo::PhotoSettings&), std::string>>{
           {[](photo::PhotoSettings& g) { g.From = 10; }, "--from:"},
           {[](photo::PhotoSettings& g) { g.MaxAngle = 100, g.To = 95; }, "--to:"},
           {[](photo::PhotoSettings& g) { g.AnalyserRings = true; }, "--rings:"}}) {
    photo::PhotoSettings bad = grid;
    change(bad);
    try {
      CheckSkyGrid(bad);
      ADD_FAILURE() << message;
    } catch (const photo::PhotoError& e) {
      EXPECT_EQ(std::string(e.what()).rfind(message, 0), 0u) << e.what();
    }
  }
  photo::PhotoSettings narrow;
  narrow.MaxAngle = 60;
  EXPECT_EQ(SkyGridOf(narrow).To, 60);
}

TEST(PhotoSky, SkyDirectionsLieWhereTheSegmentsTurn) {
  // Top north-east (north = 45): the sun in the north-east is straight up
  // from the centre, in the south-east to the left (top -> left is north ->
  // east seen from below), at the radius of its zenith on the lens.
  const photo::Circle mask{100, 80, 50};
  const SkyPositions positions(photo::PhotoSettings(), mask, 45);
  double x = 0, y = 0;
  ASSERT_TRUE(positions.At(0, 200, x, y));
  EXPECT_NEAR(x, 100, 1e-9);
  EXPECT_NEAR(y, 80, 1e-9);
  ASSERT_TRUE(positions.At(45, 45, x, y));
  EXPECT_NEAR(x, 100, 1e-9);
  EXPECT_NEAR(y, 55, 1e-9);
  ASSERT_TRUE(positions.At(90, 135, x, y));
  EXPECT_NEAR(x, 50, 1e-9);
  EXPECT_NEAR(y, 80, 1e-9);
  EXPECT_FALSE(positions.At(95, 135, x, y));
}

TEST(SunTracks, TheFirstMiddleAndLastDayRiseAndSet) {
  LightSettings settings;
  for (const auto& [name, value] :
       std::vector<std::pair<std::string, std::string>>{{"latitude", "47.5"},
                                                        {"longitude", "8.7"},
                                                        {"from-date", "2024-06-01"},
                                                        {"to-date", "2024-06-30"}})
    SetLightOption(settings, name, value);
  const std::vector<sun::CivilDate> days = TrackDays(settings);
  ASSERT_EQ(days.size(), 3u);
  EXPECT_EQ(days[1].day, 15);
  const std::vector<TrackPoint> track = SunTrack(days[0], settings);
  // About 16 hours of day at 2-minute steps, every point above the horizon,
  // rising in the north-east and setting in the north-west.
  EXPECT_NEAR(track.size() * 2.0 / 60, 16, 0.5);
  for (const TrackPoint& point : track) EXPECT_LT(point.zenith, 90);
  EXPECT_LT(track.front().azimuth, 90);
  EXPECT_GT(track.back().azimuth, 270);
  SetLightOption(settings, "to-date", "2024-06-01");
  EXPECT_EQ(TrackDays(settings).size(), 1u);
}

// The tracks over the photo: one path a day inside the circle, starting at
// its edge where the lens sees the horizon; a narrower lens cuts each day
// to the part within its field; a polar night draws none.
TEST(SunTracks, PathsLieWithinTheLensField) {
  const photo::Circle mask{100, 80, 50};
  struct Case {
    double maxAngle;
    const char *latitude, *from, *to;
    std::size_t paths;
    double firstRadius;  // of the first point, at least
  };
  for (const Case& c : {Case{90, "47.5", "2024-06-01", "2024-06-30", 3, 49},
                        Case{60, "47.5", "2024-06-01", "2024-06-30", 3, 48},
                        Case{90, "80", "2024-12-10", "2024-12-12", 0, 0}}) {
    LightSettings settings;
    for (const auto& [name, value] : std::vector<std::pair<std::string, std::string>>{
             {"latitude", c.latitude}, {"longitude", "8.7"}, {"from-date", c.from}, {"to-date", c.to}})
      SetLightOption(settings, name, value);
    photo::PhotoSettings lens;
    lens.MaxAngle = c.maxAngle;
    const std::vector<photo::ImagePath> paths = SunTrackPaths(settings, SkyPositions(lens, mask, 0));
    ASSERT_EQ(paths.size(), c.paths) << c.maxAngle << " " << c.latitude;
    for (const photo::ImagePath& path : paths) {
      ASSERT_GT(path.size(), 10u);
      EXPECT_GE(std::hypot(path.front()[0] - mask.X, path.front()[1] - mask.Y), c.firstRadius);
      for (const auto& [x, y] : path) EXPECT_LE(std::hypot(x - mask.X, y - mask.Y), mask.Radius + 1e-9);
    }
  }
}

// Ring means of rings of 10 degrees, each ring's segments all `gaps[r]`.
std::vector<RingMean> Rings(const std::vector<double>& gaps, double width = 10) {
  std::vector<std::pair<double, double>> limits;
  std::vector<double> cells;
  for (std::size_t r = 0; r < gaps.size(); ++r) {
    limits.emplace_back(r * width, (r + 1) * width);
    for (int s = 0; s < 4; ++s) cells.push_back(gaps[r]);
  }
  return RingMeans(limits, cells, 4);
}

TEST(CanopyCover, ClosedFormsOfSimpleCanopies) {
  const double rad = kPi / 180;
  // The sky the cap theta <= 30 on rings 0-90: white-sky FAPAR is the
  // diffuse light the cap does not let through, 1 - sin^2 30 = 0.75.
  CoverSettings settings;
  settings.solarZenith = 20;
  CoverResult cap = ComputeCover(Rings({1, 1, 1, 0, 0, 0, 0, 0, 0}), settings);
  EXPECT_NEAR(*cap.faparWhite.value, 1 - std::pow(std::sin(30 * rad), 2), 1e-12);
  EXPECT_NEAR(*cap.fcover.value, 0, 1e-15);
  EXPECT_NEAR(*cap.fipar.value, 0, 1e-15);
  EXPECT_EQ(*cap.faparWhite.se, 0);

  // fCover over 0-15 degrees weighs ring 1 and half of ring 2 by solid
  // angle; FIPAR halfway between the centres 5 and 15 takes both alike.
  settings.fcoverAngle = 15;
  settings.solarZenith = 10;
  const CoverResult two = ComputeCover(Rings({0.2, 0.6, 0.6}), settings);
  const double w1 = 1 - std::cos(10 * rad), w2 = std::cos(10 * rad) - std::cos(15 * rad);
  EXPECT_NEAR(*two.fcover.value, 1 - (0.2 * w1 + 0.6 * w2) / (w1 + w2), 1e-12);
  EXPECT_NEAR(*two.fipar.value, 1 - 0.4, 1e-12);

  // Beyond the rings: no FIPAR, and no fCover where no ring reaches 0-A.
  settings.solarZenith = 40;
  EXPECT_FALSE(ComputeCover(Rings({0.2, 0.6, 0.6}), settings).fipar.value);
  const CoverResult high =
      ComputeCover(RingMeans({{20, 40}, {40, 60}}, {0.5, 0.5, 0.5, 0.5}, 2), CoverSettings());
  EXPECT_FALSE(high.fcover.value);
  EXPECT_TRUE(high.faparWhite.value);
}

TEST(CanopyCover, TheIntervalComesFromTheSpreadAcrossSegments) {
  // One ring whose segments are 0 and 1: mean 0.5, SE sqrt(0.5 / 2) = 0.5,
  // so fCover 0.5 with the interval clipped to 0..1.
  const std::vector<RingMean> ring = RingMeans({{0, 10}}, {0, 1}, 2);
  EXPECT_DOUBLE_EQ(ring[0].mean, 0.5);
  EXPECT_DOUBLE_EQ(ring[0].se, 0.5);
  const CoverResult cover = ComputeCover(ring, CoverSettings());
  EXPECT_DOUBLE_EQ(*cover.fcover.value, 0.5);
  EXPECT_DOUBLE_EQ(*cover.fcover.se, 0.5);
  EXPECT_EQ(*cover.fcover.low, 0);
  EXPECT_EQ(*cover.fcover.high, 1);
  // Two rings of SE s1, s2 with weights c1, c2: sqrt(c1^2 s1^2 + c2^2 s2^2).
  CoverSettings between;
  between.solarZenith = 10;  // halfway between the centres 5 and 15
  const CoverResult two = ComputeCover(RingMeans({{0, 10}, {10, 20}}, {0.2, 0.4, 0.5, 0.9}, 2), between);
  EXPECT_NEAR(*two.fipar.value, 1 - (0.3 + 0.7) / 2, 1e-12);
  EXPECT_NEAR(*two.fipar.se, std::sqrt(0.25 * 0.01 + 0.25 * 0.04), 1e-12);
}

}  // namespace
}  // namespace duroridu::light
