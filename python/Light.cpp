// duroridu.light: the light under the canopy of one photo (a path or a NumPy
// image) or of a plot (a list of paths), the dict of duroridu-cli light --format=json's "light" object
// (light/LightReport.h), computed by the core's light module on the photo's
// sky grid (light/PhotoLight.h).
#include <pybind11/numpy.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "light/LightReport.h"
#include "light/PhotoLight.h"
#include "light/PlotSky.h"
#include "photo/PhotoAnalysis.h"
#include "photo/PhotoImage.h"
#include "photo/PhotoSettings.h"
#include "python/Interrupts.h"
#include "python/Module.h"
#include "python/Photo.h"

namespace py = pybind11;

namespace duroridu::python {

std::string KeywordText(const char* function, const char* keyword, const py::handle& value, bool flag) {
  const bool isBool = py::isinstance<py::bool_>(value);
  if (py::isinstance<py::str>(value)) return value.cast<std::string>();
  if (isBool && flag) return value.cast<bool>() ? "true" : "false";
  if (!isBool && (py::isinstance<py::int_>(value) || py::isinstance<py::float_>(value)))
    return py::repr(value);
  if (!isBool && py::hasattr(value, "isoformat")) return py::str(value.attr("isoformat")());
  if (!isBool && py::isinstance<py::sequence>(value)) {  // mask=(x, y, r)
    std::string text;
    for (const py::handle item : value)
      text += (text.empty() ? "" : ",") + KeywordText(function, keyword, item, false);
    return text;
  }
  throw py::type_error(std::string(function) + "(): " + keyword + " takes a str or a number, not " +
                       std::string(py::str(value.get_type().attr("__name__"))));
}

std::string KeywordMessage(std::string message) {
  if (message.rfind("--", 0) == 0) {
    message.erase(0, 2);
    for (std::size_t i = 0; i < message.size() && message[i] != ':' && message[i] != ' ' && message[i] != '=';
         ++i)
      if (message[i] == '-') message[i] = '_';
  }
  return message;
}

namespace {

bool IsLightOption(const std::string& option) {
  const std::vector<std::string>& names = light::LightOptionNames();
  return std::find(names.begin(), names.end(), option) != names.end();
}

// The photo keywords of light(): those of the photo options but the ones
// the light has itself (north places the sun's tracks).
std::vector<const photo::PhotoOption*> PhotoKeywords() {
  std::vector<const photo::PhotoOption*> options;
  for (const photo::PhotoOption& option : photo::PhotoOptions())
    if (!IsLightOption(option.Name)) options.push_back(&option);
  return options;
}

std::string Keyword(std::string option) {
  std::replace(option.begin(), option.end(), '-', '_');
  return option;
}

// "image, /, *, latitude, longitude, from_date, to_date, ..., channel='blue', ..."
std::string Parameters() {
  std::string parameters = "image, /, *";
  for (const std::string& name : light::LightOptionNames())
    parameters += ", " + Keyword(name) + "=" + AsPython(light::LightOptionDefault(name));
  const photo::PhotoSettings grid = light::SkyGridOf(photo::PhotoSettings());
  for (const photo::PhotoOption* option : PhotoKeywords()) {
    const std::string keyword = option->Keyword;
    parameters += ", " + keyword + "=" +
                  (keyword == "rings"      ? std::to_string(grid.Rings)
                   : keyword == "segments" ? std::to_string(grid.Segments)
                   : keyword == "to"       ? "None"
                                           : KeywordDefault(keyword));
  }
  return parameters;
}

// The sky map of a photo given by its path or its bytes. Needs no GIL.
light::PhotoSky SkyOfPhoto(const PhotoInput& photo, const photo::PhotoSettings& grid,
                           const std::function<bool()>& stop) {
  if (photo.path) return light::AnalyseSkyFile(photo.path->bytes, grid, stop);
  photo::DecodeOptions decode;
  decode.Stop = stop;
  const photo::ChannelPlane plane =
      photo::DecodePhotoMemory(reinterpret_cast<const std::uint8_t*>(photo.data->data()), photo.data->size(),
                               grid.Of, photo.name, photo::DecodeOptionsFor(grid, decode));
  return light::AnalyseSky(plane, grid, photo.name, stop);
}

// The light of a plot: the photos' sky maps one after the other, the light
// of their mean (light/PlotSky.h). A photo that fails is left out with a
// warning; a plot without a usable photo raises duroridu.Error.
py::object PlotLight(const py::sequence& images, const photo::PhotoSettings& grid,
                     const light::LightSettings& settings) {
  std::vector<PhotoInput> inputs;
  for (const py::handle image : images) inputs.push_back(PhotoInputFrom("light", image));
  std::vector<std::optional<Failure>> failures(inputs.size());
  std::vector<std::vector<std::string>> warnings(inputs.size());
  std::vector<light::SkyMap> maps;
  std::optional<light::LightResult> result;
  std::optional<Failure> failure;
  InterruptWatch watch(InterruptWatch::Mode::Poll);
  const auto stop = [&watch] { return watch.Stop(); };
  {
    const py::gil_scoped_release release;
    for (std::size_t i = 0; i < inputs.size() && !watch.Stop(); ++i) {
      try {
        light::PhotoSky sky = SkyOfPhoto(inputs[i], grid, stop);
        warnings[i] = sky.warnings;
        light::ValidateSkyMap(sky.map);
        if (!watch.Stop()) maps.push_back(std::move(sky.map));
      } catch (const light::LightError& e) {
        failures[i] = Failure{Failure::Kind::Data, e.what(), 0};
      } catch (...) {
        failures[i] = Classify();
      }
    }
    if (!watch.Stop()) {
      try {
        result = light::ComputeLight(light::MeanSkyMap(maps), settings, stop);
      } catch (const light::LightError& e) {
        failure = Failure{Failure::Kind::Data, e.what(), 0};
      } catch (...) {
        failure = Classify();
      }
    }
  }
  RaisePendingSignal();
  py::list photos;
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    const py::object file = inputs[i].File();
    std::vector<ReaderWarning> notes;
    for (const std::string& warning : warnings[i]) notes.push_back({0, warning});
    if (failures[i]) notes.push_back({0, failures[i]->message + " (left out of the plot)"});
    IssueWarnings(notes, file);
    py::dict photo;
    photo["file"] = file;
    photo["used"] = !failures[i].has_value();
    photo["error"] = failures[i] ? py::object(py::str(failures[i]->message)) : py::object(py::none());
    photos.append(photo);
  }
  if (failure) Raise(*failure, py::none());
  py::object light = FromJson(light::LightJson(*result, settings));
  light["photos_used"] = maps.size();
  light["photos"] = photos;
  return light;
}

py::object LightPy(const py::object& image, const py::kwargs& keywords) {
  photo::PhotoSettings grid = light::SkyGridOf(photo::PhotoSettings());
  light::LightSettings settings;
  bool toGiven = false;
  const std::vector<const photo::PhotoOption*> photoKeywords = PhotoKeywords();
  try {
    for (const auto& [key, value] : keywords) {
      const std::string keyword = py::str(key);
      std::string option = keyword;
      std::replace(option.begin(), option.end(), '_', '-');
      const bool isPhoto = std::any_of(photoKeywords.begin(), photoKeywords.end(),
                                       [&](const photo::PhotoOption* o) { return keyword == o->Keyword; });
      if (!isPhoto && (keyword.find('-') != std::string::npos || !IsLightOption(option)))
        RefuseKeyword("light", key);
      if (value.is_none()) continue;  // the default
      const std::string text = KeywordText("light", keyword.c_str(), value, keyword == "zonal");
      if (isPhoto) {
        photo::SetPhotoOption(grid, keyword, text, OptionSpelling::Keyword);
        toGiven = toGiven || keyword == "to";
      } else {
        light::SetLightOption(settings, option, text);
      }
    }
    if (!toGiven) grid.To = std::min(90.0, grid.MaxAngle);
    light::CheckSkyGrid(grid);
    light::ValidateLightSettings(settings);
  } catch (const photo::PhotoError& e) {
    throw py::value_error(KeywordMessage(e.what()));
  } catch (const light::LightError& e) {
    throw py::value_error(KeywordMessage(e.what()));
  }

  if (py::isinstance<py::list>(image) || py::isinstance<py::tuple>(image))
    return PlotLight(py::reinterpret_borrow<py::sequence>(image), grid, settings);
  // An array is an image decoded already; anything else a photo, by its
  // path or its bytes.
  std::optional<PhotoInput> photo;
  photo::ChannelPlane plane;
  if (py::isinstance<py::array>(image)) {
    plane = PlaneOf(image, grid.Of, grid.Gamma);
  } else {
    photo = PhotoInputFrom("light", image);
  }
  light::LightResult result;
  std::vector<std::string> warnings;
  std::optional<Failure> failure;
  InterruptWatch watch(InterruptWatch::Mode::Poll);
  const auto stop = [&watch] { return watch.Stop(); };
  {
    const py::gil_scoped_release release;
    try {
      const light::PhotoSky sky =
          photo ? SkyOfPhoto(*photo, grid, stop) : light::AnalyseSky(plane, grid, "the image", stop);
      warnings = sky.warnings;
      if (!watch.Stop()) {
        light::ValidateSkyMap(sky.map);
        result = light::ComputeLight(sky.map, settings, stop);
      }
    } catch (const light::LightError& e) {
      failure = Failure{Failure::Kind::Data, e.what(), 0};
    } catch (...) {
      failure = Classify();
    }
  }
  RaisePendingSignal();
  if (failure) Raise(*failure, photo ? photo->ErrorPath() : py::none());
  const py::object file = photo ? photo->File() : py::object(py::str("the image"));
  std::vector<ReaderWarning> notes;
  for (const std::string& warning : warnings) notes.push_back({0, warning});
  IssueWarnings(notes, file);
  return FromJson(light::LightJson(result, settings));
}

}  // namespace

void RegisterLight(py::module_& m) {
  py::options signatures;
  signatures.disable_function_signatures();
  static const std::string doc =
      WithTextSignature("light", Parameters(),
                        R"doc(The light under the canopy of a hemispherical photograph taken upward.

image is a path (JPEG, PNG or TIFF), the photo's bytes or a binary file
object (as analyse_photo takes them), or an image already decoded as a NumPy
array (as gap_fractions takes it); or a list of photos (paths, bytes or file
objects): the photos of one plot, whose light comes from the mean of their
sky maps (a photo that fails is left out with a DuroriduWarning; the dict
gains "photos_used" and "photos", each photo's "file", "used" and "error").
The photo is analysed on a sky grid of
9 rings from the zenith to 90 degrees (or the lens's max_angle) by 36
segments; its cells' gap fractions are the sky map of the light.

The keywords are duroridu-cli light's options with '_' for '-': latitude,
longitude, from_date and to_date are required (dates "YYYY-MM-DD" or
datetime.date); utc_offset (the clock of the days, default the site's mean
solar time), north (azimuth of the image top), sky ("uoc" or "soc"), tau,
step (minutes), clearness, beam_fraction, par_fraction, par_conversion,
fcover_angle, solar_zenith or time (the sun of FIPAR), elevation, pressure,
temperature and delta_t; and the photo options of analyse_photo.

Returns the dict of duroridu-cli light --format=json's "light" object:
"openness", "isf_uoc", "isf_soc", "dsf", "gsf", "gli", "above" and "below"
(MJ m-2 and "par_mol"), "sunflecks", "daily", "monthly", "fcover", "fipar"
and "fapar_white" with their intervals, and the settings used.

    >>> r = duroridu.light("examples/photos/synthetic-fisheye.jpg", latitude=47.5,
    ...                    longitude=8.7, from_date="2024-06-01", to_date="2024-06-30")
    >>> round(r["openness"], 4), r["sky"], len(r["daily"])
    (0.5477, 'uoc', 30)

Raises ValueError naming the keyword it cannot take, duroridu.Error for a
photo that cannot be decoded or classified, OSError for a file that cannot
be read; Ctrl-C stops it (KeyboardInterrupt).)doc");
  m.def("light", &LightPy, py::arg("image"), doc.c_str());
}

}  // namespace duroridu::python
