// waketimer.h - a timer that interrupts the blocking system calls of the
// thread that made it (a wait for a lock) at a fixed interval, so that the
// waiter can look at the clock and at an ending asked for meanwhile, and
// then block again.  While it runs it borrows SIGALRM; the signal's former
// action and mask come back when it ends.
#pragma once

#include <signal.h>
#include <time.h>

namespace runtime {

class WakeTimer {
 public:
  explicit WakeTimer(int intervalMs);
  ~WakeTimer();
  WakeTimer(const WakeTimer&) = delete;
  WakeTimer& operator=(const WakeTimer&) = delete;

  // False when no timer could be made: a blocking call would then not be
  // interrupted, so the caller must not block.
  bool running() const { return running_; }

 private:
  bool running_ = false;
  timer_t timer_{};
  struct sigaction before_ {};
  sigset_t maskBefore_{};
};

}  // namespace runtime
