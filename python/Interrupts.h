// Ctrl-C (KeyboardInterrupt) during work that runs without the GIL: a read
// that waits on a FIFO, Monte Carlo draws, a batch of files. Python runs its
// signal handlers only on the main thread and with the GIL, so the work asks
// an InterruptWatch, which either looks for itself (the single calls, whose
// work runs on the calling thread) or only reads the flag that the calling
// thread sets while it waits for the workers (the batches).
#pragma once

#include <pybind11/pybind11.h>

#include <atomic>
#include <chrono>
#include <functional>

#include "analysis/CanopyAnalysis.h"
#include "pipeline/Pipeline.h"

namespace duroridu::python {

namespace py = pybind11;

class InterruptWatch final : public AnalysisProgress {
 public:
  enum class Mode {
    Poll,      // Stop() takes the GIL and runs Python's signal handlers
    FlagOnly,  // Stop() reads the flag set by Interrupt() or CheckSignals()
  };

  // How often a polling watch takes the GIL at most; a wait asks every
  // 100 ms, the draws far more often.
  static constexpr std::chrono::milliseconds kPollInterval{20};

  explicit InterruptWatch(Mode mode) : mode_(mode) {}
  InterruptWatch(const InterruptWatch&) = delete;
  InterruptWatch& operator=(const InterruptWatch&) = delete;

  // True once the work is to stop. Needs no GIL. In Poll mode only on the
  // thread that released the GIL; a handler's exception (KeyboardInterrupt)
  // is then pending on that thread.
  bool Stop();

  // Runs Python's signal handlers (needs the GIL); true, with the flag set,
  // when one of them raised.
  bool CheckSignals();

  // Stops every work that asks this watch.
  void Interrupt() { stopped_.store(true, std::memory_order_relaxed); }

  // Between Monte Carlo draws.
  bool Continue(int /*drawsDone*/, int /*drawsTotal*/) override { return !Stop(); }

  // `options` with this watch asked during reads and draws.
  void Watch(PipelineOptions& options) {
    options.Stop = [this] { return Stop(); };
    options.Analysis.Progress = this;
  }

 private:
  Mode mode_;
  std::atomic<bool> stopped_{false};
  std::chrono::steady_clock::time_point lastPoll_{};
};

// After a section run without the GIL: raises the exception a signal
// handler left pending (KeyboardInterrupt), before any result is looked at.
inline void RaisePendingSignal() {
  if (PyErr_Occurred() != nullptr) throw py::error_already_set();
}

// Runs the pipeline on the calling thread without the GIL, Ctrl-C watched:
// raises KeyboardInterrupt (or whatever the signal's handler raised) when it
// came during the run.
void RunPipelineWatched(const MeasurementSource& source, PipelineOptions options, PipelineOutcome& outcome);

}  // namespace duroridu::python
