// The core's errors as Python exceptions.
#include <pybind11/pybind11.h>

#include "python/Module.h"
#include "util/FloatingPoint.h"

namespace duroridu::python {

namespace {

// duroridu.Error, set up when the module is imported.
PyObject* g_error = nullptr;

}  // namespace

void DefineErrorType(py::module_& m) {
  // Lives as long as the process, as the module does.
  auto* error = new py::exception<duroridu::CommandError>(m, "Error", PyExc_ValueError);
  error->doc() =
      "An error of the measurement file's data or of the inversion, with the program's own message.";
  g_error = error->ptr();
}

PyObject* ErrorType() {
  return g_error;
}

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

}  // namespace duroridu::python
