// Draws the About box picture and writes it as a baseline JFIF JPEG:
// 864 x 1152 pixels, three 8-bit components, 96 dots per inch.
//
//   make_about_picture OUTPUT.jpg
//
// The scene: a stand of broad-leaved trees under a summer sky, and on the
// ground beneath it the canopy analyser looking up through the leaves with
// its five view rings, centred at 7, 23, 38, 53 and 68 degrees from the
// zenith. The drawing is plain pixel arithmetic with a fixed pseudo-random
// sequence, so every run writes the same picture.
// jpeglib.h needs FILE and size_t declared before it.
#include <cstddef>
#include <cstdio>

#include <jpeglib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace {

constexpr int kWidth = 864;
constexpr int kHeight = 1152;
constexpr int kScale = 2;  // supersampling factor for smooth edges
constexpr int kW = kWidth * kScale;
constexpr int kH = kHeight * kScale;
constexpr double kPi = 3.14159265358979323846;

struct Colour {
  double r, g, b;
};

Colour Mix(Colour a, Colour b, double t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

// A small deterministic generator (xorshift64*).
class Random {
 public:
  explicit Random(std::uint64_t start) : state_(start) {}
  double Next() {  // in [0, 1)
    state_ ^= state_ >> 12;
    state_ ^= state_ << 25;
    state_ ^= state_ >> 27;
    return static_cast<double>((state_ * 2685821657736338717ULL) >> 11) / 9007199254740992.0;
  }
  double Between(double lo, double hi) { return lo + (hi - lo) * Next(); }

 private:
  std::uint64_t state_;
};

class Canvas {
 public:
  Canvas() : pixels_(static_cast<size_t>(kW) * kH) {}

  void Blend(int x, int y, Colour c, double alpha) {
    if (x < 0 || y < 0 || x >= kW || y >= kH || alpha <= 0) return;
    Colour& p = pixels_[static_cast<size_t>(y) * kW + x];
    p = Mix(p, c, std::min(alpha, 1.0));
  }
  Colour& At(int x, int y) { return pixels_[static_cast<size_t>(y) * kW + x]; }

  // Coordinates below are in output pixels; the canvas works at kScale.
  void FillEllipse(double cx, double cy, double rx, double ry, double angle, Colour inner, Colour outer,
                   double alpha) {
    cx *= kScale, cy *= kScale, rx *= kScale, ry *= kScale;
    const double r = std::max(rx, ry);
    const double c = std::cos(angle), s = std::sin(angle);
    for (int y = static_cast<int>(cy - r); y <= static_cast<int>(cy + r) + 1; ++y)
      for (int x = static_cast<int>(cx - r); x <= static_cast<int>(cx + r) + 1; ++x) {
        const double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
        const double u = (dx * c + dy * s) / rx, v = (-dx * s + dy * c) / ry;
        const double d = u * u + v * v;
        if (d <= 1) Blend(x, y, Mix(inner, outer, std::sqrt(d)), alpha);
      }
  }

  // A quadrilateral given clockwise or anticlockwise, convex.
  void FillQuad(const double (&px)[4], const double (&py)[4], Colour c, double alpha) {
    double xs[4], ys[4];
    for (int i = 0; i < 4; ++i) xs[i] = px[i] * kScale, ys[i] = py[i] * kScale;
    const int x0 = static_cast<int>(*std::min_element(xs, xs + 4));
    const int x1 = static_cast<int>(*std::max_element(xs, xs + 4)) + 1;
    const int y0 = static_cast<int>(*std::min_element(ys, ys + 4));
    const int y1 = static_cast<int>(*std::max_element(ys, ys + 4)) + 1;
    for (int y = std::max(y0, 0); y <= std::min(y1, kH - 1); ++y)
      for (int x = std::max(x0, 0); x <= std::min(x1, kW - 1); ++x) {
        const double qx = x + 0.5, qy = y + 0.5;
        int positive = 0, negative = 0;
        for (int i = 0; i < 4; ++i) {
          const int j = (i + 1) % 4;
          const double cross = (xs[j] - xs[i]) * (qy - ys[i]) - (ys[j] - ys[i]) * (qx - xs[i]);
          if (cross > 0) ++positive;
          if (cross < 0) ++negative;
        }
        if (positive == 0 || negative == 0) Blend(x, y, c, alpha);
      }
  }

  // Box filter down to the output size, as 8-bit RGB rows.
  std::vector<unsigned char> Reduce() const {
    std::vector<unsigned char> out(static_cast<size_t>(kWidth) * kHeight * 3);
    auto byte = [](double v) { return static_cast<unsigned char>(std::lround(std::clamp(v, 0.0, 255.0))); };
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        Colour sum{0, 0, 0};
        for (int j = 0; j < kScale; ++j)
          for (int i = 0; i < kScale; ++i) {
            const Colour& p = pixels_[static_cast<size_t>(y * kScale + j) * kW + x * kScale + i];
            sum.r += p.r, sum.g += p.g, sum.b += p.b;
          }
        const double n = kScale * kScale;
        unsigned char* o = &out[(static_cast<size_t>(y) * kWidth + x) * 3];
        o[0] = byte(sum.r / n), o[1] = byte(sum.g / n), o[2] = byte(sum.b / n);
      }
    return out;
  }

 private:
  std::vector<Colour> pixels_;
};

constexpr double kGround = 0.86 * kHeight;  // top of the ground
constexpr double kLensX = kWidth / 2.0;
constexpr double kLensY = 0.905 * kHeight;  // the analyser's lens

void DrawSky(Canvas& canvas) {
  const Colour zenith{38, 92, 168}, horizon{196, 222, 238}, sun{255, 250, 224};
  const double sunX = 0.80 * kW, sunY = 0.10 * kH;
  for (int y = 0; y < kH; ++y) {
    const double t = std::min(1.0, static_cast<double>(y) / (kGround * kScale));
    const Colour base = Mix(zenith, horizon, std::pow(t, 1.4));
    for (int x = 0; x < kW; ++x) {
      const double d = std::hypot(x - sunX, y - sunY) / kScale;
      const double glow = d < 34 ? 1.0 : std::exp(-(d - 34) / 90.0) * 0.55;
      canvas.At(x, y) = Mix(base, sun, glow);
    }
  }
}

void DrawGround(Canvas& canvas, Random& random) {
  const Colour grass{86, 128, 52}, soil{92, 70, 44};
  for (int y = static_cast<int>(kGround * kScale); y < kH; ++y) {
    const double t = (y - kGround * kScale) / (kH - kGround * kScale);
    for (int x = 0; x < kW; ++x) canvas.At(x, y) = Mix(grass, soil, std::pow(t, 0.7) * 0.8);
  }
  for (int i = 0; i < 900; ++i) {  // tufts of grass along the horizon
    const double x = random.Between(0, kWidth), y = kGround + random.Between(-4, 30);
    const double shade = random.Between(0.0, 1.0);
    canvas.FillEllipse(x, y, 1.6, random.Between(5, 11), random.Between(-0.35, 0.35),
                       Mix(Colour{70, 118, 40}, Colour{128, 160, 70}, shade), Colour{60, 96, 36}, 0.9);
  }
}

struct Tree {
  double trunkX, crownX, crownY, crownRx, crownRy;
};

constexpr Tree kTrees[] = {
    {150, 170, 300, 250, 190},
    {450, 430, 230, 270, 200},
    {735, 720, 320, 240, 185},
};

void DrawTrunks(Canvas& canvas) {
  const Colour bark{74, 56, 40}, barkLight{108, 84, 60};
  for (const Tree& t : kTrees) {
    const double top = t.crownY + 20;
    const double qx[4] = {t.trunkX - 22, t.trunkX + 22, t.trunkX + 9, t.trunkX - 9};
    const double qy[4] = {kGround + 6, kGround + 6, top, top};
    canvas.FillQuad(qx, qy, bark, 1.0);
    const double lx[4] = {t.trunkX - 16, t.trunkX - 6, t.trunkX - 3, t.trunkX - 7};
    canvas.FillQuad(lx, qy, barkLight, 0.5);
    for (int side = -1; side <= 1; side += 2) {  // two boughs into the crown
      const double by = t.crownY + 120;
      const double bx[4] = {t.trunkX - 6, t.trunkX + 6, t.trunkX + side * 110 + 4, t.trunkX + side * 110 - 4};
      const double byy[4] = {by + 50, by + 50, by - 70, by - 70};
      canvas.FillQuad(bx, byy, bark, 1.0);
    }
  }
}

void DrawCrowns(Canvas& canvas, Random& random) {
  const Colour dark{28, 74, 30}, mid{58, 122, 46}, light{128, 176, 72};
  // Leaves are strewn over each crown, denser towards its centre so that
  // sky shows through the gaps at its edge, as the analyser sees it.
  for (int layer = 0; layer < 3; ++layer)
    for (const Tree& t : kTrees)
      for (int i = 0; i < 900; ++i) {
        const double a = random.Between(0, 2 * kPi);
        const double r = std::sqrt(random.Next()) * (1.0 - 0.08 * layer);
        const double x = t.crownX + std::cos(a) * r * t.crownRx;
        const double y = t.crownY + std::sin(a) * r * t.crownRy;
        if (random.Next() < r * r * 0.55) continue;  // gaps at the rim
        const double size = random.Between(9, 17);
        const double lit = std::clamp(
            0.25 * layer + (t.crownY - y) / (2.2 * t.crownRy) + random.Between(-0.15, 0.25), 0.0, 1.0);
        const Colour c = lit < 0.5 ? Mix(dark, mid, lit * 2) : Mix(mid, light, lit * 2 - 1);
        canvas.FillEllipse(x, y, size, size * 0.48, random.Between(0, kPi), c, Mix(c, dark, 0.45), 1.0);
      }
}

// The five view rings of the analyser, each a band of zenith angles about
// its centre: translucent fans fading with distance from the lens.
void DrawViewRings(Canvas& canvas) {
  const double centres[] = {7, 23, 38, 53, 68};
  const double halfWidth = 6.0;
  const double reach = 980;
  for (int ring = 0; ring < 5; ++ring) {
    const Colour c = ring % 2 == 0 ? Colour{255, 244, 170} : Colour{255, 214, 120};
    for (int side = -1; side <= 1; side += 2) {
      if (ring == 0 && side == 1) continue;  // the first ring spans the zenith
      const double from = (ring == 0 ? -centres[0] : centres[ring] - halfWidth) * kPi / 180;
      const double to = (centres[ring] + (ring == 0 ? 0 : halfWidth)) * kPi / 180;
      for (int y = 0; y < static_cast<int>(kLensY * kScale); ++y)
        for (int x = 0; x < kW; ++x) {
          const double dx = (x + 0.5) / kScale - kLensX, dy = kLensY - (y + 0.5) / kScale;
          const double zenith = std::atan2(side * dx, dy);
          if (zenith < from || zenith > to) continue;
          const double d = std::hypot(dx, dy);
          if (d < 26) continue;
          const double alpha = 0.30 * std::max(0.0, 1.0 - d / reach);
          canvas.Blend(x, y, c, alpha);
        }
    }
  }
}

void DrawAnalyser(Canvas& canvas) {
  const Colour body{62, 66, 74}, bodyLight{120, 126, 136}, lens{30, 40, 70};
  const double qx[4] = {kLensX - 120, kLensX + 60, kLensX + 60, kLensX - 120};
  const double qy[4] = {kLensY + 6, kLensY + 6, kLensY + 34, kLensY + 34};
  canvas.FillQuad(qx, qy, body, 1.0);  // the wand
  const double hx[4] = {kLensX - 120, kLensX + 60, kLensX + 60, kLensX - 120};
  const double hy[4] = {kLensY + 6, kLensY + 6, kLensY + 12, kLensY + 12};
  canvas.FillQuad(hx, hy, bodyLight, 0.8);
  canvas.FillEllipse(kLensX, kLensY + 6, 26, 20, 0, bodyLight, body, 1.0);  // the head
  canvas.FillEllipse(kLensX, kLensY - 2, 16, 13, 0, Colour{120, 150, 210}, lens, 1.0);
  canvas.FillEllipse(kLensX - 5, kLensY - 7, 5, 3, -0.4, Colour{255, 255, 255}, Colour{200, 220, 255},
                     0.8);  // a highlight on the lens
}

bool WriteJpeg(const char* path, const std::vector<unsigned char>& rgb) {
  FILE* file = std::fopen(path, "wb");
  if (!file) return false;
  jpeg_compress_struct cinfo;
  jpeg_error_mgr jerr;
  cinfo.err = jpeg_std_error(&jerr);  // errors here end the tool, which is fine
  jpeg_create_compress(&cinfo);
  jpeg_stdio_dest(&cinfo, file);
  cinfo.image_width = kWidth;
  cinfo.image_height = kHeight;
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);  // JFIF, sequential, Huffman
  jpeg_set_quality(&cinfo, 80, TRUE);
  cinfo.optimize_coding = TRUE;
  cinfo.density_unit = 1;  // dots per inch
  cinfo.X_density = 96;
  cinfo.Y_density = 96;
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(&rgb[static_cast<size_t>(cinfo.next_scanline) * kWidth * 3]);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return std::fclose(file) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT.jpg\n", argv[0]);
    return 2;
  }
  Canvas canvas;
  Random random(0x5eed1e5ULL);
  DrawSky(canvas);
  DrawViewRings(canvas);
  DrawTrunks(canvas);
  DrawCrowns(canvas, random);
  DrawGround(canvas, random);
  DrawAnalyser(canvas);
  if (!WriteJpeg(argv[1], canvas.Reduce())) {
    std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[1]);
    return 1;
  }
  return 0;
}
