#include "light/LightRegime.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "model/SkyOpenness.h"
#include "photo/PhotoSettings.h"
#include "sun/CivilTime.h"
#include "util/NameQuoting.h"
#include "util/NumberText.h"

namespace duroridu::light {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kRadians = kPi / 180;
constexpr double kSolarConstant = 1361;  // W m-2
constexpr long kMaxDays = 3660;

double Rad(double degrees) {
  return degrees * kRadians;
}

double Number(const std::string& name, const std::string& value, double low, double high, bool lowOpen,
              bool highOpen, const std::string& what) {
  try {
    return sun::NumberOption(name, value, low, high, lowOpen, highOpen, what);
  } catch (const sun::OptionError& e) {
    throw LightError(e.what());
  }
}

sun::CivilDate Date(const std::string& name, const std::string& value) {
  std::string error;
  const std::optional<sun::CivilDate> date = sun::ParseIsoDate(value, error);
  if (!date) throw LightError("--" + name + ": " + error);
  return *date;
}

void Accumulate(Radiation& sum, const Radiation& part) {
  sum.direct += part.direct;
  sum.diffuse += part.diffuse;
  sum.total += part.total;
}

void Accumulate(LightPeriod& sum, const LightPeriod& day) {
  sum.days += day.days;
  Accumulate(sum.above, day.above);
  Accumulate(sum.below, day.below);
  sum.sunfleckMinutes += day.sunfleckMinutes;
  sum.longestMinutes = std::max(sum.longestMinutes, day.longestMinutes);
}

}  // namespace

SkyMap DefaultSkyMap(double gap) {
  SkyMap map;
  for (int i = 0; i <= 9; ++i) map.zenithEdges.push_back(10.0 * i);
  map.sectors = 36;
  map.gaps.assign(9 * 36, gap);
  return map;
}

void ValidateSkyMap(const SkyMap& map) {
  if (map.zenithEdges.size() < 2 || map.sectors < 1) throw LightError("the sky map has no regions");
  for (std::size_t i = 0; i < map.zenithEdges.size(); ++i) {
    const double edge = map.zenithEdges[i];
    if (!(edge >= 0 && edge <= 90) || (i > 0 && !(edge > map.zenithEdges[i - 1])))
      throw LightError("the zenith edges of the sky map must rise within 0 to 90 degrees");
  }
  if (map.gaps.size() != static_cast<std::size_t>(map.Bands()) * static_cast<std::size_t>(map.sectors))
    throw LightError("the sky map holds " + std::to_string(map.gaps.size()) + " gap fractions, not " +
                     std::to_string(map.Bands() * map.sectors));
  for (double gap : map.gaps)
    if (!(gap >= 0 && gap <= 1)) throw LightError("a gap fraction of the sky map is not within 0 to 1");
  if (!std::isfinite(map.firstSector)) throw LightError("the first sector's azimuth is not a number");
}

void SetLightOption(LightSettings& s, const std::string& name, const std::string& value) {
  try {
    if (sun::SetSiteOption(s.site, name, value)) {
      if (name == "latitude") s.latitudeGiven = true;
      if (name == "longitude") s.longitudeGiven = true;
      return;
    }
  } catch (const sun::OptionError& e) {
    throw LightError(e.what());
  }
  if (name == "from-date") {
    s.fromDate = Date(name, value);
  } else if (name == "to-date") {
    s.toDate = Date(name, value);
  } else if (name == "utc-offset") {
    std::string error;
    const std::optional<double> offset = sun::ParseUtcOffset(value, error);
    if (!offset) throw LightError("--" + name + ": " + error);
    s.utcOffset = *offset;
  } else if (name == "north") {
    const double north = Number(name, value, -360, 360, false, false, "an azimuth from -360 to 360 degrees");
    s.north = north;
  } else if (name == "sky") {
    if (value == "uoc") {
      s.sky = SkyModel::Uniform;
    } else if (value == "soc") {
      s.sky = SkyModel::Standard;
    } else {
      throw LightError("--sky: " + QuoteValue(value) + " is not uoc or soc");
    }
  } else if (name == "tau") {
    s.tau = Number(name, value, 0, 1, true, false, "a transmission in (0, 1]");
  } else if (name == "step") {
    s.stepMinutes = Number(name, value, 0.1, 60, false, false, "a step from 0.1 to 60 minutes");
  } else if (name == "clearness") {
    s.clearness = Number(name, value, 0, 1, true, true, "a clearness index in (0, 1)");
  } else if (name == "beam-fraction") {
    s.beamFraction = Number(name, value, 0, 1, false, false, "a fraction from 0 to 1");
  } else if (name == "par-fraction") {
    s.parFraction = Number(name, value, 0, 1, true, false, "a fraction in (0, 1]");
  } else if (name == "par-conversion") {
    s.parConversion = Number(name, value, 0, 10, true, false, "a conversion in (0, 10] umol/J");
  } else if (IsCoverOption(name)) {
    // The photo options of the cover figures: one parser for both.
    photo::PhotoSettings cover;
    try {
      photo::SetPhotoOption(cover, name, value);
    } catch (const photo::PhotoError& e) {
      throw LightError(e.what());
    }
    if (name == "fcover-angle") s.fcoverAngle = cover.FcoverAngle;
    if (name == "solar-zenith") s.solarZenith = cover.SolarZenith;
  } else if (name == "time") {
    std::string error;
    const std::optional<double> hours = sun::ParseClockTime(value, error);
    if (!hours) throw LightError("--" + name + ": " + error);
    s.hours = *hours;
  } else {
    throw LightError("--" + name + ": unknown light option");
  }
}

bool IsCoverOption(const std::string& name) {
  return name == "fcover-angle" || name == "solar-zenith";
}

const std::vector<std::string>& LightOptionNames() {
  static const std::vector<std::string> names = {
      "latitude",     "longitude",      "from-date",    "to-date",
      "elevation",    "utc-offset",     "north",        "sky",
      "tau",          "step",           "clearness",    "beam-fraction",
      "par-fraction", "par-conversion", "fcover-angle", "solar-zenith",
      "time",         "pressure",       "temperature",  "delta-t"};
  return names;
}

std::string LightOptionDefault(const std::string& name) {
  static const std::map<std::string, std::string> defaults = {
      {"elevation", "0"},   {"north", "0"},        {"sky", "uoc"},           {"tau", "0.6"},
      {"step", "2"},        {"clearness", "0.5"},  {"par-fraction", "0.45"}, {"par-conversion", "4.57"},
      {"pressure", "1010"}, {"temperature", "10"}, {"delta-t", "69.2"}};
  if (IsCoverOption(name)) return photo::FindPhotoOption(name)->Default;
  const auto found = defaults.find(name);
  return found == defaults.end() ? std::string() : found->second;
}

void ValidateLightSettings(const LightSettings& s) {
  if (!s.latitudeGiven) throw LightError("--latitude: the site's latitude is needed");
  if (!s.longitudeGiven) throw LightError("--longitude: the site's longitude is needed");
  if (!s.fromDate) throw LightError("--from-date: the first day of the period is needed");
  if (!s.toDate) throw LightError("--to-date: the last day of the period is needed");
  const long days = sun::DaysBetween(*s.fromDate, *s.toDate);
  if (days < 0)
    throw LightError("--to-date=" + sun::FormatIsoDate(*s.toDate) +
                     " is before --from-date=" + sun::FormatIsoDate(*s.fromDate));
  if (days >= kMaxDays)
    throw LightError("--to-date: the period is longer than " + std::to_string(kMaxDays) + " days");
  if (s.solarZenith && s.hours)
    throw LightError("--solar-zenith: give the sun of FIPAR by --solar-zenith or by --time, not both");
}

std::optional<double> FiparZenith(const LightSettings& s) {
  if (s.solarZenith) return s.solarZenith;
  if (!s.hours) return std::nullopt;
  const double utcOffset = s.utcOffset ? *s.utcOffset : s.site.longitude / 15.0;
  return sun::SolarPosition(*s.fromDate, *s.hours, utcOffset, s.site).zenith;
}

namespace {

std::vector<ZenithBand> BandsOf(const SkyMap& map) {
  std::vector<ZenithBand> bands;
  for (int b = 0; b < map.Bands(); ++b) bands.push_back({map.zenithEdges[b], map.zenithEdges[b + 1]});
  return bands;
}

}  // namespace

double Openness(const SkyMap& map) {
  return SkySolidAngleShare(BandsOf(map), map.gaps, map.sectors);
}

double FieldOpenness(const SkyMap& map) {
  return OpennessOverBands(BandsOf(map), map.gaps, map.sectors);
}

double IndirectSiteFactor(const SkyMap& map, SkyModel sky) {
  const double sectorShare = 1.0 / map.sectors;
  double sum = 0;
  for (int b = 0; b < map.Bands(); ++b) {
    const double c1 = std::cos(Rad(map.zenithEdges[b])), c2 = std::cos(Rad(map.zenithEdges[b + 1]));
    // The band's share of the horizontal diffuse irradiance.
    double weight = 0;
    if (sky == SkyModel::Uniform) {
      weight = c1 * c1 - c2 * c2;  // sin^2 theta2 - sin^2 theta1
    } else {
      weight = ((c1 * c1 - c2 * c2) / 2 + 2 * (c1 * c1 * c1 - c2 * c2 * c2) / 3) / (7.0 / 6.0);
    }
    for (int s = 0; s < map.sectors; ++s) sum += map.gaps[b * map.sectors + s] * weight * sectorShare;
  }
  return sum;
}

double GapAt(const SkyMap& map, double zenith, double azimuth, double north) {
  if (zenith < map.zenithEdges.front() || zenith > map.zenithEdges.back()) return 0;
  // The band [e[b], e[b+1]), the last one closed.
  const auto upper = std::upper_bound(map.zenithEdges.begin(), map.zenithEdges.end(), zenith);
  int band = static_cast<int>(upper - map.zenithEdges.begin()) - 1;
  if (band >= map.Bands()) band = map.Bands() - 1;
  double relative = std::fmod(azimuth - north - map.firstSector, 360.0);
  if (relative < 0) relative += 360;
  int sector = static_cast<int>(relative / 360.0 * map.sectors);
  if (sector >= map.sectors) sector = map.sectors - 1;
  return map.gaps[band * map.sectors + sector];
}

double ClearSkyBeam(double zenith, double distance, double tau) {
  const double airMass = 1 / (std::cos(Rad(zenith)) + 0.50572 * std::pow(96.07995 - zenith, -1.6364));
  return kSolarConstant / (distance * distance) * std::pow(tau, airMass);
}

double DiffuseFraction(double kt, double sunsetHourAngle) {
  if (sunsetHourAngle <= 81.4) {
    if (kt >= 0.715) return 0.143;
    return 1.0 - 0.2727 * kt + 2.4495 * kt * kt - 11.9514 * kt * kt * kt + 9.3879 * kt * kt * kt * kt;
  }
  if (kt >= 0.722) return 0.175;
  return 1.0 + 0.2832 * kt - 2.5557 * kt * kt + 0.8448 * kt * kt * kt;
}

double ParMol(double megajoules, const LightSettings& settings) {
  return megajoules * settings.parFraction * settings.parConversion;
}

LightResult ComputeLight(const SkyMap& map, const LightSettings& settings,
                         const std::function<bool()>& stop) {
  LightResult result;
  result.openness = Openness(map);
  result.fieldAngle = map.zenithEdges.back();
  result.opennessField = FieldOpenness(map);
  result.isfUoc = IndirectSiteFactor(map, SkyModel::Uniform);
  result.isfSoc = IndirectSiteFactor(map, SkyModel::Standard);
  const double isf = settings.sky == SkyModel::Uniform ? result.isfUoc : result.isfSoc;

  const sun::Site& site = settings.site;
  const double utcOffset = settings.utcOffset ? *settings.utcOffset : site.longitude / 15.0;
  const double step = settings.stepMinutes;
  const double stepSeconds = step * 60;
  const long days = sun::DaysBetween(*settings.fromDate, *settings.toDate) + 1;
  result.days = static_cast<int>(days);

  double beamAll = 0, beamGap = 0;
  double sunlitMinutes = 0;
  std::map<std::pair<int, int>, std::size_t> monthIndex;
  for (long d = 0; d < days; ++d) {
    if (stop && stop()) return result;
    const sun::CivilDate date = sun::AddDays(*settings.fromDate, d);
    const sun::SolarDay solarDay(date, utcOffset, site);
    double dayBeamAll = 0, dayBeamGap = 0, extraterrestrial = 0;
    double run = 0, longest = 0, sunlit = 0;
    for (int k = 0;; ++k) {
      const double minutes = (k + 0.5) * step;
      if (minutes >= 1440) break;
      const sun::SunPosition position = solarDay.At(minutes / 60.0);
      if (!(position.zenith < 90)) {
        run = 0;
        continue;
      }
      const double cosZenith = std::cos(Rad(position.zenith));
      const double beam = ClearSkyBeam(position.zenith, position.distance, settings.tau) * cosZenith;
      const double gap = GapAt(map, position.zenith, position.azimuth, settings.north);
      dayBeamAll += beam;
      dayBeamGap += beam * gap;
      extraterrestrial += kSolarConstant / (position.distance * position.distance) * cosZenith * stepSeconds;
      if (gap >= 0.5) {
        sunlit += step;
        run += step;
        longest = std::max(longest, run);
      } else {
        run = 0;
      }
    }
    beamAll += dayBeamAll;
    beamGap += dayBeamGap;
    sunlitMinutes += sunlit;

    // The day's irradiation above and below the canopy.
    const sun::SunPosition noon = solarDay.At(12);
    const double product = -std::tan(Rad(site.latitude)) * std::tan(Rad(noon.declination));
    const double sunsetHourAngle = product <= -1 ? 180 : product >= 1 ? 0 : std::acos(product) / kRadians;
    LightPeriod day;
    day.label = sun::FormatIsoDate(date);
    day.days = 1;
    day.above.total = settings.clearness * extraterrestrial / 1e6;
    const double beamFraction = settings.beamFraction
                                    ? *settings.beamFraction
                                    : 1 - DiffuseFraction(settings.clearness, sunsetHourAngle);
    day.above.direct = beamFraction * day.above.total;
    day.above.diffuse = day.above.total - day.above.direct;
    const double dayDsf = dayBeamAll > 0 ? dayBeamGap / dayBeamAll : 0;
    day.below.direct = dayDsf * day.above.direct;
    day.below.diffuse = isf * day.above.diffuse;
    day.below.total = day.below.direct + day.below.diffuse;
    day.sunfleckMinutes = sunlit;
    day.longestMinutes = longest;

    const std::pair<int, int> key{date.year, date.month};
    auto found = monthIndex.find(key);
    if (found == monthIndex.end()) {
      found = monthIndex.emplace(key, result.monthly.size()).first;
      LightPeriod month;
      month.label = sun::FormatIsoDate(date).substr(0, 7);
      result.monthly.push_back(month);
    }
    Accumulate(result.monthly[found->second], day);
    Accumulate(result.above, day.above);
    Accumulate(result.below, day.below);
    result.longestSunfleckMinutes = std::max(result.longestSunfleckMinutes, longest);
    result.daily.push_back(day);
  }
  result.noSun = !(beamAll > 0);
  result.dsf = result.noSun ? 0 : beamGap / beamAll;
  result.beamFraction = result.above.total > 0 ? result.above.direct / result.above.total : 0;
  result.gsf = result.beamFraction * result.dsf + (1 - result.beamFraction) * isf;
  result.gli = 100 * result.gsf;
  result.sunfleckMinutesPerDay = sunlitMinutes / static_cast<double>(days);

  std::vector<std::pair<double, double>> bands;
  for (int b = 0; b < map.Bands(); ++b) bands.emplace_back(map.zenithEdges[b], map.zenithEdges[b + 1]);
  CoverSettings cover;
  cover.fcoverAngle = settings.fcoverAngle;
  cover.solarZenith = FiparZenith(settings);
  result.cover = ComputeCover(RingMeans(bands, map.gaps, map.sectors), cover);
  return result;
}

}  // namespace duroridu::light
