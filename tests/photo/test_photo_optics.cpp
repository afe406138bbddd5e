// Photographs: the compass (north, facing, excluded areas), orientation
// tags, colour channels mixed after the band gamma, the stretch, and
// downward photos of a crop.
#include <gtest/gtest.h>
#include <jpeglib.h>
#include <tiffio.h>

#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <string>
#include <vector>

#include "photo/PhotoAnalysis.h"
#include "photo/SyntheticPhoto.h"
#include "tests/support/ScratchFolder.h"

namespace duroridu::photo {
namespace {

using TempDir = test::ScratchFolder;

PhotoSettings Settings(std::initializer_list<const char*> arguments) {
  PhotoSettings s;
  for (const char* a : arguments) SetPhotoArgument(s, a);
  return s;
}

// A 64 x 64 grey plane, dark, with a bright blob of radius 4 at (dx, dy)
// from the centre.
ChannelPlane Blob(int dx, int dy) {
  const int n = 64;
  std::vector<std::uint8_t> grey(n * n, 10);
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x)
      if (std::hypot(x + 0.5 - 32 - dx, y + 0.5 - 32 - dy) < 4) grey[y * n + x] = 240;
  return PlaneFromPixels(grey.data(), n, n, 1, Channel::Blue);
}

// ---- Compass -------------------------------------------------------------------

// Seen from below with the top to the north, top -> left is north -> east;
// --north turns the segments and quarters to geographic azimuths, and a
// downward photo turns the other way (a map).
TEST(PhotoCompass, SegmentsAndQuartersFollowNorthAndFacing) {
  const struct {
    const char* north;
    const char* facing;
    int dx, dy;   // the blob, from the centre (y down)
    int segment;  // of 4: 1 = N..E, 2 = E..S, 3 = S..W, 4 = W..N
    int zone;     // 0 N, 1 E, 2 S, 3 W
  } cases[] = {
      {"0", "up", -5, -20, 1, 0},   {"0", "up", -20, 5, 2, 1},    {"0", "up", 5, 20, 3, 2},
      {"0", "up", 20, -5, 4, 3},    {"90", "up", -5, -20, 2, 1},  {"90", "up", 20, -5, 1, 0},
      {"-90", "up", -5, -20, 4, 3}, {"0", "down", 5, -20, 1, 0},  {"0", "down", -5, -20, 4, 0},
      {"0", "down", 20, 5, 2, 1},   {"90", "down", 5, -20, 2, 1}, {"30", "up", -20, 0, 2, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("north ") + c.north + " facing " + c.facing + " blob " + std::to_string(c.dx) +
                 "," + std::to_string(c.dy));
    PhotoSettings s = Settings({"--rings=1", "--segments=4", "--to=90", "--threshold=100"});
    SetPhotoOption(s, "north", c.north);
    SetPhotoOption(s, "facing", c.facing);
    const PhotoResult r = AnalysePlane(Blob(c.dx, c.dy), s, "p");
    for (int seg = 0; seg < 4; ++seg) EXPECT_EQ(r.SkyPixels[seg] > 0, seg + 1 == c.segment) << seg + 1;
    const Compass compass(s, r.Mask);
    EXPECT_EQ(compass.Zone(compass.Pseudo(c.dx, c.dy)), c.zone);
  }
  // Each segment's azimuths, from north through east.
  const auto azimuths = SegmentAzimuths(Settings({"--segments=8", "--north=30"}));
  ASSERT_EQ(azimuths.size(), 8u);
  EXPECT_EQ(azimuths[1][0], 45);
  EXPECT_EQ(azimuths[7][1], 360);
}

// An excluded sector or zenith band is in no cell and no histogram, and
// drawn as outside the mask.
TEST(PhotoCompass, ExcludedAreasAreInNoCell) {
  const ChannelPlane plane = Blob(-20, 5);  // east, seen from below
  const PhotoSettings base = Settings({"--rings=1", "--segments=4", "--to=90", "--threshold=100"});
  const PhotoResult all = AnalysePlane(plane, base, "p");
  EXPECT_GT(all.SkyPixels[1], 0);

  PhotoSettings sector = base;
  SetPhotoOption(sector, "exclude", "60:120");
  const PhotoResult east = AnalysePlane(plane, sector, "p");
  EXPECT_EQ(east.SkyPixels[1], 0);
  EXPECT_LT(east.Pixels[0], all.Pixels[0]);  // 60..90 of segment 1 gone
  EXPECT_LT(east.Pixels[1], all.Pixels[1]);
  EXPECT_EQ(east.Pixels[2], all.Pixels[2]);
  std::int64_t hist = 0;
  for (std::uint32_t n : east.Histograms) hist += n;
  std::int64_t cells = 0;
  for (std::int64_t n : east.Pixels) cells += n;
  EXPECT_EQ(hist, cells);  // the mask holds nothing outside the cells here
  ChannelPlane reduced;
  const int step = ReducePlane(plane, 64, reduced);
  const auto classes = ClassifyReduced(reduced, step, east);
  EXPECT_EQ(classes[static_cast<std::size_t>(37) * 64 + 12], 0);  // in the sector: shown as outside

  // A sector across north, and a zenith band at the centre.
  PhotoSettings across = base;
  SetPhotoOption(across, "exclude", "350:10");
  const PhotoResult north = AnalysePlane(plane, across, "p");
  EXPECT_LT(north.Pixels[0], all.Pixels[0]);
  EXPECT_LT(north.Pixels[3], all.Pixels[3]);
  EXPECT_EQ(north.Pixels[1], all.Pixels[1]);
  PhotoSettings band = base;
  SetPhotoOption(band, "exclude", "zenith:0:45");
  const PhotoResult ring = AnalysePlane(plane, band, "p");
  std::int64_t left = 0, inner = 0;
  for (int s = 0; s < 4; ++s) left += ring.Pixels[s];
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x)
      inner += std::hypot(x + 0.5 - 32, y + 0.5 - 32) < 15 ? 1 : 0;  // R 30: 45 deg at 15
  EXPECT_EQ(left, cells + (all.Pixels[1] - east.Pixels[1]) + (all.Pixels[0] - east.Pixels[0]) - inner);
  EXPECT_EQ(DescribePhotoSettings(band).find(" exclude=zenith:0:45"),
            DescribePhotoSettings(band).size() - 20);
}

// ---- Orientation ------------------------------------------------------------------

std::string WriteOrientedTiff(const TempDir& dir, int orientation, int w, int h, int bx, int by) {
  const std::string path = dir / ("o" + std::to_string(orientation) + ".tif");
  TIFF* tiff = TIFFOpen(path.c_str(), "w");
  TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(w));
  TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(h));
  TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, std::uint16_t{8});
  TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, std::uint16_t{1});
  TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
  TIFFSetField(tiff, TIFFTAG_ORIENTATION, static_cast<std::uint16_t>(orientation));
  TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, std::uint32_t{5});
  std::vector<std::uint8_t> row(static_cast<std::size_t>(w));
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) row[x] = x == bx && y == by ? 200 : static_cast<std::uint8_t>(x % 3);
    TIFFWriteScanline(tiff, row.data(), static_cast<std::uint32_t>(y), 0);
  }
  TIFFClose(tiff);
  return path;
}

// The stored pixel (x, y) of a w x h image as each orientation shows it.
TEST(PhotoOrientation, EveryTiffOrientationIsTurnedUpright) {
  TempDir dir;
  const int w = 24, h = 17, x = 3, y = 2;
  const struct {
    int orientation;
    int width, height, X, Y;
  } cases[] = {
      {1, w, h, x, y},                  // as stored
      {2, w, h, w - 1 - x, y},          // mirrored left to right
      {3, w, h, w - 1 - x, h - 1 - y},  // turned half round
      {4, w, h, x, h - 1 - y},          // mirrored top to bottom
      {5, h, w, y, x},                  // transposed
      {6, h, w, h - 1 - y, x},          // turned a quarter clockwise
      {7, h, w, h - 1 - y, w - 1 - x},  // transversed
      {8, h, w, y, w - 1 - x},          // turned a quarter anticlockwise
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.orientation);
    const std::string path = WriteOrientedTiff(dir, c.orientation, w, h, x, y);
    const ChannelPlane plane = DecodePhotoFile(path, Channel::Blue);
    ASSERT_EQ(plane.Width, c.width);
    ASSERT_EQ(plane.Height, c.height);
    EXPECT_EQ(plane.Orientation, c.orientation);
    EXPECT_EQ(plane.At(c.X, c.Y), 200);
    int bright = 0;
    for (std::uint16_t code : plane.Codes) bright += code == 200;
    EXPECT_EQ(bright, 1);
    // The streamed analysis turns it alike and says so.
    const PhotoResult r = AnalysePhoto(path, Settings({"--rings=1", "--segments=1", "--gamma=1"}));
    EXPECT_EQ(r.Orientation, c.orientation);
    EXPECT_EQ(r.Width, c.width);
  }
}

struct JpegFailure {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
};

// A grey JPEG of w x h with its left third bright and, unless orientation
// is 0, an APP1 Exif block with that orientation (big-endian TIFF header).
std::string JpegWithExif(int w, int h, int orientation) {
  jpeg_compress_struct info{};
  JpegFailure fail;
  info.err = jpeg_std_error(&fail.manager);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_create_compress(&info);
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = static_cast<JDIMENSION>(w);
  info.image_height = static_cast<JDIMENSION>(h);
  info.input_components = 1;
  info.in_color_space = JCS_GRAYSCALE;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 95, TRUE);
  jpeg_start_compress(&info, TRUE);
  if (orientation != 0) {
    const unsigned char exif[] = {'E',  'x',
                                  'i',  'f',
                                  0,    0,  // APP1 name
                                  'M',  'M',
                                  0,    42,
                                  0,    0,
                                  0,    8,  // header, IFD0 at 8
                                  0,    1,  // one entry
                                  0x01, 0x12,
                                  0,    3,
                                  0,    0,
                                  0,    1,  // orientation, SHORT, 1
                                  0,    static_cast<unsigned char>(orientation),
                                  0,    0,  // its value
                                  0,    0,
                                  0,    0};  // no next IFD
    jpeg_write_marker(&info, JPEG_APP0 + 1, exif, sizeof exif);
  }
  std::vector<JSAMPLE> row(static_cast<std::size_t>(w));
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) row[x] = x < w / 3 ? 230 : 20;
    JSAMPROW pointer = row.data();
    jpeg_write_scanlines(&info, &pointer, 1);
  }
  jpeg_finish_compress(&info);
  std::string bytes(reinterpret_cast<const char*>(buffer), size);
  jpeg_destroy_compress(&info);
  std::free(buffer);
  return bytes;
}

// A camera held on its side writes orientation 6: the stored left third is
// the top third of the upright image.
TEST(PhotoOrientation, JpegExifOrientationIsTurnedUpright) {
  for (int orientation : {0, 1, 6, 8}) {
    SCOPED_TRACE(orientation);
    const std::string jpeg = JpegWithExif(48, 32, orientation);
    const ChannelPlane plane =
        DecodePhotoMemory(reinterpret_cast<const std::uint8_t*>(jpeg.data()), jpeg.size(), Channel::Blue);
    const bool turned = orientation >= 5;
    EXPECT_EQ(plane.Orientation, orientation == 0 ? 1 : orientation);
    ASSERT_EQ(plane.Width, turned ? 32 : 48);
    // Where the bright third lies: left as stored, top after 6, bottom after 8.
    const int bright_x = turned ? 16 : 4, bright_y = orientation == 6 ? 4 : orientation == 8 ? 44 : 16;
    const int dark_x = turned ? 16 : 40, dark_y = orientation == 6 ? 40 : orientation == 8 ? 4 : 16;
    EXPECT_GT(plane.At(bright_x, bright_y), 200);
    EXPECT_LT(plane.At(dark_x, dark_y), 50);
  }
}

// ---- Colour channels -----------------------------------------------------------

// The mixed channels take the gamma on R, G and B first, each band over its
// own range in the image, as hemispheR's import_fisheye writes it:
// v = (max - min) * (s / (max - min))^gamma per band, then the mix.
TEST(PhotoChannels, MixedChannelsTakeTheGammaOnTheBands) {
  // Four pixels: the bands' ranges are R 0..250, G 10..200, B 40..240.
  const std::uint8_t pixels[4][3] = {{100, 150, 200}, {0, 10, 40}, {250, 200, 240}, {60, 120, 90}};
  std::vector<std::uint8_t> rgb(16 * 16 * 3);
  for (std::size_t i = 0; i < rgb.size() / 3; ++i)
    for (int b = 0; b < 3; ++b) rgb[i * 3 + b] = pixels[i % 4][b];
  const double gamma = 2.2;
  auto turned = [&](int band, double s) {
    const double low[] = {0, 10, 40}, high[] = {250, 200, 240};
    const double range = high[band] - low[band];
    return range * std::pow(s / range, gamma);
  };
  for (int i = 0; i < 4; ++i) {
    const double r = turned(0, pixels[i][0]), g = turned(1, pixels[i][1]), b = turned(2, pixels[i][2]);
    // Linear mixes span what the ranges allow.
    auto linear = [&](double wr, double wg, double wb, double v) {
      double lo = 0, hi = 0;
      const double low[] = {turned(0, 0), turned(1, 10), turned(2, 40)};
      const double high[] = {turned(0, 250), turned(1, 200), turned(2, 240)};
      const double w[] = {wr, wg, wb};
      for (int k = 0; k < 3; ++k) {
        lo += w[k] * (w[k] > 0 ? low[k] : high[k]);
        hi += w[k] * (w[k] > 0 ? high[k] : low[k]);
      }
      return std::round((v - lo) / (hi - lo) * 65535);
    };
    const struct {
      Channel channel;
      double code;
    } cases[] = {
        {Channel::Luma, linear(0.3, 0.59, 0.11, 0.3 * r + 0.59 * g + 0.11 * b)},
        {Channel::Mean, linear(1 / 3.0, 1 / 3.0, 1 / 3.0, (r + g + b) / 3)},
        {Channel::TwoBG, linear(0, -1, 2, 2 * b - g)},
        {Channel::Gei, linear(1, -2, 1, r + b - 2 * g)},
        // gla = -(2G - R - B) / (2G + R + B), coded (1 + gla) / 2.
        {Channel::Gla, std::round((1 - (2 * g - r - b) / (2 * g + r + b)) / 2 * 65535)},
        {Channel::Exg, std::round((r + b) / (r + g + b) * 65535)},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(ChannelName(c.channel)) + " pixel " + std::to_string(i));
      const ChannelPlane plane = PlaneFromPixels(rgb.data(), 16, 16, 3, c.channel, gamma);
      EXPECT_EQ(plane.BandGamma, gamma);
      EXPECT_NEAR(plane.Codes[static_cast<std::size_t>(i)], c.code, 1);
    }
  }
  // Single bands keep their codes; the analysis's gamma does the rest.
  EXPECT_EQ(PlaneFromPixels(rgb.data(), 16, 16, 3, Channel::Blue, gamma).Codes[0], 200);
  // A plane made without the band gamma is not analysed with another one.
  const ChannelPlane plain = PlaneFromPixels(rgb.data(), 16, 16, 3, Channel::Luma);
  EXPECT_FALSE(PlaneServes(plain, Settings({"--channel=luma"})));
  EXPECT_THROW(AnalysePlane(plain, Settings({"--channel=luma", "--rings=1", "--segments=1"}), "p"),
               PhotoError);
}

// ---- Stretch -------------------------------------------------------------------

TEST(PhotoStretch, PercentileKeepsHotPixelsFromFlatteningAndNoneKeepsTheScale) {
  // Half the pixels 10, half 100, and one hot pixel at 255.
  std::vector<std::uint8_t> grey(64 * 64);
  for (std::size_t i = 0; i < grey.size(); ++i) grey[i] = (i / 64) % 2 ? 100 : 10;
  grey[32 * 64 + 32] = 255;
  const ChannelPlane plane = PlaneFromPixels(grey.data(), 64, 64, 1, Channel::Blue);
  const struct {
    const char* stretch;
    int bin10, bin100;
  } cases[] = {
      {"minmax", 0, 94},  // round(255 * 90 / 245)
      {"percentile:1,99", 0, 255},
      {"percentile:0,100", 0, 94},
      {"none", 10, 100},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stretch);
    PhotoSettings s = Settings({"--gamma=1", "--rings=1", "--segments=1", "--mask=none"});
    SetPhotoOption(s, "stretch", c.stretch);
    const PhotoResult r = AnalysePlane(plane, s, "p");
    EXPECT_EQ(r.BinOfCode[10], c.bin10);
    EXPECT_EQ(r.BinOfCode[100], c.bin100);
  }
  PhotoSettings flat = Settings({"--stretch=percentile:10,40", "--rings=1", "--segments=1"});
  EXPECT_THROW(AnalysePlane(plane, flat, "p"), PhotoError);  // both percentiles are 10
}

// The percentiles come from the pixels the analysis counts: inside the
// circle and not excluded, whether the photo is decoded whole or row by
// row.
TEST(PhotoStretch, PercentilesLeaveTheExcludedPixelsOutOnBothPaths) {
  const std::string photo = DURORIDU_EXAMPLES "/photos/synthetic-fisheye.jpg";
  for (const char* exclude : {"zenith:60:75", "90:200", "none"}) {
    SCOPED_TRACE(exclude);
    PhotoSettings s = Settings({"--stretch=percentile:2,98"});
    SetPhotoOption(s, "exclude", exclude);
    const PhotoResult streamed = AnalysePhoto(photo, s);
    const PhotoResult kept = AnalysePlane(DecodePhotoFile(photo, Channel::Blue), s, "p");
    EXPECT_EQ(kept.BinOfCode, streamed.BinOfCode);
    EXPECT_EQ(kept.Thresholds, streamed.Thresholds);
    EXPECT_EQ(kept.SkyPixels, streamed.SkyPixels);
  }
}

// ---- Downward photos -------------------------------------------------------------

// A crop seen from above, rendered with a known cover per cell: exg and
// exg-exr (with its zero threshold) give it back, cell by cell within the
// pixels on each wedge's outline, and over the photo within 0.01. The wedges
// turn as a map's compass from the north given.
TEST(PhotoDownward, CropCoverComesBackWithTheGreenIndexes) {
  TempDir dir;
  SyntheticScene scene;
  scene.Width = 900;
  scene.Height = 700;
  scene.Downward = true;
  scene.Geometry = Settings({"--facing=down", "--north=20"});
  const SyntheticPhoto photo = RenderSyntheticPhoto(scene);
  WriteJpeg(photo, dir / "crop.jpg", 95);
  WritePng(photo, dir / "crop.png");
  // exg-exr's fixed zero leans to leaves on mixed edge pixels, which the
  // JPEG's halved colour resolution doubles (0.012 over this photo).
  const std::pair<const char*, const char*> cases[] = {
      {"crop.jpg", "exg"}, {"crop.png", "exg"}, {"crop.png", "exg-exr"}};
  for (const auto& [file, channel] : cases) {
    SCOPED_TRACE(std::string(channel) + " " + file);
    PhotoSettings s = scene.Geometry;
    SetPhotoOption(s, "channel", channel);
    EXPECT_EQ(s.Threshold, std::string(channel) == "exg" ? "otsu" : kZeroThreshold);
    const PhotoResult r = AnalysePhoto(dir / file, s);
    double known = 0, found = 0, pixels = 0;
    for (std::size_t c = 0; c < r.GapFractions.size(); ++c) {
      const double n = static_cast<double>(r.Pixels[c]);
      EXPECT_NEAR(1 - r.GapFractions[c], 1 - photo.Gaps[c], photo.Boundary[c] / n) << c;
      known += (1 - photo.Gaps[c]) * n;
      found += (1 - r.GapFractions[c]) * n;
      pixels += n;
    }
    EXPECT_NEAR(found / pixels, known / pixels, 0.01);
  }
  // The zero threshold needs an index with a zero.
  EXPECT_THROW(ValidatePhotoSettings(Settings({"--threshold=zero"})), PhotoError);
  EXPECT_EQ(Settings({"--threshold=otsu", "--channel=exg-exr"}).Threshold, "otsu");
}

}  // namespace
}  // namespace duroridu::photo
