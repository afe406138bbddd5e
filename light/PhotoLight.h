// The sky map of a hemispherical photograph taken upward, and the sun's
// tracks drawn over it: what every front end of the light calculation
// (duroridu-cli light, duroridu.light, the Photograph window) asks of a
// photo.
//
// The sky grid: rings over the zenith range from 0 to 90 degrees (or to the
// lens's max-angle where smaller), 9 by default, by segments (36 by
// default), with the photo's other settings (channel, gamma, mask, lens,
// threshold). A measurement table holds at most TMeasurementTable::kSlots
// cells, fewer than a fine grid has, so the grid is analysed in passes of
// whole rings over one decoded plane; the threshold comes from every pixel
// inside the mask, so each pass classifies the photo alike. A cell's gap
// fraction is its measured sky / pixels: a cell without sky is gap 0 here
// (the stand-in transmittance that the inversion gives such a cell is no
// concern of the light, so the analysis' notes about empty cells are not
// passed on; the decoder's doubts about the file are).
//
// Image positions: segment 1 starts at the image top and the segments turn
// top -> left -> bottom -> right, north -> east seen from below when the top
// points north. A sun at zenith z and azimuth A (from north through east)
// with the image top at azimuth `north` lies at the radius r(z) of the lens
// projection, at the angle a = A - north turned from the top towards the
// left: x = X - r sin a, y = Y - r cos a (X, Y the circle's centre).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "light/LightRegime.h"
#include "photo/ClassifiedImage.h"
#include "photo/PhotoAnalysis.h"
#include "photo/PhotoImage.h"
#include "photo/PhotoSettings.h"

namespace duroridu::light {

// The sky grid of a photo analysed with `photo`: 9 rings from 0 to
// min(90, max-angle) by 36 segments, the rest as `photo` has it (a manual
// threshold stays manual).
photo::PhotoSettings SkyGridOf(const photo::PhotoSettings& photo);

// Checks a sky grid as a whole. Throws photo::PhotoError naming the option:
// the grid starts at the zenith, ends at 90 degrees or before, has rings
// without gaps, and each pass is a valid photo analysis.
void CheckSkyGrid(const photo::PhotoSettings& grid);

// The passes of whole rings that analyse the grid.
std::vector<photo::PhotoSettings> SkyGridPasses(const photo::PhotoSettings& grid);

struct PhotoSky {
  SkyMap map;
  photo::Circle mask;                 // the circle the grid was analysed in
  std::vector<int> thresholds;        // the threshold (four with zonal)
  std::vector<std::string> warnings;  // the decoder's doubts about the file
};

// The sky map of a decoded plane. `stop`, asked between passes, ends the
// work early: the result is then empty (no regions). Throws
// photo::PhotoError as the photo analysis does.
PhotoSky AnalyseSky(const photo::ChannelPlane& plane, const photo::PhotoSettings& grid,
                    const std::string& name, const std::function<bool()>& stop = {});
// The same for the photo at `path`, decoded once; `stop` is asked between
// the decoder's rows too (photo::DecodeOptions).
PhotoSky AnalyseSkyFile(const std::string& path, const photo::PhotoSettings& grid,
                        const std::function<bool()>& stop = {});

// A point of the sun's track: local time (minutes after midnight), zenith
// and azimuth (degrees, from north through east).
struct TrackPoint {
  double minutes = 0, zenith = 0, azimuth = 0;
};
// The sun's track on `date` with the clock, site and step of `settings`:
// the steps with the sun's centre above the horizon.
std::vector<TrackPoint> SunTrack(const sun::CivilDate& date, const LightSettings& settings);
// The days whose tracks a picture shows: the first, middle and last of the
// period (fewer when they coincide).
std::vector<sun::CivilDate> TrackDays(const LightSettings& settings);

// Where sky directions lie in the photo analysed with `photo` in the circle
// `mask` with the image top at azimuth `north` (above).
class SkyPositions {
 public:
  // Throws photo::PhotoError for a lens that is not one (as the analysis).
  SkyPositions(const photo::PhotoSettings& photo, const photo::Circle& mask, double north);
  // False beyond the lens's max-angle.
  bool At(double zenith, double azimuth, double& x, double& y) const;

 private:
  photo::LensProjection lens_;
  photo::Circle mask_;
  double maxAngle_ = 90, north_ = 0;
};

// The sun's tracks of TrackDays(settings) in the photo's pixels, in that
// order: a path a day, broken where the sun is beyond the lens's field (a
// day may then give more than one path, or none).
std::vector<photo::ImagePath> SunTrackPaths(const LightSettings& settings, const SkyPositions& positions);

}  // namespace duroridu::light
