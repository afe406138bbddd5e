#include "python/Interrupts.h"

namespace duroridu::python {

bool InterruptWatch::Stop() {
  if (stopped_.load(std::memory_order_relaxed)) return true;
  if (mode_ == Mode::FlagOnly) return false;
  const auto now = std::chrono::steady_clock::now();
  if (now - lastPoll_ < kPollInterval) return false;
  lastPoll_ = now;
  const py::gil_scoped_acquire gil;
  return CheckSignals();
}

bool InterruptWatch::CheckSignals() {
  if (PyErr_CheckSignals() == 0) return false;
  Interrupt();
  return true;
}

void RunPipelineWatched(const MeasurementSource& source, PipelineOptions options, PipelineOutcome& outcome) {
  InterruptWatch watch(InterruptWatch::Mode::Poll);
  watch.Watch(options);
  {
    const py::gil_scoped_release release;
    RunPipeline(source, options, outcome);
  }
  RaisePendingSignal();
}

}  // namespace duroridu::python
