// The module's photo functions: analyse_photo, analyse_photos and
// gap_fractions (python/Photo.cpp).
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <string>

#include "analysis/AnalysisOptionCheck.h"
#include "photo/PhotoImage.h"
#include "pipeline/Pipeline.h"

namespace duroridu::python {

// Adds the photo functions to `m`, whose Error exception must exist already.
void RegisterPhoto(pybind11::module_& m);

// The plane of `channel` from a NumPy image of H x W or H x W x 1..4
// samples (uint8, uint16 or float 0..1). Raises ValueError for another
// shape and size; needs the GIL.
photo::ChannelPlane PlaneOf(const pybind11::array& image, photo::Channel channel, double gamma);

// The analysis keywords of the photo and plot functions: min_angle,
// drop_rings, weights, draws (1000 unless given) and random_state.
class AnalysisKeywords {
 public:
  AnalysisKeywords() { texts_.Draws = "1000"; }
  // Takes `value` when `keyword` is one of them; false for any other.
  bool Take(const std::string& keyword, const pybind11::handle& value);
  // The options of an analysis with the keywords taken, checked:
  // ValueError naming the keyword for a value it cannot take.
  PipelineOptions Pipeline() const;

 private:
  AnalysisOptionTexts texts_;
};

}  // namespace duroridu::python
