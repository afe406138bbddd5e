#include "light/PhotoLight.h"

#include <algorithm>
#include <cmath>

#include "model/Measurements.h"
#include "util/NumberText.h"

namespace duroridu::light {

namespace {

constexpr double kRadians = 3.14159265358979323846 / 180;

// A cell without pixels (an --exclude sector, or outside the image) has
// no gap fraction of its own (0 / 0); it takes the mean of its ring's other
// cells, the ring's sky taken as even around it. A ring with no pixel at
// all leaves nothing to stand in: that is an error naming it. Returns how
// many cells were filled.
int FillEmptyCells(const photo::RingLimits& ring, int number, double* gaps, int segments) {
  double sum = 0;
  int valued = 0;
  for (int s = 0; s < segments; ++s)
    if (std::isfinite(gaps[s])) {
      sum += gaps[s];
      ++valued;
    }
  if (valued == 0)
    throw photo::PhotoError(
        "ring " + std::to_string(number) + " of the sky grid (" + FormatGeneral(ring.From, '.') + " to " +
        FormatGeneral(ring.To, '.') +
        " degrees) holds no pixel (excluded or outside the image); narrow --exclude, or end "
        "the grid before it with --to");
  for (int s = 0; s < segments; ++s)
    if (!std::isfinite(gaps[s])) gaps[s] = sum / valued;
  return segments - valued;
}

}  // namespace

photo::PhotoSettings SkyGridOf(const photo::PhotoSettings& photo) {
  photo::PhotoSettings grid = photo;
  grid.AnalyserRings = false;
  grid.Rings = 9;
  grid.Segments = 36;
  grid.From = 0;
  grid.To = std::min(90.0, grid.MaxAngle);
  return grid;
}

std::vector<photo::PhotoSettings> SkyGridPasses(const photo::PhotoSettings& grid) {
  const int ringsPerPass = std::max(1, TMeasurementTable::kSlots / std::max(1, grid.Segments));
  std::vector<photo::PhotoSettings> passes;
  for (int first = 0; first < grid.Rings; first += ringsPerPass) {
    const int last = std::min(grid.Rings, first + ringsPerPass);
    photo::PhotoSettings pass = grid;
    pass.Rings = last - first;
    pass.From = grid.From + (grid.To - grid.From) * first / grid.Rings;
    pass.To = last == grid.Rings ? grid.To : grid.From + (grid.To - grid.From) * last / grid.Rings;
    passes.push_back(pass);
  }
  return passes;
}

void CheckSkyGrid(const photo::PhotoSettings& grid) {
  if (grid.From != 0) throw photo::PhotoError("--from: the sky grid starts at the zenith (--from=0)");
  if (grid.To > 90) throw photo::PhotoError("--to: the sky grid ends at the horizon (90) or before");
  if (grid.AnalyserRings)
    throw photo::PhotoError("--rings: the sky grid needs rings without gaps, not analyser");
  for (const photo::PhotoSettings& pass : SkyGridPasses(grid)) photo::ValidatePhotoSettings(pass);
}

PhotoSky AnalyseSky(const photo::ChannelPlane& plane, const photo::PhotoSettings& grid,
                    const std::string& name, const std::function<bool()>& stop) {
  PhotoSky sky;
  sky.warnings = plane.Warnings;
  SkyMap& map = sky.map;
  map.sectors = grid.Segments;
  int filled = 0;
  for (const photo::PhotoSettings& pass : SkyGridPasses(grid)) {
    if (stop && stop()) return PhotoSky();
    const photo::PhotoResult result = photo::AnalysePlane(plane, pass, name);
    if (map.zenithEdges.empty()) {
      sky.mask = result.Mask;
      sky.thresholds = result.Thresholds;
    }
    // Measured sky / pixels, a number from 0 to 1 in every cell that holds
    // pixels.
    const std::size_t first = map.gaps.size();
    map.gaps.insert(map.gaps.end(), result.GapFractions.begin(), result.GapFractions.end());
    for (std::size_t r = 0; r < result.Rings.size(); ++r) {
      filled += FillEmptyCells(result.Rings[r], static_cast<int>(map.zenithEdges.size()) + 1,
                               map.gaps.data() + first + r * static_cast<std::size_t>(grid.Segments),
                               grid.Segments);
      map.zenithEdges.push_back(result.Rings[r].From);
    }
    if (map.zenithEdges.size() == static_cast<std::size_t>(grid.Rings))
      map.zenithEdges.push_back(result.Rings.back().To);
  }
  if (filled > 0)
    sky.warnings.push_back(
        std::to_string(filled) + " of " + std::to_string(map.gaps.size()) +
        " cells of the sky grid hold no pixel (excluded or outside the image) and take the mean "
        "gap fraction of their ring's other cells");
  return sky;
}

PhotoSky AnalyseSkyFile(const std::string& path, const photo::PhotoSettings& grid,
                        const std::function<bool()>& stop) {
  photo::DecodeOptions options;
  options.Stop = stop;
  return AnalyseSky(photo::DecodePhotoFile(path, grid.Of, photo::DecodeOptionsFor(grid, options)), grid, path,
                    stop);
}

std::vector<TrackPoint> SunTrack(const sun::CivilDate& date, const LightSettings& settings) {
  const double utcOffset = settings.utcOffset ? *settings.utcOffset : settings.site.longitude / 15.0;
  const sun::SolarDay day(date, utcOffset, settings.site);
  std::vector<TrackPoint> track;
  for (int k = 0;; ++k) {
    const double minutes = (k + 0.5) * settings.stepMinutes;
    if (minutes >= 1440) break;
    const sun::SunPosition position = day.At(minutes / 60.0);
    if (position.zenith < 90) track.push_back({minutes, position.zenith, position.azimuth});
  }
  return track;
}

std::vector<sun::CivilDate> TrackDays(const LightSettings& settings) {
  const long days = sun::DaysBetween(*settings.fromDate, *settings.toDate);
  std::vector<sun::CivilDate> dates = {*settings.fromDate};
  if (days >= 2) dates.push_back(sun::AddDays(*settings.fromDate, days / 2));
  if (days >= 1) dates.push_back(*settings.toDate);
  return dates;
}

SkyPositions::SkyPositions(const photo::PhotoSettings& photo, const photo::Circle& mask, double north)
    : lens_(photo), mask_(mask), maxAngle_(photo.MaxAngle), north_(north) {}

bool SkyPositions::At(double zenith, double azimuth, double& x, double& y) const {
  if (!(zenith >= 0 && zenith <= maxAngle_)) return false;
  const double r = lens_.Radius(zenith, mask_.Radius);
  const double turn = (azimuth - north_) * kRadians;
  x = mask_.X - r * std::sin(turn);
  y = mask_.Y - r * std::cos(turn);
  return true;
}

std::vector<photo::ImagePath> SunTrackPaths(const LightSettings& settings, const SkyPositions& positions) {
  std::vector<photo::ImagePath> paths;
  for (const sun::CivilDate& date : TrackDays(settings)) {
    photo::ImagePath path;
    for (const TrackPoint& point : SunTrack(date, settings)) {
      double x = 0, y = 0;
      if (positions.At(point.zenith, point.azimuth, x, y)) {
        path.push_back({x, y});
      } else if (!path.empty()) {
        paths.push_back(std::move(path));
        path.clear();
      }
    }
    if (!path.empty()) paths.push_back(std::move(path));
  }
  return paths;
}

}  // namespace duroridu::light
