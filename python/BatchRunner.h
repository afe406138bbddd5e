// The batches of the Python module (analyse_files, analyse_columns,
// analyse_photos) on the one batch runner (pipeline/PipelineBatch.h): the
// sources run on worker threads, and the calling thread, which holds the
// GIL, turns their outcomes into Python values in input order, watching for
// Ctrl-C meanwhile.
#pragma once

#include <pybind11/pybind11.h>

#include <chrono>
#include <cstddef>
#include <memory>
#include <vector>

#include "pipeline/Pipeline.h"
#include "pipeline/PipelineBatch.h"
#include "python/Interrupts.h"
#include "python/Module.h"

namespace duroridu::python {

class BatchAnalyser {
 public:
  // `count` sources, source i made by `sourceOf(i)` on a worker (no GIL
  // there), on `threads` workers (0: one per core, at most kMaxWorkers).
  // The workers stop at Ctrl-C, within a read's wait, a decoding or
  // between draws.
  BatchAnalyser(std::size_t count, PipelineBatch::SourceOf sourceOf, const PipelineOptions& options,
                unsigned threads);
  // The measurement files of `files` (which must outlive the analyser).
  BatchAnalyser(const std::vector<Path>& files, const PipelineOptions& options, unsigned threads);
  ~BatchAnalyser();
  BatchAnalyser(const BatchAnalyser&) = delete;
  BatchAnalyser& operator=(const BatchAnalyser&) = delete;

  // The outcome of source `index`, taken strictly in order; valid until
  // Release(index). Waits without the GIL, and looks for Ctrl-C every
  // kSignalPoll meanwhile.
  const PipelineOutcome& Take(std::size_t index);

  // Runs Python's signal handlers: raises KeyboardInterrupt, and stops the
  // workers, after Ctrl-C. Take does it while it waits.
  void CheckSignals();

  // Gives the slot of `index` to a later source.
  void Release(std::size_t index) { batch_->Release(index); }

 private:
  static constexpr std::size_t kMaxWorkers = 16;
  static constexpr std::chrono::milliseconds kSignalPoll{50};

  InterruptWatch watch_{InterruptWatch::Mode::FlagOnly};
  std::unique_ptr<PipelineBatch> batch_;
};

// The name the files' batches have known it by.
using FileAnalyser = BatchAnalyser;

// Pauses Python's cyclic garbage collector for its lifetime, if it ran.
class GcPause {
 public:
  GcPause() : wasEnabled_(PyGC_Disable() == 1) {}
  ~GcPause() {
    if (wasEnabled_) PyGC_Enable();
  }
  GcPause(const GcPause&) = delete;
  GcPause& operator=(const GcPause&) = delete;

 private:
  bool wasEnabled_;
};

}  // namespace duroridu::python
