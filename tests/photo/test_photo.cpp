// Photographs: decoders, channels, mask and segment conventions, thresholds,
// known gap fractions of synthetic photos, the measurement file, and errors.
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "input/MeasurementReader.h"
#include "model/CanopyInversion.h"
#include "photo/PhotoAnalysis.h"
#include "photo/SyntheticPhoto.h"
#include "tests/support/FakeQuestions.h"
#include "tests/support/ScratchFolder.h"
#include "util/NumberText.h"

namespace duroridu::photo {
namespace {

using TempDir = test::ScratchFolder;

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void WriteAll(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

PhotoSettings Settings(std::initializer_list<const char*> arguments) {
  PhotoSettings s;
  for (const char* a : arguments) SetPhotoArgument(s, a);
  return s;
}

// A plane of the given codes (8-bit blue), built through PlaneFromPixels.
ChannelPlane GreyPlane(int w, int h, const std::vector<std::uint8_t>& grey) {
  return PlaneFromPixels(grey.data(), w, h, 1, Channel::Blue);
}

// ---- Decoders ----------------------------------------------------------------

// Every lossless layout gives back the samples written, bit for bit.
TEST(PhotoDecoders, LosslessLayoutsGiveTheSamplesBack) {
  TempDir dir;
  SyntheticScene scene;
  scene.Width = 67;  // not a multiple of the strip or tile size
  scene.Height = 45;
  for (int depth : {8, 16}) {
    scene.BitDepth = depth;
    const SyntheticPhoto photo = RenderSyntheticPhoto(scene);
    struct Case {
      std::string name;
      bool grey;
      std::function<void(const std::string&)> write;
    };
    std::vector<Case> cases = {
        {"rgb.png", false, [&](const std::string& p) { WritePng(photo, p); }},
        {"grey.png", true, [&](const std::string& p) { WritePng(photo, p, true); }},
    };
    for (bool tiled : {false, true})
      for (bool planar : {false, true})
        for (bool grey : {false, true})
          cases.push_back(
              {"t" + std::to_string(tiled) + std::to_string(planar) + std::to_string(grey) + ".tif", grey,
               [&, tiled, planar, grey](const std::string& p) {
                 WriteTiff(photo, p, {tiled, planar, grey, !planar});
               }});
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name + " " + std::to_string(depth) + "-bit");
      c.write(dir / c.name);
      for (Channel channel : {Channel::Blue, Channel::Red}) {
        const ChannelPlane plane = DecodePhotoFile(dir / c.name, channel);
        ASSERT_EQ(plane.Width, 67);
        ASSERT_EQ(plane.Height, 45);
        EXPECT_EQ(plane.BitDepth, depth);
        EXPECT_EQ(plane.Colour, !c.grey);
        const int sample = c.grey ? 2 : (channel == Channel::Blue ? 2 : 0);
        int wrong = 0;
        for (std::size_t i = 0; i < plane.Codes.size(); ++i)
          wrong += plane.Codes[i] != photo.Rgb[i * 3 + sample];
        EXPECT_EQ(wrong, 0);
      }
    }
  }
}

// PNG colour types the writer above does not make: palette, grey+alpha,
// RGBA, and 16-bit RGBA; each pixel's blue is (x * 7 + y) & 255.
TEST(PhotoDecoders, PngColourTypes) {
  TempDir dir;
  const int w = 20, h = 17;
  struct Case {
    int type, depth;
  } cases[] = {{PNG_COLOR_TYPE_PALETTE, 8},
               {PNG_COLOR_TYPE_GRAY_ALPHA, 8},
               {PNG_COLOR_TYPE_RGBA, 8},
               {PNG_COLOR_TYPE_RGBA, 16},
               {PNG_COLOR_TYPE_GRAY, 16}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.type) + "/" + std::to_string(c.depth));
    const std::string path = dir / "p.png";
    std::FILE* file = std::fopen(path.c_str(), "wb");
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, file);
    png_set_IHDR(png, info, w, h, c.depth, c.type, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_color> palette(256);
    for (int i = 0; i < 256; ++i) palette[i] = {static_cast<png_byte>(255 - i), 0, static_cast<png_byte>(i)};
    if (c.type == PNG_COLOR_TYPE_PALETTE) png_set_PLTE(png, info, palette.data(), 256);
    png_write_info(png, info);
    const int channels = c.type == PNG_COLOR_TYPE_RGBA ? 4 : c.type == PNG_COLOR_TYPE_GRAY_ALPHA ? 2 : 1;
    const int bytes = c.depth / 8;
    std::vector<png_byte> row(static_cast<std::size_t>(w) * channels * bytes);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        const int v = (x * 7 + y) & 255;
        for (int i = 0; i < channels; ++i) {
          const int value = (channels == 4 && i != 2) ? 0 : v;  // RGBA: only blue set
          const std::size_t at = (static_cast<std::size_t>(x) * channels + i) * bytes;
          row[at] = static_cast<png_byte>(value);
          if (bytes == 2) row[at + 1] = 0;
        }
      }
      png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
    const ChannelPlane plane = DecodePhotoFile(path, Channel::Blue);
    EXPECT_EQ(plane.BitDepth, c.depth);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) ASSERT_EQ(plane.At(x, y), ((x * 7 + y) & 255) << (c.depth == 16 ? 8 : 0));
  }
}

TEST(PhotoDecoders, JpegColourAndGrey) {
  TempDir dir;
  SyntheticScene scene;
  scene.Width = 64;
  scene.Height = 48;
  const SyntheticPhoto photo = RenderSyntheticPhoto(scene);
  for (bool grey : {false, true}) {
    WriteJpeg(photo, dir / "p.jpg", 95, grey);
    const ChannelPlane plane = DecodePhotoFile(dir / "p.jpg", Channel::Blue);
    EXPECT_EQ(plane.Colour, !grey);
    double error = 0;
    for (std::size_t i = 0; i < plane.Codes.size(); ++i)
      error += std::abs(plane.Codes[i] - photo.Rgb[i * 3 + 2]);
    // Lossy, but close: colour loses more on the many sharp leaf edges.
    EXPECT_LT(error / static_cast<double>(plane.Codes.size()), grey ? 3 : 12);
  }
}

// The channel codes of one RGB pixel, 8 and 16 bits.
TEST(PhotoDecoders, ChannelCodes) {
  const std::uint8_t rgb8[16 * 16 * 3] = {};
  std::vector<std::uint8_t> p8(rgb8, rgb8 + sizeof rgb8);
  p8[0] = 100, p8[1] = 50, p8[2] = 200;
  std::vector<std::uint16_t> p16(16 * 16 * 3, 0);
  p16[0] = 25700, p16[1] = 12850, p16[2] = 51400;
  struct Case {
    Channel channel;
    int code8, code16;
  } cases[] = {
      {Channel::Blue, 200, 51400},
      {Channel::Red, 100, 25700},
      {Channel::Green, 50, 12850},
      {Channel::Luma, 30 * 100 + 59 * 50 + 11 * 200, (30 * 25700 + 59 * 12850 + 11 * 51400 + 50) / 100},
      {Channel::Mean, 350, (25700 + 12850 + 51400 + 1) / 3},
      {Channel::TwoBG, 2 * 200 - 50 + 255, (2 * 51400 - 12850 + 65535 + 1) / 3},
      // (R + B) / (2G + R + B) = 300 / 400 of 65535, rounded.
      {Channel::Gla, 49151, 49151},
      {Channel::Gei, 100 + 200 - 100 + 510, (25700 + 51400 - 25700 + 131070 + 2) / 4},
      // (R + B) / (R + G + B) = 300 / 350; (27 R + 20 B) / (27 (R + G + B)).
      {Channel::Exg, 56173, 56173},
      {Channel::ExgExr, 46464, 46464},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(ChannelName(c.channel));
    EXPECT_EQ(PlaneFromPixels(p8.data(), 16, 16, 3, c.channel).Codes[0], c.code8);
    EXPECT_EQ(PlaneFromPixels(p16.data(), 16, 16, 3, c.channel).Codes[0], c.code16);
  }
  std::vector<std::uint8_t> grey(16 * 16, 9);
  EXPECT_THROW(PlaneFromPixels(grey.data(), 16, 16, 1, Channel::Gla), PhotoError);
}

// Bad files: a clear message naming the file, never a crash.
TEST(PhotoDecoders, BadFilesGiveClearMessages) {
  TempDir dir;
  SyntheticScene scene;
  scene.Width = 64;
  scene.Height = 48;
  const SyntheticPhoto photo = RenderSyntheticPhoto(scene);
  WriteJpeg(photo, dir / "good.jpg");
  WritePng(photo, dir / "good.png");
  WriteTiff(photo, dir / "good.tif");
  const std::string jpeg = ReadAll(dir / "good.jpg"), png = ReadAll(dir / "good.png"),
                    tiff = ReadAll(dir / "good.tif");
  WriteAll(dir / "short.jpg", jpeg.substr(0, jpeg.size() / 2));
  WriteAll(dir / "short.png", png.substr(0, png.size() / 2));
  WriteAll(dir / "short.tif", tiff.substr(0, tiff.size() / 2));
  std::string corrupt = jpeg;
  for (std::size_t i = 200; i < corrupt.size(); i += 7) corrupt[i] = static_cast<char>(corrupt[i] ^ 0x5A);
  WriteAll(dir / "corrupt.jpg", corrupt);
  WriteAll(dir / "text.jpg", "angle T\n7 0.5\n");
  WriteAll(dir / "empty.png", "");
  // A 1x1 PNG and one whose header claims 70000 pixels across.
  SyntheticScene tiny;
  tiny.Width = tiny.Height = 1;
  tiny.Mask = {0.5, 0.5, 0.5};
  WritePng(RenderSyntheticPhoto(tiny), dir / "one.png");
  std::string huge = png;
  const unsigned char width[4] = {0, 1, 0x11, 0x70};  // 70000
  huge.replace(16, 4, reinterpret_cast<const char*>(width), 4);
  const auto crc = crc32(0, reinterpret_cast<const Bytef*>(huge.data() + 12), 17);
  const char crc_bytes[4] = {static_cast<char>(crc >> 24), static_cast<char>(crc >> 16),
                             static_cast<char>(crc >> 8), static_cast<char>(crc)};
  huge.replace(29, 4, crc_bytes, 4);
  WriteAll(dir / "huge.png", huge);

  const struct {
    const char* file;
    const char* says;
  } cases[] = {
      {"short.jpg", "the file is cut short"},
      {"short.png", "the file is cut short"},
      {"short.tif", "not a readable TIFF image"},
      {"corrupt.jpg", "not a readable JPEG image"},
      {"text.jpg", "not an image this program reads"},
      {"empty.png", "not an image this program reads"},
      {"one.png",
       "1\xC3\x97"
       "1 pixels; a photo needs at least 16"},
      {"huge.png", "the image is too large"},
      {"missing.jpg", "No such file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    try {
      DecodePhotoFile(dir / c.file, Channel::Blue);
      ADD_FAILURE() << "no error";
    } catch (const PhotoError& e) {
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find(c.file), std::string::npos) << e.what();
    }
  }
}

// ---- Thresholds --------------------------------------------------------------

TEST(PhotoThresholds, HandComputedHistograms) {
  auto histogram = [](std::initializer_list<std::pair<int, int>> bins) {
    std::vector<std::uint64_t> h(256, 0);
    for (auto [bin, count] : bins) h[bin] = count;
    return h;
  };
  // Four equal bins 0..3: between-class variance 12, 16, 12 for k = 0, 1, 2.
  EXPECT_EQ(OtsuThreshold(histogram({{0, 1}, {1, 1}, {2, 1}, {3, 1}})), 1);
  // Two values: every k between gives the same variance; ImageJ reports the
  // last, 199, the highest bin below the sky.
  EXPECT_EQ(OtsuThreshold(histogram({{10, 5}, {200, 5}})), 199);
  // 9 pixels at 20, 1 at 100: k = 20..99 all split the same way.
  EXPECT_EQ(OtsuThreshold(histogram({{20, 9}, {100, 1}})), 99);
  // Otsu on 0:1, 4:2, 10:1 -> k=0: 1*3*(0-6)^2=108; k=4..9: 3*1*(8/3-10)^2=161.3
  EXPECT_EQ(OtsuThreshold(histogram({{0, 1}, {4, 2}, {10, 1}})), 9);
  // Ridler: mean 1.5 -> T 1, class means 0.5 and 2.5 -> 1 again.
  EXPECT_EQ(RidlerThreshold(histogram({{0, 1}, {1, 1}, {2, 1}, {3, 1}})), 1);
  // Mean 2.5 -> T 2; means 0 and 10 -> T 5; again 5.
  EXPECT_EQ(RidlerThreshold(histogram({{0, 3}, {10, 1}})), 5);
  // 100 at 50, 100 at 150, 1 at 250: mean 100.5 -> 100; means 50, 150.5 -> 100.
  EXPECT_EQ(RidlerThreshold(histogram({{50, 100}, {150, 100}, {250, 1}})), 100);
  // Two-corner: canopy peak 1000 at bin 10 falling straight to a plateau of
  // 10 from bin 40 to 170, rising straight to the sky peak 1000 at bin 200.
  // The corners are where the slopes meet the plateau, 40 and 170: 105.
  {
    std::vector<std::uint64_t> h(256, 0);
    for (int i = 10; i <= 200; ++i)
      h[i] = i < 40 ? 1000 - 33 * (i - 10) : i > 170 ? 1000 - 33 * (200 - i) : 10;
    EXPECT_EQ(FindThreshold("Two-Corner", h), 105);
    // The sky's slope starting at 160: the threshold moves by half as much.
    for (int i = 161; i <= 200; ++i) h[i] = 10 + 99 * (i - 160) / 4;
    EXPECT_EQ(FindThreshold("two-corner", h), 100);
  }
  EXPECT_THROW(OtsuThreshold(histogram({{7, 40}})), PhotoError);
  EXPECT_THROW(RidlerThreshold(histogram({})), PhotoError);
}

// Every ImageJ method against the thresholds ImageJ 1.52i's AutoThresholder
// gives (tests/data/thresholds/Oracle.java printed threshold_cases.inc);
// -1 where ImageJ finds no threshold.
TEST(PhotoThresholds, AgreeWithImageJ) {
  struct Case {
    const char* name;
    std::vector<std::uint64_t> histogram;
    std::vector<std::pair<const char*, int>> thresholds;
  };
  const std::vector<Case> cases = {
#include "threshold_cases.inc"
  };
  for (const auto& c : cases) {
    for (const auto& [method, expected] : c.thresholds) {
      SCOPED_TRACE(std::string(c.name) + ", " + method);
      if (expected < 0)  // ImageJ finds none: the program says so
        EXPECT_THROW(FindThreshold(method, c.histogram), PhotoError);
      else
        EXPECT_EQ(FindThreshold(method, c.histogram), expected);
    }
  }
}

// ---- Mask, rings and segments ------------------------------------------------

// A pixel is inside when its centre is inside or on the circle; moving the
// circle by one pixel changes the count.
TEST(PhotoGeometry, MaskConventionAndOnePixelOffset) {
  std::vector<std::uint8_t> grey(40 * 40, 10);
  grey[24 * 40 + 22] = 250;  // centre (22.5, 24.5): exactly on the circle of 16.5,16.5,10
  grey[25 * 40 + 22] = 250;  // centre (22.5, 25.5): outside it
  const ChannelPlane plane = GreyPlane(40, 40, grey);
  auto analyse = [&](const char* mask) {
    PhotoSettings s = Settings({"--rings=1", "--segments=1", "--to=90", "--threshold=128", "--gamma=1"});
    SetPhotoOption(s, "mask", mask);
    return AnalysePlane(plane, s, "plane");
  };
  auto count = [](double X, double Y, double R) {
    int n = 0;
    for (int y = 0; y < 40; ++y)
      for (int x = 0; x < 40; ++x)
        n += (x + 0.5 - X) * (x + 0.5 - X) + (y + 0.5 - Y) * (y + 0.5 - Y) <= R * R;
    return n;
  };
  const PhotoResult r = analyse("16.5,16.5,10");
  EXPECT_EQ(r.Pixels[0], count(16.5, 16.5, 10));
  EXPECT_EQ(r.SkyPixels[0], 1);  // the pixel on the circle, not the one below it
  const PhotoResult shifted = analyse("16.5,17.5,10");
  EXPECT_EQ(shifted.SkyPixels[0], 2);  // now both are inside
  const PhotoResult offset = analyse("17.5,16.5,10");
  EXPECT_EQ(offset.SkyPixels[0], 1);
  // The default circle: centred, radius min/2 - 2.
  PhotoSettings s = Settings({"--rings=1", "--segments=1", "--to=90", "--threshold=128"});
  const PhotoResult centred = AnalysePlane(plane, s, "plane");
  EXPECT_EQ(centred.Mask.X, 20);
  EXPECT_EQ(centred.Mask.Radius, 18);
  EXPECT_EQ(centred.Pixels[0], count(20, 20, 18));
  // none: every pixel, the half-diagonal at max-angle.
  SetPhotoOption(s, "mask", "none");
  const PhotoResult full = AnalysePlane(plane, s, "plane");
  EXPECT_EQ(full.Pixels[0], 40 * 40);
  EXPECT_DOUBLE_EQ(full.Mask.Radius, std::hypot(40, 40) / 2);
}

// Segment 1 starts at the top and they go round top -> left -> bottom ->
// right: sky in one quarter at a time shows in that segment only.
TEST(PhotoGeometry, SegmentsGoRoundFromTheTopTowardsTheLeft) {
  const int n = 64;
  // Quarter q: 0 top-left of the vertical (x < 32, y < 32 above the diagonal) ...
  // Simpler: bright pixels in one direction band around the axis.
  const struct {
    int dx, dy;
    int segment;  // of 4 segments: 1 = top..left, 2 = left..bottom, 3 = bottom..right, 4 = right..top
  } cases[] = {{-5, -20, 1}, {-20, 5, 2}, {5, 20, 3}, {20, -5, 4}};
  for (const auto& c : cases) {
    std::vector<std::uint8_t> grey(n * n, 10);
    for (int y = 0; y < n; ++y)
      for (int x = 0; x < n; ++x) {
        const double dx = x + 0.5 - 32, dy = y + 0.5 - 32;
        if (std::hypot(dx - c.dx, dy - c.dy) < 4) grey[y * n + x] = 240;
      }
    const PhotoResult r = AnalysePlane(
        GreyPlane(n, n, grey), Settings({"--rings=1", "--segments=4", "--to=90", "--threshold=100"}), "p");
    for (int s = 0; s < 4; ++s) EXPECT_EQ(r.SkyPixels[s] > 0, s + 1 == c.segment) << c.segment;
  }
}

// ---- Known gap fractions -----------------------------------------------------

struct Known {
  const char* lens;
  const char* channel;
  const char* file;  // png, jpg, tif
  int depth;
};

void PrintTo(const Known& k, std::ostream* out) {
  *out << k.lens << " " << k.channel << " " << k.file << " " << k.depth;
}

class PhotoKnownFractions : public ::testing::TestWithParam<Known> {};

TEST_P(PhotoKnownFractions, ComeBackWithinTheBoundaryError) {
  const Known k = GetParam();
  TempDir dir;
  SyntheticScene scene;
  scene.BitDepth = k.depth;
  scene.Geometry = Settings({"--rings=5", "--segments=8"});
  SetPhotoOption(scene.Geometry, "lens", k.lens);
  scene.RandomState = 7;
  const SyntheticPhoto photo = RenderSyntheticPhoto(scene);
  const std::string path = dir / (std::string("p.") + k.file);
  if (std::string(k.file) == "png") WritePng(photo, path);
  if (std::string(k.file) == "jpg") WriteJpeg(photo, path, 95);
  if (std::string(k.file) == "tif") WriteTiff(photo, path);
  PhotoSettings s = scene.Geometry;
  SetPhotoOption(s, "channel", k.channel);
  const PhotoResult r = AnalysePhoto(path, s);
  ASSERT_EQ(r.GapFractions.size(), photo.Gaps.size());
  const double slack = std::string(k.file) == "jpg" ? 1.5 : 1;  // JPEG blurs edges a little
  for (std::size_t c = 0; c < photo.Gaps.size(); ++c)
    EXPECT_NEAR(r.GapFractions[c], photo.Gaps[c], slack * photo.Boundary[c] / r.Pixels[c]) << "cell " << c;
  // A wrong lens puts the ring limits elsewhere, and the fractions miss.
  PhotoSettings wrong = s;
  SetPhotoOption(wrong, "lens", std::string(k.lens) == "orthographic" ? "stereographic" : "orthographic");
  const PhotoResult missed = AnalysePhoto(path, wrong);
  int outside = 0;
  for (std::size_t c = 0; c < photo.Gaps.size(); ++c)
    outside +=
        std::abs(missed.GapFractions[c] - photo.Gaps[c]) > slack * photo.Boundary[c] / missed.Pixels[c];
  EXPECT_GT(outside, 5);
}

INSTANTIATE_TEST_SUITE_P(
    Photos, PhotoKnownFractions,
    // JPEG's halved colour resolution smears the colour indexes (gla, 2bg)
    // over edges by a pixel or two: they are tested on lossless files.
    ::testing::Values(Known{"equidistant", "blue", "png", 8}, Known{"equisolid", "luma", "png", 16},
                      Known{"stereographic", "red", "tif", 16}, Known{"orthographic", "green", "tif", 8},
                      Known{"fc-e8", "blue", "jpg", 8}, Known{"fc-e9", "gla", "png", 8},
                      Known{"nikkor-10.5", "2bg", "tif", 8}, Known{"nikkor-8-15", "rgb", "jpg", 8},
                      Known{"poly:0.7,0.02,-0.04", "blue", "tif", 16}),
    // Stable, readable names: lens, channel, format and depth.
    [](const ::testing::TestParamInfo<Known>& info) {
      std::string name = std::string(info.param.lens) + "_" + info.param.channel + "_" + info.param.file +
                         std::to_string(info.param.depth);
      for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      return name;
    });

TEST(PhotoAnalysis, AnalyserRingsAutoMaskAndZonal) {
  SyntheticScene scene;
  scene.Width = 800;
  scene.Height = 600;
  scene.Mask = {396.5, 303, 280};  // off-centre: auto must find it
  scene.Geometry = Settings({"--rings=analyser", "--segments=4"});
  const SyntheticPhoto photo = RenderSyntheticPhoto(scene);
  const std::vector<std::uint8_t> rgb(photo.Rgb.begin(), photo.Rgb.end());  // 8-bit samples
  const ChannelPlane plane = PlaneFromPixels(rgb.data(), 800, 600, 3, Channel::Blue);
  PhotoSettings s = scene.Geometry;
  SetPhotoOption(s, "mask", "auto");
  SetPhotoOption(s, "zonal", "");
  const PhotoResult r = AnalysePlane(plane, s, "p");
  EXPECT_NEAR(r.Mask.X, 396.5, 1);
  EXPECT_NEAR(r.Mask.Y, 303, 1);
  EXPECT_NEAR(r.Mask.Radius, 280, 1);
  EXPECT_EQ(r.Thresholds.size(), 4u);
  const double angles[] = {7, 23, 38, 53, 68};
  ASSERT_EQ(r.Table.MeasurementCount, 5);
  for (int c = 0; c < 20; ++c) {
    EXPECT_EQ(r.Table[c / 4 + 1].Angle, angles[c / 4]);
    EXPECT_NEAR(r.GapFractions[c], photo.Gaps[c], 1.5 * photo.Boundary[c] / r.Pixels[c] + 0.002) << c;
  }
  // The openness takes in the sky between and beyond the analyser's rings.
  EXPECT_EQ(r.OpennessFrom, 0);
  EXPECT_EQ(r.OpennessTo, 90);
}

// The circle is found from the step off the black frame, not from the sky:
// a canopy horizon in shade, darker than a sixteenth of the sky, sensor
// noise, frame noise and JPEG's ringing, off-centre, and a circle cut by the
// image's top and bottom.
TEST(PhotoAnalysis, AutoMaskFindsTheCircleOfADarkHorizon) {
  TempDir dir;
  const struct {
    int width, height;
    Circle circle;
    const char* file;
  } cases[] = {
      {800, 600, {396.5, 303, 280}, "jpg"},
      {800, 600, {402, 296, 318}, "png"},  // cut at the top and bottom
      {640, 480, {320, 240, 200}, "jpg"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.circle.Radius);
    SyntheticScene scene;
    scene.Width = c.width;
    scene.Height = c.height;
    scene.Mask = c.circle;
    scene.Geometry = Settings({"--rings=4", "--to=60"});
    scene.HorizonShade = 0.4;
    scene.Noise = 3;
    scene.FrameNoise = 6;
    const SyntheticPhoto photo = RenderSyntheticPhoto(scene);
    const std::string path = dir / (std::string("p.") + c.file);
    if (std::string(c.file) == "jpg")
      WriteJpeg(photo, path, 85);
    else
      WritePng(photo, path);
    PhotoSettings s = scene.Geometry;
    SetPhotoOption(s, "mask", "auto");
    const PhotoResult r = AnalysePhoto(path, s);
    EXPECT_EQ(r.MaskHow, "auto");
    EXPECT_NEAR(r.Mask.X, c.circle.X, 1);
    EXPECT_NEAR(r.Mask.Y, c.circle.Y, 1);
    EXPECT_NEAR(r.Mask.Radius, c.circle.Radius, 1);
  }
}

// The default circle warns when it takes in the black frame, on both
// paths (a kept plane and a streamed file); a circle beyond the image warns.
TEST(PhotoAnalysis, CirclesThatTakeInTheFrameOrLeaveTheImageWarn) {
  TempDir dir;
  SyntheticScene scene;
  scene.Width = 800;
  scene.Height = 600;
  scene.Mask = {396.5, 303, 250};
  scene.Geometry = Settings({"--rings=3", "--to=60"});
  scene.FrameNoise = 4;
  const SyntheticPhoto framed = RenderSyntheticPhoto(scene);
  WritePng(framed, dir / "framed.png");
  scene.Mask = {};
  WritePng(RenderSyntheticPhoto(scene), dir / "filled.png");
  const struct {
    const char* file;
    const char* mask;
    const char* says;  // empty: no warning about the circle
  } cases[] = {
      {"framed.png", "centre", "the centre circle 400,300,298 takes in "},
      {"framed.png", "auto", ""},
      {"filled.png", "centre", ""},
      {"filled.png", "400,300,320",
       "the mask circle 400,300,320 reaches beyond the 800\xC3\x97"
       "600 image"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " " + c.mask);
    PhotoSettings s = scene.Geometry;
    SetPhotoOption(s, "mask", c.mask);
    const PhotoResult streamed = AnalysePhoto(dir / c.file, s);
    const PhotoResult kept = AnalysePlane(DecodePhotoFile(dir / c.file, Channel::Blue), s, "p");
    for (const PhotoResult* r : {&streamed, &kept}) {
      std::string circle;
      for (const std::string& w : r->Warnings)
        if (w.find("circle") != std::string::npos) circle += w;
      if (*c.says == '\0') {
        EXPECT_EQ(circle, "");
        continue;
      }
      EXPECT_NE(circle.find(c.says), std::string::npos) << circle;
      if (std::string(c.mask) == "centre") {
        // (298^2 - 250^2) / 298^2 of the centre circle is frame: 29.6%.
        EXPECT_NEAR(std::stod(circle.substr(circle.find(" in ") + 4)), 29.6, 1) << circle;
        EXPECT_NE(circle.find("--mask=auto"), std::string::npos);
      }
      // A new threshold keeps the warning.
      EXPECT_EQ(Reclassify(*r, 100).Warnings.front(), r->Warnings.front());
    }
  }
}

// No step, no circle: an all-black photo, a full-frame photo without a
// frame, and noise.
TEST(PhotoAnalysis, AutoMaskRefusesWithoutAStep) {
  SyntheticScene full;
  full.Mask = {320, 240, 401};  // beyond the corners
  full.Geometry = Settings({"--rings=3", "--to=60"});
  const SyntheticPhoto photo = RenderSyntheticPhoto(full);
  const std::vector<std::uint8_t> rgb(photo.Rgb.begin(), photo.Rgb.end());
  std::vector<std::uint8_t> noise(320 * 240);
  for (std::size_t i = 0; i < noise.size(); ++i)
    noise[i] = static_cast<std::uint8_t>((i * 2654435761u) >> 24);
  const struct {
    ChannelPlane plane;
    const char* says;
  } cases[] = {
      {GreyPlane(320, 240, std::vector<std::uint8_t>(320 * 240, 0)), "no step from the black frame"},
      {PlaneFromPixels(rgb.data(), 640, 480, 3, Channel::Blue), "corners are no black frame"},
      {GreyPlane(320, 240, noise), "corners are no black frame"},
  };
  for (const auto& c : cases) {
    try {
      FindImageCircle(c.plane);
      ADD_FAILURE() << c.says;
    } catch (const PhotoError& e) {
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find("--mask=X,Y,R"), std::string::npos) << e.what();
    }
  }
}

// Openness is a share of solid angle over 0-90 degrees, whatever the lens
// and the rings: the same sky gives the same openness through lenses that
// spread it over different shares of the image's pixels (only the
// equal-area equisolid lens gives the pixel share), and the canopy beyond
// the rings counts.
TEST(PhotoAnalysis, OpennessIsTheSkysShareOfSolidAngle) {
  // Rings of 15 degrees from the zenith: all sky, half sky; then canopy to
  // the horizon.
  std::vector<double> gaps(2 * 4, 1);
  for (int s = 0; s < 4; ++s) gaps[4 + s] = 0.5;
  const double rad = 3.14159265358979323846 / 180;
  const double expected = (1 - std::cos(15 * rad)) + 0.5 * (std::cos(15 * rad) - std::cos(30 * rad));
  for (const char* lens : {"equidistant", "equisolid", "stereographic"}) {
    SCOPED_TRACE(lens);
    SyntheticScene scene;
    scene.Geometry =
        Settings({"--rings=2", "--segments=4", "--to=30", (std::string("--lens=") + lens).c_str()});
    scene.Gaps = gaps;
    scene.HorizonShade = 1;
    const SyntheticPhoto photo = RenderSyntheticPhoto(scene);
    const std::vector<std::uint8_t> rgb(photo.Rgb.begin(), photo.Rgb.end());
    const ChannelPlane plane = PlaneFromPixels(rgb.data(), photo.Width, photo.Height, 3, Channel::Blue);
    const PhotoResult r = AnalysePlane(plane, scene.Geometry, "p");
    EXPECT_NEAR(r.Openness, expected, 0.002);
    EXPECT_EQ(r.OpennessTo, 90);
    std::int64_t sky = 0, all = 0;
    for (std::size_t c = 0; c < r.Pixels.size(); ++c) sky += r.SkyPixels[c], all += r.Pixels[c];
    if (std::string(lens) == "equidistant") {
      EXPECT_GT(std::fabs(static_cast<double>(sky) / all - expected), 0.005);
    }
  }
}

TEST(PhotoAnalysis, GapAveragingClumpingByHand) {
  // One ring at 30 degrees, two segments 0.5 and 0.25: weights 2/3, 1/3.
  const std::vector<RingLimits> one = {{0, 60, 30}};
  const auto lxg = GapAveragingClumping({0.25, 0.5}, 2, one);
  EXPECT_NEAR(lxg[0], std::log(2.0 / 3 * 0.5 + 1.0 / 3 * 0.25) / std::log(1.0 / 3 * 0.5 + 2.0 / 3 * 0.25),
              1e-15);
  // LXG2 weights for n = 2: (1 + 1/2)/2 = 0.75 and (1/2)/2 = 0.25.
  EXPECT_NEAR(lxg[1], std::log(0.75 * 0.5 + 0.25 * 0.25) / std::log(0.25 * 0.5 + 0.75 * 0.25), 1e-15);
  // Two rings weighted by sin(angle); an all-sky ring drops out.
  const std::vector<RingLimits> two = {{0, 60, 30}, {60, 90, 75}};
  const auto mixed = GapAveragingClumping({0.25, 0.5, 1, 1}, 2, two);
  EXPECT_NEAR(mixed[0], lxg[0], 1e-15);
  // A random canopy (equal gaps) gives 1.
  EXPECT_NEAR(GapAveragingClumping({0.3, 0.3, 0.3}, 3, one)[0], 1, 1e-12);
}

// Cells without sky get half a pixel, the T of a saturated canopy at their
// angle, or the given value, each with a warning; these values enter the
// log-average, while the ring's record is the mean of the measured gap
// fractions with its SE across the segments.
TEST(PhotoAnalysis, EmptyCellsAreReplacedAndReported) {
  std::vector<std::uint8_t> grey(48 * 48, 10);
  for (int y = 0; y < 24; ++y)
    for (int x = 0; x < 48; ++x) grey[y * 48 + x] = 250;  // sky only in the top half
  const ChannelPlane plane = GreyPlane(48, 48, grey);
  PhotoSettings s = Settings({"--rings=1", "--segments=4", "--to=90"});
  const double saturated = std::exp(-0.5 * 8 / std::cos(45 * 3.14159265358979323846 / 180));
  const struct {
    const char* option;
    double value;  // of segment 2 (0: half a pixel)
    const char* says;
  } cases[] = {{"half-pixel", 0, "(half a pixel)"},
               {"0.001", 0.001, "(the value given)"},
               {"saturated:8", saturated, "(saturated: LAI 8 at its angle)"},
               {"saturated", saturated, "(saturated: LAI 8 at its angle)"}};
  for (const auto& c : cases) {
    SetPhotoOption(s, "empty-cell", c.option);
    const PhotoResult r = AnalysePlane(plane, s, "p");
    // Segments 2 (left..bottom) and 3 (bottom..right) lie in the bottom half.
    ASSERT_EQ(r.Warnings.size(), 2u) << c.option;
    EXPECT_NE(r.Warnings[0].find("segment 2: no sky"), std::string::npos) << r.Warnings[0];
    EXPECT_NE(r.Warnings[1].find(c.says), std::string::npos) << r.Warnings[1];
    const double value = c.value > 0 ? c.value : 0.5 / static_cast<double>(r.Pixels[1]);
    EXPECT_DOUBLE_EQ(r.CellValues[1], value) << c.option;
    // One record: the mean of 1, 0, 0, 1 and its SE, sd / 2 = 0.5774 / 2.
    ASSERT_EQ(r.Table.MeasurementCount, 1);
    EXPECT_DOUBLE_EQ(r.Table[1].Transmittance, 0.5);
    EXPECT_NEAR(r.Table[1].Extra, std::sqrt(1.0 / 3) / 2, 1e-14);
    EXPECT_DOUBLE_EQ(r.RingMeans[0].MeanLogT, 2 * std::log(r.CellValues[1]) / 4) << c.option;
  }
}

// The measurement file reads back into the same table, and gives the same
// triple.
TEST(PhotoAnalysis, MeasurementFileRoundTrip) {
  TempDir dir;
  SyntheticScene scene;
  scene.Geometry = Settings({"--rings=5", "--segments=4"});
  const SyntheticPhoto photo = RenderSyntheticPhoto(scene);
  WritePng(photo, dir / "canopy one.png");
  const PhotoResult r = AnalysePhoto(dir / "canopy one.png", scene.Geometry);
  const std::string text = MeasurementFileText(r);
  EXPECT_EQ(text.rfind("Photo " + (dir / "canopy one.png") + " (640x480, 8-bit): channel=blue gamma=2.2", 0),
            0u)
      << text;
  TMeasurementTable table;
  ScriptedQuestions questions;
  auto file = MeasurementFile::FromBytes(text);
  ReadMeasurements(file, questions, table);
  EXPECT_EQ(questions.calls, std::vector<std::string>{"skip@1"});
  ASSERT_EQ(table.MeasurementCount, 5);
  for (int i = 1; i <= 5; ++i) {
    EXPECT_EQ(table[i].Angle, r.Table[i].Angle);
    EXPECT_EQ(table[i].Transmittance, r.Table[i].Transmittance);
    EXPECT_EQ(table[i].Extra, r.Table[i].Extra);
  }
  const auto a = InvertCanopy(r.Table), b = InvertCanopy(table);
  ASSERT_TRUE(a.Result && b.Result);
  EXPECT_EQ(a.Result->X, b.Result->X);
  EXPECT_EQ(a.Result->LAI, b.Result->LAI);
  EXPECT_EQ(a.Result->MLA, b.Result->MLA);
}

// Each ring's record is the mean of its segments' gap fractions with its SE
// across them; the ring-mean fit is the file fit of those means written by
// hand, and the log-average fit is the fit of one record per cell.
TEST(PhotoAnalysis, RingMeansAndTheLogAverageFollowTheCells) {
  SyntheticScene scene;
  scene.Geometry = Settings({"--rings=5", "--segments=8"});
  const SyntheticPhoto photo = RenderSyntheticPhoto(scene);
  const std::vector<std::uint8_t> rgb(photo.Rgb.begin(), photo.Rgb.end());
  const PhotoResult r =
      AnalysePlane(PlaneFromPixels(rgb.data(), 640, 480, 3, Channel::Blue), scene.Geometry, "p");
  ASSERT_EQ(r.Table.MeasurementCount, 5);
  std::string file = "angle T\n";
  TMeasurementTable cells;
  for (int ring = 0; ring < 5; ++ring) {
    double sum = 0, squares = 0;
    for (int s = 0; s < 8; ++s) sum += r.GapFractions[ring * 8 + s];
    const double mean = sum / 8;
    for (int s = 0; s < 8; ++s) squares += std::pow(r.GapFractions[ring * 8 + s] - mean, 2);
    EXPECT_NEAR(r.Table[ring + 1].Transmittance, mean, 1e-15) << ring;
    EXPECT_NEAR(r.Table[ring + 1].Extra, std::sqrt(squares / 7 / 8), 1e-15) << ring;
    EXPECT_NEAR(r.Coverage[ring * 8], 1, 0.02);  // the centred circle lies inside the image
    file += FormatGeneral(r.Rings[ring].Angle, '.') + " " + FormatGeneral(mean, '.') + "\n";
    for (int s = 0; s < 8; ++s) {
      TMeasurement& cell = cells[++cells.MeasurementCount];
      cell.Angle = r.Table[ring + 1].Angle;
      cell.Transmittance = r.CellValues[ring * 8 + s];
    }
  }
  TMeasurementTable table;
  ScriptedQuestions questions;
  auto text = MeasurementFile::FromBytes(file);
  ReadMeasurements(text, questions, table);
  const auto ringFit = InvertCanopy(r.Table), byHand = InvertCanopy(table), cellFit = InvertCanopy(cells);
  ASSERT_TRUE(ringFit.Result && byHand.Result && cellFit.Result && r.LogAverage);
  EXPECT_EQ(ringFit.Result->X, byHand.Result->X);
  EXPECT_EQ(ringFit.Result->LAI, byHand.Result->LAI);
  EXPECT_EQ(r.LogAverage->X, cellFit.Result->X);
  EXPECT_NEAR(r.LogAverage->LAI, cellFit.Result->LAI, 1e-12);
  EXPECT_NEAR(r.LogAverage->MLA, cellFit.Result->MLA, 1e-9);
  // Gaps vary within the rings: the log-average sees more foliage.
  EXPECT_GT(r.LogAverage->LAI, ringFit.Result->LAI);
}

// A circle that leaves the image: cells under half inside are left out with
// one warning; the others make the ring's record.
TEST(PhotoAnalysis, CellsMostlyOutsideTheImageAreLeftOut) {
  std::vector<std::uint8_t> grey(100 * 100, 10);
  for (int y = 0; y < 50; ++y)
    for (int x = 0; x < 100; ++x) grey[y * 100 + x] = 250;  // sky in the top half
  // Centre on the left edge: segments 1 (top..left) and 2 (left..bottom) lie
  // outside, 3 (bottom..right, canopy) and 4 (right..top, sky) inside.
  const PhotoResult r = AnalysePlane(
      GreyPlane(100, 100, grey), Settings({"--mask=0,50,45", "--rings=1", "--segments=4", "--to=90"}), "p");
  EXPECT_EQ(r.Coverage[0], 0);
  EXPECT_EQ(r.Coverage[1], 0);
  EXPECT_NEAR(r.Coverage[2], 1, 0.03);
  EXPECT_NEAR(r.Coverage[3], 1, 0.03);
  // Beside the warning of a circle reaching beyond the image.
  EXPECT_EQ(std::count_if(r.Warnings.begin(), r.Warnings.end(),
                          [](const std::string& w) {
                            return w.rfind("2 of 4 cells lie less than half inside the image", 0) == 0;
                          }),
            1);
  ASSERT_EQ(r.Table.MeasurementCount, 1);
  EXPECT_EQ(r.Table[1].Transmittance, 0.5);
  EXPECT_EQ(r.RingMeans[0].Gap.Count, 2);
  // Nothing inside the image at all: an error, not a figure.
  try {
    AnalysePlane(GreyPlane(100, 100, grey), Settings({"--mask=0,0,200", "--rings=1", "--segments=4"}), "p");
    ADD_FAILURE() << "no error";
  } catch (const PhotoError& e) {
    EXPECT_NE(std::string(e.what()).find("no cell lies even half inside the image"), std::string::npos)
        << e.what();
  }
}

// No silent nonsense: a channel of a few levels, no sky or no canopy in the
// cells each give their warning, and only theirs.
TEST(PhotoAnalysis, PhotosWithoutContrastSkyOrCanopyWarn) {
  std::vector<std::uint8_t> noise(64 * 64), dark(64 * 64, 250), bright(64 * 64, 10);
  for (int i = 0; i < 64 * 64; ++i) noise[i] = static_cast<std::uint8_t>((i * 37 + i / 64) % 4);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x)
      if (std::hypot(x + 0.5 - 32, y + 0.5 - 32) < 31) {
        dark[y * 64 + x] = 10;     // canopy inside the circle, bright frame
        bright[y * 64 + x] = 250;  // sky inside the circle, black frame
      }
  const struct {
    const std::vector<std::uint8_t>* pixels;
    const char* says;
  } cases[] = {{&noise, "channel spans only 3 levels of 255 before the stretch (codes 0 to 3)"},
               {&dark, "no pixel of the cells is sky"},
               {&bright, "no pixel of the cells is canopy"}};
  const char* every[] = {"channel spans only", "no pixel of the cells is sky",
                         "no pixel of the cells is canopy"};
  for (const auto& c : cases) {
    const PhotoResult r = AnalysePlane(GreyPlane(64, 64, *c.pixels),
                                       Settings({"--rings=2", "--segments=2", "--threshold=100"}), "p");
    for (const char* warning : every) {
      const bool expected = std::string(c.says).find(warning) != std::string::npos;
      const bool given = std::any_of(r.Warnings.begin(), r.Warnings.end(), [&](const std::string& w) {
        return w.find(expected ? c.says : warning) != std::string::npos;
      });
      EXPECT_EQ(given, expected) << c.says << " / " << warning;
    }
  }
}

// A photo is no longer bound to 100 cells: up to 90 rings and 72 segments,
// one record per ring.
TEST(PhotoAnalysis, ManyCellsGiveOneRecordPerRing) {
  EXPECT_NO_THROW(ValidatePhotoSettings(Settings({"--rings=90", "--segments=72"})));
  SyntheticScene scene;
  scene.Geometry = Settings({"--rings=12", "--segments=16"});
  scene.Supersampling = 1;
  const SyntheticPhoto photo = RenderSyntheticPhoto(scene);
  const std::vector<std::uint8_t> rgb(photo.Rgb.begin(), photo.Rgb.end());
  const PhotoResult r =
      AnalysePlane(PlaneFromPixels(rgb.data(), 640, 480, 3, Channel::Blue), scene.Geometry, "p");
  EXPECT_EQ(r.GapFractions.size(), 192u);
  EXPECT_EQ(r.Table.MeasurementCount, 12);
  EXPECT_TRUE(r.LogAverage);
}

// ---- Settings and bad input --------------------------------------------------

TEST(PhotoSettingsParser, OptionsAndTheirErrors) {
  PhotoSettings s = Settings({"--channel=gla", "--gamma=1", "--mask=320.5,240,200", "--lens=fc-e8",
                              "--max-angle=95", "--from=5", "--to=65", "--rings=6", "--segments=12",
                              "--threshold=isodata", "--zonal", "--empty-cell=0.01"});
  EXPECT_EQ(s.Of, Channel::Gla);
  EXPECT_EQ(s.Mask, MaskKind::Given);
  EXPECT_EQ(s.MaskX, 320.5);
  EXPECT_EQ(s.LensType, LensKind::Polynomial);
  EXPECT_DOUBLE_EQ(s.LensCoefficients[0], 1.06 * 2 / 3.14159265358979323846);
  EXPECT_TRUE(s.Zonal);
  EXPECT_EQ(DescribePhotoSettings(s),
            "channel=gla gamma=1 mask=320.5,240,200 lens=fc-e8 max-angle=95 from=5 to=65 rings=6 segments=12 "
            "threshold=isodata zonal empty-cell=0.01");
  const char* bad[][2] = {
      {"--channel=purple", "takes blue, red"},
      {"--gamma=0", "from 0.1 to 10"},
      {"--gamma=1e-300", "from 0.1 to 10"},
      {"--gamma=10.5", "from 0.1 to 10"},
      {"--stretch=percentile:99,1", "0 <= P1 < P2 <= 100"},
      {"--stretch=percent", "takes minmax, none"},
      {"--north=400", "from -360 to 360"},
      {"--facing=sideways", "takes up or down"},
      {"--exclude=10", "takes none, AZ1:AZ2"},
      {"--exclude=10:10", "takes none, AZ1:AZ2"},
      {"--exclude=zenith:60:30", "zenith band"},
      {"--gamma=1,5", "takes a number"},
      {"--mask=1,2", "takes X,Y,R"},
      {"--mask=10,10,-3", "takes X,Y,R"},
      {"--lens=fisheye", "takes equidistant"},
      {"--lens=poly:", "takes 1 to 8 coefficients"},
      {"--rings=0", "1 to 90"},
      {"--rings=91", "1 to 90"},
      {"--segments=2.5", "1 to 72"},
      {"--segments=73", "1 to 72"},
      {"--threshold=255", "0 to 254"},
      {"--threshold=10,20", "four, comma-separated"},
      {"--threshold=10,20,30,255", "0 to 254"},
      {"--threshold=10,20,,40", "0 to 254"},
      {"--camera=Phone", "takes one of Coolpix"},
      {"--from=-1", "from 0 to 120"},
      {"--colour=blue", "unknown photo option"},
      {"--gamma", "needs a value"},
      {"--empty-cell=0", "above 0 and at most 1"},
      {"--empty-cell=saturated:0", "saturated:LAI"},
      {"--empty-cell=saturated8", "saturated:LAI"},
  };
  for (const auto& b : bad) {
    PhotoSettings t;
    try {
      SetPhotoArgument(t, b[0]);
      ADD_FAILURE() << b[0];
    } catch (const PhotoError& e) {
      EXPECT_NE(std::string(e.what()).find(b[1]), std::string::npos) << e.what();
    }
  }
  const struct {
    std::initializer_list<const char*> arguments;
    const char* says;
  } invalid[] = {
      {{"--from=40", "--to=40"}, "must be below --to=40"},
      {{"--from=50", "--to=40"}, "must be below"},
      {{"--to=80", "--max-angle=70"}, "beyond --max-angle"},
      {{"--lens=poly:1,-0.4"}, "does not map growing zenith angles"},
      {{"--lens=poly:1,-1"}, "gives no positive radius"},
      {{"--lens=orthographic", "--max-angle=100"}, "at most 90"},
      {{"--threshold=10,20,30,40"}, "one threshold per quarter, which needs --zonal"},
  };
  for (const auto& v : invalid) {
    try {
      ValidatePhotoSettings(Settings(v.arguments));
      ADD_FAILURE() << v.says;
    } catch (const PhotoError& e) {
      EXPECT_NE(std::string(e.what()).find(v.says), std::string::npos) << e.what();
    }
  }
}

// The option table: every default reads back to the default settings,
// names are taken in any case and stored as the table spells them, and
// messages name the option as each front end spells it, with the whole value.
// The lens and max-angle come from the camera, then the lens's field of
// view, then the defaults; options win in any order.
TEST(PhotoSettingsParser, PresetsSetTheLensAndMaxAngleOptionsWin) {
  const struct {
    std::initializer_list<const char*> arguments;
    const char* lens;
    double maxAngle;
    const char* lensFrom;
    const char* maxAngleFrom;
  } cases[] = {
      {{}, "equidistant", 90, "default", "default"},
      {{"--lens=FC-E8"}, "fc-e8", 91.5, "option", "lens"},
      {{"--lens=nikkor-10.5", "--mask=none"}, "nikkor-10.5", 82.5, "option", "lens"},
      {{"--lens=fc-e9", "--lens=equisolid"}, "equisolid", 90, "option", "default"},
      {{"--lens=poly:0.7,0.02"}, "poly:0.7,0.02", 90, "option", "default"},
      {{"--camera=coolpix4500+fc-e8"}, "fc-e8", 90, "camera", "camera"},
      {{"--camera=Coolpix5400+FC-E9"}, "fc-e9", 90, "camera", "camera"},
      {{"--camera=Coolpix4500+FC-E8", "--mask=auto"}, "fc-e8", 91.5, "camera", "lens"},
      {{"--max-angle=80", "--camera=Coolpix4500+FC-E8"}, "fc-e8", 80, "camera", "option"},
      {{"--lens=equidistant", "--camera=Coolpix4500+FC-E8"}, "equidistant", 90, "option", "camera"},
      {{"--camera=Coolpix4500+FC-E8", "--lens=fc-e9", "--max-angle=85"}, "fc-e9", 85, "option", "option"},
  };
  for (const auto& c : cases) {
    const PhotoSettings s = Settings(c.arguments);
    SCOPED_TRACE(DescribePhotoSettings(s));
    EXPECT_EQ(s.Lens, c.lens);
    EXPECT_EQ(s.MaxAngle, c.maxAngle);
    EXPECT_EQ(s.LensFrom, c.lensFrom);
    EXPECT_EQ(s.MaxAngleFrom, c.maxAngleFrom);
    EXPECT_NO_THROW(ValidatePhotoSettings(s));
  }
}

TEST(PhotoSettingsParser, TheTableDescribesEveryOption) {
  PhotoSettings defaults;
  for (const PhotoOption& option : PhotoOptions()) {
    SCOPED_TRACE(option.Name);
    EXPECT_EQ(FindPhotoOption(option.Keyword), &option);
    if (*option.Default == '\0') continue;
    SetPhotoOption(defaults, option.Name, option.Default);
    if (option.Choices != nullptr)
      for (const std::string& choice : option.Choices())
        if (choice.back() != ':') {
          PhotoSettings t;
          EXPECT_NO_THROW(SetPhotoOption(t, option.Name, choice)) << choice;
        }
  }
  EXPECT_EQ(DescribePhotoSettings(defaults), DescribePhotoSettings(PhotoSettings{}));

  const PhotoSettings upper = Settings({"--lens=FC-E8", "--camera=coolpix4500+fc-e8", "--channel=GLA",
                                        "--threshold=IsoData", "--rings=Analyser"});
  const PhotoSettings lower = Settings({"--lens=fc-e8", "--camera=Coolpix4500+FC-E8", "--channel=gla",
                                        "--threshold=isodata", "--rings=analyser"});
  EXPECT_EQ(DescribePhotoSettings(upper), DescribePhotoSettings(lower));
  EXPECT_EQ(upper.Camera, "Coolpix4500+FC-E8");
  EXPECT_EQ(upper.Lens, "fc-e8");

  const struct {
    const char* name;
    const char* value;
    OptionSpelling spelling;
    const char* says;
  } messages[] = {
      {"lens", "poly:a,b", OptionSpelling::CommandLine, "--lens=poly:a,b: takes"},
      {"from_", "-1", OptionSpelling::Keyword, "from_=-1: takes an angle"},
      {"gamma", "0", OptionSpelling::Label, "Gamma (0): takes a number from 0.1 to 10"},
      {"colour", "blue", OptionSpelling::Keyword, "unexpected keyword argument 'colour'"},
  };
  for (const auto& m : messages) {
    PhotoSettings t;
    try {
      SetPhotoOption(t, m.name, m.value, m.spelling);
      ADD_FAILURE() << m.name;
    } catch (const PhotoError& e) {
      EXPECT_EQ(std::string(e.what()).rfind(m.says, 0), 0u) << e.what();
    }
  }
  PhotoSettings range;
  range.From = 50;
  range.To = 40;
  try {
    ValidatePhotoSettings(range, OptionSpelling::Keyword);
    ADD_FAILURE();
  } catch (const PhotoError& e) {
    EXPECT_STREQ(e.what(), "from_=50 must be below to=40");
  }
  // Each list has entries, and names in any case.
  for (PhotoList list : kPhotoLists) {
    EXPECT_FALSE(PhotoChoices(list).empty());
    std::string upperName = PhotoListName(list);
    for (char& c : upperName) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(PhotoListFromName(upperName), list);
  }
}

TEST(PhotoAnalysis, BadPhotosAndMasksGiveClearMessages) {
  std::vector<std::uint8_t> black(64 * 64, 0), white(64 * 64, 255), disc(64 * 64, 0), noise(64 * 64);
  for (int i = 0; i < 64 * 64; ++i) noise[i] = static_cast<std::uint8_t>((i * 37) % 251);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x)
      if (std::hypot(x + 0.5 - 32, y + 0.5 - 32) < 30) disc[y * 64 + x] = 255;
  const struct {
    const std::vector<std::uint8_t>* pixels;
    std::initializer_list<const char*> arguments;
    const char* says;
  } cases[] = {
      {&black, {}, "has the same value"},
      {&white, {}, "has the same value"},
      {&disc, {}, "Otsu threshold: every pixel inside the mask has the same value"},
      {&noise,
       {"--mask=80,20,10"},
       "lies outside the 64\xC3\x97"
       "64 image"},
      {&noise, {"--rings=10", "--segments=10"}, "fewer than the 10 needed"},
      {&noise, {"--mask=60,60,30"}, "fewer than the 10 needed"},
      {&noise,
       {"--camera=Coolpix4500+FC-E8"},
       "belongs to 2272\xC3\x97"
       "1704 photos"},
      {&noise, {"--mask=auto"}, "give the circle as --mask=X,Y,R"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.says);
    try {
      AnalysePlane(GreyPlane(64, 64, *c.pixels), Settings(c.arguments), "p.jpg");
      ADD_FAILURE() << "no error";
    } catch (const PhotoError& e) {
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
    }
  }
  // A disc against black with a manual threshold: all sky, no error.
  const PhotoResult r =
      AnalysePlane(GreyPlane(64, 64, disc), Settings({"--threshold=100", "--rings=2", "--segments=4"}), "p");
  EXPECT_EQ(r.Openness, 1);
}

TEST(PhotoGeometry, LensInverseAndPresets) {
  for (const char* lens : {"equidistant", "equisolid", "stereographic", "orthographic", "fc-e8", "fc-e9",
                           "nikkor-10.5", "nikkor-8-15"}) {
    SCOPED_TRACE(lens);
    const PhotoSettings s = Settings({(std::string("--lens=") + lens).c_str(), "--max-angle=90"});
    const LensProjection projection(s);
    EXPECT_DOUBLE_EQ(projection.Radius(90, 500), 500);
    for (double theta : {0.0, 10.0, 45.0, 57.5, 89.0})
      EXPECT_NEAR(projection.Zenith(projection.Radius(theta, 500), 500), theta, 1e-9);
  }
  // Equidistant is linear, FC-E8 follows its published polynomial.
  const LensProjection equidistant(PhotoSettings{});
  EXPECT_DOUBLE_EQ(equidistant.Radius(45, 100), 50);
  const LensProjection fce8(Settings({"--lens=fc-e8", "--max-angle=90"}));
  const double t = 0.5, p = 1.06 * t + 0.00498 * t * t - 0.0639 * t * t * t, p1 = 1.06 + 0.00498 - 0.0639;
  EXPECT_NEAR(fce8.Radius(45, 1), p / p1, 1e-14);
}

}  // namespace
}  // namespace duroridu::photo

namespace duroridu::photo {
namespace {

// The row-wise counting against a pixel-by-pixel count by the documented
// conventions (zenith from the lens radius, azimuth by atan2 from the top
// towards the left), on odd layouts, both paths: decoded plane and stream.
TEST(PhotoGeometry, CellsMatchAPixelByPixelCount) {
  TempDir dir;
  SyntheticScene scene;
  scene.Width = 203;
  scene.Height = 151;
  scene.Mask = {100.3, 77.8, 70.4};
  const SyntheticPhoto photo = RenderSyntheticPhoto(scene);
  WritePng(photo, dir / "p.png");
  const double pi = 3.14159265358979323846;
  for (const char* rings : {"--rings=3", "--rings=analyser"}) {
    PhotoSettings s = Settings(
        {rings, "--segments=7", "--lens=equisolid", "--mask=100.3,77.8,70.4", "--zonal", "--threshold=128"});
    const LensProjection lens(s);
    const auto limits = RingsOf(s);
    std::vector<std::int64_t> expected(limits.size() * 7, 0);
    for (int y = 0; y < scene.Height; ++y)
      for (int x = 0; x < scene.Width; ++x) {
        const double dx = x + 0.5 - 100.3, dy = y + 0.5 - 77.8, d = std::hypot(dx, dy);
        if (d > 70.4) continue;
        for (std::size_t k = 0; k < limits.size(); ++k)
          if (d >= lens.Radius(limits[k].From, 70.4) && d < lens.Radius(limits[k].To, 70.4)) {
            double a = std::atan2(-dx, -dy);
            if (a < 0) a += 2 * pi;
            ++expected[k * 7 + static_cast<std::size_t>(a / (2 * pi / 7))];
          }
      }
    const PhotoResult streamed = AnalysePhoto(dir / "p.png", s);
    const PhotoResult kept = AnalysePlane(DecodePhotoFile(dir / "p.png", Channel::Blue), s, "p");
    EXPECT_EQ(streamed.Pixels, expected) << rings;
    EXPECT_EQ(kept.Pixels, expected) << rings;
    EXPECT_EQ(kept.SkyPixels, streamed.SkyPixels) << rings;
    EXPECT_EQ(kept.Thresholds, streamed.Thresholds) << rings;
  }
}

}  // namespace
}  // namespace duroridu::photo

namespace duroridu::photo {
namespace {

// The example photo gives back the gap fractions it was made with.
TEST(PhotoExample, SyntheticFisheyeGivesItsKnownFractions) {
  const std::string path = std::string(DURORIDU_EXAMPLES) + "/photos/synthetic-fisheye.jpg";
  SyntheticScene scene;  // as the README's command made it
  scene.Width = 800;
  scene.Height = 600;
  scene.Geometry = Settings({"--rings=5", "--segments=8"});
  const SyntheticPhoto photo = RenderSyntheticPhoto(scene);
  std::ifstream known(std::string(DURORIDU_EXAMPLES) + "/photos/synthetic-fisheye-known.txt");
  std::string line;
  std::getline(known, line);  // the comment
  std::vector<double> listed;
  for (double angle, value; known >> angle;)
    for (int s = 0; s < 8 && known >> value; ++s) listed.push_back(value);
  ASSERT_EQ(listed.size(), 40u);
  const PhotoResult r = AnalysePhoto(path, scene.Geometry);
  for (std::size_t c = 0; c < 40; ++c) {
    EXPECT_NEAR(listed[c], photo.Gaps[c], 1e-6);
    EXPECT_NEAR(r.GapFractions[c], photo.Gaps[c], 1.5 * photo.Boundary[c] / static_cast<double>(r.Pixels[c]))
        << "cell " << c;
  }
}

}  // namespace
}  // namespace duroridu::photo
