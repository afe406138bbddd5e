#include "util/OrderedBatch.h"

#include <algorithm>

#include "util/InterruptsBlocked.h"

namespace duroridu {

OrderedRunner::OrderedRunner(std::size_t count, unsigned threads, std::size_t outcomesPerWorker)
    : count_(count) {
  if (threads == 0) threads = std::max(1U, std::thread::hardware_concurrency());
  threads_ = std::min<std::size_t>(threads, count);
  const std::size_t perWorker = std::max<std::size_t>(1, outcomesPerWorker);
  slots_ = std::vector<Slot>(std::max<std::size_t>(1, std::min(count, threads_ * perWorker)));
  chunk_ = std::max<std::size_t>(1, perWorker / 4);
}

OrderedRunner::~OrderedRunner() {
  Stop();
  for (std::thread& worker : workers_) worker.join();
}

void OrderedRunner::Start(Run run) {
  run_ = std::move(run);
  // The workers never take SIGINT or SIGTERM.
  const InterruptsBlocked blocked;
  try {
    for (std::size_t i = 0; i < threads_; ++i) workers_.emplace_back([this] { Work(); });
  } catch (...) {
    Stop();
    for (std::thread& worker : workers_) worker.join();
    workers_.clear();
    throw;
  }
}

void OrderedRunner::Stop() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  space_.notify_all();
}

bool OrderedRunner::WorthWaking() const {
  // The awaited outcome, and a run of them after it (or everything under
  // way): the calling thread then takes several per wake-up, which spares
  // a sleep and a wake-up per item when it is faster than the workers.
  const std::size_t awaited = awaited_.load();
  if (!slots_[awaited % slots_.size()].ready.load()) return false;
  if (running_.load() == 0) return true;
  const std::size_t want = std::min(slots_.size() / 2, count_ - awaited);
  std::size_t run = 0;
  while (run < want && slots_[(awaited + run) % slots_.size()].ready.load()) ++run;
  return run >= want;
}

bool OrderedRunner::Wait(std::size_t index, std::optional<std::chrono::milliseconds> timeout) {
  Slot& slot = slots_[index % slots_.size()];
  // A slot marked ready (with release, after its outcome was written) is
  // taken without the mutex.
  if (!slot.ready.load(std::memory_order_acquire)) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!slot.ready.load()) {
      awaited_.store(index);
      waiting_.store(true);
      const auto done = [&] { return WorthWaking(); };
      bool ready = true;
      if (timeout) {
        ready = ready_.wait_for(lock, *timeout, done);
      } else {
        ready_.wait(lock, done);
      }
      waiting_.store(false);
      if (!ready && !slot.ready.load()) return false;
    }
  }
  // A slot that is ready stays as it is until Release(index).
  if (slot.error) std::rethrow_exception(slot.error);
  return true;
}

void OrderedRunner::Release(std::size_t index) {
  slots_[index % slots_.size()].ready.store(false, std::memory_order_relaxed);
  // Published without the mutex: a worker reads taken_ under it before it
  // starts the slot's next item (so it sees the slot released), and one
  // that waits for space counts itself in idle_ first. Either that worker
  // sees the new taken_, or this thread sees it idle and wakes it (both are
  // sequentially consistent).
  taken_.store(index + 1);
  if (idle_.load() == 0) return;
  bool wake = false;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    // Waiting workers are woken once half the window is free, not for
    // every slot.
    wake = idle_.load() > 0 && next_ < count_ &&
           taken_.load() + slots_.size() - next_ >= std::max<std::size_t>(1, slots_.size() / 2);
  }
  if (wake) space_.notify_all();
}

void OrderedRunner::Work() {
  for (;;) {
    // A run of up to chunk_ items is started at once, so that one
    // hand-over serves several small ones.
    std::size_t first = 0, last = 0;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      ++idle_;
      space_.wait(lock, [&] { return stop_ || next_ >= count_ || next_ < taken_.load() + slots_.size(); });
      --idle_;
      if (stop_ || next_ >= count_) return;
      first = next_;
      last = std::min({first + chunk_, count_, taken_.load() + slots_.size()});
      next_ = last;
      running_ += last - first;
    }
    for (std::size_t index = first; index < last; ++index) {
      // The slot of `index` is this worker's alone until it is marked
      // ready: its previous item was released, and no other index maps to
      // it inside the window.
      Slot& slot = slots_[index % slots_.size()];
      slot.error = nullptr;
      try {
        run_(index, index % slots_.size());
      } catch (...) {
        slot.error = std::current_exception();
      }
      // Each outcome is ready as soon as it is done, without the mutex. The
      // calling thread sets waiting_ before it looks at the slots and
      // sleeps (under the mutex); this worker marks the slot before it
      // looks at waiting_ (all sequentially consistent): either that thread
      // sees the slot ready, or this one sees it waiting and, once the
      // mutex shows it asleep, wakes it.
      slot.ready.store(true);
      --running_;
      if (waiting_.load() && WorthWaking()) {
        { const std::lock_guard<std::mutex> lock(mutex_); }
        ready_.notify_one();
      }
    }
  }
}

}  // namespace duroridu
