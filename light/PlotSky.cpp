#include "light/PlotSky.h"

namespace duroridu::light {

SkyMap MeanSkyMap(const std::vector<SkyMap>& maps) {
  if (maps.empty()) throw LightError("the plot has no photo with a sky map");
  SkyMap mean = maps.front();
  for (std::size_t m = 1; m < maps.size(); ++m) {
    const SkyMap& map = maps[m];
    if (map.zenithEdges != mean.zenithEdges || map.sectors != mean.sectors ||
        map.firstSector != mean.firstSector || map.gaps.size() != mean.gaps.size())
      throw LightError("the photos of the plot were analysed on different sky grids");
    for (std::size_t i = 0; i < mean.gaps.size(); ++i) mean.gaps[i] += map.gaps[i];
  }
  const double count = static_cast<double>(maps.size());
  for (double& gap : mean.gaps) gap /= count;
  return mean;
}

}  // namespace duroridu::light
