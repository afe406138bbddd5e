// The sun's position seen from a place on the earth: the Solar Position
// Algorithm of Reda & Andreas (2004), "Solar position algorithm for solar
// radiation applications", Solar Energy 76: 577-589 (stated uncertainty
// +-0.0003 degrees for the years -2000 to 6000), and its sunrise, transit and
// sunset (its Appendix A.2, after Meeus 1998, Astronomical Algorithms,
// chapter 15).
//
// Angles are degrees. Azimuths run from north through east (0 north, 90
// east). Times of day are hours of the local standard time of the given UTC
// offset.
#pragma once

#include <optional>

namespace duroridu::sun {

// A day of the proleptic Gregorian calendar.
struct CivilDate {
  int year = 2000;
  int month = 1;
  int day = 1;
};

// Where the sun is seen from, and the state of the air that bends its light.
struct Site {
  double latitude = 0;   // degrees, north positive, -90..90
  double longitude = 0;  // degrees, east positive, -180..180
  double elevation = 0;  // metres above sea level
  // The annual means of the atmosphere, used for the refraction correction
  // (paper eq. 42): 1010 hPa and 10 degrees C, the paper's reference
  // values, unless the site's are known.
  double pressure = 1010;   // hPa (= mbar)
  double temperature = 10;  // degrees C
  // TT - UT1 in seconds (paper section 3.1). The default, 69.2 s, is the
  // observed value of the years 2020-2026 (IERS Bulletin A); give the
  // date's own for other epochs.
  double deltaT = 69.2;
};

// The topocentric position of the sun at one instant.
struct SunPosition {
  double zenith = 0;       // topocentric zenith angle, refraction included
  double azimuth = 0;      // topocentric azimuth from north through east, 0..360
  double elevation = 0;    // 90 - zenith
  double declination = 0;  // topocentric declination
  double hourAngle = 0;    // topocentric local hour angle, 0..360
  double distance = 1;     // earth-sun distance in astronomical units
};

// The day's sunrise, transit and sunset, in local hours (0..24) of the
// given UTC offset, each the one that falls within that local day. Sunrise
// and sunset are empty when the sun stays above (polar day) or below (polar
// night) the horizon all day (`alwaysUp` tells which); on the days where
// polar day begins or ends, one of them may be empty.
struct SunDay {
  double transit = 12;
  std::optional<double> sunrise;
  std::optional<double> sunset;
  bool alwaysUp = false;
};

// The position at `hours` (local time, may lie outside 0..24) of `date`,
// with the clock `utcOffset` hours ahead of UTC (-7 for MST).
SunPosition SolarPosition(const CivilDate& date, double hours, double utcOffset, const Site& site);

// Sunrise (the sun's upper limb at the horizon with standard refraction,
// h0' = -0.8333 degrees), transit and sunset of `date`.
SunDay SunTimes(const CivilDate& date, double utcOffset, const Site& site);

// The Julian day of `hours` UT of `date` (paper eq. 4).
double JulianDay(const CivilDate& date, double hours);

// The sun's geocentric quantities that change slowly: everything of the
// algorithm before the observer's place (paper steps 3.1 to 3.8), at one
// Julian day (UT).
struct GeocentricSun {
  double rightAscension = 0;  // apparent, degrees 0..360
  double declination = 0;     // apparent, degrees
  double siderealTime = 0;    // apparent at Greenwich, degrees 0..360
  double distance = 1;        // AU
};
GeocentricSun Geocentric(double julianDay, double deltaT);

// Steps 3.9 to 3.15 of the paper: the topocentric position from the
// geocentric one.
SunPosition Topocentric(const GeocentricSun& sun, const Site& site);

// A day's positions at many instants, fast: the geocentric right ascension,
// declination and distance of the whole day are interpolated through their
// values at 0 UT of the day before, the day and the day after (paper eq.
// A8, Meeus eq. 3.3), and the sidereal time is evaluated at each instant;
// the topocentric steps are exact. The interpolated position stays within
// 0.0001 degree of the full algorithm.
class SolarDay {
 public:
  SolarDay(const CivilDate& date, double utcOffset, const Site& site);
  // The position at `hours` local time of the day (0..24).
  SunPosition At(double hours) const;

 private:
  Site site_;
  double localMidnight_;   // Julian day (UT) of the day's 00:00 local time
  double julianDay0_;      // 0 UT of the UT day that holds local midnight
  GeocentricSun days_[4];  // at 0 UT of julianDay0_ - 1 .. julianDay0_ + 2
  double equationOfEquinoxes_[4];
};

// Number of days in `month` of `year` (Gregorian).
int DaysInMonth(int year, int month);
// The date `days` after `date` (days may be negative).
CivilDate AddDays(const CivilDate& date, long days);
// Days from `from` to `to` (negative when `to` is earlier).
long DaysBetween(const CivilDate& from, const CivilDate& to);

}  // namespace duroridu::sun
