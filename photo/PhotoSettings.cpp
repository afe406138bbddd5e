#include "photo/PhotoSettings.h"

#include <cmath>
#include <sstream>

#include "photo/PhotoAnalysis.h"
#include "photo/Thresholds.h"
#include "util/FloatingPoint.h"
#include "util/NumberText.h"

namespace duroridu::photo {
namespace {

constexpr double kPi = 3.14159265358979323846;

PhotoError Bad(const std::string& name, const std::string& value, const std::string& takes) {
  return PhotoError("--" + name + "=" + value + ": " + takes);
}

// A number with the point as separator, finite.
double Number(const std::string& name, const std::string& text, const std::string& takes) {
  try {
    const Extended value = ParseTypedNumber(text, '.');
    const long double v = value;
    if (!std::isfinite(v) || std::fabs(v) > 1e300L || text.find_first_not_of(' ') == std::string::npos)
      throw Bad(name, text, takes);
    return static_cast<double>(v);
  } catch (const PhotoError&) {
    throw;
  } catch (const std::exception&) {
    throw Bad(name, text, takes);
  }
}

int WholeNumber(const std::string& name, const std::string& text, int low, int high,
                const std::string& takes) {
  if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos)
    throw Bad(name, text, takes);
  const int value = std::stoi(text);
  if (value < low || value > high) throw Bad(name, text, takes);
  return value;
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
  static const std::vector<CameraPreset> presets = {
      {"Coolpix990+FC-E8", 2048, 1536, 1024, 768, 686, "hemispheR camera_fisheye()"},
      {"Coolpix995+FC-E8", 2048, 1536, 1024, 768, 731, "hemispheR camera_fisheye()"},
      {"Coolpix4500+FC-E8", 2272, 1704, 1136, 852, 754, "hemispheR camera_fisheye()"},
      {"Coolpix5000+FC-E8", 2560, 1920, 1280, 960, 735, "hemispheR camera_fisheye()"},
      {"Coolpix5400+FC-E9", 2592, 1944, 1296, 972, 622, "hemispheR camera_fisheye()"},
      {"Coolpix8700+FC-E9", 3264, 2448, 1632, 1224, 954, "hemispheR camera_fisheye()"},
  };
  return presets;
}

const std::vector<LensPreset>& LensPresets() {
  static const std::vector<LensPreset> presets = {
      // r/R = 1.06 t + 0.00498 t^2 - 0.0639 t^3, t = theta / 90 degrees.
      {"fc-e8",
       {1.06, 0.00498, -0.0639},
       2 / kPi,
       "Nikon FC-E8: Pekin & Macfarlane 2009, Remote Sens. 1: 1298-1320"},
      // theta in radians; rcaiman's lens() database.
      {"fc-e9", {0.643, 0.0346, -0.0245}, 1, "Nikon FC-E9: Diaz et al. 2024, in rcaiman lens()"},
      {"nikkor-10.5",
       {0.716, 0.0115, -0.0393},
       1,
       "AF DX Fisheye Nikkor 10.5mm f/2.8G ED: Pekin & Macfarlane 2009, in rcaiman lens()"},
      {"nikkor-8-15",
       {0.689, 0.0131, -0.0295},
       1,
       "AF-S Fisheye Nikkor 8-15mm f/3.5-4.5E ED: Diaz et al. 2024, in rcaiman lens()"},
  };
  return presets;
}

const std::vector<std::string>& PhotoOptionNames() {
  static const std::vector<std::string> names = {"channel",   "gamma", "mask",      "camera", "lens",
                                                 "max-angle", "from",  "to",        "rings",  "segments",
                                                 "threshold", "zonal", "empty-cell"};
  return names;
}

void SetPhotoOption(PhotoSettings& s, const std::string& name, const std::string& value) {
  if (name == "channel") {
    try {
      s.Of = ChannelFromName(value);
    } catch (const PhotoError&) {
      throw Bad(name, value, "takes blue, red, green, luma, rgb, gla or 2bg");
    }
  } else if (name == "gamma") {
    const std::string takes = "takes a number above 0 and at most 10 (1 = none)";
    const double g = Number(name, value, takes);
    if (!(g > 0 && g <= 10)) throw Bad(name, value, takes);
    s.Gamma = g;
  } else if (name == "mask") {
    if (value == "centre" || value == "center") {
      s.Mask = MaskKind::Centre;
    } else if (value == "auto") {
      s.Mask = MaskKind::Auto;
    } else if (value == "none") {
      s.Mask = MaskKind::None;
    } else {
      const std::string takes = "takes X,Y,R (pixels, R above 0), centre, auto or none";
      const auto parts = SplitCommas(value);
      if (parts.size() != 3) throw Bad(name, value, takes);
      const double x = Number(name, parts[0], takes), y = Number(name, parts[1], takes),
                   r = Number(name, parts[2], takes);
      if (!(r > 0) || std::fabs(x) > 1e6 || std::fabs(y) > 1e6 || r > 1e6) throw Bad(name, value, takes);
      s.Mask = MaskKind::Given;
      s.MaskX = x;
      s.MaskY = y;
      s.MaskRadius = r;
    }
  } else if (name == "camera") {
    for (const auto& preset : CameraPresets())
      if (value == preset.Name) {
        s.Mask = MaskKind::Camera;
        s.Camera = value;
        return;
      }
    std::string known;
    for (const auto& preset : CameraPresets()) known += std::string(known.empty() ? "" : ", ") + preset.Name;
    throw Bad(name, value, "takes one of " + known);
  } else if (name == "lens") {
    const std::string takes =
        "takes equidistant, equisolid, stereographic, orthographic, fc-e8, fc-e9, nikkor-10.5, "
        "nikkor-8-15 or poly:a1,a2,... (r/R = a1 theta + a2 theta^2 + ..., theta in radians)";
    const struct {
      const char* text;
      LensKind kind;
    } plain[] = {{"equidistant", LensKind::Equidistant},
                 {"equisolid", LensKind::Equisolid},
                 {"stereographic", LensKind::Stereographic},
                 {"orthographic", LensKind::Orthographic}};
    for (const auto& p : plain)
      if (value == p.text) {
        s.Lens = value;
        s.LensType = p.kind;
        s.LensCoefficients.clear();
        return;
      }
    for (const auto& preset : LensPresets())
      if (value == preset.Name) {
        s.Lens = value;
        s.LensType = LensKind::Polynomial;
        s.LensCoefficients.clear();
        double scale = 1;
        for (double a : preset.Coefficients) {
          scale *= preset.Scale;
          s.LensCoefficients.push_back(a * scale);
        }
        return;
      }
    if (value.rfind("poly:", 0) != 0) throw Bad(name, value, takes);
    const auto parts = SplitCommas(value.substr(5));
    if (parts.empty() || parts.size() > 8) throw Bad(name, value, "takes 1 to 8 coefficients after poly:");
    std::vector<double> coefficients;
    for (const auto& part : parts) coefficients.push_back(Number(name, part, takes));
    s.Lens = value;
    s.LensType = LensKind::Polynomial;
    s.LensCoefficients = coefficients;
  } else if (name == "max-angle") {
    const std::string takes = "takes an angle above 0 and at most 120 degrees";
    const double a = Number(name, value, takes);
    if (!(a > 0 && a <= 120)) throw Bad(name, value, takes);
    s.MaxAngle = a;
  } else if (name == "from" || name == "to") {
    const std::string takes = "takes an angle from 0 to 120 degrees";
    const double a = Number(name, value, takes);
    if (!(a >= 0 && a <= 120)) throw Bad(name, value, takes);
    (name == "from" ? s.From : s.To) = a;
  } else if (name == "rings") {
    if (value == "analyser" || value == "analyzer") {
      s.AnalyserRings = true;
      s.Rings = 5;
    } else {
      s.Rings = WholeNumber(name, value, 1, 100, "takes a whole number from 1 to 100, or analyser");
      s.AnalyserRings = false;
    }
  } else if (name == "segments") {
    s.Segments = WholeNumber(name, value, 1, 100, "takes a whole number from 1 to 100");
  } else if (name == "threshold") {
    const ThresholdEntry* method = FindThresholdMethod(value);
    if (method && method->Find) {
      s.Threshold = method->Name;
    } else {
      s.ManualThreshold = WholeNumber(name, value, 0, 254,
                                      "takes " + ThresholdMethodNames() + " or a whole number from 0 to 254");
      s.Threshold = kManualThreshold;
    }
  } else if (name == "zonal") {
    if (value.empty() || value == "true" || value == "yes" || value == "1")
      s.Zonal = true;
    else if (value == "false" || value == "no" || value == "0")
      s.Zonal = false;
    else
      throw Bad(name, value, "takes no value, or true or false");
  } else if (name == "empty-cell") {
    if (value == "half-pixel") {
      s.EmptyHalfPixel = true;
    } else {
      const std::string takes = "takes half-pixel or a value above 0 and at most 1";
      const double v = Number(name, value, takes);
      if (!(v > 0 && v <= 1)) throw Bad(name, value, takes);
      s.EmptyHalfPixel = false;
      s.EmptyValue = v;
    }
  } else {
    throw PhotoError("--" + name + ": unknown photo option");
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

void ValidatePhotoSettings(const PhotoSettings& s) {
  if (!s.AnalyserRings) {
    if (!(s.From < s.To)) throw PhotoError("--from=" + Text(s.From) + " must be below --to=" + Text(s.To));
    if (s.To > s.MaxAngle)
      throw PhotoError("--to=" + Text(s.To) + " lies beyond --max-angle=" + Text(s.MaxAngle) +
                       ", the zenith angle at the edge of the image circle");
  } else if (s.MaxAngle < 74.1) {
    throw PhotoError("--rings=analyser reaches 74.1 degrees, beyond --max-angle=" + Text(s.MaxAngle));
  }
  const int cells = s.Rings * s.Segments;
  if (cells > TMeasurementTable::kSlots)
    throw PhotoError(std::to_string(s.Rings) + " rings x " + std::to_string(s.Segments) + " segments make " +
                     std::to_string(cells) + " cells, more than the " +
                     std::to_string(TMeasurementTable::kSlots) + " records a measurement table holds");
  if (s.LensType == LensKind::Orthographic && s.MaxAngle > 90)
    throw PhotoError("the orthographic lens reaches at most 90 degrees, not --max-angle=" + Text(s.MaxAngle));
  LensProjection check(s);  // throws for a lens that does not grow up to max-angle
  (void)check;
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
  text += s.Threshold == kManualThreshold ? std::to_string(s.ManualThreshold) : s.Threshold;
  if (s.Zonal) text += " zonal";
  text += " empty-cell=" + (s.EmptyHalfPixel ? std::string("half-pixel") : Text(s.EmptyValue));
  return text;
}

}  // namespace duroridu::photo
