// The module's photo functions: analyse_photo, analyse_photos and
// gap_fractions (python/Photo.cpp).
#pragma once

#include <pybind11/pybind11.h>

namespace duroridu::python {

// Adds the photo functions to `m`, whose Error exception must exist already.
void RegisterPhoto(pybind11::module_& m);

}  // namespace duroridu::python
