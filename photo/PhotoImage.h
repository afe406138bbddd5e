// Photographs in: JPEG, PNG and TIFF decoded row by row straight into one
// channel, kept as integer codes of 16 bits (never an RGB copy).
//
// Accepted: JPEG (baseline and progressive; greyscale or colour, decoded by
// libjpeg-turbo to RGB); PNG of 8 or 16 bits per sample (grey, grey+alpha,
// RGB, RGBA, palette; interlaced too); TIFF of 8 or 16 bits per sample,
// unsigned, grey (min-is-black or min-is-white), RGB, YCbCr in JPEG
// compression (as tiffcp -c jpeg writes it) or palette (8 bits), with or
// without one extra (alpha) sample, in strips or tiles, contiguous or
// planar, with any compression libtiff decodes; of a multi-page TIFF the
// first page, with a warning. Alpha is ignored. Camera RAW is not read:
// convert it to a 16-bit TIFF first.
//
// The formats are one table (ImageFormats); a file's format is taken from
// its first bytes, not from its name.
//
// Orientation: the EXIF orientation of a JPEG (APP1) and the Orientation
// tag of a TIFF are honoured: the image is turned upright before anything
// else sees it (ChannelPlane::Orientation says which was applied). The
// codes of a turned image are kept whole once, within the memory budget.
//
// Sizes: each side from kMinSide to kMaxSide pixels and at most kMaxPixels
// pixels in all. Everything else (a truncated or corrupt file, a file that is
// no image, an unsupported kind) throws PhotoError, whose fields say what
// failed and where. Errors of the libraries are caught per decode (libjpeg
// and libpng through their jump buffers, libtiff through handlers given to
// the one open file), so several photos may be decoded on several threads at
// once.
//
// Work and memory are bounded by the file, not by what its header claims:
// - a header whose image the file is too short to hold is refused before
//   anything of that size is allocated (JPEG: every 8x8 block of a
//   Huffman-coded image takes at least one bit; PNG and TIFF: what the
//   compression can expand its bytes to at most);
// - a progressive JPEG may have at most kMaxScansPerComponent scans per
//   colour component, and a scan that repeats what earlier scans coded is
//   refused as damaged;
// - whatever a decode keeps whole (the coefficients of a progressive JPEG,
//   an interlaced PNG, a band of TIFF strips, a plane a sink keeps) is taken
//   from one memory budget shared by all decodes of the process: a decode
//   waits until the others have left it room, and one that needs more than
//   the whole budget is refused as too large. libjpeg is held to its share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace duroridu::photo {

// What kind of failure a PhotoError is.
enum class PhotoErrorKind {
  Invalid,      // anything not below: settings, a mask, an analysis (the default)
  Open,         // the file cannot be opened or read; SystemError() holds the errno
  NotAnImage,   // none of the formats read (ImageFormats)
  Unsupported,  // an image of a kind not read (CMYK, floating-point samples, ...)
  TooLarge,     // beyond the size limits or the memory budget
  Damaged,      // cut short or corrupt
  Interrupted,  // the decode's stop check ended it
};

// A failure, with its parts as fields: what() is "PATH: DETAIL" (DETAIL
// alone without a path), and a front end that names the file itself takes
// Detail().
class PhotoError : public std::runtime_error {
 public:
  // A message that names whatever it needs itself (kind Invalid, no path).
  explicit PhotoError(const std::string& message) : PhotoError(PhotoErrorKind::Invalid, {}, message) {}
  PhotoError(PhotoErrorKind kind, const std::string& path, const std::string& detail, int system_error = 0)
      : std::runtime_error(path.empty() ? detail : path + ": " + detail),
        kind_(kind),
        system_error_(system_error),
        path_(path),
        detail_(detail) {}

  PhotoErrorKind Kind() const noexcept { return kind_; }
  int SystemError() const noexcept { return system_error_; }  // errno of Open, else 0
  const std::string& Path() const noexcept { return path_; }
  const std::string& Detail() const noexcept { return detail_; }

 private:
  PhotoErrorKind kind_;
  int system_error_;
  std::string path_, detail_;
};

// The image formats read, one entry each, in the order they are tried.
struct ImageFormat {
  const char* Name;                     // "JPEG"
  std::vector<const char*> Extensions;  // usual file name endings, lower case, without the dot
};
const std::vector<ImageFormat>& ImageFormats();
// Whether the `size` bytes at `head` begin with the signature of one of
// the formats read (the test that chooses the decoder).
bool IsImageData(const std::uint8_t* head, std::size_t size);
// The formats' names as a sentence: "JPEG, PNG or TIFF".
std::string ImageFormatNames();
// The usual file name patterns of every format, lower and upper case, for a
// file dialog: "*.jpg *.jpeg ... *.JPG ...".
std::string ImageFilePatterns();

// The memory budget that all decodes of the process share (bytes). The
// default is half the machine's memory, at least 256 MiB; 0 restores it.
std::size_t PhotoMemoryBudget();
void SetPhotoMemoryBudget(std::size_t bytes);

// A share of the budget, given back when the lease ends.
class MemoryLease {
 public:
  MemoryLease() = default;
  MemoryLease(MemoryLease&& other) noexcept : bytes_(other.bytes_) { other.bytes_ = 0; }
  MemoryLease& operator=(MemoryLease&& other) noexcept;
  MemoryLease(const MemoryLease&) = delete;
  MemoryLease& operator=(const MemoryLease&) = delete;
  ~MemoryLease() { Release(); }
  std::size_t Bytes() const { return bytes_; }
  void Release();

  // Waits until `bytes` fit into what other leases leave of the budget.
  // Throws PhotoError (TooLarge, naming `path`) when they exceed the whole
  // budget.
  static MemoryLease Reserve(std::size_t bytes, const std::string& path);

 private:
  std::size_t bytes_ = 0;
};

// A progressive JPEG with more scans than this per colour component is
// refused.
constexpr int kMaxScansPerComponent = 32;

constexpr int kMinSide = 16;
constexpr int kMaxSide = 65535;
constexpr std::int64_t kMaxPixels = 200'000'000;

// The channel classified as sky or canopy.
enum class Channel {
  Blue,  // the default: best contrast of sky against leaves
  Red,
  Green,
  Luma,    // 0.3 R + 0.59 G + 0.11 B
  Mean,    // (R + G + B) / 3
  Gla,     // green leaf algorithm, negated so leaves are dark: (R + B - 2G) / (2G + R + B)
  TwoBG,   // 2B - G
  Gei,     // green excess index, negated so leaves are dark: R + B - 2G
  Exg,     // excess green on chromatic coordinates, negated: -(2g - r - b)
  ExgExr,  // excess green minus excess red, negated: -(3g - 2.4r - b)
};

// A channel mixed of R, G and B (luma, rgb and the indexes), as against a
// single band.
bool IsMixedChannel(Channel channel);
// A channel that only a colour photo has (the indexes).
bool NeedsColour(Channel channel);

// The option text of a channel ("blue", "red", "green", "luma", "rgb",
// "gla", "2bg", "gei", "exg", "exg-exr") and back; ChannelFromName throws
// PhotoError for other names.
const char* ChannelName(Channel channel);
Channel ChannelFromName(const std::string& name);

// Storage that leaves new elements uninitialised: a plane's codes are all
// written by the decoder, so zeroing them first would be wasted.
template <typename T>
struct UninitialisedAllocator : std::allocator<T> {
  template <typename U>
  struct rebind {
    using other = UninitialisedAllocator<U>;
  };
  UninitialisedAllocator() = default;
  template <typename U>
  UninitialisedAllocator(const UninitialisedAllocator<U>&) noexcept {}
  template <typename U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <typename U, typename... A>
  void construct(U* p, A&&... a) {
    ::new (static_cast<void*>(p)) U(std::forward<A>(a)...);
  }
};
using CodeVector = std::vector<std::uint16_t, UninitialisedAllocator<std::uint16_t>>;

// One channel of a photograph as integer codes, row by row from the top-left
// pixel. Codes grow with the channel's value; CodeMax is the largest code
// the channel can give. With s = 8-bit samples (0..255) or 16-bit samples
// (0..65535) of the source:
//   Blue, Red, Green: code = the sample                 CodeMax 255 / 65535
//   Luma, 8-bit:      code = 30 R + 59 G + 11 B         CodeMax 25500
//   Luma, 16-bit:     code = round((30 R + 59 G + 11 B) / 100)   CodeMax 65535
//   Mean, 8-bit:      code = R + G + B                  CodeMax 765
//   Mean, 16-bit:     code = round((R + G + B) / 3)     CodeMax 65535
//   TwoBG, 8-bit:     code = 2B - G + 255               CodeMax 765
//   TwoBG, 16-bit:    code = round((2B - G + 65535) / 3) CodeMax 65535
//   Gla (either):     code = round((1 + gla) / 2 * 65535), gla = 0 where
//                     R + G + B = 0                     CodeMax 65535
//   Gei, 8-bit:       code = R + B - 2G + 510           CodeMax 1020
//   Gei, 16-bit:      code = round((R + B - 2G + 131070) / 4)  CodeMax 65535
//   Exg (either):     code = round((R + B) / (R + G + B) * 65535), which is
//                     (2 - ExG) / 3 of ExG = 2g - r - b with r = R / (R +
//                     G + B) ...; 43690 (ExG = 0) where R + G + B = 0
//                                                       CodeMax 65535
//   ExgExr (either):  code = round((27 R + 20 B) / (27 (R + G + B)) *
//                     65535), which is (3 - E) / 5.4 of E = ExG - ExR =
//                     3g - 2.4r - b (ExR = 1.4r - g; Meyer & Neto 2008);
//                     36408 (E = 0) where R + G + B = 0  CodeMax 65535
// So an 8-bit photo loses nothing and a 16-bit photo keeps 16 bits. A grey
// photo gives its grey value for Blue, Red, Green, Luma and Mean; the
// indexes need a colour photo.
//
// Band gamma (DecodeOptions::BandGamma not 1, a mixed channel of a colour
// photo): each band is first turned by the gamma as hemispheR's
// import_fisheye does, v = range * (s / range)^gamma with range = the
// band's largest minus its smallest sample over the image (a band of one
// value is left as it is), and the channel is mixed of the three v in
// double precision: the ratio indexes (gla, exg, exg-exr) are coded as
// above, the others linearly from the lowest to the highest value the
// bands' ranges allow onto 0..65535 (CodeMax 65535). The bands' ranges take
// a first pass over the file.
struct ChannelPlane {
  int Width = 0;
  int Height = 0;
  int BitDepth = 8;  // of the source samples: 8 or 16
  bool Colour = false;
  Channel Of = Channel::Blue;
  std::uint16_t CodeMax = 255;
  // The gamma already applied to the bands of a mixed channel (1: none).
  double BandGamma = 1;
  // The code where a signed index (gla, 2bg, gei, exg, exg-exr) is zero;
  // -1 for other channels.
  int ZeroCode = -1;
  // The EXIF or TIFF orientation (1..8) the decoder turned upright; Width,
  // Height and the codes are those of the upright image.
  int Orientation = 1;
  CodeVector Codes;  // Width * Height
  // What the decoder read with a doubt (a multi-page TIFF, ...).
  std::vector<std::string> Warnings;

  std::uint16_t At(int x, int y) const {
    return Codes[static_cast<std::size_t>(y) * static_cast<std::size_t>(Width) + static_cast<std::size_t>(x)];
  }
};

// Receives a photo's codes row by row as they are decoded, top row first,
// so a caller can use each row without keeping the image.
class RowSink {
 public:
  virtual ~RowSink() = default;
  // The photo's size and kind, once checked (`shape` holds no codes). May
  // throw PhotoError to refuse the photo.
  virtual void Begin(const ChannelPlane& shape) = 0;
  // Where the codes of row y go (Width of them); they are complete when
  // RowDone(y) is called.
  virtual std::uint16_t* Row(int y) = 0;
  virtual void RowDone(int y) = 0;
  // The bytes the sink will keep of a photo of this shape (before Begin),
  // counted in the decode's memory lease.
  virtual std::size_t KeptBytes(const ChannelPlane& shape) const {
    static_cast<void>(shape);
    return 0;
  }
  // A doubt of the decoder about the file (the photo is read all the same).
  virtual void Warn(const std::string& text) { static_cast<void>(text); }
  // The decode's share of the memory budget: held by the sink, so that it
  // lasts as long as what the sink keeps.
  void Hold(MemoryLease lease) { lease_ = std::move(lease); }

 private:
  MemoryLease lease_;
};

// How a file is read.
struct DecodeOptions {
  // Asked while a FIFO waits for its writer (at least every 100 ms and
  // after every signal) and between rows: true ends the decode with
  // PhotoErrorKind::Interrupted. Empty: a FIFO's wait ends only with its
  // data, as a file argument's does.
  std::function<bool()> Stop;
  // The gamma on R, G and B before a mixed channel of a colour photo is
  // formed (see ChannelPlane); 1: the codes of the table.
  double BandGamma = 1;
};

// Decodes the photo at `path` into `sink`. The file is opened once; a
// directory, device or socket is refused; a FIFO is read to its end first
// (at most kMaxFifoBytes).
void DecodePhotoFile(const std::string& path, Channel channel, RowSink& sink,
                     const DecodeOptions& options = {});
constexpr std::size_t kMaxFifoBytes = std::size_t{1} << 30;

// Decodes the photograph at `path`.
ChannelPlane DecodePhotoFile(const std::string& path, Channel channel, const DecodeOptions& options = {});

// The same from bytes in memory; `name` names them in messages.
void DecodePhotoMemory(const std::uint8_t* data, std::size_t size, Channel channel, const std::string& name,
                       RowSink& sink, const DecodeOptions& options = {});
ChannelPlane DecodePhotoMemory(const std::uint8_t* data, std::size_t size, Channel channel,
                               const std::string& name, const DecodeOptions& options);
ChannelPlane DecodePhotoMemory(const std::uint8_t* data, std::size_t size, Channel channel,
                               const std::string& name = "the image", double band_gamma = 1);

// A plane from pixels already decoded: `components` 1 (grey), 2 (grey and
// alpha), 3 (RGB) or 4 (RGBA) interleaved samples per pixel, rows without
// padding. The same size limits apply; `band_gamma` as DecodeOptions'.
ChannelPlane PlaneFromPixels(const std::uint8_t* samples, int width, int height, int components,
                             Channel channel, double band_gamma = 1);
ChannelPlane PlaneFromPixels(const std::uint16_t* samples, int width, int height, int components,
                             Channel channel, double band_gamma = 1);

}  // namespace duroridu::photo
