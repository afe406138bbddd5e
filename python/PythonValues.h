// Conversions between the module's Python values and the core's C++ values.
// Every function here needs the GIL.
#pragma once

#include <pybind11/pybind11.h>

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace duroridu::python {

namespace py = pybind11;

// A text of the core as a Python str. Names and warnings are bytes of the
// file system and the file: bytes that are not UTF-8 become U+FFFD, as in
// duroridu-cli's JSON.
inline py::str Text(const std::string& text) {
  return py::reinterpret_steal<py::str>(
      PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "replace"));
}

// A key of a JSON object as a Python str. The reports use a few dozen keys
// over and over: each is made and interned once and shared by every dict,
// which spares an allocation and a hash per key (the GIL guards the table).
inline py::object KeyText(const std::string& key) {
  constexpr std::size_t kMaxKeys = 512;
  static std::unordered_map<std::string, PyObject*> keys;
  const auto found = keys.find(key);
  if (found != keys.end()) return py::reinterpret_borrow<py::object>(found->second);
  py::object text = Text(key);
  if (!text) throw py::error_already_set();
  if (keys.size() < kMaxKeys) {
    PyObject* interned = text.release().ptr();
    PyUnicode_InternInPlace(&interned);
    keys.emplace(key, interned);  // kept for the life of the process
    return py::reinterpret_borrow<py::object>(interned);
  }
  return text;
}

// The same for a key written as a string literal, looked up by its address
// (a literal lives as long as the program). Borrowed reference.
inline PyObject* LiteralKey(const char* literal) {
  static std::unordered_map<const char*, PyObject*> keys;
  const auto found = keys.find(literal);
  if (found != keys.end()) return found->second;
  PyObject* text = KeyText(literal).inc_ref().ptr();  // kept for the life of the process
  keys.emplace(literal, text);
  return text;
}

// The floats of a sequence, a NumPy array or any iterable of numbers (a text
// is refused: it is iterable, but not numbers). `what` names the argument in
// the error message.
inline std::vector<double> Floats(const py::handle& values, const char* what) {
  if (py::isinstance<py::str>(values) || py::isinstance<py::bytes>(values)) {
    throw py::type_error(std::string(what) + " must be a sequence of numbers, not a text");
  }
  std::vector<double> result;
  if (py::hasattr(values, "__len__")) result.reserve(py::len(values));
  for (const py::handle item : py::iter(values)) {
    try {
      result.push_back(item.cast<double>());
    } catch (const py::cast_error&) {
      throw py::type_error(std::string(what) + " must hold numbers only, not " +
                           std::string(py::str(py::type::of(item).attr("__name__"))));
    }
  }
  return result;
}

// The floats as a list.
inline py::list FloatList(const std::vector<double>& values) {
  py::list list(values.size());
  for (std::size_t i = 0; i < values.size(); ++i) list[i] = py::float_(values[i]);
  return list;
}

}  // namespace duroridu::python
