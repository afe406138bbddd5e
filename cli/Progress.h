// The progress line of a long batch on standard error: "DONE/TOTAL photos,
// RATE/s, about N s left", rewritten in place twice a second once the batch
// has run a few seconds, only when standard error is a terminal. Whatever
// else goes to standard error meanwhile clears the line first (Pause).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>

namespace duroridu::cli {

class ProgressLine {
 public:
  // Shows nothing unless `enabled` and standard error is a terminal.
  ProgressLine(std::size_t total, const char* what, bool enabled);
  ~ProgressLine();
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  // One more done; any thread.
  void Done() { done_.fetch_add(1, std::memory_order_relaxed); }
  // Clears the line and keeps it away while the lock is held.
  std::unique_lock<std::mutex> Pause();

  // The line's text after `seconds` with `done` of `total`.
  static std::string Text(std::size_t done, std::size_t total, const char* what, double seconds);

 private:
  void Run();
  void ClearLocked();

  std::size_t total_;
  const char* what_;
  std::atomic<std::size_t> done_{0};
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  bool shown_ = false;
  std::thread thread_;
};

}  // namespace duroridu::cli
