#include "model/SkyOpenness.h"

#include <cmath>

namespace duroridu {
namespace {

double Cosine(double degrees) {
  return std::cos(degrees * (3.14159265358979323846 / 180));
}

}  // namespace

double SkySolidAngleShare(const std::vector<ZenithBand>& bands, const std::vector<double>& gaps,
                          int sectors) {
  const double sectorShare = 1.0 / sectors;
  double sum = 0;
  for (std::size_t b = 0; b < bands.size(); ++b) {
    const double band = Cosine(bands[b].From) - Cosine(bands[b].To);
    for (int s = 0; s < sectors; ++s) {
      const double g = gaps[b * static_cast<std::size_t>(sectors) + static_cast<std::size_t>(s)];
      if (!std::isnan(g)) sum += g * band * sectorShare;
    }
  }
  return sum;
}

double SeenSolidAngleShare(const std::vector<ZenithBand>& bands, const std::vector<double>& gaps,
                           int sectors) {
  const double sectorShare = 1.0 / sectors;
  double sum = 0;
  for (std::size_t b = 0; b < bands.size(); ++b) {
    const double band = Cosine(bands[b].From) - Cosine(bands[b].To);
    for (int s = 0; s < sectors; ++s)
      if (!std::isnan(gaps[b * static_cast<std::size_t>(sectors) + static_cast<std::size_t>(s)]))
        sum += band * sectorShare;
  }
  return sum;
}

double OpennessOverBands(const std::vector<ZenithBand>& bands, const std::vector<double>& gaps, int sectors) {
  return SkySolidAngleShare(bands, gaps, sectors) / SeenSolidAngleShare(bands, gaps, sectors);
}

}  // namespace duroridu
