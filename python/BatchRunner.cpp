#include "python/BatchRunner.h"

#include <algorithm>
#include <utility>

namespace duroridu::python {

FileAnalyser::FileAnalyser(const std::vector<Path>& files, const PipelineOptions& options)
    : files_(files), options_(options), slots_(std::min(kWindow, files.size())) {
  watch_.Watch(options_);
  const unsigned cores = std::max(1U, std::thread::hardware_concurrency());
  const std::size_t workers = std::min<std::size_t>({cores, kMaxWorkers, files.size()});
  for (std::size_t i = 0; i < workers; ++i) workers_.emplace_back([this] { Work(); });
}

FileAnalyser::~FileAnalyser() {
  // Unfinished work is not wanted any more (an exception left the caller):
  // a worker in a long wait or in its draws stops there.
  watch_.Interrupt();
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  space_.notify_all();
  for (std::thread& worker : workers_) worker.join();
}

const PipelineOutcome& FileAnalyser::Take(std::size_t index) {
  Slot& slot = slots_[index % slots_.size()];
  bool ready = false;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    ready = slot.ready;
  }
  while (!ready) {
    space_.notify_all();  // Release wakes the workers only now and then
    {
      const py::gil_scoped_release release;
      std::unique_lock<std::mutex> lock(mutex_);
      ready = ready_.wait_for(lock, kSignalPoll, [&] { return slot.ready; });
    }
    if (!ready) CheckSignals();
  }
  // A slot that is ready stays as it is until Release(index).
  if (slot.error) std::rethrow_exception(slot.error);
  return slot.outcome;
}

void FileAnalyser::CheckSignals() {
  if (watch_.CheckSignals()) throw py::error_already_set();
}

void FileAnalyser::Release(std::size_t index) {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    slots_[index % slots_.size()].ready = false;
    taken_ = index + 1;
  }
  // Waking a waiting worker costs a system call: once for a run of slots,
  // and in Take whenever the outcomes run out.
  if ((index + 1) % kWakeEvery == 0) space_.notify_all();
}

void FileAnalyser::Work() {
  for (;;) {
    std::size_t index = 0;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      space_.wait(lock, [&] { return stop_ || next_ >= files_.size() || next_ < taken_ + slots_.size(); });
      if (stop_ || next_ >= files_.size()) return;
      index = next_++;
    }
    Slot done;
    try {
      // Reads and analyses one file; never throws for the file or its data.
      RunPipeline(MeasurementSource::File(files_[index].bytes, files_[index].text), options_, done.outcome);
    } catch (...) {
      done.error = std::current_exception();
    }
    done.ready = true;
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      std::swap(slots_[index % slots_.size()], done);
    }
    ready_.notify_all();
    // `done` now holds the slot's previous outcome, destroyed here.
  }
}

}  // namespace duroridu::python
