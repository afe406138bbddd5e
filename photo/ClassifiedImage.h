// The classified picture of a photo analysis with the analysis drawn over
// it, as the Photograph window shows it and as a PNG file keeps it; the
// histograms the thresholds were taken from; and where a pixel lies in the
// sky.
//
// Colours: sky white, canopy black, outside the mask dark grey (96); the
// mask circle red (255, 60, 60); the ring limits and the segment rays
// yellow (255, 220, 0); the sun's tracks orange (255, 128, 0). Lines are 1/600 of the picture's longer side
// wide, at least one pixel. Segment j (from 0) begins at azimuth 360 j / n degrees from north through east
// (PhotoAnalysis.h).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "photo/PhotoAnalysis.h"

namespace duroridu::photo {

// 8-bit RGB, row by row, three bytes a pixel.
struct RgbImage {
  int Width = 0, Height = 0;
  std::vector<std::uint8_t> Pixels;
};

// The classes of `plane` (the photo's whole channel with step 1, or a copy
// reduced by `step`: ReducePlane) with the circle, rings and segments of
// `result` over them.
RgbImage ClassifiedImage(const ChannelPlane& plane, int step, const PhotoResult& result);

// A line through points of the photo (pixels, PhotoAnalysis.h).
using ImagePath = std::vector<std::array<double, 2>>;
// Draws the sun's tracks `paths` (photo pixels) over `image`, a picture of
// the photo reduced by `step`, in the width of the other lines.
void DrawSunTracks(RgbImage& image, int step, const std::vector<ImagePath>& paths);

// Writes `image` as an 8-bit RGB PNG to `path` through a temporary file
// beside it, renamed over it when complete: a failed write leaves an earlier
// file whole. Throws PhotoError naming the path and the reason.
void WriteRgbPng(const RgbImage& image, const std::string& path);

// The 256-bin histograms of the masked pixels the thresholds were taken
// from: one, or four with zonal (top, left, bottom, right, as
// PhotoResult::Thresholds).
std::vector<std::vector<std::uint64_t>> ZoneHistograms(const PhotoResult& result);

// Where the point (x, y) of the photo (pixels, PhotoAnalysis.h) lies: inside
// the mask circle or not, its zenith angle through the lens (degrees; NaN
// beyond max-angle's radius) and its azimuth (degrees 0..360, from the top
// towards the left, as the segments go).
struct SkyPlace {
  bool InMask = false;
  double Zenith = 0, Azimuth = 0;
};
SkyPlace PlaceInSky(const PhotoResult& result, double x, double y);

}  // namespace duroridu::photo
