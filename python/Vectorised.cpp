// The model functions of the module over numbers, sequences and NumPy
// arrays: extinction_coefficient and mean_leaf_angle.
#include <pybind11/pybind11.h>

#include <cstddef>
#include <optional>
#include <vector>

#include "model/LeafProjection.h"
#include "python/Module.h"
#include "python/PythonValues.h"
#include "util/ExtendedArithmetic.h"

using namespace pybind11::literals;

namespace duroridu::python {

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

namespace {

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

}  // namespace

void DefineModelFunctions(py::module_& m) {
  {
    py::options signatures;
    signatures.disable_function_signatures();
    m.def(
        "extinction_coefficient",
        [](const py::object& thetaDeg, const py::object& x) {
          return Vectorised(thetaDeg, &x, [](double theta, double xValue) {
            return duroridu::ExtinctionCoefficient(duroridu::ViewTangent(theta), xValue);
          });
        },
        "theta_deg"_a, "x"_a,
        WithTextSignature("extinction_coefficient", "theta_deg, x",
                          R"doc(The extinction coefficient K(theta, X) of the ellipsoidal leaf angle model.

K = sqrt(tan(theta)^2 + X^2) / (X + 1.774 (X + 1.182)^-0.733), with theta in
degrees, exactly as the inversion forms it. Vectorised: numbers give a float,
sequences and arrays a NumPy array of the broadcast shape (a list without
NumPy).

    >>> duroridu.extinction_coefficient(57.5, 1.0)
    0.9299655095265144
    >>> duroridu.extinction_coefficient([0, 45, 80], 1.0)
    array([0.4996701 , 0.70664024, 2.87748543])

Raises FloatingPointError where X + 1.182 is not positive.)doc")
            .c_str());
  }

  {
    py::options signatures;
    signatures.disable_function_signatures();
    m.def(
        "mean_leaf_angle",
        [](const py::object& x) {
          return Vectorised(x, nullptr,
                            [](double xValue, double) { return duroridu::MeanLeafAngle(xValue); });
        },
        "x"_a,
        WithTextSignature("mean_leaf_angle", "x",
                          R"doc(The mean leaf inclination angle in degrees for X: (exp(-X/2) 0.9 + 0.1) 90.

Vectorised like extinction_coefficient.

    >>> duroridu.mean_leaf_angle(1.0)
    58.12898343672331
    >>> duroridu.mean_leaf_angle([0.0, 1.0, 1e6])
    array([90.        , 58.12898344,  9.        ])

Raises FloatingPointError ("Floating point overflow") for X below about -1.41e3.)doc")
            .c_str());
  }
}

}  // namespace duroridu::python
