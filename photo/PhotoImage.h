// Photographs in: JPEG, PNG and TIFF decoded row by row straight into one
// channel, kept as integer codes of 16 bits (never an RGB copy).
//
// Accepted: JPEG (baseline and progressive; greyscale or colour, decoded by
// libjpeg-turbo to RGB); PNG of 8 or 16 bits per sample (grey, grey+alpha,
// RGB, RGBA, palette; interlaced too); TIFF of 8 or 16 bits per sample,
// unsigned, grey (min-is-black or min-is-white) or RGB, with or without one
// extra (alpha) sample, in strips or tiles, contiguous or planar, with any
// compression libtiff decodes. Alpha is ignored. Camera RAW is not read:
// convert it to a 16-bit TIFF first.
//
// Sizes: each side from kMinSide to kMaxSide pixels and at most kMaxPixels
// pixels in all. Everything else (a truncated or corrupt file, a file that is
// no image, an unsupported kind) throws PhotoError with a message naming the
// file. Errors of the libraries are caught per decode (libjpeg and libpng
// through their jump buffers, libtiff through handlers given to the one
// open file), so several photos may be decoded on several threads at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace duroridu::photo {

class PhotoError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

constexpr int kMinSide = 16;
constexpr int kMaxSide = 65535;
constexpr std::int64_t kMaxPixels = 200'000'000;

// The channel classified as sky or canopy.
enum class Channel {
  Blue,  // the default: best contrast of sky against leaves
  Red,
  Green,
  Luma,   // 0.3 R + 0.59 G + 0.11 B
  Mean,   // (R + G + B) / 3
  Gla,    // green leaf algorithm, negated so leaves are dark: (R + B - 2G) / (2G + R + B)
  TwoBG,  // 2B - G
};

// The option text of a channel ("blue", "red", "green", "luma", "rgb",
// "gla", "2bg") and back; ChannelFromName throws PhotoError for other names.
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
// So an 8-bit photo loses nothing and a 16-bit photo keeps 16 bits. A grey
// photo gives its grey value for Blue, Red, Green, Luma and Mean; Gla and
// TwoBG need a colour photo.
struct ChannelPlane {
  int Width = 0;
  int Height = 0;
  int BitDepth = 8;  // of the source samples: 8 or 16
  bool Colour = false;
  Channel Of = Channel::Blue;
  std::uint16_t CodeMax = 255;
  CodeVector Codes;  // Width * Height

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
};

// Decodes the photo at `path` into `sink`.
void DecodePhotoFile(const std::string& path, Channel channel, RowSink& sink);

// Decodes the photograph at `path`. The kind is taken from the file's first
// bytes, not from its name.
ChannelPlane DecodePhotoFile(const std::string& path, Channel channel);

// The same from bytes in memory; `name` names them in messages.
ChannelPlane DecodePhotoMemory(const std::uint8_t* data, std::size_t size, Channel channel,
                               const std::string& name = "the image");

// A plane from pixels already decoded: `components` 1 (grey), 2 (grey and
// alpha), 3 (RGB) or 4 (RGBA) interleaved samples per pixel, rows without
// padding. The same size limits apply.
ChannelPlane PlaneFromPixels(const std::uint8_t* samples, int width, int height, int components,
                             Channel channel);
ChannelPlane PlaneFromPixels(const std::uint16_t* samples, int width, int height, int components,
                             Channel channel);

}  // namespace duroridu::photo
