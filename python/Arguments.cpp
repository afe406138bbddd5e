// The module's arguments as the core's values: paths, the zero choice, the
// analysis options and records given in memory. One place for every
// analysing function, so an option is added here once.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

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

PipelineOptions OptionsFrom(const py::handle& zero, std::optional<double> minAngle,
                            std::optional<double> maxAngle, const std::vector<int>& dropRings,
                            const std::string& weights, int draws, std::uint64_t randomState) {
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
  const std::string fault = ValidateAnalysisOptions(options.Analysis, OptionSpelling::Keyword);
  if (!fault.empty()) throw py::value_error(fault);
  options.Analysis.RandomState = randomState;
  return options;
}

TMeasurementTable TableFrom(const std::vector<double>& angles, const std::vector<double>& transmittances,
                            const std::vector<double>* extra) {
  if (angles.size() != transmittances.size() || (extra && extra->size() != angles.size())) {
    throw py::value_error("angles, transmittances and extra must have the same length (" +
                          std::to_string(angles.size()) + " angles, " +
                          std::to_string(transmittances.size()) + " transmittances" +
                          (extra ? ", " + std::to_string(extra->size()) + " extra" : "") + ")");
  }
  if (angles.size() > static_cast<std::size_t>(TMeasurementTable::kSlots)) {
    PyErr_SetString(ErrorType(), ("The measurement table holds 100 records; " +
                                  std::to_string(angles.size()) + " were given")
                                     .c_str());
    throw py::error_already_set();
  }
  TMeasurementTable table;
  table.MeasurementCount = static_cast<int>(angles.size());
  for (std::size_t i = 0; i < angles.size(); ++i) {
    TMeasurement& record = table[static_cast<int>(i) + 1];
    record.Angle = angles[i];
    record.Transmittance = transmittances[i];
    record.Extra = extra ? (*extra)[i] : 0.0;
  }
  return table;
}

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
    if (mapping.contains("warnings")) {
      for (const py::handle warning : mapping["warnings"]) {
        records.warnings.push_back({warning["line"].cast<int>(), warning["text"].cast<std::string>()});
      }
    }
  } else {
    const py::sequence columns = py::reinterpret_borrow<py::sequence>(source);
    if (py::len(columns) != 2 && py::len(columns) != 3) {
      throw py::value_error("records are (angles, transmittances) or (angles, transmittances, extra)");
    }
    angles = columns[0];
    transmittances = columns[1];
    if (py::len(columns) == 3) extra = columns[2];
  }
  std::vector<double> extraValues;
  if (extra) extraValues = Floats(extra, "extra");
  records.table = TableFrom(Floats(angles, "angles"), Floats(transmittances, "transmittances"),
                            extra ? &extraValues : nullptr);
  return records;
}

}  // namespace duroridu::python
