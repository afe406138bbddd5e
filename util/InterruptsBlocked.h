// Blocks SIGINT and SIGTERM on the calling thread for the lifetime of the
// object, and restores the previous mask after. Threads started meanwhile
// inherit the mask; in a program of one thread it is the process's mask.
#pragma once

#include <pthread.h>
#include <signal.h>

namespace duroridu {

class InterruptsBlocked {
 public:
  InterruptsBlocked() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &set, &previous_);
  }
  ~InterruptsBlocked() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
  InterruptsBlocked(const InterruptsBlocked&) = delete;
  InterruptsBlocked& operator=(const InterruptsBlocked&) = delete;

 private:
  sigset_t previous_;
};

}  // namespace duroridu
