// What the source files of the Python module share: the mapping of the
// core's errors onto Python exceptions, the reading of the arguments (paths,
// the zero choice, the analysis options, records given in memory) and the
// parts each file defines into the module. Everything here needs the GIL
// unless it says otherwise.
#pragma once

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "input/ReaderWarning.h"
#include "input/ZeroOption.h"
#include "model/Measurements.h"
#include "pipeline/Pipeline.h"

namespace duroridu::python {

namespace py = pybind11;

// ---------------------------------------------------------------------------
// Errors (Errors.cpp)

// duroridu.Error, set up when the module is imported.
void DefineErrorType(py::module_& m);
PyObject* ErrorType();

// A failure of the core, carried out of a section that runs without the GIL
// and raised as a Python exception once the GIL is back.
struct Failure {
  enum class Kind { Data, Usage, FloatingPoint, File, Memory, Internal };
  Kind kind = Kind::Internal;
  std::string message;
  int code = 0;  // the errno of a file error
};

// The failure of a pipeline outcome: errors of the data and "no result" are
// duroridu.Error, options refused (a photo's settings) ValueError.
Failure FailureOf(const PipelineOutcome& outcome);

// The failure of the exception being handled. Needs no GIL.
Failure Classify();

// Raises `failure` as its Python exception; `path` goes into an OSError.
[[noreturn]] void Raise(const Failure& failure, const py::handle& path);

// duroridu.DuroriduWarning (a UserWarning), set up when the module is
// imported.
void DefineWarningType(py::module_& m);

// Issues each warning through Python's warnings module, one by one, as a
// DuroriduWarning at `file` (a str, or None for records in memory) and the
// warning's line (0: the data as a whole). Raises what the filters make of
// it (an exception under warnings.simplefilter("error")).
void IssueWarnings(const std::vector<ReaderWarning>& warnings, const py::handle& file);

// ---------------------------------------------------------------------------
// Pickling (ByReference.cpp)

// Makes every function of `m` picklable by reference (its module and name),
// so that it can be sent to other processes. Called once, after the last
// function is defined.
void PublishByReference(py::module_& m);

// ---------------------------------------------------------------------------
// Arguments (Arguments.cpp)

// A path as the core opens it (bytes) and as the module reports it (text).
struct Path {
  std::string bytes;
  std::string text;
  py::object original;
};

Path PathFrom(const py::handle& path);
bool IsPath(const py::handle& value);
// The path as the module reports it: os.fsdecode of the argument.
py::object PathText(const Path& path);

// The `zero` argument: "default", "ignore", a number as a text written as in
// a measurement file, or a float, which is stored exactly as given.
ZeroChoice ZeroChoiceFrom(const py::handle& zero);

// The threads= keyword of the batch functions: an int from 0 (one thread
// per core) to 1024; None is 0. TypeError or ValueError naming it else.
unsigned ThreadsFrom(const py::handle& value);

// The options every analysing function takes, after its first argument.
PipelineOptions OptionsFrom(const py::handle& zero, std::optional<double> minAngle,
                            std::optional<double> maxAngle, const std::vector<int>& dropRings,
                            const std::string& weights, int draws, std::uint64_t randomState,
                            const std::string& sdKind);

// A keyword's value as the option text the one settings parser reads
// (python/Photo.cpp): True/False, a str, a number, a sequence joined by
// commas.
std::string OptionText(const py::handle& value);

// A JSON value as the Python value json.loads would give, built straight
// from the tree (no text written and read back).
py::object FromJson(const nlohmann::json& value);

// A keyword's default as Python writes it ('blue', 1000, None), from the
// photo and analysis option tables.
std::string KeywordDefault(const std::string& keyword);
// An option table's default text as Python writes it: None, False, a number
// or a quoted text.
std::string AsPython(const std::string& text);
// The same from the analysis options alone (max_angle is the lens's among
// the photo options, the record selection's here).
std::string AnalysisKeywordDefault(const std::string& keyword);

// `doc` after the signature that Python's inspect and help() read from a
// docstring's first lines: "name(parameters)" and "--". Functions defined
// with it turn pybind11's own signature off (py::options), which inspect
// cannot read.
inline std::string WithTextSignature(const char* name, const std::string& parameters, const char* doc) {
  return std::string(name) + "(" + parameters + ")\n--\n\n" + doc;
}

// A keyword's value as the option text the core's parsers read: a str as
// it stands, a number as Python writes it, a date or time in ISO form, a
// sequence joined by commas (python/Light.cpp); a bool only for a `flag`
// ("true" or "false"). TypeError for anything else.
std::string KeywordText(const char* function, const char* keyword, const py::handle& value,
                        bool flag = false);
// A core message "--utc-offset: ..." as the keyword names it: "utc_offset: ...".
std::string KeywordMessage(std::string message);

// An unknown keyword, named in one line as Python's own functions do.
[[noreturn]] inline void RefuseKeyword(const char* function, const py::handle& keyword) {
  throw py::type_error(std::string(function) + "() got an unexpected keyword argument '" +
                       std::string(py::str(keyword)) + "'");
}

// Defines `name` into the module as a function of one argument, `first`,
// and the analysis options as keywords, which calls
// body(first, PipelineOptions); a batch's body, which takes the threads as
// a third argument, has the keyword threads=0 too. The options are listed
// here once for every analysing function: a new option goes into this list
// and OptionsFrom.
template <typename Body>
void DefineAnalysing(py::module_& m, const char* name, const char* first, Body body, const char* doc) {
  using namespace pybind11::literals;
  constexpr bool kBatch = std::is_invocable_v<Body, const py::object&, const PipelineOptions&, unsigned>;
  py::options signatures;
  signatures.disable_function_signatures();
  std::string parameters = std::string(first) + ", /, *, zero='default'";
  for (const char* keyword :
       {"min_angle", "max_angle", "drop_rings", "weights", "draws", "random_state", "sd_kind"})
    parameters += std::string(", ") + keyword + "=" +
                  (std::string(keyword) == "drop_rings" ? "()" : AnalysisKeywordDefault(keyword));
  if (kBatch) parameters += ", threads=0";
  const std::string documented = WithTextSignature(name, parameters, doc);
  m.def(
      name,
      [body, name](const py::object& source, const py::handle& zero, std::optional<double> minAngle,
                   std::optional<double> maxAngle, const std::vector<int>& dropRings,
                   const std::string& weights, int draws, std::uint64_t randomState,
                   const std::string& sdKind, const py::kwargs& others) {
        unsigned threads = 0;
        for (const auto& [keyword, value] : others) {
          if (!kBatch || std::string(py::str(keyword)) != "threads") RefuseKeyword(name, keyword);
          threads = ThreadsFrom(value);
        }
        const PipelineOptions options =
            OptionsFrom(zero, minAngle, maxAngle, dropRings, weights, draws, randomState, sdKind);
        if constexpr (kBatch) {
          return body(source, options, threads);
        } else {
          (void)threads;
          return body(source, options);
        }
      },
      py::arg(first), py::kw_only(), "zero"_a = "default", "min_angle"_a = py::none(),
      "max_angle"_a = py::none(), "drop_rings"_a = std::vector<int>(), "weights"_a = "current",
      "draws"_a = 1000, "random_state"_a = 1, "sd_kind"_a = "sd", documented.c_str());
}

// A table from columns (sequences or arrays of numbers) of equal length, at
// most 100 records.
TMeasurementTable TableFrom(const py::handle& angles, const py::handle& transmittances,
                            const py::handle* extra);

// The records of a mapping such as read_file returns, or of a pair or triple
// of sequences (angles, transmittances[, extra]).
struct Records {
  TMeasurementTable table;
  std::vector<ReaderWarning> warnings;
  py::object file = py::none();
};
Records RecordsFrom(const py::handle& source);

// ---------------------------------------------------------------------------
// The model functions over numbers, sequences and arrays (Vectorised.cpp)

// NumPy, or None where it is not installed.
py::object NumPy();

// extinction_coefficient and mean_leaf_angle.
void DefineModelFunctions(py::module_& m);

// ---------------------------------------------------------------------------
// Reports as dicts (ReportDict.cpp)

// The dict of an outcome, with the keys and value types of duroridu-cli's
// JSON object for one file.
py::dict ReportDict(const PipelineOutcome& outcome, const py::object& file);
// The same for a photo: its `photo` and `gap_fractions` among the keys.
py::dict PhotoReportDict(const PipelineOutcome& outcome, const py::object& file);
// The dict of a plot source's outcome, the object of duroridu-cli plot
// --format=json (pipeline/PlotReport.h): every name in it is a str.
py::dict PlotReportDict(const std::string& name, const PipelineOutcome& outcome);

}  // namespace duroridu::python
