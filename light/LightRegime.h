// The light under a canopy from a map of the sky's gap fractions: canopy
// openness, the indirect, direct and global site factors, the gap light
// index, the radiation above and below the canopy and the sunflecks of a
// period, the sun's tracks from sun/SolarPosition.h.
//
// The sky map. Zenith bands (edges in degrees from 0 up to at most 90) by
// equal azimuth sectors; sector k spans the azimuths [first + k w, first +
// (k + 1) w), w = 360 / sectors, counted from the image top through east
// (seen from below, the image's top-to-left turn). `north` is the azimuth
// of the image top (magnetic declination included), so a sun at azimuth A
// (from north through east) stands in the sector holding A - north. The sky
// beyond the last band (a lens field under 90 degrees) counts as no gap.
// A photo's rings x segments are such a map (segment 1 starts at the top).
//
// The formulas, with theta the zenith angle, phi the azimuth and g the gap
// fraction of a region of the sky:
// - Canopy openness: the fraction of the hemisphere's solid angle that is
//   sky, sum of g (cos theta1 - cos theta2) (phi2 - phi1) / 2 pi (Frazer,
//   Canham & Lertzman 1999, Gap Light Analyzer manual; Gonsamo, Walter &
//   Pellikka 2011, Comput. Electron. Agric. 79: 207; model/SkyOpenness.h,
//   which a photo's openness shares). Over the lens's field theta <= T when
//   the map ends there: divided by 1 - cos T.
// - Indirect site factor ISF: the fraction of the above-canopy diffuse
//   irradiance on a horizontal surface that passes the gaps, each region
//   weighted by the integral of L(theta) cos theta sin theta dtheta dphi
//   (Anderson 1964, J. Ecol. 52: 27; Rich 1990, Remote Sens. Rev. 5: 13).
//   Uniform overcast sky (UOC): L = 1, weight (sin^2 theta2 - sin^2 theta1)
//   (phi2 - phi1) / 2 pi. Standard overcast sky (SOC, Moon & Spencer 1942):
//   L proportional to (1 + 2 cos theta) / 3, weight
//   [(cos^2 theta1 - cos^2 theta2) / 2 + 2 (cos^3 theta1 - cos^3 theta2) / 3]
//   (phi2 - phi1) / 2 pi divided by 7/6. For the cap theta <= T: openness
//   1 - cos T, ISF(UOC) sin^2 T, ISF(SOC) 1 - (3 cos^2 T + 4 cos^3 T) / 7.
// - Direct site factor DSF: sum of B(t) cos z(t) g(z(t), phi(t)) over sum of
//   B(t) cos z(t), t the steps of the period from sunrise to sunset (each
//   day's local times (k + 1/2) step with the sun's centre above the
//   horizon, refraction included), z and phi the sun's zenith and azimuth
//   (Anderson 1964; Canham 1988, Ecology 69: 1634). B is the clear-sky beam
//   at normal incidence, B = S0 E0 tau^m: solar constant S0 = 1361 W m-2
//   (Kopp & Lean 2011, Geophys. Res. Lett. 38: L01706), orbit factor E0 =
//   1 / R^2 with R the earth-sun distance in AU, atmospheric transmission
//   tau (default 0.6, Hemiphot.R's), air mass m = 1 / (cos z + 0.50572
//   (96.07995 - z)^-1.6364), z in degrees (Kasten & Young 1989, Appl. Opt.
//   28: 4735).
// - Radiation above the canopy, per day: the extraterrestrial irradiation
//   on a horizontal surface H0 = sum of S0 E0 cos z dt over the day's steps,
//   the global irradiation H = Kt H0 with the clearness index Kt (default
//   0.5), and its diffuse part from the daily correlation of Erbs, Klein &
//   Duffie (1982, Solar Energy 28: 293; Duffie & Beckman 2013, eq. 2.12.1)
//   with the day's sunset hour angle ws (-tan(latitude) tan(declination) =
//   cos ws):
//     ws <= 81.4: Hd/H = 1 - 0.2727 Kt + 2.4495 Kt^2 - 11.9514 Kt^3
//                        + 9.3879 Kt^4 for Kt < 0.715, else 0.143;
//     ws > 81.4:  Hd/H = 1 + 0.2832 Kt - 2.5557 Kt^2 + 0.8448 Kt^3
//                        for Kt < 0.722, else 0.175;
//   the direct part is the rest. A beam fraction given instead splits H as
//   given. Below the canopy: the day's direct times the day's DSF, the
//   diffuse times ISF of the chosen sky (Frazer et al. 1999).
// - Global site factor GSF = fb DSF + (1 - fb) ISF with fb the beam
//   fraction of the period (direct over total above the canopy), and the gap
//   light index GLI = 100 GSF, in percent (Canham 1988).
// - PAR: MJ times the PAR fraction (default 0.45) times the quanta per joule
//   (default 4.57 umol J-1, McCree 1972, Agric. Meteorol. 10: 443), in mol.
// - Sunflecks: a step is sunlit when the gap fraction of the sky region
//   holding the sun is at least 1/2; minutes of sunlit steps per day over
//   the period, and the longest run of consecutive sunlit steps.
#pragma once

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "light/CanopyCover.h"
#include "sun/SiteOptions.h"
#include "sun/SolarPosition.h"

namespace duroridu::light {

// A setting out of its range, naming the option ("--tau: ...").
class LightError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct SkyMap {
  std::vector<double> zenithEdges;  // degrees, ascending, 0 <= first, last <= 90
  int sectors = 0;
  double firstSector = 0;    // azimuth (from the image top through east) where sector 0 begins
  std::vector<double> gaps;  // band b, sector s at b * sectors + s; each 0..1
  int Bands() const { return static_cast<int>(zenithEdges.size()) - 1; }
};

// 9 zenith bands of 10 degrees by 36 sectors of 10 degrees from the top,
// all gaps `gap`.
SkyMap DefaultSkyMap(double gap = 0);

// Throws LightError when the map is not one (edges, sizes, gaps outside
// 0..1 or not numbers).
void ValidateSkyMap(const SkyMap& map);

enum class SkyModel { Uniform, Standard };

// The settings of a light calculation; the options of SetLightOption.
//
//   name            value                                     default
//   latitude, longitude, elevation: the site (sun/SiteOptions.h); the
//                   first two required
//   from-date       YYYY-MM-DD                                (required)
//   to-date         YYYY-MM-DD, not before from-date, at most  (required)
//                   3660 days after it
//   utc-offset      +HH:MM, -HH or hours (-14..14): the clock  longitude / 15
//                   of the days                               (mean solar time)
//   north           azimuth of the image top, degrees         0
//   sky             uoc | soc: the sky of the diffuse light   uoc
//   tau             atmospheric transmission, 0 < tau <= 1    0.6
//   step            minutes, 0.1..60                          2
//   clearness       Kt, 0 < Kt < 1                            0.5
//   beam-fraction   0..1, instead of the split from Kt        (from Kt)
//   par-fraction    0 < f <= 1                                0.45
//   par-conversion  umol J-1, 0 < q <= 10                     4.57
//   fcover-angle    degrees, 0 < A <= 90: fCover's zenith range 10
//   solar-zenith    degrees, 0..90: the sun of FIPAR          (none)
//   time            HH:MM[:SS] on from-date: the sun of FIPAR  (none)
//                   (one of the two, or no FIPAR)
//   pressure, temperature, delta-t: as for the sun (sun/SiteOptions.h)
struct LightSettings {
  sun::Site site;
  bool latitudeGiven = false, longitudeGiven = false;
  std::optional<sun::CivilDate> fromDate, toDate;
  std::optional<double> utcOffset;
  double north = 0;
  SkyModel sky = SkyModel::Uniform;
  double tau = 0.6;
  double stepMinutes = 2;
  double clearness = 0.5;
  std::optional<double> beamFraction;
  double parFraction = 0.45;
  double parConversion = 4.57;
  double fcoverAngle = 10;
  std::optional<double> solarZenith;
  std::optional<double> hours;  // the local time of `time`
};

// Sets the option `name` (without "--") from its text. Throws LightError
// naming the option and what it takes.
void SetLightOption(LightSettings& settings, const std::string& name, const std::string& value);
// The option names SetLightOption knows, in the order of the table above.
const std::vector<std::string>& LightOptionNames();
// Whether `name` is one of the cover options (fcover-angle, solar-zenith):
// photo options (photo/PhotoSettings.h), whose parser, help and default
// these are too.
bool IsCoverOption(const std::string& name);
// The default of an option as its text ("0.6"); empty for the required
// ones and those without a default.
std::string LightOptionDefault(const std::string& name);
// Checks the settings as a whole: the required ones given, the dates in
// order. Throws LightError with the first problem.
void ValidateLightSettings(const LightSettings& settings);

// Direct, diffuse and total irradiation on a horizontal surface, MJ m-2.
struct Radiation {
  double direct = 0, diffuse = 0, total = 0;
};

// A day or a month of the period.
struct LightPeriod {
  std::string label;  // "2024-06-01" or "2024-06"
  int days = 0;
  Radiation above, below;
  double sunfleckMinutes = 0;  // sunlit minutes over the period's days
  double longestMinutes = 0;   // the longest run
};

struct LightResult {
  double openness = 0;       // over the hemisphere
  double fieldAngle = 90;    // the map's last edge
  double opennessField = 0;  // over the field theta <= fieldAngle
  double isfUoc = 0, isfSoc = 0;
  double dsf = 0, gsf = 0, gli = 0;
  double beamFraction = 0;  // of the period, above the canopy
  Radiation above, below;
  double sunfleckMinutesPerDay = 0, longestSunfleckMinutes = 0;
  int days = 0;
  std::vector<LightPeriod> daily, monthly;
  // The sun above the horizon at no step of the period (polar night): DSF
  // and the direct light are 0.
  bool noSun = false;
  // Cover and absorbed light from the map's bands (light/CanopyCover.h).
  CoverResult cover;
};

// Canopy openness over the hemisphere, and over the map's field.
double Openness(const SkyMap& map);
double FieldOpenness(const SkyMap& map);
// The indirect site factor under `sky`.
double IndirectSiteFactor(const SkyMap& map, SkyModel sky);
// The gap fraction of the sky region at zenith `zenith` and azimuth
// `azimuth` (from north through east) with the image top at `north`; 0
// beyond the map.
double GapAt(const SkyMap& map, double zenith, double azimuth, double north);
// The clear-sky beam at normal incidence, W m-2, at zenith `zenith` and
// earth-sun distance `distance` (AU).
double ClearSkyBeam(double zenith, double distance, double tau);
// Hd / H of a day (Erbs et al. 1982) for clearness `kt` and sunset hour
// angle `sunsetHourAngle` degrees.
double DiffuseFraction(double kt, double sunsetHourAngle);

// The sun's zenith of FIPAR: the one given, or the sun's at `time` on
// from-date; none when neither is given.
std::optional<double> FiparZenith(const LightSettings& settings);

// The whole calculation. `map` and `settings` must be valid. `stop`, asked
// once a day of the period, ends the work early: the result is then cut
// short, for the caller to discard.
LightResult ComputeLight(const SkyMap& map, const LightSettings& settings,
                         const std::function<bool()>& stop = {});

// MJ m-2 to mol m-2 of PAR.
double ParMol(double megajoules, const LightSettings& settings);

}  // namespace duroridu::light
