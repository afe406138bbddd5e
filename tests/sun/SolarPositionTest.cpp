/*
 * Checks solar positions, sunrise and sunset times, the text forms of dates, clock times and UTC
 * offsets, and the setting of site options. The position tests first hold the full algorithm to
 * published values, then use it as the reference for the faster SolarDay, so the second check
 * rests on the first. Local times are decimal hours on a CivilDate with the UTC offset passed
 * beside them, while JulianDay is given UT hours. Angles that may fall on either side of the 0/360
 * wrap are compared through std::remainder.
 */
#include "sun/SolarPosition.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "sun/CivilTime.h"
#include "sun/SiteOptions.h"

namespace duroridu::sun {
namespace {

// The example of Reda & Andreas (2004), Table A5.1: Golden, Colorado,
// 17 October 2003, 12:30:30 local time (UTC-7).
Site PaperSite() {
  Site site;
  site.latitude = 39.742476;
  // West is negative, as in the UTC offset of -7 passed along with this site.
  site.longitude = -105.1786;
  site.elevation = 1830.14;
  site.pressure = 820;
  site.temperature = 11;
  site.deltaT = 67;
  return site;
}

constexpr CivilDate kPaperDate{2003, 10, 17};
constexpr double kPaperTime = 12 + 30 / 60.0 + 30 / 3600.0;

TEST(SolarPosition, ReproducesThePublishedExample) {
  // Local time minus the offset is UT: 12.508333 + 7 = 19.508333 hours, or 0.812847 of a day after
  // the Julian day 2452929.5 that begins 17 October.
  EXPECT_NEAR(JulianDay(kPaperDate, kPaperTime + 7), 2452930.312847, 1e-6);
  const GeocentricSun geocentric = Geocentric(JulianDay(kPaperDate, kPaperTime + 7), 67);
  EXPECT_NEAR(geocentric.rightAscension, 202.22741, 1e-5);
  EXPECT_NEAR(geocentric.declination, -9.31434, 1e-5);
  EXPECT_NEAR(geocentric.distance, 0.9965422974, 1e-9);

  const SunPosition position = SolarPosition(kPaperDate, kPaperTime, -7, PaperSite());
  EXPECT_NEAR(position.zenith, 50.11162, 0.001);
  EXPECT_NEAR(position.azimuth, 194.34024, 0.001);
  // Closer than the test's tolerance: the paper's five decimals.
  EXPECT_NEAR(position.zenith, 50.11162, 1e-5);
  EXPECT_NEAR(position.azimuth, 194.34024, 1e-5);
}

TEST(SolarPosition, SunriseTransitAndSunsetOfTheExampleDay) {
  const SunDay day = SunTimes(kPaperDate, -7, PaperSite());
  // Fatal on failure, because the lines below dereference both optionals.
  ASSERT_TRUE(day.sunrise && day.sunset);
  EXPECT_EQ(FormatClockTime(*day.sunrise), "06:12:43");
  // The sunset of the local day 17 October (00:18 UT on the 18th); the
  // paper's steps on the UT day alone give the evening before's, 17:20:19.
  EXPECT_EQ(FormatClockTime(*day.sunset), "17:18:52");
  // At transit the sun crosses the meridian: hour angle 0, azimuth 180.
  const SunPosition noon = SolarPosition(kPaperDate, day.transit, -7, PaperSite());
  // remainder folds the angle into -180 to 180, so an hour angle of 359.995 counts as -0.005 and
  // not as a miss.
  EXPECT_NEAR(std::remainder(noon.hourAngle, 360.0), 0, 0.01);
  EXPECT_NEAR(noon.azimuth, 180, 0.02);
  // At sunrise and sunset the upper limb touches the horizon (-0.8333
  // degree geometric for the centre, refraction then lifting it).
  for (double hours : {*day.sunrise, *day.sunset}) {
    Site airless = PaperSite();
    // Without air there is no refraction, so the elevation is the geometric one that -0.8333
    // refers to.
    airless.pressure = 0;
    EXPECT_NEAR(SolarPosition(kPaperDate, hours, -7, airless).elevation, -0.8333, 0.01);
  }
}

TEST(SolarPosition, PolarDayAndNightHaveNoSunriseOrSunset) {
  Site north;
  north.latitude = 78.2;  // Longyearbyen
  north.longitude = 15.6;
  const SunDay summer = SunTimes({2024, 6, 21}, 2, north);
  EXPECT_FALSE(summer.sunrise || summer.sunset);
  // Both optionals are empty in polar day and in polar night alike; alwaysUp is what tells the two
  // apart.
  EXPECT_TRUE(summer.alwaysUp);
  const SunDay winter = SunTimes({2024, 12, 21}, 1, north);
  EXPECT_FALSE(winter.sunrise || winter.sunset);
  EXPECT_FALSE(winter.alwaysUp);
  // The southern hemisphere sees the sun in the north at noon.
  Site south;
  south.latitude = -33.9;
  south.longitude = 151.2;
  const SunDay sydney = SunTimes({2024, 6, 21}, 10, south);
  EXPECT_NEAR(std::remainder(SolarPosition({2024, 6, 21}, sydney.transit, 10, south).azimuth, 360.0), 0,
              0.05);
}

// The day's fast positions agree with the full algorithm, across the UT
// day boundaries of large offsets too.
TEST(SolarPosition, SolarDayFollowsTheFullAlgorithm) {
  // Local hours 0 to 24 leave the UT day on both sides: at offset 13, hour 0 is 11:00 UT the day
  // before, and at -11, hour 24 is 11:00 UT the day after.
  for (double offset : {-7.0, 0.0, 5.5, 13.0, -11.0}) {
    Site site = PaperSite();
    site.longitude = offset * 15;
    const SolarDay day(kPaperDate, offset, site);
    // A step of 0.25 is exact in binary, so the loop reaches 24 itself, the end of the day
    // included.
    for (double hours = 0; hours <= 24; hours += 0.25) {
      const SunPosition exact = SolarPosition(kPaperDate, hours, offset, site);
      const SunPosition fast = day.At(hours);
      EXPECT_NEAR(fast.zenith, exact.zenith, 1e-4) << offset << " " << hours;
      EXPECT_NEAR(std::remainder(fast.azimuth - exact.azimuth, 360.0), 0, 1e-4) << offset << " " << hours;
    }
  }
}

TEST(CivilTime, ReadsAndRefusesIsoTexts) {
  std::string error;
  const auto date = ParseIsoDate("2024-02-29", error);
  ASSERT_TRUE(date);
  EXPECT_EQ(FormatIsoDate(*date), "2024-02-29");
  for (const char* bad : {"2023-02-29", "2024-13-01", "2024-1-01", "24-01-01", "2024/01/01", ""}) {
    EXPECT_FALSE(ParseIsoDate(bad, error)) << bad;
    EXPECT_FALSE(error.empty());
  }
  EXPECT_DOUBLE_EQ(*ParseClockTime("12:30:30", error), 12 + 30 / 60.0 + 30 / 3600.0);
  EXPECT_DOUBLE_EQ(*ParseClockTime("06:00", error), 6);
  EXPECT_DOUBLE_EQ(*ParseClockTime("00:00:01.5", error), 1.5 / 3600);
  // 24:00 is accepted as the end of the day, but nothing past it: 24:01 is refused below.
  EXPECT_DOUBLE_EQ(*ParseClockTime("24:00", error), 24);
  for (const char* bad : {"24:01", "12:60", "12:30:60", "1230", "12:30:", "12:30:30.", "12:30:30.x"})
    EXPECT_FALSE(ParseClockTime(bad, error)) << bad;
  EXPECT_DOUBLE_EQ(*ParseUtcOffset("-07:00", error), -7);
  EXPECT_DOUBLE_EQ(*ParseUtcOffset("+0530", error), 5.5);
  EXPECT_DOUBLE_EQ(*ParseUtcOffset("5.75", error), 5.75);
  EXPECT_DOUBLE_EQ(*ParseUtcOffset("Z", error), 0);
  // The colon form needs a sign and two-digit hours, so "07:00" and "+7:00" fail although the
  // unsigned decimal "5.75" passes.
  for (const char* bad : {"+15", "07:00", "+7:00", "-07:60", "x", ""})
    EXPECT_FALSE(ParseUtcOffset(bad, error)) << bad;
}

TEST(CivilTime, CountsDays) {
  EXPECT_EQ(DaysBetween({2024, 1, 1}, {2025, 1, 1}), 366);
  // 31 days of January and 29 of February make the 60, so the leap day is counted.
  const CivilDate date = AddDays({2023, 12, 31}, 60);
  EXPECT_EQ(FormatIsoDate(date), "2024-02-29");
  // 23.99999 hours is 86399.964 seconds; rounding to the nearest second would show 24:00:00, so
  // the fraction is dropped.
  EXPECT_EQ(FormatClockTime(23.99999), "23:59:59");
}

}  // namespace
}  // namespace duroridu::sun

namespace duroridu::sun {
namespace {

// An unknown name returns false, whereas a known name with a bad value throws OptionError, so a
// caller has to handle both.
TEST(SiteOptions, SetsAndChecksTheSite) {
  Site site;
  EXPECT_TRUE(SetSiteOption(site, "latitude", "-33.9"));
  EXPECT_TRUE(SetSiteOption(site, "delta-t", "67"));
  EXPECT_DOUBLE_EQ(site.latitude, -33.9);
  EXPECT_DOUBLE_EQ(site.deltaT, 67);
  EXPECT_FALSE(SetSiteOption(site, "north", "10"));
  for (const auto& [name, value, message] : std::vector<std::array<std::string, 3>>{
           {"longitude", "181", "--longitude: '181' is not a longitude from -180 to 180 degrees"},
           {"pressure", "-1", "--pressure: '-1' is not a pressure from 0 to 2000 hPa"},
           {"elevation", "1,5", "--elevation: '1,5' is not a number"},
           {"temperature", "nan", "--temperature: 'nan' is not a number"}}) {
    try {
      SetSiteOption(site, name, value);
      ADD_FAILURE() << name;
    } catch (const OptionError& e) {
      EXPECT_EQ(e.what(), message);
    }
  }
}

}  // namespace
}  // namespace duroridu::sun
