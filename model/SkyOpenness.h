// Canopy openness: the fraction of the sky hemisphere's solid angle that is
// open sky (Frazer, Canham & Lertzman 1999, Gap Light Analyzer manual;
// Gonsamo, Walter & Pellikka 2011, Comput. Electron. Agric. 79: 207).
//
// The sky is cut into zenith bands [From, To] (degrees) by equal azimuth
// sectors, with a gap fraction g per band and sector. A band takes the
// share cos From - cos To of the hemisphere's solid angle, split equally
// among its sectors, so
//   sky share = sum over bands and sectors of g (cos From - cos To) / sectors,
//   openness  = sky share / sum over bands of (cos From - cos To),
// the openness over the bands' field: over 0..T with bands that tile the cap
// theta <= T, sum g (cos theta1 - cos theta2) / (1 - cos T), and the share of
// the whole hemisphere with T = 90. Not the share of image pixels, which
// depends on the lens projection. A cell whose gap fraction is NaN was not
// seen (outside the photo) and is left out of both sums.
#pragma once

#include <vector>

namespace duroridu {

struct ZenithBand {
  double From = 0, To = 0;  // degrees
};

// The sky share of the hemisphere: the gaps of band b, sector s at
// b * sectors + s, each 0..1 or NaN.
double SkySolidAngleShare(const std::vector<ZenithBand>& bands, const std::vector<double>& gaps, int sectors);

// The hemisphere's share the seen cells cover: sum of (cos From - cos To)
// / sectors over the cells whose gap is not NaN.
double SeenSolidAngleShare(const std::vector<ZenithBand>& bands, const std::vector<double>& gaps,
                           int sectors);

// The openness over the bands' field: the first over the second.
double OpennessOverBands(const std::vector<ZenithBand>& bands, const std::vector<double>& gaps, int sectors);

}  // namespace duroridu
