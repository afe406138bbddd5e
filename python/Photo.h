// The module's photo functions: analyse_photo, analyse_photos and
// gap_fractions (python/Photo.cpp).
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <memory>
#include <optional>
#include <string>

#include "analysis/AnalysisOptionCheck.h"
#include "photo/PhotoImage.h"
#include "pipeline/Pipeline.h"
#include "python/Module.h"

namespace duroridu::python {

// Adds the photo functions to `m`, whose Error exception must exist already.
void RegisterPhoto(pybind11::module_& m);

// A photo as the module's functions take it: a path, or the photo's encoded
// bytes (JPEG, PNG or TIFF, told by their signature as a file's are), so
// that a worker of a cluster needs no path that the caller sees.
struct PhotoInput {
  std::optional<Path> path;                 // a path given
  std::shared_ptr<const std::string> data;  // else the bytes
  // How the report and messages name the bytes: a file object's name, else
  // "<bytes>", "<bytearray>", "<memoryview>", "<BytesIO>", ...
  std::string name;

  MeasurementSource Source(const photo::PhotoSettings& settings) const;
  // The report's "file": the path as os.fsdecode gives it, or the name.
  pybind11::object File() const;
  // What an OSError names: the path as given, or None.
  pybind11::object ErrorPath() const;
};

// True for the photo's bytes rather than a path: bytearray, memoryview or
// another buffer (but a NumPy array), an object with read(), and bytes that
// begin with an image signature or cannot be a file name (a null byte, or
// longer than any path); other bytes are a file name, as os.fspath takes
// them.
bool IsPhotoData(const pybind11::handle& value);

// The photo of `value` (a path, bytes, a buffer or a binary file object,
// read from where it stands to its end). TypeError naming `function` for
// anything else, or for a file object that gives text. Needs the GIL.
PhotoInput PhotoInputFrom(const char* function, const pybind11::handle& value);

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
