#include "photo/PhotoSettings.h"

#include <cctype>
#include <cmath>
#include <sstream>

#include "photo/PhotoAnalysis.h"
#include "photo/Thresholds.h"
#include "util/FloatingPoint.h"
#include "util/NumberText.h"

namespace duroridu::photo {
namespace {

constexpr double kPi = 3.14159265358979323846;

// Names compare in any case, as ASCII.
bool SameName(const std::string& given, const std::string& name) {
  if (given.size() != name.size()) return false;
  for (std::size_t i = 0; i < given.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(given[i])) !=
        std::tolower(static_cast<unsigned char>(name[i])))
      return false;
  return true;
}

std::vector<std::string> SplitCommas(const std::string& text) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(text);
  while (std::getline(in, part, ',')) parts.push_back(part);
  if (!text.empty() && text.back() == ',') parts.emplace_back();
  return parts;
}

// Shortest text of a setting value, with the point.
std::string Text(double value) {
  return FormatGeneral(value, '.');
}

}  // namespace

const std::vector<CameraPreset>& CameraPresets() {
  // Image circles of hemispheR's camera_fisheye() (Chianucci & Macek 2023,
  // Agric. For. Meteorol. 336: 109470), those centred in the full-size
  // image, so that they mean the same in this program's pixel convention.
  // Each takes the lens of its converter and the zenith angle 90 at the
  // circle's edge, as hemispheR analyses them (its own example analyses the
  // Coolpix4500+FC-E8 circle with lens FC-E8 and maxVZA 90).
  static const char* const source = "hemispheR camera_fisheye(); lens and max-angle as hemispheR uses them";
  static const std::vector<CameraPreset> presets = {
      {"Coolpix990+FC-E8", 2048, 1536, 1024, 768, 686, source, "fc-e8", 90},
      {"Coolpix995+FC-E8", 2048, 1536, 1024, 768, 731, source, "fc-e8", 90},
      {"Coolpix4500+FC-E8", 2272, 1704, 1136, 852, 754, source, "fc-e8", 90},
      {"Coolpix5000+FC-E8", 2560, 1920, 1280, 960, 735, source, "fc-e8", 90},
      {"Coolpix5400+FC-E9", 2592, 1944, 1296, 972, 622, source, "fc-e9", 90},
      {"Coolpix8700+FC-E9", 3264, 2448, 1632, 1224, 954, source, "fc-e9", 90},
  };
  return presets;
}

const std::vector<LensPreset>& LensPresets() {
  // The fields of view: the converter's data sheet (FC-E8) and rcaiman's
  // lens(type, return = "fov") database (Diaz et al. 2024) for the others.
  static const char* const rcaiman_field = "rcaiman lens(return = \"fov\")";
  static const std::vector<LensPreset> presets = {
      // r/R = 1.06 t + 0.00498 t^2 - 0.0639 t^3, t = theta / 90 degrees.
      {"fc-e8",
       {1.06, 0.00498, -0.0639},
       2 / kPi,
       "Nikon FC-E8: Pekin & Macfarlane 2009, Remote Sens. 1: 1298-1320",
       LensKind::Polynomial,
       183,
       "Nikon's data sheet of the FC-E8"},
      // theta in radians; rcaiman's lens() database.
      {"fc-e9",
       {0.643, 0.0346, -0.0245},
       1,
       "Nikon FC-E9: Diaz et al. 2024, in rcaiman lens()",
       LensKind::Polynomial,
       190,
       rcaiman_field},
      {"nikkor-10.5",
       {0.716, 0.0115, -0.0393},
       1,
       "AF DX Fisheye Nikkor 10.5mm f/2.8G ED: Pekin & Macfarlane 2009, in rcaiman lens()",
       LensKind::Polynomial,
       165,
       rcaiman_field},
      {"nikkor-8-15",
       {0.689, 0.0131, -0.0295},
       1,
       "AF-S Fisheye Nikkor 8-15mm f/3.5-4.5E ED: Diaz et al. 2024, in rcaiman lens()",
       LensKind::Polynomial,
       186,
       rcaiman_field},
  };
  return presets;
}

const std::vector<LensPreset>& LensProjections() {
  static const std::vector<LensPreset> projections = [] {
    std::vector<LensPreset> all = {
        {"equidistant", {}, 1, "r/R = theta / max-angle", LensKind::Equidistant},
        {"equisolid", {}, 1, "r/R = sin(theta/2) / sin(max-angle/2)", LensKind::Equisolid},
        {"stereographic", {}, 1, "r/R = tan(theta/2) / tan(max-angle/2)", LensKind::Stereographic},
        {"orthographic", {}, 1, "r/R = sin(theta) / sin(max-angle)", LensKind::Orthographic},
    };
    all.insert(all.end(), LensPresets().begin(), LensPresets().end());
    return all;
  }();
  return projections;
}

const LensPreset* FindLensProjection(const std::string& name) {
  for (const LensPreset& lens : LensProjections())
    if (SameName(name, lens.Name)) return &lens;
  return nullptr;
}

const CameraPreset* FindCameraPreset(const std::string& name) {
  for (const CameraPreset& preset : CameraPresets())
    if (SameName(name, preset.Name)) return &preset;
  return nullptr;
}

const std::vector<ChannelEntry>& Channels() {
  static const std::vector<ChannelEntry> channels = {
      {Channel::Blue, "the blue samples: best contrast of sky against leaves"},
      {Channel::Red, "the red samples"},
      {Channel::Green, "the green samples"},
      {Channel::Luma, "0.3 R + 0.59 G + 0.11 B"},
      {Channel::Mean, "(R + G + B) / 3"},
      {Channel::Gla, "green leaf algorithm, leaves dark: (R + B - 2G) / (2G + R + B)"},
      {Channel::TwoBG, "2B - G"},
      {Channel::Gei, "green excess index, leaves dark: R + B - 2G"},
      {Channel::Exg, "excess green 2g - r - b on chromatic coordinates, leaves dark"},
      {Channel::ExgExr, "excess green minus excess red (Meyer & Neto 2008), leaves dark; threshold zero"},
  };
  return channels;
}

namespace {

// The parsers of the photo options, one per option; each throws
// OptionValueError saying what the option takes.

[[noreturn]] void Takes(const std::string& reason) {
  throw OptionValueError{reason};
}

// A number with the point as separator, finite.
double Number(const std::string& text, const std::string& takes) {
  if (text.find_first_not_of(' ') == std::string::npos) Takes(takes);
  try {
    const Extended value = ParseTypedNumber(text, '.');
    const long double v = value;
    if (!std::isfinite(v) || std::fabs(v) > 1e300L) Takes(takes);
    return static_cast<double>(v);
  } catch (const std::exception&) {
    Takes(takes);
  }
}

int WholeNumber(const std::string& text, int low, int high, const std::string& takes) {
  if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos)
    Takes(takes);
  const int value = std::stoi(text);
  if (value < low || value > high) Takes(takes);
  return value;
}

template <typename Entries, typename NameOf>
std::string NamesOf(const Entries& entries, NameOf name, const char* last) {
  std::string text;
  for (std::size_t i = 0; i < entries.size(); ++i)
    text += std::string(i == 0 ? "" : i + 1 == entries.size() && *last ? ", or " : ", ") + name(entries[i]);
  return text;
}

// The projection of a named lens, as the settings hold it.
void UseLens(PhotoSettings& s, const LensPreset& lens) {
  s.Lens = lens.Name;
  s.LensType = lens.Kind;
  s.LensField = lens.Field;
  s.LensCoefficients.clear();
  double scale = 1;
  for (double a : lens.Coefficients) {
    scale *= lens.Scale;
    s.LensCoefficients.push_back(a * scale);
  }
}

void SetChannel(PhotoSettings& s, const std::string& value) {
  for (const ChannelEntry& c : Channels())
    if (SameName(value, ChannelName(c.Of))) {
      s.Of = c.Of;
      // exg-exr classes at zero unless a threshold is given.
      if (!s.ThresholdGiven) s.Threshold = c.Of == Channel::ExgExr ? kZeroThreshold : "otsu";
      return;
    }
  Takes("takes " + NamesOf(
                       Channels(), [](const ChannelEntry& c) { return ChannelName(c.Of); }, ""));
}

void SetGamma(PhotoSettings& s, const std::string& value) {
  const std::string takes = "takes a number from 0.1 to 10 (1 = none)";
  const double g = Number(value, takes);
  if (!(g >= 0.1 && g <= 10)) Takes(takes);
  s.Gamma = g;
}

void SetStretch(PhotoSettings& s, const std::string& value) {
  if (SameName(value, "minmax")) {
    s.Stretch = StretchKind::MinMax;
    return;
  }
  if (SameName(value, "none")) {
    s.Stretch = StretchKind::None;
    return;
  }
  const std::string takes = "takes minmax, none or percentile:P1,P2 (0 <= P1 < P2 <= 100)";
  if (value.size() < 11 || !SameName(value.substr(0, 11), "percentile:")) Takes(takes);
  const auto parts = SplitCommas(value.substr(11));
  if (parts.size() != 2) Takes(takes);
  const double low = Number(parts[0], takes), high = Number(parts[1], takes);
  if (!(low >= 0 && low < high && high <= 100)) Takes(takes);
  s.Stretch = StretchKind::Percentile;
  s.StretchLow = low;
  s.StretchHigh = high;
}

// The lens and max-angle that no option gave, from the camera and the lens
// (PhotoSettings.h); called after every option that bears on them.
void ApplyPresets(PhotoSettings& s) {
  const CameraPreset* camera = s.Camera.empty() ? nullptr : FindCameraPreset(s.Camera);
  if (s.LensFrom != "option") {
    const LensPreset* lens = FindLensProjection(camera ? camera->Lens : "equidistant");
    UseLens(s, *lens);
    s.LensFrom = camera ? "camera" : "default";
  }
  if (s.MaxAngleFrom != "option") {
    if (camera && s.Mask == MaskKind::Camera) {
      s.MaxAngle = camera->MaxAngle;
      s.MaxAngleFrom = "camera";
    } else if (s.LensField > 0) {
      s.MaxAngle = s.LensField / 2;
      s.MaxAngleFrom = "lens";
    } else {
      s.MaxAngle = 90;
      s.MaxAngleFrom = "default";
    }
  }
}

void SetMask(PhotoSettings& s, const std::string& value) {
  if (SameName(value, "centre") || SameName(value, "center")) {
    s.Mask = MaskKind::Centre;
  } else if (SameName(value, "auto")) {
    s.Mask = MaskKind::Auto;
  } else if (SameName(value, "none")) {
    s.Mask = MaskKind::None;
  } else {
    const std::string takes = "takes X,Y,R (pixels, R above 0), centre, auto or none";
    const auto parts = SplitCommas(value);
    if (parts.size() != 3) Takes(takes);
    const double x = Number(parts[0], takes), y = Number(parts[1], takes), r = Number(parts[2], takes);
    if (!(r > 0) || std::fabs(x) > 1e6 || std::fabs(y) > 1e6 || r > 1e6) Takes(takes);
    s.Mask = MaskKind::Given;
    s.MaskX = x;
    s.MaskY = y;
    s.MaskRadius = r;
  }
  ApplyPresets(s);
}

void SetCamera(PhotoSettings& s, const std::string& value) {
  const CameraPreset* preset = FindCameraPreset(value);
  if (preset == nullptr)
    Takes("takes one of " + NamesOf(
                                CameraPresets(), [](const CameraPreset& p) { return p.Name; }, ""));
  s.Mask = MaskKind::Camera;
  s.Camera = preset->Name;
  ApplyPresets(s);
}

void SetLens(PhotoSettings& s, const std::string& value) {
  if (const LensPreset* lens = FindLensProjection(value)) {
    UseLens(s, *lens);
  } else {
    const std::string takes = "takes " +
                              NamesOf(
                                  LensProjections(), [](const LensPreset& p) { return p.Name; }, "") +
                              " or poly:a1,a2,... (r/R = a1 theta + a2 theta^2 + ..., theta in radians)";
    if (value.size() < 5 || !SameName(value.substr(0, 5), "poly:")) Takes(takes);
    const auto parts = SplitCommas(value.substr(5));
    if (parts.empty() || parts.size() > 8) Takes("takes 1 to 8 coefficients after poly:");
    std::vector<double> coefficients;
    for (const auto& part : parts) coefficients.push_back(Number(part, takes));
    s.Lens = value;
    s.LensType = LensKind::Polynomial;
    s.LensCoefficients = coefficients;
    s.LensField = 0;
  }
  s.LensFrom = "option";
  ApplyPresets(s);
}

void SetMaxAngle(PhotoSettings& s, const std::string& value) {
  const std::string takes = "takes an angle above 0 and at most 120 degrees";
  const double a = Number(value, takes);
  if (!(a > 0 && a <= 120)) Takes(takes);
  s.MaxAngle = a;
  s.MaxAngleFrom = "option";
}

double ZenithAngle(const std::string& value) {
  const std::string takes = "takes an angle from 0 to 120 degrees";
  const double a = Number(value, takes);
  if (!(a >= 0 && a <= 120)) Takes(takes);
  return a;
}

void SetFrom(PhotoSettings& s, const std::string& value) {
  s.From = ZenithAngle(value);
}

void SetTo(PhotoSettings& s, const std::string& value) {
  s.To = ZenithAngle(value);
}

void SetRings(PhotoSettings& s, const std::string& value) {
  if (SameName(value, "analyser") || SameName(value, "analyzer")) {
    s.AnalyserRings = true;
    s.Rings = 5;
  } else {
    s.Rings = WholeNumber(value, 1, kMaxRings, "takes a whole number from 1 to 90, or analyser");
    s.AnalyserRings = false;
  }
}

void SetSegments(PhotoSettings& s, const std::string& value) {
  s.Segments = WholeNumber(value, 1, kMaxSegments, "takes a whole number from 1 to 72");
}

void SetNorth(PhotoSettings& s, const std::string& value) {
  const std::string takes = "takes an azimuth from -360 to 360 degrees";
  const double a = Number(value, takes);
  if (!(a >= -360 && a <= 360)) Takes(takes);
  s.North = a;
}

void SetFacing(PhotoSettings& s, const std::string& value) {
  if (SameName(value, "up"))
    s.FacingDown = false;
  else if (SameName(value, "down"))
    s.FacingDown = true;
  else
    Takes("takes up or down");
}

// Two angles "A:B".
bool AnglePair(const std::string& text, const std::string& takes, double& a, double& b) {
  const auto colon = text.find(':');
  if (colon == std::string::npos || text.find(':', colon + 1) != std::string::npos) return false;
  a = Number(text.substr(0, colon), takes);
  b = Number(text.substr(colon + 1), takes);
  return true;
}

void SetExclude(PhotoSettings& s, const std::string& value) {
  if (SameName(value, "none")) {
    s.Exclude = ExcludeKind::None;
    return;
  }
  const std::string takes =
      "takes none, AZ1:AZ2 (an azimuth sector, degrees 0..360 from north through east) or "
      "zenith:Z1:Z2 (a zenith band, 0 <= Z1 < Z2 <= 120)";
  double a = 0, b = 0;
  if (value.size() > 7 && SameName(value.substr(0, 7), "zenith:")) {
    if (!AnglePair(value.substr(7), takes, a, b) || !(a >= 0 && a < b && b <= 120)) Takes(takes);
    s.Exclude = ExcludeKind::Band;
  } else {
    if (!AnglePair(value, takes, a, b) || !(a >= 0 && a <= 360 && b >= 0 && b <= 360) ||
        std::fmod(a, 360) == std::fmod(b, 360))
      Takes(takes);
    s.Exclude = ExcludeKind::Sector;
  }
  s.ExcludeFrom = a;
  s.ExcludeTo = b;
}

void SetThreshold(PhotoSettings& s, const std::string& value) {
  const ThresholdEntry* method = FindThresholdMethod(value);
  s.ThresholdGiven = true;
  if (method != nullptr && method->Find != nullptr) {
    s.Threshold = method->Name;
    s.QuarterThresholds.clear();
    return;
  }
  if (SameName(value, kZeroThreshold)) {
    s.Threshold = kZeroThreshold;
    s.QuarterThresholds.clear();
    return;
  }
  const std::string takes =
      "takes " + ThresholdMethodNames() +
      ", zero or a whole number from 0 to 254 (four, comma-separated, one per quarter with zonal)";
  std::vector<int> values;
  for (std::size_t at = 0;;) {
    const std::size_t comma = value.find(',', at);
    values.push_back(
        WholeNumber(value.substr(at, comma == std::string::npos ? comma : comma - at), 0, 254, takes));
    if (comma == std::string::npos) break;
    at = comma + 1;
  }
  if (values.size() != 1 && values.size() != 4) Takes(takes);
  s.ManualThreshold = values.front();
  s.QuarterThresholds = values.size() == 4 ? values : std::vector<int>();
  s.Threshold = kManualThreshold;
}

void SetZonal(PhotoSettings& s, const std::string& value) {
  if (value.empty() || SameName(value, "true") || SameName(value, "yes") || value == "1")
    s.Zonal = true;
  else if (SameName(value, "false") || SameName(value, "no") || value == "0")
    s.Zonal = false;
  else
    Takes("takes no value, or true or false");
}

void SetEmptyCell(PhotoSettings& s, const std::string& value) {
  if (SameName(value, "half-pixel")) {
    s.EmptyHalfPixel = true;
    s.EmptySaturated = false;
    return;
  }
  const std::string takes =
      "takes half-pixel, saturated:LAI (an LAI above 0 and at most 20) or a value above 0 and at most 1";
  const std::string saturated = "saturated";
  if (value.size() >= saturated.size() && SameName(value.substr(0, saturated.size()), saturated)) {
    double lai = 8;
    if (value.size() > saturated.size()) {
      if (value[saturated.size()] != ':') Takes(takes);
      lai = Number(value.substr(saturated.size() + 1), takes);
    }
    if (!(lai > 0 && lai <= 20)) Takes(takes);
    s.EmptyHalfPixel = false;
    s.EmptySaturated = true;
    s.EmptyLAI = lai;
    return;
  }
  const double v = Number(value, takes);
  if (!(v > 0 && v <= 1)) Takes(takes);
  s.EmptyHalfPixel = false;
  s.EmptySaturated = false;
  s.EmptyValue = v;
}

void SetFcoverAngle(PhotoSettings& s, const std::string& value) {
  const std::string takes = "takes an angle above 0 and at most 90 degrees";
  const double a = Number(value, takes);
  if (!(a > 0 && a <= 90)) Takes(takes);
  s.FcoverAngle = a;
}

void SetSolarZenith(PhotoSettings& s, const std::string& value) {
  const std::string takes = "takes a zenith angle from 0 to 90 degrees";
  const double a = Number(value, takes);
  if (!(a >= 0 && a <= 90)) Takes(takes);
  s.SolarZenith = a;
}

std::vector<std::string> ChannelChoices() {
  std::vector<std::string> names;
  for (const ChannelEntry& c : Channels()) names.emplace_back(ChannelName(c.Of));
  return names;
}

std::vector<std::string> MaskChoices() {
  return {"centre", "auto", "none"};
}

std::vector<std::string> CameraChoices() {
  std::vector<std::string> names;
  for (const CameraPreset& p : CameraPresets()) names.emplace_back(p.Name);
  return names;
}

std::vector<std::string> LensChoices() {
  std::vector<std::string> names;
  for (const LensPreset& p : LensProjections()) names.emplace_back(p.Name);
  names.emplace_back("poly:");
  return names;
}

std::vector<std::string> RingChoices() {
  return {"analyser"};
}

std::vector<std::string> ThresholdChoices() {
  std::vector<std::string> names;
  for (const ThresholdEntry& m : ThresholdMethods())
    if (m.Find != nullptr) names.emplace_back(m.Name);
  names.emplace_back(kZeroThreshold);
  return names;
}

std::vector<std::string> StretchChoices() {
  return {"minmax", "percentile:", "none"};
}

std::vector<std::string> FacingChoices() {
  return {"up", "down"};
}

std::vector<std::string> ExcludeChoices() {
  return {"none", "zenith:"};
}

std::vector<std::string> ZonalChoices() {
  return {"true", "false"};
}

std::vector<std::string> EmptyCellChoices() {
  return {"half-pixel", "saturated:8"};
}

}  // namespace

const std::vector<PhotoOption>& PhotoOptions() {
  static const std::vector<PhotoOption> options = {
      {"channel", "channel", "Channel", "NAME",
       "Channel classified: blue (default), red, green,\nluma, rgb, gla, 2bg, gei, exg, exg-exr", "blue",
       &ChannelChoices, &SetChannel},
      {"gamma", "gamma", "Gamma", "G",
       "Gamma 0.1..10 applied before the threshold, to R,\nG and B before a mix (default 2.2, 1 = none)",
       "2.2", nullptr, &SetGamma},
      {"stretch", "stretch", "Stretch", "HOW",
       "minmax (default), percentile:P1,P2 (percent of\nthe pixels in the mask) or none", "minmax",
       &StretchChoices, &SetStretch},
      {"mask", "mask", "Mask", "X,Y,R",
       "Image circle in pixels from the top-left corner,\nor centre (default), auto or none", "centre",
       &MaskChoices, &SetMask},
      {"camera", "camera", "Camera", "NAME", "Image circle of a camera preset (--list=cameras)", "",
       &CameraChoices, &SetCamera},
      {"lens", "lens", "Lens", "NAME",
       "equidistant (default, or the camera's),\nequisolid, stereographic, orthographic, a lens\n"
       "(--list=lenses) or poly:a1,a2,... (theta in\nradians)",
       "", &LensChoices, &SetLens},
      {"max-angle", "max_angle", "Maximum angle", "DEG",
       "Zenith angle at the mask radius (default: the\ncamera's, half the lens's field of view, or 90)", "",
       nullptr, &SetMaxAngle},
      {"from", "from_", "From", "DEG", "Start of the zenith range analysed (default 0)", "0", nullptr,
       &SetFrom},
      {"to", "to", "To", "DEG", "End of the zenith range analysed (default 75)", "75", nullptr, &SetTo},
      {"rings", "rings", "Rings", "N",
       "Rings equal in zenith angle (default 5), or\nanalyser (the 5-ring analyser's limits)", "5",
       &RingChoices, &SetRings},
      {"segments", "segments", "Segments", "N",
       "Azimuth segments (default 8), segment 1 from\nnorth, turning through east", "8", nullptr,
       &SetSegments},
      {"north", "north", "North", "DEG", "Azimuth of the image top, declination included\n(default 0)", "0",
       nullptr, &SetNorth},
      {"facing", "facing", "Facing", "WAY",
       "up (default) or down: a photo of the ground,\ngap = what is not green vegetation", "up",
       &FacingChoices, &SetFacing},
      {"exclude", "exclude", "Exclude", "AREA",
       "Left out of every cell: AZ1:AZ2 (azimuths) or\nzenith:Z1:Z2 (degrees); default none", "none",
       &ExcludeChoices, &SetExclude},
      {"threshold", "threshold", "Threshold", "HOW",
       "otsu (default), another method of --list=thresholds,\nzero (where the index crosses zero; exg-exr's\n"
       "default) or a value 0..254; with --zonal four\nvalues T1,T2,T3,T4",
       "otsu", &ThresholdChoices, &SetThreshold},
      {"zonal", "zonal", "Zonal threshold", "", "One threshold per quarter (north, east, south,\nwest)",
       "false", &ZonalChoices, &SetZonal},
      {"empty-cell", "empty_cell", "Empty cell", "HOW",
       "T of a cell without sky: half-pixel (default),\nsaturated:L (the T of LAI L at the cell's "
       "angle,\nexp(-0.5 L / cos theta)) or a value in (0, 1]",
       "half-pixel", &EmptyCellChoices, &SetEmptyCell},
      {"fcover-angle", "fcover_angle", "fCover angle", "DEG",
       "Zenith range of fCover, 0 to DEG (default\n10)", "10", nullptr, &SetFcoverAngle},
      {"solar-zenith", "solar_zenith", "Solar zenith", "DEG", "Solar zenith of FIPAR (black-sky)", "",
       nullptr, &SetSolarZenith},
  };
  return options;
}

const PhotoOption* FindPhotoOption(const std::string& name) {
  for (const PhotoOption& option : PhotoOptions())
    if (name == option.Name || name == option.Keyword) return &option;
  return nullptr;
}

const std::vector<std::string>& PhotoOptionNames() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> all;
    for (const PhotoOption& option : PhotoOptions()) all.emplace_back(option.Name);
    return all;
  }();
  return names;
}

std::string PhotoOptionReference(const PhotoOption& option, const std::string& value,
                                 OptionSpelling spelling) {
  switch (spelling) {
    case OptionSpelling::CommandLine:
      return std::string("--") + option.Name + "=" + value;
    case OptionSpelling::Keyword:
      return std::string(option.Keyword) + "=" + value;
    case OptionSpelling::Label:
      break;
  }
  return std::string(option.Label) + " (" + value + ")";
}

void SetPhotoOption(PhotoSettings& settings, const std::string& name, const std::string& value,
                    OptionSpelling spelling) {
  const PhotoOption* option = FindPhotoOption(name);
  if (option == nullptr) {
    if (spelling == OptionSpelling::Keyword) throw PhotoError("unexpected keyword argument '" + name + "'");
    throw PhotoError("--" + name + ": unknown photo option");
  }
  try {
    option->Set(settings, value);
  } catch (const OptionValueError& e) {
    throw PhotoError(PhotoOptionReference(*option, value, spelling) + ": " + e.Reason);
  }
}

void SetPhotoArgument(PhotoSettings& settings, const std::string& argument) {
  if (argument.rfind("--", 0) != 0) throw PhotoError(argument + ": not an option (--name=value)");
  const auto equals = argument.find('=');
  if (equals == std::string::npos) {
    if (argument == "--zonal") return SetPhotoOption(settings, "zonal", "");
    throw PhotoError(argument + ": the option needs a value (" + argument + "=...)");
  }
  SetPhotoOption(settings, argument.substr(2, equals - 2), argument.substr(equals + 1));
}

void ValidatePhotoSettings(const PhotoSettings& s, OptionSpelling spelling) {
  const auto ref = [spelling](const char* name, double value) {
    return PhotoOptionReference(*FindPhotoOption(name), Text(value), spelling);
  };
  if (!s.AnalyserRings) {
    if (!(s.From < s.To)) throw PhotoError(ref("from", s.From) + " must be below " + ref("to", s.To));
    if (s.To > s.MaxAngle)
      throw PhotoError(ref("to", s.To) + " lies beyond " + ref("max-angle", s.MaxAngle) +
                       ", the zenith angle at the edge of the image circle");
  } else if (s.MaxAngle < 74.1) {
    throw PhotoError(PhotoOptionReference(*FindPhotoOption("rings"), "analyser", spelling) +
                     " reaches 74.1 degrees, beyond " + ref("max-angle", s.MaxAngle));
  }
  if (!s.QuarterThresholds.empty() && (s.Threshold != kManualThreshold || !s.Zonal))
    throw PhotoError(PhotoOptionReference(*FindPhotoOption("threshold"), "T1,T2,T3,T4", spelling) +
                     " gives one threshold per quarter, which needs " +
                     (spelling == OptionSpelling::CommandLine ? std::string("--zonal")
                      : spelling == OptionSpelling::Keyword   ? std::string("zonal=True")
                                                              : std::string("the zonal threshold")));
  // One record per ring: the rings must fit the measurement table.
  static_assert(kMaxRings <= TMeasurementTable::kSlots, "a photo's rings fit the measurement table");
  if (s.Rings < 1 || s.Rings > kMaxRings || s.Segments < 1 || s.Segments > kMaxSegments)
    throw PhotoError(std::to_string(s.Rings) + " rings x " + std::to_string(s.Segments) +
                     " segments: the rings go from 1 to " + std::to_string(kMaxRings) +
                     ", the segments from 1 to " + std::to_string(kMaxSegments));
  if (s.LensType == LensKind::Orthographic && s.MaxAngle > 90)
    throw PhotoError("the orthographic lens reaches at most 90 degrees, not " + ref("max-angle", s.MaxAngle));
  if (s.Threshold == kZeroThreshold && !NeedsColour(s.Of) && s.Of != Channel::TwoBG)
    throw PhotoError(PhotoOptionReference(*FindPhotoOption("threshold"), kZeroThreshold, spelling) +
                     " needs a channel whose index has a zero (gla, 2bg, gei, exg or exg-exr), not " +
                     PhotoOptionReference(*FindPhotoOption("channel"), ChannelName(s.Of), spelling));
  LensProjection check(s);  // throws for a lens that does not grow up to max-angle
  (void)check;
}

std::vector<PhotoChoice> PhotoChoices(PhotoList list) {
  std::vector<PhotoChoice> choices;
  switch (list) {
    case PhotoList::Cameras:
      for (const CameraPreset& p : CameraPresets())
        choices.push_back({p.Name,
                           "mask=" + Text(p.X) + "," + Text(p.Y) + "," + Text(p.Radius) + " on " +
                               std::to_string(p.Width) + "x" + std::to_string(p.Height) + " photos",
                           p.Source});
      break;
    case PhotoList::Lenses:
      for (const LensPreset& p : LensProjections()) {
        if (p.Kind != LensKind::Polynomial) {
          choices.push_back({p.Name, p.Source, "ideal projection"});
          continue;
        }
        std::string sets = "r/R =";
        for (std::size_t i = 0; i < p.Coefficients.size(); ++i) {
          const double a = p.Coefficients[i];
          sets += std::string(i == 0 ? " " : a < 0 ? " - " : " + ") + Text(i == 0 ? a : std::fabs(a)) + " v";
          if (i > 0) sets += "^" + std::to_string(i + 1);
        }
        sets += p.Scale == 1 ? ", v = theta in radians" : ", v = theta / 90 degrees";
        choices.push_back({p.Name, sets, p.Source});
      }
      break;
    case PhotoList::Channels:
      for (const ChannelEntry& c : Channels()) choices.push_back({ChannelName(c.Of), c.Description, ""});
      break;
    case PhotoList::Thresholds:
      for (const ThresholdEntry& m : ThresholdMethods())
        if (m.Find != nullptr) choices.push_back({m.Name, m.Title, m.Reference});
      choices.push_back({kZeroThreshold, "where a signed index crosses zero (exg-exr's default)",
                         "Meyer & Neto 2008, Comput. Electron. Agric. 63: 282-293"});
      choices.push_back({"0..254", "a fixed threshold: samples above it are sky", ""});
      break;
  }
  return choices;
}

const char* PhotoListName(PhotoList list) {
  switch (list) {
    case PhotoList::Cameras:
      return "cameras";
    case PhotoList::Lenses:
      return "lenses";
    case PhotoList::Channels:
      return "channels";
    case PhotoList::Thresholds:
      return "thresholds";
  }
  return "";
}

std::optional<PhotoList> PhotoListFromName(const std::string& name) {
  for (PhotoList list : kPhotoLists)
    if (SameName(name, PhotoListName(list))) return list;
  return std::nullopt;
}

std::string StretchText(const PhotoSettings& settings) {
  switch (settings.Stretch) {
    case StretchKind::MinMax:
      return "minmax";
    case StretchKind::None:
      return "none";
    case StretchKind::Percentile:
      break;
  }
  return "percentile:" + Text(settings.StretchLow) + "," + Text(settings.StretchHigh);
}

std::string ExcludeText(const PhotoSettings& settings) {
  switch (settings.Exclude) {
    case ExcludeKind::None:
      return "none";
    case ExcludeKind::Band:
      return "zenith:" + Text(settings.ExcludeFrom) + ":" + Text(settings.ExcludeTo);
    case ExcludeKind::Sector:
      break;
  }
  return Text(settings.ExcludeFrom) + ":" + Text(settings.ExcludeTo);
}

std::string DescribePhotoSettings(const PhotoSettings& s) {
  std::string text = std::string("channel=") + ChannelName(s.Of) + " gamma=" + Text(s.Gamma) + " mask=";
  switch (s.Mask) {
    case MaskKind::Centre:
      text += "centre";
      break;
    case MaskKind::Auto:
      text += "auto";
      break;
    case MaskKind::None:
      text += "none";
      break;
    case MaskKind::Given:
      text += Text(s.MaskX) + "," + Text(s.MaskY) + "," + Text(s.MaskRadius);
      break;
    case MaskKind::Camera:
      text += "camera:" + s.Camera;
      break;
  }
  text += " lens=" + s.Lens + " max-angle=" + Text(s.MaxAngle);
  if (s.AnalyserRings)
    text += " rings=analyser";
  else
    text += " from=" + Text(s.From) + " to=" + Text(s.To) + " rings=" + std::to_string(s.Rings);
  text += " segments=" + std::to_string(s.Segments) + " threshold=";
  if (s.Threshold != kManualThreshold) {
    text += s.Threshold;
  } else if (s.QuarterThresholds.empty()) {
    text += std::to_string(s.ManualThreshold);
  } else {
    for (std::size_t i = 0; i < s.QuarterThresholds.size(); ++i)
      text += (i ? "," : "") + std::to_string(s.QuarterThresholds[i]);
  }
  if (s.Zonal) text += " zonal";
  text += " empty-cell=" + (s.EmptyHalfPixel   ? std::string("half-pixel")
                            : s.EmptySaturated ? "saturated:" + Text(s.EmptyLAI)
                                               : Text(s.EmptyValue));
  // The settings added later, only where they differ from their defaults.
  if (s.Stretch != StretchKind::MinMax) text += " stretch=" + StretchText(s);
  if (s.North != 0) text += " north=" + Text(s.North);
  if (s.FacingDown) text += " facing=down";
  if (s.Exclude != ExcludeKind::None) text += " exclude=" + ExcludeText(s);
  return text;
}

}  // namespace duroridu::photo
