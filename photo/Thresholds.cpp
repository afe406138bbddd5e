#include "photo/Thresholds.h"

#include <algorithm>
#include <cctype>
#include <cmath>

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
    if (between > best) {
      best = between;
      chosen = k;
    }
  }
  return chosen;
}

int IsoDataThreshold(const Histogram& h) {
  NeedTwoValues(h, "IsoData");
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

const std::vector<ThresholdEntry>& ThresholdMethods() {
  static const std::vector<ThresholdEntry> methods = {
      {"otsu", "Otsu",
       "Otsu N. 1979. A threshold selection method from gray-level histograms. IEEE Trans. Syst. Man Cybern. "
       "9: 62-66",
       OtsuThreshold},
      {"isodata", "IsoData",
       "Ridler T.W., Calvard S. 1978. Picture thresholding using an iterative selection method. IEEE Trans. "
       "Syst. Man Cybern. 8: 630-632",
       IsoDataThreshold},
      {"manual", "Manual", "the value given, 0-255", nullptr},
  };
  return methods;
}

const ThresholdEntry* FindThresholdMethod(const std::string& name) {
  std::string lower = name;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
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
