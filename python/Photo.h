// The module's photo functions: analyse_photo, analyse_photos and
// gap_fractions (python/Photo.cpp).
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include "photo/PhotoImage.h"

namespace duroridu::python {

// Adds the photo functions to `m`, whose Error exception must exist already.
void RegisterPhoto(pybind11::module_& m);

// The plane of `channel` from a NumPy image of H x W or H x W x 1..4
// samples (uint8, uint16 or float 0..1). Raises ValueError for another
// shape and size; needs the GIL.
photo::ChannelPlane PlaneOf(const pybind11::array& image, photo::Channel channel, double gamma);

}  // namespace duroridu::python
