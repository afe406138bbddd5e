/*
 * Computes where the sun stands for an observer and when it rises, transits and sets, and does the
 * calendar arithmetic this needs. A date and UT hours become a Julian day, Compute turns that into
 * the sun as seen from the earth's centre, and Topocentric moves the view to the site and adds
 * refraction. SunTimes and SolarDay evaluate the costly series only at 0h of a few neighbouring
 * days and interpolate between them. Angles pass between functions in degrees and are turned into
 * radians just for the trigonometry. Julian days are in UT; the terrestrial time of the series is
 * reached by adding delta T.
 */
#include "sun/SolarPosition.h"

#include <cmath>
#include <cstddef>

namespace duroridu::sun {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kRadians = kPi / 180;

double Rad(double degrees) {
  return degrees * kRadians;
}
double Deg(double radians) {
  return radians / kRadians;
}

// Into [0, 360).
double Limit360(double degrees) {
  // fmod keeps the sign of its argument, so -10 stays -10 here and the next line lifts it to 350.
  double limited = std::fmod(degrees, 360.0);
  if (limited < 0) limited += 360;
  return limited;
}

// Into [-180, 180).
double Limit180(double degrees) {
  // The upper half of the circle becomes negative: 190 gives -170, and 180 itself gives -180.
  const double limited = Limit360(degrees);
  return limited >= 180 ? limited - 360 : limited;
}

// Into [0, 1).
double LimitUnit(double value) {
  double limited = value - std::floor(value);
  // A tiny negative value such as -1e-20 has floor -1, and the difference rounds to exactly 1; it
  // is folded to 0 to keep the range half open.
  if (limited >= 1) limited = 0;
  return limited;
}

// A periodic term A cos(B + C x) of the earth's heliocentric series.
struct Term {
  // The amplitude a is in units of 1e-8 (radian, or astronomical unit for the radius), b in
  // radians and c in radians per Julian millennium.
  double a, b, c;
};

// The earth's periodic terms of the paper's Table A4.2 (from VSOP87).
constexpr Term kL0[] = {{175347046.0, 0, 0},           {3341656.0, 4.6692568, 6283.07585},
                        {34894.0, 4.6261, 12566.1517}, {3497.0, 2.7441, 5753.3849},
                        {3418.0, 2.8289, 3.5231},      {3136.0, 3.6277, 77713.7715},
                        {2676.0, 4.4181, 7860.4194},   {2343.0, 6.1352, 3930.2097},
                        {1324.0, 0.7425, 11506.7698},  {1273.0, 2.0371, 529.691},
                        {1199.0, 1.1096, 1577.3435},   {990.0, 5.233, 5884.927},
                        {902.0, 2.045, 26.298},        {857.0, 3.508, 398.149},
                        {780.0, 1.179, 5223.694},      {753.0, 2.533, 5507.553},
                        {505.0, 4.583, 18849.228},     {492.0, 4.205, 775.523},
                        {357.0, 2.92, 0.067},          {317.0, 5.849, 11790.629},
                        {284.0, 1.899, 796.298},       {271.0, 0.315, 10977.079},
                        {243.0, 0.345, 5486.778},      {206.0, 4.806, 2544.314},
                        {205.0, 1.869, 5573.143},      {202.0, 2.458, 6069.777},
                        {156.0, 0.833, 213.299},       {132.0, 3.411, 2942.463},
                        {126.0, 1.083, 20.775},        {115.0, 0.645, 0.98},
                        {103.0, 0.636, 4694.003},      {102.0, 0.976, 15720.839},
                        {102.0, 4.267, 7.114},         {99.0, 6.21, 2146.17},
                        {98.0, 0.68, 155.42},          {86.0, 5.98, 161000.69},
                        {85.0, 1.3, 6275.96},          {85.0, 3.67, 71430.7},
                        {80.0, 1.81, 17260.15},        {79.0, 3.04, 12036.46},
                        {75.0, 1.76, 5088.63},         {74.0, 3.5, 3154.69},
                        {74.0, 4.68, 801.82},          {70.0, 0.83, 9437.76},
                        {62.0, 3.98, 8827.39},         {61.0, 1.82, 7084.9},
                        {57.0, 2.78, 6286.6},          {56.0, 4.39, 14143.5},
                        {56.0, 3.47, 6279.55},         {52.0, 0.19, 12139.55},
                        {52.0, 1.33, 1748.02},         {51.0, 0.28, 5856.48},
                        {49.0, 0.49, 1194.45},         {41.0, 5.37, 8429.24},
                        {41.0, 2.4, 19651.05},         {39.0, 6.17, 10447.39},
                        {37.0, 6.04, 10213.29},        {37.0, 2.57, 1059.38},
                        {36.0, 1.71, 2352.87},         {36.0, 1.78, 6812.77},
                        {33.0, 0.59, 17789.85},        {30.0, 0.44, 83996.85},
                        {30.0, 2.74, 1349.87},         {25.0, 3.16, 4690.48}};
constexpr Term kL1[] = {{628331966747.0, 0, 0},       {206059.0, 2.678235, 6283.07585},
                        {4303.0, 2.6351, 12566.1517}, {425.0, 1.59, 3.523},
                        {119.0, 5.796, 26.298},       {109.0, 2.966, 1577.344},
                        {93.0, 2.59, 18849.23},       {72.0, 1.14, 529.69},
                        {68.0, 1.87, 398.15},         {67.0, 4.41, 5507.55},
                        {59.0, 2.89, 5223.69},        {56.0, 2.17, 155.42},
                        {45.0, 0.4, 796.3},           {36.0, 0.47, 775.52},
                        {29.0, 2.65, 7.11},           {21.0, 5.34, 0.98},
                        {19.0, 1.85, 5486.78},        {19.0, 4.97, 213.3},
                        {17.0, 2.99, 6275.96},        {16.0, 0.03, 2544.31},
                        {16.0, 1.43, 2146.17},        {15.0, 1.21, 10977.08},
                        {12.0, 2.83, 1748.02},        {12.0, 3.26, 5088.63},
                        {12.0, 5.27, 1194.45},        {12.0, 2.08, 4694.0},
                        {11.0, 0.77, 553.57},         {10.0, 1.3, 6286.6},
                        {10.0, 4.24, 1349.87},        {9.0, 2.7, 242.73},
                        {9.0, 5.64, 951.72},          {8.0, 5.3, 2352.87},
                        {6.0, 2.65, 9437.76},         {6.0, 4.67, 4690.48}};
constexpr Term kL2[] = {
    {52919.0, 0, 0},     {8720.0, 1.0721, 6283.0758}, {309.0, 0.867, 12566.152}, {27.0, 0.05, 3.52},
    {16.0, 5.19, 26.3},  {16.0, 3.68, 155.42},        {10.0, 0.76, 18849.23},    {9.0, 2.06, 77713.77},
    {7.0, 0.83, 775.52}, {5.0, 4.66, 1577.34},        {4.0, 1.03, 7.11},         {4.0, 3.44, 5573.14},
    {3.0, 5.14, 796.3},  {3.0, 6.05, 5507.55},        {3.0, 1.19, 242.73},       {3.0, 6.12, 529.69},
    {3.0, 0.31, 398.15}, {3.0, 2.28, 553.57},         {2.0, 4.38, 5223.69},      {2.0, 3.75, 0.98}};
constexpr Term kL3[] = {{289.0, 5.844, 6283.076}, {35.0, 0, 0},      {17.0, 5.49, 12566.15},
                        {3.0, 5.2, 155.42},       {1.0, 4.72, 3.52}, {1.0, 5.3, 18849.23},
                        {1.0, 5.97, 242.73}};
constexpr Term kL4[] = {{114.0, 3.142, 0}, {8.0, 4.13, 6283.08}, {1.0, 3.84, 12566.15}};
constexpr Term kL5[] = {{1.0, 3.14, 0}};
// The B tables give the heliocentric latitude. It stays tiny because the ecliptic is the plane of
// the earth's own orbit, so two powers of t are enough.
constexpr Term kB0[] = {{280.0, 3.199, 84334.662},
                        {102.0, 5.422, 5507.553},
                        {80.0, 3.88, 5223.69},
                        {44.0, 3.7, 2352.87},
                        {32.0, 4.0, 1577.34}};
constexpr Term kB1[] = {{9.0, 3.9, 5507.55}, {6.0, 1.73, 5223.69}};
constexpr Term kR0[] = {{100013989.0, 0, 0},
                        {1670700.0, 3.0984635, 6283.07585},
                        {13956.0, 3.05525, 12566.1517},
                        {3084.0, 5.1985, 77713.7715},
                        {1628.0, 1.1739, 5753.3849},
                        {1576.0, 2.8469, 7860.4194},
                        {925.0, 5.453, 11506.77},
                        {542.0, 4.564, 3930.21},
                        {472.0, 3.661, 5884.927},
                        {346.0, 0.964, 5507.553},
                        {329.0, 5.9, 5223.694},
                        {307.0, 0.299, 5573.143},
                        {243.0, 4.273, 11790.629},
                        {212.0, 5.847, 1577.344},
                        {186.0, 5.022, 10977.079},
                        {175.0, 3.012, 18849.228},
                        {110.0, 5.055, 5486.778},
                        {98.0, 0.89, 6069.78},
                        {86.0, 5.69, 15720.84},
                        {86.0, 1.27, 161000.69},
                        {65.0, 0.27, 17260.15},
                        {63.0, 0.92, 529.69},
                        {57.0, 2.01, 83996.85},
                        {56.0, 5.24, 71430.7},
                        {49.0, 3.25, 2544.31},
                        {47.0, 2.58, 775.52},
                        {45.0, 5.54, 9437.76},
                        {43.0, 6.01, 6275.96},
                        {39.0, 5.36, 4694.0},
                        {38.0, 2.39, 8827.39},
                        {37.0, 0.83, 19651.05},
                        {37.0, 4.9, 12139.55},
                        {36.0, 1.67, 12036.46},
                        {35.0, 1.84, 2942.46},
                        {33.0, 0.24, 7084.9},
                        {32.0, 0.18, 5088.63},
                        {32.0, 1.78, 398.15},
                        {28.0, 1.21, 6286.6},
                        {28.0, 1.9, 6279.55},
                        {26.0, 4.59, 10447.39}};
constexpr Term kR1[] = {{103019.0, 1.10749, 6283.07585},
                        {1721.0, 1.0644, 12566.1517},
                        {702.0, 3.142, 0},
                        {32.0, 1.02, 18849.23},
                        {31.0, 2.84, 5507.55},
                        {25.0, 1.32, 5223.69},
                        {18.0, 1.42, 1577.34},
                        {10.0, 5.91, 10977.08},
                        {9.0, 1.42, 6275.96},
                        {9.0, 0.27, 5486.78}};
constexpr Term kR2[] = {{4359.0, 5.7846, 6283.0758}, {124.0, 5.579, 12566.152}, {12.0, 3.14, 0},
                        {9.0, 3.63, 77713.77},       {6.0, 1.87, 5573.14},      {3.0, 5.47, 18849.23}};
constexpr Term kR3[] = {{145.0, 4.273, 6283.076}, {7.0, 3.92, 12566.15}};
constexpr Term kR4[] = {{4.0, 2.56, 6283.08}};

// The length N is deduced from the table, so terms can be added or removed without changing a
// count. The sum is still in units of 1e-8; Polynomial does the scaling.
template <std::size_t N>
double Series(const Term (&terms)[N], double jme) {
  double sum = 0;
  for (const Term& term : terms) sum += term.a * std::cos(term.b + term.c * jme);
  return sum;
}

// Sum of the series L0 + L1 t + L2 t^2 + ... (paper eq. 11), in radians.
double Polynomial(const double* values, int count, double jme) {
  double sum = 0;
  // Horner's scheme from the highest power down, so `values` must be ordered by rising power of t
  // and hold `count` entries.
  for (int i = count - 1; i >= 0; --i) sum = sum * jme + values[i];
  // Undoes the 1e-8 units of the tables. For the R series the result is therefore in astronomical
  // units, not radians.
  return sum / 1e8;
}

// The nutation terms of the paper's Table A4.3: the multiples of X0..X4
// and the coefficients a, b, c, d (units of 0.0001 arcsecond).
struct NutationTerm {
  // The order must match the array x in Compute, which multiplies the two entry by entry.
  signed char y[5];
  // a and b belong to the sine sum for the longitude, c and d to the cosine sum for the obliquity.
  // b and d are the changes of a and c per Julian century.
  double a, b, c, d;
};
// The first row depends on X4 alone, the node of the moon's orbit, and is by far the largest:
// -171996 units are -17.2 arcseconds. The rows are summed independently, so their order matters
// only for rounding.
constexpr NutationTerm kNutation[] = {
    {{0, 0, 0, 0, 1}, -171996, -174.2, 92025, 8.9},
    {{-2, 0, 0, 2, 2}, -13187, -1.6, 5736, -3.1},
    {{0, 0, 0, 2, 2}, -2274, -0.2, 977, -0.5},
    {{0, 0, 0, 0, 2}, 2062, 0.2, -895, 0.5},
    {{0, 1, 0, 0, 0}, 1426, -3.4, 54, -0.1},
    {{0, 0, 1, 0, 0}, 712, 0.1, -7, 0},
    {{-2, 1, 0, 2, 2}, -517, 1.2, 224, -0.6},
    {{0, 0, 0, 2, 1}, -386, -0.4, 200, 0},
    {{0, 0, 1, 2, 2}, -301, 0, 129, -0.1},
    {{-2, -1, 0, 2, 2}, 217, -0.5, -95, 0.3},
    {{-2, 0, 1, 0, 0}, -158, 0, 0, 0},
    {{-2, 0, 0, 2, 1}, 129, 0.1, -70, 0},
    {{0, 0, -1, 2, 2}, 123, 0, -53, 0},
    {{2, 0, 0, 0, 0}, 63, 0, 0, 0},
    {{0, 0, 1, 0, 1}, 63, 0.1, -33, 0},
    {{2, 0, -1, 2, 2}, -59, 0, 26, 0},
    {{0, 0, -1, 0, 1}, -58, -0.1, 32, 0},
    {{0, 0, 1, 2, 1}, -51, 0, 27, 0},
    {{-2, 0, 2, 0, 0}, 48, 0, 0, 0},
    {{0, 0, -2, 2, 1}, 46, 0, -24, 0},
    {{2, 0, 0, 2, 2}, -38, 0, 16, 0},
    {{0, 0, 2, 2, 2}, -31, 0, 13, 0},
    {{0, 0, 2, 0, 0}, 29, 0, 0, 0},
    {{-2, 0, 1, 2, 2}, 29, 0, -12, 0},
    {{0, 0, 0, 2, 0}, 26, 0, 0, 0},
    {{-2, 0, 0, 2, 0}, -22, 0, 0, 0},
    {{0, 0, -1, 2, 1}, 21, 0, -10, 0},
    {{0, 2, 0, 0, 0}, 17, -0.1, 0, 0},
    {{2, 0, -1, 0, 1}, 16, 0, -8, 0},
    {{-2, 2, 0, 2, 2}, -16, 0.1, 7, 0},
    {{0, 1, 0, 0, 1}, -15, 0, 9, 0},
    {{-2, 0, 1, 0, 1}, -13, 0, 7, 0},
    {{0, -1, 0, 0, 1}, -12, 0, 6, 0},
    {{0, 0, 2, -2, 0}, 11, 0, 0, 0},
    {{2, 0, -1, 2, 1}, -10, 0, 5, 0},
    {{2, 0, 1, 2, 2}, -8, 0, 3, 0},
    {{0, 1, 0, 2, 2}, 7, 0, -3, 0},
    {{-2, 1, 1, 0, 0}, -7, 0, 0, 0},
    {{0, -1, 0, 2, 2}, -7, 0, 3, 0},
    {{2, 0, 0, 2, 1}, -7, 0, 3, 0},
    {{2, 0, 1, 0, 0}, 6, 0, 0, 0},
    {{-2, 0, 2, 2, 2}, 6, 0, -3, 0},
    {{-2, 0, 1, 2, 1}, 6, 0, -3, 0},
    {{2, 0, -2, 0, 1}, -6, 0, 3, 0},
    {{2, 0, 0, 0, 1}, -6, 0, 3, 0},
    {{0, -1, 1, 0, 0}, 5, 0, 0, 0},
    {{-2, -1, 0, 2, 1}, -5, 0, 3, 0},
    {{-2, 0, 0, 0, 1}, -5, 0, 3, 0},
    {{0, 0, 2, 2, 1}, -5, 0, 3, 0},
    {{-2, 0, 2, 0, 1}, 4, 0, 0, 0},
    {{-2, 1, 0, 2, 1}, 4, 0, 0, 0},
    {{0, 0, 1, -2, 0}, 4, 0, 0, 0},
    {{-1, 0, 1, 0, 0}, -4, 0, 0, 0},
    {{-2, 1, 0, 0, 0}, -4, 0, 0, 0},
    {{1, 0, 0, 0, 0}, -4, 0, 0, 0},
    {{0, 0, 1, 2, 0}, 3, 0, 0, 0},
    {{0, 0, -2, 2, 2}, -3, 0, 0, 0},
    {{-1, -1, 1, 0, 0}, -3, 0, 0, 0},
    {{0, 1, 1, 0, 0}, -3, 0, 0, 0},
    {{0, -1, 1, 2, 2}, -3, 0, 0, 0},
    {{2, -1, -1, 2, 2}, -3, 0, 0, 0},
    {{0, 0, 3, 2, 2}, -3, 0, 0, 0},
    {{2, -1, 0, 2, 2}, -3, 0, 0, 0},
};

// A polynomial in the Julian ephemeris century, a + b T + c T^2 + T^3 / d.
double Argument(double a, double b, double c, double d, double jce) {
  // The cubic term stands apart because d is a divisor and not a coefficient; it may be negative
  // but not zero.
  return ((c * jce + b) * jce + a) + jce * jce * jce / d;
}

// The apparent sidereal time at Greenwich (paper eqs. 12-15) without the
// equation of the equinoxes.
double MeanSiderealTime(double julianDay) {
  // Centuries of 36525 days since J2000.0, which is Julian day 2451545.0.
  const double jc = (julianDay - 2451545.0) / 36525.0;
  // Needs a Julian day in UT, since this is the turning of the earth itself: 360.98564736629
  // degrees a day, a full turn and the nearly one degree the sun moves on meanwhile.
  return Limit360(280.46061837 + 360.98564736629 * (julianDay - 2451545.0) + 0.000387933 * jc * jc -
                  jc * jc * jc / 38710000.0);
}

// The geocentric quantities and the equation of the equinoxes Δψ cos ε.
struct Geocentric5 {
  GeocentricSun sun;
  // Kept apart from the sidereal time, which already includes it, so that SolarDay can interpolate
  // this slow part alone.
  double equationOfEquinoxes = 0;
};

// Runs the whole series for one instant, given as a UT Julian day and delta T in seconds. The
// orbit, nutation and obliquity use terrestrial time, while the sidereal time uses the UT day as
// passed in. A caller that passes deltaT 0 thus gets the sun at that same number read as TT.
Geocentric5 Compute(double julianDay, double deltaT) {
  // With a delta T of 69.2 seconds this adds about 0.0008 day.
  const double jde = julianDay + deltaT / 86400.0;
  const double jce = (jde - 2451545.0) / 36525.0;
  const double jme = jce / 10.0;

  // 3.2: the earth's heliocentric longitude, latitude and radius.
  const double l[6] = {Series(kL0, jme), Series(kL1, jme), Series(kL2, jme),
                       Series(kL3, jme), Series(kL4, jme), Series(kL5, jme)};
  const double b[2] = {Series(kB0, jme), Series(kB1, jme)};
  const double r[5] = {Series(kR0, jme), Series(kR1, jme), Series(kR2, jme), Series(kR3, jme),
                       Series(kR4, jme)};
  // The raw longitude grows by about a thousand turns per millennium, so it is reduced. The
  // latitude stays close to zero and keeps its sign.
  const double earthLongitude = Limit360(Deg(Polynomial(l, 6, jme)));
  const double earthLatitude = Deg(Polynomial(b, 2, jme));
  const double radius = Polynomial(r, 5, jme);

  // 3.3: geocentric longitude and latitude.
  const double theta = Limit360(earthLongitude + 180);
  // Seen from the earth the sun lies in the opposite direction, so the longitude turns by 180
  // degrees and the latitude changes sign.
  const double beta = -earthLatitude;

  // 3.4: nutation in longitude and obliquity.
  const double x[5] = {
      Argument(297.85036, 445267.111480, -0.0019142, 189474.0, jce),
      Argument(357.52772, 35999.050340, -0.0001603, -300000.0, jce),
      Argument(134.96298, 477198.867398, 0.0086972, 56250.0, jce),
      Argument(93.27191, 483202.017538, -0.0036825, 327270.0, jce),
      Argument(125.04452, -1934.136261, 0.0020708, 450000.0, jce),
  };
  double sumPsi = 0, sumEpsilon = 0;
  for (const NutationTerm& term : kNutation) {
    double angle = 0;
    // Builds the term's argument in degrees as a whole-number combination of the five angles. X0
    // to X4 are not reduced to one turn, which sine and cosine do not need.
    for (int j = 0; j < 5; ++j) angle += x[j] * term.y[j];
    angle = Rad(angle);
    sumPsi += (term.a + term.b * jce) * std::sin(angle);
    sumEpsilon += (term.c + term.d * jce) * std::cos(angle);
  }
  // The sums are in units of 0.0001 arcsecond, and a degree has 3600 * 10000 = 36000000 of them.
  const double deltaPsi = sumPsi / 36000000.0;
  const double deltaEpsilon = sumEpsilon / 36000000.0;

  // 3.5: the true obliquity of the ecliptic.
  const double u = jme / 10.0;
  // Coefficients in arcseconds by rising power of u. The first one, 84381.448 / 3600, is the mean
  // obliquity at J2000.0, about 23.439 degrees.
  static constexpr double kObliquity[] = {84381.448, -4680.93, -1.55, 1999.25, -51.38, -249.67,
                                          -39.05,    7.12,     27.87, 5.79,    2.45};
  double epsilon0 = 0;
  // The start index 10 is the last of the eleven coefficients and must change with the table.
  for (int i = 10; i >= 0; --i) epsilon0 = epsilon0 * u + kObliquity[i];
  const double epsilon = epsilon0 / 3600.0 + deltaEpsilon;

  // 3.6-3.7: aberration and the apparent longitude.
  const double aberration = -20.4898 / (3600.0 * radius);
  const double lambda = theta + deltaPsi + aberration;

  // 3.8-3.10: sidereal time, right ascension and declination.
  const double eqEquinoxes = deltaPsi * std::cos(Rad(epsilon));
  const double lambdaRad = Rad(lambda), epsilonRad = Rad(epsilon), betaRad = Rad(beta);
  Geocentric5 result;
  result.equationOfEquinoxes = eqEquinoxes;
  result.sun.siderealTime = Limit360(MeanSiderealTime(julianDay) + eqEquinoxes);
  // atan2 keeps the quadrant, which a plain arctangent of the quotient would lose. Its result of
  // -180..180 is then brought to a right ascension counted from 0 up.
  result.sun.rightAscension = Limit360(
      Deg(std::atan2(std::sin(lambdaRad) * std::cos(epsilonRad) - std::tan(betaRad) * std::sin(epsilonRad),
                     std::cos(lambdaRad))));
  result.sun.declination = Deg(std::asin(std::sin(betaRad) * std::cos(epsilonRad) +
                                         std::cos(betaRad) * std::sin(epsilonRad) * std::sin(lambdaRad)));
  result.sun.distance = radius;
  return result;
}

// The sun's disc (radius 0.26667 degree) and the refraction at the horizon
// (0.5667 degree): below this elevation no refraction is applied (paper
// eq. 42's condition).
constexpr double kSunBelowHorizon = -(0.26667 + 0.5667);

// Quadratic interpolation through three values one day apart at n (days
// from the middle one), paper eq. A8 / Meeus 3.3; the differences of an
// angle that wraps at 360 are taken the short way.
double Interpolate(double y1, double y2, double y3, double n, bool wraps) {
  // The parabola meets all three points: n = 1 gives y2 + b = y3, and n = -1 gives y2 - a = y1.
  double a = y2 - y1, b = y3 - y2;
  // From 359.5 to 0.5 the raw difference is -359, and Limit180 makes it 1. The result is not
  // reduced and may pass 360, so callers bring it back into range themselves.
  if (wraps) {
    a = Limit180(a);
    b = Limit180(b);
  }
  const double c = b - a;
  return y2 + n / 2 * (a + b + n * c);
}

}  // namespace

double JulianDay(const CivilDate& date, double hours) {
  int year = date.year, month = date.month;
  // January and February count as months 13 and 14 of the year before, which puts the leap day at
  // the end of the counted year.
  if (month < 3) {
    year -= 1;
    month += 12;
  }
  // Hours below 0 or above 24 simply carry into the neighbouring days; SolarPosition relies on
  // this when it subtracts the UTC offset.
  const double day = date.day + hours / 24.0;
  // For 2003-10-17 at 0h this is 2454114 + 336 + 17 - 1524.5 = 2452942.5. The factor 30.6001 in
  // place of 30.6 keeps a product such as 30.6 * 5 from rounding to just under 153 and losing a
  // day.
  double julianDay = std::floor(365.25 * (year + 4716.0)) + std::floor(30.6001 * (month + 1)) + day - 1524.5;
  // The Gregorian century rule applies only after this day; earlier dates are reckoned in the
  // Julian calendar. For 2003 a is 20, the correction is 2 - 20 + 5 = -13, and the day becomes
  // 2452929.5.
  if (julianDay > 2299160.0) {
    const double a = std::floor(year / 100.0);
    julianDay += 2 - a + std::floor(a / 4);
  }
  return julianDay;
}

GeocentricSun Geocentric(double julianDay, double deltaT) {
  return Compute(julianDay, deltaT).sun;
}

// Moves the sun from the earth's centre to the observer. The order matters: parallax corrects the
// hour angle and declination, these give the bare elevation, and refraction is added to that last.
SunPosition Topocentric(const GeocentricSun& sun, const Site& site) {
  const double latitude = Rad(site.latitude);
  // 3.11: local hour angle.
  const double hourAngle = Limit360(sun.siderealTime + site.longitude - sun.rightAscension);
  const double h = Rad(hourAngle);
  const double delta = Rad(sun.declination);
  // 3.12: parallax in right ascension and the topocentric declination.
  const double xi = Rad(8.794 / (3600.0 * sun.distance));
  // Allows for the flattened earth: 0.99664719 is the ratio of the polar to the equatorial radius.
  // x and y are the observer's distances from the earth's axis and from the equatorial plane, in
  // equatorial radii of 6378140 m.
  const double u = std::atan(0.99664719 * std::tan(latitude));
  const double x = std::cos(u) + site.elevation / 6378140.0 * std::cos(latitude);
  const double y = 0.99664719 * std::sin(u) + site.elevation / 6378140.0 * std::sin(latitude);
  // Shared by the shift in right ascension and the new declination, which keeps the two
  // consistent.
  const double denominator = std::cos(delta) - x * std::sin(xi) * std::cos(h);
  const double deltaAlpha = std::atan2(-x * std::sin(xi) * std::sin(h), denominator);
  const double deltaPrime =
      std::atan2((std::sin(delta) - y * std::sin(xi)) * std::cos(deltaAlpha), denominator);
  // 3.13: topocentric local hour angle.
  const double hPrime = h - deltaAlpha;
  // 3.14: elevation without and with refraction.
  const double e0 = Deg(std::asin(std::sin(latitude) * std::sin(deltaPrime) +
                                  std::cos(latitude) * std::cos(deltaPrime) * std::cos(hPrime)));
  // Refraction stays 0 while the whole disc is below the horizon. The condition also keeps the
  // formula away from e0 = -5.11, where it would divide by zero. At 1010 hPa and 10 degrees C the
  // weather factors are 1, and e0 = 0 gives 1.02 / (60 tan 2.016°), about 0.48 degree. A pressure
  // of 0 switches refraction off.
  double refraction = 0;
  if (e0 >= kSunBelowHorizon)
    refraction = site.pressure / 1010.0 * 283.0 / (273.0 + site.temperature) * 1.02 /
                 (60.0 * std::tan(Rad(e0 + 10.3 / (e0 + 5.11))));
  const double elevation = e0 + refraction;
  // 3.15-3.16: zenith and azimuth (from north through east).
  SunPosition position;
  position.elevation = elevation;
  position.zenith = 90.0 - elevation;
  // gamma is counted from south towards west. With the sun on the meridian south of the observer
  // it is 0, and the half turn added below makes the azimuth 180.
  const double gamma = Deg(std::atan2(
      std::sin(hPrime), std::cos(hPrime) * std::sin(latitude) - std::tan(deltaPrime) * std::cos(latitude)));
  position.azimuth = Limit360(gamma + 180.0);
  // Declination and hour angle are those seen from the site, after parallax; the distance remains
  // the one from the earth's centre.
  position.declination = Deg(deltaPrime);
  position.hourAngle = Limit360(Deg(hPrime));
  position.distance = sun.distance;
  return position;
}

// Local hours minus the offset are UT: 20:00 at UTC-7 becomes hour 27, which JulianDay carries
// into the next day.
SunPosition SolarPosition(const CivilDate& date, double hours, double utcOffset, const Site& site) {
  return Topocentric(Geocentric(JulianDay(date, hours - utcOffset), site.deltaT), site);
}

namespace {

// The events of one UT day as Julian days (UT): Appendix A.2 of the paper.
struct DayEvents {
  // sunrise and sunset hold a value only when riseAndSet is true; transit is always set.
  double transit = 0, sunrise = 0, sunset = 0;
  // Both flags false means that the sun stays below the horizon all day.
  bool riseAndSet = false, alwaysUp = false;
};

// Needs a Julian day at 0 UT, that is one ending in .5. The events are estimated as fractions of
// this day, then improved by one correction from the sun's interpolated place at that moment.
DayEvents EventsOfUtDay(double julianDay, const Site& site) {
  // The sidereal time at 0 UT and the geocentric right ascension and
  // declination at 0 TT of the day before, the day and the day after (ΔT =
  // 0 there, as the paper does).
  const double nu = Compute(julianDay, 0).sun.siderealTime;
  GeocentricSun days[3];
  for (int i = 0; i < 3; ++i) days[i] = Compute(julianDay + i - 1, 0).sun;
  const double latitude = Rad(site.latitude);
  // Elevation of the sun's centre when its upper edge touches the horizon: the disc's radius and
  // the horizon refraction together, below zero.
  const double h0Prime = -0.8333;

  DayEvents events;
  // A.2.3: approximate transit.
  const double m0Raw = (days[1].rightAscension - site.longitude - nu) / 360.0;
  // A.2.4: the local hour angle at sunrise and sunset.
  const double cosH0 = (std::sin(Rad(h0Prime)) - std::sin(latitude) * std::sin(Rad(days[1].declination))) /
                       (std::cos(latitude) * std::cos(Rad(days[1].declination)));
  // Outside -1..1 the sun's daily circle does not cross the horizon: below -1 it lies wholly above
  // it, beyond 1 wholly below.
  events.riseAndSet = std::fabs(cosH0) <= 1;
  events.alwaysUp = cosH0 < -1;
  // Without a crossing acos would give NaN, so 0 is used and all three fractions fall on the
  // transit.
  const double h0 = events.riseAndSet ? Deg(std::acos(cosH0)) : 0;  // 0..180
  // Index 0 is the transit, 1 the sunrise, 2 the sunset, in the arrays below as well. Each
  // fraction is folded into this UT day, so a sunset fraction can be smaller than the sunrise one.
  const double m[3] = {LimitUnit(m0Raw), LimitUnit(m0Raw - h0 / 360.0), LimitUnit(m0Raw + h0 / 360.0)};

  double hPrime[3], elevation[3], declination[3];
  for (int i = 0; i < 3; ++i) {
    const double siderealTime = nu + 360.985647 * m[i];
    // The three samples were taken at 0 TT, so the UT fraction needs delta T added before it can
    // serve as the interpolation point.
    const double n = m[i] + site.deltaT / 86400.0;
    const double alpha =
        Interpolate(days[0].rightAscension, days[1].rightAscension, days[2].rightAscension, n, true);
    declination[i] = Interpolate(days[0].declination, days[1].declination, days[2].declination, n, false);
    // The signed hour angle tells how far the sun is past the meridian. For the transit, 0.36
    // degree means the estimate is 0.001 day late, and that much is subtracted below.
    hPrime[i] = Limit180(siderealTime + site.longitude - alpha);
    elevation[i] =
        Deg(std::asin(std::sin(latitude) * std::sin(Rad(declination[i])) +
                      std::cos(latitude) * std::cos(Rad(declination[i])) * std::cos(Rad(hPrime[i]))));
  }
  // A.2.10-12: transit, sunrise and sunset.
  events.transit = julianDay + m[0] - hPrime[0] / 360.0;
  if (events.riseAndSet) {
    // One Newton step: the error in elevation divided by the rate at which the elevation changes.
    // At sunrise the sine is negative, so a sun already too high moves the event earlier; at
    // sunset it is positive and moves it later.
    const auto correction = [&](int i) {
      return (elevation[i] - h0Prime) /
             (360.0 * std::cos(Rad(declination[i])) * std::cos(latitude) * std::sin(Rad(hPrime[i])));
    };
    events.sunrise = julianDay + m[1] + correction(1);
    events.sunset = julianDay + m[2] + correction(2);
  }
  return events;
}

}  // namespace

SunDay SunTimes(const CivilDate& date, double utcOffset, const Site& site) {
  // The paper's steps give the events of a UT day; a local day spans two
  // UT days where the offset is large (at Golden, UTC-7, an October sunset
  // falls on the next UT day). Each event is taken from the UT day on which
  // it falls within the local day.
  const double localMidnight = JulianDay(date, 0) - utcOffset / 24.0;
  // The last 0 UT at or before local midnight. Julian days begin at noon, so 0 UT ends in .5: for
  // 2003-10-17 at UTC-7, midnight is 2452929.7917 and this gives 2452929.5.
  const double firstUtDay = std::floor(localMidnight - 0.5) + 0.5;
  SunDay result;
  bool transitFound = false;
  const auto local = [&](double julianDay) { return (julianDay - localMidnight) * 24.0; };
  // Half open, so an event exactly at midnight belongs to one local day and not to two.
  const auto within = [&](double julianDay) {
    const double hours = local(julianDay);
    return hours >= 0 && hours < 24;
  };
  // The local day reaches into at most two UT days, k = 0 and 1. The day before is tried as well
  // because the correction can push an event past the end of its own UT day.
  for (int k = -1; k <= 1; ++k) {
    const DayEvents events = EventsOfUtDay(firstUtDay + k, site);
    // If no transit falls within the local day, the one of the last UT day tried is used, and
    // result.transit then lies outside 0..24.
    if (within(events.transit) || (!transitFound && k == 1)) {
      if (!transitFound) result.transit = local(events.transit);
      transitFound = true;
      result.alwaysUp = events.alwaysUp;
    }
    // Comes after the transit, so a day without sunrise or sunset still gets its transit and
    // alwaysUp.
    if (!events.riseAndSet) continue;
    // The first match is kept. Sunrise and sunset are sought separately, as they may come from
    // different UT days, and either stays empty when none falls within the local day.
    if (!result.sunrise && within(events.sunrise)) result.sunrise = local(events.sunrise);
    if (!result.sunset && within(events.sunset)) result.sunset = local(events.sunset);
  }
  return result;
}

// Does the costly work once: four full evaluations here, after which At only interpolates. The
// samples use the site's delta T, so unlike in EventsOfUtDay they belong to 0 UT and At need not
// add it.
SolarDay::SolarDay(const CivilDate& date, double utcOffset, const Site& site) : site_(site) {
  // Local midnight in UT, and the 0 UT before it.
  localMidnight_ = JulianDay(date, 0) - utcOffset / 24.0;
  julianDay0_ = std::floor(localMidnight_ - 0.5) + 0.5;
  // Samples run from the day before julianDay0_ to two days after it. The local day starts less
  // than one day after julianDay0_ and ends less than two after it, so it is covered.
  for (int i = 0; i < 4; ++i) {
    const Geocentric5 g = Compute(julianDay0_ + i - 1, site.deltaT);
    days_[i] = g.sun;
    equationOfEquinoxes_[i] = g.equationOfEquinoxes;
  }
}

// Meant for hours of the local day, 0 to 24. The range is not checked, and hours far outside it
// are extrapolated from the same samples.
SunPosition SolarDay::At(double hours) const {
  const double julianDay = localMidnight_ + hours / 24.0;
  // Days from 0 UT of days_[1]; the three days around the instant.
  double n = julianDay - julianDay0_;
  int first = 0;
  // Picks the nearer middle sample. At UTC-7 and 12.5 hours n is 0.2917 + 0.5208 = 0.8125, so
  // days_[2] becomes the middle one and n becomes -0.1875.
  if (n >= 0.5) {
    first = 1;
    n -= 1;
  }
  const GeocentricSun* d = days_ + first;
  const double* e = equationOfEquinoxes_ + first;
  GeocentricSun sun;
  sun.rightAscension =
      Limit360(Interpolate(d[0].rightAscension, d[1].rightAscension, d[2].rightAscension, n, true));
  sun.declination = Interpolate(d[0].declination, d[1].declination, d[2].declination, n, false);
  sun.distance = Interpolate(d[0].distance, d[1].distance, d[2].distance, n, false);
  // The mean sidereal time makes a full turn each day and cannot be recovered from daily samples,
  // so it is computed for the instant itself. Only the slowly changing equation of the equinoxes
  // is interpolated.
  sun.siderealTime = Limit360(MeanSiderealTime(julianDay) + Interpolate(e[0], e[1], e[2], n, false));
  return Topocentric(sun, site_);
}

namespace {

// Days since 1970-01-01 of a proleptic Gregorian date, and back
// (H. Hinnant, "chrono-Compatible Low-Level Date Algorithms", 2013).
long DayNumber(const CivilDate& date) {
  // The year is taken to start in March, so the leap day is its last day and the month lengths
  // before it follow one fixed pattern.
  const long y = date.year - (date.month <= 2 ? 1 : 0);
  // Division truncates towards zero, so negative years are shifted by 399 to round down; yoe is
  // then always 0..399.
  const long era = (y >= 0 ? y : y - 399) / 400;
  const long yoe = y - era * 400;
  // The fraction gives the days before the month: March counts as 0 and gives 0, April as 1 and
  // gives (153 + 2) / 5 = 31.
  const long doy = (153 * (date.month + (date.month > 2 ? -3 : 9)) + 2) / 5 + date.day - 1;
  const long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // An era of 400 years has 146097 days. 1970-01-01 gives 4 * 146097 + 135080 = 719468, which the
  // last term brings to 0.
  return era * 146097 + doe - 719468;
}

// The exact inverse of DayNumber; the two must keep the same March-based year and the same shift.
CivilDate DateOf(long dayNumber) {
  const long z = dayNumber + 719468;
  const long era = (z >= 0 ? z : z - 146096) / 146097;
  const long doe = z - era * 146097;
  // Takes the leap days out before dividing by 365. The last term covers the final day of the era,
  // which would otherwise count as year 400.
  const long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Inverts the month formula: day 306 of the March-based year gives 1532 / 153 = 10, which is
  // January.
  const long mp = (5 * doy + 2) / 153;
  CivilDate date;
  date.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  date.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  // January and February belong to the March-based year before, so the year goes up by one for
  // them.
  date.year = static_cast<int>(yoe + era * 400 + (date.month <= 2 ? 1 : 0));
  return date;
}

}  // namespace

// Going through the day number handles month ends and leap years, and `days` may be negative:
// 2004-02-28 plus 1 is 2004-02-29.
CivilDate AddDays(const CivilDate& date, long days) {
  return DateOf(DayNumber(date) + days);
}

// Negative when `to` is the earlier date, 0 for the same day.
long DaysBetween(const CivilDate& from, const CivilDate& to) {
  return DayNumber(to) - DayNumber(from);
}

// `month` must be 1..12, since it indexes the table unchecked; ParseIsoDate tests it before
// calling.
int DaysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Century years are leap years only when divisible by 400: 2000 has a 29 February, 1900 has
  // none.
  if (month == 2 && ((year % 4 == 0 && year % 100 != 0) || year % 400 == 0)) return 29;
  return kDays[month - 1];
}

}  // namespace duroridu::sun
