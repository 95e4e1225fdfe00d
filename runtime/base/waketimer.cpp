// waketimer.cpp - the interval timer behind interruptible lock waits.
//
// The ending signals restart the calls they interrupt (files are read and
// written on), and a lock wait is restarted like any other; so a wait that
// must notice an ending is interrupted by a signal of its own, without
// SA_RESTART, from a timer aimed at this thread alone.  A periodic timer
// leaves no gap: should one tick come just before the wait blocks, the next
// comes an interval later.
#include "runtime/base/waketimer.h"

#include <unistd.h>

#include <csignal>

#ifndef sigev_notify_thread_id
#define sigev_notify_thread_id _sigev_un._tid
#endif

namespace runtime {
namespace {

void OnTick(int) {}

}  // namespace

WakeTimer::WakeTimer(int intervalMs) {
  struct sigaction tick {};
  tick.sa_handler = OnTick;
  sigemptyset(&tick.sa_mask);
  tick.sa_flags = 0;  // no SA_RESTART: the tick is there to end the blocking call
  if (::sigaction(SIGALRM, &tick, &before_) != 0) return;
  sigset_t alarm;
  sigemptyset(&alarm);
  sigaddset(&alarm, SIGALRM);
  ::pthread_sigmask(SIG_UNBLOCK, &alarm, &maskBefore_);
  struct sigevent event {};
  event.sigev_notify = SIGEV_THREAD_ID;
  event.sigev_signo = SIGALRM;
  event.sigev_notify_thread_id = ::gettid();
  if (::timer_create(CLOCK_MONOTONIC, &event, &timer_) != 0) {
    ::pthread_sigmask(SIG_SETMASK, &maskBefore_, nullptr);
    ::sigaction(SIGALRM, &before_, nullptr);
    return;
  }
  const long nanos = static_cast<long>(intervalMs % 1000) * 1000000L;
  struct itimerspec every {};
  every.it_interval = {intervalMs / 1000, nanos};
  every.it_value = every.it_interval;
  ::timer_settime(timer_, 0, &every, nullptr);
  running_ = true;
}

WakeTimer::~WakeTimer() {
  if (!running_) return;
  // A tick still pending goes with the timer or is taken by the harmless
  // handler on the way back from timer_delete, before the former action
  // returns.
  ::timer_delete(timer_);
  ::pthread_sigmask(SIG_SETMASK, &maskBefore_, nullptr);
  ::sigaction(SIGALRM, &before_, nullptr);
}

}  // namespace runtime
