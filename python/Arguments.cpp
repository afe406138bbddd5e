// The module's arguments as the core's values: paths, the zero choice, the
// analysis options and records given in memory. One place for every
// analysing function, so an option is added here once.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <climits>
#include <cstring>
#include <string>

#include "analysis/AnalysisOptionCheck.h"
#include "analysis/CanopyAnalysis.h"
#include "python/Module.h"
#include "python/PythonValues.h"
#include "util/NameQuoting.h"

namespace duroridu::python {

Path PathFrom(const py::handle& path) {
  const py::module_ os = py::module_::import("os");
  Path result;
  result.original = os.attr("fspath")(path);  // TypeError for anything else
  result.bytes = py::bytes(os.attr("fsencode")(result.original)).cast<std::string>();
  // As open() does: the system would read the name only up to the null byte.
  if (result.bytes.find('\0') != std::string::npos) throw py::value_error("embedded null byte");
  // The text as UTF-8, undecodable bytes kept as surrogate escapes.
  result.text = py::str(os.attr("fsdecode")(result.original))
                    .attr("encode")("utf-8", "surrogateescape")
                    .cast<std::string>();
  return result;
}

bool IsPath(const py::handle& value) {
  return py::isinstance<py::str>(value) || py::isinstance<py::bytes>(value) ||
         py::hasattr(value, "__fspath__");
}

py::object PathText(const Path& path) {
  return py::module_::import("os").attr("fsdecode")(path.original);
}

ZeroChoice ZeroChoiceFrom(const py::handle& zero) {
  std::string token;
  std::optional<double> given;
  if (py::isinstance<py::str>(zero)) {
    token = zero.cast<std::string>();
  } else if (!py::isinstance<py::bool_>(zero) &&
             (py::isinstance<py::float_>(zero) || py::isinstance<py::int_>(zero) ||
              py::hasattr(zero, "__float__"))) {
    given = zero.cast<double>();
    token = py::repr(py::float_(*given)).cast<std::string>();
  } else {
    throw py::type_error("zero must be 'default', 'ignore' or a number");
  }
  std::string error;
  const std::optional<ZeroChoice> choice = ParseZeroOption(token, error);
  if (!choice) throw py::value_error("zero: " + error);
  if (given && std::memcmp(&choice->value, &*given, sizeof(double)) != 0) {
    throw py::value_error("zero: " + token + " cannot be stored as that very value");
  }
  return *choice;
}

unsigned ThreadsFrom(const py::handle& value) {
  if (value.is_none()) return 0;
  // An int or a NumPy integer; a bool is no count.
  if (py::isinstance<py::bool_>(value) || PyIndex_Check(value.ptr()) == 0)
    throw py::type_error("threads takes an int (0: one per core), not " + TypeName(value));
  const py::int_ number = py::reinterpret_steal<py::int_>(PyNumber_Index(value.ptr()));
  if (!number) throw py::error_already_set();
  const long long threads = PyLong_AsLongLong(number.ptr());
  if (threads == -1 && PyErr_Occurred() != nullptr) PyErr_Clear();  // beyond long long: out of range
  if (threads < 0 || threads > 1024) throw py::value_error("threads takes 0 (one per core) to 1024");
  return static_cast<unsigned>(threads);
}

PipelineOptions OptionsFrom(const py::handle& zero, std::optional<double> minAngle,
                            std::optional<double> maxAngle, const std::vector<int>& dropRings,
                            const std::string& weights, int draws, std::uint64_t randomState,
                            const std::string& sdKind) {
  PipelineOptions options;
  options.Stage = PipelineStage::Analyse;
  options.Zero = ZeroChoiceFrom(zero);
  options.Analysis.MinAngle = minAngle;
  options.Analysis.MaxAngle = maxAngle;
  options.Analysis.DropRings = dropRings;
  const std::optional<bool> earlier = ParseRingWeights(weights);
  if (!earlier) throw py::value_error("weights: " + QuoteValue(weights) + " is not 'current' or 'earlier'");
  options.Analysis.EarlierWeights = *earlier;
  options.Analysis.Draws = draws;
  const std::optional<SdKind> kind = SdKindFromName(sdKind);
  if (!kind) throw py::value_error("sd_kind: " + QuoteValue(sdKind) + " is not 'sd' or 'se'");
  options.Analysis.ThirdColumn = *kind;
  const std::string fault = ValidateAnalysisOptions(options.Analysis, OptionSpelling::Keyword);
  if (!fault.empty()) throw py::value_error(fault);
  options.Analysis.RandomState = randomState;
  return options;
}

TMeasurementTable TableFrom(const py::handle& angles, const py::handle& transmittances,
                            const py::handle* extra) {
  // The lengths first: a column of millions is refused before a single
  // number is converted.
  const std::size_t count = SequenceLength(angles, "angles");
  const std::size_t tCount = SequenceLength(transmittances, "transmittances");
  const std::size_t extraCount = extra ? SequenceLength(*extra, "extra") : count;
  if (tCount != count || extraCount != count) {
    throw py::value_error("angles, transmittances and extra must have the same length (" +
                          std::to_string(count) + " angles, " + std::to_string(tCount) + " transmittances" +
                          (extra ? ", " + std::to_string(extraCount) + " extra" : "") + ")");
  }
  if (count > static_cast<std::size_t>(TMeasurementTable::kSlots)) {
    PyErr_SetString(
        ErrorType(),
        ("The measurement table holds 100 records; " + std::to_string(count) + " were given").c_str());
    throw py::error_already_set();
  }
  const std::vector<double> angleValues = Floats(angles, "angles");
  const std::vector<double> tValues = Floats(transmittances, "transmittances");
  const std::vector<double> extraValues = extra ? Floats(*extra, "extra") : std::vector<double>();
  TMeasurementTable table;
  table.MeasurementCount = static_cast<int>(count);
  for (std::size_t i = 0; i < count; ++i) {
    TMeasurement& record = table[static_cast<int>(i) + 1];
    record.Angle = angleValues[i];
    record.Transmittance = tValues[i];
    record.Extra = extra ? extraValues[i] : 0.0;
  }
  return table;
}

namespace {

// The `warnings` of a mapping such as read_file returns: a list of
// {"line": N, "text": "..."}.
std::vector<ReaderWarning> WarningsFrom(const py::handle& list) {
  const char* form = "warnings must be a list of {'line': int, 'text': str}";
  if (!py::isinstance<py::list>(list) && !py::isinstance<py::tuple>(list)) {
    throw py::type_error(std::string(form) + ", not " + TypeName(list));
  }
  std::vector<ReaderWarning> warnings;
  std::size_t index = 0;
  for (const py::handle item : list) {
    const std::string where = "warnings[" + std::to_string(index++) + "]";
    if (!py::isinstance<py::dict>(item))
      throw py::type_error(std::string(form) + "; " + where + " is of type " + TypeName(item));
    const py::dict entry = py::reinterpret_borrow<py::dict>(item);
    if (!entry.contains("line") || !entry.contains("text")) {
      throw py::value_error(where + " needs the keys 'line' and 'text'");
    }
    const py::object line = entry["line"];
    const py::object text = entry["text"];
    if (!py::isinstance<py::int_>(line) || py::isinstance<py::bool_>(line)) {
      throw py::type_error(where + "['line'] must be an int, not " + TypeName(line));
    }
    if (!py::isinstance<py::str>(text))
      throw py::type_error(where + "['text'] must be a str, not " + TypeName(text));
    const long long number = PyLong_AsLongLong(line.ptr());
    if ((number == -1 && PyErr_Occurred() != nullptr) || number < 0 || number > INT_MAX) {
      PyErr_Clear();
      throw py::value_error(where + "['line'] is out of range: " + std::string(py::repr(line)));
    }
    warnings.push_back({static_cast<int>(number), text.cast<std::string>()});
  }
  return warnings;
}

}  // namespace

Records RecordsFrom(const py::handle& source) {
  Records records;
  py::object angles, transmittances, extra;
  if (py::isinstance<py::dict>(source)) {
    const py::dict mapping = py::reinterpret_borrow<py::dict>(source);
    if (!mapping.contains("angles") || !mapping.contains("transmittances")) {
      throw py::value_error("records need 'angles' and 'transmittances'");
    }
    angles = mapping["angles"];
    transmittances = mapping["transmittances"];
    if (mapping.contains("extra")) extra = mapping["extra"];
    if (mapping.contains("path")) records.file = mapping["path"];
    if (mapping.contains("warnings")) records.warnings = WarningsFrom(mapping["warnings"]);
  } else {
    const py::sequence columns = py::reinterpret_borrow<py::sequence>(source);
    if (py::len(columns) != 2 && py::len(columns) != 3) {
      throw py::value_error("records are (angles, transmittances) or (angles, transmittances, extra)");
    }
    angles = columns[0];
    transmittances = columns[1];
    if (py::len(columns) == 3) extra = columns[2];
  }
  records.table = TableFrom(angles, transmittances, extra ? &extra : nullptr);
  return records;
}

}  // namespace duroridu::python
