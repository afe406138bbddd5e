// Gap fractions from one hemispherical photograph: gamma and stretch,
// circular mask, lens projection, threshold, and ring x segment cells, which
// become records of a measurement table.
//
// Conventions
// - Pixel (0,0) is the top-left pixel and covers 0..1 in x (to the right) and
//   y (downward); its centre is (0.5, 0.5). A pixel is inside the mask circle
//   X,Y,R when its centre is inside or on it: (x+0.5-X)^2 + (y+0.5-Y)^2 <= R^2.
// - The default circle is centred in the image, radius min(w, h)/2 - 2.
//   When 1% of it or more lies outside the image circle found against a
//   black frame (FindImageCircle on the photo reduced to 600 pixels a side),
//   a warning gives the share and the circle found. A circle (other than
//   `none`) that reaches beyond the image warns.
//   `none` (full-frame fisheye) takes every pixel, with the circle centred
//   and its radius the half-diagonal, so max-angle is the zenith angle in the
//   image corners.
// - Zenith angle: the lens maps theta to a radius r(theta) = R f(theta) /
//   f(max-angle), with f(theta) = theta (equidistant), 2 sin(theta/2)
//   (equisolid), 2 tan(theta/2) (stereographic), sin theta (orthographic)
//   or a polynomial sum a_i theta^i (theta in radians). A pixel's zenith
//   angle is that of its centre.
// - Rings are [from, to) in zenith angle, the last one closed at its outer
//   limit; a ring's angle is its centre. `analyser` rings are the 5-ring
//   analyser's published limits 0-12.3, 16.7-28.6, 32.4-43.4, 47.3-58.1 and
//   62.3-74.1 degrees, reported at the analyser's angles 7, 23, 38, 53, 68.
// - Segments are equal in azimuth, in degrees from north through east:
//   segment j (from 1) covers 360 (j - 1) / S to 360 j / S. `north` is the
//   azimuth of the image top. Seen from below (an upward photo) going from
//   the top to the left is going from north to east, so with north 0 the
//   segments run top -> left -> bottom -> right (N, E, S, W); a downward
//   photo is seen from above, as a map: top -> right -> bottom -> left.
//   SegmentAzimuths() gives each segment's [from, to].
// - `exclude` leaves an azimuth sector [AZ1, AZ2) (the same azimuths,
//   turning through east, 350:10 across north) or a zenith band [Z1, Z2)
//   out of every cell and of the threshold's histogram (the operator's
//   legs in a downward photo).
//
// Gamma and stretch (as hemispheR applies them): with c the channel code
// (PhotoImage.h), min and max over the whole image and range = max - min,
//   v = range * (c / range)^gamma,
//   s = round(full * (v - v(min)) / (v(max) - v(min)))        (minmax),
// full = 255 for an 8-bit photo and 65535 for a 16-bit photo. For the mixed
// channels of a colour photo (luma, rgb, gla, 2bg, gei, exg, exg-exr) the
// gamma goes onto R, G and B before they are mixed, as hemispheR's
// import_fisheye does (the decoder's band gamma, PhotoImage.h), and only
// the stretch onto the codes. `stretch=percentile:P1,P2` stretches from the
// code at P1 percent to the code at P2 percent of the pixels inside the
// mask instead of min and max (hemispheR's stretch=TRUE is 1,99 over the
// whole frame; the black frame outside the circle is left out here), codes
// beyond them going to 0 and full; `stretch=none` takes s = round(full *
// (c / CodeMax)^gamma), the channel's own scale. Classification
// uses a 256-bin histogram of s over the pixels inside the mask: the bin of s
// is s itself (8-bit) or floor(s / 256) (16-bit), so 16-bit values keep their
// precision through gamma and stretch and are binned only to classify.
// Thresholds are bin numbers 0..255: a pixel is sky when its bin is above
// the threshold; the threshold is the highest bin still canopy (as ImageJ's
// auto-threshold reports it).
//
// With `zonal`, the masked pixels are split into four quarters by azimuth,
// centred on north, east, south and west (ZoneName; with north 0 and
// facing up the top, left, bottom and right), each thresholded on its own
// histogram; pixels exactly between two go to the quarter that follows
// going round (a pixel between north and east goes to east).
//
// `threshold=zero` (the default of exg-exr) classes at the index's zero:
// a pixel is gap when its bin is at or above the bin of the code where the
// index is zero (ChannelPlane::ZeroCode), so the zero is kept to the
// bin's width.
//
// Facing down, the gap is the background (soil, residue): every index
// channel is coded with green vegetation dark, so the bright class is the
// gap as the sky is for an upward photo, and the figures are those of the
// green area (GAI effective and clumping-corrected) with the same analysis.
//
// Cells: the gap fraction of a cell is sky pixels / pixels of the cell. Its
// coverage is its pixels inside the image (and the mask) over the pixels of
// the full cell, (r2^2 - r1^2) / 2 * (2 pi / segments) with r1, r2 the ring's
// limits in pixels through the lens (at most 1: the pixel boundary can give a
// whole cell a few pixels more than its area). A cell under one half is left
// out of everything below (its ring's mean, the log-average, LXG), with one
// warning naming how many were; a cell kept needs kMinCellPixels pixels.
//
// Records: one per ring (a ring without a cell kept has none), at the ring's
// angle: T = the mean of its kept segments' gap fractions, each segment once
// (the effective gap fraction of ring instruments and of hemispheR's
// canopy_fisheye), Extra = the standard error of that mean across the
// segments, sd / sqrt(m) with sd the sample SD of the m gap fractions (0 for
// one segment: the record is then held fixed in the Monte Carlo draws). A
// ring without any sky gets the mean of its cells' empty-cell values (below)
// as T. Angle, T and SE are rounded to the 15 significant digits the
// measurement file holds, so a table read back from MeasurementFileText is
// the same table.
//
// Empty cells: a cell without sky takes 0.5 / n (half a pixel), the chosen
// value, or with saturated:L the T of LAI L at its ring's angle for
// spherical leaves, exp(-0.5 L / cos theta) (HemiPy's pai_sat, 8 there),
// with a warning. These values enter the log-average and LXG, which take
// logarithms of each cell.
//
// Log-average fit: the exact inversion on one record per ring at the ring's
// geometric mean, exp(mean over the kept cells of ln T) (with the empty-cell
// values): the same fit as one record per cell when every ring keeps all its
// cells. It corrects for clumping within the rings (Lang & Xiang 1986).
//
// Error from the pixel boundary: a cell of n pixels whose outline crosses
// b pixels can be off by at most b / n from the area fraction of the
// continuous image; the tests state b for their cells.
//
// Canopy openness: the fraction of the solid angle of the field 0..T that is
// sky, T = 90 degrees or max-angle where smaller (the lens's field), as Gap
// Light Analyzer and CIMES report it (model/SkyOpenness.h, shared with
// light/LightRegime.h): sum of g (cos theta1 - cos theta2) / segments over
// cells of bands that tile 0..T, divided by 1 - cos T. The bands are the
// rings, and bands of at most 5 degrees that fill the rest of the field
// (before, between and beyond the rings), counted with the cells, by the
// same segments, but not records; g is a cell's measured gap fraction
// (before any empty-cell value). A cell with no pixel in the image is left
// out with its solid angle. Rings that reach beyond 90 degrees end the
// field at the last ring edge within it.
//
// LXG1 and LXG2 (Chianucci, Zou, Leng, Zhuang & Ferrara 2019, Can. J. For.
// Res. 49, doi:10.1139/cjfr-2018-0213; as hemispheR computes them):
// per ring, sort the n segment gap fractions from largest to smallest,
// g(1) >= ... >= g(n), and form two ordered weighted averages, one leaning
// to the large gaps (weights w) and one to the small gaps (the weights
// reversed):
//   LXG1: w_i = 2 (n - i + 1) / (n (n + 1))            (orness 2/3)
//   LXG2: w_i = (1/n) sum_{j=i..n} 1/j                 (orness 3/4)
//   LXG_ring = ln(sum w_i g(i)) / ln(sum w_(n+1-i) g(i))
// and average the rings weighted by sin(ring angle). The cells' T (with
// empty-cell values) enter; a ring whose small-gap average is 1 has no
// value and is left out of the average; with no ring left the index is NaN.
// Cells left out for their coverage are left out of their ring's averages.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "model/CanopyInversion.h"
#include "model/Measurements.h"
#include "photo/PhotoImage.h"
#include "photo/PhotoSettings.h"
#include "photo/Thresholds.h"

namespace duroridu::photo {

constexpr int kMinCellPixels = 10;

struct Circle {
  double X = 0, Y = 0, Radius = 0;
};

// The lens projection, normalised so that r(max-angle) = R.
class LensProjection {
 public:
  // Throws PhotoError when r(theta) does not grow strictly from 0 to
  // max-angle.
  LensProjection(const PhotoSettings& settings);
  // Radius in pixels at zenith angle `degrees` for an image circle of
  // radius R.
  double Radius(double degrees, double R) const;
  // Zenith angle in degrees at radius r (0..R) of a circle of radius R, from
  // a table built once and refined by bisection.
  double Zenith(double r, double R) const;

 private:
  double Relative(double radians) const;  // f(theta) / f(max-angle)
  PhotoSettings settings_;
  double max_radians_ = 0;
  double norm_ = 1;
  std::vector<double> table_;  // Relative at max_radians * k / (size - 1)
};

// The azimuths of a photo's pixels for the settings: segments, zonal
// quarters and the excluded area (see above).
class Compass {
 public:
  Compass(const PhotoSettings& settings, const Circle& mask);
  // A monotonic stand-in in [0, 4) for the turn from the image top of the
  // pixel at (dx, dy) from the centre, the way the facing turns.
  double Pseudo(double dx, double dy) const;
  int Segment(double pseudo) const { return Pick(segments_, pseudo); }
  int Zone(double pseudo) const { return Pick(zones_, pseudo); }  // 0..3: N, E, S, W
  bool Excluded(double dx, double dy) const;
  // Directions (dx, dy) in the image where a segment or the excluded sector
  // starts or ends, and where a quarter starts.
  const std::vector<std::array<double, 2>>& Rays() const { return rays_; }
  const std::vector<std::array<double, 2>>& ZoneRays() const { return zone_rays_; }
  // The squared radii of the excluded band.
  const std::vector<double>& Radii2() const { return radii2_; }

 private:
  static int Pick(const std::vector<std::pair<double, int>>& starts, double pseudo);
  double flip_;
  std::vector<std::pair<double, int>> segments_, zones_;  // (pseudo-azimuth of the start, index), sorted
  std::vector<std::array<double, 2>> rays_, zone_rays_;
  ExcludeKind exclude_ = ExcludeKind::None;
  double excluded_from_ = 0, excluded_to_ = 0;  // pseudo-azimuths or squared radii
  std::vector<double> radii2_;
};

// The unit direction (dx, dy) in the image (y down) of the azimuth
// `degrees` (from north through east), and the azimuth of a direction.
std::array<double, 2> ImageDirection(const PhotoSettings& settings, double degrees);
double AzimuthAt(const PhotoSettings& settings, double dx, double dy);

// [from, to] of each segment in degrees from north through east.
std::vector<std::array<double, 2>> SegmentAzimuths(const PhotoSettings& settings);
// "north", "east", "south", "west" for zones 0..3.
const char* ZoneName(int zone);

struct RingLimits {
  double From = 0, To = 0;  // degrees
  double Angle = 0;         // reported angle (the centre, or the analyser's)
};
std::vector<RingLimits> RingsOf(const PhotoSettings& settings);

// LXG1 and LXG2 (above) of the cells' T, ring by ring with `segments` per
// ring. Returns {LXG1, LXG2}.
std::array<double, 2> GapAveragingClumping(const std::vector<double>& cells, int segments,
                                           const std::vector<RingLimits>& rings);
// The same with the cells of each ring given apart (any number per ring).
std::array<double, 2> GapAveragingClumping(const std::vector<std::vector<double>>& ringCells,
                                           const std::vector<RingLimits>& rings);

// The mean of some segments' gap fractions and its standard error across
// them: sample SD / sqrt(count), 0 for fewer than two. Shared by every
// figure that pools segments into a ring (a photo's records, several photos
// of one plot).
struct SegmentMean {
  double Mean = 0;
  double SE = 0;
  int Count = 0;
};
SegmentMean MeanOfSegments(const std::vector<double>& gapFractions);

// One ring of a photo: the mean of its kept cells (SegmentMean over the
// measured gap fractions) and the mean of ln T over them (with the
// empty-cell values). Count 0: no cell kept, and no record.
struct RingMean {
  double Angle = 0;  // the ring's angle
  SegmentMean Gap;
  double MeanLogT = 0;
};

// The circle found by `auto`: the image circle of a circular fisheye photo
// against its black frame. The frame's level comes from the image corners
// (those whose median lies in the darkest sixteenth of the codes, at least
// two): a code is image when it lies above the corners' 99th percentile by
// that percentile's distance from their median, and by at least two levels
// of 255, so that sensor black and JPEG noise stay frame and a dark canopy
// at the horizon counts as image; the sky's brightness plays no part. The
// edge points, the outermost pixel of each row and column that starts a
// run of three image pixels, are fitted by least squares (Kasa), again and
// again without the points more than max(2, R/200) pixels inside the
// circle (canopy darker still) until the circle stays. Throws PhotoError
// when the corners are no frame (a full-frame photo), no step is found (an
// all-black photo) or the points fit no circle well (residuals over R/100
// + 1 pixels, an arc short of the four quarters, a radius under an eighth
// of the image, a centre outside it).
Circle FindImageCircle(const ChannelPlane& plane);

// The names of the four quarters of zonal, in the order of
// PhotoResult::Thresholds (with north 0 and facing up: top, left, bottom,
// right).
inline constexpr const char* kZoneNames[4] = {"north", "east", "south", "west"};

struct PhotoResult {
  std::string Name;
  int Width = 0, Height = 0, BitDepth = 8;
  PhotoSettings Settings;
  Circle Mask;
  std::string MaskHow;          // "given", "centre", "auto", "none" or the camera's name
  std::vector<int> Thresholds;  // one, or four with zonal (north, east, south, west)
  int Orientation = 1;          // the EXIF/TIFF orientation turned upright
  int ZeroCode = -1;            // ChannelPlane::ZeroCode
  std::vector<RingLimits> Rings;
  int Segments = 0;
  // Per cell, ring by ring (ring r, segment s at r * Segments + s):
  std::vector<std::int64_t> Pixels, SkyPixels;
  std::vector<double> GapFractions;    // measured: sky / pixels
  std::vector<double> Coverage;        // in the frame / the full cell's area, at most 1
  std::vector<std::uint8_t> CellUsed;  // 1: coverage at least one half
  std::vector<double> CellValues;      // T of the cells, empty-cell values given
  std::vector<RingMean> RingMeans;     // per ring
  std::vector<int> RecordRings;        // the ring (0-based) of each record of Table
  // The log-average fit (above); absent when its inversion has no result.
  std::optional<TResultTriple> LogAverage;
  // The lowest and highest channel code of the photo, before gamma and stretch.
  std::uint32_t CodeLow = 0, CodeHigh = 0;
  double Openness = 0;
  double OpennessFrom = 0, OpennessTo = 0;  // the field of the openness, degrees
  double LXG1 = 0, LXG2 = 0;
  TMeasurementTable Table;
  std::vector<std::string> Warnings;
  // The first warnings, about the photo and its circle rather than its
  // classes, that a new threshold keeps.
  std::size_t PhotoWarnings = 0;
  // What a new threshold needs without a new pass over the pixels: the
  // 256-bin histograms of the masked pixels per key (cell + 1) * zones +
  // zone (cell -1: in the mask but in no cell; cells from rings x segments
  // on: the openness's fill-in bands; zones 4 with zonal, else 1),
  // key by key, and the bin of every channel code after gamma and stretch.
  std::vector<std::uint32_t> Histograms;
  std::vector<std::uint8_t> BinOfCode;
};

// The whole analysis of a decoded plane; `name` names the photo in
// messages and the result.
PhotoResult AnalysePlane(const ChannelPlane& plane, const PhotoSettings& settings, const std::string& name);
// How to decode a photo for `settings` (the band gamma of mixed channels),
// and whether a decoded plane serves them (its channel and band gamma).
DecodeOptions DecodeOptionsFor(const PhotoSettings& settings, DecodeOptions options = {});
bool PlaneServes(const ChannelPlane& plane, const PhotoSettings& settings);
// The plane of the photo at `path` for AnalysePlane with `settings`.
ChannelPlane DecodePlane(const std::string& path, const PhotoSettings& settings);

// Decoding and analysis of the photo at `path`; the decoder's warnings come
// first among the result's.
PhotoResult AnalysePhoto(const std::string& path, const PhotoSettings& settings,
                         const DecodeOptions& options = {});
// The same for a photo's encoded bytes in memory; `name` names them in
// messages.
PhotoResult AnalysePhotoMemory(const std::uint8_t* data, std::size_t size, const PhotoSettings& settings,
                               const std::string& name, const DecodeOptions& options = {});

// `result` again with the manual threshold `threshold` (0..255, every
// quarter with zonal), from its histograms: the same as a new analysis with
// threshold=VALUE. Throws PhotoError as the analysis does (a cell too small).
PhotoResult Reclassify(const PhotoResult& result, int threshold);
// The same with one threshold, or with zonal one per quarter (in the order
// of PhotoResult::Thresholds): the same as threshold=T1,T2,T3,T4. Throws
// PhotoError for another count.
PhotoResult Reclassify(const PhotoResult& result, const std::vector<int>& thresholds);

// A plane reduced for showing on screen: the code of every `step`-th pixel
// of every `step`-th row, step the least whole number that keeps both sides
// within `max_side`. Returns the step.
int ReducePlane(const ChannelPlane& plane, int max_side, ChannelPlane& reduced);

// The class of each pixel of a plane reduced by `step` (ReducePlane) from
// the photo of `result`: 0 outside the mask, 1 canopy, 2 sky. A reduced
// pixel stands for the full pixel at its top-left and is classed as that.
std::vector<std::uint8_t> ClassifyReduced(const ChannelPlane& reduced, int step, const PhotoResult& result);

// The measurement file of a result: one header line naming the photo, the
// settings, the circle, the threshold(s) and the program, then "angle T SE"
// per ring with the point as decimal separator.
std::string MeasurementFileText(const PhotoResult& result);

}  // namespace duroridu::photo
