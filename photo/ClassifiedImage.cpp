#include "photo/ClassifiedImage.h"

#include <fcntl.h>
#include <png.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

namespace duroridu::photo {

namespace {

struct Rgb {
  std::uint8_t R, G, B;
};
constexpr Rgb kSky{255, 255, 255}, kCanopy{0, 0, 0}, kOutside{96, 96, 96};
constexpr Rgb kCircle{255, 60, 60}, kLimits{255, 220, 0}, kSunTrack{255, 128, 0};

// The width of the overlay's lines in `image`.
double LineWidth(const RgbImage& image) {
  return std::max(1.0, std::max(image.Width, image.Height) / 600.0);
}

// Draws round dots of diameter `width` along lines and circles.
class Pen {
 public:
  Pen(RgbImage& image, double width, Rgb colour) : image_(image), half_(width / 2), colour_(colour) {}

  void Dot(double x, double y) {
    const int x0 = static_cast<int>(std::floor(x - half_)), x1 = static_cast<int>(std::floor(x + half_));
    const int y0 = static_cast<int>(std::floor(y - half_)), y1 = static_cast<int>(std::floor(y + half_));
    for (int py = std::max(0, y0); py <= std::min(image_.Height - 1, y1); ++py)
      for (int px = std::max(0, x0); px <= std::min(image_.Width - 1, x1); ++px) {
        const double dx = px + 0.5 - x, dy = py + 0.5 - y;
        if (half_ > 0.75 && dx * dx + dy * dy > half_ * half_) continue;
        std::uint8_t* p = &image_.Pixels[(static_cast<std::size_t>(py) * image_.Width + px) * 3];
        p[0] = colour_.R;
        p[1] = colour_.G;
        p[2] = colour_.B;
      }
  }
  void Line(double x0, double y0, double x1, double y1) {
    const double length = std::hypot(x1 - x0, y1 - y0);
    const int steps = static_cast<int>(std::ceil(length / 0.5));
    for (int i = 0; i <= steps; ++i) {
      const double t = steps ? static_cast<double>(i) / steps : 0;
      Dot(x0 + (x1 - x0) * t, y0 + (y1 - y0) * t);
    }
  }
  void CircleAt(double x, double y, double r) {
    const int steps = std::max(16, static_cast<int>(std::ceil(2 * M_PI * r / 0.5)));
    for (int i = 0; i < steps; ++i) {
      const double a = 2 * M_PI * i / steps;
      Dot(x + r * std::cos(a), y + r * std::sin(a));
    }
  }

 private:
  RgbImage& image_;
  double half_;
  Rgb colour_;
};

}  // namespace

RgbImage ClassifiedImage(const ChannelPlane& plane, int step, const PhotoResult& result) {
  RgbImage image;
  image.Width = plane.Width;
  image.Height = plane.Height;
  image.Pixels.resize(static_cast<std::size_t>(plane.Width) * static_cast<std::size_t>(plane.Height) * 3);
  const std::vector<std::uint8_t> classes = ClassifyReduced(plane, step, result);
  for (std::size_t i = 0; i < classes.size(); ++i) {
    const Rgb c = classes[i] == 2 ? kSky : classes[i] == 1 ? kCanopy : kOutside;
    image.Pixels[i * 3] = c.R;
    image.Pixels[i * 3 + 1] = c.G;
    image.Pixels[i * 3 + 2] = c.B;
  }
  // The overlay in the picture's pixels: a reduced pixel stands for `step`
  // pixels of the photo.
  const double width = LineWidth(image);
  const double s = 1.0 / step;
  const Circle& m = result.Mask;
  const double cx = m.X * s, cy = m.Y * s;
  Pen(image, width, kCircle).CircleAt(cx, cy, m.Radius * s);
  if (result.Rings.empty()) return image;
  const LensProjection lens(result.Settings);
  std::vector<double> radii;
  for (const RingLimits& ring : result.Rings) {
    radii.push_back(lens.Radius(ring.From, m.Radius) * s);
    radii.push_back(lens.Radius(ring.To, m.Radius) * s);
  }
  Pen limits(image, width, kLimits);
  for (double r : radii) limits.CircleAt(cx, cy, r);
  const double inner = *std::min_element(radii.begin(), radii.end());
  const double outer = *std::max_element(radii.begin(), radii.end());
  for (int j = 0; j < result.Segments; ++j) {
    const auto [dx, dy] = ImageDirection(result.Settings, 360.0 * j / result.Segments);
    limits.Line(cx + inner * dx, cy + inner * dy, cx + outer * dx, cy + outer * dy);
  }
  return image;
}

void DrawSunTracks(RgbImage& image, int step, const std::vector<ImagePath>& paths) {
  Pen pen(image, LineWidth(image), kSunTrack);
  const double s = 1.0 / step;
  for (const ImagePath& path : paths)
    for (std::size_t i = 1; i < path.size(); ++i)
      pen.Line(path[i - 1][0] * s, path[i - 1][1] * s, path[i][0] * s, path[i][1] * s);
}

namespace {

struct PngWriter {
  png_structp Png = nullptr;
  png_infop Info = nullptr;
  std::string Error;
  ~PngWriter() { png_destroy_write_struct(&Png, Info ? &Info : nullptr); }
};

void OnPngError(png_structp png, png_const_charp message) {
  static_cast<PngWriter*>(png_get_error_ptr(png))->Error = message;
  png_longjmp(png, 1);
}

void OnPngWarning(png_structp, png_const_charp) {}

// Writes the PNG into `file`; returns an empty string or what went wrong.
std::string WritePngTo(const RgbImage& image, FILE* file) {
  PngWriter writer;
  writer.Png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &writer, OnPngError, OnPngWarning);
  if (!writer.Png) return "not enough memory";
  writer.Info = png_create_info_struct(writer.Png);
  if (!writer.Info) return "not enough memory";
  if (setjmp(png_jmpbuf(writer.Png))) return writer.Error;
  png_init_io(writer.Png, file);
  png_set_IHDR(writer.Png, writer.Info, static_cast<png_uint_32>(image.Width),
               static_cast<png_uint_32>(image.Height), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(writer.Png, writer.Info);
  const std::size_t stride = static_cast<std::size_t>(image.Width) * 3;
  for (int y = 0; y < image.Height; ++y)
    png_write_row(writer.Png, image.Pixels.data() + stride * static_cast<std::size_t>(y));
  png_write_end(writer.Png, nullptr);
  return {};
}

}  // namespace

void WriteRgbPng(const RgbImage& image, const std::string& path) {
  if (image.Width <= 0 || image.Height <= 0 ||
      image.Pixels.size() !=
          static_cast<std::size_t>(image.Width) * static_cast<std::size_t>(image.Height) * 3)
    throw PhotoError(path + ": no picture to write");
  // A name of this process's own beside the file; the new file's mode is
  // what the user's umask gives, as for any file written.
  static std::atomic<unsigned> counter{0};
  const std::string temporary =
      path + ".tmp" + std::to_string(getpid()) + "-" + std::to_string(counter.fetch_add(1));
  const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) throw PhotoError(path + ": " + std::strerror(errno));
  FILE* file = fdopen(fd, "wb");
  if (!file) {
    const int error = errno;
    close(fd);
    unlink(temporary.c_str());
    throw PhotoError(path + ": " + std::strerror(error));
  }
  std::string error = WritePngTo(image, file);
  errno = 0;
  if (std::fflush(file) != 0 && error.empty()) error = std::strerror(errno);
  if (fsync(fd) != 0 && error.empty() && errno != EINVAL) error = std::strerror(errno);
  if (std::fclose(file) != 0 && error.empty()) error = std::strerror(errno);
  if (error.empty() && std::rename(temporary.c_str(), path.c_str()) != 0) error = std::strerror(errno);
  if (!error.empty()) {
    unlink(temporary.c_str());
    throw PhotoError(path + ": " + error);
  }
}

std::vector<std::vector<std::uint64_t>> ZoneHistograms(const PhotoResult& result) {
  const std::size_t zones = result.Thresholds.size() == 4 ? 4 : 1;
  std::vector<std::vector<std::uint64_t>> histograms(zones, std::vector<std::uint64_t>(256, 0));
  const std::size_t keys = result.Histograms.size() / 256;
  for (std::size_t key = 0; key < keys; ++key) {
    std::vector<std::uint64_t>& into = histograms[key % zones];
    for (std::size_t bin = 0; bin < 256; ++bin) into[bin] += result.Histograms[key * 256 + bin];
  }
  return histograms;
}

SkyPlace PlaceInSky(const PhotoResult& result, double x, double y) {
  SkyPlace place;
  const Circle& m = result.Mask;
  const double dx = x - m.X, dy = y - m.Y;
  const double r = std::hypot(dx, dy);
  place.InMask = r <= m.Radius;
  place.Zenith = r <= m.Radius ? LensProjection(result.Settings).Zenith(r, m.Radius)
                               : std::numeric_limits<double>::quiet_NaN();
  place.Azimuth = AzimuthAt(result.Settings, dx, dy);
  return place;
}

}  // namespace duroridu::photo
