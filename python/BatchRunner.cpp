#include "python/BatchRunner.h"

#include <algorithm>
#include <utility>

namespace duroridu::python {

FileAnalyser::FileAnalyser(const std::vector<Path>& files, const PipelineOptions& options)
    : files_(files), options_(options), slots_(std::min(kWindow, files.size())) {
  const unsigned cores = std::max(1U, std::thread::hardware_concurrency());
  const std::size_t workers = std::min<std::size_t>({cores, kMaxWorkers, files.size()});
  for (std::size_t i = 0; i < workers; ++i) workers_.emplace_back([this] { Work(); });
}

FileAnalyser::~FileAnalyser() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  space_.notify_all();
  for (std::thread& worker : workers_) worker.join();
}

const PipelineOutcome& FileAnalyser::Take(std::size_t index) {
  Slot& slot = slots_[index % slots_.size()];
  std::unique_lock<std::mutex> lock(mutex_);
  if (!slot.ready) {
    lock.unlock();
    space_.notify_all();  // Release wakes the workers only now and then
    py::gil_scoped_release release;
    lock.lock();
    ready_.wait(lock, [&] { return slot.ready; });
  }
  if (slot.error) std::rethrow_exception(slot.error);
  return slot.outcome;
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
