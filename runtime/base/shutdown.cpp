// shutdown.cpp - the orderly end of a run on a signal or Ctrl-C.
//
// A handler may do almost nothing safely, least of all write files: it notes
// the signal and writes a byte into a pipe of its own.  Key waits watch that
// pipe beside their input, so a wait that has begun wakes at once, and one
// that begins later sees the note before it blocks.  Nothing lowers the note:
// once the run is ending every later wait ends at once too.
#include "runtime/base/shutdown.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iterator>

#include "runtime/base/files.h"

namespace runtime {
namespace {

const int kEndingSignals[] = {SIGTERM, SIGHUP, SIGINT};

// A dialogue that does not let go of the leaving keys (a field that insists
// on a valid entry) would keep the run from ending for ever; after this many
// waits the run ends where it stands, and the job store left behind is taken
// over by the next station's intake.
constexpr int kMostEndingWaits = 200;

volatile std::sig_atomic_t noted = 0;
int wakeRead = -1;
int wakeWrite = -1;
int endingWaits = 0;
ConsoleShutdown consoleShutdown = nullptr;

struct Taken {
  bool taken = false;
  struct sigaction before {};
};
Taken taken[std::size(kEndingSignals)];

int IndexOf(int signal) {
  for (std::size_t i = 0; i < std::size(kEndingSignals); ++i)
    if (kEndingSignals[i] == signal) return static_cast<int>(i);
  return -1;
}

void OnEndingSignal(int signal) {
  const int savedErrno = errno;
  RequestEnding(signal);
  errno = savedErrno;
}

bool OpenWakePipe() {
  if (wakeRead >= 0) return true;
  int ends[2];
  if (::pipe2(ends, O_NONBLOCK | O_CLOEXEC) != 0) return false;
  wakeRead = ends[0];
  wakeWrite = ends[1];
  return true;
}

const char* EndingText(int signal) {
  switch (signal) {
    case SIGINT: return "abgebrochen (Strg-C)";
    case SIGHUP: return "beendet (SIGHUP, das Terminal wurde geschlossen)";
    default: return "beendet (SIGTERM)";
  }
}

// The signal's own end: the action the program started with (a signal that
// was ignored then cannot end it, so the status says it instead).
[[noreturn]] void EndBySignal(int signal) {
  const int index = IndexOf(signal);
  struct sigaction original {};
  original.sa_handler = SIG_DFL;
  if (index >= 0 && taken[index].taken) original = taken[index].before;
  ::sigaction(signal, &original, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
  ::raise(signal);
  std::_Exit(128 + signal);
}

}  // namespace

void InstallEndingSignals() {
  // Without the pipe a wait could not be woken; the signals then keep the
  // actions they had.
  if (!OpenWakePipe()) return;
  for (std::size_t i = 0; i < std::size(kEndingSignals); ++i) {
    if (taken[i].taken) continue;
    struct sigaction before {};
    if (::sigaction(kEndingSignals[i], nullptr, &before) != 0 || before.sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = OnEndingSignal;
    sigemptyset(&action.sa_mask);
    // Reads and writes of files carry on; the waits themselves watch the pipe.
    action.sa_flags = SA_RESTART;
    if (::sigaction(kEndingSignals[i], &action, nullptr) != 0) continue;
    taken[i].taken = true;
    taken[i].before = before;
  }
}

bool EndsInOrder(int signal) {
  const int index = IndexOf(signal);
  return index >= 0 && taken[index].taken;
}

void RequestEnding(int signal) {
  if (noted == 0) noted = signal;
  if (wakeWrite >= 0) {
    const char byte = 1;
    // A full pipe is awake already.
    if (::write(wakeWrite, &byte, 1) < 0) {
    }
  }
}

bool EndingRequested() { return noted != 0; }

Readiness WaitForInput(int fd, int timeoutMs) {
  if (EndingRequested()) return Readiness::Ending;
  pollfd watched[2] = {};
  nfds_t count = 0;
  if (fd >= 0) watched[count++] = pollfd{fd, POLLIN, 0};
  if (wakeRead >= 0) watched[count++] = pollfd{wakeRead, POLLIN, 0};
  const int ready = ::poll(watched, count, timeoutMs);
  if (EndingRequested()) return Readiness::Ending;
  if (ready < 0) return Readiness::Interrupted;
  if (ready == 0) return Readiness::TimedOut;
  if (fd < 0) return Readiness::Interrupted;
  if ((watched[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) return Readiness::HungUp;
  if ((watched[0].revents & POLLIN) != 0) return Readiness::Input;
  return Readiness::Interrupted;
}

void EndRunNow() {
  const int signal = noted != 0 ? static_cast<int>(noted) : SIGTERM;
  if (consoleShutdown != nullptr) consoleShutdown();
  CloseAllFiles();
  ReleaseAllClaims();
  std::fprintf(stderr, "txjobq: %s\n", EndingText(signal));
  EndBySignal(signal);
}

void SetConsoleShutdown(ConsoleShutdown shutdown) { consoleShutdown = shutdown; }

void CountEndingWait(bool inList) {
  if (!inList || ++endingWaits > kMostEndingWaits) EndRunNow();
}

}  // namespace runtime
