#include "photo/PhotoAnalysis.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <numeric>

#include "input/MeasurementReader.h"
#include "model/SkyOpenness.h"
#include "util/ExtendedArithmetic.h"
#include "util/FloatingPoint.h"
#include "util/NumberText.h"
#include "util/ProgramVersion.h"

namespace duroridu::photo {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kRadian = kPi / 180;
constexpr int kLensTableSize = 4097;

std::string Degrees(double value) {
  return FormatGeneral(value, '.');
}

}  // namespace

// ---- Lens ------------------------------------------------------------------

LensProjection::LensProjection(const PhotoSettings& settings) : settings_(settings) {
  max_radians_ = settings.MaxAngle * kRadian;
  norm_ = 1;
  table_.resize(kLensTableSize);
  for (int k = 0; k < kLensTableSize; ++k) table_[k] = Relative(max_radians_ * k / (kLensTableSize - 1));
  const double top = table_.back();
  if (!(top > 0) || !std::isfinite(top))
    throw PhotoError("the lens " + settings.Lens +
                     " gives no positive radius at --max-angle=" + Degrees(settings.MaxAngle));
  norm_ = top;
  for (int k = 0; k < kLensTableSize; ++k) {
    table_[k] /= top;
    if (k > 0 && !(table_[k] > table_[k - 1]))
      throw PhotoError("the lens " + settings.Lens +
                       " does not map growing zenith angles to growing radii up to --max-angle=" +
                       Degrees(settings.MaxAngle) + " (it turns at about " +
                       Degrees(std::round(settings.MaxAngle * k / (kLensTableSize - 1) * 10) / 10) +
                       " degrees)");
  }
}

double LensProjection::Relative(double t) const {
  double f = 0;
  switch (settings_.LensType) {
    case LensKind::Equidistant:
      f = t;
      break;
    case LensKind::Equisolid:
      f = 2 * std::sin(t / 2);
      break;
    case LensKind::Stereographic:
      f = 2 * std::tan(t / 2);
      break;
    case LensKind::Orthographic:
      f = std::sin(t);
      break;
    case LensKind::Polynomial: {
      double power = 1;
      for (double a : settings_.LensCoefficients) {
        power *= t;
        f += a * power;
      }
      break;
    }
  }
  return f / norm_;
}

double LensProjection::Radius(double degrees, double R) const {
  return R * Relative(degrees * kRadian);
}

double LensProjection::Zenith(double r, double R) const {
  const double u = r / R;
  if (u <= 0) return 0;
  if (u >= 1) return settings_.MaxAngle;
  const auto it = std::upper_bound(table_.begin(), table_.end(), u);
  const auto k = static_cast<int>(it - table_.begin());  // table_[k-1] <= u < table_[k]
  double lo = max_radians_ * (k - 1) / (kLensTableSize - 1);
  double hi = max_radians_ * k / (kLensTableSize - 1);
  for (int i = 0; i < 40; ++i) {
    const double mid = (lo + hi) / 2;
    (Relative(mid) <= u ? lo : hi) = mid;
  }
  return (lo + hi) / 2 / kRadian;
}

// ---- Rings -----------------------------------------------------------------

std::vector<RingLimits> RingsOf(const PhotoSettings& s) {
  std::vector<RingLimits> rings;
  if (s.AnalyserRings) {
    rings = {{0, 12.3, 7}, {16.7, 28.6, 23}, {32.4, 43.4, 38}, {47.3, 58.1, 53}, {62.3, 74.1, 68}};
    return rings;
  }
  const double width = (s.To - s.From) / s.Rings;
  for (int k = 0; k < s.Rings; ++k) {
    RingLimits ring;
    ring.From = s.From + width * k;
    ring.To = k + 1 == s.Rings ? s.To : s.From + width * (k + 1);
    ring.Angle = (ring.From + ring.To) / 2;
    rings.push_back(ring);
  }
  return rings;
}

// ---- Image circle ----------------------------------------------------------

namespace {

bool FitCircle(const std::vector<std::array<double, 2>>& points, Circle& circle) {
  // Kasa fit: x^2 + y^2 = a x + b y + c, solved by the normal equations.
  if (points.size() < 8) return false;
  double m[3][4] = {};
  for (const auto& p : points) {
    const double row[3] = {p[0], p[1], 1};
    const double z = p[0] * p[0] + p[1] * p[1];
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) m[i][j] += row[i] * row[j];
      m[i][3] += row[i] * z;
    }
  }
  for (int c = 0; c < 3; ++c) {
    int pivot = c;
    for (int r = c + 1; r < 3; ++r)
      if (std::fabs(m[r][c]) > std::fabs(m[pivot][c])) pivot = r;
    if (std::fabs(m[pivot][c]) < 1e-12) return false;
    for (int j = 0; j < 4; ++j) std::swap(m[c][j], m[pivot][j]);
    for (int r = 0; r < 3; ++r) {
      if (r == c) continue;
      const double f = m[r][c] / m[c][c];
      for (int j = 0; j < 4; ++j) m[r][j] -= f * m[c][j];
    }
  }
  const double a = m[0][3] / m[0][0], b = m[1][3] / m[1][1], c = m[2][3] / m[2][2];
  circle.X = a / 2;
  circle.Y = b / 2;
  const double r2 = c + circle.X * circle.X + circle.Y * circle.Y;
  if (!(r2 > 0)) return false;
  circle.Radius = std::sqrt(r2);
  return true;
}

}  // namespace

namespace {

// The level of the black frame, from the corners of the image, and the
// threshold above which a code is image rather than frame.
struct FrameLevel {
  bool Found = false;
  std::uint32_t Median = 0, High = 0, Threshold = 0;
};

FrameLevel FrameOf(const ChannelPlane& plane) {
  const int w = plane.Width, h = plane.Height;
  const int side = std::max(2, std::min(w, h) / 20);
  const std::uint32_t level = (plane.CodeMax + 1u) / 256u;  // one level of 255
  std::vector<std::uint16_t> dark;
  int dark_corners = 0;
  for (int corner = 0; corner < 4; ++corner) {
    const int x0 = corner % 2 ? w - side : 0, y0 = corner / 2 ? h - side : 0;
    std::vector<std::uint16_t> codes;
    for (int y = y0; y < y0 + side; ++y)
      for (int x = x0; x < x0 + side; ++x) codes.push_back(plane.At(x, y));
    std::nth_element(codes.begin(), codes.begin() + static_cast<std::ptrdiff_t>(codes.size() / 2),
                     codes.end());
    // A corner is frame when its median lies in the darkest sixteenth.
    if (codes[codes.size() / 2] * 16u > plane.CodeMax) continue;
    ++dark_corners;
    dark.insert(dark.end(), codes.begin(), codes.end());
  }
  FrameLevel frame;
  if (dark_corners < 2) return frame;
  std::sort(dark.begin(), dark.end());
  frame.Found = true;
  frame.Median = dark[dark.size() / 2];
  frame.High = dark[dark.size() * 99 / 100];
  // Above the frame's noise by its own spread, and by at least two levels.
  frame.Threshold = frame.High + std::max(2 * level, frame.High - frame.Median);
  return frame;
}

}  // namespace

Circle FindImageCircle(const ChannelPlane& plane) {
  const int w = plane.Width, h = plane.Height;
  const std::string advice = "; give the circle as --mask=X,Y,R";
  if (w < 16 || h < 16) throw PhotoError("the photo is too small to find its image circle" + advice);
  const FrameLevel frame = FrameOf(plane);
  if (!frame.Found)
    throw PhotoError(
        "no image circle found: the image corners are no black frame (a full-frame photo takes "
        "--mask=none)" +
        advice);
  // The step from the frame to the image: the outermost pixel of each row
  // and column that starts a run of three above the frame's threshold.
  std::vector<std::array<double, 2>> edges;
  auto image = [&](int x, int y) { return plane.At(x, y) > frame.Threshold; };
  constexpr int kRun = 3;
  for (int y = 0; y < h; ++y) {
    int x0 = 0;
    while (x0 + kRun <= w && !(image(x0, y) && image(x0 + 1, y) && image(x0 + 2, y))) ++x0;
    if (x0 + kRun > w) continue;
    int x1 = w - 1;
    while (!(image(x1, y) && image(x1 - 1, y) && image(x1 - 2, y))) --x1;
    if (x0 > 0) edges.push_back({static_cast<double>(x0), y + 0.5});
    if (x1 < w - 1) edges.push_back({x1 + 1.0, y + 0.5});
  }
  for (int x = 0; x < w; ++x) {
    int y0 = 0;
    while (y0 + kRun <= h && !(image(x, y0) && image(x, y0 + 1) && image(x, y0 + 2))) ++y0;
    if (y0 + kRun > h) continue;
    int y1 = h - 1;
    while (!(image(x, y1) && image(x, y1 - 1) && image(x, y1 - 2))) --y1;
    if (y0 > 0) edges.push_back({x + 0.5, static_cast<double>(y0)});
    if (y1 < h - 1) edges.push_back({x + 0.5, y1 + 1.0});
  }
  Circle circle;
  if (!FitCircle(edges, circle))
    throw PhotoError("no image circle found: no step from the black frame to an image" + advice);
  // Edge points inside the circle are canopy at the horizon darker than the
  // frame's threshold, not the circle's edge: fit again without them until
  // the circle stays.
  std::vector<std::array<double, 2>> outer = edges;
  for (int round = 0; round < 8; ++round) {
    std::vector<std::array<double, 2>> kept;
    const double tolerance = std::max(2.0, 0.005 * circle.Radius);
    for (const auto& p : edges)
      if (std::hypot(p[0] - circle.X, p[1] - circle.Y) >= circle.Radius - tolerance) kept.push_back(p);
    const Circle before = circle;
    if (!FitCircle(kept, circle))
      throw PhotoError("no image circle found: no step from the black frame to an image" + advice);
    outer = std::move(kept);
    if (std::hypot(circle.X - before.X, circle.Y - before.Y) + std::fabs(circle.Radius - before.Radius) <
        0.05)
      break;
  }
  double squares = 0;
  int quadrants = 0;
  for (const auto& p : outer) {
    const double e = std::hypot(p[0] - circle.X, p[1] - circle.Y) - circle.Radius;
    squares += e * e;
    quadrants |= 1 << ((p[0] >= circle.X ? 1 : 0) + (p[1] >= circle.Y ? 2 : 0));
  }
  const double rms = std::sqrt(squares / static_cast<double>(outer.size()));
  if (circle.Radius < std::min(w, h) / 8.0 || rms > 0.01 * circle.Radius + 1 || quadrants != 15 ||
      circle.X < 0 || circle.X > w || circle.Y < 0 || circle.Y > h)
    throw PhotoError("the image found against the black frame is no clear image circle (centre " +
                     Degrees(std::round(circle.X)) + "," + Degrees(std::round(circle.Y)) + ", radius " +
                     Degrees(std::round(circle.Radius)) + ")" + advice);
  circle.X = std::round(circle.X * 10) / 10;
  circle.Y = std::round(circle.Y * 10) / 10;
  circle.Radius = std::round(circle.Radius * 10) / 10;
  return circle;
}

// ---- The analysis ----------------------------------------------------------

namespace {

// Monotonic stand-in for the azimuth from the top of the image towards the
// left, in [0, 4): 0 top, 1 left, 2 bottom, 3 right.
inline double PseudoAzimuth(double dx, double dy) {
  const double u = -dx, v = -dy;  // u: towards the left, v: towards the top
  if (u >= 0) {
    if (v >= 0) return u + v == 0 ? 0 : u / (u + v);
    return 1 + (-v) / (u - v);
  }
  if (v < 0) return 2 + (-u) / (-u - v);
  return 3 + v / (v - u);
}

// The pseudo-azimuth of the direction `degrees` from the top towards the
// left; exact at the multiples of 45 degrees.
double PseudoOfDegrees(double degrees) {
  double a = std::fmod(degrees, 360.0);
  if (a < 0) a += 360;
  const double quarter = std::floor(a / 90), rest = a - 90 * quarter;
  if (rest == 0) return quarter;
  if (rest == 45) return quarter + 0.5;
  return PseudoAzimuth(-std::sin(a * kRadian), -std::cos(a * kRadian));
}

}  // namespace

// ---- Compass ---------------------------------------------------------------

Compass::Compass(const PhotoSettings& s, const Circle& mask) : flip_(s.FacingDown ? -1 : 1) {
  // Segment j starts at azimuth 360 j / S, which lies `north` before it in
  // the image (turning from the top the way the facing turns).
  for (int j = 0; j < s.Segments; ++j) {
    const double a = 2 * kPi * j / s.Segments - s.North * kRadian;
    const double dx = -std::sin(a), dy = -std::cos(a);
    segments_.push_back({PseudoAzimuth(dx, dy), j});
    rays_.push_back({flip_ * dx, dy});
  }
  std::sort(segments_.begin(), segments_.end());
  // Quarter k (N, E, S, W) starts at azimuth 90 k - 45.
  for (int k = 0; k < 4; ++k) {
    const double degrees = 90.0 * k - 45 - s.North;
    zones_.push_back({PseudoOfDegrees(degrees), k});
    zone_rays_.push_back({-flip_ * std::sin(degrees * kRadian), -std::cos(degrees * kRadian)});
  }
  std::sort(zones_.begin(), zones_.end());
  exclude_ = s.Exclude;
  if (exclude_ == ExcludeKind::Sector) {
    for (double azimuth : {s.ExcludeFrom, s.ExcludeTo}) {
      const double degrees = azimuth - s.North;
      rays_.push_back({-flip_ * std::sin(degrees * kRadian), -std::cos(degrees * kRadian)});
    }
    excluded_from_ = PseudoOfDegrees(s.ExcludeFrom - s.North);
    excluded_to_ = PseudoOfDegrees(s.ExcludeTo - s.North);
  } else if (exclude_ == ExcludeKind::Band) {
    const LensProjection lens(s);
    const double lo = lens.Radius(s.ExcludeFrom, mask.Radius),
                 hi = lens.Radius(std::min(s.ExcludeTo, s.MaxAngle), mask.Radius);
    excluded_from_ = lo * lo;
    excluded_to_ = s.ExcludeTo >= s.MaxAngle ? HUGE_VAL : hi * hi;
    radii2_ = {excluded_from_, hi * hi};
  }
}

double Compass::Pseudo(double dx, double dy) const {
  return PseudoAzimuth(flip_ * dx, dy);
}

int Compass::Pick(const std::vector<std::pair<double, int>>& starts, double p) {
  const auto it =
      std::upper_bound(starts.begin(), starts.end(), p,
                       [](double v, const std::pair<double, int>& start) { return v < start.first; });
  return (it == starts.begin() ? starts.back() : *(it - 1)).second;
}

bool Compass::Excluded(double dx, double dy) const {
  switch (exclude_) {
    case ExcludeKind::None:
      return false;
    case ExcludeKind::Band: {
      const double d2 = dx * dx + dy * dy;
      return d2 >= excluded_from_ && d2 < excluded_to_;
    }
    case ExcludeKind::Sector: {
      const double p = Pseudo(dx, dy);
      return excluded_from_ <= excluded_to_ ? p >= excluded_from_ && p < excluded_to_
                                            : p >= excluded_from_ || p < excluded_to_;
    }
  }
  return false;
}

std::array<double, 2> ImageDirection(const PhotoSettings& s, double degrees) {
  const double a = (degrees - s.North) * kRadian;
  return {(s.FacingDown ? 1 : -1) * std::sin(a), -std::cos(a)};
}

double AzimuthAt(const PhotoSettings& s, double dx, double dy) {
  double azimuth = std::atan2(s.FacingDown ? dx : -dx, -dy) / kRadian + s.North;
  azimuth = std::fmod(azimuth, 360.0);
  return azimuth < 0 ? azimuth + 360 : azimuth;
}

std::vector<std::array<double, 2>> SegmentAzimuths(const PhotoSettings& settings) {
  std::vector<std::array<double, 2>> azimuths;
  for (int j = 0; j < settings.Segments; ++j)
    azimuths.push_back({360.0 * j / settings.Segments, 360.0 * (j + 1) / settings.Segments});
  return azimuths;
}

const char* ZoneName(int zone) {
  return kZoneNames[zone & 3];
}

namespace {

Circle MaskCircle(const ChannelPlane& plane, const PhotoSettings& s, std::string& how) {
  const double w = plane.Width, h = plane.Height;
  switch (s.Mask) {
    case MaskKind::Centre:
      how = "centre";
      return {w / 2, h / 2, std::min(w, h) / 2 - 2};
    case MaskKind::None:
      how = "none";
      return {w / 2, h / 2, std::hypot(w, h) / 2};
    case MaskKind::Given:
      how = "given";
      return {s.MaskX, s.MaskY, s.MaskRadius};
    case MaskKind::Auto:
      how = "auto";
      return FindImageCircle(plane);
    case MaskKind::Camera:
      for (const auto& preset : CameraPresets())
        if (s.Camera == preset.Name) {
          if (preset.Width != plane.Width || preset.Height != plane.Height)
            throw PhotoError("the circle of " + s.Camera + " belongs to " + std::to_string(preset.Width) +
                             "\xC3\x97" + std::to_string(preset.Height) + " photos, not " +
                             std::to_string(plane.Width) + "\xC3\x97" + std::to_string(plane.Height) +
                             "; give the circle as --mask=X,Y,R");
          how = preset.Name;
          return {preset.X, preset.Y, preset.Radius};
        }
      break;
  }
  throw PhotoError("unknown camera " + s.Camera);
}

// The gamma the analysis applies to the codes of `plane`: none where the
// decoder turned the bands of a mixed channel already. Throws PhotoError
// for a plane whose bands were turned by another gamma than the settings'.
double CodeGamma(const ChannelPlane& plane, const PhotoSettings& settings, const std::string& name) {
  if (!IsMixedChannel(plane.Of) || !plane.Colour) return settings.Gamma;
  if (plane.BandGamma != settings.Gamma)
    throw PhotoError(name + ": the photo was decoded with gamma " + Degrees(plane.BandGamma) +
                     " on its bands, not the " + Degrees(settings.Gamma) + " asked for");
  return 1;
}

// The lowest code at or above which lies `percent` of the pixels counted in
// `counts` (per code).
template <typename Counts>
std::uint32_t CodeAtPercent(const Counts& counts, double percent) {
  double total = 0;
  for (auto n : counts) total += static_cast<double>(n);
  const double target = percent / 100 * total;
  double below = 0;
  for (std::size_t c = 0; c < counts.size(); ++c) {
    below += static_cast<double>(counts[c]);
    if (below > 0 && below >= target) return static_cast<std::uint32_t>(c);
  }
  return static_cast<std::uint32_t>(counts.size() - 1);
}

// The stretched bin (0..255) of every code, after gamma and stretch: the
// gamma over the codes from `low` to `high` (the whole image's), the
// stretch from `from` to `to` (the same, or percentiles).
std::vector<std::uint8_t> BinsOfCodes(const ChannelPlane& plane, double gamma, StretchKind stretch,
                                      std::uint32_t low, std::uint32_t high, std::uint32_t from,
                                      std::uint32_t to) {
  std::vector<std::uint8_t> bins(static_cast<std::size_t>(plane.CodeMax) + 1, 0);
  const double range = static_cast<double>(high) - low;
  const double full = plane.BitDepth == 16 ? 65535 : 255;
  auto curve = [&](double c) { return gamma == 1 ? c : range * std::pow(c / range, gamma); };
  const double v0 = curve(from), v1 = curve(to);
  for (std::uint32_t c = 0; c <= plane.CodeMax; ++c) {
    double s = 0;
    if (stretch == StretchKind::None) {
      const double share = static_cast<double>(c) / plane.CodeMax;
      s = std::round(full * (gamma == 1 ? share : std::pow(share, gamma)));
    } else {
      const double cc = std::clamp<double>(c, from, to);
      s = std::round(full * (curve(cc) - v0) / (v1 - v0));
    }
    const auto stretched = static_cast<std::uint32_t>(std::clamp(s, 0.0, full));
    bins[c] = static_cast<std::uint8_t>(plane.BitDepth == 16 ? stretched >> 8 : stretched);
  }
  return bins;
}

// The bins of every code for `settings`, with the whole image's lowest and
// highest code, and `inside` (counts per code of the pixels in the mask)
// for a percentile stretch.
template <typename Counts>
std::vector<std::uint8_t> StretchedBins(const ChannelPlane& plane, const PhotoSettings& settings,
                                        const std::string& name, std::uint32_t low, std::uint32_t high,
                                        const Counts& inside) {
  const double gamma = CodeGamma(plane, settings, name);
  std::uint32_t from = low, to = high;
  if (settings.Stretch == StretchKind::Percentile) {
    from = CodeAtPercent(inside, settings.StretchLow);
    to = CodeAtPercent(inside, settings.StretchHigh);
    if (from >= to)
      throw PhotoError(name + ": the " + Degrees(settings.StretchLow) + " and " +
                       Degrees(settings.StretchHigh) + " percentiles of the " + ChannelName(settings.Of) +
                       " channel inside the mask are the same value; stretch over a wider span");
  }
  return BinsOfCodes(plane, gamma, settings.Stretch, low, high, from, to);
}

}  // namespace

std::array<double, 2> GapAveragingClumping(const std::vector<double>& cells, int segments,
                                           const std::vector<RingLimits>& rings) {
  std::vector<std::vector<double>> ringCells;
  for (std::size_t ring = 0; ring < rings.size(); ++ring)
    ringCells.emplace_back(cells.begin() + static_cast<std::ptrdiff_t>(ring * segments),
                           cells.begin() + static_cast<std::ptrdiff_t>((ring + 1) * segments));
  return GapAveragingClumping(ringCells, rings);
}

namespace {

// The LXG1 and LXG2 weights of n segments.
std::array<std::vector<double>, 2> OrderedWeights(std::size_t segments) {
  std::vector<double> w1(segments), w2(segments);
  const double n = static_cast<double>(segments);
  for (std::size_t i = 0; i < segments; ++i) {
    w1[i] = 2 * (n - static_cast<double>(i)) / (n * (n + 1));
    double tail = 0;
    for (std::size_t j = i + 1; j <= segments; ++j) tail += 1.0 / static_cast<double>(j);
    w2[i] = tail / n;
  }
  return {w1, w2};
}

}  // namespace

std::array<double, 2> GapAveragingClumping(const std::vector<std::vector<double>>& ringCells,
                                           const std::vector<RingLimits>& rings) {
  double lxg[2] = {0, 0}, weight[2] = {0, 0};
  for (std::size_t ring = 0; ring < rings.size() && ring < ringCells.size(); ++ring) {
    std::vector<double> g = ringCells[ring];
    if (g.empty()) continue;
    std::sort(g.begin(), g.end(), std::greater<double>());
    const std::size_t segments = g.size();
    const auto weights = OrderedWeights(segments);
    const double sine = std::sin(rings[ring].Angle * kRadian);
    for (std::size_t which = 0; which < 2; ++which) {
      const std::vector<double>& w = weights[which];
      double large = 0, small = 0;
      for (std::size_t i = 0; i < segments; ++i) {
        large += w[i] * g[i];
        small += w[segments - 1 - i] * g[i];
      }
      const double denominator = std::log(small);
      if (!(denominator < 0) || !(large > 0)) continue;
      lxg[which] += sine * std::log(large) / denominator;
      weight[which] += sine;
    }
  }
  return {weight[0] > 0 ? lxg[0] / weight[0] : std::nan(""),
          weight[1] > 0 ? lxg[1] / weight[1] : std::nan("")};
}

SegmentMean MeanOfSegments(const std::vector<double>& gapFractions) {
  SegmentMean mean;
  mean.Count = static_cast<int>(gapFractions.size());
  if (mean.Count == 0) return mean;
  double sum = 0;
  for (double g : gapFractions) sum += g;
  mean.Mean = sum / mean.Count;
  if (mean.Count < 2) return mean;
  double squares = 0;
  for (double g : gapFractions) squares += (g - mean.Mean) * (g - mean.Mean);
  mean.SE = std::sqrt(squares / (mean.Count - 1) / mean.Count);
  return mean;
}

namespace {

// The lowest and highest of some codes (Low > High: none yet).
struct CodeRange {
  std::uint16_t Low = 65535, High = 0;
};

// Widens `range` (when given) by codes from .. to - 1. The compiler does
// not vectorise this reduction at the build's optimisation level, and it
// covers every pixel outside the circle (two fifths of a 4:3 photo; with
// stretch=none every pixel): so with SSE2, eight codes at a time, as
// signed numbers offset by 32768 (SSE2 compares 16-bit numbers signed
// only).
void WidenRange(const std::uint16_t* codes, int from, int to, CodeRange* range) {
  if (!range) return;
  std::uint16_t low = range->Low, high = range->High;
  int x = from;
#if defined(__SSE2__)
  if (to - from >= 16) {
    const __m128i offset = _mm_set1_epi16(static_cast<short>(0x8000));
    __m128i lows = _mm_set1_epi16(static_cast<short>(low ^ 0x8000));
    __m128i highs = _mm_set1_epi16(static_cast<short>(high ^ 0x8000));
    for (; x + 8 <= to; x += 8) {
      const __m128i v = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(codes + x)), offset);
      lows = _mm_min_epi16(lows, v);
      highs = _mm_max_epi16(highs, v);
    }
    alignas(16) std::uint16_t l[8], h[8];
    _mm_store_si128(reinterpret_cast<__m128i*>(l), _mm_xor_si128(lows, offset));
    _mm_store_si128(reinterpret_cast<__m128i*>(h), _mm_xor_si128(highs, offset));
    for (int i = 0; i < 8; ++i) {
      low = std::min(low, l[i]);
      high = std::max(high, h[i]);
    }
  }
#endif
  for (; x < to; ++x) {
    low = std::min(low, codes[x]);
    high = std::max(high, codes[x]);
  }
  range->Low = low;
  range->High = high;
}

// The zenith bands counted: the rings, and for the openness the bands that
// fill the rest of its field 0..min(90, max-angle), in pieces of at most 5
// degrees. Bands are in zenith order, each with its row of cells: the
// rings' rows first (row = ring), then the fill-in bands'. Rings beyond 90
// degrees end the field at the last ring edge within it.
struct CountedBands {
  std::vector<RingLimits> Bands;  // in zenith order
  std::vector<int> Rows;          // the row of each band
  std::vector<RingLimits> ByRow;  // the bands by row
  double FieldEnd = 0;            // the openness field is 0..FieldEnd
};

CountedBands BandsToCount(const std::vector<RingLimits>& rings, double max_angle) {
  CountedBands counted;
  counted.ByRow = rings;
  double field = std::min(90.0, max_angle);
  for (const RingLimits& ring : rings)
    if (ring.To > field) {
      field = ring.From < field ? ring.From : field;
      break;
    }
  counted.FieldEnd = field;
  auto fill = [&](double from, double to) {
    if (!(to > from)) return;
    const int pieces = static_cast<int>(std::ceil((to - from) / 5 - 1e-9));
    for (int i = 0; i < pieces; ++i) {
      const double a = from + (to - from) * i / pieces,
                   b = i + 1 == pieces ? to : from + (to - from) * (i + 1) / pieces;
      counted.Bands.push_back({a, b, (a + b) / 2});
      counted.Rows.push_back(static_cast<int>(counted.ByRow.size()));
      counted.ByRow.push_back(counted.Bands.back());
    }
  };
  double at = 0;
  for (std::size_t k = 0; k < rings.size(); ++k) {
    if (rings[k].From <= field) fill(at, rings[k].From);
    counted.Bands.push_back(rings[k]);
    counted.Rows.push_back(static_cast<int>(k));
    at = std::max(at, rings[k].To);
  }
  fill(at, field);
  return counted;
}

// Counts the pixels inside the mask per key and value, row by row. A key is
// (cell + 1) * zones + zone, cell -1 for pixels in the mask but in no cell.
// Keys change only where a ring circle, a segment ray, a zone diagonal or
// the vertical through the centre crosses the row: the exact key is worked
// out for the pixels next to those crossings, and carried along the row in
// between.
class CellCounter {
 public:
  CellCounter(const Circle& mask, const PhotoSettings& settings, const std::vector<RingLimits>& rings,
              int values)
      : mask_(mask),
        segments_(settings.Segments),
        zones_(settings.Zonal ? 4 : 1),
        values_(values),
        compass_(settings, mask) {
    const LensProjection lens(settings);
    const CountedBands counted = BandsToCount(rings, settings.MaxAngle);
    cells_ = static_cast<int>(counted.ByRow.size()) * segments_;
    const auto count = counted.Bands.size();
    for (std::size_t k = 0; k < count; ++k) {
      const double lo = lens.Radius(counted.Bands[k].From, mask.Radius);
      const double hi = lens.Radius(counted.Bands[k].To, mask.Radius);
      const int row = counted.Rows[k];
      if (breaks_.empty() || lo * lo > breaks_.back()) {
        breaks_.push_back(lo * lo);
        ring_after_.push_back(row);
      } else {
        ring_after_.back() = row;
      }
      breaks_.push_back(hi * hi);
      ring_after_.push_back(-1);
      // The outer limit of the last ring is closed, and that of the last
      // band.
      if (row + 1 == static_cast<int>(rings.size()) || k + 1 == count)
        breaks_.back() = std::nextafter(breaks_.back(), HUGE_VAL);
    }
    rays_ = compass_.Rays();
    if (zones_ == 4) rays_.insert(rays_.end(), compass_.ZoneRays().begin(), compass_.ZoneRays().end());
    copies_ = Copies(Keys(), values_);
    counts_.assign(Bytes(Keys(), values_) / sizeof(std::uint32_t), 0);
  }

  int Keys() const { return (cells_ + 1) * zones_; }
  int Cells() const { return cells_; }
  int Zones() const { return zones_; }
  int Values() const { return values_; }

  // The bytes a counter of `keys` keys and `values` values takes.
  static std::size_t Bytes(int keys, int values) {
    return Copies(keys, values) * static_cast<std::size_t>(keys) * static_cast<std::size_t>(values) *
           sizeof(std::uint32_t);
  }

  // Row y of `width` codes; a pixel's value is map[code], or the code itself
  // without a map. With `outside`, the lowest and highest code of the pixels
  // outside the mask widen that range.
  void AddRow(int y, int width, const std::uint16_t* codes, const std::uint8_t* map,
              CodeRange* outside = nullptr) {
    const double dy = y + 0.5 - mask_.Y;
    int x0 = 0, x1 = -1;
    if (!InsideSpan(dy, width, x0, x1)) return WidenRange(codes, 0, width, outside);
    WidenRange(codes, 0, x0, outside);
    WidenRange(codes, x1 + 1, width, outside);
    MarkCrossings(dy, x0, x1, width);
    std::size_t next = 0;
    while (special_[next] < x0) ++next;
    int x = x0;
    while (x <= x1) {
      // Pixels x .. end - 1 share the key of pixel x.
      const std::size_t key = ExactKey(x + 0.5 - mask_.X, dy);
      while (special_[next] <= x) ++next;
      const int end = std::min(x1 + 1, special_[next]);
      if (key == kExcluded)
        WidenRange(codes, x, end, outside);
      else
        CountRun(key, codes, map, x, end);
      x = end;
    }
  }

 private:
  // Four copies with few values and keys (with many cells one: their counts
  // would not stay in the cache anyway).
  static std::size_t Copies(int keys, int values) {
    const auto size = static_cast<std::size_t>(keys) * static_cast<std::size_t>(values);
    return values <= 1024 && size <= (std::size_t{1} << 18) ? 4 : 1;
  }

  // The first and last pixel of the row (at dy from the centre) inside the
  // mask; false when none is.
  bool InsideSpan(double dy, int width, int& x0, int& x1) const {
    const Circle& m = mask_;
    const double R2 = m.Radius * m.Radius;
    const double dy2 = dy * dy;
    if (dy2 > R2) return false;
    const double half = std::sqrt(R2 - dy2);
    auto inside = [&](int x) {
      const double dx = x + 0.5 - m.X;
      return dx * dx + dy2 <= R2;
    };
    x0 = std::max(0, static_cast<int>(std::floor(m.X - half - 0.5)) - 1);
    x1 = std::min(width - 1, static_cast<int>(std::ceil(m.X + half - 0.5)) + 1);
    while (x0 <= x1 && !inside(x0)) ++x0;
    while (x1 >= x0 && !inside(x1)) --x1;
    return x0 <= x1;
  }

  // special_: the pixels next to where a ring circle, a segment ray, a zone
  // diagonal or the vertical through the centre crosses the row, sorted,
  // with a sentinel after the row.
  void MarkCrossings(double dy, int x0, int x1, int width) {
    const Circle& m = mask_;
    const double dy2 = dy * dy;
    special_.clear();
    // The pixels on either side of a crossing at `crossing` (a pixel centre
    // at x + 0.5), and one more each way when it lies within rounding of a
    // pixel centre.
    auto mark = [&](double crossing) {
      const double at = crossing - 0.5;
      const double p = std::floor(at);
      if (!(p >= x0 - 2 && p <= x1 + 2)) return;
      const int first = static_cast<int>(p);
      special_.push_back(first);
      special_.push_back(first + 1);
      if (at - p < 1e-6) special_.push_back(first - 1);
      if (p + 1 - at < 1e-6) special_.push_back(first + 2);
    };
    mark(m.X);
    auto circle = [&](double b) {
      if (b < dy2) return;
      const double h = std::sqrt(b - dy2);
      mark(m.X - h);
      mark(m.X + h);
    };
    for (double b : breaks_) circle(b);
    for (double b : compass_.Radii2()) circle(b);
    for (const auto& ray : rays_)
      if (ray[1] != 0 && dy / ray[1] > 0) mark(m.X + dy * ray[0] / ray[1]);
    std::sort(special_.begin(), special_.end());
    special_.push_back(width + 8);  // a sentinel
  }

  // Counts pixels x .. end - 1, all of key `key`.
  void CountRun(std::size_t key, const std::uint16_t* codes, const std::uint8_t* map, int x, int end) {
    // Four copies of the counts (with few values), taken in turn, so that
    // runs of one value (a flat sky) do not wait on the same counter pixel
    // after pixel.
    const auto values = static_cast<std::size_t>(values_);
    const std::size_t copy = copies_ == 4 ? static_cast<std::size_t>(Keys()) * values : 0;
    std::uint32_t* h0 = counts_.data() + key * values;
    std::uint32_t* h1 = h0 + copy;
    std::uint32_t* h2 = h1 + copy;
    std::uint32_t* h3 = h2 + copy;
    if (map) {
      for (; x + 4 <= end; x += 4) {
        ++h0[map[codes[x]]];
        ++h1[map[codes[x + 1]]];
        ++h2[map[codes[x + 2]]];
        ++h3[map[codes[x + 3]]];
      }
      for (; x < end; ++x) ++h0[map[codes[x]]];
    } else {
      for (; x + 4 <= end; x += 4) {
        ++h0[codes[x]];
        ++h1[codes[x + 1]];
        ++h2[codes[x + 2]];
        ++h3[codes[x + 3]];
      }
      for (; x < end; ++x) ++h0[codes[x]];
    }
  }

 public:
  // The counts per key and value, key by key; once.
  // The counter is spent afterwards: its copies are summed into the first,
  // which is handed over without another copy.
  std::vector<std::uint32_t> Histograms() {
    const std::size_t copy = static_cast<std::size_t>(Keys()) * static_cast<std::size_t>(values_);
    for (std::size_t c = 1; c < copies_; ++c)
      for (std::size_t i = 0; i < copy; ++i) counts_[i] += counts_[c * copy + i];
    counts_.resize(copy);
    return std::move(counts_);
  }

 private:
  std::size_t ExactKey(double dx, double dy) const {
    if (compass_.Excluded(dx, dy)) return kExcluded;
    const double d2 = dx * dx + dy * dy;
    const auto b =
        static_cast<std::size_t>(std::upper_bound(breaks_.begin(), breaks_.end(), d2) - breaks_.begin());
    int cell = -1;
    double p = -1;
    if (b > 0 && ring_after_[b - 1] >= 0) {
      p = compass_.Pseudo(dx, dy);
      cell = ring_after_[b - 1] * segments_ + compass_.Segment(p);
    }
    int zone = 0;
    if (zones_ == 4) {
      if (p < 0) p = compass_.Pseudo(dx, dy);
      zone = compass_.Zone(p);
    }
    return static_cast<std::size_t>((cell + 1) * zones_ + zone);
  }

  static constexpr std::size_t kExcluded = ~std::size_t{0};

  Circle mask_;
  int segments_, zones_, values_, cells_ = 0;
  Compass compass_;
  std::size_t copies_ = 4;
  std::vector<double> breaks_;               // squared radii where rings start or end
  std::vector<int> ring_after_;              // the ring from each break on, -1 none
  std::vector<std::array<double, 2>> rays_;  // segment, zone and exclusion rays
  std::vector<int> special_;
  std::vector<std::uint32_t> counts_;  // Copies() copies of keys x values
};

// The start of an analysis: settings checked, the circle placed and checked.
PhotoResult Begin(const ChannelPlane& shape, const PhotoSettings& settings, const std::string& name) {
  PhotoResult result;
  result.Name = name;
  result.Width = shape.Width;
  result.Height = shape.Height;
  result.BitDepth = shape.BitDepth;
  result.Settings = settings;
  result.Mask = MaskCircle(shape, settings, result.MaskHow);
  const Circle& m = result.Mask;
  if (!(m.X >= 0 && m.X <= shape.Width && m.Y >= 0 && m.Y <= shape.Height))
    throw PhotoError(name + ": the mask centre " + Degrees(m.X) + "," + Degrees(m.Y) + " lies outside the " +
                     std::to_string(shape.Width) + "\xC3\x97" + std::to_string(shape.Height) + " image");
  if (!(m.Radius >= 1))
    throw PhotoError(name + ": the mask radius " + Degrees(m.Radius) + " is below one pixel");
  if (settings.Mask != MaskKind::None && (m.X - m.Radius < 0 || m.Y - m.Radius < 0 ||
                                          m.X + m.Radius > shape.Width || m.Y + m.Radius > shape.Height))
    result.Warnings.push_back("the mask circle " + Degrees(m.X) + "," + Degrees(m.Y) + "," +
                              Degrees(m.Radius) + " reaches beyond the " + std::to_string(shape.Width) +
                              "\xC3\x97" + std::to_string(shape.Height) +
                              " image: the cells at its edge hold only the part inside the image");
  result.Rings = RingsOf(settings);
  result.Segments = settings.Segments;
  result.Orientation = shape.Orientation;
  result.ZeroCode = shape.ZeroCode;
  return result;
}

// The side of the plane kept to look for the black frame inside the
// default circle.
constexpr int kFrameLookSide = 600;

int FrameLookStep(const ChannelPlane& shape) {
  const int side = std::max(shape.Width, shape.Height);
  return std::max(1, (side + kFrameLookSide - 1) / kFrameLookSide);
}

// Whether std::hypot(dx, dy) > r, as std::hypot decides it, paying for
// hypot (slow beside a few multiplications) only within rounding of the
// circle: the squared distance, off by a few units in the last place,
// decides everything farther than 1e-9 of r2 from it.
bool Beyond(double dx, double dy, double r) {
  const double d2 = dx * dx + dy * dy, r2 = r * r;
  if (r > 0 && std::isfinite(d2) && std::isfinite(r2)) {
    if (d2 > r2 * (1 + 1e-9)) return true;
    if (d2 < r2 * (1 - 1e-9)) return false;
  }
  return std::hypot(dx, dy) > r;
}

// The pixels a..b (none when b < a) of a row of `width` pixels, pixel x
// centred at x * step + 0.5 and the row at dy from the circle's centre,
// that are not Beyond the circle `c`. They are one run (pixels a step
// apart differ in distance by far more than hypot's rounding), so the run
// is found from a few pixels at its ends: from a superset of it, the
// squared distance's limit with a pixel to spare, shrunk where Beyond says
// so (from the whole row where the circle is no finite positive one).
std::array<int, 2> RunInside(const Circle& c, double dy, int width, int step) {
  int a = 0, b = width - 1;
  const double reach = c.Radius * c.Radius * (1 + 1e-9) - dy * dy;
  if (c.Radius > 0 && std::isfinite(reach) && std::isfinite(c.X)) {
    if (reach < 0) return {0, -1};  // every pixel is beyond it on Beyond's first test
    const double half = std::sqrt(reach);
    const double lo = std::floor((c.X - half - 0.5) / step) - 1;
    const double hi = std::ceil((c.X + half - 0.5) / step) + 1;
    a = lo <= 0 ? 0 : lo >= width ? width : static_cast<int>(lo);
    b = hi >= width - 1 ? width - 1 : hi < 0 ? -1 : static_cast<int>(hi);
  }
  const auto beyond = [&](int x) { return Beyond(x * static_cast<double>(step) + 0.5 - c.X, dy, c.Radius); };
  while (a <= b && beyond(a)) ++a;
  while (b >= a && beyond(b)) --b;
  return {a, b};
}

// With the default centre circle: the share of the circle that lies
// outside the image circle found against the black frame (on the plane
// reduced by `step`, ReducePlane), with a warning from 1% on.
void WarnOfFrame(const ChannelPlane& reduced, int step, PhotoResult& result) {
  if (result.MaskHow != "centre") return;
  Circle found;
  try {
    found = FindImageCircle(reduced);
  } catch (const PhotoError&) {
    return;  // no frame, or none that can be told
  }
  // Reduced pixel i stands for the full pixel i * step, whose centre is at
  // i * step + 0.5.
  found.X = (found.X - 0.5) * step + 0.5;
  found.Y = (found.Y - 0.5) * step + 0.5;
  found.Radius *= step;
  const Circle& m = result.Mask;
  // The reduced pixels inside the circle, and of those the ones beyond the
  // circle found, run by run.
  std::int64_t inside = 0, frame = 0;
  for (int y = 0; y < reduced.Height; ++y) {
    const double py = y * static_cast<double>(step) + 0.5;
    const auto [a, b] = RunInside(m, py - m.Y, reduced.Width, step);
    if (b < a) continue;
    const auto [fa, fb] = RunInside(found, py - found.Y, reduced.Width, step);
    inside += b - a + 1;
    frame += b - a + 1 - std::max(0, std::min(b, fb) - std::max(a, fa) + 1);
  }
  if (inside == 0 || frame * 100 < inside) return;
  const auto whole = [](double v) { return Degrees(std::round(v)); };
  result.Warnings.push_back(
      "the centre circle " + Degrees(m.X) + "," + Degrees(m.Y) + "," + Degrees(m.Radius) + " takes in " +
      whole(100.0 * static_cast<double>(frame) / static_cast<double>(inside)) +
      "% black frame outside the image circle; give --mask=auto, or the circle found (about " +
      whole(found.X) + "," + whole(found.Y) + "," + whole(found.Radius) + ") as --mask=X,Y,R");
}

void NeedContrast(std::uint32_t low, std::uint32_t high, const PhotoResult& result) {
  if (low >= high)
    throw PhotoError(result.Name + ": every pixel of the " + ChannelName(result.Settings.Of) +
                     " channel has the same value; there is no sky and canopy to tell apart");
}

// The 256 bins of `cell` (-1: in the mask, in no cell) and `zone` in the
// result's histograms.
const std::uint32_t* BinsOf(const PhotoResult& result, int cell, int zone) {
  const int zones = result.Settings.Zonal ? 4 : 1;
  return &result.Histograms[static_cast<std::size_t>((cell + 1) * zones + zone) << 8];
}

// One threshold, or four with zonal, from the histograms of every key.
void ChooseThresholds(PhotoResult& result) {
  const PhotoSettings& settings = result.Settings;
  const int zones = settings.Zonal ? 4 : 1;
  // Every counted cell, the openness's fill-in bands' included.
  const int cells = static_cast<int>(result.Histograms.size() / 256 / static_cast<std::size_t>(zones)) - 1;
  for (int zone = 0; zone < zones; ++zone) {
    std::vector<std::uint64_t> h(256, 0);
    for (int c = -1; c < cells; ++c)
      for (int i = 0; i < 256; ++i) h[i] += BinsOf(result, c, zone)[i];
    int t = settings.QuarterThresholds.size() == 4
                ? settings.QuarterThresholds[static_cast<std::size_t>(zone)]
                : settings.ManualThreshold;
    if (settings.Threshold == kZeroThreshold) {
      if (result.ZeroCode < 0 || static_cast<std::size_t>(result.ZeroCode) >= result.BinOfCode.size())
        throw PhotoError(result.Name + ": the " + ChannelName(settings.Of) +
                         " channel has no zero in this photo; give another threshold");
      // Pixels whose index lies at or beyond zero (not green vegetation)
      // are gap.
      t = std::max(0, result.BinOfCode[static_cast<std::size_t>(result.ZeroCode)] - 1);
      result.Thresholds.push_back(t);
      continue;
    }
    try {
      if (settings.Threshold != kManualThreshold) t = FindThreshold(settings.Threshold, h);
    } catch (const PhotoError& e) {
      throw PhotoError(result.Name + (zones == 4 ? std::string(" (") + ZoneName(zone) + " quarter)" : "") +
                       ": " + e.what());
    }
    result.Thresholds.push_back(t);
  }
}

// Pixels and sky pixels per cell, and the measured gap fractions.
void CountCells(PhotoResult& result) {
  const int segments = result.Segments, zones = result.Settings.Zonal ? 4 : 1;
  const int rings = static_cast<int>(result.Rings.size()), cells = rings * segments;
  result.Pixels.assign(cells, 0);
  result.SkyPixels.assign(cells, 0);
  for (int c = 0; c < cells; ++c)
    for (int zone = 0; zone < zones; ++zone) {
      const std::uint32_t* h = BinsOf(result, c, zone);
      for (int i = 0; i < 256; ++i) {
        result.Pixels[c] += h[i];
        if (i > result.Thresholds[zone]) result.SkyPixels[c] += h[i];
      }
    }
  for (int c = 0; c < cells; ++c) {
    result.GapFractions.push_back(static_cast<double>(result.SkyPixels[c]) /
                                  static_cast<double>(result.Pixels[c]));
  }
}

// The coverage of every cell, and which cells are kept: those at least half
// inside the image, each with kMinCellPixels pixels or more.
void CoverCells(PhotoResult& result) {
  const LensProjection lens(result.Settings);
  const int segments = result.Segments, cells = static_cast<int>(result.Rings.size()) * segments;
  const double sector = 2 * kPi / segments, R = result.Mask.Radius;
  result.Coverage.assign(cells, 0);
  result.CellUsed.assign(cells, 0);
  int left = 0;
  for (int c = 0; c < cells; ++c) {
    const int ring = c / segments, segment = c % segments;
    const double r1 = lens.Radius(result.Rings[ring].From, R), r2 = lens.Radius(result.Rings[ring].To, R);
    const double full = (r2 * r2 - r1 * r1) / 2 * sector;
    const double coverage = full > 0 ? std::min(1.0, static_cast<double>(result.Pixels[c]) / full) : 0;
    result.Coverage[c] = coverage;
    if (!(coverage >= 0.5)) {
      ++left;
      continue;
    }
    if (result.Pixels[c] < kMinCellPixels)
      throw PhotoError(result.Name + ": ring " + std::to_string(ring + 1) + " (" +
                       Degrees(result.Rings[ring].From) + "-" + Degrees(result.Rings[ring].To) +
                       " degrees), segment " + std::to_string(segment + 1) + " holds " +
                       std::to_string(result.Pixels[c]) + " pixels inside the mask, fewer than the " +
                       std::to_string(kMinCellPixels) +
                       " needed; use fewer rings or segments, a larger image or a mask inside the image");
    result.CellUsed[c] = 1;
  }
  // With an operator mask a cell may be inside the image and still empty.
  const bool excluding = result.Settings.Exclude != ExcludeKind::None;
  if (left == cells)
    throw PhotoError(result.Name + ": no cell lies even half inside the image" +
                     (excluding ? " and outside --exclude" : "") + "; give a mask circle inside the " +
                     std::to_string(result.Width) + "\xC3\x97" + std::to_string(result.Height) + " image" +
                     (excluding ? " or a narrower --exclude" : ""));
  if (left > 0)
    result.Warnings.push_back(std::to_string(left) + " of " + std::to_string(cells) +
                              " cells lie less than half inside the image" +
                              (excluding ? " and outside --exclude" : "") +
                              " and are left out of the ring means, "
                              "the log-average and LXG (coverage per cell in gap_fractions.coverage)");
}

// The T of a cell without sky at `angle` degrees, of `pixels` pixels.
double EmptyCellValue(const PhotoSettings& settings, double angle, double pixels) {
  if (settings.EmptyHalfPixel) return 0.5 / pixels;
  if (settings.EmptySaturated) {
    // Spherical leaves, G = 0.5; beyond 89 degrees the value at 89 degrees.
    const double cosine = std::max(std::cos(angle * kRadian), std::cos(89 * kRadian));
    return std::exp(-0.5 * settings.EmptyLAI / cosine);
  }
  return settings.EmptyValue;
}

std::string EmptyCellHow(const PhotoSettings& settings) {
  if (settings.EmptyHalfPixel) return " (half a pixel)";
  if (settings.EmptySaturated)
    return " (saturated: LAI " + FormatGeneral(settings.EmptyLAI, '.') + " at its angle)";
  return " (the value given)";
}

// The T of every kept cell: its gap fraction, or for a cell without sky its
// empty-cell value, with a warning.
void GiveCellValues(PhotoResult& result) {
  const PhotoSettings& settings = result.Settings;
  const int segments = result.Segments, cells = static_cast<int>(result.Rings.size()) * segments;
  result.CellValues.assign(cells, std::nan(""));
  for (int c = 0; c < cells; ++c) {
    if (!result.CellUsed[c]) continue;
    const int ring = c / segments, segment = c % segments;
    double t = result.GapFractions[c];
    if (result.SkyPixels[c] == 0) {
      t = EmptyCellValue(settings, result.Rings[ring].Angle, static_cast<double>(result.Pixels[c]));
      result.Warnings.push_back("ring " + std::to_string(ring + 1) + " (" +
                                Degrees(result.Rings[ring].Angle) + " degrees), segment " +
                                std::to_string(segment + 1) + ": no sky in its " +
                                std::to_string(result.Pixels[c]) + " pixels; T set to " +
                                FormatGeneral(AsFileHolds(t), '.') + EmptyCellHow(settings));
    }
    result.CellValues[c] = t;
  }
}

// The ring means, one record per ring with a kept cell, and LXG of the
// cells' T.
void MakeRecords(PhotoResult& result) {
  const int segments = result.Segments, rings = static_cast<int>(result.Rings.size());
  std::vector<std::vector<double>> ringValues(static_cast<std::size_t>(rings));
  ClearMeasurements(result.Table);
  result.RingMeans.clear();
  result.RecordRings.clear();
  for (int ring = 0; ring < rings; ++ring) {
    std::vector<double> gaps;
    std::vector<double>& values = ringValues[static_cast<std::size_t>(ring)];
    double logs = 0;
    for (int c = ring * segments; c < (ring + 1) * segments; ++c) {
      if (!result.CellUsed[c]) continue;
      gaps.push_back(result.GapFractions[c]);
      values.push_back(result.CellValues[c]);
      logs += std::log(result.CellValues[c]);
    }
    RingMean mean;
    mean.Angle = result.Rings[ring].Angle;
    mean.Gap = MeanOfSegments(gaps);
    result.RingMeans.push_back(mean);
    if (mean.Gap.Count == 0) continue;
    result.RingMeans.back().MeanLogT = logs / mean.Gap.Count;
    // A ring without sky: the mean of its cells' empty-cell values.
    const double t = mean.Gap.Mean > 0 ? mean.Gap.Mean : MeanOfSegments(values).Mean;
    const int slot = ++result.Table.MeasurementCount;
    TMeasurement& record = result.Table[slot];
    record.Angle = AsFileHolds(mean.Angle);
    record.Transmittance = AsFileHolds(t);
    record.Extra = AsFileHolds(mean.Gap.SE);
    result.RecordRings.push_back(ring);
  }
  const auto lxg = GapAveragingClumping(ringValues, result.Rings);
  result.LXG1 = lxg[0];
  result.LXG2 = lxg[1];
}

// The openness over its field from the measured gap fractions of the rings'
// cells and of the fill-in bands' cells; cells without a pixel in the
// image are left out, with their share of the solid angle.
void FindOpenness(PhotoResult& result) {
  const CountedBands counted = BandsToCount(result.Rings, result.Settings.MaxAngle);
  const int zones = result.Settings.Zonal ? 4 : 1, segments = result.Segments;
  std::vector<ZenithBand> bands;
  std::vector<double> gaps;
  for (std::size_t row = 0; row < counted.ByRow.size(); ++row) {
    const RingLimits& band = counted.ByRow[row];
    if (band.To > counted.FieldEnd) continue;
    bands.push_back({band.From, band.To});
    for (int s = 0; s < segments; ++s) {
      const int cell = static_cast<int>(row) * segments + s;
      // The rings' cells are counted already (0 / 0 is NaN, left out).
      if (row < result.Rings.size()) {
        gaps.push_back(result.GapFractions[static_cast<std::size_t>(cell)]);
        continue;
      }
      std::int64_t pixels = 0, open = 0;
      for (int zone = 0; zone < zones; ++zone) {
        const std::uint32_t* h = BinsOf(result, cell, zone);
        for (int i = 0; i < 256; ++i) {
          pixels += h[i];
          if (i > result.Thresholds[static_cast<std::size_t>(zone)]) open += h[i];
        }
      }
      gaps.push_back(pixels == 0 ? std::nan("") : static_cast<double>(open) / static_cast<double>(pixels));
    }
  }
  result.Openness = OpennessOverBands(bands, gaps, segments);
  result.OpennessFrom = 0;
  result.OpennessTo = counted.FieldEnd;
}

// The log-average fit: the exact inversion on the rings' geometric means.
void FitLogAverage(PhotoResult& result) {
  TMeasurementTable table;
  for (std::size_t i = 0; i < result.RecordRings.size(); ++i) {
    const RingMean& ring = result.RingMeans[static_cast<std::size_t>(result.RecordRings[i])];
    TMeasurement& record = table[++table.MeasurementCount];
    record.Angle = result.Table[static_cast<int>(i) + 1].Angle;
    record.Transmittance = std::exp(ring.MeanLogT);
  }
  result.LogAverage.reset();
  const ExtendedArithmeticScope scope;
  try {
    result.LogAverage = InvertCanopy(table).Result;
  } catch (const FloatingPointError&) {
    // No log-average figure.
  }
}

// Warnings about what the photo holds: too few levels to tell sky from
// canopy, no sky or no canopy at all.
void WarnOfContent(PhotoResult& result) {
  const std::uint32_t levels = result.BitDepth == 16 ? 257 : 1;  // codes per 8-bit level
  const std::uint32_t span = result.CodeHigh >= result.CodeLow ? result.CodeHigh - result.CodeLow : 0;
  if (span < 16 * levels)
    result.Warnings.push_back("the " + std::string(ChannelName(result.Settings.Of)) + " channel spans only " +
                              FormatGeneral(static_cast<double>(span) / levels, '.') +
                              " levels of 255 before the stretch (codes " + std::to_string(result.CodeLow) +
                              " to " + std::to_string(result.CodeHigh) +
                              "): too little contrast to tell sky from canopy; the threshold splits noise");
  std::int64_t all = 0, sky = 0;
  for (std::size_t c = 0; c < result.Pixels.size(); ++c)
    if (result.CellUsed[c]) all += result.Pixels[c], sky += result.SkyPixels[c];
  if (sky == 0)
    result.Warnings.push_back(
        "no pixel of the cells is sky: every cell has its empty-cell value, and X, LAI and MLA "
        "follow from that value alone");
  else if (sky == all)
    result.Warnings.push_back("no pixel of the cells is canopy: every gap fraction is 1");
}

// Thresholds, cells, records and the figures, from 256-bin histograms per key.
void Finish(PhotoResult& result, std::vector<std::uint32_t> histograms) {
  result.PhotoWarnings = result.Warnings.size();
  result.Histograms = std::move(histograms);
  ChooseThresholds(result);
  CountCells(result);
  CoverCells(result);
  GiveCellValues(result);
  MakeRecords(result);
  FindOpenness(result);
  FitLogAverage(result);
  WarnOfContent(result);
}

// What a photo decoded row by row keeps until its last row (PhotoSink):
// - Bins: each row is counted at once into 256 bins per key, nothing of the
//   image kept. Taken where every code's bin is known before the first row:
//   stretch=none (the bin follows from the code, the gamma and CodeMax), in
//   every channel, at either depth, with any number of cells.
// - Codes: counts per key and code, folded into the bins at the end, where
//   they take at most kStreamedBytes or no more than the plane would: 8-bit
//   photos in every channel, 16-bit ones unless the cells are very many.
//   Needed by the minmax and percentile stretches, whose bins follow from
//   the whole image's lowest and highest code, or from the percentiles of
//   the codes inside the mask, known only after the last row.
// - Plane: the codes of the whole image, for AnalysePlane. Only where the
//   other two cannot serve: mask=auto (the circle is looked for in the
//   whole image before any pixel can be given its cell), and a minmax or
//   percentile stretch whose counts per code would outgrow the plane (cells
//   by the thousand, or a small photo with many cells).
// Every way gives the same result.
constexpr std::size_t kStreamedBytes = 32u << 20;

class PhotoSink : public RowSink {
 public:
  PhotoSink(const PhotoSettings& settings, const std::string& name) : settings_(settings), name_(name) {}

  std::size_t KeptBytes(const ChannelPlane& shape) const override {
    switch (WayFor(shape)) {
      case Way::Bins:
        return CellCounter::Bytes(Keys(), 256);
      case Way::Codes:
        return CellCounter::Bytes(Keys(), shape.CodeMax + 1);
      case Way::Plane:
        break;
    }
    return PlaneBytes(shape);
  }

  void Begin(const ChannelPlane& shape) override {
    shape_ = shape;
    way_ = WayFor(shape);
    const auto width = static_cast<std::size_t>(shape.Width);
    if (way_ == Way::Plane) {
      shape_.Codes.resize(width * static_cast<std::size_t>(shape.Height));
      return;
    }
    result_ = photo::Begin(shape, settings_, name_);
    if (way_ == Way::Bins)
      bin_of_ = StretchedBins(shape_, settings_, name_, 0, 0, std::vector<std::uint64_t>());
    counter_ = std::make_unique<CellCounter>(result_.Mask, settings_, result_.Rings,
                                             way_ == Way::Bins ? 256 : shape.CodeMax + 1);
    row_.resize(width);
    outside_ = CodeRange();
    if (result_.MaskHow == "centre") {
      look_step_ = FrameLookStep(shape);
      look_ = shape;
      look_.Width = (shape.Width + look_step_ - 1) / look_step_;
      look_.Height = (shape.Height + look_step_ - 1) / look_step_;
      look_.Codes.assign(static_cast<std::size_t>(look_.Width) * static_cast<std::size_t>(look_.Height), 0);
    }
  }
  std::uint16_t* Row(int y) override {
    return way_ == Way::Plane ? shape_.Codes.data() + static_cast<std::size_t>(y) * shape_.Width
                              : row_.data();
  }
  void RowDone(int y) override {
    if (way_ == Way::Plane) return;
    if (way_ == Way::Bins) {
      // The bins lose the codes: the whole row's range here.
      counter_->AddRow(y, shape_.Width, row_.data(), bin_of_.data());
      WidenRange(row_.data(), 0, shape_.Width, &outside_);
    } else {
      counter_->AddRow(y, shape_.Width, row_.data(), nullptr, &outside_);
    }
    if (!look_.Codes.empty() && y % look_step_ == 0) {
      std::uint16_t* out = look_.Codes.data() + static_cast<std::size_t>(y / look_step_) * look_.Width;
      for (int x = 0; x < shape_.Width; x += look_step_) *out++ = row_[static_cast<std::size_t>(x)];
    }
  }
  void Warn(const std::string& text) override { warnings_.push_back(text); }

  PhotoResult Result() {
    PhotoResult result = way_ == Way::Bins    ? BinnedResult()
                         : way_ == Way::Codes ? StreamedResult()
                                              : AnalysePlane(shape_, settings_, name_);
    result.Warnings.insert(result.Warnings.begin(), warnings_.begin(), warnings_.end());
    result.PhotoWarnings += warnings_.size();
    return result;
  }

 private:
  enum class Way { Bins, Codes, Plane };

  int Keys() const {
    const int cells = static_cast<int>(BandsToCount(RingsOf(settings_), settings_.MaxAngle).ByRow.size()) *
                      settings_.Segments;
    return (cells + 1) * (settings_.Zonal ? 4 : 1);
  }
  static std::size_t PlaneBytes(const ChannelPlane& shape) {
    return static_cast<std::size_t>(shape.Width) * static_cast<std::size_t>(shape.Height) * 2;
  }
  Way WayFor(const ChannelPlane& shape) const {
    if (settings_.Mask == MaskKind::Auto) return Way::Plane;
    if (settings_.Stretch == StretchKind::None) return Way::Bins;
    const std::size_t counts = CellCounter::Bytes(Keys(), shape.CodeMax + 1);
    return counts <= kStreamedBytes || counts <= PlaneBytes(shape) ? Way::Codes : Way::Plane;
  }

  // Way::Bins: the range of the whole image's codes, the bins counted.
  PhotoResult BinnedResult() {
    NeedContrast(outside_.Low, outside_.High, result_);
    if (!look_.Codes.empty()) WarnOfFrame(look_, look_step_, result_);
    result_.BinOfCode = std::move(bin_of_);
    result_.CodeLow = outside_.Low;
    result_.CodeHigh = outside_.High;
    Finish(result_, counter_->Histograms());
    return std::move(result_);
  }

  PhotoResult StreamedResult() {
    // The lowest and highest codes of the whole photo, for the gamma.
    const int keys = counter_->Keys(), codes = counter_->Values();
    const std::vector<std::uint32_t> counted = counter_->Histograms();
    std::vector<std::uint64_t> any(static_cast<std::size_t>(codes), 0);
    for (int k = 0; k < keys; ++k)
      for (int c = 0; c < codes; ++c) any[c] += counted[static_cast<std::size_t>(k) * codes + c];
    auto low = std::uint16_t{0}, high = static_cast<std::uint16_t>(codes - 1);
    while (low < codes - 1 && any[low] == 0) ++low;
    while (high > 0 && any[high] == 0) --high;
    if (any[low] == 0) low = outside_.Low, high = outside_.High;  // no pixel inside the mask
    low = std::min(low, outside_.Low);
    high = std::max(high, outside_.High);
    NeedContrast(low, high, result_);
    if (!look_.Codes.empty()) WarnOfFrame(look_, look_step_, result_);
    // Fold the counts per code into the 256 bins.
    const std::vector<std::uint8_t> bin_of = StretchedBins(shape_, settings_, name_, low, high, any);
    std::vector<std::uint32_t> bins(static_cast<std::size_t>(keys) << 8, 0);
    for (int k = 0; k < keys; ++k)
      for (int c = 0; c < codes; ++c)
        bins[(static_cast<std::size_t>(k) << 8) + bin_of[c]] +=
            counted[static_cast<std::size_t>(k) * codes + c];
    result_.BinOfCode = bin_of;
    result_.CodeLow = low;
    result_.CodeHigh = high;
    Finish(result_, std::move(bins));
    return std::move(result_);
  }

  PhotoSettings settings_;
  std::string name_;
  ChannelPlane shape_;
  Way way_ = Way::Plane;
  std::vector<std::uint8_t> bin_of_;  // Way::Bins
  PhotoResult result_;
  std::unique_ptr<CellCounter> counter_;
  std::vector<std::uint16_t> row_;
  CodeRange outside_;  // of the codes outside the mask (Way::Bins: of every code)
  ChannelPlane look_;  // the photo reduced by look_step_, to look for a frame in the centre circle
  int look_step_ = 1;
  std::vector<std::string> warnings_;
};

}  // namespace

namespace {

// The pixels inside the circle per code, but those the settings exclude:
// the pixels a photo decoded row by row counts (PhotoSink).
std::vector<std::uint64_t> CodesInside(const ChannelPlane& plane, const Circle& m,
                                       const PhotoSettings& settings) {
  std::vector<std::uint64_t> counts(static_cast<std::size_t>(plane.CodeMax) + 1, 0);
  const double R2 = m.Radius * m.Radius;
  const Compass compass(settings, m);
  for (int y = 0; y < plane.Height; ++y) {
    const double dy = y + 0.5 - m.Y;
    for (int x = 0; x < plane.Width; ++x) {
      const double dx = x + 0.5 - m.X;
      if (dx * dx + dy * dy <= R2 && !compass.Excluded(dx, dy)) ++counts[plane.At(x, y)];
    }
  }
  return counts;
}

}  // namespace

DecodeOptions DecodeOptionsFor(const PhotoSettings& settings, DecodeOptions options) {
  options.BandGamma = settings.Gamma;
  return options;
}

bool PlaneServes(const ChannelPlane& plane, const PhotoSettings& settings) {
  if (plane.Of != settings.Of) return false;
  return !IsMixedChannel(plane.Of) || !plane.Colour || plane.BandGamma == settings.Gamma;
}

ChannelPlane DecodePlane(const std::string& path, const PhotoSettings& settings) {
  return DecodePhotoFile(path, settings.Of, DecodeOptionsFor(settings));
}

PhotoResult AnalysePlane(const ChannelPlane& plane, const PhotoSettings& settings, const std::string& name) {
  ValidatePhotoSettings(settings);
  PhotoResult result = Begin(plane, settings, name);
  result.Warnings.insert(result.Warnings.begin(), plane.Warnings.begin(), plane.Warnings.end());
  if (result.MaskHow == "centre") {
    ChannelPlane reduced;
    const int step = ReducePlane(plane, kFrameLookSide, reduced);
    WarnOfFrame(reduced, step, result);
  }
  // Gamma over the whole image.
  const auto [lowest, highest] = std::minmax_element(plane.Codes.begin(), plane.Codes.end());
  NeedContrast(*lowest, *highest, result);
  std::vector<std::uint64_t> inside;  // per code, for a percentile stretch
  if (settings.Stretch == StretchKind::Percentile) inside = CodesInside(plane, result.Mask, settings);
  const std::vector<std::uint8_t> bin_of = StretchedBins(plane, settings, name, *lowest, *highest, inside);
  CellCounter counter(result.Mask, settings, result.Rings, 256);
  for (int y = 0; y < plane.Height; ++y)
    counter.AddRow(y, plane.Width, plane.Codes.data() + static_cast<std::size_t>(y) * plane.Width,
                   bin_of.data());
  result.BinOfCode = bin_of;
  result.CodeLow = *lowest;
  result.CodeHigh = *highest;
  Finish(result, counter.Histograms());
  return result;
}

PhotoResult AnalysePhoto(const std::string& path, const PhotoSettings& settings,
                         const DecodeOptions& options) {
  ValidatePhotoSettings(settings);  // before the decoding, which takes the time
  PhotoSink sink(settings, path);
  DecodePhotoFile(path, settings.Of, sink, DecodeOptionsFor(settings, options));
  return sink.Result();
}

PhotoResult AnalysePhotoMemory(const std::uint8_t* data, std::size_t size, const PhotoSettings& settings,
                               const std::string& name, const DecodeOptions& options) {
  ValidatePhotoSettings(settings);
  PhotoSink sink(settings, name);
  DecodePhotoMemory(data, size, settings.Of, name, sink, DecodeOptionsFor(settings, options));
  return sink.Result();
}

PhotoResult Reclassify(const PhotoResult& result, int threshold) {
  return Reclassify(result, std::vector<int>{threshold});
}

PhotoResult Reclassify(const PhotoResult& result, const std::vector<int>& thresholds) {
  if (thresholds.size() != 1 && !(thresholds.size() == 4 && result.Settings.Zonal))
    throw PhotoError(result.Name + ": " + std::to_string(thresholds.size()) +
                     " thresholds given; one, or four with zonal, are taken");
  PhotoResult again;
  again.Name = result.Name;
  again.Width = result.Width;
  again.Height = result.Height;
  again.BitDepth = result.BitDepth;
  again.Settings = result.Settings;
  again.Settings.Threshold = kManualThreshold;
  again.Settings.ManualThreshold = std::clamp(thresholds.front(), 0, 255);
  again.Settings.QuarterThresholds.clear();
  if (thresholds.size() == 4)
    for (int t : thresholds) again.Settings.QuarterThresholds.push_back(std::clamp(t, 0, 255));
  again.Mask = result.Mask;
  again.MaskHow = result.MaskHow;
  again.Rings = result.Rings;
  again.Segments = result.Segments;
  again.Orientation = result.Orientation;
  again.ZeroCode = result.ZeroCode;
  again.BinOfCode = result.BinOfCode;
  again.Warnings.assign(result.Warnings.begin(),
                        result.Warnings.begin() + static_cast<std::ptrdiff_t>(result.PhotoWarnings));
  again.CodeLow = result.CodeLow;
  again.CodeHigh = result.CodeHigh;
  Finish(again, result.Histograms);
  return again;
}

int ReducePlane(const ChannelPlane& plane, int max_side, ChannelPlane& reduced) {
  const int side = std::max(plane.Width, plane.Height);
  const int step = std::max(1, (side + max_side - 1) / std::max(1, max_side));
  reduced.Width = (plane.Width + step - 1) / step;
  reduced.Height = (plane.Height + step - 1) / step;
  reduced.BitDepth = plane.BitDepth;
  reduced.Colour = plane.Colour;
  reduced.Of = plane.Of;
  reduced.CodeMax = plane.CodeMax;
  reduced.Codes.resize(static_cast<std::size_t>(reduced.Width) * static_cast<std::size_t>(reduced.Height));
  std::uint16_t* out = reduced.Codes.data();
  for (int y = 0; y < plane.Height; y += step)
    for (int x = 0; x < plane.Width; x += step) *out++ = plane.At(x, y);
  return step;
}

std::vector<std::uint8_t> ClassifyReduced(const ChannelPlane& reduced, int step, const PhotoResult& result) {
  std::vector<std::uint8_t> classes(reduced.Codes.size(), 0);
  if (result.BinOfCode.empty() || result.Thresholds.empty()) return classes;
  const Circle& m = result.Mask;
  const double R2 = m.Radius * m.Radius;
  const bool zonal = result.Thresholds.size() == 4;
  const Compass compass(result.Settings, m);
  std::size_t i = 0;
  for (int y = 0; y < reduced.Height; ++y) {
    const double dy = static_cast<double>(y) * step + 0.5 - m.Y;
    for (int x = 0; x < reduced.Width; ++x, ++i) {
      const double dx = static_cast<double>(x) * step + 0.5 - m.X;
      if (dx * dx + dy * dy > R2 || compass.Excluded(dx, dy)) continue;
      const std::uint16_t code = reduced.Codes[i];
      if (code >= result.BinOfCode.size()) continue;
      const int zone = zonal ? compass.Zone(compass.Pseudo(dx, dy)) : 0;
      classes[i] = result.BinOfCode[code] > result.Thresholds[static_cast<std::size_t>(zone)] ? 2 : 1;
    }
  }
  return classes;
}

std::string MeasurementFileText(const PhotoResult& result) {
  // The header is one line whose first word is no number, so the reader
  // skips it as a header.
  std::string text = "Photo " + result.Name + " (" + std::to_string(result.Width) + "x" +
                     std::to_string(result.Height) + ", " + std::to_string(result.BitDepth) +
                     "-bit): " + DescribePhotoSettings(result.Settings) +
                     " circle=" + Degrees(result.Mask.X) + "," + Degrees(result.Mask.Y) + "," +
                     Degrees(result.Mask.Radius) + " threshold-value=";
  for (std::size_t i = 0; i < result.Thresholds.size(); ++i)
    text += (i ? "," : "") + std::to_string(result.Thresholds[i]);
  text = HeaderLineText(text + "; one record per ring, columns: angle T SE; " + ProgramVersion()) + "\n";
  for (int c = 1; c <= result.Table.MeasurementCount; ++c) {
    const TMeasurement& r = result.Table[c];
    text += FormatGeneral(r.Angle, '.') + " " + FormatGeneral(r.Transmittance, '.') + " " +
            FormatGeneral(r.Extra, '.') + "\n";
  }
  return text;
}

}  // namespace duroridu::photo
