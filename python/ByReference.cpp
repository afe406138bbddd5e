// The module's functions travel by reference: pickle (and cloudpickle, which
// Dask uses to send work to its workers) stores a module function as its
// module and name, and unpickling looks the name up again, giving the very
// same function in the other process.
//
// pybind11 makes each function a builtin bound to a capsule of its
// overloads, which pickle cannot store ("cannot pickle 'PyCapsule' object").
// Each function is therefore published as a builtin bound to the module
// itself, whose call hands its arguments on to pybind11's function. Its
// name, docstring and so its signature are pybind11's.
#include <Python.h>
#include <pybind11/pybind11.h>

#include <array>
#include <cstddef>
#include <deque>
#include <stdexcept>
#include <string>
#include <utility>

#include "python/Module.h"

namespace duroridu::python {

namespace {

constexpr std::size_t kMaxFunctions = 64;

// The pybind11 functions behind the published ones, set once when the
// module is imported (each process that imports it sets its own) and kept
// for the life of the process, as the module is.
std::array<PyObject*, kMaxFunctions> g_targets{};

template <std::size_t N>
PyObject* Forward(PyObject* /*module*/, PyObject* args, PyObject* kwargs) {
  return PyObject_Call(g_targets[N], args, kwargs);
}

template <std::size_t... N>
constexpr std::array<PyCFunctionWithKeywords, sizeof...(N)> Forwarders(std::index_sequence<N...> /*unused*/) {
  return {{&Forward<N>...}};
}

constexpr std::array<PyCFunctionWithKeywords, kMaxFunctions> kForwarders =
    Forwarders(std::make_index_sequence<kMaxFunctions>());

// A function as pybind11 defines it: a builtin whose self is its capsule.
bool IsBoundToCapsule(PyObject* value) {
  return PyCFunction_Check(value) != 0 && PyCapsule_CheckExact(PyCFunction_GET_SELF(value)) != 0;
}

}  // namespace

void PublishByReference(py::module_& m) {
  // The method tables and their texts must outlive the functions.
  static std::deque<PyMethodDef> methods;
  static std::deque<std::string> texts;
  const py::object moduleName = m.attr("__name__");
  std::size_t count = 0;
  for (const auto& [key, value] : py::reinterpret_borrow<py::dict>(m.attr("__dict__"))) {
    if (!IsBoundToCapsule(value.ptr())) continue;
    if (count == kMaxFunctions) throw std::logic_error("more module functions than PublishByReference holds");
    const PyMethodDef* own = reinterpret_cast<PyCFunctionObject*>(value.ptr())->m_ml;
    texts.emplace_back(own->ml_name);
    const char* name = texts.back().c_str();
    const char* doc = nullptr;
    if (own->ml_doc != nullptr) {
      texts.emplace_back(own->ml_doc);
      doc = texts.back().c_str();
    }
    g_targets[count] = py::reinterpret_borrow<py::object>(value).release().ptr();
    methods.push_back({name, reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(kForwarders[count])),
                       METH_VARARGS | METH_KEYWORDS, doc});
    ++count;
  }
  // Replaced after the walk over the module's dict, which must not change
  // meanwhile.
  for (std::size_t i = 0; i < count; ++i) {
    PyObject* function = PyCFunction_NewEx(&methods[methods.size() - count + i], m.ptr(), moduleName.ptr());
    if (function == nullptr) throw py::error_already_set();
    m.attr(methods[methods.size() - count + i].ml_name) = py::reinterpret_steal<py::object>(function);
  }
}

}  // namespace duroridu::python
