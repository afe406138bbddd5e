// Photo files that try the decoders: crafted headers whose work and memory
// must stay bounded by the file, the shared memory budget, the TIFF kinds
// cameras and tools write, and what is no photo file (a directory, a
// device, a FIFO).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <tiffio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "photo/PhotoAnalysis.h"
#include "photo/SyntheticPhoto.h"
#include "tests/photo/CraftedPhotos.h"
#include "tests/support/ScratchFolder.h"

#if defined(__SANITIZE_ADDRESS__)
#define DURORIDU_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define DURORIDU_ADDRESS_SANITIZER 1
#endif
#endif

namespace duroridu::photo {
namespace {

using TempDir = duroridu::test::ScratchFolder;
using namespace duroridu::photo::test;

// A sink that keeps nothing.
class DiscardRows : public RowSink {
 public:
  void Begin(const ChannelPlane& shape) override { row_.resize(static_cast<std::size_t>(shape.Width)); }
  std::uint16_t* Row(int) override { return row_.data(); }
  void RowDone(int) override { ++rows; }
  int rows = 0;

 private:
  std::vector<std::uint16_t> row_;
};

std::size_t AddressSpaceNow() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmSize:", 0) == 0) return std::stoull(line.substr(7)) * 1024;
  return 0;
}

// Runs `body` in a child process whose address space may grow by at most
// `megabytes` beyond what it holds when it starts; `body` returns "" when it
// saw what it should, else what it saw. Under AddressSanitizer, whose
// shadow memory takes terabytes of address space, it runs here unbounded.
std::string WithinMemory(std::size_t megabytes, const std::function<std::string()>& body) {
#ifdef DURORIDU_ADDRESS_SANITIZER
  static_cast<void>(megabytes);
  return body();
#else
  int channel[2];
  if (pipe(channel) != 0) return "no pipe";
  const pid_t child = fork();
  if (child < 0) return "no fork";
  if (child == 0) {
    close(channel[0]);
    const rlimit limit{AddressSpaceNow() + megabytes * 1024 * 1024, RLIM_INFINITY};
    std::string said = setrlimit(RLIMIT_AS, &limit) == 0 ? "" : "no limit";
    if (said.empty()) {
      try {
        said = body();
      } catch (const std::exception& e) {
        said = std::string("threw ") + e.what();
      }
    }
    const ssize_t written = write(channel[1], said.data(), said.size());
    _exit(written == static_cast<ssize_t>(said.size()) ? 0 : 1);
  }
  close(channel[1]);
  std::string said;
  char buffer[512];
  ssize_t got;
  while ((got = read(channel[0], buffer, sizeof buffer)) > 0)
    said.append(buffer, static_cast<std::size_t>(got));
  close(channel[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "the child died: " + said;
  return said;
#endif
}

const char* KindName(PhotoErrorKind kind) {
  switch (kind) {
    case PhotoErrorKind::Invalid:
      return "Invalid";
    case PhotoErrorKind::Open:
      return "Open";
    case PhotoErrorKind::NotAnImage:
      return "NotAnImage";
    case PhotoErrorKind::Unsupported:
      return "Unsupported";
    case PhotoErrorKind::TooLarge:
      return "TooLarge";
    case PhotoErrorKind::Damaged:
      return "Damaged";
    case PhotoErrorKind::Interrupted:
      return "Interrupted";
  }
  return "?";
}

// "" when decoding `bytes` fails with `kind` and a message holding `says`.
std::string FailsAs(const std::string& bytes, PhotoErrorKind kind, const std::string& says) {
  try {
    DecodePhotoMemory(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), Channel::Blue,
                      "crafted");
    return "no error";
  } catch (const PhotoError& e) {
    if (e.Kind() == kind && e.Detail().find(says) != std::string::npos && e.Path() == "crafted") return "";
    return std::string(KindName(e.Kind())) + ": " + e.what();
  }
}

// ---- Crafted files -----------------------------------------------------------

struct Crafted {
  const char* name;
  std::function<std::string()> bytes;
  PhotoErrorKind kind;
  const char* says;
};

void PrintTo(const Crafted& crafted, std::ostream* out) {
  *out << crafted.name;
}

class PhotoCraftedFiles : public ::testing::TestWithParam<Crafted> {};

// Each fails cleanly within 200 MB of address space (the size each claims
// would take 1 to 1.6 GB); the work is bounded with the memory, since
// nothing of the claimed size is walked.
TEST_P(PhotoCraftedFiles, FailWithinTheirBound) {
  const Crafted c = GetParam();
  const std::string bytes = c.bytes();
  EXPECT_EQ(WithinMemory(200, [&] { return FailsAs(bytes, c.kind, c.says); }), "");
}

INSTANTIATE_TEST_SUITE_P(
    Photos, PhotoCraftedFiles,
    ::testing::Values(
        Crafted{"ProgressiveJpegRepeatingItsLastScan", [] { return JpegWithRepeatedScans(1024, 768, 1000); },
                PhotoErrorKind::Damaged, "progression"},
        Crafted{"ProgressiveJpegWithTooManyValidScans", [] { return JpegBytes(64, 48, true, "single"); },
                PhotoErrorKind::Damaged, "more than 96 scans"},
        Crafted{"TinyProgressiveJpegClaiming65500x3051",
                [] { return JpegClaiming(JpegBytes(64, 48, true), 65500, 3051); }, PhotoErrorKind::Damaged,
                "cut short"},
        Crafted{"TinyBaselineJpegClaiming65500x3051",
                [] { return JpegClaiming(JpegBytes(64, 48, false), 65500, 3051); }, PhotoErrorKind::Damaged,
                "cut short"},
        Crafted{"TruncatedProgressiveJpeg",
                [] {
                  const std::string jpeg = JpegBytes(512, 384, true);
                  return jpeg.substr(0, jpeg.size() * 3 / 5);
                },
                PhotoErrorKind::Damaged, "cut short"},
        Crafted{"TinyInterlaced16BitPngClaiming65535x3051", [] { return PngClaiming(65535, 3051, 16, true); },
                PhotoErrorKind::Damaged, "cut short"},
        Crafted{"TinyPngClaiming65535x3051", [] { return PngClaiming(65535, 3051, 8, false); },
                PhotoErrorKind::Damaged, "cut short"},
        Crafted{"PngOf100000Squared", [] { return PngClaiming(100000, 100000, 8, false); },
                PhotoErrorKind::TooLarge, "too large"},
        Crafted{"TinyDeflateTiffClaiming65535x3051", [] { return TiffClaiming(65535, 3051); },
                PhotoErrorKind::Damaged, "cut short"}),
    [](const ::testing::TestParamInfo<Crafted>& info) { return std::string(info.param.name); });

// ---- The memory budget -------------------------------------------------------

class PhotoBudget : public ::testing::Test {
 protected:
  void TearDown() override { SetPhotoMemoryBudget(0); }
};

// What a decode keeps whole counts against the budget; rows streamed do not.
TEST_F(PhotoBudget, RefusesWhatNeedsMoreThanTheWholeBudget) {
  const std::string baseline = JpegBytes(2048, 1536, false), progressive = JpegBytes(2048, 1536, true);
  SetPhotoMemoryBudget(8u << 20);
  // The coefficients of the progressive image (9 MiB) do not fit.
  EXPECT_EQ(FailsAs(progressive, PhotoErrorKind::TooLarge, "too large"), "");
  // A plane kept whole (6 MiB of codes) and the rows of a baseline image fit.
  const ChannelPlane plane = DecodePhotoMemory(reinterpret_cast<const std::uint8_t*>(baseline.data()),
                                               baseline.size(), Channel::Blue, "p");
  EXPECT_EQ(plane.Width, 2048);
  SetPhotoMemoryBudget(0);
  EXPECT_EQ(FailsAs(progressive, PhotoErrorKind::TooLarge, "too large"), "no error");
}

// One budget for every thread: a lease that does not fit waits until
// another is given back.
TEST_F(PhotoBudget, IsSharedByAllDecodes) {
  SetPhotoMemoryBudget(10u << 20);
  MemoryLease first = MemoryLease::Reserve(6u << 20, "first");
  std::atomic<bool> got{false};
  std::thread second([&] {
    const MemoryLease lease = MemoryLease::Reserve(6u << 20, "second");
    got = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(got.load());
  first.Release();
  second.join();
  EXPECT_TRUE(got.load());
  try {
    MemoryLease::Reserve(11u << 20, "third");
    ADD_FAILURE() << "no error";
  } catch (const PhotoError& e) {
    EXPECT_EQ(e.Kind(), PhotoErrorKind::TooLarge);
    EXPECT_EQ(e.Path(), "third");
  }
}

// ---- TIFF kinds --------------------------------------------------------------

// Writes a TIFF page by page with libtiff; `fill` sets the tags of page p and
// returns its rows.
void WriteTiffPages(const std::string& path, int pages,
                    const std::function<std::vector<std::vector<std::uint8_t>>(TIFF*, int)>& fill) {
  TIFF* t = TIFFOpen(path.c_str(), "w");
  ASSERT_NE(t, nullptr);
  for (int p = 0; p < pages; ++p) {
    const auto rows = fill(t, p);
    for (std::size_t y = 0; y < rows.size(); ++y)
      ASSERT_EQ(
          TIFFWriteScanline(t, const_cast<std::uint8_t*>(rows[y].data()), static_cast<std::uint32_t>(y), 0),
          1);
    TIFFWriteDirectory(t);
  }
  TIFFClose(t);
}

void BasicTags(TIFF* t, int w, int h, int samples, int photometric, int compression) {
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, samples);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, photometric);
  TIFFSetField(t, TIFFTAG_COMPRESSION, compression);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 16);
}

TEST(PhotoTiffKinds, YCbCrInJpegCompressionAsTiffcpWritesIt) {
  TempDir dir;
  const int w = 96, h = 64;
  WriteTiffPages(dir / "ycbcr.tif", 1, [&](TIFF* t, int) {
    BasicTags(t, w, h, 3, PHOTOMETRIC_YCBCR, COMPRESSION_JPEG);
    TIFFSetField(t, TIFFTAG_YCBCRSUBSAMPLING, 2, 2);
    TIFFSetField(t, TIFFTAG_JPEGQUALITY, 95);
    TIFFSetField(t, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    std::vector<std::vector<std::uint8_t>> rows(h, std::vector<std::uint8_t>(w * 3));
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        rows[y][x * 3] = static_cast<std::uint8_t>(200 - y);
        rows[y][x * 3 + 1] = 90;
        rows[y][x * 3 + 2] = static_cast<std::uint8_t>(x * 2);
      }
    return rows;
  });
  const ChannelPlane plane = DecodePhotoFile(dir / "ycbcr.tif", Channel::Blue);
  ASSERT_EQ(plane.Width, w);
  EXPECT_TRUE(plane.Colour);
  double error = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) error += std::abs(plane.At(x, y) - x * 2);
  EXPECT_LT(error / (w * h), 3);
}

TEST(PhotoTiffKinds, PaletteAndMultiPage) {
  TempDir dir;
  const int w = 40, h = 30;
  WriteTiffPages(dir / "palette.tif", 3, [&](TIFF* t, int) {
    BasicTags(t, w, h, 1, PHOTOMETRIC_PALETTE, COMPRESSION_LZW);
    std::vector<std::uint16_t> red(256), green(256), blue(256);
    for (int i = 0; i < 256; ++i) {
      red[i] = static_cast<std::uint16_t>((255 - i) * 257);
      blue[i] = static_cast<std::uint16_t>(i * 257);
    }
    TIFFSetField(t, TIFFTAG_COLORMAP, red.data(), green.data(), blue.data());
    std::vector<std::vector<std::uint8_t>> rows(h, std::vector<std::uint8_t>(w));
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) rows[y][x] = static_cast<std::uint8_t>((x * 7 + y) & 255);
    return rows;
  });
  for (Channel channel : {Channel::Blue, Channel::Red}) {
    const ChannelPlane plane = DecodePhotoFile(dir / "palette.tif", channel);
    ASSERT_EQ(plane.Height, h);
    EXPECT_TRUE(plane.Colour);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const int index = (x * 7 + y) & 255;
        ASSERT_EQ(plane.At(x, y), channel == Channel::Blue ? index : 255 - index);
      }
    ASSERT_EQ(plane.Warnings.size(), 1u);
    EXPECT_EQ(plane.Warnings[0], "the TIFF file holds 3 pages; only the first is read");
  }
}

// A strip that cannot be decoded is named by rows of the image.
TEST(PhotoTiffKinds, ErrorsNameRowsThatExist) {
  TempDir dir;
  const int w = 64, h = 64;
  WriteTiffPages(dir / "lzw.tif", 1, [&](TIFF* t, int) {
    BasicTags(t, w, h, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_LZW);
    std::vector<std::vector<std::uint8_t>> rows(h, std::vector<std::uint8_t>(w));
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) rows[y][x] = static_cast<std::uint8_t>((x * x + y * 3) & 255);
    return rows;
  });
  TIFF* t = TIFFOpen((dir / "lzw.tif").c_str(), "r");
  ASSERT_NE(t, nullptr);
  const std::uint64_t at = TIFFGetStrileOffset(t, 2), length = TIFFGetStrileByteCount(t, 2);
  TIFFClose(t);
  std::fstream file(dir / "lzw.tif", std::ios::in | std::ios::out | std::ios::binary);
  file.seekp(static_cast<std::streamoff>(at + 2));
  for (std::uint64_t i = 2; i < length; ++i) file.put('\xFF');
  file.close();
  try {
    DecodePhotoFile(dir / "lzw.tif", Channel::Blue);
    ADD_FAILURE() << "no error";
  } catch (const PhotoError& e) {
    EXPECT_EQ(e.Kind(), PhotoErrorKind::Damaged);
    EXPECT_NE(e.Detail().find("rows 33 to 48"), std::string::npos) << e.what();
    EXPECT_EQ(e.Detail().find("4294967295"), std::string::npos) << e.what();
  }
}

// A whole image in one strip is read row by row: within a budget below the
// strip's decoded size, with every sample, and a damaged strip is named by
// its rows.
TEST(PhotoTiffKinds, OneStripImagesAreReadRowByRow) {
  TempDir dir;
  const int w = 600, h = 400;
  const auto blue = [](int x, int y) { return static_cast<std::uint16_t>((x * 977 + y * 131) & 0xFFFF); };
  WriteTiffPages(dir / "strip.tif", 1, [&](TIFF* t, int) {
    BasicTags(t, w, h, 3, PHOTOMETRIC_RGB, COMPRESSION_ADOBE_DEFLATE);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 16);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, h);
    std::vector<std::vector<std::uint8_t>> rows(h, std::vector<std::uint8_t>(w * 6));
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const std::uint16_t rgb[3] = {static_cast<std::uint16_t>(x * 100),
                                      static_cast<std::uint16_t>(y * 150), blue(x, y)};
        std::memcpy(&rows[y][x * 6], rgb, 6);
      }
    return rows;
  });
  struct Restore {
    ~Restore() { SetPhotoMemoryBudget(0); }
  } restore;
  // The strip decoded takes 1.4 MiB, the plane 0.5 MiB.
  SetPhotoMemoryBudget(std::size_t{1} << 20);
  const ChannelPlane plane = DecodePhotoFile(dir / "strip.tif", Channel::Blue);
  ASSERT_EQ(plane.Height, h);
  EXPECT_EQ(plane.BitDepth, 16);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) ASSERT_EQ(plane.At(x, y), blue(x, y)) << x << "," << y;
  TIFF* t = TIFFOpen((dir / "strip.tif").c_str(), "r");
  ASSERT_NE(t, nullptr);
  const std::uint64_t at = TIFFGetStrileOffset(t, 0), length = TIFFGetStrileByteCount(t, 0);
  TIFFClose(t);
  std::fstream file(dir / "strip.tif", std::ios::in | std::ios::out | std::ios::binary);
  file.seekp(static_cast<std::streamoff>(at + length / 2));
  for (std::uint64_t i = length / 2; i < length; ++i) file.put('\xFF');
  file.close();
  try {
    DecodePhotoFile(dir / "strip.tif", Channel::Blue);
    ADD_FAILURE() << "no error";
  } catch (const PhotoError& e) {
    EXPECT_EQ(e.Kind(), PhotoErrorKind::Damaged);
    EXPECT_NE(e.Detail().find("rows 1 to 400 cannot be decoded"), std::string::npos) << e.what();
  }
}

// ---- What is no photo file ---------------------------------------------------

TEST(PhotoFiles, ErrorsCarryKindErrnoPathAndDetail) {
  TempDir dir;
  struct Case {
    std::string path;
    PhotoErrorKind kind;
    int error;
    const char* detail;
  } cases[] = {
      {dir.path(), PhotoErrorKind::Open, EISDIR, "Is a directory"},
      {dir / "missing.jpg", PhotoErrorKind::Open, ENOENT, "No such file or directory"},
      {"/dev/null", PhotoErrorKind::NotAnImage, 0, "not a photo: this is a device"},
      {dir.Write("text.png", "angle T\n"), PhotoErrorKind::NotAnImage, 0,
       "not an image this program reads (JPEG, PNG or TIFF)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    try {
      DecodePhotoFile(c.path, Channel::Blue);
      ADD_FAILURE() << "no error";
    } catch (const PhotoError& e) {
      EXPECT_EQ(e.Kind(), c.kind);
      EXPECT_EQ(e.SystemError(), c.error);
      EXPECT_EQ(e.Path(), c.path);
      EXPECT_EQ(e.Detail(), c.detail);
      EXPECT_EQ(std::string(e.what()), c.path + ": " + c.detail);
    }
  }
}

// A FIFO is opened once and read to its end; without a writer it waits
// until the stop check ends the wait.
TEST(PhotoFiles, FifoIsReadOnceAndItsWaitCanBeStopped) {
  TempDir dir;
  SyntheticScene scene;
  scene.Width = 64;
  scene.Height = 48;
  WritePng(RenderSyntheticPhoto(scene), dir / "p.png");
  std::ifstream in(dir / "p.png", std::ios::binary);
  std::ostringstream png;
  png << in.rdbuf();
  const std::string fifo = dir / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);

  std::thread writer([&] {
    const int fd = open(fifo.c_str(), O_WRONLY);
    const std::string bytes = png.str();
    EXPECT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    close(fd);
  });
  const ChannelPlane piped = DecodePhotoFile(fifo, Channel::Blue);
  writer.join();
  EXPECT_EQ(piped.Codes, DecodePhotoFile(dir / "p.png", Channel::Blue).Codes);

  int asked = 0;
  DecodeOptions options;
  options.Stop = [&] { return ++asked == 3; };
  DiscardRows sink;
  try {
    DecodePhotoFile(fifo, Channel::Blue, sink, options);
    ADD_FAILURE() << "no error";
  } catch (const PhotoError& e) {
    EXPECT_EQ(e.Kind(), PhotoErrorKind::Interrupted);
    EXPECT_EQ(asked, 3);
  }
}

// The formats' table gives the messages and the file dialog's patterns.
TEST(PhotoFiles, FormatTable) {
  EXPECT_EQ(ImageFormatNames(), "JPEG, PNG or TIFF");
  EXPECT_EQ(ImageFilePatterns(), "*.jpg *.jpeg *.png *.tif *.tiff *.JPG *.JPEG *.PNG *.TIF *.TIFF");
}

// Written to fuzz/corpus/fuzz_decode_photo by hand when the crafted files
// change: DURORIDU_CORPUS=<folder> duroridu_photo_tests
// --gtest_also_run_disabled_tests --gtest_filter=*WriteFuzzCorpus
TEST(PhotoFiles, DISABLED_WriteFuzzCorpus) {
  const char* folder = std::getenv("DURORIDU_CORPUS");
  ASSERT_NE(folder, nullptr);
  const std::pair<const char*, std::string> files[] = {
      {"crafted-progressive-claiming.jpg", JpegClaiming(JpegBytes(64, 48, true), 65500, 3051)},
      {"crafted-many-scans.jpg", JpegBytes(16, 16, true, "single")},
      {"crafted-repeated-scans.jpg", JpegWithRepeatedScans(16, 16, 50)},
      {"crafted-interlaced-claiming.png", PngClaiming(65535, 3051, 16, true)},
      {"crafted-100000-squared.png", PngClaiming(100000, 100000, 8, false)},
      {"crafted-deflate-claiming.tif", TiffClaiming(65535, 3051)},
  };
  for (const auto& [name, bytes] : files)
    std::ofstream(std::string(folder) + "/" + name, std::ios::binary) << '\0' << bytes;
}

// The photo fuzz target's corpus, crafted files included, replayed as the
// target runs it (first byte: the channel): an error or a plane within the
// limits, under the fuzz target's budget.
TEST(PhotoFiles, FuzzCorpusReplays) {
  const std::filesystem::path folder =
      std::filesystem::path(DURORIDU_TEST_DATA) / ".." / ".." / "fuzz" / "corpus" / "fuzz_decode_photo";
  SetPhotoMemoryBudget(std::size_t{256} << 20);
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    SCOPED_TRACE(entry.path().string());
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(bytes.empty());
    ++files;
    try {
      const ChannelPlane plane = DecodePhotoMemory(reinterpret_cast<const std::uint8_t*>(bytes.data()) + 1,
                                                   bytes.size() - 1, Channel::Blue, "input");
      EXPECT_EQ(plane.Codes.size(),
                static_cast<std::size_t>(plane.Width) * static_cast<std::size_t>(plane.Height));
    } catch (const PhotoError&) {
    }
  }
  SetPhotoMemoryBudget(0);
  EXPECT_GE(files, 10);
}

// 16-bit photos are counted as they are decoded, as 8-bit ones are, and
// give what the kept plane gives, bit for bit.
TEST(PhotoStreaming, SixteenBitPhotosStreamWithTheSameResults) {
  TempDir dir;
  SyntheticScene scene;
  scene.Width = 3000;
  scene.Height = 2000;
  scene.BitDepth = 16;
  scene.Supersampling = 1;
  scene.RandomState = 3;
  WriteTiff(RenderSyntheticPhoto(scene), dir / "p.tif");
  for (const char* channel : {"blue", "luma", "gla"}) {
    SCOPED_TRACE(channel);
    PhotoSettings s;
    SetPhotoOption(s, "rings", "2");
    SetPhotoOption(s, "segments", "2");
    SetPhotoOption(s, "channel", channel);
    // The plane alone would take 11.4 MiB; the counts per code 1.3 MiB.
    SetPhotoMemoryBudget(std::size_t{8} << 20);
    const PhotoResult streamed = AnalysePhoto(dir / "p.tif", s);
    SetPhotoMemoryBudget(0);
    const PhotoResult kept = AnalysePlane(DecodePlane(dir / "p.tif", s), s, "p");
    EXPECT_EQ(streamed.Pixels, kept.Pixels);
    EXPECT_EQ(streamed.SkyPixels, kept.SkyPixels);
    EXPECT_EQ(streamed.Thresholds, kept.Thresholds);
    EXPECT_EQ(streamed.BinOfCode, kept.BinOfCode);
  }
}

// A photo decoded row by row keeps only counts wherever the settings allow
// (stretch=none counts straight into the bins, whatever the cells; minmax
// and percentile keep counts per code, or the plane where those would be
// larger), with the result of the plane kept whole. A budget below the
// plane shows what is kept.
TEST(PhotoStreaming, KeepsOnlyWhatTheSettingsNeed) {
  TempDir dir;
  SyntheticScene scene;
  scene.Width = 1280;
  scene.Height = 960;
  scene.BitDepth = 16;
  scene.Supersampling = 1;
  scene.Noise = 3;
  scene.FrameNoise = 3;
  scene.Mask = {640, 480, 450};
  WritePng(RenderSyntheticPhoto(scene), dir / "p.png");
  struct Restore {
    ~Restore() { SetPhotoMemoryBudget(0); }
  } restore;
  const struct {
    std::initializer_list<const char*> arguments;
    bool within;  // analysed within a budget below the plane's 2.3 MiB
  } cases[] = {
      {{"--stretch=none", "--rings=9", "--segments=16"}, true},
      {{"--stretch=none", "--channel=luma", "--gamma=1.5", "--threshold=two-corner"}, true},
      {{"--stretch=none", "--channel=exg", "--zonal", "--exclude=350:10"}, true},
      {{"--stretch=none", "--facing=down", "--channel=gla", "--gamma=1"}, true},
      {{"--stretch=none", "--mask=auto"}, false},  // the circle is looked for in the whole image
      {{"--rings=9", "--segments=16"}, false},     // 193 keys x 65536 codes outgrow the plane
      {{"--stretch=percentile:2,98", "--channel=red"}, false},
  };
  for (const auto& c : cases) {
    std::string name;
    for (const char* a : c.arguments) name += std::string(a) + " ";
    SCOPED_TRACE(name);
    PhotoSettings s;
    for (const char* a : c.arguments) SetPhotoArgument(s, a);
    SetPhotoMemoryBudget(0);
    const PhotoResult kept = AnalysePlane(DecodePlane(dir / "p.png", s), s, dir / "p.png");
    const PhotoResult streamed = AnalysePhoto(dir / "p.png", s);
    EXPECT_EQ(MeasurementFileText(streamed), MeasurementFileText(kept));
    EXPECT_EQ(streamed.Warnings, kept.Warnings);
    EXPECT_EQ(streamed.CodeLow, kept.CodeLow);
    EXPECT_EQ(streamed.CodeHigh, kept.CodeHigh);
    EXPECT_EQ(streamed.BinOfCode, kept.BinOfCode);
    EXPECT_EQ(streamed.Histograms, kept.Histograms);
    SetPhotoMemoryBudget(3u << 19);
    try {
      EXPECT_EQ(MeasurementFileText(AnalysePhoto(dir / "p.png", s)), MeasurementFileText(kept));
      EXPECT_TRUE(c.within);
    } catch (const PhotoError& e) {
      EXPECT_FALSE(c.within) << e.what();
      EXPECT_EQ(e.Kind(), PhotoErrorKind::TooLarge);
    }
  }
}

}  // namespace
}  // namespace duroridu::photo
