// The settings of a photo analysis, their names as options, and their checks.
// One parser for every front end: the command line's "--channel=blue", the
// Python keyword channel="blue" and the window's fields all go through
// SetPhotoOption.
//
//   name        value                                   default
//   channel     blue|red|green|luma|rgb|gla|2bg         blue
//   gamma       G > 0 (1 = none)                        2.2
//   mask        X,Y,R | centre | auto | none            centre
//   camera      a name of CameraPresets()               (none)
//   lens        equidistant|equisolid|stereographic|orthographic|
//               a name of LensPresets() | poly:a1,a2,...  equidistant
//   max-angle   zenith angle at the mask radius, 0 < DEG <= 120   90
//   from, to    zenith range analysed, 0 <= from < to <= max-angle  0, 75
//   rings       N (1..100) | analyser                   5
//   segments    N (1..100)                              8
//   threshold   a name of ThresholdMethods() | VALUE (0..255)  otsu
//   zonal       (no value) or true|false                false
//   empty-cell  half-pixel | VALUE (0 < VALUE <= 1)     half-pixel
//
// Numbers are read with the point as decimal separator whatever the locale.
#pragma once

#include <string>
#include <vector>

#include "photo/PhotoImage.h"

namespace duroridu::photo {

enum class MaskKind { Centre, Given, Auto, None, Camera };
enum class LensKind { Equidistant, Equisolid, Stereographic, Orthographic, Polynomial };
// The name of the threshold typed as a value (ManualThreshold).
inline constexpr const char* kManualThreshold = "manual";

struct PhotoSettings {
  Channel Of = Channel::Blue;
  double Gamma = 2.2;

  MaskKind Mask = MaskKind::Centre;
  double MaskX = 0, MaskY = 0, MaskRadius = 0;  // MaskKind::Given
  std::string Camera;                           // MaskKind::Camera

  std::string Lens = "equidistant";  // the name as given (poly:... included)
  LensKind LensType = LensKind::Equidistant;
  std::vector<double> LensCoefficients;  // Polynomial: r/R = sum a_i * theta^i, theta in radians
  double MaxAngle = 90;

  double From = 0, To = 75;
  int Rings = 5;
  bool AnalyserRings = false;
  int Segments = 8;

  std::string Threshold = "otsu";  // a name of ThresholdMethods(), lower case
  int ManualThreshold = 0;         // Threshold "manual": 0..255
  bool Zonal = false;

  bool EmptyHalfPixel = true;
  double EmptyValue = 0;
};

// Sets the option `name` (without "--") from its text. Throws PhotoError
// naming the option and what it takes.
void SetPhotoOption(PhotoSettings& settings, const std::string& name, const std::string& value);

// "--name=value", or "--zonal" alone. Throws PhotoError for anything else.
void SetPhotoArgument(PhotoSettings& settings, const std::string& argument);

// The option names SetPhotoOption knows, in the order of the table above.
const std::vector<std::string>& PhotoOptionNames();

// Checks the settings as a whole (ranges that depend on each other, a lens
// that is not monotonic up to max-angle, more cells than the measurement
// table holds). Throws PhotoError with the first problem.
void ValidatePhotoSettings(const PhotoSettings& settings);

// The settings in option form, as the measurement file's header shows them:
// "channel=blue gamma=2.2 mask=centre lens=equidistant max-angle=90 ...".
std::string DescribePhotoSettings(const PhotoSettings& settings);

// A published image circle of a camera and converter.
struct CameraPreset {
  const char* Name;
  int Width, Height;  // the image size the circle belongs to
  double X, Y, Radius;
  const char* Source;
};
const std::vector<CameraPreset>& CameraPresets();

// A published lens projection: r/R = sum Coefficients[i] * v^(i+1) with
// v = theta * Scale (theta in radians).
struct LensPreset {
  const char* Name;
  std::vector<double> Coefficients;
  double Scale;
  const char* Source;
};
const std::vector<LensPreset>& LensPresets();

}  // namespace duroridu::photo
