// Hemispherical photographs from Python: one photo, many photos on all
// cores, or an image already decoded as a NumPy array. Each runs the one
// pipeline (pipeline/Pipeline.h) and gives the dict of duroridu-cli photo
// --format=json's object (pipeline/PhotoReport.h).
#include "python/Photo.h"

#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "analysis/AnalysisOptionCheck.h"
#include "analysis/ReportJson.h"
#include "photo/ClassifiedImage.h"
#include "photo/PhotoImage.h"
#include "photo/PhotoSettings.h"
#include "pipeline/PhotoReport.h"
#include "pipeline/Pipeline.h"
#include "python/BatchRunner.h"
#include "python/Interrupts.h"
#include "python/Module.h"
#include "python/PythonValues.h"

namespace py = pybind11;
using namespace pybind11::literals;

namespace duroridu::python {

std::string AsPython(const std::string& text) {
  if (text.empty()) return "None";
  if (text == "False" || text.find_first_not_of("0123456789.") == std::string::npos) return text;
  return "'" + text + "'";
}

std::string KeywordDefault(const std::string& keyword) {
  if (keyword == "classified") return "False";
  if (const photo::PhotoOption* option = photo::FindPhotoOption(keyword))
    return AsPython(*option->ValueName == '\0' ? "False" : option->Default);
  return AnalysisKeywordDefault(keyword);
}

std::string AnalysisKeywordDefault(const std::string& keyword) {
  for (const AnalysisOptionEntry& entry : AnalysisOptionTable())
    if (keyword == entry.Keyword) return AsPython(entry.Default);
  return "None";
}

// A JSON value as the Python value json.loads would give, built straight
// from the tree.
py::object FromJson(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::null:
      return py::none();
    case nlohmann::json::value_t::boolean:
      return py::bool_(value.get<bool>());
    case nlohmann::json::value_t::number_integer:
      return py::int_(value.get<std::int64_t>());
    case nlohmann::json::value_t::number_unsigned:
      return py::int_(value.get<std::uint64_t>());
    case nlohmann::json::value_t::number_float: {
      const double number = value.get<double>();
      return std::isfinite(number) ? py::object(py::float_(number)) : py::object(py::none());
    }
    case nlohmann::json::value_t::string:
      return Text(value.get_ref<const std::string&>());
    case nlohmann::json::value_t::array: {
      py::list list(value.size());
      std::size_t i = 0;
      for (const nlohmann::json& item : value) list[i++] = FromJson(item);
      return std::move(list);
    }
    case nlohmann::json::value_t::object: {
      py::dict dict;
      for (const auto& [key, item] : value.items()) dict[KeyText(key)] = FromJson(item);
      return std::move(dict);
    }
    default:
      return py::none();
  }
}

namespace {

struct PhotoCall {
  photo::PhotoSettings Settings;
  PipelineOptions Pipeline;
  bool Classified = false;  // the dict holds the classified image
  unsigned Threads = 0;     // of a batch: 0 one per core
};

// Linux's PATH_MAX, its null byte included: no longer bytes name a file.
constexpr std::size_t kLongestPath = 4096;

// A buffer of bytes; a NumPy array is an image already decoded.
bool IsBuffer(const py::handle& value) {
  return PyObject_CheckBuffer(value.ptr()) != 0 && !py::isinstance<py::array>(value);
}

// The bytes of a buffer, copied (a memoryview of any shape included).
std::shared_ptr<const std::string> BytesOf(const py::handle& buffer) {
  const py::object bytes = py::reinterpret_steal<py::object>(PyBytes_FromObject(buffer.ptr()));
  if (!bytes) throw py::error_already_set();
  return std::make_shared<const std::string>(PyBytes_AS_STRING(bytes.ptr()),
                                             static_cast<std::size_t>(PyBytes_GET_SIZE(bytes.ptr())));
}

// A file object's name as a path's text, or "<BufferedReader>" for a file
// without a name (an int of a descriptor is none).
std::string FileObjectName(const py::handle& file) {
  const py::object name = py::getattr(file, "name", py::none());
  if (!py::isinstance<py::int_>(name) && IsPath(name)) return PathFrom(name).text;
  return "<" + TypeName(file) + ">";
}

}  // namespace

bool IsPhotoData(const py::handle& value) {
  if (py::isinstance<py::bytes>(value)) {
    const char* bytes = PyBytes_AS_STRING(value.ptr());
    const auto size = static_cast<std::size_t>(PyBytes_GET_SIZE(value.ptr()));
    return photo::IsImageData(reinterpret_cast<const std::uint8_t*>(bytes), size) || size >= kLongestPath ||
           std::memchr(bytes, '\0', size) != nullptr;
  }
  if (IsPath(value)) return false;
  return IsBuffer(value) || py::hasattr(value, "read");
}

PhotoInput PhotoInputFrom(const char* function, const py::handle& value) {
  PhotoInput input;
  if (!IsPhotoData(value)) {
    if (!IsPath(value))
      throw py::type_error(std::string(function) +
                           "() takes a path, the photo's bytes or a binary file object, not " +
                           TypeName(value));
    input.path = PathFrom(value);
    return input;
  }
  if (py::isinstance<py::bytes>(value) || IsBuffer(value)) {
    input.data = BytesOf(value);
    input.name = "<" + TypeName(value) + ">";
    return input;
  }
  const py::object read = value.attr("read")();
  if (!py::isinstance<py::bytes>(read) && !IsBuffer(read))
    throw py::type_error(std::string(function) + "(): the file object's read() gives " + TypeName(read) +
                         ", not bytes (open the photo with 'rb')");
  input.data = BytesOf(read);
  input.name = FileObjectName(value);
  return input;
}

MeasurementSource PhotoInput::Source(const photo::PhotoSettings& settings) const {
  return path ? MeasurementSource::Photo(path->bytes, settings, path->text)
              : MeasurementSource::PhotoBytes(data, settings, name);
}

py::object PhotoInput::File() const {
  return path ? PathText(*path) : py::object(Text(name));
}

py::object PhotoInput::ErrorPath() const {
  return path ? path->original : py::none();
}

std::string OptionText(const py::handle& value) {
  if (py::isinstance<py::bool_>(value)) return value.cast<bool>() ? "true" : "false";
  if (py::isinstance<py::str>(value)) return value.cast<std::string>();
  if (py::isinstance<py::int_>(value) || py::isinstance<py::float_>(value)) return py::repr(value);
  if (py::isinstance<py::sequence>(value)) {  // mask=(x, y, r), drop_rings=[1, 2]
    std::string text;
    for (const py::handle item : value) text += (text.empty() ? "" : ",") + OptionText(item);
    return text;
  }
  throw py::type_error("an option takes a str, a number or a sequence of numbers, not " +
                       std::string(py::str(value.get_type().attr("__name__"))));
}

bool AnalysisKeywords::Take(const std::string& keyword, const py::handle& value) {
  if (keyword == "min_angle") {
    texts_.MinAngle = OptionText(value);
  } else if (keyword == "drop_rings") {
    texts_.DropRings = OptionText(value);
  } else if (keyword == "weights") {
    texts_.Weights = OptionText(value);
  } else if (keyword == "draws") {
    texts_.Draws = OptionText(value);
  } else if (keyword == "random_state") {
    texts_.RandomState = OptionText(value);
  } else {
    return false;
  }
  return true;
}

PipelineOptions AnalysisKeywords::Pipeline() const {
  std::string error;
  const std::optional<AnalysisOptions> analysis =
      ParseAnalysisOptions(texts_, OptionSpelling::Keyword, error);
  if (!analysis) throw py::value_error(error);
  PipelineOptions pipeline;
  pipeline.Stage = PipelineStage::Analyse;
  pipeline.Analysis = *analysis;
  return pipeline;
}

namespace {

// The photo settings and the analysis options of the keywords, checked.
PhotoCall CallFrom(const char* function, const py::dict& options) {
  PhotoCall call;
  AnalysisKeywords analysis;
  for (const auto& [key, value] : options) {
    if (value.is_none()) continue;  // not given
    const std::string name = key.cast<std::string>();
    std::string option = name == "from_" ? "from" : name;
    for (char& c : option)
      if (c == '_') c = '-';
    try {
      if (name == "classified") {
        call.Classified = value.cast<bool>();
      } else if (name == "threads") {
        call.Threads = ThreadsFrom(value);
      } else if (!analysis.Take(name, value)) {
        const auto& known = photo::PhotoOptionNames();
        if (std::find(known.begin(), known.end(), option) == known.end() ||
            name.find('-') != std::string::npos)
          throw py::type_error(std::string(function) + "() got an unexpected keyword argument '" + name +
                               "'");
        photo::SetPhotoOption(call.Settings, name, OptionText(value), OptionSpelling::Keyword);
      }
    } catch (const photo::PhotoError& e) {
      throw py::value_error(e.what());  // naming the keyword, as Python spells it
    }
  }
  try {
    photo::ValidatePhotoSettings(call.Settings, OptionSpelling::Keyword);
  } catch (const photo::PhotoError& e) {
    throw py::value_error(e.what());
  }
  call.Pipeline = analysis.Pipeline();
  call.Pipeline.KeepPlane = call.Classified;
  return call;
}

// The classified image of an analysed photo (photo/ClassifiedImage.h) as
// an H x W x 3 array of uint8.
py::object ClassifiedArray(const photo::ChannelPlane& plane, const photo::PhotoResult& result) {
  photo::RgbImage image;
  {
    const py::gil_scoped_release release;
    image = photo::ClassifiedImage(plane, 1, result);
  }
  py::array_t<std::uint8_t> array({static_cast<py::ssize_t>(image.Height),
                                   static_cast<py::ssize_t>(image.Width), static_cast<py::ssize_t>(3)});
  std::copy(image.Pixels.begin(), image.Pixels.end(), array.mutable_data());
  return std::move(array);
}

// The dict of a photo's outcome, its warnings issued through Python's
// warnings module. With classified=True the classified image of `plane`
// (the outcome's own when none is given) under "classified", among the
// keys in their order; None when the photo gave none.
py::dict Report(const PipelineOutcome& outcome, const py::object& file, const PhotoCall& call,
                const photo::ChannelPlane* plane = nullptr) {
  py::dict dict = PhotoReportDict(outcome, file);
  if (call.Classified) {
    if (plane == nullptr && outcome.Plane) plane = outcome.Plane.get();
    const py::object image =
        outcome.Photo && plane != nullptr ? ClassifiedArray(*plane, *outcome.Photo) : py::object(py::none());
    py::dict ordered;
    bool placed = false;
    for (const auto& [key, value] : dict) {
      if (!placed && std::string(py::str(key)) > "classified") {
        ordered["classified"] = image;
        placed = true;
      }
      ordered[key] = value;
    }
    if (!placed) ordered["classified"] = image;
    dict = ordered;
  }
  IssueWarnings(outcome.Warnings, file);
  return dict;
}

// One photo (a path, bytes or a file object) analysed on the calling thread.
py::object AnalyseOne(const char* function, const py::handle& argument, const PhotoCall& call) {
  const PhotoInput photo = PhotoInputFrom(function, argument);
  PipelineOutcome outcome;
  RunPipelineWatched(photo.Source(call.Settings), call.Pipeline, outcome);
  if (!outcome.Ok()) Raise(FailureOf(outcome), photo.ErrorPath());
  return Report(outcome, photo.File(), call);
}

py::object AnalysePhotoPy(const py::handle& photo, const py::dict& options) {
  return AnalyseOne("analyse_photo", photo, CallFrom("analyse_photo", options));
}

py::list AnalysePhotosPy(const py::handle& photos, const py::dict& options) {
  if (py::isinstance<py::str>(photos) || py::isinstance<py::bytes>(photos) || IsPhotoData(photos) ||
      !py::isinstance<py::iterable>(photos))
    throw py::type_error(
        "analyse_photos takes a list of photos (paths, bytes or file objects); use "
        "analyse_photo for one photo");
  const PhotoCall call = CallFrom("analyse_photos", options);
  std::vector<PhotoInput> inputs;
  for (const py::handle photo : py::iter(photos)) inputs.push_back(PhotoInputFrom("analyse_photos", photo));
  py::list result(inputs.size());
  if (inputs.empty()) return result;
  const GcPause pause;
  const photo::PhotoSettings settings = call.Settings;
  BatchAnalyser analyser(
      inputs.size(), [&inputs, settings](std::size_t i) { return inputs[i].Source(settings); }, call.Pipeline,
      call.Threads);
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    result[i] = Report(analyser.Take(i), inputs[i].File(), call);
    analyser.Release(i);
    analyser.CheckSignals();
  }
  return result;
}

// The samples of `image` as a C-contiguous array of T, converted by NumPy
// (either byte order); MemoryError when the copy cannot be made.
template <typename T>
py::array_t<T, py::array::c_style | py::array::forcecast> Samples(const py::array& image) {
  return py::array_t<T, py::array::c_style | py::array::forcecast>(py::reinterpret_borrow<py::object>(image));
}

}  // namespace

photo::ChannelPlane PlaneOf(const py::array& image, photo::Channel channel, double gamma) {
  if (image.ndim() != 2 && image.ndim() != 3)
    throw py::value_error("gap_fractions takes an image of H x W or H x W x 3 (or 1, 2, 4) samples, not " +
                          std::to_string(image.ndim()) + " dimensions");
  const py::ssize_t height = image.shape(0), width = image.shape(1);
  const py::ssize_t components = image.ndim() == 3 ? image.shape(2) : 1;
  if (components < 1 || components > 4)
    throw py::value_error("gap_fractions takes 1 to 4 samples per pixel, not " + std::to_string(components));
  // Before any copy of the samples: an array that only looks large (a
  // broadcast view) must not become one.
  if (width > photo::kMaxSide || height > photo::kMaxSide ||
      static_cast<std::int64_t>(width) * static_cast<std::int64_t>(height) > photo::kMaxPixels)
    throw py::value_error("the image is " + std::to_string(width) + "\xC3\x97" + std::to_string(height) +
                          " pixels, more than the " + std::to_string(photo::kMaxPixels / 1'000'000) +
                          " million pixels read");
  const py::dtype kind = image.dtype();
  const auto w = static_cast<int>(width), h = static_cast<int>(height), c = static_cast<int>(components);
  try {
    if (kind.kind() == 'u' && kind.itemsize() == 1) {
      const auto samples = Samples<std::uint8_t>(image);
      const py::gil_scoped_release release;
      return photo::PlaneFromPixels(samples.data(), w, h, c, channel, gamma);
    }
    if (kind.kind() == 'u' && kind.itemsize() == 2) {
      // Either byte order: NumPy turns big-endian samples into native ones.
      const auto samples = Samples<std::uint16_t>(image);
      const py::gil_scoped_release release;
      return photo::PlaneFromPixels(samples.data(), w, h, c, channel, gamma);
    }
    if (kind.kind() == 'f') {
      // Floating-point samples from 0 to 1, kept at 16 bits.
      const auto samples = Samples<double>(image);
      std::vector<std::uint16_t> codes(static_cast<std::size_t>(samples.size()));
      const double* data = samples.data();
      for (std::size_t i = 0; i < codes.size(); ++i) {
        if (!(data[i] >= 0.0 && data[i] <= 1.0))
          throw py::value_error("floating-point samples must lie from 0 to 1 (a NaN or " +
                                std::string(py::repr(py::float_(data[i]))) + " found)");
        codes[i] = static_cast<std::uint16_t>(std::lround(data[i] * 65535.0));
      }
      const py::gil_scoped_release release;
      return photo::PlaneFromPixels(codes.data(), w, h, c, channel, gamma);
    }
  } catch (const photo::PhotoError& e) {
    throw py::value_error(e.what());
  }
  const std::string order = kind.byteorder() == '>' ? "big-endian " : "";
  throw py::type_error("gap_fractions takes samples of uint8, uint16 or float (0 to 1), not " + order +
                       std::string(py::str(kind.attr("name"))));
}

namespace {

py::object GapFractionsPy(const py::handle& argument, const py::dict& options) {
  const PhotoCall call = CallFrom("gap_fractions", options);
  if (IsPhotoData(argument)) return AnalyseOne("gap_fractions", argument, call);
  // An array, or what NumPy makes one of (nested lists).
  const py::array image = py::array::ensure(argument);
  if (!image)
    throw py::type_error(
        "gap_fractions() takes an image as a NumPy array, the photo's bytes or a binary file "
        "object, not " +
        TypeName(argument));
  const photo::ChannelPlane plane = PlaneOf(image, call.Settings.Of, call.Settings.Gamma);
  PipelineOutcome outcome;
  RunPipelineWatched(MeasurementSource::PhotoPlane(plane, call.Settings, "the image"), call.Pipeline,
                     outcome);
  if (!outcome.Ok()) Raise(FailureOf(outcome), py::none());
  return Report(outcome, py::str("the image"), call, &plane);
}

// The keywords of the photo functions, from the option tables: the photo
// options in their order (photo/PhotoSettings.h), then those of analyse
// that apply to a photo (max_angle is the lens's here, and a photo's cells
// have no third column for sd_kind). None is the default.
const std::vector<std::string>& PhotoKeywords() {
  static const std::vector<std::string> keywords = [] {
    std::vector<std::string> list;
    for (const photo::PhotoOption& option : photo::PhotoOptions()) list.emplace_back(option.Keyword);
    for (const AnalysisOptionEntry& entry : AnalysisOptionTable())
      if (entry.Of != AnalysisOption::MaxAngle && entry.Of != AnalysisOption::SdKind)
        list.emplace_back(entry.Keyword);
    list.emplace_back("classified");  // the classified image in the dict
    return list;
  }();
  return keywords;
}

// The keywords of a batch: those of one photo, and threads.
const std::vector<std::string>& BatchKeywords() {
  static const std::vector<std::string> keywords = [] {
    std::vector<std::string> list = PhotoKeywords();
    list.emplace_back("threads");
    return list;
  }();
  return keywords;
}

// The signature Python's inspect reads from the first lines of a docstring:
// "analyse_photo(path, /, *, channel='blue', ...)" and "--".
std::string SignatureDoc(const char* name, const char* first, bool batch, const char* doc) {
  std::string parameters = std::string(first) + ", /, *";
  for (const std::string& keyword : PhotoKeywords())
    parameters += ", " + keyword + "=" + KeywordDefault(keyword);
  if (batch) parameters += ", threads=0";
  return WithTextSignature(name, parameters, doc);
}

template <typename Call>
void Define(py::module_& m, const char* name, const char* first, bool batch, Call call, const char* doc) {
  // The signature is the docstring's own: pybind11's would show object
  // for every keyword.
  py::options signatures;
  signatures.disable_function_signatures();
  const std::string documented = SignatureDoc(name, first, batch, doc);
  m.def(
      name,
      [call, name, batch](const py::handle& source, const py::kwargs& given) {
        // An unknown keyword named in one line, as Python's own functions do.
        const std::vector<std::string>& keywords = batch ? BatchKeywords() : PhotoKeywords();
        for (const auto& item : given) {
          const std::string keyword = py::str(item.first);
          if (std::find(keywords.begin(), keywords.end(), keyword) == keywords.end())
            RefuseKeyword(name, item.first);
        }
        // Every keyword in the order of the tables, None when not given.
        py::dict options;
        for (const std::string& keyword : keywords) {
          const py::str key(keyword);
          options[key] = given.contains(key) ? py::object(given[key]) : py::none();
        }
        return call(source, options);
      },
      py::arg(first), documented.c_str());
}

}  // namespace

void RegisterPhoto(py::module_& m) {
  Define(m, "analyse_photo", "path", false, &AnalysePhotoPy,
         R"doc(The canopy analysis of one hemispherical photograph (JPEG, PNG or TIFF).

path: the photo's path, or the photo itself as bytes (bytearray,
memoryview) or a binary file object (anything with read(), read from where
it stands to its end), so that a worker of a cluster needs no path of its
own; the format is told by the bytes' signature, as for a file. The report's
"file" and the messages then name a file object's name, or "<bytes>". Bytes
that do not begin with an image's signature, hold no null byte and are
shorter than 4096 are a file name, as for open().

Options, as duroridu-cli photo's with '_' for '-': channel, gamma, stretch,
mask ("centre", "auto", "none" or (x, y, radius)), camera, lens, max_angle
(the lens's zenith angle at the mask radius), from_ and to (the zenith
range), rings (a number or "analyser"), segments, north (the azimuth of the
image top), facing ("up" or "down"), exclude, threshold ("otsu" or another
name of presets()["thresholds"], "zero" or a value, or four with zonal),
zonal, empty_cell; and min_angle,
drop_rings, weights, draws and random_state of analyse. classified=True adds
"classified": the classified photo with the mask circle, rings and segments
drawn, as an H x W x 3 array of uint8 (the PNG of duroridu-cli photo
--classified).

Returns the dict of one object of duroridu-cli photo --format=json: the keys
of analyse (x, lai and mla fit the ring means), and "photo", "gap_fractions"
and "log_average" (the clumping-corrected fit of the cells).

    >>> r = duroridu.analyse_photo("examples/photos/synthetic-fisheye.jpg", draws=0)
    >>> r["x"], r["photo"]["threshold"]["value"], len(r["gap_fractions"]["values"])
    (1.67236328125, 97, 5)

Raises ValueError for options it cannot take, the errors of analyse for the
file, and duroridu.Error for a photo that cannot be decoded or classified.)doc");
  Define(m, "analyse_photos", "paths", true, &AnalysePhotosPy,
         R"doc(analyse_photo over many photos on all cores: a list of dicts, in order.

paths: a list of photos, each a path, bytes or a binary file object as
analyse_photo takes them. Never stops at a photo that gives no result: its
dict has the message in "error", every figure None, and "photo",
"gap_fractions" and "log_average" None when the photo itself could not be
analysed. Takes the options of analyse_photo, and threads: the photos
analysed at once, 0 (the default) one per core, at most 16; inside a
worker of a cluster give the threads the worker was given.)doc");
  Define(m, "gap_fractions", "image", false, &GapFractionsPy,
         R"doc(analyse_photo on an image already decoded: a NumPy array of H x W or
H x W x 3 samples (H x W x 1, 2 or 4 too; alpha is ignored) of uint8, uint16
or float from 0 to 1 (kept at 16 bits). Returns the same dict, with "file"
"the image"; the gap fractions per ring and segment are
r["gap_fractions"]["values"]. The photo's encoded bytes or a binary file
object are taken too, as analyse_photo takes them.)doc");
}

}  // namespace duroridu::python
