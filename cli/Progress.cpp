/*
 * Keeps one status line on standard error up to date from a thread of its own, redrawing it in
 * place until the object is destroyed. The mutex guards the stop flag, the shown flag and the
 * terminal line, so whoever holds the lock from Pause can write messages undisturbed.
 */
#include "cli/Progress.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>

#include "util/InterruptsBlocked.h"
#include "util/NumberText.h"

namespace duroridu::cli {

namespace {

// A batch shorter than this shows no line.
constexpr std::chrono::seconds kQuietStart{3};
constexpr std::chrono::milliseconds kInterval{500};

}  // namespace

ProgressLine::ProgressLine(std::size_t total, const char* what, bool enabled) : total_(total), what_(what) {
  // Without a terminal no thread starts, so no line is ever drawn.
  if (!enabled || !isatty(STDERR_FILENO)) return;
  // The line's thread never takes SIGINT or SIGTERM.
  const InterruptsBlocked blocked;
  thread_ = std::thread([this] { Run(); });
}

ProgressLine::~ProgressLine() {
  if (!thread_.joinable()) return;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    // Set under the lock, so the thread cannot miss the wake-up between testing the flag and going
    // to sleep.
    stop_ = true;
  }
  wake_.notify_all();
  thread_.join();
  const std::lock_guard<std::mutex> lock(mutex_);
  ClearLocked();
}

// The caller must hold mutex_. The sequence returns to the first column and erases to the line's
// end.
void ProgressLine::ClearLocked() {
  if (!shown_) return;
  std::fputs("\r\033[K", stderr);
  std::fflush(stderr);
  shown_ = false;
}

std::unique_lock<std::mutex> ProgressLine::Pause() {
  std::unique_lock<std::mutex> lock(mutex_);
  ClearLocked();
  return lock;
}

std::string ProgressLine::Text(std::size_t done, std::size_t total, const char* what, double seconds) {
  std::string text = std::to_string(done) + "/" + std::to_string(total) + " " + what;
  // No rate can be formed yet, and a zero rate would be divided by below.
  if (done == 0 || seconds <= 0) return text;
  const double rate = static_cast<double>(done) / seconds;
  text += ", " + FormatNumber(rate, {NumberFormat::Style::Fixed, 1, '.'}) + "/s";
  // 10 of 40 photos in 20 seconds is 0.5/s; the 30 left take 30 / 0.5, "about 60 s left".
  if (done < total) {
    const double left = static_cast<double>(total - done) / rate;
    text += ", about " + std::to_string(static_cast<long long>(std::ceil(left))) + " s left";
  }
  return text;
}

void ProgressLine::Run() {
  const auto start = std::chrono::steady_clock::now();
  std::unique_lock<std::mutex> lock(mutex_);
  // Waiting releases the mutex, so Pause and the destructor can get in; a stop during this time
  // ends the thread with nothing drawn.
  if (wake_.wait_for(lock, kQuietStart, [this] { return stop_; })) return;
  while (!stop_) {
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const std::string text = Text(done_.load(std::memory_order_relaxed), total_, what_, seconds);
    std::fprintf(stderr, "\r%s\033[K", text.c_str());
    std::fflush(stderr);
    shown_ = true;
    wake_.wait_for(lock, kInterval, [this] { return stop_; });
  }
}

}  // namespace duroridu::cli
