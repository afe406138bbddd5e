// The core's errors as Python exceptions.
#include <pybind11/pybind11.h>

#include "python/Module.h"
#include "python/PythonValues.h"
#include "util/FloatingPoint.h"

namespace duroridu::python {

namespace {

// duroridu.Error and duroridu.DuroriduWarning, set up when the module is
// imported.
PyObject* g_error = nullptr;
PyObject* g_warning = nullptr;

}  // namespace

void DefineErrorType(py::module_& m) {
  // Lives as long as the process, as the module does.
  auto* error = new py::exception<duroridu::CommandError>(m, "Error", PyExc_ValueError);
  error->doc() =
      "An error of the measurement file's data or of the inversion, with the program's own message.";
  g_error = error->ptr();
}

void DefineWarningType(py::module_& m) {
  g_warning = PyErr_NewExceptionWithDoc(
      "duroridu.DuroriduWarning",
      "A warning about the data (a skipped line, a zero transmittance, a cell without sky, ...), issued "
      "once per warning with the file and line it is about, besides the report's warnings key.",
      PyExc_UserWarning, nullptr);
  if (g_warning == nullptr) throw py::error_already_set();
  m.add_object("DuroriduWarning", py::handle(g_warning));  // the module keeps it
}

void IssueWarnings(const std::vector<ReaderWarning>& warnings, const py::handle& file) {
  if (warnings.empty()) return;
  const py::object warnExplicit = py::module_::import("warnings").attr("warn_explicit");
  const py::object where =
      file && !file.is_none() ? py::reinterpret_borrow<py::object>(file) : py::object(py::str("<records>"));
  for (const ReaderWarning& warning : warnings)
    warnExplicit(Text(warning.Text), py::handle(g_warning), where, warning.Line, "duroridu");
}

PyObject* ErrorType() {
  return g_error;
}

// The failure of a pipeline outcome: errors of the data and "no result" are
// duroridu.Error, options refused ValueError.
Failure FailureOf(const PipelineOutcome& outcome) {
  switch (outcome.Error) {
    case PipelineError::Usage:
      return {Failure::Kind::Usage, outcome.Message, 0};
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
    case Failure::Kind::Usage:
      PyErr_SetString(PyExc_ValueError, failure.message.c_str());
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

}  // namespace duroridu::python
