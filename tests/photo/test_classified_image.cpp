// The classified picture of an analysis, its PNG file, the histograms of
// the thresholds and the place of a pixel in the sky.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <string>
#include <vector>

#include "photo/ClassifiedImage.h"
#include "photo/SyntheticPhoto.h"
#include "tests/support/ScratchFolder.h"

namespace duroridu::photo {
namespace {

const std::string kPhoto = DURORIDU_EXAMPLES "/photos/synthetic-fisheye.jpg";

struct Analysed {
  ChannelPlane Plane;
  PhotoResult Result;
};

Analysed AnalyseExample(bool zonal) {
  PhotoSettings settings;
  if (zonal) SetPhotoOption(settings, "zonal", "true");
  Analysed a;
  a.Plane = DecodePhotoFile(kPhoto, settings.Of);
  a.Result = AnalysePlane(a.Plane, settings, kPhoto);
  return a;
}

const std::uint8_t* PixelAt(const RgbImage& image, int x, int y) {
  return &image.Pixels[(static_cast<std::size_t>(y) * image.Width + x) * 3];
}

// Away from the lines every pixel has its class's colour; on a ring limit
// and on the circle the line's colour.
TEST(ClassifiedImage, ClassesAndOverlay) {
  const Analysed a = AnalyseExample(false);
  const RgbImage image = ClassifiedImage(a.Plane, 1, a.Result);
  ASSERT_EQ(image.Width, a.Plane.Width);
  ASSERT_EQ(image.Height, a.Plane.Height);
  const std::vector<std::uint8_t> classes = ClassifyReduced(a.Plane, 1, a.Result);
  const Circle& m = a.Result.Mask;
  const LensProjection lens(a.Result.Settings);
  std::vector<double> radii{m.Radius};
  for (const RingLimits& ring : a.Result.Rings) {
    radii.push_back(lens.Radius(ring.From, m.Radius));
    radii.push_back(lens.Radius(ring.To, m.Radius));
  }
  std::size_t checked = 0, i = 0;
  for (int y = 0; y < image.Height; ++y)
    for (int x = 0; x < image.Width; ++x, ++i) {
      const double dx = x + 0.5 - m.X, dy = y + 0.5 - m.Y, r = std::hypot(dx, dy);
      bool nearLine = std::abs(dx) < 4 || std::abs(dy) < 4 || std::abs(std::abs(dx) - std::abs(dy)) < 6;
      for (double limit : radii) nearLine = nearLine || std::abs(r - limit) < 4;
      if (nearLine) continue;
      const std::uint8_t expected = classes[i] == 2 ? 255 : classes[i] == 1 ? 0 : 96;
      ASSERT_EQ(PixelAt(image, x, y)[0], expected) << x << "," << y;
      ++checked;
    }
  EXPECT_GT(checked, classes.size() / 2);
  // The top of the circle is red; the top of the second ring's outer limit yellow.
  const std::uint8_t* top = PixelAt(image, static_cast<int>(m.X), static_cast<int>(m.Y - m.Radius));
  EXPECT_EQ((std::vector<int>{top[0], top[1], top[2]}), (std::vector<int>{255, 60, 60}));
  const double ring = lens.Radius(a.Result.Rings[1].To, m.Radius);
  const std::uint8_t* limit = PixelAt(image, static_cast<int>(m.X + ring * std::sin(0.3)),
                                      static_cast<int>(m.Y - ring * std::cos(0.3)));
  EXPECT_EQ((std::vector<int>{limit[0], limit[1], limit[2]}), (std::vector<int>{255, 220, 0}));
}

// The PNG holds the picture exactly; a file that cannot be written is
// named, and an earlier file there stays whole.
TEST(ClassifiedImage, PngFileRoundTripsAndFailuresAreNamed) {
  const Analysed a = AnalyseExample(false);
  ChannelPlane reduced;
  const int step = ReducePlane(a.Plane, 300, reduced);
  const RgbImage image = ClassifiedImage(reduced, step, a.Result);
  test::ScratchFolder dir;
  const std::string path = dir.Path("classified.png");
  WriteRgbPng(image, path);
  for (Channel channel : {Channel::Red, Channel::Green, Channel::Blue}) {
    const ChannelPlane back = DecodePhotoFile(path, channel);
    ASSERT_EQ(back.Width, image.Width);
    ASSERT_EQ(back.Height, image.Height);
    const int offset = channel == Channel::Red ? 0 : channel == Channel::Green ? 1 : 2;
    for (std::size_t i = 0; i < back.Codes.size(); ++i)
      ASSERT_EQ(back.Codes[i], image.Pixels[i * 3 + offset]);
  }
  try {
    WriteRgbPng(image, dir.Path("no such folder/classified.png"));
    FAIL() << "no error";
  } catch (const PhotoError& e) {
    EXPECT_NE(std::string(e.what()).find("no such folder/classified.png: No such file"), std::string::npos)
        << e.what();
  }
  EXPECT_THROW(WriteRgbPng(RgbImage{}, path), PhotoError);
  EXPECT_EQ(DecodePhotoFile(path, Channel::Red).Width, image.Width);
}

// The zones' histograms hold every masked pixel once, and each zone's
// threshold is its own histogram's Otsu threshold.
TEST(ClassifiedImage, ZoneHistogramsGiveTheThresholds) {
  for (bool zonal : {false, true}) {
    const Analysed a = AnalyseExample(zonal);
    const auto histograms = ZoneHistograms(a.Result);
    ASSERT_EQ(histograms.size(), zonal ? 4u : 1u);
    std::uint64_t total = 0;
    for (std::size_t z = 0; z < histograms.size(); ++z) {
      total = std::accumulate(histograms[z].begin(), histograms[z].end(), total);
      EXPECT_EQ(OtsuThreshold(histograms[z]), a.Result.Thresholds[z]) << z;
    }
    const std::vector<std::uint8_t> classes = ClassifyReduced(a.Plane, 1, a.Result);
    EXPECT_EQ(total,
              static_cast<std::uint64_t>(classes.size() - std::count(classes.begin(), classes.end(), 0)));
  }
}

// Four thresholds, one per quarter: Reclassify gives what a new analysis
// with threshold=T1,T2,T3,T4 gives, each quarter classed by its own; the
// measurement file's header says them so the file can be made again.
TEST(ClassifiedImage, ReclassifyPerQuarter) {
  const Analysed a = AnalyseExample(true);
  const std::vector<int> thresholds{40, 90, 140, 200};
  const PhotoResult again = Reclassify(a.Result, thresholds);
  PhotoSettings settings;
  SetPhotoOption(settings, "zonal", "true");
  SetPhotoOption(settings, "threshold", "40,90,140,200");
  const PhotoResult fresh = AnalysePlane(a.Plane, settings, kPhoto);
  EXPECT_EQ(again.Thresholds, thresholds);
  EXPECT_EQ(fresh.Thresholds, thresholds);
  EXPECT_EQ(again.SkyPixels, fresh.SkyPixels);
  EXPECT_EQ(MeasurementFileText(again), MeasurementFileText(fresh));
  EXPECT_NE(MeasurementFileText(again).find("threshold=40,90,140,200 zonal"), std::string::npos);
  // Each quarter is classed as a one-threshold result of its own
  // threshold classes it.
  const std::vector<std::uint8_t> classes = ClassifyReduced(a.Plane, 1, again);
  for (std::size_t z = 0; z < 4; ++z) {
    const std::vector<std::uint8_t> single = ClassifyReduced(a.Plane, 1, Reclassify(a.Result, thresholds[z]));
    // Off the diagonals, this quarter's sky is the same both ways.
    std::uint64_t skyHere = 0, skySingle = 0;
    const Circle& m = again.Mask;
    std::size_t i = 0;
    for (int y = 0; y < a.Plane.Height; ++y)
      for (int x = 0; x < a.Plane.Width; ++x, ++i) {
        const double dx = x + 0.5 - m.X, dy = y + 0.5 - m.Y;
        // Quarters centred on top, left, bottom, right (off the diagonals).
        const std::size_t zone = std::abs(dy) > std::abs(dx) ? (dy < 0 ? 0 : 2) : (dx < 0 ? 1 : 3);
        if (zone != z || std::abs(std::abs(dx) - std::abs(dy)) < 1) continue;
        skyHere += classes[i] == 2;
        skySingle += single[i] == 2;
      }
    EXPECT_GT(skyHere, 0u) << z;
    EXPECT_EQ(skyHere, skySingle) << z;
  }
  EXPECT_THROW(Reclassify(a.Result, std::vector<int>{1, 2}), PhotoError);
  EXPECT_THROW(Reclassify(AnalyseExample(false).Result, thresholds), PhotoError);
}

TEST(ClassifiedImage, PlaceInSky) {
  const Analysed a = AnalyseExample(false);
  const Circle& m = a.Result.Mask;
  struct Case {
    double x, y, zenith, azimuth;
    bool inside;
  };
  // Equidistant to 90 degrees: half the radius is 45 degrees.
  for (const Case& c :
       {Case{m.X, m.Y - m.Radius / 2, 45, 0, true}, Case{m.X - m.Radius / 2, m.Y, 45, 90, true},
        Case{m.X, m.Y + m.Radius, 90, 180, true}, Case{m.X + m.Radius / 3, m.Y, 30, 270, true}}) {
    const SkyPlace place = PlaceInSky(a.Result, c.x, c.y);
    EXPECT_EQ(place.InMask, c.inside);
    EXPECT_NEAR(place.Zenith, c.zenith, 1e-6) << c.x << "," << c.y;
    EXPECT_NEAR(place.Azimuth, c.azimuth, 1e-9) << c.x << "," << c.y;
  }
  const SkyPlace outside = PlaceInSky(a.Result, m.X + m.Radius + 1, m.Y);
  EXPECT_FALSE(outside.InMask);
  EXPECT_TRUE(std::isnan(outside.Zenith));
}

}  // namespace
}  // namespace duroridu::photo
