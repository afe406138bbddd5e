#include "photo/PhotoAnalysis.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <numeric>

#include "input/MeasurementReader.h"
#include "util/FloatingPoint.h"
#include "util/NumberText.h"

namespace duroridu::photo {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kRadian = kPi / 180;
constexpr int kLensTableSize = 4097;

std::string Degrees(double value) {
  return FormatGeneral(value, '.');
}

// The value the measurement file gives back for `value`: its 15-digit text
// read as the reader reads it.
double AsFileHolds(double value) {
  const auto read = ParseFileNumber(FormatGeneral(value, '.'));
  return read ? RoundToDouble(*read) : value;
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

Circle FindImageCircle(const ChannelPlane& plane) {
  const int w = plane.Width, h = plane.Height;
  const std::uint32_t dark = *std::max_element(plane.Codes.begin(), plane.Codes.end()) / 16u;
  std::vector<std::array<double, 2>> edges;
  auto bright = [&](int x, int y) { return plane.At(x, y) > dark; };
  for (int y = 0; y < h; ++y) {
    int x0 = 0, x1 = w - 1;
    while (x0 < w && !bright(x0, y)) ++x0;
    if (x0 == w) continue;
    while (!bright(x1, y)) --x1;
    if (x0 > 0) edges.push_back({static_cast<double>(x0), y + 0.5});
    if (x1 < w - 1) edges.push_back({x1 + 1.0, y + 0.5});
  }
  for (int x = 0; x < w; ++x) {
    int y0 = 0, y1 = h - 1;
    while (y0 < h && !bright(x, y0)) ++y0;
    if (y0 == h) continue;
    while (!bright(x, y1)) --y1;
    if (y0 > 0) edges.push_back({x + 0.5, static_cast<double>(y0)});
    if (y1 < h - 1) edges.push_back({x + 0.5, y1 + 1.0});
  }
  Circle circle;
  const std::string advice = "; give the circle as --mask=X,Y,R";
  if (!FitCircle(edges, circle)) throw PhotoError("no image circle found against a dark frame" + advice);
  // Edge points well inside the circle are dark canopy at the horizon, not
  // the circle's edge: fit again without them.
  std::vector<std::array<double, 2>> outer;
  for (const auto& p : edges)
    if (std::hypot(p[0] - circle.X, p[1] - circle.Y) >= circle.Radius - 3) outer.push_back(p);
  if (!FitCircle(outer, circle)) throw PhotoError("no image circle found against a dark frame" + advice);
  double squares = 0;
  for (const auto& p : outer) {
    const double e = std::hypot(p[0] - circle.X, p[1] - circle.Y) - circle.Radius;
    squares += e * e;
  }
  const double rms = std::sqrt(squares / static_cast<double>(outer.size()));
  if (circle.Radius < std::min(w, h) / 8.0 || rms > 0.01 * circle.Radius + 1 || circle.X < 0 ||
      circle.X > w || circle.Y < 0 || circle.Y > h)
    throw PhotoError("the bright disc found is no clear image circle (centre " +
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
  static const char* const names[] = {"north", "east", "south", "west"};
  return names[zone & 3];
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
  std::vector<double> w1(segments), w2(segments);
  const double n = segments;
  for (int i = 0; i < segments; ++i) {
    w1[i] = 2 * (n - i) / (n * (n + 1));
    double tail = 0;
    for (int j = i + 1; j <= segments; ++j) tail += 1.0 / j;
    w2[i] = tail / n;
  }
  double lxg[2] = {0, 0}, weight[2] = {0, 0};
  for (std::size_t ring = 0; ring < rings.size(); ++ring) {
    std::vector<double> g(cells.begin() + static_cast<std::ptrdiff_t>(ring * segments),
                          cells.begin() + static_cast<std::ptrdiff_t>((ring + 1) * segments));
    std::sort(g.begin(), g.end(), std::greater<double>());
    const double sine = std::sin(rings[ring].Angle * kRadian);
    for (int which = 0; which < 2; ++which) {
      const auto& w = which == 0 ? w1 : w2;
      double large = 0, small = 0;
      for (int i = 0; i < segments; ++i) {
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

namespace {

// The lowest and highest of some codes (Low > High: none yet).
struct CodeRange {
  std::uint16_t Low = 65535, High = 0;
};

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
    const int count = static_cast<int>(rings.size());
    cells_ = count * segments_;
    for (int k = 0; k < count; ++k) {
      const double lo = lens.Radius(rings[k].From, mask.Radius);
      const double hi = lens.Radius(rings[k].To, mask.Radius);
      if (breaks_.empty() || lo * lo > breaks_.back()) {
        breaks_.push_back(lo * lo);
        ring_after_.push_back(k);
      } else {
        ring_after_.back() = k;
      }
      breaks_.push_back(hi * hi);
      ring_after_.push_back(-1);
    }
    // The outer limit of the last ring is closed.
    breaks_.back() = std::nextafter(breaks_.back(), HUGE_VAL);
    rays_ = compass_.Rays();
    if (zones_ == 4) rays_.insert(rays_.end(), compass_.ZoneRays().begin(), compass_.ZoneRays().end());
    counts_.assign(Bytes(Keys(), values_) / sizeof(std::uint32_t), 0);
  }

  int Keys() const { return (cells_ + 1) * zones_; }
  int Cells() const { return cells_; }
  int Zones() const { return zones_; }
  int Values() const { return values_; }

  // The bytes a counter of `keys` keys and `values` values takes.
  static std::size_t Bytes(int keys, int values) {
    return Copies(values) * static_cast<std::size_t>(keys) * static_cast<std::size_t>(values) *
           sizeof(std::uint32_t);
  }

  // Row y of `width` codes; a pixel's value is map[code], or the code itself
  // without a map. With `outside`, the lowest and highest code of the pixels
  // outside the mask widen that range.
  void AddRow(int y, int width, const std::uint16_t* codes, const std::uint8_t* map,
              CodeRange* outside = nullptr) {
    const double dy = y + 0.5 - mask_.Y;
    auto count_outside = [&](int from, int to) {
      if (!outside) return;
      // A reduction, which the compiler vectorises.
      std::uint16_t low = outside->Low, high = outside->High;
      for (int x = from; x < to; ++x) {
        low = std::min(low, codes[x]);
        high = std::max(high, codes[x]);
      }
      outside->Low = low;
      outside->High = high;
    };
    int x0 = 0, x1 = -1;
    if (!InsideSpan(dy, width, x0, x1)) return count_outside(0, width);
    count_outside(0, x0);
    count_outside(x1 + 1, width);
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
        count_outside(x, end);
      else
        CountRun(key, codes, map, x, end);
      x = end;
    }
  }

 private:
  static std::size_t Copies(int values) { return values <= 1024 ? 4 : 1; }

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
    const std::size_t copy = Copies(values_) == 4 ? static_cast<std::size_t>(Keys()) * values : 0;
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
    for (std::size_t c = 1; c < Copies(values_); ++c)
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
  result.Rings = RingsOf(settings);
  result.Segments = settings.Segments;
  result.Orientation = shape.Orientation;
  result.ZeroCode = shape.ZeroCode;
  return result;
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
  const int zones = settings.Zonal ? 4 : 1, cells = static_cast<int>(result.Rings.size()) * result.Segments;
  for (int zone = 0; zone < zones; ++zone) {
    std::vector<std::uint64_t> h(256, 0);
    for (int c = -1; c < cells; ++c)
      for (int i = 0; i < 256; ++i) h[i] += BinsOf(result, c, zone)[i];
    int t = settings.ManualThreshold;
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

// Pixels and sky pixels per cell, the measured gap fractions, the openness
// and the gap fraction of each ring.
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
  std::int64_t all = 0, sky = 0;
  for (int c = 0; c < cells; ++c) {
    const int ring = c / segments, segment = c % segments;
    if (result.Pixels[c] < kMinCellPixels)
      throw PhotoError(result.Name + ": ring " + std::to_string(ring + 1) + " (" +
                       Degrees(result.Rings[ring].From) + "-" + Degrees(result.Rings[ring].To) +
                       " degrees), segment " + std::to_string(segment + 1) + " holds " +
                       std::to_string(result.Pixels[c]) + " pixels inside the mask, fewer than the " +
                       std::to_string(kMinCellPixels) +
                       " needed; use fewer rings or segments, a larger image or a mask inside the image");
    all += result.Pixels[c];
    sky += result.SkyPixels[c];
    result.GapFractions.push_back(static_cast<double>(result.SkyPixels[c]) /
                                  static_cast<double>(result.Pixels[c]));
  }
  result.Openness = static_cast<double>(sky) / static_cast<double>(all);
  for (int ring = 0; ring < rings; ++ring) {
    std::int64_t n = 0, k = 0;
    for (int s = 0; s < segments; ++s) {
      n += result.Pixels[ring * segments + s];
      k += result.SkyPixels[ring * segments + s];
    }
    result.RingGapFractions.push_back(static_cast<double>(k) / static_cast<double>(n));
  }
}

// The records (empty cells given their value, with a warning) and the
// clumping indexes of their T.
void MakeRecords(PhotoResult& result) {
  const PhotoSettings& settings = result.Settings;
  const int segments = result.Segments, cells = static_cast<int>(result.Rings.size()) * segments;
  std::vector<double> values(cells);
  for (int c = 0; c < cells; ++c) {
    const int ring = c / segments, segment = c % segments;
    const double n = static_cast<double>(result.Pixels[c]);
    double t = result.GapFractions[c];
    if (result.SkyPixels[c] == 0) {
      t = settings.EmptyHalfPixel ? 0.5 / n : settings.EmptyValue;
      result.Warnings.push_back(
          "ring " + std::to_string(ring + 1) + " (" + Degrees(result.Rings[ring].Angle) +
          " degrees), segment " + std::to_string(segment + 1) + ": no sky in its " +
          std::to_string(result.Pixels[c]) + " pixels; T set to " + FormatGeneral(AsFileHolds(t), '.') +
          (settings.EmptyHalfPixel ? " (half a pixel)" : " (the value given)"));
    }
    values[c] = t;
    TMeasurement& record = result.Table[c + 1];
    record.Angle = AsFileHolds(result.Rings[ring].Angle);
    record.Transmittance = AsFileHolds(t);
    record.Extra = AsFileHolds(std::sqrt(t * (1 - t) / n));
  }
  result.Table.MeasurementCount = cells;
  const auto lxg = GapAveragingClumping(values, segments, result.Rings);
  result.LXG1 = lxg[0];
  result.LXG2 = lxg[1];
}

// Thresholds, cells, records and the figures, from 256-bin histograms per key.
void Finish(PhotoResult& result, std::vector<std::uint32_t> histograms) {
  result.Histograms = std::move(histograms);
  ChooseThresholds(result);
  CountCells(result);
  MakeRecords(result);
}

// Streams a decoded photo into the counter without keeping it, where the
// counts per key and code stay small (up to kStreamedBytes: 8-bit photos in
// every channel but luma and gla, 16-bit ones with few cells) and the circle
// needs no look at the image; otherwise keeps the plane for AnalysePlane.
constexpr std::size_t kStreamedBytes = 32u << 20;

class PhotoSink : public RowSink {
 public:
  PhotoSink(const PhotoSettings& settings, const std::string& name) : settings_(settings), name_(name) {}

  std::size_t KeptBytes(const ChannelPlane& shape) const override {
    if (Streams(shape)) return CellCounter::Bytes(Keys(), shape.CodeMax + 1);
    return static_cast<std::size_t>(shape.Width) * static_cast<std::size_t>(shape.Height) * 2;
  }

  void Begin(const ChannelPlane& shape) override {
    shape_ = shape;
    streaming_ = Streams(shape);
    const auto width = static_cast<std::size_t>(shape.Width);
    if (streaming_) {
      result_ = photo::Begin(shape, settings_, name_);
      counter_ = std::make_unique<CellCounter>(result_.Mask, settings_, result_.Rings, shape.CodeMax + 1);
      row_.resize(width);
      outside_ = CodeRange();
    } else {
      shape_.Codes.resize(width * static_cast<std::size_t>(shape.Height));
    }
  }
  std::uint16_t* Row(int y) override {
    return streaming_ ? row_.data() : shape_.Codes.data() + static_cast<std::size_t>(y) * shape_.Width;
  }
  void RowDone(int y) override {
    if (streaming_) counter_->AddRow(y, shape_.Width, row_.data(), nullptr, &outside_);
  }
  void Warn(const std::string& text) override { warnings_.push_back(text); }

  PhotoResult Result() {
    PhotoResult result = streaming_ ? StreamedResult() : AnalysePlane(shape_, settings_, name_);
    result.Warnings.insert(result.Warnings.begin(), warnings_.begin(), warnings_.end());
    return result;
  }

 private:
  int Keys() const {
    const int cells = static_cast<int>(RingsOf(settings_).size()) * settings_.Segments;
    return (cells + 1) * (settings_.Zonal ? 4 : 1);
  }
  bool Streams(const ChannelPlane& shape) const {
    return settings_.Mask != MaskKind::Auto &&
           CellCounter::Bytes(Keys(), shape.CodeMax + 1) <= kStreamedBytes;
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
    // Fold the counts per code into the 256 bins.
    const std::vector<std::uint8_t> bin_of = StretchedBins(shape_, settings_, name_, low, high, any);
    std::vector<std::uint32_t> bins(static_cast<std::size_t>(keys) << 8, 0);
    for (int k = 0; k < keys; ++k)
      for (int c = 0; c < codes; ++c)
        bins[(static_cast<std::size_t>(k) << 8) + bin_of[c]] +=
            counted[static_cast<std::size_t>(k) * codes + c];
    result_.BinOfCode = bin_of;
    Finish(result_, std::move(bins));
    return std::move(result_);
  }

  PhotoSettings settings_;
  std::string name_;
  ChannelPlane shape_;
  bool streaming_ = false;
  PhotoResult result_;
  std::unique_ptr<CellCounter> counter_;
  std::vector<std::uint16_t> row_;
  CodeRange outside_;  // of the codes found outside the mask
  std::vector<std::string> warnings_;
};

}  // namespace

namespace {

// The pixels inside the circle per code.
std::vector<std::uint64_t> CodesInside(const ChannelPlane& plane, const Circle& m) {
  std::vector<std::uint64_t> counts(static_cast<std::size_t>(plane.CodeMax) + 1, 0);
  const double R2 = m.Radius * m.Radius;
  for (int y = 0; y < plane.Height; ++y) {
    const double dy = y + 0.5 - m.Y;
    for (int x = 0; x < plane.Width; ++x) {
      const double dx = x + 0.5 - m.X;
      if (dx * dx + dy * dy <= R2) ++counts[plane.At(x, y)];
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
  result.Warnings = plane.Warnings;
  // Gamma over the whole image.
  const auto [lowest, highest] = std::minmax_element(plane.Codes.begin(), plane.Codes.end());
  NeedContrast(*lowest, *highest, result);
  std::vector<std::uint64_t> inside;  // per code, for a percentile stretch
  if (settings.Stretch == StretchKind::Percentile) inside = CodesInside(plane, result.Mask);
  const std::vector<std::uint8_t> bin_of = StretchedBins(plane, settings, name, *lowest, *highest, inside);
  CellCounter counter(result.Mask, settings, result.Rings, 256);
  for (int y = 0; y < plane.Height; ++y)
    counter.AddRow(y, plane.Width, plane.Codes.data() + static_cast<std::size_t>(y) * plane.Width,
                   bin_of.data());
  result.BinOfCode = bin_of;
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

PhotoResult Reclassify(const PhotoResult& result, int threshold) {
  PhotoResult again;
  again.Name = result.Name;
  again.Width = result.Width;
  again.Height = result.Height;
  again.BitDepth = result.BitDepth;
  again.Settings = result.Settings;
  again.Settings.Threshold = kManualThreshold;
  again.Settings.ManualThreshold = std::clamp(threshold, 0, 255);
  again.Mask = result.Mask;
  again.MaskHow = result.MaskHow;
  again.Rings = result.Rings;
  again.Segments = result.Segments;
  again.Orientation = result.Orientation;
  again.ZeroCode = result.ZeroCode;
  again.BinOfCode = result.BinOfCode;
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
  // skips it as a header; control characters of the name become '?'.
  std::string name = result.Name;
  for (char& c : name)
    if (static_cast<unsigned char>(c) < 32 || c == 127) c = '?';
  std::string text = "Photo " + name + " (" + std::to_string(result.Width) + "x" +
                     std::to_string(result.Height) + ", " + std::to_string(result.BitDepth) +
                     "-bit): " + DescribePhotoSettings(result.Settings) +
                     " circle=" + Degrees(result.Mask.X) + "," + Degrees(result.Mask.Y) + "," +
                     Degrees(result.Mask.Radius) + " threshold-value=";
  for (std::size_t i = 0; i < result.Thresholds.size(); ++i)
    text += (i ? "," : "") + std::to_string(result.Thresholds[i]);
  text += "; columns: angle T SD\n";
  for (int c = 1; c <= result.Table.MeasurementCount; ++c) {
    const TMeasurement& r = result.Table[c];
    text += FormatGeneral(r.Angle, '.') + " " + FormatGeneral(r.Transmittance, '.') + " " +
            FormatGeneral(r.Extra, '.') + "\n";
  }
  return text;
}

}  // namespace duroridu::photo
