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

// The name of a value's type, for messages: "int", "dict", "bool_".
inline std::string TypeName(const py::handle& value) {
  return py::str(py::type::of(value).attr("__name__")).cast<std::string>();
}

// The number of elements of a sequence or a NumPy array, found without
// looking at them. A text, a mapping, a set or an iterator is refused: they
// are iterable, but not records. `what` names the argument in the message.
inline std::size_t SequenceLength(const py::handle& values, const char* what) {
  const std::string name(what);
  if (py::isinstance<py::str>(values) || py::isinstance<py::bytes>(values)) {
    throw py::type_error(name + " must be a sequence of numbers, not a text");
  }
  if (PySequence_Check(values.ptr()) == 0 || py::isinstance<py::dict>(values)) {
    throw py::type_error(name + " must be a sequence or an array of numbers, not " + TypeName(values));
  }
  const Py_ssize_t length = PyObject_Length(values.ptr());
  if (length < 0) {
    PyErr_Clear();  // a NumPy array of no dimension has no length
    throw py::type_error(name + " must be a sequence or an array of numbers, not a single " +
                         TypeName(values));
  }
  return static_cast<std::size_t>(length);
}

// The floats of a sequence or a NumPy array (see SequenceLength). Truth
// values are not numbers here, and an int too large for a float is out of
// range. `what` names the argument in the error message.
inline std::vector<double> Floats(const py::handle& values, const char* what) {
  const std::size_t length = SequenceLength(values, what);
  const std::string name(what);
  if (py::hasattr(values, "dtype") && py::str(values.attr("dtype").attr("kind")).cast<std::string>() == "b") {
    throw py::type_error(name + " must hold numbers, not truth values");
  }
  std::vector<double> result;
  result.reserve(length);
  std::size_t index = 0;
  for (const py::handle item : py::iter(values)) {
    const std::string type = TypeName(item);
    if (PyBool_Check(item.ptr()) != 0 || type == "bool_") {
      throw py::type_error(name + " must hold numbers, not truth values (" + name + "[" +
                           std::to_string(index) + "] is " + std::string(py::repr(item)) + ")");
    }
    try {
      result.push_back(item.cast<double>());
    } catch (const py::cast_error&) {
      if (PyLong_Check(item.ptr()) != 0) {
        throw py::value_error(name + "[" + std::to_string(index) + "] is out of range for a float");
      }
      throw py::type_error(name + " must hold numbers only, not " + type);
    }
    ++index;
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
