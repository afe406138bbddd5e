#include "photo/PhotoImage.h"

#include <fcntl.h>
#if defined(__x86_64__)
#include <immintrin.h>
#endif
#include <jpeglib.h>
// After jpeglib.h, which it needs.
#include <jerror.h>
#include <png.h>
#include <poll.h>
#include <sys/stat.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <type_traits>

namespace duroridu::photo {
namespace {

constexpr std::size_t kMiB = std::size_t{1} << 20;

std::string Megabytes(std::size_t bytes) {
  return std::to_string((bytes + kMiB - 1) / kMiB) + " MiB";
}

// ---- The memory budget ---------------------------------------------------

struct Budget {
  std::mutex mutex;
  std::condition_variable freed;
  std::size_t limit = 0;  // 0: not yet set
  std::size_t used = 0;
};

Budget& TheBudget() {
  static Budget budget;
  return budget;
}

std::size_t DefaultBudget() {
  const long pages = sysconf(_SC_PHYS_PAGES), page = sysconf(_SC_PAGESIZE);
  const std::size_t half =
      pages > 0 && page > 0 ? static_cast<std::size_t>(pages) / 2 * static_cast<std::size_t>(page) : 0;
  return std::max(half, 256 * kMiB);
}

// ---- Sinks and the plane builder -----------------------------------------

// Keeps every row: the sink behind the functions that return a plane.
class PlaneSink : public RowSink {
 public:
  std::size_t KeptBytes(const ChannelPlane& shape) const override {
    return static_cast<std::size_t>(shape.Width) * static_cast<std::size_t>(shape.Height) * 2;
  }
  void Begin(const ChannelPlane& shape) override {
    plane_ = shape;
    plane_.Codes.resize(static_cast<std::size_t>(shape.Width) * static_cast<std::size_t>(shape.Height));
  }
  std::uint16_t* Row(int y) override {
    return plane_.Codes.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(plane_.Width);
  }
  void RowDone(int) override {}
  void Warn(const std::string& text) override { warnings_.push_back(text); }
  ChannelPlane Take() {
    plane_.Warnings = std::move(warnings_);
    return std::move(plane_);
  }

 private:
  ChannelPlane plane_;
  std::vector<std::string> warnings_;
};

// The lowest and highest sample of each band (R, G, B) of a photo.
struct BandRanges {
  std::uint32_t Low[3] = {65535, 65535, 65535};
  std::uint32_t High[3] = {0, 0, 0};
};

// The codes of a ratio index where the index is zero (PhotoImage.h).
constexpr int kGlaZero = 32768, kExgZero = 43690, kExgExrZero = 36408;

// Turns decoded samples into channel codes, row by row, into the sink.
class PlaneBuilder {
 public:
  PlaneBuilder(Channel channel, std::string name, RowSink& sink, const DecodeOptions& options)
      : name_(std::move(name)), sink_(sink), stop_(options.Stop) {
    plane_.Of = channel;
  }

  // A pass that only takes the bands' ranges (Ranges()), giving no codes.
  void MeasureRanges() { measuring_ = true; }
  const BandRanges& Ranges() const { return ranges_; }
  // Mixed channels of colour photos from the bands turned by `gamma`, with
  // the ranges a measuring pass found.
  void UseBandGamma(double gamma, const BandRanges& ranges) {
    band_gamma_ = gamma;
    ranges_ = ranges;
  }

  // Checks the size and kind, takes the decode's share of the memory budget
  // (`decoder_bytes` for what the decoder keeps, what turning the image
  // upright keeps, and what the sink keeps), then lets the sink make room
  // for the codes. `width` and `height` are those stored in the file;
  // `orientation` the EXIF/TIFF orientation of the stored rows.
  void Begin(std::int64_t width, std::int64_t height, int bit_depth, bool colour, std::size_t decoder_bytes,
             int orientation = 1) {
    Check(width, height, bit_depth, colour);
    if (orientation < 1 || orientation > 8) {
      if (!measuring_)
        Warn("the orientation tag says " + std::to_string(orientation) +
             ", which is none of 1 to 8; the image is read as stored");
      orientation = 1;
    }
    raw_width_ = static_cast<int>(width);
    raw_height_ = static_cast<int>(height);
    const bool turned = orientation >= 5;
    plane_.Width = turned ? raw_height_ : raw_width_;
    plane_.Height = turned ? raw_width_ : raw_height_;
    plane_.Orientation = orientation;
    plane_.BitDepth = bit_depth;
    plane_.Colour = colour;
    // A grey photo: every channel that exists is the grey value.
    effective_ = colour ? plane_.Of : Channel::Blue;
    SetCodeScale();
    const std::size_t raw_bytes = orientation != 1 && !measuring_ ? static_cast<std::size_t>(raw_width_) *
                                                                        raw_height_ * sizeof(std::uint16_t)
                                                                  : 0;
    sink_.Hold(MemoryLease::Reserve(decoder_bytes + raw_bytes + sink_.KeptBytes(plane_), name_));
    if (raw_bytes > 0) raw_.resize(raw_bytes / sizeof(std::uint16_t));
    sink_.Begin(plane_);
  }

  // The size limits and the kinds read; throws PhotoError.
  void Check(std::int64_t width, std::int64_t height, int bit_depth, bool colour) const {
    const std::string size = std::to_string(width) + "\xC3\x97" + std::to_string(height) + " pixels";
    if (width < kMinSide || height < kMinSide)
      throw Error(PhotoErrorKind::Unsupported, "the image is " + size + "; a photo needs at least " +
                                                   std::to_string(kMinSide) + " pixels each way");
    if (width > kMaxSide || height > kMaxSide || width * height > kMaxPixels)
      throw Error(PhotoErrorKind::TooLarge, "the image is too large: " + size + ", more than the " +
                                                std::to_string(kMaxPixels / 1'000'000) +
                                                " million pixels (and " + std::to_string(kMaxSide) +
                                                " pixels each way) read");
    if (bit_depth != 8 && bit_depth != 16)
      throw Error(PhotoErrorKind::Unsupported,
                  std::to_string(bit_depth) + "-bit samples are not read; only 8 and 16 bits are");
    const Channel channel = plane_.Of;
    if (!colour && NeedsColour(channel))
      throw Error(PhotoErrorKind::Unsupported, std::string("the channel ") + ChannelName(channel) +
                                                   " needs a colour photo; this one is grey");
  }

  PhotoError Error(PhotoErrorKind kind, const std::string& detail) const { return {kind, name_, detail}; }

  int Width() const { return plane_.Width; }
  int Height() const { return plane_.Height; }
  const std::string& Name() const { return name_; }
  void Warn(const std::string& text) { sink_.Warn(text); }

  // Stored row `y` from three sample pointers (the same one for grey)
  // advancing by `step` samples per pixel.
  template <typename T>
  void Row(int y, const T* r, const T* g, const T* b, std::size_t step) {
    if (stop_ && (y & 15) == 0 && stop_()) throw Error(PhotoErrorKind::Interrupted, "interrupted");
    if (measuring_) return Measure(r, g, b, step);
    if (plane_.Orientation == 1) {
      std::uint16_t* out = sink_.Row(y);
      Codes(out, r, g, b, step);
      sink_.RowDone(y);
      return;
    }
    Codes(raw_.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(raw_width_), r, g, b, step);
    if (++rows_done_ == raw_height_) EmitUpright();
  }

  // Interleaved samples with `components` per pixel (1 to 4).
  template <typename T>
  void Interleaved(int y, const T* samples, int components) {
    if (components >= 3)
      Row(y, samples, samples + 1, samples + 2, static_cast<std::size_t>(components));
    else
      Row(y, samples, samples, samples, static_cast<std::size_t>(components));
  }

 private:
  // The scale of the codes (CodeMax), the code of an index's zero, and
  // with band gamma the bands' tables.
  void SetCodeScale() {
    const bool wide = plane_.BitDepth == 16;
    switch (effective_) {
      case Channel::Luma:
        plane_.CodeMax = wide ? 65535 : 25500;
        break;
      case Channel::Mean:
        plane_.CodeMax = wide ? 65535 : 765;
        break;
      case Channel::TwoBG:
        plane_.CodeMax = wide ? 65535 : 765;
        plane_.ZeroCode = wide ? 21845 : 255;
        break;
      case Channel::Gei:
        plane_.CodeMax = wide ? 65535 : 1020;
        plane_.ZeroCode = wide ? 32768 : 510;
        break;
      case Channel::Gla:
        plane_.CodeMax = 65535;
        plane_.ZeroCode = kGlaZero;
        break;
      case Channel::Exg:
        plane_.CodeMax = 65535;
        plane_.ZeroCode = kExgZero;
        break;
      case Channel::ExgExr:
        plane_.CodeMax = 65535;
        plane_.ZeroCode = kExgExrZero;
        break;
      default:
        plane_.CodeMax = wide ? 65535 : 255;
    }
    mixing_ = band_gamma_ != 1 && IsMixedChannel(effective_) && !measuring_;
    if (mixing_) SetBandTables();
  }

  // Band gamma: the turned value of every sample of each band, and the span
  // of the linear mixes.
  void SetBandTables() {
    const bool wide = plane_.BitDepth == 16;
    plane_.CodeMax = 65535;
    plane_.BandGamma = band_gamma_;
    const std::size_t size = wide ? 65536 : 256;
    for (int band = 0; band < 3; ++band) {
      std::vector<double>& table = bands_[band];
      table.resize(size);
      const std::uint32_t low = ranges_.Low[band], high = ranges_.High[band];
      const double range = high > low ? static_cast<double>(high - low) : 0;
      for (std::size_t c = 0; c < size; ++c) {
        const double sample = static_cast<double>(c);
        table[c] = range > 0 ? range * std::pow(sample / range, band_gamma_) : sample;
      }
    }
    // The weights of the linear mixes, and the lowest and highest value the
    // bands' ranges allow.
    switch (effective_) {
      case Channel::Luma:
        weights_ = {0.3, 0.59, 0.11};
        break;
      case Channel::Mean:
        weights_ = {1.0 / 3, 1.0 / 3, 1.0 / 3};
        break;
      case Channel::TwoBG:
        weights_ = {0, -1, 2};
        break;
      case Channel::Gei:
        weights_ = {1, -2, 1};
        break;
      default:
        return;  // the ratio indexes keep their scale and zero
    }
    mix_low_ = mix_high_ = 0;
    for (int band = 0; band < 3; ++band) {
      const double low = bands_[band][std::min<std::size_t>(ranges_.Low[band], size - 1)];
      const double high = bands_[band][std::min<std::size_t>(ranges_.High[band], size - 1)];
      mix_low_ += weights_[band] * (weights_[band] > 0 ? low : high);
      mix_high_ += weights_[band] * (weights_[band] > 0 ? high : low);
    }
    plane_.ZeroCode = -1;
    if ((effective_ == Channel::TwoBG || effective_ == Channel::Gei) && mix_low_ < 0 && mix_high_ > 0)
      plane_.ZeroCode = static_cast<int>(std::floor(-mix_low_ / (mix_high_ - mix_low_) * 65535 + 0.5));
  }

  // The code of one pixel mixed of its bands turned by the band gamma.
  std::uint32_t Mixed(std::uint32_t r, std::uint32_t g, std::uint32_t b) const {
    const double vr = bands_[0][r], vg = bands_[1][g], vb = bands_[2][b];
    const double sum = vr + vg + vb;
    double share = 0;
    switch (effective_) {
      case Channel::Gla:
        share = sum + vg > 0 ? (vr + vb) / (sum + vg) : 0.5;
        break;
      case Channel::Exg:
        share = sum > 0 ? (vr + vb) / sum : 2.0 / 3;
        break;
      case Channel::ExgExr:
        share = sum > 0 ? (27 * vr + 20 * vb) / (27 * sum) : 3 / 5.4;
        break;
      default: {
        const double m = weights_[0] * vr + weights_[1] * vg + weights_[2] * vb;
        share = mix_high_ > mix_low_ ? (m - mix_low_) / (mix_high_ - mix_low_) : 0;
      }
    }
    return static_cast<std::uint32_t>(std::floor(std::clamp(share, 0.0, 1.0) * 65535 + 0.5));
  }

  template <typename T>
  void Measure(const T* r, const T* g, const T* b, std::size_t step) {
    const T* bands[3] = {r, g, b};
    for (int band = 0; band < 3; ++band) {
      std::uint32_t low = ranges_.Low[band], high = ranges_.High[band];
      for (int x = 0; x < raw_width_; ++x) {
        const std::uint32_t v = bands[band][static_cast<std::size_t>(x) * step];
        low = std::min(low, v);
        high = std::max(high, v);
      }
      ranges_.Low[band] = low;
      ranges_.High[band] = high;
    }
  }

  // The stored rows, all coded, to the sink upright.
  void EmitUpright() {
    const int W = plane_.Width, H = plane_.Height, w = raw_width_, h = raw_height_;
    const int o = plane_.Orientation;
    for (int Y = 0; Y < H; ++Y) {
      if (stop_ && (Y & 15) == 0 && stop_()) throw Error(PhotoErrorKind::Interrupted, "interrupted");
      std::uint16_t* out = sink_.Row(Y);
      for (int X = 0; X < W; ++X) {
        // The stored pixel (x, y) shown at (X, Y).
        int x = X, y = Y;
        switch (o) {
          case 2:
            x = w - 1 - X;
            break;
          case 3:
            x = w - 1 - X, y = h - 1 - Y;
            break;
          case 4:
            y = h - 1 - Y;
            break;
          case 5:
            x = Y, y = X;
            break;
          case 6:
            x = Y, y = W - 1 - X;
            break;
          case 7:
            x = H - 1 - Y, y = W - 1 - X;
            break;
          case 8:
            x = H - 1 - Y, y = X;
            break;
          default:
            break;
        }
        out[X] =
            raw_[static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x)];
      }
      sink_.RowDone(Y);
    }
    CodeVector().swap(raw_);
  }

  template <typename T>
  void Codes(std::uint16_t* out, const T* r, const T* g, const T* b, std::size_t step) const {
    const int width = raw_width_;
    const bool wide = plane_.BitDepth == 16;
    // The usual steps (1 grey, 3 RGB, 4 RGBA) as constants, so the loop is
    // compiled for each and the compiler can vectorise it.
    auto each = [&](auto code) {
      auto loop = [&](auto stride) {
        for (int x = 0; x < width; ++x) {
          const std::size_t i = static_cast<std::size_t>(x) * stride;
          out[x] = static_cast<std::uint16_t>(code(static_cast<std::uint32_t>(r[i]),
                                                   static_cast<std::uint32_t>(g[i]),
                                                   static_cast<std::uint32_t>(b[i])));
        }
      };
      if (step == 3)
        loop(std::integral_constant<std::size_t, 3>());
      else if (step == 1)
        loop(std::integral_constant<std::size_t, 1>());
      else if (step == 4)
        loop(std::integral_constant<std::size_t, 4>());
      else
        loop(step);
    };
    if (mixing_) {
      each([this](std::uint32_t rr, std::uint32_t gg, std::uint32_t bb) { return Mixed(rr, gg, bb); });
      return;
    }
    switch (effective_) {
      case Channel::Blue:
        if (step == 3 && !wide) return Pick3(out, reinterpret_cast<const std::uint8_t*>(b), width);
        each([](std::uint32_t, std::uint32_t, std::uint32_t bb) { return bb; });
        break;
      case Channel::Red:
        if (step == 3 && !wide) return Pick3(out, reinterpret_cast<const std::uint8_t*>(r), width);
        each([](std::uint32_t rr, std::uint32_t, std::uint32_t) { return rr; });
        break;
      case Channel::Green:
        if (step == 3 && !wide) return Pick3(out, reinterpret_cast<const std::uint8_t*>(g), width);
        each([](std::uint32_t, std::uint32_t gg, std::uint32_t) { return gg; });
        break;
      case Channel::Luma:
        if (wide)
          each([](std::uint32_t rr, std::uint32_t gg, std::uint32_t bb) {
            return (30 * rr + 59 * gg + 11 * bb + 50) / 100;
          });
        else
          each([](std::uint32_t rr, std::uint32_t gg, std::uint32_t bb) {
            return 30 * rr + 59 * gg + 11 * bb;
          });
        break;
      case Channel::Mean:
        if (wide)
          each([](std::uint32_t rr, std::uint32_t gg, std::uint32_t bb) { return (rr + gg + bb + 1) / 3; });
        else
          each([](std::uint32_t rr, std::uint32_t gg, std::uint32_t bb) { return rr + gg + bb; });
        break;
      case Channel::TwoBG:
        if (wide)
          each([](std::uint32_t, std::uint32_t gg, std::uint32_t bb) {
            return (2 * bb + 65535 - gg + 1) / 3;
          });
        else
          each([](std::uint32_t, std::uint32_t gg, std::uint32_t bb) { return 2 * bb + 255 - gg; });
        break;
      case Channel::Gla:
        each([](std::uint32_t rr, std::uint32_t gg, std::uint32_t bb) -> std::uint32_t {
          // (1 + gla) / 2 = (R + B) / (2G + R + B), in whole numbers.
          const std::uint64_t sum = 2ull * gg + rr + bb;
          if (sum == 0) return kGlaZero;
          return static_cast<std::uint32_t>((2ull * 65535 * (rr + bb) + sum) / (2 * sum));
        });
        break;
      case Channel::Gei:
        if (wide)
          each([](std::uint32_t rr, std::uint32_t gg, std::uint32_t bb) {
            return (rr + bb + 131070 - 2 * gg + 2) / 4;
          });
        else
          each([](std::uint32_t rr, std::uint32_t gg, std::uint32_t bb) { return rr + bb + 510 - 2 * gg; });
        break;
      case Channel::Exg:
        each([](std::uint32_t rr, std::uint32_t gg, std::uint32_t bb) -> std::uint32_t {
          const std::uint64_t sum = std::uint64_t{rr} + gg + bb;
          if (sum == 0) return kExgZero;
          return static_cast<std::uint32_t>((2ull * 65535 * (rr + bb) + sum) / (2 * sum));
        });
        break;
      case Channel::ExgExr:
        each([](std::uint32_t rr, std::uint32_t gg, std::uint32_t bb) -> std::uint32_t {
          const std::uint64_t sum = std::uint64_t{rr} + gg + bb;
          if (sum == 0) return kExgExrZero;
          return static_cast<std::uint32_t>((2ull * 65535 * (27ull * rr + 20ull * bb) + 27 * sum) /
                                            (54 * sum));
        });
        break;
    }
  }

  // Every third byte from `in` on: one channel of 8-bit RGB. A byte loop of
  // stride 3 is not vectorised: with SSSE3 (every x86-64 processor of the
  // last fifteen years, asked at run time) sixteen pixels at a time by byte
  // shuffles, else eight at a time through three 64-bit words.
  static void Pick3(std::uint16_t* out, const std::uint8_t* in, int width) {
    int x = 0;
#if defined(__x86_64__)
    static const bool shuffles = __builtin_cpu_supports("ssse3");
    if (shuffles) x = Pick3Shuffled(out, in, width);
#endif
    // Nine pixels must be left, so that the 24 bytes read stay inside the row.
    for (; x + 9 <= width; x += 8) {
      std::uint64_t w[3];
      std::memcpy(w, in + 3 * static_cast<std::size_t>(x), 24);
      // Byte k of the 24 lies in word k / 8 at bit 8 (k % 8); pixels 0..7
      // take bytes 0, 3, ..., 21 (the words hold the bytes little-endian).
      std::uint16_t* o = out + x;
      o[0] = static_cast<std::uint16_t>(w[0] & 0xFF);
      o[1] = static_cast<std::uint16_t>((w[0] >> 24) & 0xFF);
      o[2] = static_cast<std::uint16_t>((w[0] >> 48) & 0xFF);
      o[3] = static_cast<std::uint16_t>((w[1] >> 8) & 0xFF);
      o[4] = static_cast<std::uint16_t>((w[1] >> 32) & 0xFF);
      o[5] = static_cast<std::uint16_t>((w[1] >> 56) & 0xFF);
      o[6] = static_cast<std::uint16_t>((w[2] >> 16) & 0xFF);
      o[7] = static_cast<std::uint16_t>((w[2] >> 40) & 0xFF);
    }
    for (; x < width; ++x) out[x] = in[3 * static_cast<std::size_t>(x)];
  }

#if defined(__x86_64__)
  // Sixteen pixels (48 bytes) at a time; returns the pixels done. One pixel
  // more must be left, so that the 48 bytes read stay inside the row.
  __attribute__((target("ssse3"))) static int Pick3Shuffled(std::uint16_t* out, const std::uint8_t* in,
                                                            int width) {
    // Pixel k's byte is byte 3k: 0..15 in the first vector, 18..30 in the
    // second, 33..45 in the third.
    const __m128i first = _mm_setr_epi8(0, 3, 6, 9, 12, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m128i second = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, 2, 5, 8, 11, 14, -1, -1, -1, -1, -1);
    const __m128i third = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 1, 4, 7, 10, 13);
    const __m128i zero = _mm_setzero_si128();
    int x = 0;
    for (; x + 17 <= width; x += 16) {
      const auto* p = reinterpret_cast<const __m128i*>(in + 3 * static_cast<std::size_t>(x));
      const __m128i bytes = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(_mm_loadu_si128(p), first),
                                                      _mm_shuffle_epi8(_mm_loadu_si128(p + 1), second)),
                                         _mm_shuffle_epi8(_mm_loadu_si128(p + 2), third));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_unpacklo_epi8(bytes, zero));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x + 8), _mm_unpackhi_epi8(bytes, zero));
    }
    return x;
  }
#endif

  ChannelPlane plane_;  // the shape only
  Channel effective_ = Channel::Blue;
  int raw_width_ = 0, raw_height_ = 0;  // as stored
  int rows_done_ = 0;
  CodeVector raw_;  // the stored image's codes, when it is turned
  bool measuring_ = false, mixing_ = false;
  double band_gamma_ = 1;
  BandRanges ranges_;
  std::vector<double> bands_[3];  // band gamma: the turned value of each sample
  std::array<double, 3> weights_ = {0, 0, 0};
  double mix_low_ = 0, mix_high_ = 0;
  std::string name_;
  RowSink& sink_;
  const std::function<bool()>& stop_;
};

// Where the bytes come from: an open regular file or memory; `size` is
// known for both.
struct Source {
  std::FILE* file = nullptr;
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;
};

// "the file is cut short" with what it holds and what the header claims.
std::string CutShort(std::size_t has, std::uint64_t needs, const std::string& what) {
  return "the file is cut short or damaged: " + what + " need at least " + std::to_string(needs) +
         " bytes, and the file holds " + std::to_string(has);
}

// ---- JPEG ----------------------------------------------------------------

struct JpegErrors {
  jpeg_error_mgr manager;  // first: libjpeg sees only this part
  jpeg_progress_mgr progress;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX + 256];
  PhotoErrorKind kind = PhotoErrorKind::Damaged;
  int scan_limit = 0;
};

[[noreturn]] void JpegFail(j_common_ptr info) {
  auto* errors = reinterpret_cast<JpegErrors*>(info->err);
  const int code = info->err->msg_code;
  if (code == JWRN_JPEG_EOF) {
    std::snprintf(errors->message, sizeof errors->message, "%s",
                  "the file is cut short: it ends before the image data do");
  } else if (code == JERR_NO_BACKING_STORE || code == JERR_OUT_OF_MEMORY) {
    errors->kind = PhotoErrorKind::TooLarge;
    std::snprintf(errors->message, sizeof errors->message, "%s",
                  "the image needs more memory to decode than its share of the budget");
  } else {
    char text[JMSG_LENGTH_MAX];
    (*info->err->format_message)(info, text);
    std::snprintf(errors->message, sizeof errors->message, "not a readable JPEG image (%s)", text);
  }
  std::longjmp(errors->jump, 1);
}

void JpegErrorExit(j_common_ptr info) {
  JpegFail(info);
}

// A warning (a stream that ends early, corrupt data that libjpeg would step
// over, a scan that repeats what earlier scans coded) ends the decode at
// once: the file is damaged, and going on would only take time.
void JpegMessage(j_common_ptr info, int level) {
  if (level < 0) JpegFail(info);
}

// Called between rows of input: ends a progressive decode whose scans never
// end.
void JpegProgress(j_common_ptr info) {
  auto* errors = reinterpret_cast<JpegErrors*>(info->err);
  const auto* decompress = reinterpret_cast<j_decompress_ptr>(info);
  if (decompress->input_scan_number <= errors->scan_limit) return;
  std::snprintf(
      errors->message, sizeof errors->message,
      "the progressive JPEG image has more than %d scans (at most %d per colour component are read); "
      "the file is damaged",
      errors->scan_limit, kMaxScansPerComponent);
  std::longjmp(errors->jump, 1);
}

// The bytes libjpeg keeps whole for an image whose scans are not
// interleaved (progressive, or one component per scan): every coefficient,
// 2 bytes each, in blocks padded to the sampling factors.
std::size_t JpegCoefficientBytes(const jpeg_decompress_struct& info) {
  const bool whole =
      info.progressive_mode || (info.num_components > 1 && info.comps_in_scan < info.num_components);
  if (!whole) return 0;
  std::size_t bytes = 0;
  for (int c = 0; c < info.num_components; ++c) {
    const jpeg_component_info& component = info.comp_info[c];
    const std::size_t h = static_cast<std::size_t>(std::max(1, component.h_samp_factor));
    const std::size_t v = static_cast<std::size_t>(std::max(1, component.v_samp_factor));
    const std::size_t across = (component.width_in_blocks + h - 1) / h * h;
    const std::size_t down = (component.height_in_blocks + v - 1) / v * v;
    bytes += across * down * DCTSIZE2 * sizeof(JCOEF);
  }
  return bytes;
}

// Every block of every component is coded with at least one bit in a
// Huffman-coded image (its DC value), so a file shorter than blocks / 8
// bytes cannot hold the image its header claims. Arithmetic coding can
// take less; it is left to the memory budget and the scan limit.
std::uint64_t JpegLeastBytes(const jpeg_decompress_struct& info) {
  if (info.arith_code) return 0;
  std::uint64_t blocks = 0;
  for (int c = 0; c < info.num_components; ++c)
    blocks +=
        static_cast<std::uint64_t>(info.comp_info[c].width_in_blocks) * info.comp_info[c].height_in_blocks;
  return blocks / 8;
}

// The orientation tag (0x0112) of IFD0 in an APP1 "Exif" marker's data;
// 1 without one.
int ExifOrientation(const std::uint8_t* data, std::size_t size) {
  if (size < 14 || std::memcmp(data, "Exif\0\0", 6) != 0) return 1;
  const std::uint8_t* t = data + 6;
  const std::size_t n = size - 6;
  const bool little = t[0] == 'I' && t[1] == 'I';
  if (!little && !(t[0] == 'M' && t[1] == 'M')) return 1;
  auto u16 = [&](std::size_t at) { return little ? t[at] | t[at + 1] << 8 : t[at] << 8 | t[at + 1]; };
  auto u32 = [&](std::size_t at) {
    return static_cast<std::uint32_t>(u16(little ? at + 2 : at)) << 16 |
           static_cast<std::uint32_t>(u16(little ? at : at + 2));
  };
  if (u16(2) != 42) return 1;
  const std::size_t ifd = u32(4);
  if (ifd > n - 2) return 1;
  const int entries = u16(ifd);
  for (int i = 0; i < entries; ++i) {
    const std::size_t entry = ifd + 2 + 12 * static_cast<std::size_t>(i);
    if (entry + 12 > n) break;
    if (u16(entry) == 0x0112 && u16(entry + 2) == 3) return u16(entry + 8);  // one SHORT
  }
  return 1;
}

int JpegOrientation(const jpeg_decompress_struct& info) {
  for (jpeg_saved_marker_ptr m = info.marker_list; m != nullptr; m = m->next)
    if (m->marker == JPEG_APP0 + 1 && m->data != nullptr) {
      const int orientation = ExifOrientation(m->data, m->data_length);
      if (orientation != 1) return orientation;
    }
  return 1;
}

// The part that libjpeg may leave by its jump; holds no object with a
// destructor of its own. Returns false with errors->message set. Errors of
// the builder are thrown past it as they are.
bool JpegDecodeRows(jpeg_decompress_struct* info, JpegErrors* errors, const Source& source,
                    PlaneBuilder* builder, std::vector<JSAMPLE>* rows) {
  if (setjmp(errors->jump)) return false;
  jpeg_create_decompress(info);
  info->progress = &errors->progress;
  if (source.file)
    jpeg_stdio_src(info, source.file);
  else
    jpeg_mem_src(info, source.data, static_cast<unsigned long>(source.size));
  jpeg_save_markers(info, JPEG_APP0 + 1, 0xFFFF);
  jpeg_read_header(info, TRUE);
  if (info->jpeg_color_space == JCS_CMYK || info->jpeg_color_space == JCS_YCCK)
    throw builder->Error(PhotoErrorKind::Unsupported, "CMYK JPEG images are not read");
  const bool colour = info->num_components >= 3;
  builder->Check(info->image_width, info->image_height, 8, colour);
  const std::uint64_t least = JpegLeastBytes(*info);
  if (least > source.size)
    throw builder->Error(PhotoErrorKind::Damaged,
                         CutShort(source.size, least,
                                  "the " + std::to_string(info->image_width) + "\xC3\x97" +
                                      std::to_string(info->image_height) + " pixels its header claims"));
  errors->scan_limit = kMaxScansPerComponent * info->num_components;
  info->out_color_space = colour ? JCS_RGB : JCS_GRAYSCALE;
  const std::size_t coefficients = JpegCoefficientBytes(*info);
  // libjpeg's own tables and row buffers are small beside the coefficients.
  info->mem->max_memory_to_use = static_cast<long>(coefficients + 64 * kMiB);
  const int components = colour ? 3 : 1;
  const std::size_t stride =
      static_cast<std::size_t>(info->image_width) * static_cast<std::size_t>(components);
  builder->Begin(info->image_width, info->image_height, 8, colour, coefficients + stride * 16,
                 JpegOrientation(*info));
  jpeg_start_decompress(info);
  const int batch = std::min(16, info->rec_outbuf_height > 0 ? info->rec_outbuf_height : 1);
  // Each row starts 8 bytes past a 64-byte boundary: libjpeg-turbo's SIMD
  // colour conversion writes a row that starts on a 16 or 32-byte boundary
  // with stores that bypass the cache, and such a row, read back at once,
  // would come from memory again.
  const std::size_t spacing = (stride + 63) / 64 * 64 + 64;
  rows->resize(spacing * static_cast<std::size_t>(batch) + 64);
  const std::size_t start = (64 - reinterpret_cast<std::uintptr_t>(rows->data()) % 64) % 64 + 8;
  JSAMPROW pointers[16];
  for (int i = 0; i < batch; ++i) pointers[i] = rows->data() + start + spacing * static_cast<std::size_t>(i);
  while (info->output_scanline < info->output_height) {
    const int first = static_cast<int>(info->output_scanline);
    const auto got = jpeg_read_scanlines(info, pointers, static_cast<JDIMENSION>(batch));
    if (got == 0) {
      std::snprintf(errors->message, sizeof errors->message, "%s",
                    "the file is cut short: it ends before the image data do");
      return false;
    }
    for (JDIMENSION i = 0; i < got; ++i)
      builder->Interleaved(first + static_cast<int>(i), pointers[i], components);
  }
  jpeg_finish_decompress(info);
  return true;
}

void DecodeJpeg(const Source& source, PlaneBuilder& builder) {
  jpeg_decompress_struct info;
  JpegErrors errors;
  std::memset(&info, 0, sizeof info);
  info.err = jpeg_std_error(&errors.manager);
  errors.manager.error_exit = JpegErrorExit;
  errors.manager.emit_message = JpegMessage;
  errors.progress.progress_monitor = JpegProgress;
  errors.message[0] = '\0';
  std::vector<JSAMPLE> rows;
  bool ok = false;
  try {
    ok = JpegDecodeRows(&info, &errors, source, &builder, &rows);
  } catch (...) {  // the builder's errors, out of memory
    jpeg_destroy_decompress(&info);
    throw;
  }
  jpeg_destroy_decompress(&info);
  if (!ok) throw builder.Error(errors.kind, errors.message);
}

// ---- PNG -----------------------------------------------------------------

// Deflate expands a byte to at most about 1032 (a match of 258 bytes in two
// bits): with some room, the most bytes of data a file can give per byte.
constexpr std::uint64_t kDeflateMost = 1100;

struct PngState {
  Source source;
  std::size_t offset = 0;
  char message[256] = {};
};

void PngError(png_structp png, png_const_charp text) {
  auto* state = static_cast<PngState*>(png_get_error_ptr(png));
  std::snprintf(state->message, sizeof state->message, "%s", text);
  png_longjmp(png, 1);
}

void PngWarning(png_structp, png_const_charp) {}

void PngReadMemory(png_structp png, png_bytep out, png_size_t length) {
  auto* state = static_cast<PngState*>(png_get_io_ptr(png));
  if (state->source.size - state->offset < length) png_error(png, "the file is cut short");
  std::memcpy(out, state->source.data + state->offset, length);
  state->offset += length;
}

void PngReadFile(png_structp png, png_bytep out, png_size_t length) {
  auto* state = static_cast<PngState*>(png_get_io_ptr(png));
  if (std::fread(out, 1, length, state->source.file) != length) png_error(png, "the file is cut short");
}

// The part that libpng may leave by its jump; holds no object with a
// destructor of its own. Returns false with state->message set. Errors of
// the builder are thrown past it as they are.
bool PngDecodeRows(png_structp png, png_infop info, PngState* state, PlaneBuilder* builder,
                   std::vector<png_byte>* buffer) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_read_fn(png, state, state->source.file ? PngReadFile : PngReadMemory);
  // The size limits are the builder's, which names them.
  png_set_user_limits(png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
  png_read_info(png, info);
  const png_uint_32 width = png_get_image_width(png, info);
  const png_uint_32 height = png_get_image_height(png, info);
  const int type = png_get_color_type(png, info);
  const int file_depth = png_get_bit_depth(png, info);
  const int depth = std::max(8, file_depth);
  const bool colour = (type & PNG_COLOR_MASK_COLOR) != 0;
  builder->Check(width, height, depth, colour);
  // The filtered rows the compressed data must give: one filter byte and
  // the samples per row, more with interlacing, never less.
  const std::uint64_t file_row =
      (static_cast<std::uint64_t>(width) * png_get_channels(png, info) * file_depth + 7) / 8;
  const std::uint64_t data = (file_row + 1) * height;
  if (data > state->source.size * kDeflateMost)
    throw builder->Error(PhotoErrorKind::Damaged,
                         CutShort(state->source.size, data / kDeflateMost,
                                  "the " + std::to_string(width) + "\xC3\x97" + std::to_string(height) +
                                      " pixels its header claims"));
  png_set_expand(png);                      // palette to RGB, grey below 8 bits to 8 bits
  if (file_depth == 16) png_set_swap(png);  // native byte order on this little-endian machine
  const int passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);
  const int components = png_get_channels(png, info);
  const std::size_t stride = png_get_rowbytes(png, info);
  const bool whole = passes > 1;  // interlaced: every pass touches the whole image
  builder->Begin(width, height, depth, colour, stride * (whole ? height : 1));
  buffer->resize(stride * (whole ? height : 1));
  auto emit = [&](png_uint_32 y, const png_byte* row) {
    if (depth == 16)
      builder->Interleaved(static_cast<int>(y), reinterpret_cast<const std::uint16_t*>(row), components);
    else
      builder->Interleaved(static_cast<int>(y), row, components);
  };
  if (whole) {
    for (int pass = 0; pass < passes; ++pass)
      for (png_uint_32 y = 0; y < height; ++y) png_read_row(png, buffer->data() + stride * y, nullptr);
    for (png_uint_32 y = 0; y < height; ++y) emit(y, buffer->data() + stride * y);
  } else {
    for (png_uint_32 y = 0; y < height; ++y) {
      png_read_row(png, buffer->data(), nullptr);
      emit(y, buffer->data());
    }
  }
  png_read_end(png, nullptr);
  return true;
}

void DecodePng(const Source& source, PlaneBuilder& builder) {
  PngState state;
  state.source = source;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &state, PngError, PngWarning);
  if (!png) throw std::bad_alloc();
  png_infop info = png_create_info_struct(png);
  std::vector<png_byte> buffer;
  bool ok = false;
  try {
    ok = info != nullptr && PngDecodeRows(png, info, &state, &builder, &buffer);
  } catch (...) {  // the builder's errors, out of memory
    png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    throw;
  }
  png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
  if (!ok) {
    const std::string message = state.message;
    if (message.rfind("the file is cut short", 0) == 0) throw builder.Error(PhotoErrorKind::Damaged, message);
    throw builder.Error(PhotoErrorKind::Damaged, "not a readable PNG image (" + message + ")");
  }
}

// ---- TIFF ----------------------------------------------------------------

struct TiffState {
  Source source;
  std::uint64_t offset = 0;
  std::string message;
};

int TiffError(TIFF*, void* user, const char*, const char* format, va_list arguments) {
  auto* state = static_cast<TiffState*>(user);
  if (state->message.empty()) {
    char text[512];
    std::vsnprintf(text, sizeof text, format, arguments);
    state->message = text;
  }
  return 1;
}

int TiffQuiet(TIFF*, void*, const char*, const char*, va_list) {
  return 1;
}

tmsize_t TiffRead(thandle_t handle, void* out, tmsize_t size) {
  auto* state = static_cast<TiffState*>(handle);
  if (state->source.file)
    return static_cast<tmsize_t>(std::fread(out, 1, static_cast<std::size_t>(size), state->source.file));
  if (size < 0 || state->offset >= state->source.size) return 0;
  const std::uint64_t left = state->source.size - state->offset;
  const std::uint64_t n = static_cast<std::uint64_t>(size) < left ? static_cast<std::uint64_t>(size) : left;
  std::memcpy(out, state->source.data + state->offset, n);
  state->offset += n;
  return static_cast<tmsize_t>(n);
}

tmsize_t TiffWrite(thandle_t, void*, tmsize_t) {
  return -1;
}

toff_t TiffSeek(thandle_t handle, toff_t offset, int whence) {
  auto* state = static_cast<TiffState*>(handle);
  if (state->source.file) {
    if (fseeko(state->source.file, static_cast<off_t>(offset), whence) != 0) return static_cast<toff_t>(-1);
    return static_cast<toff_t>(ftello(state->source.file));
  }
  std::uint64_t base = 0;
  if (whence == SEEK_CUR) base = state->offset;
  if (whence == SEEK_END) base = state->source.size;
  state->offset = base + offset;
  return state->offset;
}

int TiffClose(thandle_t) {
  return 0;
}

toff_t TiffSize(thandle_t handle) {
  return static_cast<TiffState*>(handle)->source.size;
}

int TiffMap(thandle_t, void**, toff_t*) {
  return 0;
}
void TiffUnmap(thandle_t, void*, toff_t) {}

struct TiffCloser {
  void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};
struct OptionsFree {
  void operator()(TIFFOpenOptions* options) const { TIFFOpenOptionsFree(options); }
};

// What the first page holds, and how it is laid out.
struct TiffLayout {
  std::uint32_t width = 0, height = 0;
  std::uint16_t bits = 0, samples = 1, photometric = 0, orientation = ORIENTATION_TOPLEFT;
  bool colour = false, palette = false, tiled = false, separate = false;
  std::uint32_t block_width = 0, block_height = 0;  // of a strip or tile
  std::size_t bytes = 1;                            // per sample
  std::size_t per_pixel = 1;                        // samples per pixel in a block (1 when separate)
  int planes = 1;                                   // separate planes read
  std::size_t band_stride = 0;                      // bytes of one row of a band, per plane
  std::size_t block_size = 0;                       // bytes of one decoded strip or tile
  // Strips of many rows read row by row (block_height then 1): the rows of
  // each stored strip.
  std::uint32_t strip_rows = 0;
  std::vector<std::uint8_t> colour_map;  // palette: R, G, B of each index, 8 bits
};

// Libtiff's codecs name the row they failed at, which reads as 4294967295
// when whole strips are read: the caller names the rows instead.
std::string WithoutRow(std::string text) {
  for (const char* word : {" at scanline ", " at row ", " scanline ", " row "}) {
    std::size_t at;
    while ((at = text.find(word)) != std::string::npos) {
      std::size_t end = at + std::strlen(word);
      if (end >= text.size() || !std::isdigit(static_cast<unsigned char>(text[end]))) break;
      while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) ++end;
      text.erase(at, end - at);
    }
  }
  return text;
}

// A palette's 16-bit entries as 8 bits; old writers store 8-bit values.
std::vector<std::uint8_t> TiffColourMap(TIFF* t, const TiffLayout& layout) {
  std::uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
  if (!TIFFGetField(t, TIFFTAG_COLORMAP, &red, &green, &blue) || !red || !green || !blue) return {};
  const std::size_t entries = std::size_t{1} << layout.bits;
  bool sixteen = false;
  for (std::size_t i = 0; i < entries; ++i)
    sixteen = sixteen || red[i] > 255 || green[i] > 255 || blue[i] > 255;
  std::vector<std::uint8_t> map(entries * 3);
  for (std::size_t i = 0; i < entries; ++i) {
    const std::uint16_t entry[3] = {red[i], green[i], blue[i]};
    for (int c = 0; c < 3; ++c)
      map[i * 3 + c] = static_cast<std::uint8_t>(sixteen ? entry[c] >> 8 : entry[c]);
  }
  return map;
}

// The first page's kind and layout; refuses what is not read.
TiffLayout ReadTiffLayout(TIFF* t, const PlaneBuilder& builder,
                          const std::function<PhotoError(std::string)>& fail) {
  TiffLayout l;
  std::uint16_t planar = PLANARCONFIG_CONTIG, format = SAMPLEFORMAT_UINT, compression = COMPRESSION_NONE;
  TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &l.width);
  TIFFGetField(t, TIFFTAG_IMAGELENGTH, &l.height);
  TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &l.bits);
  TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &l.samples);
  TIFFGetFieldDefaulted(t, TIFFTAG_PLANARCONFIG, &planar);
  TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLEFORMAT, &format);
  TIFFGetFieldDefaulted(t, TIFFTAG_COMPRESSION, &compression);
  TIFFGetFieldDefaulted(t, TIFFTAG_ORIENTATION, &l.orientation);
  if (!TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &l.photometric)) throw fail("no photometric tag");
  auto refuse = [&](const std::string& what) { return builder.Error(PhotoErrorKind::Unsupported, what); };
  if (l.photometric == PHOTOMETRIC_YCBCR) {
    // What tiffcp -c jpeg writes: libtiff's JPEG codec gives RGB.
    if (compression != COMPRESSION_JPEG)
      throw refuse("YCbCr TIFF images are read in JPEG compression only; convert this one to RGB");
    TIFFSetField(t, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    l.photometric = PHOTOMETRIC_RGB;
  }
  l.palette = l.photometric == PHOTOMETRIC_PALETTE;
  l.colour = l.photometric == PHOTOMETRIC_RGB || l.palette;
  const bool grey = l.photometric == PHOTOMETRIC_MINISBLACK || l.photometric == PHOTOMETRIC_MINISWHITE;
  if (!l.colour && !grey)
    throw refuse("TIFF images of this colour kind (photometric " + std::to_string(l.photometric) +
                 ") are not read; only grey, RGB, YCbCr in JPEG compression and palette are");
  if (format != SAMPLEFORMAT_UINT)
    throw refuse("TIFF images with floating-point or signed samples are not read");
  const int colours = l.photometric == PHOTOMETRIC_RGB ? 3 : 1;
  if (l.samples < colours || l.samples > colours + 1)
    throw refuse("TIFF images with " + std::to_string(l.samples) + " samples per pixel are not read");
  if (l.palette) {
    if (l.bits != 8)
      throw refuse("palette TIFF images of " + std::to_string(l.bits) +
                   " bits are not read; only 8 bits are");
    l.colour_map = TiffColourMap(t, l);
    if (l.colour_map.empty()) throw fail("a palette image without its colour map");
  }
  l.tiled = TIFFIsTiled(t) != 0;
  l.separate = planar == PLANARCONFIG_SEPARATE && l.samples > 1;
  l.block_width = l.width;
  if (l.tiled) {
    TIFFGetField(t, TIFFTAG_TILEWIDTH, &l.block_width);
    TIFFGetField(t, TIFFTAG_TILELENGTH, &l.block_height);
  } else {
    TIFFGetFieldDefaulted(t, TIFFTAG_ROWSPERSTRIP, &l.block_height);
    if (l.block_height > l.height) l.block_height = l.height;
  }
  return l;
}

// Room for one band of strips or tiles; refuses blocks larger than a file
// can reasonably hold.
void SizeTiffBands(TIFF* t, TiffLayout& l, const std::function<PhotoError(std::string)>& fail) {
  if (l.block_width == 0 || l.block_height == 0 || l.block_height > 65536 || l.block_width > 65536)
    throw fail("bad strip or tile size");
  l.bytes = l.bits / 8;
  const int colours = l.photometric == PHOTOMETRIC_RGB ? 3 : 1;
  l.planes = l.separate ? colours : 1;
  l.per_pixel = l.separate ? 1 : l.samples;
  l.band_stride = static_cast<std::size_t>(l.width) * l.per_pixel * l.bytes;
  const tmsize_t block_size = l.tiled ? TIFFTileSize(t) : TIFFStripSize(t);
  constexpr std::uint64_t kLargestBlock = 1ull << 30;
  if (block_size <= 0 || static_cast<std::uint64_t>(block_size) > kLargestBlock ||
      static_cast<std::uint64_t>(l.band_stride) * l.block_height * static_cast<std::uint64_t>(l.planes) >
          kLargestBlock)
    throw fail("strips or tiles too large to read");
  l.block_size = static_cast<std::size_t>(block_size);
}

// The most decoded bytes a byte of the compression can give, 0 when that
// is not bounded (JPEG, ZSTD, LZMA, ... are left to the memory budget).
std::uint64_t TiffExpansion(TIFF* t) {
  std::uint16_t compression = COMPRESSION_NONE;
  TIFFGetFieldDefaulted(t, TIFFTAG_COMPRESSION, &compression);
  switch (compression) {
    case COMPRESSION_NONE:
      return 1;
    case COMPRESSION_PACKBITS:
      return 64;  // two bytes repeat one 128 times
    case COMPRESSION_LZW:
      return 4096;  // a 9 to 12-bit code gives at most the table's longest string
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE:
      return kDeflateMost;
    default:
      return 0;
  }
}

// Refuses a file whose strips or tiles lie beyond its end or are too short
// for the rows they claim, before anything of their size is allocated.
void CheckTiffBlocks(TIFF* t, const TiffLayout& l, std::size_t file_size, const PlaneBuilder& builder) {
  const std::uint64_t expansion = TiffExpansion(t);
  const std::uint32_t count = TIFFNumberOfStrips(t);
  const std::uint32_t per_band = l.tiled ? (l.width + l.block_width - 1) / l.block_width : 1;
  for (std::uint32_t i = 0; i < count; ++i) {
    int error = 0;
    const std::uint64_t offset = TIFFGetStrileOffsetWithErr(t, i, &error);
    const std::uint64_t length = TIFFGetStrileByteCountWithErr(t, i, &error);
    const std::uint32_t band = (i / per_band) % ((l.height + l.block_height - 1) / l.block_height);
    const std::uint64_t top = static_cast<std::uint64_t>(band) * l.block_height;
    const std::uint64_t rows =
        std::min<std::uint64_t>(l.block_height, l.height - std::min<std::uint64_t>(top, l.height));
    const std::string which = std::string(l.tiled ? "the tile" : "the strip") + " of rows " +
                              std::to_string(top + 1) + " to " + std::to_string(top + rows);
    if (error != 0 || offset > file_size || length > file_size - offset)
      throw builder.Error(PhotoErrorKind::Damaged, "the file is cut short or damaged: " + which +
                                                       " lies beyond its end (" + std::to_string(file_size) +
                                                       " bytes)");
    if (expansion == 0) continue;
    const std::uint64_t decoded =
        l.tiled ? l.block_size : TIFFVStripSize64(t, static_cast<std::uint32_t>(rows));
    if (length * expansion < decoded)
      throw builder.Error(PhotoErrorKind::Damaged,
                          CutShort(file_size, decoded / expansion,
                                   which + " (" + std::to_string(length) + " bytes in the file) would"));
  }
}

// Reads the band of rows top .. top + rows - 1 of every plane into `band`:
// a strip straight into its place, tiles through `block`.
void ReadTiffBand(TIFF* t, const TiffLayout& l, std::uint32_t top, std::uint32_t rows,
                  std::vector<std::uint8_t>& band, std::vector<std::uint8_t>& block,
                  const std::function<PhotoError(std::string)>& fail) {
  const std::string rows_text = "rows " + std::to_string(top + 1) + " to " + std::to_string(top + rows);
  const std::size_t plane_size = l.band_stride * l.block_height;
  for (int plane = 0; plane < l.planes; ++plane) {
    std::uint8_t* out = band.data() + plane_size * static_cast<std::size_t>(plane);
    const auto sample = static_cast<std::uint16_t>(plane);
    if (l.strip_rows > 0) {
      if (TIFFReadScanline(t, out, top, sample) < 0) {
        const std::uint32_t first = top / l.strip_rows * l.strip_rows;
        throw fail("rows " + std::to_string(first + 1) + " to " +
                   std::to_string(std::min(first + l.strip_rows, l.height)) + " cannot be decoded");
      }
      continue;
    }
    if (!l.tiled) {
      const tmsize_t got =
          TIFFReadEncodedStrip(t, TIFFComputeStrip(t, top, sample), out, static_cast<tmsize_t>(plane_size));
      if (got < 0) throw fail(rows_text + " cannot be decoded");
      if (static_cast<std::size_t>(got) < l.band_stride * rows)
        throw fail(rows_text + ": the data end early");
      continue;
    }
    const std::size_t block_stride = static_cast<std::size_t>(l.block_width) * l.per_pixel * l.bytes;
    for (std::uint32_t left = 0; left < l.width; left += l.block_width) {
      const tmsize_t got = TIFFReadEncodedTile(t, TIFFComputeTile(t, left, top, 0, sample), block.data(),
                                               static_cast<tmsize_t>(l.block_size));
      if (got < 0) throw fail(rows_text + " cannot be decoded");
      const std::uint32_t columns = std::min(l.block_width, l.width - left);
      const std::size_t length = static_cast<std::size_t>(columns) * l.per_pixel * l.bytes;
      for (std::uint32_t r = 0; r < rows; ++r) {
        const std::size_t from = block_stride * r;
        if (from + length > static_cast<std::size_t>(got)) throw fail(rows_text + ": the data end early");
        std::memcpy(out + l.band_stride * r + static_cast<std::size_t>(left) * l.per_pixel * l.bytes,
                    block.data() + from, length);
      }
    }
  }
}

// A strip of more than kRowsAtOnce rows (converters write a whole image as
// one strip: 288 MB decoded of a 48-megapixel 16-bit RGB photo) is read
// row by row, libtiff decoding it as it goes, so that only a row is kept:
// with contiguous samples (planes one after another would be decoded from
// each strip's start again for every row) and a compression libtiff
// decodes row by row (none, PackBits, LZW, Deflate; uncompressed strips
// libtiff cuts into small ones itself).
constexpr std::uint32_t kRowsAtOnce = 64;

void ReadTallStripsByRows(TIFF* t, TiffLayout& l) {
  std::uint16_t compression = COMPRESSION_NONE;
  TIFFGetFieldDefaulted(t, TIFFTAG_COMPRESSION, &compression);
  const bool by_rows = compression == COMPRESSION_NONE || compression == COMPRESSION_PACKBITS ||
                       compression == COMPRESSION_LZW || compression == COMPRESSION_ADOBE_DEFLATE ||
                       compression == COMPRESSION_DEFLATE;
  if (l.tiled || l.planes > 1 || l.block_height <= kRowsAtOnce || !by_rows) return;
  l.strip_rows = l.block_height;
  l.block_height = 1;
}

// Hands the band's rows to the builder.
void EmitTiffBand(const TiffLayout& l, std::uint32_t top, std::uint32_t rows, std::vector<std::uint8_t>& band,
                  std::vector<std::uint8_t>& rgb, PlaneBuilder& builder) {
  for (std::uint32_t r = 0; r < rows; ++r) {
    const int y = static_cast<int>(top + r);
    auto emit = [&](auto* base) {
      using T = std::remove_pointer_t<decltype(base)>;
      const std::size_t row_samples = l.band_stride / sizeof(T);
      const std::size_t plane_samples = row_samples * l.block_height;
      T* row = base + row_samples * r;
      if (l.photometric == PHOTOMETRIC_MINISWHITE) {
        const T full = l.bits == 16 ? T(65535) : T(255);
        for (std::size_t i = 0; i < row_samples; ++i) row[i] = static_cast<T>(full - row[i]);
      }
      if (l.palette) {
        // 8-bit indexes: one RGB row through the colour map.
        for (std::uint32_t x = 0; x < l.width; ++x)
          std::memcpy(&rgb[x * 3], &l.colour_map[static_cast<std::size_t>(row[x * l.per_pixel]) * 3], 3);
        builder.Row(y, rgb.data(), rgb.data() + 1, rgb.data() + 2, 3);
      } else if (l.separate && l.colour) {
        builder.Row(y, row, row + plane_samples, row + 2 * plane_samples, 1);
      } else if (l.colour) {
        builder.Row(y, row, row + 1, row + 2, l.per_pixel);
      } else {
        builder.Row(y, row, row, row, l.per_pixel);
      }
    };
    if (l.bits == 16)
      emit(reinterpret_cast<std::uint16_t*>(band.data()));
    else
      emit(band.data());
  }
}

void DecodeTiff(const Source& source, PlaneBuilder& builder) {
  TiffState state;
  state.source = source;
  const std::string& name = builder.Name();
  std::unique_ptr<TIFFOpenOptions, OptionsFree> options(TIFFOpenOptionsAlloc());
  TIFFOpenOptionsSetErrorHandlerExtR(options.get(), TiffError, &state);
  TIFFOpenOptionsSetWarningHandlerExtR(options.get(), TiffQuiet, &state);
  TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), 1 << 30);
  std::unique_ptr<TIFF, TiffCloser> tiff(TIFFClientOpenExt(name.c_str(), "rm", &state, TiffRead, TiffWrite,
                                                           TiffSeek, TiffClose, TiffSize, TiffMap, TiffUnmap,
                                                           options.get()));
  const std::function<PhotoError(std::string)> fail = [&](const std::string& why) {
    const std::string detail = state.message.empty() ? why : why + ": " + WithoutRow(state.message);
    return builder.Error(PhotoErrorKind::Damaged, "not a readable TIFF image (" + detail + ")");
  };
  if (!tiff) throw fail("the header cannot be read");
  TIFF* t = tiff.get();
  TiffLayout l = ReadTiffLayout(t, builder, fail);
  builder.Check(l.width, l.height, l.bits, l.colour);
  SizeTiffBands(t, l, fail);
  CheckTiffBlocks(t, l, source.size, builder);
  ReadTallStripsByRows(t, l);
  const std::size_t band_size = l.band_stride * l.block_height * static_cast<std::size_t>(l.planes);
  const std::size_t rgb_size = l.palette ? static_cast<std::size_t>(l.width) * 3 : 0;
  const std::size_t block_size = l.tiled ? l.block_size : 0;
  builder.Begin(l.width, l.height, l.bits, l.colour, band_size + block_size + rgb_size, l.orientation);
  std::vector<std::uint8_t> band(band_size), block(block_size), rgb(rgb_size);
  for (std::uint32_t top = 0; top < l.height; top += l.block_height) {
    const std::uint32_t rows = std::min(l.block_height, l.height - top);
    ReadTiffBand(t, l, top, rows, band, block, fail);
    EmitTiffBand(l, top, rows, band, rgb, builder);
  }
  if (!TIFFLastDirectory(t)) {
    const tdir_t pages = TIFFNumberOfDirectories(t);
    builder.Warn("the TIFF file holds " + (pages > 1 ? std::to_string(pages) : std::string("more than one")) +
                 " pages; only the first is read");
  }
}

// ---- The formats ---------------------------------------------------------

bool IsJpeg(const std::uint8_t* head, std::size_t size) {
  return size >= 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF;
}

bool IsPng(const std::uint8_t* head, std::size_t size) {
  static const std::uint8_t png[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  return size >= 8 && std::memcmp(head, png, 8) == 0;
}

bool IsTiff(const std::uint8_t* head, std::size_t size) {
  return size >= 4 &&
         ((head[0] == 'I' && head[1] == 'I' && (head[2] == 42 || head[2] == 43) && head[3] == 0) ||
          (head[0] == 'M' && head[1] == 'M' && head[2] == 0 && (head[3] == 42 || head[3] == 43)));
}

// One entry per format: its name and file endings, its signature and its
// decoder. The first entry whose signature matches decodes the file.
struct Decoder {
  ImageFormat format;
  bool (*matches)(const std::uint8_t* head, std::size_t size);
  void (*decode)(const Source& source, PlaneBuilder& builder);
};

const std::vector<Decoder>& Decoders() {
  static const std::vector<Decoder> decoders = {
      {{"JPEG", {"jpg", "jpeg"}}, IsJpeg, DecodeJpeg},
      {{"PNG", {"png"}}, IsPng, DecodePng},
      {{"TIFF", {"tif", "tiff"}}, IsTiff, DecodeTiff},
  };
  return decoders;
}

// The bytes a signature needs at most.
constexpr std::size_t kSignatureBytes = 8;

void Decode(const std::uint8_t* head, std::size_t size, const Source& source, PlaneBuilder& builder) {
  try {
    for (const Decoder& decoder : Decoders())
      if (decoder.matches(head, size)) return decoder.decode(source, builder);
  } catch (const std::bad_alloc&) {
    throw builder.Error(PhotoErrorKind::TooLarge, "not enough memory to read the image");
  }
  throw builder.Error(PhotoErrorKind::NotAnImage,
                      "not an image this program reads (" + ImageFormatNames() + ")");
}

// ---- Files ---------------------------------------------------------------

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

struct Descriptor {
  int fd = -1;
  ~Descriptor() {
    if (fd >= 0) close(fd);
  }
};

[[noreturn]] void ThrowErrno(const std::string& path, int error) {
  throw PhotoError(PhotoErrorKind::Open, path, std::strerror(error), error);
}

// All of a FIFO's bytes, until its last writer closes it. Waits for a writer
// as long as a measurement file's FIFO does: until one comes, or the stop
// check says stop (asked every 100 ms and after every signal).
std::vector<std::uint8_t> ReadFifo(int fd, const std::string& path, const DecodeOptions& options) {
  std::vector<std::uint8_t> bytes;
  std::uint8_t chunk[64 * 1024];
  for (;;) {
    struct pollfd waiting {
      fd, POLLIN, 0
    };
    const int ready = poll(&waiting, 1, options.Stop ? 100 : -1);
    if (ready < 0 && errno != EINTR) ThrowErrno(path, errno);
    if (ready <= 0) {
      if (options.Stop && options.Stop())
        throw PhotoError(PhotoErrorKind::Interrupted, path, "interrupted while waiting for the data");
      continue;
    }
    const ssize_t got = read(fd, chunk, sizeof chunk);
    if (got < 0) {
      if (errno == EAGAIN || errno == EINTR) continue;
      ThrowErrno(path, errno);
    }
    if (got == 0) return bytes;  // the writer has gone
    if (bytes.size() + static_cast<std::size_t>(got) > kMaxFifoBytes)
      throw PhotoError(
          PhotoErrorKind::TooLarge, path,
          "more than " + Megabytes(kMaxFifoBytes) + " come through the pipe; a photo is read up to that");
    bytes.insert(bytes.end(), chunk, chunk + got);
  }
}

// Takes nothing: the sink of a pass that measures the bands' ranges.
class NoSink : public RowSink {
 public:
  void Begin(const ChannelPlane&) override {}
  std::uint16_t* Row(int) override { return nullptr; }
  void RowDone(int) override {}
};

// Decodes into `sink` by `run` (a PlaneBuilder's pass over the source);
// with band gamma for a mixed channel, a first pass takes the bands'
// ranges, and `rewind` brings the source back to its start.
template <typename Run, typename Rewind>
void DecodeInto(Channel channel, const std::string& name, RowSink& sink, const DecodeOptions& options,
                Run run, Rewind rewind) {
  const bool mixing = options.BandGamma != 1 && IsMixedChannel(channel);
  BandRanges ranges;
  if (mixing) {
    NoSink none;
    PlaneBuilder measure(channel, name, none, options);
    measure.MeasureRanges();
    run(measure);
    ranges = measure.Ranges();
    rewind();
  }
  PlaneBuilder builder(channel, name, sink, options);
  if (mixing) builder.UseBandGamma(options.BandGamma, ranges);
  run(builder);
}

template <typename T>
ChannelPlane FromPixels(const T* samples, int width, int height, int components, Channel channel,
                        double band_gamma) {
  if (components < 1 || components > 4)
    throw PhotoError("an image needs 1 to 4 samples per pixel, not " + std::to_string(components));
  PlaneSink sink;
  DecodeOptions options;
  options.BandGamma = band_gamma;
  DecodeInto(
      channel, "the image", sink, options,
      [&](PlaneBuilder& builder) {
        builder.Begin(width, height, sizeof(T) * 8, components >= 3, 0);
        const std::size_t stride = static_cast<std::size_t>(width) * static_cast<std::size_t>(components);
        for (int y = 0; y < height; ++y)
          builder.Interleaved(y, samples + stride * static_cast<std::size_t>(y), components);
      },
      [] {});
  return sink.Take();
}

}  // namespace

// ---- The memory budget ---------------------------------------------------

std::size_t PhotoMemoryBudget() {
  Budget& budget = TheBudget();
  std::lock_guard<std::mutex> lock(budget.mutex);
  if (budget.limit == 0) budget.limit = DefaultBudget();
  return budget.limit;
}

void SetPhotoMemoryBudget(std::size_t bytes) {
  Budget& budget = TheBudget();
  {
    std::lock_guard<std::mutex> lock(budget.mutex);
    budget.limit = bytes == 0 ? DefaultBudget() : bytes;
  }
  budget.freed.notify_all();
}

MemoryLease& MemoryLease::operator=(MemoryLease&& other) noexcept {
  if (this != &other) {
    Release();
    bytes_ = other.bytes_;
    other.bytes_ = 0;
  }
  return *this;
}

void MemoryLease::Release() {
  if (bytes_ == 0) return;
  Budget& budget = TheBudget();
  {
    std::lock_guard<std::mutex> lock(budget.mutex);
    budget.used -= bytes_;
  }
  bytes_ = 0;
  budget.freed.notify_all();
}

MemoryLease MemoryLease::Reserve(std::size_t bytes, const std::string& path) {
  MemoryLease lease;
  if (bytes == 0) return lease;
  Budget& budget = TheBudget();
  std::unique_lock<std::mutex> lock(budget.mutex);
  if (budget.limit == 0) budget.limit = DefaultBudget();
  if (bytes > budget.limit)
    throw PhotoError(PhotoErrorKind::TooLarge, path,
                     "the image is too large: decoding it needs " + Megabytes(bytes) +
                         " of memory, more than the " + Megabytes(budget.limit) + " set aside for photos");
  // Only a decode that holds no share waits here, so waits cannot close a
  // circle; a budget made smaller meanwhile is checked again.
  budget.freed.wait(lock, [&] { return budget.used + bytes <= budget.limit || bytes > budget.limit; });
  if (bytes > budget.limit)
    throw PhotoError(PhotoErrorKind::TooLarge, path,
                     "the image is too large: decoding it needs " + Megabytes(bytes) +
                         " of memory, more than the " + Megabytes(budget.limit) + " set aside for photos");
  budget.used += bytes;
  lease.bytes_ = bytes;
  return lease;
}

// ---- Formats -------------------------------------------------------------

const std::vector<ImageFormat>& ImageFormats() {
  static const std::vector<ImageFormat> formats = [] {
    std::vector<ImageFormat> list;
    for (const Decoder& decoder : Decoders()) list.push_back(decoder.format);
    return list;
  }();
  return formats;
}

std::string ImageFormatNames() {
  const auto& formats = ImageFormats();
  std::string text;
  for (std::size_t i = 0; i < formats.size(); ++i)
    text += (i == 0 ? "" : i + 1 == formats.size() ? " or " : ", ") + std::string(formats[i].Name);
  return text;
}

std::string ImageFilePatterns() {
  std::string lower, upper;
  for (const ImageFormat& format : ImageFormats())
    for (const char* extension : format.Extensions) {
      std::string ending = extension;
      lower += (lower.empty() ? "*." : " *.") + ending;
      for (char& c : ending) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      upper += " *." + ending;
    }
  return lower + upper;
}

// ---- Channels and decoding -----------------------------------------------

const char* ChannelName(Channel channel) {
  switch (channel) {
    case Channel::Blue:
      return "blue";
    case Channel::Red:
      return "red";
    case Channel::Green:
      return "green";
    case Channel::Luma:
      return "luma";
    case Channel::Mean:
      return "rgb";
    case Channel::Gla:
      return "gla";
    case Channel::TwoBG:
      return "2bg";
    case Channel::Gei:
      return "gei";
    case Channel::Exg:
      return "exg";
    case Channel::ExgExr:
      return "exg-exr";
  }
  return "?";
}

bool IsMixedChannel(Channel channel) {
  return channel != Channel::Blue && channel != Channel::Red && channel != Channel::Green;
}

bool NeedsColour(Channel channel) {
  return IsMixedChannel(channel) && channel != Channel::Luma && channel != Channel::Mean;
}

Channel ChannelFromName(const std::string& name) {
  constexpr Channel all[] = {Channel::Blue, Channel::Red,   Channel::Green, Channel::Luma, Channel::Mean,
                             Channel::Gla,  Channel::TwoBG, Channel::Gei,   Channel::Exg,  Channel::ExgExr};
  std::string names;
  for (std::size_t i = 0; i < std::size(all); ++i) {
    if (name == ChannelName(all[i])) return all[i];
    names += (i == 0 ? "" : i + 1 == std::size(all) ? " or " : ", ") + std::string(ChannelName(all[i]));
  }
  throw PhotoError("unknown channel '" + name + "' (" + names + ")");
}

void DecodePhotoFile(const std::string& path, Channel channel, RowSink& sink, const DecodeOptions& options) {
  // One open and one fstat decide what the name is. O_NONBLOCK keeps the
  // open of a FIFO without a writer (or of a device) from hanging.
  Descriptor descriptor;
  do {
    descriptor.fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  } while (descriptor.fd < 0 && errno == EINTR);
  if (descriptor.fd < 0) ThrowErrno(path, errno);
  struct stat info {};
  if (fstat(descriptor.fd, &info) != 0) ThrowErrno(path, errno);
  if (S_ISDIR(info.st_mode)) ThrowErrno(path, EISDIR);
  if (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode) || S_ISSOCK(info.st_mode))
    throw PhotoError(PhotoErrorKind::NotAnImage, path,
                     std::string("not a photo: this is a ") + (S_ISSOCK(info.st_mode) ? "socket" : "device"));
  if (S_ISFIFO(info.st_mode)) {
    const std::vector<std::uint8_t> bytes = ReadFifo(descriptor.fd, path, options);
    return DecodePhotoMemory(bytes.data(), bytes.size(), channel, path, sink, options);
  }
  // A regular file: its reads never wait, so O_NONBLOCK changes nothing.
  std::unique_ptr<std::FILE, FileCloser> file(fdopen(descriptor.fd, "rb"));
  if (!file) ThrowErrno(path, errno);
  descriptor.fd = -1;  // the stream closes it now
  std::uint8_t head[kSignatureBytes] = {};
  const std::size_t got = std::fread(head, 1, sizeof head, file.get());
  if (std::ferror(file.get())) ThrowErrno(path, errno != 0 ? errno : EIO);
  if (std::fseek(file.get(), 0, SEEK_SET) != 0) ThrowErrno(path, errno);
  Source source;
  source.file = file.get();
  source.size = static_cast<std::size_t>(info.st_size);
  DecodeInto(
      channel, path, sink, options, [&](PlaneBuilder& builder) { Decode(head, got, source, builder); },
      [&] {
        if (std::fseek(file.get(), 0, SEEK_SET) != 0) ThrowErrno(path, errno);
        std::clearerr(file.get());
      });
}

ChannelPlane DecodePhotoFile(const std::string& path, Channel channel, const DecodeOptions& options) {
  PlaneSink sink;
  DecodePhotoFile(path, channel, sink, options);
  return sink.Take();
}

void DecodePhotoMemory(const std::uint8_t* data, std::size_t size, Channel channel, const std::string& name,
                       RowSink& sink, const DecodeOptions& options) {
  Source source;
  source.data = data;
  source.size = size;
  DecodeInto(
      channel, name, sink, options, [&](PlaneBuilder& builder) { Decode(data, size, source, builder); },
      [] {});
}

ChannelPlane DecodePhotoMemory(const std::uint8_t* data, std::size_t size, Channel channel,
                               const std::string& name, const DecodeOptions& options) {
  PlaneSink sink;
  DecodePhotoMemory(data, size, channel, name, sink, options);
  return sink.Take();
}

ChannelPlane DecodePhotoMemory(const std::uint8_t* data, std::size_t size, Channel channel,
                               const std::string& name, double band_gamma) {
  DecodeOptions options;
  options.BandGamma = band_gamma;
  return DecodePhotoMemory(data, size, channel, name, options);
}

bool IsImageData(const std::uint8_t* head, std::size_t size) {
  return std::any_of(Decoders().begin(), Decoders().end(),
                     [&](const Decoder& decoder) { return decoder.matches(head, size); });
}

ChannelPlane PlaneFromPixels(const std::uint8_t* samples, int width, int height, int components,
                             Channel channel, double band_gamma) {
  return FromPixels(samples, width, height, components, channel, band_gamma);
}

ChannelPlane PlaneFromPixels(const std::uint16_t* samples, int width, int height, int components,
                             Channel channel, double band_gamma) {
  return FromPixels(samples, width, height, components, channel, band_gamma);
}

}  // namespace duroridu::photo
