#include "cli/StandardOutput.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include "util/InterruptsBlocked.h"

namespace duroridu::cli {

namespace {

// One buffer per process, shared with the signal handler: the handler only
// reads `buffer` and `committed`, and only while no write is under way (the
// writes run with the signals blocked).
// A block of 64 KiB: a write every few hundred files, while every page of
// a larger block would cost a page fault when it is first filled.
constexpr std::size_t kBlockSize = 1 << 16;
char* buffer = nullptr;
std::size_t capacity = 0;
std::size_t used = 0;
std::atomic<std::size_t> committed{0};
static_assert(std::atomic<std::size_t>::is_always_lock_free, "the signal handler reads it");

// write(2) until every byte is out; false on an error other than EINTR.
bool WriteAll(const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t written = write(STDOUT_FILENO, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

void FlushAndEnd(int signal) {
  // Only async-signal-safe calls: write, sigaction, raise.
  const int savedErrno = errno;
  WriteAll(buffer, committed.load());
  struct sigaction defaults {};
  defaults.sa_handler = SIG_DFL;
  sigemptyset(&defaults.sa_mask);
  sigaction(signal, &defaults, nullptr);
  errno = savedErrno;
  raise(signal);
}

}  // namespace

StandardOutput::StandardOutput() {
  capacity = kBlockSize;
  buffer = static_cast<char*>(std::malloc(capacity));
  if (buffer == nullptr) throw std::bad_alloc();
  used = 0;
  committed = 0;
  eager_ = isatty(STDOUT_FILENO) != 0;
}

StandardOutput::~StandardOutput() {
  const InterruptsBlocked blocked;
  std::free(buffer);
  buffer = nullptr;
  capacity = used = 0;
  committed = 0;
}

void StandardOutput::InstallSignalHandlers() {
  struct sigaction action {};
  action.sa_handler = FlushAndEnd;
  sigemptyset(&action.sa_mask);
  sigaddset(&action.sa_mask, SIGINT);
  sigaddset(&action.sa_mask, SIGTERM);
  for (const int signal : {SIGINT, SIGTERM}) {
    // A signal ignored by the caller (nohup, a background job) stays ignored.
    struct sigaction previous {};
    if (sigaction(signal, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) continue;
    sigaction(signal, &action, nullptr);
  }
}

bool StandardOutput::WriteCommitted() {
  const InterruptsBlocked blocked;
  const std::size_t done = committed.load();
  if (done == 0) return true;
  if (!WriteAll(buffer, done)) return false;
  std::memmove(buffer, buffer + done, used - done);
  used -= done;
  committed = 0;
  return true;
}

bool StandardOutput::Append(std::string_view text) {
  if (used + text.size() > capacity) {
    if (!WriteCommitted()) return false;
    if (used + text.size() > capacity) {
      // One file's results larger than a block: the buffer grows.
      const InterruptsBlocked blocked;
      std::size_t grown = capacity;
      while (used + text.size() > grown) grown *= 2;
      char* larger = static_cast<char*>(std::realloc(buffer, grown));
      if (larger == nullptr) throw std::bad_alloc();
      buffer = larger;
      capacity = grown;
    }
  }
  std::memcpy(buffer + used, text.data(), text.size());
  used += text.size();
  return true;
}

bool StandardOutput::Commit() {
  committed = used;
  return !eager_ || WriteCommitted();
}

bool StandardOutput::Flush() {
  committed = used;
  return WriteCommitted();
}

}  // namespace duroridu::cli
