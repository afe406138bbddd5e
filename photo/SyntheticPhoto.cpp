#include "photo/SyntheticPhoto.h"

#include <jpeglib.h>
#include <png.h>
#include <sys/stat.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <random>

namespace duroridu::photo {
namespace {

constexpr double kPi = 3.14159265358979323846;

struct Leaf {
  double x, y, a, b, angle;
  std::uint8_t colour;
};

// Leaf colours (R, G, B) out of 255, and the bark between leaves.
constexpr double kLeafColours[][3] = {{38, 78, 22}, {52, 96, 30}, {30, 62, 20},
                                      {64, 84, 34}, {46, 70, 40}, {40, 72, 30}};
constexpr double kBark[3] = {34, 40, 22};
// A downward crop: leaves in greens, soil and residue in browns.
constexpr double kCropLeaves[][3] = {{60, 150, 45}, {45, 125, 35}, {80, 170, 60},
                                     {50, 110, 40}, {70, 140, 50}, {55, 135, 42}};
constexpr double kSoil[][3] = {{120, 85, 55}, {100, 72, 48}, {140, 100, 65}, {150, 128, 100}};

}  // namespace

SyntheticPhoto RenderSyntheticPhoto(const SyntheticScene& scene) {
  SyntheticPhoto photo;
  photo.Width = scene.Width;
  photo.Height = scene.Height;
  photo.BitDepth = scene.BitDepth;
  photo.Mask = scene.Mask;
  if (photo.Mask.Radius <= 0)
    photo.Mask = {scene.Width / 2.0, scene.Height / 2.0, std::min(scene.Width, scene.Height) / 2.0 - 2};
  const Circle& m = photo.Mask;
  const LensProjection lens(scene.Geometry);
  const auto rings = RingsOf(scene.Geometry);
  const int segments = scene.Geometry.Segments;
  const int cells = static_cast<int>(rings.size()) * segments;

  std::mt19937 random(scene.RandomState);
  std::uniform_real_distribution<double> unit(0, 1);
  photo.Gaps = scene.Gaps;
  if (photo.Gaps.empty())
    for (int c = 0; c < cells; ++c) photo.Gaps.push_back(0.05 + 0.85 * unit(random));
  if (static_cast<int>(photo.Gaps.size()) != cells) throw PhotoError("one gap fraction per cell is needed");

  std::vector<double> inner(rings.size()), outer(rings.size());
  for (std::size_t k = 0; k < rings.size(); ++k) {
    inner[k] = lens.Radius(rings[k].From, m.Radius);
    outer[k] = lens.Radius(rings[k].To, m.Radius);
  }
  const double span = 2 * kPi / segments;
  for (int c = 0; c < cells; ++c) {
    const auto k = static_cast<std::size_t>(c / segments);
    const double g = photo.Gaps[c];
    // Two radial edges and the two arcs of the wedge, each crossing at most
    // sqrt(2) pixels per pixel of length, and the corners.
    const double length = 2 * (outer[k] - inner[k]) + g * span * (inner[k] + outer[k]);
    photo.Boundary.push_back(std::ceil(std::sqrt(2.0) * length) + 4);
  }

  // Leaves as a map of colours over the image, drawn once.
  const int w = scene.Width, h = scene.Height;
  std::vector<std::uint8_t> leafmap(static_cast<std::size_t>(w) * h, 0);  // 0 bark, 1.. leaf
  const int leaves = std::max(200, w * h / 300);
  for (int i = 0; i < leaves; ++i) {
    Leaf leaf{unit(random) * w,
              unit(random) * h,
              2 + unit(random) * m.Radius / 25,
              0,
              unit(random) * kPi,
              static_cast<std::uint8_t>(1 + random() % 6)};
    leaf.b = leaf.a * (0.3 + 0.3 * unit(random));
    const int reach = static_cast<int>(std::ceil(leaf.a)) + 1;
    const double ca = std::cos(leaf.angle), sa = std::sin(leaf.angle);
    for (int y = std::max(0, static_cast<int>(leaf.y) - reach);
         y <= std::min(h - 1, static_cast<int>(leaf.y) + reach); ++y)
      for (int x = std::max(0, static_cast<int>(leaf.x) - reach);
           x <= std::min(w - 1, static_cast<int>(leaf.x) + reach); ++x) {
        const double dx = x + 0.5 - leaf.x, dy = y + 0.5 - leaf.y;
        const double u = (dx * ca + dy * sa) / leaf.a, v = (-dx * sa + dy * ca) / leaf.b;
        if (u * u + v * v <= 1) leafmap[static_cast<std::size_t>(y) * w + x] = leaf.colour;
      }
  }

  const double full = scene.BitDepth == 16 ? 65535 : 255;
  photo.Rgb.assign(static_cast<std::size_t>(w) * h * 3, 0);
  const int kSub = std::max(1, scene.Supersampling);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      double sum[3] = {0, 0, 0};
      int frame = 0;  // samples on the black frame
      const std::uint8_t leaf = leafmap[static_cast<std::size_t>(y) * w + x];
      for (int sy = 0; sy < kSub; ++sy)
        for (int sx = 0; sx < kSub; ++sx) {
          const double dx = x + (sx + 0.5) / kSub - m.X, dy = y + (sy + 0.5) / kSub - m.Y;
          const double d = std::hypot(dx, dy);
          if (d > m.Radius) {  // black frame
            ++frame;
            continue;
          }
          bool sky;
          double shade = 1;
          int ring = -1;
          for (std::size_t k = 0; k < rings.size(); ++k)
            if (d >= inner[k] && d < outer[k]) ring = static_cast<int>(k);
          if (ring >= 0) {
            // The azimuth: from the top towards the left seen from below,
            // towards the right seen from above, and the top at north.
            double a =
                std::atan2(scene.Geometry.FacingDown ? dx : -dx, -dy) + scene.Geometry.North * kPi / 180;
            a = std::fmod(a, 2 * kPi);
            if (a < 0) a += 2 * kPi;
            const int segment = std::min(segments - 1, static_cast<int>(a / span));
            const double along = a / span - segment;
            sky = along < photo.Gaps[static_cast<std::size_t>(ring * segments + segment)];
          } else if (scene.HorizonShade > 0 && d >= outer.back()) {
            sky = false;
            shade = scene.HorizonShade;
          } else {
            sky = leaf == 0;
          }
          if (scene.Downward) {
            // Soil in patches of the leaf map's pattern, leaves in greens.
            const double* colour =
                sky ? kSoil[(x / 7 + y / 5) % 4] : kCropLeaves[leaf ? leaf - 1 : (x + y) % 6];
            for (int i = 0; i < 3; ++i) sum[i] += colour[i];
          } else if (sky) {
            const double fade = d / m.Radius;
            sum[0] += 120 + 30 * fade;
            sum[1] += 160 + 15 * fade;
            sum[2] += 250 - 35 * fade;
          } else {
            const double* colour = leaf ? kLeafColours[leaf - 1] : kBark;
            for (int i = 0; i < 3; ++i) sum[i] += colour[i] * shade;
          }
        }
      const bool on_frame = frame == kSub * kSub;
      for (int i = 0; i < 3; ++i) {
        double v = sum[i] / (kSub * kSub);
        if (on_frame && scene.FrameNoise > 0) v = std::round(scene.FrameNoise * unit(random));
        if (scene.Noise > 0 && v > 0) v = std::clamp(v + scene.Noise * (2 * unit(random) - 1), 0.0, 255.0);
        photo.Rgb[(static_cast<std::size_t>(y) * w + x) * 3 + i] =
            static_cast<std::uint16_t>(std::lround(v / 255 * full));
      }
    }
  return photo;
}

namespace {

// A temporary file beside `path`, renamed over it on Commit, removed otherwise.
class AtomicFile {
 public:
  explicit AtomicFile(const std::string& path) : path_(path), temp_(path + ".XXXXXX") {
    const int fd = mkstemp(temp_.data());
    if (fd < 0) throw PhotoError(path + ": cannot be written");
    // mkstemp makes the file private; give it the mode a new file gets
    // (umask is read by setting it: not for writers on several threads).
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    file_ = fdopen(fd, "wb");
    if (!file_) {
      close(fd);
      std::remove(temp_.c_str());
      throw PhotoError(path + ": cannot be written");
    }
  }
  ~AtomicFile() {
    if (file_) std::fclose(file_);
    if (!done_) std::remove(temp_.c_str());
  }
  std::FILE* File() { return file_; }
  const std::string& TempPath() const { return temp_; }
  void Commit() {
    const bool ok = std::fflush(file_) == 0 && fsync(fileno(file_)) == 0;
    std::fclose(file_);
    file_ = nullptr;
    if (!ok || std::rename(temp_.c_str(), path_.c_str()) != 0)
      throw PhotoError(path_ + ": cannot be written");
    done_ = true;
  }
  // For writers that write the temporary file by name.
  void CommitClosed() {
    std::fclose(file_);
    file_ = nullptr;
    if (std::rename(temp_.c_str(), path_.c_str()) != 0) throw PhotoError(path_ + ": cannot be written");
    done_ = true;
  }

 private:
  std::string path_, temp_;
  std::FILE* file_ = nullptr;
  bool done_ = false;
};

std::uint16_t Sample(const SyntheticPhoto& p, std::size_t pixel, int i, bool grey) {
  return p.Rgb[pixel * 3 + (grey ? 2 : i)];
}

struct JpegFail {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
};

void JpegWriteError(j_common_ptr info) {
  std::longjmp(reinterpret_cast<JpegFail*>(info->err)->jump, 1);
}

bool JpegWriteRows(jpeg_compress_struct* info, JpegFail*, std::FILE* file, const SyntheticPhoto& p,
                   int quality, bool grey, std::vector<JSAMPLE>* row) {
  if (setjmp(reinterpret_cast<JpegFail*>(info->err)->jump)) return false;
  jpeg_create_compress(info);
  jpeg_stdio_dest(info, file);
  info->image_width = static_cast<JDIMENSION>(p.Width);
  info->image_height = static_cast<JDIMENSION>(p.Height);
  info->input_components = grey ? 1 : 3;
  info->in_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(info);
  jpeg_set_quality(info, quality, TRUE);
  jpeg_start_compress(info, TRUE);
  const int components = grey ? 1 : 3;
  row->resize(static_cast<std::size_t>(p.Width) * components);
  const int shift = p.BitDepth == 16 ? 8 : 0;
  for (int y = 0; y < p.Height; ++y) {
    for (int x = 0; x < p.Width; ++x)
      for (int i = 0; i < components; ++i)
        (*row)[static_cast<std::size_t>(x) * components + i] =
            static_cast<JSAMPLE>(Sample(p, static_cast<std::size_t>(y) * p.Width + x, i, grey) >> shift);
    JSAMPROW pointer = row->data();
    jpeg_write_scanlines(info, &pointer, 1);
  }
  jpeg_finish_compress(info);
  return true;
}

void PngWriteError(png_structp png, png_const_charp) {
  png_longjmp(png, 1);
}

bool PngWriteRows(png_structp png, png_infop info, std::FILE* file, const SyntheticPhoto& p, bool grey,
                  std::vector<png_byte>* row) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_init_io(png, file);
  const int depth = p.BitDepth;
  png_set_IHDR(png, info, static_cast<png_uint_32>(p.Width), static_cast<png_uint_32>(p.Height), depth,
               grey ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  const int components = grey ? 1 : 3;
  const std::size_t bytes = depth / 8;
  row->resize(static_cast<std::size_t>(p.Width) * components * bytes);
  for (int y = 0; y < p.Height; ++y) {
    for (int x = 0; x < p.Width; ++x)
      for (int i = 0; i < components; ++i) {
        const std::uint16_t v = Sample(p, static_cast<std::size_t>(y) * p.Width + x, i, grey);
        const std::size_t at = (static_cast<std::size_t>(x) * components + i) * bytes;
        if (depth == 16) {
          (*row)[at] = static_cast<png_byte>(v >> 8);  // PNG is big-endian
          (*row)[at + 1] = static_cast<png_byte>(v & 0xFF);
        } else {
          (*row)[at] = static_cast<png_byte>(v);
        }
      }
    png_write_row(png, row->data());
  }
  png_write_end(png, nullptr);
  return true;
}

}  // namespace

void WriteJpeg(const SyntheticPhoto& photo, const std::string& path, int quality, bool grey) {
  AtomicFile out(path);
  jpeg_compress_struct info{};
  JpegFail fail;
  info.err = jpeg_std_error(&fail.manager);
  fail.manager.error_exit = JpegWriteError;
  std::vector<JSAMPLE> row;
  const bool ok = JpegWriteRows(&info, &fail, out.File(), photo, quality, grey, &row);
  jpeg_destroy_compress(&info);
  if (!ok) throw PhotoError(path + ": the JPEG image could not be written");
  out.Commit();
}

void WritePng(const SyntheticPhoto& photo, const std::string& path, bool grey) {
  AtomicFile out(path);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, PngWriteError, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  std::vector<png_byte> row;
  const bool ok = info && PngWriteRows(png, info, out.File(), photo, grey, &row);
  png_destroy_write_struct(&png, info ? &info : nullptr);
  if (!ok) throw PhotoError(path + ": the PNG image could not be written");
  out.Commit();
}

void WriteTiff(const SyntheticPhoto& p, const std::string& path, const TiffLayout& layout) {
  AtomicFile out(path);
  TIFF* tiff = TIFFFdOpen(dup(fileno(out.File())), out.TempPath().c_str(), "w");
  if (!tiff) throw PhotoError(path + ": the TIFF image could not be written");
  const int components = layout.Grey ? 1 : 3;
  const auto bits = static_cast<std::uint16_t>(p.BitDepth);
  TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(p.Width));
  TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(p.Height));
  TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, bits);
  TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, static_cast<std::uint16_t>(components));
  TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, layout.Grey ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
  TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, layout.Planar ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
  TIFFSetField(tiff, TIFFTAG_COMPRESSION, layout.Compressed ? COMPRESSION_ADOBE_DEFLATE : COMPRESSION_NONE);
  const std::uint32_t block = 32;
  if (layout.Tiled) {
    TIFFSetField(tiff, TIFFTAG_TILEWIDTH, block);
    TIFFSetField(tiff, TIFFTAG_TILELENGTH, block);
  } else {
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, std::uint32_t{7});
  }
  const int planes = layout.Planar ? components : 1;
  const int per_pixel = layout.Planar ? 1 : components;
  const std::size_t bytes = bits / 8;
  bool ok = true;
  auto value = [&](std::uint32_t x, std::uint32_t y, int i) {
    return Sample(p, static_cast<std::size_t>(y) * p.Width + x, i, layout.Grey);
  };
  auto put = [&](std::vector<std::uint8_t>& buffer, std::size_t at, std::uint16_t v) {
    if (bits == 16) {
      std::memcpy(&buffer[at * 2], &v, 2);
    } else {
      buffer[at] = static_cast<std::uint8_t>(v);
    }
  };
  for (int plane = 0; plane < planes && ok; ++plane) {
    if (layout.Tiled) {
      std::vector<std::uint8_t> tile(static_cast<std::size_t>(TIFFTileSize(tiff)), 0);
      for (std::uint32_t ty = 0; ty < static_cast<std::uint32_t>(p.Height); ty += block)
        for (std::uint32_t tx = 0; tx < static_cast<std::uint32_t>(p.Width); tx += block) {
          std::fill(tile.begin(), tile.end(), 0);
          for (std::uint32_t y = ty; y < std::min<std::uint32_t>(ty + block, p.Height); ++y)
            for (std::uint32_t x = tx; x < std::min<std::uint32_t>(tx + block, p.Width); ++x)
              for (int i = 0; i < per_pixel; ++i)
                put(tile, ((y - ty) * block + (x - tx)) * per_pixel + i,
                    value(x, y, layout.Planar ? plane : i));
          ok = ok && TIFFWriteTile(tiff, tile.data(), tx, ty, 0, static_cast<std::uint16_t>(plane)) >= 0;
        }
    } else {
      std::vector<std::uint8_t> row(static_cast<std::size_t>(p.Width) * per_pixel * bytes);
      for (std::uint32_t y = 0; y < static_cast<std::uint32_t>(p.Height) && ok; ++y) {
        for (std::uint32_t x = 0; x < static_cast<std::uint32_t>(p.Width); ++x)
          for (int i = 0; i < per_pixel; ++i)
            put(row, x * per_pixel + i, value(x, y, layout.Planar ? plane : i));
        ok = TIFFWriteScanline(tiff, row.data(), y, static_cast<std::uint16_t>(plane)) >= 0;
      }
    }
  }
  TIFFClose(tiff);
  if (!ok) throw PhotoError(path + ": the TIFF image could not be written");
  out.CommitClosed();
}

}  // namespace duroridu::photo
