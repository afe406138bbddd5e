// The settings of a photo analysis, their names as options, and their checks.
// One parser for every front end: the command line's "--channel=blue", the
// Python keyword channel="blue" and the window's fields all go through
// SetPhotoOption.
//
//   name        value                                   default
//   channel     blue|red|green|luma|rgb|gla|2bg|gei|exg|exg-exr   blue
//   gamma       0.1 <= G <= 10 (1 = none)               2.2
//   stretch     minmax | percentile:P1,P2 | none        minmax
//   mask        X,Y,R | centre | auto | none            centre
//   camera      a name of CameraPresets()               (none)
//   lens        equidistant|equisolid|stereographic|orthographic|
//               a name of LensPresets() | poly:a1,a2,...  the camera's, else
//                                                       equidistant
//   max-angle   zenith angle at the mask radius, 0 < DEG <= 120   see below
//
// The lens and max-angle not given as options come from the presets: a
// camera sets its lens (whatever the mask), and max-angle when its circle is
// the mask; otherwise max-angle is half the lens preset's field of view, and
// 90 for the ideal projections and poly:. Options given win whatever their
// order; LensFrom and MaxAngleFrom say who set the values in use.
//   from, to    zenith range analysed, 0 <= from < to <= max-angle  0, 75
//   rings       N (1..90) | analyser                    5
//   segments    N (1..72)                               8
//   north       azimuth of the image top, -360..360     0
//   facing      up | down                               up
//   exclude     none | AZ1:AZ2 | zenith:Z1:Z2           none
//   threshold   a name of ThresholdMethods() | zero | VALUE (0..255)  otsu
//               | T1,T2,T3,T4 (one per quarter, with zonal); zero is the
//               default of exg-exr
//   zonal       (no value) or true|false                false
//   empty-cell  half-pixel | saturated[:L] (0 < L <= 20, default 8) |
//               VALUE (0 < VALUE <= 1)                  half-pixel
//   fcover-angle  0 < DEG <= 90: fCover's zenith range 0..DEG   10
//   solar-zenith  0..90: the sun of FIPAR (black-sky)   (none: no FIPAR)
//
// The last two leave the analysis as it is: they set the cover and absorbed
// light a photo's report shows (light/CanopyCover.h), and the light
// calculation's options of those names (light/LightRegime.h) are these.
//
// Numbers are read with the point as decimal separator whatever the locale;
// names (channels, presets, words such as centre) in any case.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "photo/PhotoImage.h"
#include "util/OptionSpelling.h"

namespace duroridu::photo {

// A photo gives one record per ring, so its rings fit the measurement table.
constexpr int kMaxRings = 90;
constexpr int kMaxSegments = 72;

enum class MaskKind { Centre, Given, Auto, None, Camera };
// How the channel's codes are spread over the 256 bins (PhotoAnalysis.h).
enum class StretchKind { MinMax, Percentile, None };
// What --exclude leaves out of every cell: nothing, an azimuth sector or a
// zenith band.
enum class ExcludeKind { None, Sector, Band };
enum class LensKind { Equidistant, Equisolid, Stereographic, Orthographic, Polynomial };
// The name of the threshold typed as a value (ManualThreshold).
inline constexpr const char* kManualThreshold = "manual";
// The threshold where a signed index (gla, 2bg, gei, exg, exg-exr) crosses
// zero: the default of exg-exr.
inline constexpr const char* kZeroThreshold = "zero";

struct PhotoSettings {
  Channel Of = Channel::Blue;
  double Gamma = 2.2;
  StretchKind Stretch = StretchKind::MinMax;
  double StretchLow = 1, StretchHigh = 99;  // Percentile: percent of the pixels inside the mask

  MaskKind Mask = MaskKind::Centre;
  double MaskX = 0, MaskY = 0, MaskRadius = 0;  // MaskKind::Given
  std::string Camera;                           // MaskKind::Camera

  std::string Lens = "equidistant";  // the name as given (poly:... included)
  LensKind LensType = LensKind::Equidistant;
  std::vector<double> LensCoefficients;  // Polynomial: r/R = sum a_i * theta^i, theta in radians
  double LensField = 0;                  // the lens preset's field of view, degrees; 0: none
  double MaxAngle = 90;
  // Who set Lens and MaxAngle: "option", "camera", "lens" (max-angle from
  // the lens's field of view) or "default".
  std::string LensFrom = "default", MaxAngleFrom = "default";

  double From = 0, To = 75;
  int Rings = 5;
  bool AnalyserRings = false;
  int Segments = 8;
  // The azimuth of the image top (degrees from north through east), so
  // that segments and zones are geographic.
  double North = 0;
  // A photo looking down at the ground: the azimuth turns the other way
  // (as a map's compass), and the gap is what is not green vegetation.
  bool FacingDown = false;
  ExcludeKind Exclude = ExcludeKind::None;
  double ExcludeFrom = 0, ExcludeTo = 0;  // azimuths (Sector) or zenith angles (Band), degrees

  std::string Threshold = "otsu";  // a name of ThresholdMethods(), lower case, or kZeroThreshold
  int ManualThreshold = 0;         // Threshold "manual": 0..255
  bool ThresholdGiven = false;     // set by the threshold option, not by the channel's default
  // Threshold "manual" with zonal: one per quarter, in the order of
  // PhotoResult::Thresholds; empty: ManualThreshold for every quarter.
  std::vector<int> QuarterThresholds;
  bool Zonal = false;

  // A cell without sky: half a pixel, the T of LAI EmptyLAI at its angle
  // (EmptySaturated), or EmptyValue.
  bool EmptyHalfPixel = true;
  bool EmptySaturated = false;
  double EmptyLAI = 8;
  double EmptyValue = 0;

  // The cover figures of the report: fCover over the zenith angles
  // 0..FcoverAngle, FIPAR at the sun's zenith SolarZenith (none without).
  double FcoverAngle = 10;
  std::optional<double> SolarZenith;
};

// One photo option, described once: every front end takes its name, help,
// default, choices and parser from here (the command line's options and
// completion, the Python keywords and their docstring lines, the window's
// messages).
struct PhotoOption {
  const char* Name;       // on the command line, without "--": "max-angle"
  const char* Keyword;    // as a Python keyword: "max_angle" ("from_" for from)
  const char* Label;      // in a window's messages: "Maximum angle"
  const char* ValueName;  // in the help: "DEG"; empty for a flag
  const char* Help;       // the help text, lines of at most 50 characters
  const char* Default;    // the default as option text; empty when there is none
  // The words the option takes besides numbers, for completion and help
  // lists; empty for numbers only.
  std::vector<std::string> (*Choices)();
  // Reads `value` into the settings; throws OptionValueError.
  void (*Set)(PhotoSettings& settings, const std::string& value);
};

// The photo options, in the order of the table above.
const std::vector<PhotoOption>& PhotoOptions();

// The option of that command-line name or Python keyword, or nullptr.
const PhotoOption* FindPhotoOption(const std::string& name);

// A value an option's parser does not take: `Reason` says what it takes
// ("takes a number above 0 and at most 10 (1 = none)").
struct OptionValueError {
  std::string Reason;
};

// "--gamma=3", "gamma=3" or "Gamma (3)": the option and a value as `spelling`
// names them in messages.
std::string PhotoOptionReference(const PhotoOption& option, const std::string& value,
                                 OptionSpelling spelling);

// Sets the option `name` (a command-line name without "--", or a Python
// keyword) from its text. Throws PhotoError naming the option as `spelling`
// spells it, the whole value and what it takes.
void SetPhotoOption(PhotoSettings& settings, const std::string& name, const std::string& value,
                    OptionSpelling spelling = OptionSpelling::CommandLine);

// "--name=value", or "--zonal" alone. Throws PhotoError for anything else.
void SetPhotoArgument(PhotoSettings& settings, const std::string& argument);

// The option names SetPhotoOption knows, in the order of the table above.
const std::vector<std::string>& PhotoOptionNames();

// Checks the settings as a whole (ranges that depend on each other, a lens
// that is not monotonic up to max-angle, more cells than the measurement
// table holds). Throws PhotoError with the first problem, naming options as
// `spelling` spells them.
void ValidatePhotoSettings(const PhotoSettings& settings,
                           OptionSpelling spelling = OptionSpelling::CommandLine);

// The stretch as its option takes it: minmax, none or percentile:P1,P2.
std::string StretchText(const PhotoSettings& settings);
// What is left out of every cell as its option takes it: none, AZ1:AZ2 or
// zenith:Z1:Z2.
std::string ExcludeText(const PhotoSettings& settings);

// The settings in option form, as the measurement file's header shows them:
// "channel=blue gamma=2.2 mask=centre lens=equidistant max-angle=90 ...".
std::string DescribePhotoSettings(const PhotoSettings& settings);

// A published image circle of a camera and converter, with the lens of the
// converter and the zenith angle at the circle's edge as its source uses them.
struct CameraPreset {
  const char* Name;
  int Width, Height;  // the image size the circle belongs to
  double X, Y, Radius;
  const char* Source;
  const char* Lens;  // a name of LensPresets()
  double MaxAngle;   // degrees at Radius
};
const std::vector<CameraPreset>& CameraPresets();
// The preset of that name in any case, or nullptr.
const CameraPreset* FindCameraPreset(const std::string& name);

// A lens projection: a published polynomial fit, r/R = sum Coefficients[i]
// * v^(i+1) with v = theta * Scale (theta in radians), or, in
// LensProjections(), one of the four ideal projections (Kind other than
// Polynomial, Coefficients empty, Source its formula). Field is the lens's
// full field of view in degrees (across the image circle of a circular
// fisheye, along the diagonal of a full-frame one), 0 for the ideal ones.
struct LensPreset {
  const char* Name;
  std::vector<double> Coefficients;
  double Scale;
  const char* Source;
  LensKind Kind = LensKind::Polynomial;
  double Field = 0;
  const char* FieldSource = "";
};
// The published lenses.
const std::vector<LensPreset>& LensPresets();
// Every named projection: the ideal ones, then the published lenses.
const std::vector<LensPreset>& LensProjections();
// The projection of that name in any case, or nullptr.
const LensPreset* FindLensProjection(const std::string& name);

// A channel with what it classifies.
struct ChannelEntry {
  Channel Of;
  const char* Description;
};
const std::vector<ChannelEntry>& Channels();

// The named choices of one list, for --list and duroridu.presets(): the
// name, what it sets in option form or words, and where it comes from.
enum class PhotoList { Cameras, Lenses, Channels, Thresholds };
struct PhotoChoice {
  std::string Name;
  std::string Sets;
  std::string Source;
};
std::vector<PhotoChoice> PhotoChoices(PhotoList list);
// "cameras", "lenses", "channels", "thresholds" and back (any case).
const char* PhotoListName(PhotoList list);
std::optional<PhotoList> PhotoListFromName(const std::string& name);
inline constexpr PhotoList kPhotoLists[] = {PhotoList::Cameras, PhotoList::Lenses, PhotoList::Channels,
                                            PhotoList::Thresholds};

}  // namespace duroridu::photo
