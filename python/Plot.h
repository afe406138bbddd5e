// The module's plot functions: analyse_plot, analyse_campaign and
// campaign_frame (python/Plot.cpp).
#pragma once

#include <pybind11/pybind11.h>

namespace duroridu::python {

// Adds the plot functions to `m`, whose Error exception must exist already,
// and makes `m` the package of its pure-Python submodules (duroridu.dask).
void RegisterPlot(pybind11::module_& m);

}  // namespace duroridu::python
