// The batch runner of analyse_files and analyse_columns: files analysed on
// worker threads, their outcomes taken by the calling thread in input order.
#pragma once

#include <pybind11/pybind11.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "pipeline/Pipeline.h"
#include "python/Interrupts.h"
#include "python/Module.h"

namespace duroridu::python {

// Analyses a list of files on worker threads while the calling thread, which
// holds the GIL, turns the finished outcomes into Python values in input
// order. The workers need no GIL and share nothing but the ring of outcomes;
// each file's analysis depends on that file alone, so the results are those
// of one thread. At most kWindow outcomes wait to be taken, which bounds
// memory.
class FileAnalyser {
 public:
  // The workers stop at Ctrl-C, within a read's wait or between draws.
  FileAnalyser(const std::vector<Path>& files, const PipelineOptions& options);
  ~FileAnalyser();
  FileAnalyser(const FileAnalyser&) = delete;
  FileAnalyser& operator=(const FileAnalyser&) = delete;

  // The outcome of file `index`, the files taken strictly in order; it stays
  // valid until Release(index). Waits without the GIL when the outcome is not
  // ready yet, and looks for Ctrl-C every kSignalPoll meanwhile.
  const PipelineOutcome& Take(std::size_t index);

  // Runs Python's signal handlers: raises KeyboardInterrupt, and stops the
  // workers, after Ctrl-C. Take does it while it waits.
  void CheckSignals();

  // Frees the slot of file `index` for a later file. The outcome itself is
  // destroyed by the worker that fills the slot next, off the GIL.
  void Release(std::size_t index);

 private:
  static constexpr std::size_t kWindow = 256;
  static constexpr std::size_t kMaxWorkers = 16;
  static constexpr std::size_t kWakeEvery = 32;
  static constexpr std::chrono::milliseconds kSignalPoll{100};

  struct Slot {
    PipelineOutcome outcome;
    std::exception_ptr error;
    bool ready = false;
  };

  void Work();

  const std::vector<Path>& files_;
  InterruptWatch watch_{InterruptWatch::Mode::FlagOnly};
  PipelineOptions options_;  // watched by watch_
  std::vector<Slot> slots_;
  std::vector<std::thread> workers_;
  std::mutex mutex_;
  std::condition_variable ready_;  // an outcome is done
  std::condition_variable space_;  // a slot is free, or stop
  std::size_t next_ = 0;           // the next file a worker takes
  std::size_t taken_ = 0;          // files whose outcomes have been taken
  bool stop_ = false;
};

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
