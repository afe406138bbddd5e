// The sky map of a plot: several photos of one place, taken with one set of
// settings, give one light regime.
//
// Each region's gap fraction is the mean over the plot's photos of that
// region's gap fraction (the plot's effective gap fraction, as the ring means
// of a plot's canopy figures average its photos). The site factors and the
// transmitted radiation are linear in the gap fractions (light/LightRegime.h),
// so the plot's openness, ISF and DSF are the means of its photos' own; the
// sunflecks and the cover figures are not, and are those of the mean map.
#pragma once

#include <vector>

#include "light/LightRegime.h"

namespace duroridu::light {

// The mean of `maps`, region by region. Throws LightError when there is no
// map or when their grids (zenith edges, sectors, first sector) differ.
SkyMap MeanSkyMap(const std::vector<SkyMap>& maps);

}  // namespace duroridu::light
