#include "photo/PhotoImage.h"

#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>

namespace duroridu::photo {
namespace {

// Builds the plane row by row from samples of one type.
// Keeps every row: the sink behind the functions that return a plane.
class PlaneSink : public RowSink {
 public:
  void Begin(const ChannelPlane& shape) override {
    plane_ = shape;
    plane_.Codes.resize(static_cast<std::size_t>(shape.Width) * static_cast<std::size_t>(shape.Height));
  }
  std::uint16_t* Row(int y) override {
    return plane_.Codes.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(plane_.Width);
  }
  void RowDone(int) override {}
  ChannelPlane Take() { return std::move(plane_); }

 private:
  ChannelPlane plane_;
};

class PlaneBuilder {
 public:
  PlaneBuilder(Channel channel, std::string name, RowSink& sink) : name_(std::move(name)), sink_(sink) {
    plane_.Of = channel;
  }

  // Checks the size and kind, then makes room for the codes.
  void Begin(std::int64_t width, std::int64_t height, int bit_depth, bool colour) {
    if (width < kMinSide || height < kMinSide)
      throw PhotoError(name_ + ": the image is " + std::to_string(width) + "\xC3\x97" +
                       std::to_string(height) + " pixels; a photo needs at least " +
                       std::to_string(kMinSide) + " pixels each way");
    if (width > kMaxSide || height > kMaxSide || width * height > kMaxPixels)
      throw PhotoError(name_ + ": the image is " + std::to_string(width) + "\xC3\x97" +
                       std::to_string(height) + " pixels, more than the " +
                       std::to_string(kMaxPixels / 1'000'000) + " million pixels read");
    if (bit_depth != 8 && bit_depth != 16)
      throw PhotoError(name_ + ": " + std::to_string(bit_depth) +
                       "-bit samples are not read; only 8 and 16 bits are");
    const Channel channel = plane_.Of;
    if (!colour && (channel == Channel::Gla || channel == Channel::TwoBG))
      throw PhotoError(name_ + ": the channel " + ChannelName(channel) +
                       " needs a colour photo; this one is grey");
    plane_.Width = static_cast<int>(width);
    plane_.Height = static_cast<int>(height);
    plane_.BitDepth = bit_depth;
    plane_.Colour = colour;
    // A grey photo: every channel that exists is the grey value.
    effective_ = colour ? channel : Channel::Blue;
    const bool wide = bit_depth == 16;
    switch (effective_) {
      case Channel::Luma:
        plane_.CodeMax = wide ? 65535 : 25500;
        break;
      case Channel::Mean:
      case Channel::TwoBG:
        plane_.CodeMax = wide ? 65535 : 765;
        break;
      case Channel::Gla:
        plane_.CodeMax = 65535;
        break;
      default:
        plane_.CodeMax = wide ? 65535 : 255;
    }
    sink_.Begin(plane_);
  }

  int Width() const { return plane_.Width; }
  int Height() const { return plane_.Height; }

  // Row `y` from three sample pointers (the same one for grey) advancing by
  // `step` samples per pixel.
  template <typename T>
  void Row(int y, const T* r, const T* g, const T* b, std::size_t step) {
    std::uint16_t* out = sink_.Row(y);
    const int width = Width();
    const bool wide = plane_.BitDepth == 16;
    // The usual steps (1 grey, 3 RGB) as constants, so the loop is compiled
    // for each and the compiler can vectorise it.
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
      else
        loop(step);
    };
    switch (effective_) {
      case Channel::Blue:
        each([](std::uint32_t, std::uint32_t, std::uint32_t bb) { return bb; });
        break;
      case Channel::Red:
        each([](std::uint32_t rr, std::uint32_t, std::uint32_t) { return rr; });
        break;
      case Channel::Green:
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
          if (sum == 0) return 32768;
          return static_cast<std::uint32_t>((2ull * 65535 * (rr + bb) + sum) / (2 * sum));
        });
        break;
    }
    sink_.RowDone(y);
  }

  // Interleaved samples with `components` per pixel (1 to 4).
  template <typename T>
  void Interleaved(int y, const T* samples, int components) {
    if (components >= 3)
      Row(y, samples, samples + 1, samples + 2, static_cast<std::size_t>(components));
    else
      Row(y, samples, samples, samples, static_cast<std::size_t>(components));
  }

  const std::string& Name() const { return name_; }

 private:
  ChannelPlane plane_;  // the shape only
  Channel effective_ = Channel::Blue;
  std::string name_;
  RowSink& sink_;
};

// Where the bytes come from: an open file or memory.
struct Source {
  std::FILE* file = nullptr;
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;
};

// ---- JPEG ----------------------------------------------------------------

struct JpegErrors {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

void JpegErrorExit(j_common_ptr info) {
  auto* errors = reinterpret_cast<JpegErrors*>(info->err);
  (*info->err->format_message)(info, errors->message);
  std::longjmp(errors->jump, 1);
}

// Messages are not shown; warnings (a stream that ends early, corrupt data
// that libjpeg steps over) are counted, and the decode fails on them.
void JpegQuiet(j_common_ptr info, int level) {
  if (level < 0) ++info->err->num_warnings;
}

// The part that libjpeg may leave by its jump; holds no object with a
// destructor of its own. Returns false with errors->message set.
bool JpegDecodeRows(jpeg_decompress_struct* info, JpegErrors* errors, const Source& source,
                    PlaneBuilder* builder, std::vector<JSAMPLE>* rows, std::string* failure) {
  if (setjmp(errors->jump)) return false;
  jpeg_create_decompress(info);
  if (source.file)
    jpeg_stdio_src(info, source.file);
  else
    jpeg_mem_src(info, source.data, static_cast<unsigned long>(source.size));
  jpeg_read_header(info, TRUE);
  if (info->jpeg_color_space == JCS_CMYK || info->jpeg_color_space == JCS_YCCK) {
    *failure = "CMYK JPEG images are not read";
    return false;
  }
  const bool colour = info->num_components >= 3;
  info->out_color_space = colour ? JCS_RGB : JCS_GRAYSCALE;
  try {
    builder->Begin(info->image_width, info->image_height, 8, colour);
  } catch (const PhotoError& e) {
    *failure = e.what();
    return false;
  }
  jpeg_start_decompress(info);
  const int components = info->output_components;
  const std::size_t stride = static_cast<std::size_t>(info->output_width) * components;
  const int batch = info->rec_outbuf_height > 0 ? info->rec_outbuf_height : 1;
  rows->resize(stride * static_cast<std::size_t>(batch));
  JSAMPROW pointers[16];
  for (int i = 0; i < batch && i < 16; ++i) pointers[i] = rows->data() + stride * i;
  while (info->output_scanline < info->output_height) {
    const int first = static_cast<int>(info->output_scanline);
    const auto got = jpeg_read_scanlines(info, pointers, static_cast<JDIMENSION>(batch < 16 ? batch : 16));
    if (got == 0) {
      *failure = "the data end early";
      return false;
    }
    for (JDIMENSION i = 0; i < got; ++i)
      builder->Interleaved(first + static_cast<int>(i), pointers[i], components);
  }
  // A stream that ended early has been padded by libjpeg with a warning;
  // it is a damaged file, not a photo.
  if (errors->manager.num_warnings > 0) {
    (*errors->manager.format_message)(reinterpret_cast<j_common_ptr>(info), errors->message);
    *failure = errors->message;
    return false;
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
  errors.manager.emit_message = JpegQuiet;
  errors.message[0] = '\0';
  std::vector<JSAMPLE> rows;
  std::string failure;
  bool ok = false;
  try {
    ok = JpegDecodeRows(&info, &errors, source, &builder, &rows, &failure);
  } catch (...) {  // out of memory
    jpeg_destroy_decompress(&info);
    throw;
  }
  jpeg_destroy_decompress(&info);
  if (!ok) {
    if (failure.empty()) failure = errors.message;
    if (failure.rfind(builder.Name(), 0) == 0) throw PhotoError(failure);
    throw PhotoError(builder.Name() + ": not a readable JPEG image (" + failure + ")");
  }
}

// ---- PNG -----------------------------------------------------------------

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
  if (state->source.size - state->offset < length) png_error(png, "the data end early");
  std::memcpy(out, state->source.data + state->offset, length);
  state->offset += length;
}

bool PngDecodeRows(png_structp png, png_infop info, PngState* state, PlaneBuilder* builder,
                   std::vector<png_byte>* buffer, std::string* failure) {
  if (setjmp(png_jmpbuf(png))) return false;
  if (state->source.file)
    png_init_io(png, state->source.file);
  else
    png_set_read_fn(png, state, PngReadMemory);
  png_set_user_limits(png, kMaxSide, kMaxSide);
  png_read_info(png, info);
  const png_uint_32 width = png_get_image_width(png, info);
  const png_uint_32 height = png_get_image_height(png, info);
  const int type = png_get_color_type(png, info);
  int depth = png_get_bit_depth(png, info);
  png_set_expand(png);                 // palette to RGB, grey below 8 bits to 8 bits
  if (depth == 16) png_set_swap(png);  // native byte order on this little-endian machine
  if (depth < 8) depth = 8;
  const bool colour = (type & PNG_COLOR_MASK_COLOR) != 0;
  const int passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);
  const int components = png_get_channels(png, info);
  try {
    builder->Begin(width, height, depth, colour);
  } catch (const PhotoError& e) {
    *failure = e.what();
    return false;
  }
  const std::size_t stride = png_get_rowbytes(png, info);
  const bool whole = passes > 1;  // interlaced: every pass touches the whole image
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
  if (!png) throw PhotoError(builder.Name() + ": out of memory");
  png_infop info = png_create_info_struct(png);
  std::vector<png_byte> buffer;
  std::string failure;
  bool ok = false;
  try {
    ok = info != nullptr && PngDecodeRows(png, info, &state, &builder, &buffer, &failure);
  } catch (...) {  // out of memory
    png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    throw;
  }
  png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
  if (!ok) {
    if (failure.empty()) failure = state.message;
    if (failure.rfind(builder.Name(), 0) == 0) throw PhotoError(failure);
    throw PhotoError(builder.Name() + ": not a readable PNG image (" + failure + ")");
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
  auto* state = static_cast<TiffState*>(handle);
  if (state->source.file) {
    const off_t here = ftello(state->source.file);
    fseeko(state->source.file, 0, SEEK_END);
    const off_t end = ftello(state->source.file);
    fseeko(state->source.file, here, SEEK_SET);
    return static_cast<toff_t>(end);
  }
  return state->source.size;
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
  auto fail = [&](const std::string& why) -> PhotoError {
    return PhotoError(name + ": not a readable TIFF image (" + (state.message.empty() ? why : state.message) +
                      ")");
  };
  if (!tiff) throw fail("the header cannot be read");
  TIFF* t = tiff.get();
  std::uint32_t width = 0, height = 0;
  std::uint16_t bits = 0, samples = 1, planar = PLANARCONFIG_CONTIG, photometric = 0,
                format = SAMPLEFORMAT_UINT;
  TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(t, TIFFTAG_IMAGELENGTH, &height);
  TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &samples);
  TIFFGetFieldDefaulted(t, TIFFTAG_PLANARCONFIG, &planar);
  TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLEFORMAT, &format);
  if (!TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &photometric)) throw fail("no photometric tag");
  const bool colour = photometric == PHOTOMETRIC_RGB;
  const bool grey = photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE;
  if (!colour && !grey)
    throw PhotoError(name + ": TIFF images of this colour kind (photometric " + std::to_string(photometric) +
                     ") are not read; only grey and RGB are");
  if (format != SAMPLEFORMAT_UINT)
    throw PhotoError(name + ": TIFF images with floating-point or signed samples are not read");
  const int colours = colour ? 3 : 1;
  if (samples < colours || samples > colours + 1)
    throw PhotoError(name + ": TIFF images with " + std::to_string(samples) +
                     " samples per pixel are not read");
  builder.Begin(width, height, bits, colour);

  const bool tiled = TIFFIsTiled(t) != 0;
  const bool separate = planar == PLANARCONFIG_SEPARATE && samples > 1;
  std::uint32_t block_width = width, block_height = 0;
  if (tiled) {
    TIFFGetField(t, TIFFTAG_TILEWIDTH, &block_width);
    TIFFGetField(t, TIFFTAG_TILELENGTH, &block_height);
  } else {
    TIFFGetFieldDefaulted(t, TIFFTAG_ROWSPERSTRIP, &block_height);
    if (block_height > height) block_height = height;
  }
  if (block_width == 0 || block_height == 0 || block_height > 65536 || block_width > 65536)
    throw fail("bad strip or tile size");
  const std::size_t bytes = bits / 8;
  const int planes = separate ? colours : 1;
  // Rows kept at once: one band of strips or tiles, never more than the image.
  const std::uint32_t band_rows = std::min(block_height, height);
  const std::size_t per_pixel = separate ? 1 : samples;
  // One band of block_height rows over the whole width, per plane.
  const std::size_t band_stride = static_cast<std::size_t>(width) * per_pixel * bytes;
  const tmsize_t block_size = tiled ? TIFFTileSize(t) : TIFFStripSize(t);
  constexpr std::uint64_t kLargestBlock = 1ull << 30;
  if (block_size <= 0 || static_cast<std::uint64_t>(block_size) > kLargestBlock ||
      static_cast<std::uint64_t>(band_stride) * band_rows * static_cast<std::uint64_t>(planes) >
          kLargestBlock)
    throw fail("strips or tiles too large to read");
  std::vector<std::uint8_t> band(band_stride * band_rows * static_cast<std::size_t>(planes));
  std::vector<std::uint8_t> block(static_cast<std::size_t>(block_size));
  const std::size_t block_stride = static_cast<std::size_t>(block_width) * per_pixel * bytes;

  for (std::uint32_t top = 0; top < height; top += block_height) {
    const std::uint32_t rows = std::min(block_height, height - top);
    for (int plane = 0; plane < planes; ++plane) {
      std::uint8_t* out = band.data() + band_stride * band_rows * static_cast<std::size_t>(plane);
      for (std::uint32_t left = 0; left < width; left += block_width) {
        const auto sample = static_cast<std::uint16_t>(plane);
        tmsize_t got;
        if (tiled)
          got = TIFFReadEncodedTile(t, TIFFComputeTile(t, left, top, 0, sample), block.data(), block_size);
        else
          got = TIFFReadEncodedStrip(t, TIFFComputeStrip(t, top, sample), block.data(), block_size);
        if (got < 0) throw fail("a strip or tile cannot be decoded");
        const std::uint32_t columns = std::min(block_width, width - left);
        const std::size_t length = static_cast<std::size_t>(columns) * per_pixel * bytes;
        for (std::uint32_t r = 0; r < rows; ++r) {
          const std::size_t from = block_stride * r;
          if (from + length > static_cast<std::size_t>(got)) throw fail("a strip or tile ends early");
          std::memcpy(out + band_stride * r + static_cast<std::size_t>(left) * per_pixel * bytes,
                      block.data() + from, length);
        }
      }
    }
    for (std::uint32_t r = 0; r < rows; ++r) {
      const int y = static_cast<int>(top + r);
      auto emit = [&](auto* base) {
        using T = std::remove_const_t<std::remove_pointer_t<decltype(base)>>;
        const std::size_t row_samples = band_stride / sizeof(T);
        const std::size_t plane_samples = row_samples * band_rows;
        T* row = base + row_samples * r;
        if (photometric == PHOTOMETRIC_MINISWHITE) {
          const T full = bits == 16 ? T(65535) : T(255);
          for (std::size_t i = 0; i < row_samples; ++i) row[i] = static_cast<T>(full - row[i]);
        }
        if (separate && colour)
          builder.Row(y, row, row + plane_samples, row + 2 * plane_samples, 1);
        else if (colour)
          builder.Row(y, row, row + 1, row + 2, per_pixel);
        else
          builder.Row(y, row, row, row, per_pixel);
      };
      if (bits == 16)
        emit(reinterpret_cast<std::uint16_t*>(band.data()));
      else
        emit(band.data());
    }
  }
}

enum class Kind { Jpeg, Png, Tiff, Unknown };

Kind Sniff(const std::uint8_t* head, std::size_t size) {
  if (size >= 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF) return Kind::Jpeg;
  static const std::uint8_t png[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (size >= 8 && std::memcmp(head, png, 8) == 0) return Kind::Png;
  if (size >= 4 && ((head[0] == 'I' && head[1] == 'I' && (head[2] == 42 || head[2] == 43) && head[3] == 0) ||
                    (head[0] == 'M' && head[1] == 'M' && head[2] == 0 && (head[3] == 42 || head[3] == 43))))
    return Kind::Tiff;
  return Kind::Unknown;
}

void Decode(Kind kind, const Source& source, PlaneBuilder& builder) {
  switch (kind) {
    case Kind::Jpeg:
      return DecodeJpeg(source, builder);
    case Kind::Png:
      return DecodePng(source, builder);
    case Kind::Tiff:
      return DecodeTiff(source, builder);
    default:
      throw PhotoError(builder.Name() + ": not an image this program reads (JPEG, PNG or TIFF)");
  }
}

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

template <typename T>
ChannelPlane FromPixels(const T* samples, int width, int height, int components, Channel channel) {
  if (components < 1 || components > 4)
    throw PhotoError("an image needs 1 to 4 samples per pixel, not " + std::to_string(components));
  PlaneSink sink;
  PlaneBuilder builder(channel, "the image", sink);
  builder.Begin(width, height, sizeof(T) * 8, components >= 3);
  const std::size_t stride = static_cast<std::size_t>(width) * components;
  for (int y = 0; y < height; ++y) builder.Interleaved(y, samples + stride * y, components);
  return sink.Take();
}

}  // namespace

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
  }
  return "?";
}

Channel ChannelFromName(const std::string& name) {
  for (Channel c : {Channel::Blue, Channel::Red, Channel::Green, Channel::Luma, Channel::Mean, Channel::Gla,
                    Channel::TwoBG})
    if (name == ChannelName(c)) return c;
  throw PhotoError("unknown channel '" + name + "' (blue, red, green, luma, rgb, gla or 2bg)");
}

void DecodePhotoFile(const std::string& path, Channel channel, RowSink& sink) {
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
  if (!file) throw PhotoError(path + ": " + std::strerror(errno));
  std::uint8_t head[8] = {};
  const std::size_t got = std::fread(head, 1, sizeof head, file.get());
  if (std::fseek(file.get(), 0, SEEK_SET) != 0)
    throw PhotoError(path + ": cannot be read from its start (a pipe or device?)");
  PlaneBuilder builder(channel, path, sink);
  Source source;
  source.file = file.get();
  try {
    Decode(Sniff(head, got), source, builder);
  } catch (const std::bad_alloc&) {
    throw PhotoError(path + ": not enough memory to read the image");
  }
}

ChannelPlane DecodePhotoFile(const std::string& path, Channel channel) {
  PlaneSink sink;
  DecodePhotoFile(path, channel, sink);
  return sink.Take();
}

ChannelPlane DecodePhotoMemory(const std::uint8_t* data, std::size_t size, Channel channel,
                               const std::string& name) {
  PlaneSink sink;
  PlaneBuilder builder(channel, name, sink);
  Source source;
  source.data = data;
  source.size = size;
  try {
    Decode(Sniff(data, size), source, builder);
  } catch (const std::bad_alloc&) {
    throw PhotoError(name + ": not enough memory to read the image");
  }
  return sink.Take();
}

ChannelPlane PlaneFromPixels(const std::uint8_t* samples, int width, int height, int components,
                             Channel channel) {
  return FromPixels(samples, width, height, components, channel);
}

ChannelPlane PlaneFromPixels(const std::uint16_t* samples, int width, int height, int components,
                             Channel channel) {
  return FromPixels(samples, width, height, components, channel);
}

}  // namespace duroridu::photo
