// Synthetic upward fisheye photos with known gap fractions per cell, and
// writers of JPEG, PNG and TIFF files: for the tests, the benchmarks and
// tools/make_fisheye_photo.
//
// The picture: a black frame around the image circle; inside it a sky whose
// blue fades from the zenith to the horizon, and a canopy of leaves (random
// ellipses in dark greens and browns over dark bark). In every ring x segment
// cell of the chosen rings, segments and lens, the sky takes an azimuthal
// wedge from the start of the segment covering the cell's gap fraction of the
// segment's azimuth span: the wedge's area is exactly that fraction of the
// cell's area whatever the projection. Outside the cells (zenith angles
// beyond the rings), leaves lie scattered over the sky. Every pixel is the
// mean of 4 x 4 samples, so its colour mixes sky and canopy on the wedge
// edges: the counted gap fraction differs from the known one by at most the
// pixels on the wedge's outline, BoundaryPixels() / Pixels of the cell.
//
// The wedges follow the geometry's compass (north, facing). A downward
// scene (Downward) is a crop seen from above: brown soil in the place of the
// sky and green leaves over it, so that a cell's known cover is 1 minus its
// gap fraction.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "photo/PhotoAnalysis.h"

namespace duroridu::photo {

struct SyntheticScene {
  int Width = 640, Height = 480;
  int BitDepth = 8;  // 8 or 16
  // The image circle; a radius of 0 means the default (centred, min/2 - 2).
  Circle Mask;
  // Lens, max-angle, rings and segments of the cells.
  PhotoSettings Geometry;
  // Gap fraction per cell, ring by ring; empty: drawn at random in 0.05..0.9.
  std::vector<double> Gaps;
  unsigned RandomState = 1;
  // Samples per pixel each way (4: edges mixed as a camera mixes them; 1:
  // fast, for large photos in benchmarks).
  int Supersampling = 4;
  // Sensor noise: each sample moves by up to this many levels of 255 at
  // random (0: none). Noise makes a JPEG larger and slower to decode, as a
  // camera's is.
  double Noise = 0;
  // A crop photographed looking down: soil for sky, green leaves for canopy.
  bool Downward = false;
  // A canopy horizon: beyond the rings no sky, and the canopy there in
  // shade, its colours times this factor (0: leaves scattered over the sky
  // there, as without).
  double HorizonShade = 0;
  // The black frame's noise, as a JPEG camera's: each frame sample takes a
  // level from 0 up to this at random (0: exact black).
  double FrameNoise = 0;
};

struct SyntheticPhoto {
  int Width = 0, Height = 0, BitDepth = 8;
  Circle Mask;
  std::vector<std::uint16_t> Rgb;  // 3 samples per pixel, rows from the top
  std::vector<double> Gaps;        // the known gap fraction per cell
  std::vector<double> Boundary;    // per cell: pixels on the sky wedge's outline (a bound)
};

SyntheticPhoto RenderSyntheticPhoto(const SyntheticScene& scene);

// Writers; each writes to a temporary file beside `path` and renames it, so
// a failed write leaves no half-written file. Throw PhotoError.
void WriteJpeg(const SyntheticPhoto& photo, const std::string& path, int quality = 92, bool grey = false);
void WritePng(const SyntheticPhoto& photo, const std::string& path, bool grey = false);
struct TiffLayout {
  bool Tiled = false;
  bool Planar = false;
  bool Grey = false;
  bool Compressed = true;  // deflate
};
void WriteTiff(const SyntheticPhoto& photo, const std::string& path, const TiffLayout& layout = {});

}  // namespace duroridu::photo
