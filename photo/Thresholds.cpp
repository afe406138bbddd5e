#include "photo/Thresholds.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <utility>

#include "photo/PhotoImage.h"

namespace duroridu::photo {
namespace {

void NeedTwoValues(const Histogram& h, const char* method) {
  int occupied = 0;
  for (auto count : h) occupied += count > 0;
  if (occupied == 0) throw PhotoError(std::string(method) + " threshold: no pixel inside the mask");
  if (occupied == 1)
    throw PhotoError(std::string(method) +
                     " threshold: every pixel inside the mask has the same value after the gamma "
                     "(an all-sky or all-canopy photo?); give a threshold value instead");
}

[[noreturn]] void NoThreshold(const char* method, const char* why) {
  throw PhotoError(std::string(method) + " threshold: " + why + "; choose another method or give a value");
}

constexpr int kBins = 256;
// Below this a probability counts as zero (the spacing of doubles at 1).
constexpr double kEpsilon = 2.220446049250313e-16;

// The histogram as doubles, 256 bins (a shorter one padded with zeros).
std::vector<double> Counts(const Histogram& h) {
  std::vector<double> c(kBins, 0.0);
  for (std::size_t i = 0; i < h.size() && i < kBins; ++i) c[i] = static_cast<double>(h[i]);
  return c;
}

// The histogram as probabilities p_i = n_i / N.
std::vector<double> Probabilities(const Histogram& h) {
  std::vector<double> p = Counts(h);
  double total = 0;
  for (double v : p) total += v;
  for (double& v : p) v /= total;
  return p;
}

// Cumulative probabilities P1(t) = sum_{i<=t} p_i.
std::vector<double> Cumulative(const std::vector<double>& p) {
  std::vector<double> c(p.size());
  double sum = 0;
  for (std::size_t i = 0; i < p.size(); ++i) c[i] = sum += p[i];
  return c;
}

int FirstOccupied(const std::vector<double>& c) {
  int i = 0;
  while (i < kBins - 1 && c[i] == 0) ++i;
  return i;
}

int LastOccupied(const std::vector<double>& c) {
  int i = kBins - 1;
  while (i > 0 && c[i] == 0) --i;
  return i;
}

// The bins where both classes of the entropy methods hold some probability:
// from the first t with P1(t) > 0 to the last with 1 - P1(t) > 0.
std::pair<int, int> EntropyRange(const std::vector<double>& P1) {
  int first = 0, last = kBins - 1;
  for (int i = 0; i < kBins; ++i)
    if (std::fabs(P1[i]) >= kEpsilon) {
      first = i;
      break;
    }
  for (int i = kBins - 1; i >= first; --i)
    if (std::fabs(1.0 - P1[i]) >= kEpsilon) {
      last = i;
      break;
    }
  return {first, last};
}

// The number of strict local maxima of a smoothed histogram (bins 1..254).
bool Bimodal(const std::vector<double>& y) {
  int modes = 0;
  for (int i = 1; i < kBins - 1; ++i)
    if (y[i - 1] < y[i] && y[i + 1] < y[i] && ++modes > 2) return false;
  return modes == 2;
}

// Prewitt & Mendelsohn's smoothing: a three-bin running mean (zero beyond
// both ends), repeated until the histogram has exactly two maxima.
std::vector<double> SmoothToTwoModes(const Histogram& h, const char* method) {
  std::vector<double> y = Counts(h);
  for (int iteration = 0; !Bimodal(y); ++iteration) {
    if (iteration >= 10000) NoThreshold(method, "the histogram does not smooth into two peaks");
    std::vector<double> next(kBins);
    for (int i = 0; i < kBins; ++i)
      next[i] = ((i > 0 ? y[i - 1] : 0.0) + y[i] + (i < kBins - 1 ? y[i + 1] : 0.0)) / 3;
    y = std::move(next);
  }
  return y;
}

// The mean bin of bins lo..hi, or 0 when they hold no pixel.
double MeanBin(const std::vector<double>& c, int lo, int hi) {
  double n = 0, s = 0;
  for (int i = lo; i <= hi; ++i) {
    n += c[i];
    s += i * c[i];
  }
  return n > 0 ? s / n : 0.0;
}

// ---- The methods ----------------------------------------------------------------

// ImageJ's original iterative intermeans (Ridler & Calvard's idea as ImageJ
// runs it): the empty bins 0 and 255 are dropped, a mode more than twice as
// high as the next highest bin is cut to 1.5 times that bin, then T moves up
// from the lowest occupied bin until T + 1 exceeds
// r = (mean below T + mean above T) / 2; the threshold is r rounded.
int DefaultThreshold(const Histogram& histogram) {
  NeedTwoValues(histogram, "Default");
  std::vector<double> c = Counts(histogram);
  int mode = 0;
  for (int i = 1; i < kBins; ++i)
    if (c[i] > c[mode]) mode = i;
  double second = 0;
  for (int i = 0; i < kBins; ++i)
    if (i != mode) second = std::max(second, c[i]);
  if (c[mode] > second * 2 && second != 0)
    c[mode] = static_cast<double>(static_cast<long long>(second * 1.5));
  c[0] = c[kBins - 1] = 0;
  const int lo = FirstOccupied(c), hi = LastOccupied(c);
  if (lo >= hi) return kBins / 2;
  int moving = lo;
  double result = 0;
  do {
    result = (MeanBin(c, lo, moving) + MeanBin(c, moving + 1, hi)) / 2;
    ++moving;
  } while (moving + 1 <= result && moving < hi - 1);
  return static_cast<int>(std::lround(result));
}

// Huang L.-K., Wang M.-J.J. (1995): the t minimising the fuzziness
// sum_i n_i S(mu(i)), with membership mu(i) = 1 / (1 + |i - m_c| / C) to the
// mean m_c of i's class, C = last - first occupied bin, and Shannon's
// S(x) = -x ln x - (1 - x) ln(1 - x).
int HuangThreshold(const Histogram& histogram) {
  NeedTwoValues(histogram, "Huang");
  const std::vector<double> c = Counts(histogram);
  const int first = FirstOccupied(c), last = LastOccupied(c);
  const double spread = last - first;
  std::vector<double> mean0(kBins, 0.0), mean1(kBins, 0.0);
  double s = 0, n = 0;
  for (int t = first; t <= last; ++t) {
    s += t * c[t];
    n += c[t];
    mean0[t] = s / n;
  }
  s = n = 0;
  for (int t = last; t > first; --t) {
    s += t * c[t];
    n += c[t];
    mean1[t - 1] = s / n;
  }
  auto fuzziness = [&](int i, double mean) {
    const double mu = 1 / (1 + std::fabs(i - mean) / spread);
    if (mu < 1e-06 || mu > 0.999999) return 0.0;
    return c[i] * (-mu * std::log(mu) - (1 - mu) * std::log(1 - mu));
  };
  int threshold = first;
  double best = std::numeric_limits<double>::max();
  for (int t = first; t <= last; ++t) {
    double entropy = 0;
    for (int i = first; i <= t; ++i) entropy += fuzziness(i, mean0[t]);
    for (int i = t + 1; i <= last; ++i) entropy += fuzziness(i, mean1[t]);
    if (entropy < best) {
      best = entropy;
      threshold = t;
    }
  }
  return threshold;
}

// Prewitt J.M.S., Mendelsohn M.L. (1966): smooth to two peaks j < k; the
// threshold is floor((j + k) / 2).
int IntermodesThreshold(const Histogram& histogram) {
  NeedTwoValues(histogram, "Intermodes");
  const std::vector<double> y = SmoothToTwoModes(histogram, "Intermodes");
  int sum = 0;
  for (int i = 1; i < kBins - 1; ++i)
    if (y[i - 1] < y[i] && y[i + 1] < y[i]) sum += i;
  return sum / 2;
}

// Ridler & Calvard's intermeans as ImageJ's IsoData runs it: the lowest G
// above the first occupied bin (bin 0 aside) with
//   G = round((floor(L) + floor(H)) / 2),  halves rounded up,
// where L is the mean of the pixels darker than G and H the mean of those
// brighter than G (bin G itself in neither). The means are truncated to
// whole values before they are averaged, as ImageJ does; the sums are
// exact 64-bit integers here (ImageJ's 32-bit sums would overflow on a
// photo of more than about 8 megapixels).
int IsoDataThreshold(const Histogram& histogram) {
  NeedTwoValues(histogram, "IsoData");
  std::uint64_t count[kBins] = {}, moment[kBins] = {};  // of the bins 0..i
  std::uint64_t n = 0, m = 0;
  for (int i = 0; i < kBins; ++i) {
    const std::uint64_t c = i < static_cast<int>(histogram.size()) ? histogram[i] : 0;
    count[i] = n += c;
    moment[i] = m += c * static_cast<std::uint64_t>(i);
  }
  int g = 0;
  for (int i = 1; i < kBins; ++i)
    if (count[i] > count[i - 1]) {
      g = i + 1;
      break;
    }
  for (;; ++g) {
    if (g > kBins - 2) NoThreshold("IsoData", "the iteration found no threshold");
    const std::uint64_t below = count[g - 1], above = n - count[g];
    if (below == 0 || above == 0) continue;
    const std::uint64_t low = moment[g - 1] / below, high = (m - moment[g]) / above;
    if (static_cast<std::uint64_t>(g) == (low + high + 1) / 2) return g;
  }
}

// Li C.H., Lee C.K. (1993); Li C.H., Tam P.K.S. (1998): minimum cross
// entropy by iteration, T_{n+1} = round((mu_b - mu_o) / (ln mu_b - ln mu_o))
// with mu_b, mu_o the means at or below and above T_n, from the mean until
// T moves by no more than half a bin.
int LiThreshold(const Histogram& histogram) {
  NeedTwoValues(histogram, "Li");
  const std::vector<double> c = Counts(histogram);
  const double mean = MeanBin(c, 0, kBins - 1);
  double next = mean, old = 0;
  int threshold = 0;
  do {
    old = next;
    threshold = static_cast<int>(old + 0.5);
    const double back = MeanBin(c, 0, threshold), object = MeanBin(c, threshold + 1, kBins - 1);
    const double temp = (back - object) / (std::log(back) - std::log(object));
    next = temp < -kEpsilon ? static_cast<int>(temp - 0.5) : static_cast<int>(temp + 0.5);
  } while (std::fabs(next - old) > 0.5);
  return threshold;
}

// Shannon's entropy -sum (p_i / P) ln(p_i / P) of bins lo..hi.
double ShannonEntropy(const std::vector<double>& p, int lo, int hi, double P) {
  double e = 0;
  for (int i = lo; i <= hi; ++i)
    if (p[i] != 0) e -= p[i] / P * std::log(p[i] / P);
  return e;
}

// Kapur J.N., Sahoo P.K., Wong A.K.C. (1985): the t maximising the sum of
// the two classes' Shannon entropies.
int MaxEntropyBin(const std::vector<double>& p, const std::vector<double>& P1) {
  const auto [first, last] = EntropyRange(P1);
  int threshold = -1;
  double best = -std::numeric_limits<double>::max();
  for (int t = first; t <= last; ++t) {
    const double total = ShannonEntropy(p, 0, t, P1[t]) + ShannonEntropy(p, t + 1, kBins - 1, 1.0 - P1[t]);
    if (total > best) {
      best = total;
      threshold = t;
    }
  }
  return threshold;
}

int MaxEntropyThreshold(const Histogram& histogram) {
  NeedTwoValues(histogram, "MaxEntropy");
  const std::vector<double> p = Probabilities(histogram);
  return MaxEntropyBin(p, Cumulative(p));
}

// Glasbey C.A. (1993): the mean grey level, floored.
int MeanThreshold(const Histogram& histogram) {
  NeedTwoValues(histogram, "Mean");
  return static_cast<int>(std::floor(MeanBin(Counts(histogram), 0, kBins - 1)));
}

// Kittler J., Illingworth J. (1986), minimum error, by Glasbey's iteration:
// from the mean, T = floor of the root (w1 + sqrt(w1^2 - w0 w2)) / w0 of the
// two fitted normals' equal-density equation, until T repeats.
int MinErrorThreshold(const Histogram& histogram) {
  NeedTwoValues(histogram, "MinError");
  const std::vector<double> c = Counts(histogram);
  std::vector<double> A(kBins), B(kBins), C(kBins);
  double a = 0, b = 0, cc = 0;
  for (int i = 0; i < kBins; ++i) {
    a += c[i];
    b += i * c[i];
    cc += static_cast<double>(i) * i * c[i];
    A[i] = a;
    B[i] = b;
    C[i] = cc;
  }
  const int end = kBins - 1;
  int threshold = static_cast<int>(std::floor(B[end] / A[end]));
  int previous = -2;
  while (threshold != previous) {
    const int t = threshold;
    const double mu = B[t] / A[t], nu = (B[end] - B[t]) / (A[end] - A[t]);
    const double p = A[t] / A[end], q = (A[end] - A[t]) / A[end];
    const double sigma2 = C[t] / A[t] - mu * mu, tau2 = (C[end] - C[t]) / (A[end] - A[t]) - nu * nu;
    const double w0 = 1.0 / sigma2 - 1.0 / tau2, w1 = mu / sigma2 - nu / tau2;
    const double w2 = mu * mu / sigma2 - nu * nu / tau2 + std::log10((sigma2 * q * q) / (tau2 * p * p));
    const double square = w1 * w1 - w0 * w2;
    if (square < 0) break;
    previous = threshold;
    const double root = (w1 + std::sqrt(square)) / w0;
    threshold = std::isnan(root) ? previous : static_cast<int>(std::floor(root));
  }
  return threshold;
}

// Prewitt J.M.S., Mendelsohn M.L. (1966): smooth to two peaks; the
// threshold is the valley bin between them.
int MinimumThreshold(const Histogram& histogram) {
  NeedTwoValues(histogram, "Minimum");
  const std::vector<double> y = SmoothToTwoModes(histogram, "Minimum");
  for (int i = 1; i < kBins - 1; ++i)
    if (y[i - 1] > y[i] && y[i + 1] >= y[i]) return i;
  NoThreshold("Minimum", "the histogram has no valley");
}

// Tsai W.-H. (1985): the threshold keeping the first three moments m1..m3 of
// the histogram in the two-level image. z0, z1 are the roots of
// z^2 + c1 z + c0 with c0 = (m1 m3 - m2^2) / cd, c1 = (m1 m2 - m3) / cd,
// cd = m2 - m1^2; the fraction below is p0 = (z1 - m1) / (z1 - z0); the
// threshold is the first bin whose cumulative probability exceeds p0.
int MomentsThreshold(const Histogram& histogram) {
  NeedTwoValues(histogram, "Moments");
  const std::vector<double> p = Probabilities(histogram);
  double m1 = 0, m2 = 0, m3 = 0;
  for (int i = 0; i < kBins; ++i) {
    m1 += i * p[i];
    m2 += static_cast<double>(i) * i * p[i];
    m3 += static_cast<double>(i) * i * i * p[i];
  }
  const double cd = m2 - m1 * m1;
  const double c0 = (-m2 * m2 + m1 * m3) / cd, c1 = (-m3 + m2 * m1) / cd;
  const double z0 = 0.5 * (-c1 - std::sqrt(c1 * c1 - 4.0 * c0));
  const double z1 = 0.5 * (-c1 + std::sqrt(c1 * c1 - 4.0 * c0));
  const double p0 = (z1 - m1) / (z1 - z0);
  double sum = 0;
  for (int i = 0; i < kBins; ++i) {
    sum += p[i];
    if (sum > p0) return i;
  }
  return kBins - 1;
}

// Doyle W. (1962): the bin whose cumulative fraction is nearest one half
// (the first of equals).
int PercentileThreshold(const Histogram& histogram) {
  NeedTwoValues(histogram, "Percentile");
  const std::vector<double> P1 = Cumulative(Probabilities(histogram));
  int threshold = -1;
  double nearest = 1.0;
  for (int i = 0; i < kBins; ++i) {
    const double d = std::fabs(P1[i] - 0.5);
    if (d < nearest) {
      nearest = d;
      threshold = i;
    }
  }
  return threshold;
}

// Renyi's entropy of order alpha != 1 of bins lo..hi:
// ln(sum (p_i / P)^alpha) / (1 - alpha).
double RenyiEntropy(const std::vector<double>& p, int lo, int hi, double P, double alpha) {
  double e = 0;
  for (int i = lo; i <= hi; ++i) e += alpha == 0.5 ? std::sqrt(p[i] / P) : std::pow(p[i] / P, alpha);
  return e > 0 ? std::log(e) / (1 - alpha) : 0.0;
}

int RenyiBin(const std::vector<double>& p, const std::vector<double>& P1, double alpha) {
  const auto [first, last] = EntropyRange(P1);
  int threshold = 0;
  double best = 0;
  for (int t = first; t <= last; ++t) {
    const double total =
        RenyiEntropy(p, 0, t, P1[t], alpha) + RenyiEntropy(p, t + 1, kBins - 1, 1.0 - P1[t], alpha);
    if (total > best) {
      best = total;
      threshold = t;
    }
  }
  return threshold;
}

// Kapur, Sahoo & Wong (1985) with Sahoo P., Wilkins C., Yeager J. (1997):
// the thresholds t1 <= t2 <= t3 of Renyi's entropy of orders 0.5, 1 and 2,
// weighted: T = floor(t1 (P1(t1) + w b1 / 4) + t2 w b2 / 4 + t3 (1 - P1(t3)
// + w b3 / 4)) with w = P1(t3) - P1(t1) and (b1, b2, b3) by how close the
// three lie (within 5 bins).
int RenyiEntropyThreshold(const Histogram& histogram) {
  NeedTwoValues(histogram, "RenyiEntropy");
  const std::vector<double> p = Probabilities(histogram);
  const std::vector<double> P1 = Cumulative(p);
  int t[3] = {RenyiBin(p, P1, 0.5), MaxEntropyBin(p, P1), RenyiBin(p, P1, 2.0)};
  std::sort(t, t + 3);
  int b1 = 1, b2 = 2, b3 = 1;
  if (std::abs(t[0] - t[1]) <= 5) {
    if (std::abs(t[1] - t[2]) <= 5) {
      b1 = 1, b2 = 2, b3 = 1;
    } else {
      b1 = 0, b2 = 1, b3 = 3;
    }
  } else if (std::abs(t[1] - t[2]) <= 5) {
    b1 = 3, b2 = 1, b3 = 0;
  }
  const double omega = P1[t[2]] - P1[t[0]];
  return static_cast<int>(t[0] * (P1[t[0]] + 0.25 * omega * b1) + 0.25 * t[1] * omega * b2 +
                          t[2] * (1.0 - P1[t[2]] + 0.25 * omega * b3));
}

// Shanbhag A.G. (1994): the t where the two classes' fuzzy information
// measures are closest, with memberships 1 - P1(i-1) / (2 P1(t)) below and
// 1 - P2(i) / (2 P2(t)) above, P2 = 1 - P1.
int ShanbhagThreshold(const Histogram& histogram) {
  NeedTwoValues(histogram, "Shanbhag");
  const std::vector<double> p = Probabilities(histogram);
  const std::vector<double> P1 = Cumulative(p);
  const auto [first, last] = EntropyRange(P1);
  int threshold = -1;
  double best = std::numeric_limits<double>::max();
  for (int t = first; t <= last; ++t) {
    double back = 0, term = 0.5 / P1[t];
    for (int i = 1; i <= t; ++i) back -= p[i] * std::log(1.0 - term * P1[i - 1]);
    back *= term;
    double object = 0;
    term = 0.5 / (1.0 - P1[t]);
    for (int i = t + 1; i < kBins; ++i) object -= p[i] * std::log(1.0 - term * (1.0 - P1[i]));
    object *= term;
    const double gap = std::fabs(back - object);
    if (gap < best) {
      best = gap;
      threshold = t;
    }
  }
  return threshold;
}

// Zack G.W., Rogers W.E., Latt S.A. (1977): a line from the histogram's
// peak to the far end of its longer tail (one bin beyond the last occupied
// one); the threshold is the bin farthest below that line, one bin towards
// the tail's end.
int TriangleThreshold(const Histogram& histogram) {
  NeedTwoValues(histogram, "Triangle");
  std::vector<double> c = Counts(histogram);
  int lo = FirstOccupied(c);
  if (lo > 0) --lo;
  int hi = LastOccupied(c);
  if (hi < kBins - 1) ++hi;
  int peak = 0;
  for (int i = 0; i < kBins; ++i)
    if (c[i] > c[peak]) peak = i;
  const bool flipped = (peak - lo) < (hi - peak);
  if (flipped) {
    std::reverse(c.begin(), c.end());
    lo = kBins - 1 - hi;
    peak = kBins - 1 - peak;
  }
  if (lo == peak) return flipped ? kBins - 1 - lo : lo;
  double nx = c[peak], ny = lo - peak;
  const double length = std::sqrt(nx * nx + ny * ny);
  nx /= length;
  ny /= length;
  const double d = nx * lo + ny * c[lo];
  int split = lo;
  double farthest = 0;
  for (int i = lo + 1; i <= peak; ++i) {
    const double distance = nx * i + ny * c[i] - d;
    if (distance > farthest) {
      farthest = distance;
      split = i;
    }
  }
  --split;
  return flipped ? kBins - 1 - split : split;
}

// Yen J.C., Chang F.J., Chang S. (1995): the t maximising the entropic
// correlation -ln(sum_{i<=t} p_i^2 * sum_{i>t} p_i^2) + 2 ln(P1(t) (1 - P1(t))).
int YenThreshold(const Histogram& histogram) {
  NeedTwoValues(histogram, "Yen");
  const std::vector<double> p = Probabilities(histogram);
  const std::vector<double> P1 = Cumulative(p);
  std::vector<double> below(kBins), above(kBins);
  double s = 0;
  for (int i = 0; i < kBins; ++i) below[i] = s += p[i] * p[i];
  s = 0;
  for (int i = kBins - 1; i >= 0; --i) {
    above[i] = s;
    s += p[i] * p[i];
  }
  int threshold = -1;
  double best = -std::numeric_limits<double>::max();
  for (int t = 0; t < kBins; ++t) {
    const double squares = below[t] * above[t], split = P1[t] * (1.0 - P1[t]);
    const double crit =
        -1.0 * (squares > 0.0 ? std::log(squares) : 0.0) + 2 * (split > 0.0 ? std::log(split) : 0.0);
    if (crit > best) {
      best = crit;
      threshold = t;
    }
  }
  return threshold;
}

}  // namespace

int OtsuThreshold(const Histogram& h) {
  NeedTwoValues(h, "Otsu");
  const int bins = static_cast<int>(h.size());
  long double total = 0, sum = 0;
  for (int i = 0; i < bins; ++i) {
    total += h[i];
    sum += static_cast<long double>(i) * h[i];
  }
  long double w0 = 0, sum0 = 0, best = -1;
  int chosen = 0;
  for (int k = 0; k < bins - 1; ++k) {
    w0 += h[k];
    sum0 += static_cast<long double>(k) * h[k];
    const long double w1 = total - w0;
    if (w0 == 0 || w1 == 0) continue;
    const long double d = sum0 / w0 - (sum - sum0) / w1;
    const long double between = w0 * w1 * d * d;
    if (between >= best) {
      best = between;
      chosen = k;
    }
  }
  return chosen;
}

int RidlerThreshold(const Histogram& h) {
  NeedTwoValues(h, "Ridler");
  const int bins = static_cast<int>(h.size());
  long double total = 0, sum = 0;
  for (int i = 0; i < bins; ++i) {
    total += h[i];
    sum += static_cast<long double>(i) * h[i];
  }
  int t = static_cast<int>(std::floor(sum / total));
  // Both classes must hold pixels: keep T between the lowest and the
  // highest occupied bins.
  int lowest = 0, highest = bins - 1;
  while (h[lowest] == 0) ++lowest;
  while (h[highest] == 0) --highest;
  std::vector<bool> seen(bins, false);
  for (;;) {
    t = std::clamp(t, lowest, highest - 1);
    if (seen[t]) return t;
    seen[t] = true;
    long double n0 = 0, s0 = 0;
    for (int i = 0; i <= t; ++i) {
      n0 += h[i];
      s0 += static_cast<long double>(i) * h[i];
    }
    const long double mean0 = s0 / n0, mean1 = (sum - s0) / (total - n0);
    t = static_cast<int>(std::floor((mean0 + mean1) / 2));
  }
}

namespace {

// Rosin P.L. (2001)'s corner of one side of a mode: the bin in lo..hi
// lying farthest below the line through (peak, height) and (end, 0).
int RosinCorner(const std::vector<double>& c, int peak, double height, int end, int lo, int hi) {
  const double dx = end - peak, dy = -height;
  const double length = std::sqrt(dx * dx + dy * dy);
  int corner = lo;
  double farthest = -std::numeric_limits<double>::max();
  for (int i = lo; i <= hi; ++i) {
    const double below = (height + dy / dx * (i - peak) - c[i]) * std::fabs(dx) / length;
    if (below > farthest) {
      farthest = below;
      corner = i;
    }
  }
  return corner;
}

// Macfarlane C. (2011), two corners: the canopy peak (the highest bin at or
// below Ridler's intermeans threshold T) and the sky peak (the highest above
// it), each cut to the mean bin height when higher (Macfarlane's slope
// reduction); Rosin's corner on the inner side of each, the line running
// to the empty bin beyond the histogram's far end, the canopy corner in
// the peak's bins up to T, the sky corner above T up to the sky peak; the
// threshold is midway between the two corners, floored.
int TwoCornerThreshold(const Histogram& histogram) {
  NeedTwoValues(histogram, "Two-corner");
  const std::vector<double> c = Counts(histogram);
  const int split = RidlerThreshold(histogram);
  const int first = FirstOccupied(c), last = LastOccupied(c);
  int low = first, high = last;
  for (int i = first; i <= split; ++i)
    if (c[i] > c[low]) low = i;
  for (int i = last; i > split; --i)
    if (c[i] >= c[high]) high = i;
  if (high - low < 2) return split;
  double mean = 0;
  for (int i = first; i <= last; ++i) mean += c[i];
  mean /= last - first + 1;
  const double lowHeight = std::min(c[low], mean), highHeight = std::min(c[high], mean);
  const int lowCorner = RosinCorner(c, low, lowHeight, std::min(last + 1, kBins - 1), low + 1, split);
  const int highCorner = RosinCorner(c, high, highHeight, std::max(first - 1, 0), split + 1, high - 1);
  return (lowCorner + highCorner) / 2;
}

}  // namespace

const std::vector<ThresholdEntry>& ThresholdMethods() {
  static const std::vector<ThresholdEntry> methods = {
      {"default", "Default (ImageJ's IsoData)",
       "ImageJ's original iterative intermeans, after Ridler T.W., Calvard S. 1978. Picture thresholding "
       "using an iterative selection method. IEEE Trans. Syst. Man Cybern. 8: 630-632",
       DefaultThreshold},
      {"huang", "Huang",
       "Huang L.-K., Wang M.-J.J. 1995. Image thresholding by minimizing the measures of fuzziness. Pattern "
       "Recognition 28: 41-51",
       HuangThreshold},
      {"intermodes", "Intermodes",
       "Prewitt J.M.S., Mendelsohn M.L. 1966. The analysis of cell images. Annals of the New York Academy of "
       "Sciences 128: 1035-1053",
       IntermodesThreshold},
      {"isodata", "IsoData",
       "Ridler T.W., Calvard S. 1978. Picture thresholding using an iterative selection method. IEEE Trans. "
       "Syst. Man Cybern. 8: 630-632, as ImageJ's IsoData",
       IsoDataThreshold},
      {"li", "Li",
       "Li C.H., Tam P.K.S. 1998. An iterative algorithm for minimum cross entropy thresholding. Pattern "
       "Recognition Letters 19: 771-776",
       LiThreshold},
      {"maxentropy", "MaxEntropy",
       "Kapur J.N., Sahoo P.K., Wong A.K.C. 1985. A new method for gray-level picture thresholding using the "
       "entropy of the histogram. Computer Vision, Graphics and Image Processing 29: 273-285",
       MaxEntropyThreshold},
      {"mean", "Mean",
       "Glasbey C.A. 1993. An analysis of histogram-based thresholding algorithms. CVGIP: Graphical Models "
       "and Image Processing 55: 532-537",
       MeanThreshold},
      {"minerror", "MinError(I)",
       "Kittler J., Illingworth J. 1986. Minimum error thresholding. Pattern Recognition 19: 41-47",
       MinErrorThreshold},
      {"minimum", "Minimum",
       "Prewitt J.M.S., Mendelsohn M.L. 1966. The analysis of cell images. Annals of the New York Academy of "
       "Sciences 128: 1035-1053",
       MinimumThreshold},
      {"moments", "Moments",
       "Tsai W. 1985. Moment-preserving thresholding: a new approach. Computer Vision, Graphics, and Image "
       "Processing 29: 377-393",
       MomentsThreshold},
      {"otsu", "Otsu",
       "Otsu N. 1979. A threshold selection method from gray-level histograms. IEEE Trans. Syst. Man Cybern. "
       "9: 62-66",
       OtsuThreshold},
      {"percentile", "Percentile",
       "Doyle W. 1962. Operations useful for similarity-invariant pattern recognition. Journal of the ACM 9: "
       "259-267",
       PercentileThreshold},
      {"renyientropy", "RenyiEntropy",
       "Sahoo P., Wilkins C., Yeager J. 1997. Threshold selection using Renyi's entropy. Pattern Recognition "
       "30: 71-84",
       RenyiEntropyThreshold},
      {"shanbhag", "Shanbhag",
       "Shanbhag A.G. 1994. Utilization of information measure as a means of image thresholding. CVGIP: "
       "Graphical Models and Image Processing 56: 414-419",
       ShanbhagThreshold},
      {"triangle", "Triangle",
       "Zack G.W., Rogers W.E., Latt S.A. 1977. Automatic measurement of sister chromatid exchange "
       "frequency. "
       "Journal of Histochemistry and Cytochemistry 25: 741-753",
       TriangleThreshold},
      {"yen", "Yen",
       "Yen J.C., Chang F.J., Chang S. 1995. A new criterion for automatic multilevel thresholding. IEEE "
       "Trans. Image Processing 4: 370-378",
       YenThreshold},
      {"ridler", "Ridler",
       "Ridler T.W., Calvard S. 1978. Picture thresholding using an iterative selection method. IEEE Trans. "
       "Syst. Man Cybern. 8: 630-632",
       RidlerThreshold},
      {"two-corner", "Two-corner",
       "Macfarlane C. 2011. Classification method of mixed pixels does not affect canopy metrics from "
       "digital "
       "images of forest overstorey. Agricultural and Forest Meteorology 151: 833-840; Rosin P.L. 2001. "
       "Unimodal thresholding. Pattern Recognition 34: 2083-2096",
       TwoCornerThreshold},
      {"manual", "Manual", "the value given, 0-255", nullptr},
  };
  return methods;
}

const ThresholdEntry* FindThresholdMethod(const std::string& name) {
  std::string lower = name;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // The spellings other tools use for the same methods.
  if (lower == "minerror(i)") lower = "minerror";
  if (lower == "ij_isodata") lower = "default";
  for (const auto& method : ThresholdMethods())
    if (lower == method.Name) return &method;
  return nullptr;
}

std::string ThresholdMethodNames() {
  std::vector<std::string> names;
  for (const auto& method : ThresholdMethods())
    if (method.Find) names.emplace_back(method.Name);
  std::string text;
  for (std::size_t i = 0; i < names.size(); ++i)
    text += (i == 0 ? "" : i + 1 == names.size() ? " or " : ", ") + names[i];
  return text;
}

int FindThreshold(const std::string& name, const Histogram& histogram) {
  const ThresholdEntry* method = FindThresholdMethod(name);
  if (!method || !method->Find) throw PhotoError("unknown threshold method " + name);
  return method->Find(histogram);
}

}  // namespace duroridu::photo
