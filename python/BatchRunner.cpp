#include "python/BatchRunner.h"

#include <algorithm>
#include <thread>
#include <utility>

namespace duroridu::python {

BatchAnalyser::BatchAnalyser(std::size_t count, PipelineBatch::SourceOf sourceOf,
                             const PipelineOptions& options, unsigned threads) {
  PipelineOptions watched = options;
  watch_.Watch(watched);
  const unsigned cores = std::max(1U, std::thread::hardware_concurrency());
  const unsigned workers =
      threads > 0 ? threads : static_cast<unsigned>(std::min<std::size_t>(cores, kMaxWorkers));
  batch_ = std::make_unique<PipelineBatch>(count, std::move(sourceOf), watched, workers);
}

BatchAnalyser::BatchAnalyser(const std::vector<Path>& files, const PipelineOptions& options, unsigned threads)
    : BatchAnalyser(
          files.size(),
          [&files](std::size_t i) { return MeasurementSource::File(files[i].bytes, files[i].text); }, options,
          threads) {}

BatchAnalyser::~BatchAnalyser() {
  // Unfinished work is not wanted any more (an exception left the caller):
  // a worker in a long wait, a decoding or its draws stops there.
  watch_.Interrupt();
  const py::gil_scoped_release release;
  batch_.reset();
}

const PipelineOutcome& BatchAnalyser::Take(std::size_t index) {
  for (;;) {
    const PipelineOutcome* outcome = nullptr;
    {
      const py::gil_scoped_release release;
      outcome = batch_->Take(index, kSignalPoll);
    }
    if (outcome != nullptr) return *outcome;
    CheckSignals();
  }
}

void BatchAnalyser::CheckSignals() {
  if (watch_.CheckSignals()) throw py::error_already_set();
}

}  // namespace duroridu::python
