// The Python module `duroridu`: the measurement reader, the exact inversion,
// the leaf projection model and the canopy analysis of the core, for
// notebooks and pipelines.
//
// Every call into the core runs inside an ExtendedArithmeticScope, so the
// numbers are the same bits as the window's and duroridu-cli's whatever the
// interpreter or another extension did to the floating-point control word,
// and the caller's settings are back when the call returns. Files are read
// and inverted with the GIL released.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "analysis/AnalysisOptionCheck.h"
#include "analysis/CanopyAnalysis.h"
#include "analysis/ReportFields.h"
#include "input/ZeroOption.h"
#include "model/CanopyInversion.h"
#include "model/LeafProjection.h"
#include "pipeline/Pipeline.h"
#include "python/PythonValues.h"
#include "util/ExtendedArithmetic.h"
#include "util/FloatingPoint.h"
#include "util/NameQuoting.h"

namespace py = pybind11;
using namespace pybind11::literals;

namespace duroridu::python {
namespace {

// ---------------------------------------------------------------------------
// Errors

// duroridu.Error, set up when the module is imported.
PyObject* g_error = nullptr;

// A failure of the core, carried out of a section that runs without the GIL
// and raised as a Python exception once the GIL is back.
struct Failure {
  enum class Kind { Data, FloatingPoint, File, Memory, Internal };
  Kind kind = Kind::Internal;
  std::string message;
  int code = 0;  // the errno of a file error
};

// The failure of a pipeline outcome: errors of the data, of the options
// and "no result" are duroridu.Error.
Failure FailureOf(const PipelineOutcome& outcome) {
  switch (outcome.Error) {
    case PipelineError::FloatingPoint:
      return {Failure::Kind::FloatingPoint, outcome.Message, 0};
    case PipelineError::Read:
      return {Failure::Kind::File, outcome.Message, outcome.SystemError};
    case PipelineError::Memory:
      return {Failure::Kind::Memory, outcome.Message, 0};
    case PipelineError::Internal:
      return {Failure::Kind::Internal, outcome.Message, 0};
    default:
      return {Failure::Kind::Data, outcome.Message, 0};
  }
}

// The failure of the exception being handled.
Failure Classify() {
  PipelineOutcome outcome;
  TakeException(outcome);
  return FailureOf(outcome);
}

[[noreturn]] void Raise(const Failure& failure, const py::handle& path) {
  switch (failure.kind) {
    case Failure::Kind::Data:
      PyErr_SetString(g_error, failure.message.c_str());
      break;
    case Failure::Kind::FloatingPoint:
      PyErr_SetString(PyExc_FloatingPointError, failure.message.c_str());
      break;
    case Failure::Kind::File: {
      // OSError(errno, message, path) is created as its subclass.
      py::object error = py::reinterpret_borrow<py::object>(PyExc_OSError)(
          failure.code, failure.message, path ? py::reinterpret_borrow<py::object>(path) : py::none());
      PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(error.ptr())), error.ptr());
      break;
    }
    case Failure::Kind::Memory:
      PyErr_NoMemory();
      break;
    case Failure::Kind::Internal:
      PyErr_SetString(PyExc_RuntimeError, failure.message.c_str());
      break;
  }
  throw py::error_already_set();
}

// ---------------------------------------------------------------------------
// Reading files

// A path as the core opens it (bytes) and as the module reports it (text).
struct Path {
  std::string bytes;
  std::string text;
  py::object original;
};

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

// The `zero` argument: "default", "ignore", a number as a text written as in
// a measurement file, or a float, which is stored exactly as given.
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

// Notes and warnings as lists of {"line": N, "text": "..."}, the form of
// the JSON's warnings.
py::list NotesList(const std::vector<ReaderWarning>& notes) {
  py::list list;
  for (const ReaderWarning& note : notes) {
    py::dict item;
    item["line"] = note.Line;
    item["text"] = Text(note.Text);
    list.append(item);
  }
  return list;
}

std::vector<double> Column(const TMeasurementTable& table, double TMeasurement::*field) {
  std::vector<double> values;
  for (int i = 1; i <= table.MeasurementCount; ++i) values.push_back(table[i].*field);
  return values;
}

py::dict ReadFilePy(const py::handle& pathArgument, const py::handle& zero) {
  const Path path = PathFrom(pathArgument);
  PipelineOptions options;
  options.Zero = ZeroChoiceFrom(zero);
  options.Stage = PipelineStage::Read;
  PipelineOutcome read;
  {
    py::gil_scoped_release release;
    RunPipeline(MeasurementSource::File(path.bytes, path.text), options, read);
  }
  if (!read.Ok()) Raise(FailureOf(read), path.original);
  py::dict result;
  result["path"] = py::module_::import("os").attr("fsdecode")(path.original);
  result["angles"] = FloatList(Column(read.Table, &TMeasurement::Angle));
  result["transmittances"] = FloatList(Column(read.Table, &TMeasurement::Transmittance));
  result["extra"] = FloatList(Column(read.Table, &TMeasurement::Extra));
  result["records"] = read.Table.MeasurementCount;
  result["notes"] = NotesList(read.Notes);
  result["warnings"] = NotesList(read.Warnings);
  return result;
}

// ---------------------------------------------------------------------------
// Records given by the caller

// A table from columns of equal length, at most 100 records.
TMeasurementTable TableFrom(const std::vector<double>& angles, const std::vector<double>& transmittances,
                            const std::vector<double>* extra) {
  if (angles.size() != transmittances.size() || (extra && extra->size() != angles.size())) {
    throw py::value_error("angles, transmittances and extra must have the same length (" +
                          std::to_string(angles.size()) + " angles, " +
                          std::to_string(transmittances.size()) + " transmittances" +
                          (extra ? ", " + std::to_string(extra->size()) + " extra" : "") + ")");
  }
  if (angles.size() > static_cast<std::size_t>(TMeasurementTable::kSlots)) {
    PyErr_SetString(
        g_error, ("The measurement table holds 100 records; " + std::to_string(angles.size()) + " were given")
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

py::dict InvertPy(const py::handle& anglesArgument, const py::handle& transmittancesArgument) {
  const TMeasurementTable table =
      TableFrom(Floats(anglesArgument, "angles"), Floats(transmittancesArgument, "transmittances"), nullptr);
  TInversionOutcome outcome;
  std::optional<Failure> failure;
  {
    py::gil_scoped_release release;
    try {
      ExtendedArithmeticScope scope;
      outcome = InvertCanopy(table);
    } catch (...) {
      failure = Classify();
    }
  }
  if (failure) Raise(*failure, py::handle());
  if (!outcome.Result) Raise({Failure::Kind::Data, outcome.NoResultMessage, 0}, py::handle());
  py::dict result;
  result["x"] = outcome.Result->X;
  result["lai"] = outcome.Result->LAI;
  result["mla"] = outcome.Result->MLA;
  result["passes"] = outcome.Passes;
  return result;
}

// ---------------------------------------------------------------------------
// The model functions, over scalars, sequences and NumPy arrays

// NumPy, or None where it is not installed.
// Kept for the life of the process: never released after the interpreter
// has ended.
py::object NumPy() {
  static const py::object* numpy = [] {
    try {
      return new py::object(py::module_::import("numpy"));
    } catch (const py::error_already_set&) {
      return new py::object(py::none());
    }
  }();
  return *numpy;
}

bool IsScalar(const py::handle& value) {
  return !py::isinstance<py::str>(value) && !py::hasattr(value, "__iter__");
}

// Applies `function` (of doubles, may throw the core's errors) element by
// element, in the extended-arithmetic scope and without the GIL.
template <typename Function>
void ApplyAll(const double* a, const double* b, double* out, std::size_t count, Function function) {
  std::optional<Failure> failure;
  {
    py::gil_scoped_release release;
    try {
      ExtendedArithmeticScope scope;
      for (std::size_t i = 0; i < count; ++i) out[i] = function(a[i], b ? b[i] : 0.0);
    } catch (...) {
      failure = Classify();
    }
  }
  if (failure) Raise(*failure, py::handle());
}

// `function` of one or two arguments, each a number, a sequence or an array.
// Numbers give a float; otherwise, with NumPy, an array of the broadcast
// shape, and without it a list (a number pairs with every element).
template <typename Function>
py::object Vectorised(const py::handle& first, const py::handle* second, Function function) {
  const bool scalars = IsScalar(first) && (!second || IsScalar(*second));
  if (scalars) {
    const double a = first.cast<double>();
    const double b = second ? second->cast<double>() : 0.0;
    double out = 0.0;
    ApplyAll(&a, second ? &b : nullptr, &out, 1, function);
    return py::float_(out);
  }
  const py::object numpy = NumPy();
  if (!numpy.is_none()) {
    const py::object asArray = numpy.attr("asarray");
    py::object a = asArray(first, "dtype"_a = numpy.attr("float64"));
    py::object b = second ? asArray(*second, "dtype"_a = numpy.attr("float64")) : py::object();
    if (second) {
      const py::tuple both = numpy.attr("broadcast_arrays")(a, b);
      a = both[0];
      b = both[1];
    }
    const py::object shape = a.attr("shape");
    const py::object contiguous = numpy.attr("ascontiguousarray");
    const py::buffer aData = contiguous(a, "dtype"_a = numpy.attr("float64"));
    const py::buffer bData =
        second ? py::buffer(contiguous(b, "dtype"_a = numpy.attr("float64"))) : py::buffer();
    py::buffer result = numpy.attr("empty")(shape, "dtype"_a = numpy.attr("float64"));
    const py::buffer_info aInfo = aData.request();
    const py::buffer_info outInfo = result.request(true);
    const double* bPointer = nullptr;
    py::buffer_info bInfo;
    if (second) {
      bInfo = bData.request();
      bPointer = static_cast<const double*>(bInfo.ptr);
    }
    ApplyAll(static_cast<const double*>(aInfo.ptr), bPointer, static_cast<double*>(outInfo.ptr),
             static_cast<std::size_t>(aInfo.size), function);
    return std::move(result);
  }
  // Without NumPy: flat sequences, a number standing for every element.
  std::vector<double> a = IsScalar(first) ? std::vector<double>() : Floats(first, "argument");
  std::vector<double> b;
  if (second) b = IsScalar(*second) ? std::vector<double>() : Floats(*second, "argument");
  std::size_t count = IsScalar(first) ? b.size() : a.size();
  if (IsScalar(first)) a.assign(count, first.cast<double>());
  if (second && IsScalar(*second)) b.assign(count, second->cast<double>());
  if (second && a.size() != b.size()) throw py::value_error("the two arguments have different lengths");
  std::vector<double> out(count);
  ApplyAll(a.data(), second ? b.data() : nullptr, out.data(), count, function);
  return std::move(FloatList(out));
}

// ---------------------------------------------------------------------------
// The canopy analysis

using Options = PipelineOptions;

Options OptionsFrom(const py::handle& zero, std::optional<double> minAngle, std::optional<double> maxAngle,
                    const std::vector<int>& dropRings, const std::string& weights, int draws,
                    std::uint64_t randomState, const std::string& sdKind) {
  Options options;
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

using FileOutcome = PipelineOutcome;

// Reads and analyses one file. Needs no GIL; never throws for the file or
// its data.
void AnalyseFileOutcome(const Path& path, const Options& options, FileOutcome& outcome) {
  RunPipeline(MeasurementSource::File(path.bytes, path.text), options, outcome);
}

// The dict of an outcome: the keys in the same order and the values of the
// same types as the JSON objects of ReportJson(...) or FailedFileJson(...)
// gives, built without the JSON tree in between, which costs more than the
// analysis. The module's tests hold analyse_files to duroridu-cli's JSON,
// keys and their order included.
class ReportDictBuilder {
 public:
  py::dict operator()(const FileOutcome& outcome, const py::object& file) const {
    const CanopyReport* report = outcome.Report ? &*outcome.Report : nullptr;
    const bool result = report != nullptr && !report->Error && report->Triple;
    py::dict dict;
    // The keys in sorted order, as the JSON object keeps them.
    Set(dict, fields::kCautions.Key, result ? Texts(report->Cautions) : py::none());
    Set(dict, fields::kClumping.Key,
        result && report->Omega.Value ? Clumping(*report->Omega.Value) : py::none());
    Set(dict, fields::kDifn.Key, result ? Maybe(report->Difn) : py::none());
    Set(dict, fields::kDistinctViews.Key,
        result ? py::object(py::int_(report->Views.DistinctViews)) : py::none());
    Set(dict, fields::kDof.Key, result ? py::object(py::int_(report->DegreesOfFreedom)) : py::none());
    if (result) {
      Set(dict, fields::kError.Key, py::none());
    } else if (report != nullptr) {
      Set(dict, fields::kError.Key, Text(report->Error.value_or("no result")));
    } else {
      Set(dict, fields::kError.Key, Text(outcome.Message));
    }
    Set(dict, fields::kFile.Key, file);
    Set(dict, fields::kFit.Key, result ? Fit(*report) : py::none());
    Set(dict, fields::kInterval.Key,
        result && report->Uncertainty.Value ? Bounds(*report->Uncertainty.Value) : py::none());
    Set(dict, fields::kLAI.Key, result ? Number(report->Triple->LAI) : py::none());
    Set(dict, fields::kLAI57.Key, result && report->LAI57.Value ? Lai57(*report->LAI57.Value) : py::none());
    Set(dict, fields::kLAIStar.Key, result ? Maybe(report->LAIStar) : py::none());
    Set(dict, fields::kMillerLAI.Key, result ? Maybe(report->MillerLAI) : py::none());
    Set(dict, fields::kMillerWeights.Key,
        result ? py::object(Text(RingWeightsName(report->Weights))) : py::none());
    Set(dict, fields::kMLA.Key, result ? Number(report->Triple->MLA) : py::none());
    Set(dict, fields::kMlaExact.Key, result ? Maybe(report->MlaExact) : py::none());
    Set(dict, fields::kReasons.Key, result ? Reasons(*report) : py::object(py::dict()));
    Set(dict, fields::kRecords.Key, py::int_(report != nullptr ? report->RecordsRead : outcome.Records));
    Set(dict, fields::kRings.Key, result ? Rings(*report) : py::none());
    Set(dict, fields::kRmseLogT.Key, result ? Maybe(report->RmseLogT) : py::none());
    Set(dict, fields::kSdKind.Key, result ? py::object(Text(SdKindName(report->ThirdColumn))) : py::none());
    Set(dict, fields::kSeLAI.Key, result ? Maybe(report->SeLAI) : py::none());
    Set(dict, fields::kSeX.Key, result ? Maybe(report->SeX) : py::none());
    Set(dict, fields::kSelection.Key,
        report != nullptr && !report->Selection.empty() ? py::object(Text(report->Selection)) : py::none());
    Set(dict, fields::kThirdColumnNote.Key,
        result && !report->ThirdColumnNote.empty() ? py::object(Text(report->ThirdColumnNote)) : py::none());
    Set(dict, fields::kUsedRecords.Key, result ? Integers(report->UsedSlots) : py::none());
    Set(dict, fields::kWarnings.Key, Warnings(outcome.Warnings));
    Set(dict, fields::kWeighted.Key,
        result && report->Weighted.Value ? Weighted(*report->Weighted.Value) : py::none());
    Set(dict, fields::kX.Key, result ? Number(report->Triple->X) : py::none());
    Set(dict, fields::kXAtBound.Key, result ? py::object(py::bool_(report->XAtBound)) : py::none());
    Set(dict, fields::kXDetermined.Key,
        result ? py::object(Text(XDeterminationName(report->Views.Determination))) : py::none());
    return dict;
  }

 private:
  static void Set(py::dict& dict, const char* key, const py::object& value) {
    if (PyDict_SetItem(dict.ptr(), LiteralKey(key), value.ptr()) != 0) throw py::error_already_set();
  }

  // A number, or None for a value that JSON cannot hold.
  static py::object Number(double value) {
    return std::isfinite(value) ? py::object(py::float_(value)) : py::object(py::none());
  }

  template <typename T>
  static py::object Maybe(const Figure<T>& figure) {
    return figure.Value ? Number(*figure.Value) : py::none();
  }

  static py::object Pair(const std::array<double, 2>& bounds) {
    py::list pair(2);
    pair[0] = Number(bounds[0]);
    pair[1] = Number(bounds[1]);
    return std::move(pair);
  }

  static py::object Integers(const std::vector<int>& values) {
    py::list list(values.size());
    for (std::size_t i = 0; i < values.size(); ++i) list[i] = py::int_(values[i]);
    return std::move(list);
  }

  static py::object Clumping(const duroridu::Clumping& clumping) {
    py::dict dict;
    Set(dict, "lai_effective", Number(clumping.LAIEffective));
    Set(dict, "lai_lx", Number(clumping.LAILX));
    Set(dict, "omega", Number(clumping.Omega));
    return std::move(dict);
  }

  static py::object Lai57(const HingeLAI& lai57) {
    py::dict dict;
    py::list angles(lai57.Angles.size());
    for (std::size_t i = 0; i < lai57.Angles.size(); ++i) angles[i] = Number(lai57.Angles[i]);
    Set(dict, "angles", angles);
    Set(dict, fields::kLAI.Key, Number(lai57.LAI));
    Set(dict, "method", Text(HingeMethodName(lai57.Method)));
    return std::move(dict);
  }

  static py::object Optional(const std::optional<double>& value) {
    return value ? Number(*value) : py::none();
  }

  static py::object Weighted(const WeightedFit& fit) {
    py::dict dict;
    Set(dict, "chi_square", Number(fit.ChiSquare));
    Set(dict, "dof", py::int_(fit.DegreesOfFreedom));
    Set(dict, "lack_of_fit", py::bool_(fit.LackOfFit));
    Set(dict, fields::kLAI.Key, Number(fit.LAI));
    Set(dict, "p_value", Optional(fit.PValue));
    Set(dict, "se_lai", Optional(fit.SeLAI));
    Set(dict, "se_x", Optional(fit.SeX));
    Set(dict, fields::kX.Key, Number(fit.X));
    Set(dict, "x_at_bound", py::bool_(fit.XAtBound));
    return std::move(dict);
  }

  static py::object Texts(const std::vector<std::string>& texts) {
    py::list list(texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) list[i] = Text(texts[i]);
    return std::move(list);
  }

  static py::object Bounds(const Interval& interval) {
    py::dict dict;
    Set(dict, "draws", py::int_(interval.Draws));
    Set(dict, fields::kLAI.Key, Pair(interval.LAI));
    Set(dict, fields::kMLA.Key, Pair(interval.MLA));
    Set(dict, "random_state", py::int_(interval.RandomState));
    Set(dict, fields::kX.Key, Pair(interval.X));
    return std::move(dict);
  }

  template <typename T>
  static void Reason(py::dict& reasons, const char* key, const Figure<T>& figure) {
    if (!figure.Value && !figure.Why.empty()) Set(reasons, key, Text(figure.Why));
  }

  static py::object Reasons(const CanopyReport& report) {
    py::dict reasons;
    Reason(reasons, fields::kClumping.Key, report.Omega);
    Reason(reasons, fields::kDifn.Key, report.Difn);
    Reason(reasons, fields::kInterval.Key, report.Uncertainty);
    Reason(reasons, fields::kLAI57.Key, report.LAI57);
    Reason(reasons, fields::kLAIStar.Key, report.LAIStar);
    Reason(reasons, fields::kMillerLAI.Key, report.MillerLAI);
    if (!report.XWhy.empty()) Set(reasons, fields::kMLA.Key, Text(report.XWhy));
    Reason(reasons, fields::kMlaExact.Key, report.MlaExact);
    Reason(reasons, fields::kRmseLogT.Key, report.RmseLogT);
    Reason(reasons, fields::kSeLAI.Key, report.SeLAI);
    Reason(reasons, fields::kSeX.Key, report.SeX);
    Reason(reasons, fields::kWeighted.Key, report.Weighted);
    if (!report.XWhy.empty()) Set(reasons, fields::kX.Key, Text(report.XWhy));
    return std::move(reasons);
  }

  static py::object Rings(const CanopyReport& report) {
    py::list rings(report.Rings.size());
    for (std::size_t i = 0; i < report.Rings.size(); ++i) {
      const Ring& ring = report.Rings[i];
      py::dict item;
      Set(item, "angle", Number(ring.Angle));
      Set(item, "mean_log_t", Number(ring.MeanLogT));
      Set(item, "mean_t", Number(ring.MeanT));
      Set(item, "omega", ring.Omega ? Number(*ring.Omega) : py::none());
      Set(item, "readings", py::int_(ring.Readings));
      Set(item, "weight", Number(ring.Weight));
      rings[i] = item;
    }
    return std::move(rings);
  }

  static py::object Fit(const CanopyReport& report) {
    py::list fit(report.Fit.size());
    for (std::size_t i = 0; i < report.Fit.size(); ++i) {
      const RecordFit& record = report.Fit[i];
      py::dict item;
      Set(item, "angle", Number(record.Angle));
      Set(item, "contact", Number(record.Contact));
      Set(item, "k", Number(record.K));
      Set(item, "record", py::int_(record.Slot));
      Set(item, "residual", Number(record.Residual));
      Set(item, "t", Number(record.T));
      Set(item, "t_fit", Number(record.TFit));
      fit[i] = item;
    }
    return std::move(fit);
  }

  static py::object Warnings(const std::vector<ReaderWarning>& warnings) {
    py::list list(warnings.size());
    for (std::size_t i = 0; i < warnings.size(); ++i) {
      py::dict item;
      Set(item, "line", py::int_(warnings[i].Line));
      Set(item, "text", Text(warnings[i].Text));
      list[i] = item;
    }
    return std::move(list);
  }
};

// Pauses Python's cyclic garbage collector for its lifetime, if it ran.
class GcPause {
 public:
  GcPause() : wasEnabled_(PyGC_Disable() == 1) {}
  ~GcPause() {
    if (wasEnabled_) PyGC_Enable();
  }
  GcPause(const GcPause&) = delete;
  GcPause& operator=(const GcPause&) = delete;

 private:
  bool wasEnabled_;
};

// The records of a mapping such as read_file returns, or of a pair or triple
// of sequences (angles, transmittances[, extra]).
struct Records {
  TMeasurementTable table;
  std::vector<ReaderWarning> warnings;
  py::object file = py::none();
};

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

bool IsPath(const py::handle& value) {
  return py::isinstance<py::str>(value) || py::isinstance<py::bytes>(value) ||
         py::hasattr(value, "__fspath__");
}

py::dict AnalysePy(const py::handle& source, const py::handle& zero, std::optional<double> minAngle,
                   std::optional<double> maxAngle, const std::vector<int>& dropRings,
                   const std::string& weights, int draws, std::uint64_t randomState,
                   const std::string& sdKind) {
  const Options options =
      OptionsFrom(zero, minAngle, maxAngle, dropRings, weights, draws, randomState, sdKind);
  PipelineOutcome outcome;
  if (IsPath(source)) {
    const Path path = PathFrom(source);
    {
      py::gil_scoped_release release;
      AnalyseFileOutcome(path, options, outcome);
    }
    if (!outcome.Ok()) Raise(FailureOf(outcome), path.original);
    return ReportDictBuilder()(outcome, py::module_::import("os").attr("fsdecode")(path.original));
  }
  if (!py::isinstance<py::dict>(source) && !py::isinstance<py::sequence>(source)) {
    throw py::type_error(
        "analyse takes a path, a mapping such as read_file returns, or "
        "(angles, transmittances[, extra])");
  }
  Records records = RecordsFrom(source);
  {
    py::gil_scoped_release release;
    RunPipeline(MeasurementSource::Table(records.table, std::move(records.warnings)), options, outcome);
  }
  if (!outcome.Ok()) Raise(FailureOf(outcome), py::handle());
  return ReportDictBuilder()(outcome, records.file);
}

// Analyses a list of files on worker threads while the calling thread, which
// holds the GIL, turns the finished reports into dicts in input order. The
// workers need no GIL and share nothing but the ring of reports; each file's
// analysis depends on that file alone, so the results are those of one
// thread. At most kWindow reports wait for their dicts, which bounds memory.
class FileAnalyser {
 public:
  FileAnalyser(const std::vector<Path>& files, const Options& options)
      : files_(files), options_(options), slots_(std::min(kWindow, files.size())) {
    const unsigned cores = std::max(1U, std::thread::hardware_concurrency());
    const std::size_t workers = std::min<std::size_t>({cores, kMaxWorkers, files.size()});
    for (std::size_t i = 0; i < workers; ++i) workers_.emplace_back([this] { Work(); });
  }
  ~FileAnalyser() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    space_.notify_all();
    for (std::thread& worker : workers_) worker.join();
  }
  FileAnalyser(const FileAnalyser&) = delete;
  FileAnalyser& operator=(const FileAnalyser&) = delete;

  // The report of file `index`, the files taken strictly in order; it stays
  // valid until Release(index). Waits without the GIL when the report is not
  // ready yet.
  const FileOutcome& Take(std::size_t index) {
    Slot& slot = slots_[index % slots_.size()];
    std::unique_lock<std::mutex> lock(mutex_);
    if (!slot.ready) {
      lock.unlock();
      space_.notify_all();  // Release wakes the workers only now and then
      py::gil_scoped_release release;
      lock.lock();
      ready_.wait(lock, [&] { return slot.ready; });
    }
    if (slot.error) std::rethrow_exception(slot.error);
    return slot.outcome;
  }

  // Frees the slot of file `index` for a later file. The report itself is
  // destroyed by the worker that fills the slot next, off the GIL.
  void Release(std::size_t index) {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      slots_[index % slots_.size()].ready = false;
      taken_ = index + 1;
    }
    // Waking a waiting worker costs a system call: once for a run of
    // slots, and in Take whenever the reports run out.
    if ((index + 1) % kWakeEvery == 0) space_.notify_all();
  }

 private:
  static constexpr std::size_t kWindow = 256;
  static constexpr std::size_t kMaxWorkers = 16;
  static constexpr std::size_t kWakeEvery = 32;

  struct Slot {
    FileOutcome outcome;
    std::exception_ptr error;
    bool ready = false;
  };

  void Work() {
    for (;;) {
      std::size_t index = 0;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        space_.wait(lock, [&] { return stop_ || next_ >= files_.size() || next_ < taken_ + slots_.size(); });
        if (stop_ || next_ >= files_.size()) return;
        index = next_++;
      }
      Slot done;
      try {
        AnalyseFileOutcome(files_[index], options_, done.outcome);
      } catch (...) {
        done.error = std::current_exception();
      }
      done.ready = true;
      {
        const std::lock_guard<std::mutex> lock(mutex_);
        std::swap(slots_[index % slots_.size()], done);
      }
      ready_.notify_all();
      // `done` now holds the slot's previous report, destroyed here.
    }
  }

  const std::vector<Path>& files_;
  const Options& options_;
  std::vector<Slot> slots_;
  std::vector<std::thread> workers_;
  std::mutex mutex_;
  std::condition_variable ready_;  // a report is done
  std::condition_variable space_;  // a slot is free, or stop
  std::size_t next_ = 0;           // the next file a worker takes
  std::size_t taken_ = 0;          // files whose reports have been taken
  bool stop_ = false;
};

py::list AnalyseFilesPy(const py::iterable& paths, const py::handle& zero, std::optional<double> minAngle,
                        std::optional<double> maxAngle, const std::vector<int>& dropRings,
                        const std::string& weights, int draws, std::uint64_t randomState,
                        const std::string& sdKind) {
  if (py::isinstance<py::str>(paths) || py::isinstance<py::bytes>(paths)) {
    throw py::type_error("analyse_files takes a list of paths; use analyse for one file");
  }
  const Options options =
      OptionsFrom(zero, minAngle, maxAngle, dropRings, weights, draws, randomState, sdKind);
  std::vector<Path> files;
  for (const py::handle path : paths) files.push_back(PathFrom(path));
  const py::object fsdecode = py::module_::import("os").attr("fsdecode");
  py::list result(files.size());
  if (files.empty()) return result;
  // The cyclic garbage collector is paused meanwhile: the new dicts hold no
  // cycles, and its passes over them would cost more than the analysis.
  const GcPause pause;
  const ReportDictBuilder build;
  FileAnalyser analyser(files, options);
  for (std::size_t i = 0; i < files.size(); ++i) {
    // os.fsdecode gives a str back as it is.
    const py::object file =
        py::isinstance<py::str>(files[i].original) ? files[i].original : fsdecode(files[i].original);
    result[i] = build(analyser.Take(i), file);
    analyser.Release(i);
    // Ctrl-C (KeyboardInterrupt) stops a long run.
    if (i % 64 == 63 && PyErr_CheckSignals() != 0) throw py::error_already_set();
  }
  return result;
}

}  // namespace
}  // namespace duroridu::python

PYBIND11_MODULE(duroridu, m) {
  using namespace duroridu::python;
  m.doc() = R"doc(Canopy structure from light transmittance, on the exact core of Duroridu.

The same numbers as the desktop program and duroridu-cli, to the last bit:
the ellipsoidal leaf angle parameter X, the leaf area index LAI and the mean
leaf inclination angle MLA, in 80-bit extended arithmetic.

    >>> import duroridu
    >>> duroridu.invert([7, 23, 38, 53, 68], [0.214, 0.187, 0.142, 0.088, 0.041])
    {'x': 1.44384765625, 'lai': 2.6527135479501616, 'mla': 48.35115500571704, 'passes': 11}

Errors: duroridu.Error (a ValueError) for the reader's and the inversion's
errors, FloatingPointError for the floating-point errors, FileNotFoundError,
PermissionError and OSError for the file's errors.)doc";
  m.attr("__version__") = DURORIDU_MODULE_VERSION;

  // Lives as long as the process, as the module does.
  auto* error = new py::exception<duroridu::CommandError>(m, "Error", PyExc_ValueError);
  error->doc() =
      "An error of the measurement file's data or of the inversion, with the program's own message.";
  g_error = error->ptr();

  m.def("read_file", &ReadFilePy, "path"_a, py::kw_only(), "zero"_a = "default",
        R"doc(Reads a measurement file as "Read Initial File" does.

zero says what becomes of a zero transmittance, as duroridu-cli's --zero:
"default" stores 0.000001, "ignore" leaves the record out, a number (a float,
or a text written as in a measurement file) is stored instead. Nothing is
ever asked.

Returns a dict: path, angles, transmittances, extra (lists of floats, one per
record), records (their number), notes, the lines duroridu-cli reports on
standard error, and warnings, the warnings about the data as in its JSON;
both lists of {"line": N, "text": "..."}.

    >>> d = duroridu.read_file("examples/zero-ring.txt", zero="ignore")
    >>> d["records"], d["transmittances"][:3]
    (14, [0.31, 0.28, 0.24])
    >>> d["notes"]
    [{'line': 1, 'text': 'unreadable line skipped'}, {'line': 11, 'text': 'zero transmittance, record ignored'}]

Raises FileNotFoundError, PermissionError or OSError when the file cannot be
opened or read, duroridu.Error for a malformed number or more than 100
records.)doc");

  m.def("invert", &InvertPy, "angles"_a, "transmittances"_a,
        R"doc(The exact inversion of "CACULATE NOW!" on the given records.

angles (view zenith angles, degrees) and transmittances: sequences or NumPy
arrays of the same length, at most 100 records. Returns {"x", "lai", "mla",
"passes"}, bit-identical to the window and duroridu-cli for the same records.

    >>> duroridu.invert([7, 23, 38, 53, 68], [0.214, 0.187, 0.142, 0.088, 0.041])
    {'x': 1.44384765625, 'lai': 2.6527135479501616, 'mla': 48.35115500571704, 'passes': 11}

Raises duroridu.Error without records ("Read Initial File first!!!"),
FloatingPointError for a transmittance of 0 ("Floating point division by
zero") or below 0.)doc");

  m.def(
      "extinction_coefficient",
      [](const py::object& thetaDeg, const py::object& x) {
        return Vectorised(thetaDeg, &x, [](double theta, double xValue) {
          return duroridu::ExtinctionCoefficient(duroridu::ViewTangent(theta), xValue);
        });
      },
      "theta_deg"_a, "x"_a,
      R"doc(The extinction coefficient K(theta, X) of the ellipsoidal leaf angle model.

K = sqrt(tan(theta)^2 + X^2) / (X + 1.774 (X + 1.182)^-0.733), with theta in
degrees, exactly as the inversion forms it. Vectorised: numbers give a float,
sequences and arrays a NumPy array of the broadcast shape (a list without
NumPy).

    >>> duroridu.extinction_coefficient(57.5, 1.0)
    0.9299655095265144
    >>> duroridu.extinction_coefficient([0, 45, 80], 1.0)
    array([0.4996701 , 0.70664024, 2.87748543])

Raises FloatingPointError where X + 1.182 is not positive.)doc");

  m.def(
      "mean_leaf_angle",
      [](const py::object& x) {
        return Vectorised(x, nullptr, [](double xValue, double) { return duroridu::MeanLeafAngle(xValue); });
      },
      "x"_a,
      R"doc(The mean leaf inclination angle in degrees for X: (exp(-X/2) 0.9 + 0.1) 90.

Vectorised like extinction_coefficient.

    >>> duroridu.mean_leaf_angle(1.0)
    58.12898343672331
    >>> duroridu.mean_leaf_angle([0.0, 1.0, 1e6])
    array([90.        , 58.12898344,  9.        ])

Raises FloatingPointError ("Floating point overflow") for X below about -1.41e3.)doc");

  m.def("analyse", &AnalysePy, "source"_a, py::kw_only(), "zero"_a = "default", "min_angle"_a = py::none(),
        "max_angle"_a = py::none(), "drop_rings"_a = std::vector<int>(), "weights"_a = "current",
        "draws"_a = 1000, "random_state"_a = 1, "sd_kind"_a = "sd",
        R"doc(The canopy analysis of one file or one set of records.

source: a path, a dict such as read_file returns, or (angles, transmittances)
or (angles, transmittances, extra) with extra the standard deviation of each
transmittance. Options, as duroridu-cli's: zero ("default", "ignore" or a
number), min_angle and max_angle (keep only records within, degrees),
drop_rings (ring numbers, 1 the smallest angle), weights ("current" or
"earlier" ring weights for Miller's LAI), draws (Monte Carlo draws of the
interval, 0 for none), random_state and sd_kind ("sd": the third column is
the SD of one reading; "se": the SE of a record that is a mean of readings).

Returns a dict with exactly the keys of one object of duroridu-cli
--format=json: file, records, error, warnings, x, lai, mla, x_at_bound,
x_determined, distinct_views, cautions, lai_star, rmse_log_t, se_lai, se_x,
dof, mla_exact, miller_lai, miller_weights, difn, lai_57, clumping, interval,
sd_kind, third_column_note, weighted, rings and fit. An absent figure is None.

    >>> r = duroridu.analyse("examples/maize.txt")
    >>> r["x"], r["lai"], r["miller_lai"], r["x_at_bound"]
    (1.08349609375, 2.5848787690509583, 2.6569085047288796, False)
    >>> [ring["angle"] for ring in r["rings"]]
    [7.0, 23.0, 38.0, 53.0, 68.0]

Raises the errors of read_file and of invert.)doc");

  m.def("analyse_files", &AnalyseFilesPy, "paths"_a, py::kw_only(), "zero"_a = "default",
        "min_angle"_a = py::none(), "max_angle"_a = py::none(), "drop_rings"_a = std::vector<int>(),
        "weights"_a = "current", "draws"_a = 1000, "random_state"_a = 1, "sd_kind"_a = "sd",
        R"doc(analyse over many files: a list of dicts, one per file, in order.

Never stops at a file that gives no result: its dict has the message in
"error" and every figure None, as duroridu-cli --format=json. Takes the
options of analyse. A folder of plots becomes one table with
pandas.DataFrame(duroridu.analyse_files(glob.glob("plots/*.txt"))):

    >>> import pandas
    >>> files = ["examples/maize.txt", "examples/zero-ring.txt", "examples/missing.txt"]
    >>> table = pandas.DataFrame(duroridu.analyse_files(files))
    >>> table[["file", "x", "lai", "mla", "error"]]
                         file         x       lai        mla           error
    0      examples/maize.txt  1.083496  2.584879  56.120168            None
    1  examples/zero-ring.txt  0.307422  3.757850  78.459109            None
    2   examples/missing.txt       NaN       NaN        NaN  File not found
)doc");
}
