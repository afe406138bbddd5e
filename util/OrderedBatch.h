// The one runner of every batch (duroridu-cli's files, photos and the sky
// maps of its light command, the Python module's analyse_files,
// analyse_columns and analyse_photos): work items run on worker threads,
// and the calling thread takes their outcomes strictly in input order.
//
// Memory is bounded whatever the number of items: an item is started only
// when a worker takes it (from its index), and a worker starts item i only
// while i < (items taken) + Window(), so at most Window() outcomes, finished
// or under way, exist at once. A slow item holds the later ones back
// instead of letting finished outcomes pile up behind it. Each outcome
// lives in a slot of the window that the next item of that slot overwrites
// in place, reusing its storage.
//
// OrderedRunner keeps the indexes and the slots' readiness; OrderedBatch
// holds the outcomes of one type in those slots.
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
#include <utility>
#include <vector>

namespace duroridu {

class OrderedRunner {
 public:
  // Runs item `index` into slot `slot` (an index into the holder's
  // outcomes); may throw, which Wait passes on for that index.
  using Run = std::function<void(std::size_t index, std::size_t slot)>;

  // The window: at most `outcomesPerWorker` per worker, `threads` workers
  // (0 for one per core), never more workers than items. Starts nothing.
  OrderedRunner(std::size_t count, unsigned threads, std::size_t outcomesPerWorker);
  // Stops starting items and waits for those under way.
  ~OrderedRunner();
  OrderedRunner(const OrderedRunner&) = delete;
  OrderedRunner& operator=(const OrderedRunner&) = delete;

  // Starts the workers on `run`. They never take SIGINT or SIGTERM: those
  // go to the calling thread, which writes or raises.
  void Start(Run run);
  // Waits until item `index` is done, the indexes taken strictly in order
  // (0, 1, 2, ...); with `timeout`, at most that long, and then gives false
  // when it is not done yet. Rethrows what its run threw.
  bool Wait(std::size_t index, std::optional<std::chrono::milliseconds> timeout);
  std::size_t SlotOf(std::size_t index) const { return index % slots_.size(); }
  // Gives the slot of `index` to a later item.
  void Release(std::size_t index);
  // No further item is started.
  void Stop();

  std::size_t Workers() const { return workers_.size(); }
  std::size_t Window() const { return slots_.size(); }

 private:
  struct Slot {
    std::exception_ptr error;
    std::atomic<bool> ready{false};
  };

  void Work();
  // Whether the calling thread, waiting for outcome awaited_, is to wake
  // now. Reads atomics only: the workers ask it without the mutex.
  bool WorthWaking() const;

  std::size_t count_;
  std::size_t threads_;
  Run run_;
  std::vector<Slot> slots_;
  std::vector<std::thread> workers_;
  std::mutex mutex_;
  std::condition_variable ready_;        // an outcome is done
  std::condition_variable space_;        // a slot is free, or stop
  std::size_t chunk_ = 1;                // items a worker starts at once
  std::size_t next_ = 0;                 // the next item a worker starts
  std::atomic<std::size_t> taken_{0};    // items whose slots have been released
  std::atomic<std::size_t> idle_{0};     // workers waiting for a slot
  std::atomic<std::size_t> running_{0};  // items under way
  std::atomic<std::size_t> awaited_{0};  // the outcome the calling thread waits for
  std::atomic<bool> waiting_{false};     // whether it waits
  bool stop_ = false;
};

template <typename Outcome>
class OrderedBatch {
 public:
  // Fills the outcome of item `index` on the worker that runs it (so it
  // must be safe to call from any thread); the outcome holds what the
  // slot's previous item left, to be overwritten or reused.
  using Work = std::function<void(std::size_t index, Outcome& outcome)>;

  static constexpr std::size_t kOutcomesPerWorker = 4;

  OrderedBatch(std::size_t count, Work work, unsigned threads = 0,
               std::size_t outcomesPerWorker = kOutcomesPerWorker)
      : work_(std::move(work)), runner_(count, threads, outcomesPerWorker) {
    outcomes_.resize(runner_.Window());
    runner_.Start([this](std::size_t index, std::size_t slot) { work_(index, outcomes_[slot]); });
  }

  // The outcome of item `index` (see OrderedRunner::Wait), valid until
  // Release(index); nullptr when `timeout` passed first.
  Outcome* Take(std::size_t index, std::optional<std::chrono::milliseconds> timeout = std::nullopt) {
    return runner_.Wait(index, timeout) ? &outcomes_[runner_.SlotOf(index)] : nullptr;
  }
  void Release(std::size_t index) { runner_.Release(index); }
  void Stop() { runner_.Stop(); }
  std::size_t Workers() const { return runner_.Workers(); }
  std::size_t Window() const { return runner_.Window(); }

 private:
  Work work_;
  std::vector<Outcome> outcomes_;
  OrderedRunner runner_;  // last: its workers end before the outcomes go
};

// Runs `count` items and calls `done(i, outcome)` on the calling thread for
// item i, in order, as soon as it is done; the outcome is given back to the
// runner after the call. `done` returns false to end the run there (no
// later item is reported). Gives the number of items reported. Rethrows
// what an item's work threw, when its turn comes.
template <typename Outcome, typename Done>
std::size_t RunInOrder(std::size_t count, typename OrderedBatch<Outcome>::Work work, Done&& done,
                       unsigned threads = 0,
                       std::size_t outcomesPerWorker = OrderedBatch<Outcome>::kOutcomesPerWorker) {
  if (count == 0) return 0;
  OrderedBatch<Outcome> batch(count, std::move(work), threads, outcomesPerWorker);
  for (std::size_t i = 0; i < count; ++i) {
    const bool more = done(i, *batch.Take(i));
    batch.Release(i);
    if (!more) return i + 1;
  }
  return count;
}

}  // namespace duroridu
