// shutdown.h - the orderly end of a run.  SIGTERM, SIGHUP (the terminal
// window was closed) and SIGINT, and Ctrl-C typed at the console, do not end
// the process where it stands: the handler only notes the signal, every key
// wait from then on is answered at once with a key that leaves where the
// operator is, so a list that runs (ListActive) ends by its own way out and
// its caller finishes it in order, and the first wait outside a list ends
// the run: terminal back, claims released, then the signal's own end.
#pragma once

namespace runtime {

// Takes SIGTERM, SIGHUP and SIGINT, unless the one who started the program
// had them ignored.  Called by LibraryStart before the console is made.
void InstallEndingSignals();
// True when the library ends the run in order on this signal; the terminal
// then leaves the signal alone.
bool EndsInOrder(int signal);

// Notes that the run is to end as this signal would end it (the first one
// noted counts).  Safe in a signal handler.
void RequestEnding(int signal);
bool EndingRequested();

enum class Readiness {
  Input,   // the descriptor can be read
  HungUp,  // the other end is gone (a closed terminal, a pipe without writer)
  Ending,  // the run is to end
  TimedOut,
  Interrupted,  // another signal came: look again (a resized terminal)
};
// Waits until fd can be read (fd -1: nothing to read, only the time and the
// ending count), until timeoutMs have passed (-1: no limit), or until the run
// is to end, whichever comes first.
Readiness WaitForInput(int fd, int timeoutMs);

// Ends the run now: the console put back, files closed, claims released,
// then the process ends by the noted signal (a shell shows 128 + its number).
[[noreturn]] void EndRunNow();
// What puts the console back at such an end: the console installs it when
// it gets its backend; a tool without a console has nothing to put back.
using ConsoleShutdown = void (*)();
void SetConsoleShutdown(ConsoleShutdown shutdown);

// A key wait while the run is ending: outside a list, or when the
// program keeps waiting long after it was told (a dialogue that will not
// let go), the run ends here.
void CountEndingWait(bool inList);

}  // namespace runtime
