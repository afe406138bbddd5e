// The one runner of every batch (duroridu-cli's files and photos, the Python
// module's analyse_files, analyse_columns and analyse_photos): sources run
// through the pipeline on worker threads, and the calling thread takes their
// outcomes strictly in input order.
//
// Memory is bounded whatever the number of sources: a source is made only
// when a worker starts it (from its index), and a worker starts source i only
// while i < (sources taken) + Window(), so at most Window() outcomes, finished
// or under way, exist at once. A slow source holds the later ones back
// instead of letting finished outcomes pile up behind it.
//
// A worker starts a run of consecutive sources at once (a quarter of its
// share of the window, at least one), so that one hand-over serves several
// small sources. Each outcome is marked ready as soon as it is done, and
// the calling thread takes a ready one without the mutex.
//
// Each source's outcome depends on that source alone and RunPipeline sets the
// floating-point state for each run, so the outcomes are bit for bit those of
// one thread.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "pipeline/Pipeline.h"

namespace duroridu {

class PipelineBatch {
 public:
  // Source i, made on the worker that runs it (so it must be safe to call
  // from any thread); may throw, which Take passes on for that index.
  using SourceOf = std::function<MeasurementSource(std::size_t)>;

  // Outcomes that may exist at once, per worker.
  static constexpr std::size_t kOutcomesPerWorker = 4;
  // The same for measurement files, whose outcomes are small (a table, a few
  // texts, at most a report): a wider window lets the threads sleep through
  // many files at a time instead of waking for every few.
  static constexpr std::size_t kFileOutcomesPerWorker = 32;

  // Starts the workers: `threads` of them (0 for one per core), never more
  // than there are sources. The workers never take SIGINT or SIGTERM: they
  // go to the calling thread, which writes or raises. `options` is copied.
  PipelineBatch(std::size_t count, SourceOf sourceOf, const PipelineOptions& options, unsigned threads = 0,
                std::size_t outcomesPerWorker = kOutcomesPerWorker);
  // Stops starting sources and waits for those under way (a run that asks
  // options.Stop ends at its next look).
  ~PipelineBatch();
  PipelineBatch(const PipelineBatch&) = delete;
  PipelineBatch& operator=(const PipelineBatch&) = delete;

  // The outcome of source `index`, the indexes taken strictly in order
  // (0, 1, 2, ...). Waits for it; with `timeout`, at most that long, and
  // then gives nullptr when it is not done yet. The outcome stays valid until
  // Release(index). Rethrows what making or running the source threw.
  PipelineOutcome* Take(std::size_t index, std::optional<std::chrono::milliseconds> timeout = std::nullopt);
  // Gives the slot of `index` to a later source, whose run overwrites the
  // outcome in place (reusing its storage) on the worker that runs it.
  void Release(std::size_t index);

  // No further source is started.
  void Stop();

  std::size_t Workers() const { return workers_.size(); }
  std::size_t Window() const { return slots_.size(); }

 private:
  struct Slot {
    PipelineOutcome outcome;
    std::exception_ptr error;
    std::atomic<bool> ready{false};
  };

  void Work();
  // Whether the calling thread, waiting for outcome awaited_, is to wake
  // now. Reads atomics only: the workers ask it without the mutex.
  bool WorthWaking() const;

  std::size_t count_;
  SourceOf sourceOf_;
  PipelineOptions options_;
  std::vector<Slot> slots_;
  std::vector<std::thread> workers_;
  std::mutex mutex_;
  std::condition_variable ready_;        // an outcome is done
  std::condition_variable space_;        // a slot is free, or stop
  std::size_t chunk_ = 1;                // sources a worker starts at once
  std::size_t next_ = 0;                 // the next source a worker starts
  std::atomic<std::size_t> taken_{0};    // sources whose slots have been released
  std::atomic<std::size_t> idle_{0};     // workers waiting for a slot
  std::atomic<std::size_t> running_{0};  // sources under way
  std::atomic<std::size_t> awaited_{0};  // the outcome the calling thread waits for
  std::atomic<bool> waiting_{false};     // whether it waits
  bool stop_ = false;
};

// Runs `count` sources through the batch runner and calls `done(i, outcome)`
// on the calling thread for source i, in order, as soon as it is done; the
// outcome is given back to the runner after the call. `done` returns false
// to end the run there (no later source is reported). Gives the number of
// sources reported.
std::size_t RunPipelines(std::size_t count, const PipelineBatch::SourceOf& sourceOf,
                         const PipelineOptions& options,
                         const std::function<bool(std::size_t, PipelineOutcome&)>& done, unsigned threads = 0,
                         std::size_t outcomesPerWorker = PipelineBatch::kOutcomesPerWorker);

}  // namespace duroridu
