// analyse_columns: a batch of files as columns.
#pragma once

#include <pybind11/pybind11.h>

#include "pipeline/Pipeline.h"

namespace duroridu::python {

namespace py = pybind11;

// A dict of equal-length columns over the files of `paths`, in their order:
// file and error as lists, then one NumPy array (lists without NumPy) per
// scalar field of the report: records and the number of warnings as int64,
// x, lai, mla and the report's columns as float64 (NaN where absent),
// x_at_bound as bool. Never stops at a file that gives no result.
// `threads` workers read and analyse them (0: one per core).
py::dict AnalyseColumns(const py::handle& paths, const PipelineOptions& options, unsigned threads);

}  // namespace duroridu::python
