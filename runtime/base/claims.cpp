// claims.cpp - LockRequest: closing file numbers and the claims that keep
// stations apart.
//
// A claim is a write lock on a lock file beside the claimed file (name +
// ".LCK": the envelope file and the job store in the envelope directory, the
// suite's keyed files in the data directory).  The locks are open file
// description locks: they belong to this process's descriptor, so they end
// when the process ends, however it ends, and they work between stations on
// one machine and on a network file system that passes locks on.  Lock files
// are never deleted: deleting one while another station waits on it would
// let two stations hold "the same" claim on two different files.
//
// A claim is granted or refused, never assumed: a lock file that cannot be
// opened or locked (no permission, a directory or a link in its place, a file
// system without locks) refuses the claim with a message naming the lock
// file, for the waiting claims as for the job store.  Going on without the
// claim is how jobs were lost: two writers on one file.  Lock files lie in
// directories that others may write to, so an existing one is opened only
// when it is a regular file and never through a symbolic link.
//
// Commands: operation digit, name padded to 8, then for some more characters.
// r1 = 1 after a claim that is granted, 0 after one that is refused.
//   "2" name " " number   close the file number
//   "5" name / "6" name   claim (waiting while it is taken) / release the envelope file
//   "7" name "1" / "8"    claim (refused at once when taken) / release the job store
//   "3" name "1" / "4"    claim (waiting) / release a keyed data file
//   "9" name / "0" name   claim (waiting) / release a work file of the
//                         temporary directory: stations with different
//                         envelope directories may share one TMPDIR
#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <map>
#include <optional>
#include <string>

#include "rtlib/rtlib.h"
#include "runtime/base/config.h"
#include "runtime/base/shutdown.h"
#include "runtime/base/events.h"
#include "runtime/base/files.h"
#include "runtime/base/hostfiles.h"
#include "runtime/base/keyedfiles.h"
#include "runtime/base/waketimer.h"

namespace runtime {
namespace {

using Clock = std::chrono::steady_clock;

// A claim that is taken is waited for in the kernel, which wakes the waiter
// the moment the holder lets go; every this often the wait is interrupted to
// see whether the run is to end.  On a network file system a new lock
// request also goes out at each interruption.
constexpr int kLookAgainMs = 100;
// Without a timer to interrupt the kernel's wait, the claim is tried this often.
constexpr int kTryAgainMs = 10;
// A station asked to end while it waits still takes a claim that comes free
// soon: a write-back on the way out is not given up because a submission
// held the file for a moment.  One that stays taken ends the run where it
// stands; its job store is taken over by the next station's intake.
constexpr auto kEndingPatience = std::chrono::seconds(2);

// Lock file path -> the descriptor that holds its lock.
std::map<std::string, int>& held() {
  static std::map<std::string, int> claims;
  return claims;
}

enum class Attempt {
  Granted,
  Busy,         // taken by someone else
  Failed,       // the lock file cannot be locked at all
  Interrupted,  // a wait was interrupted: look around and wait again
  GivenUp,      // the run is to end and the claim did not come free in time
};

ClaimWaitNotice waitNotice = nullptr;

void Notice(const std::string& text) {
  if (waitNotice != nullptr) waitNotice(text);
}

// Asks for the write lock; waiting: until it is granted or a signal comes.
Attempt Lock(int fd, bool waiting) {
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  if (::fcntl(fd, waiting ? F_OFD_SETLKW : F_OFD_SETLK, &lock) == 0) return Attempt::Granted;
  if (waiting && errno == EINTR) return Attempt::Interrupted;
  if (!waiting && (errno == EAGAIN || errno == EACCES)) return Attempt::Busy;
  if (errno != EINVAL) return Attempt::Failed;
  // A kernel or file system without descriptor locks: whole-file locks
  // also belong to the descriptor.
  if (::flock(fd, LOCK_EX | (waiting ? 0 : LOCK_NB)) == 0) return Attempt::Granted;
  if (waiting && errno == EINTR) return Attempt::Interrupted;
  return !waiting && errno == EWOULDBLOCK ? Attempt::Busy : Attempt::Failed;
}

// Waits for the lock of a claim that was found taken: granted, failed, or
// given up because the run is to end.
Attempt WaitForLock(int fd) {
  WakeTimer timer(kLookAgainMs);
  std::optional<Clock::time_point> giveUpAt;
  for (;;) {
    const Attempt result = Lock(fd, timer.running());
    if (result == Attempt::Granted || result == Attempt::Failed) return result;
    if (!timer.running()) WaitForInput(-1, kTryAgainMs);
    if (!EndingRequested()) continue;
    if (!giveUpAt) giveUpAt = Clock::now() + kEndingPatience;
    if (Clock::now() >= *giveUpAt) return Attempt::GivenUp;
  }
}

// Opens the lock file for writing (a write lock needs it), making it.  Every
// station of the directory must be able to open it so: a new one is made
// writable for the directory's group where the stations share one, for all
// where the directory is open to all, whatever the creator's umask says.
// Someone else's link or special file under the name is refused, not
// followed or locked.  The lock files stay once made: the one there is
// opened first.
int OpenLockFile(const std::string& lockPath) {
  constexpr int kFlags = O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK;
  int fd = ::open(lockPath.c_str(), kFlags);
  if (fd < 0 && errno == ENOENT) {
    const int made = ::open(lockPath.c_str(), kFlags | O_CREAT | O_EXCL, 0666);
    if (made >= 0) {
      ShareWithTheDirectory(made, lockPath);
      return made;
    }
    // Made by another station in between.
    if (errno != EEXIST) return -1;
    fd = ::open(lockPath.c_str(), kFlags);
  }
  if (fd < 0) return -1;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// The claim, granted at once when it is held already.  One that is taken by
// someone else is Busy, or, when waitingText is given, waited for with the
// text on the status line.
Attempt Claim(const std::string& lockPath, const Text* waitingText = nullptr) {
  if (held().count(lockPath) != 0) return Attempt::Granted;
  const int fd = OpenLockFile(lockPath);
  if (fd < 0) return Attempt::Failed;
  Attempt result = Lock(fd, false);
  if (result == Attempt::Busy && waitingText != nullptr) {
    Notice(*waitingText);
    result = WaitForLock(fd);
    if (result != Attempt::GivenUp) Notice("");
  }
  if (result == Attempt::Granted) {
    held()[lockPath] = fd;
  } else {
    ::close(fd);
  }
  return result;
}

// A child made by fork shares the descriptors and with them the locks; it
// must neither believe it holds the claims nor keep them alive after this
// process has ended.  Closing its copies leaves the locks with the parent.
void ForgetClaimsInChild() {
  for (const auto& [path, fd] : held()) ::close(fd);
  held().clear();
}

const bool kForkHandled = (::pthread_atfork(nullptr, nullptr, &ForgetClaimsInChild), true);

void Release(const std::string& lockPath) {
  const auto it = held().find(lockPath);
  if (it == held().end()) return;
  // Closing the descriptor ends its lock.
  ::close(it->second);
  held().erase(it);
}

// The lock file of the claim that could not be taken, named for the operator.
void RefuseClaim(const Text& name, Long& r1) {
  RaiseLibraryMessage("Die Sperrdatei " + name + ".LCK kann nicht benutzt werden.");
  r1 = 0;
  DeliverLibraryMessages();
}

// Waits while the claim is taken by someone else, showing the text; r1 = 1
// once it is granted.  A lock file that cannot be used at all is not waited
// for: the claim is refused.
void ClaimWaiting(const std::string& lockPath, const Text& name, const Text& waitingText, Long& r1) {
  switch (Claim(lockPath, &waitingText)) {
    case Attempt::Granted: r1 = 1; return;
    case Attempt::GivenUp: EndRunNow();
    default: RefuseClaim(name, r1); return;
  }
}

std::string EnvelopeLockPath(const Text& name) { return config().envelopeDir + name + ".LCK"; }
std::string DataLockPath(const Text& name) { return config().dataDir + name + ".LCK"; }
std::string TempLockPath(const Text& name) { return config().tempDir + name + ".LCK"; }

void ClaimJobStore(const Text& name, Long& r1) {
  switch (Claim(EnvelopeLockPath(name))) {
    case Attempt::Granted: r1 = 1; return;
    case Attempt::Busy:
      RaiseLibraryMessage("Ein anderer Arbeitsplatz arbeitet gerade mit dem Job-Speicher.");
      r1 = 0;
      DeliverLibraryMessages();
      return;
    default: RefuseClaim(name, r1); return;
  }
}

}  // namespace

bool ClaimHeldHere(const std::string& lockPath) { return held().count(lockPath) != 0; }

void SetClaimWaitNotice(ClaimWaitNotice notice) { waitNotice = notice; }

void ReleaseAllClaims() {
  for (const auto& [path, fd] : held()) ::close(fd);
  held().clear();
}

}  // namespace runtime

void LockRequest(const Text& command, Long& r1, Long& r2, Long& r3) {
  r1 = r2 = r3 = 0;
  if (command.empty()) return;
  const char operation = command[0];
  const Text name = Trim(command.substr(1, 8));
  switch (operation) {
    case '2': {
      // The number is the last word of the command, however the name was padded.
      const Text words = Trim(command.substr(1));
      const Text number = words.substr(words.find_last_of(' ') == Text::npos ? 0 : words.find_last_of(' ') + 1);
      if (!number.empty() && number.find_first_not_of("0123456789") == Text::npos && number.size() <= 3) {
        CloseFile(static_cast<Int16>(std::stoi(number)));
      }
      r1 = 1;
      return;
    }
    case '5':
      runtime::ClaimWaiting(runtime::EnvelopeLockPath(name), name,
                            "Warte auf Freigabe der Auftragsdatei ENVELOP.FAX ...", r1);
      return;
    case '6': runtime::Release(runtime::EnvelopeLockPath(name)); return;
    case '7': runtime::ClaimJobStore(name, r1); return;
    case '8': runtime::Release(runtime::EnvelopeLockPath(name)); return;
    case '3':
      runtime::ClaimWaiting(runtime::DataLockPath(name), name, "Warte auf Freigabe der Datei " + name + " ...", r1);
      // What was read before the claim may have changed under another station's.
      if (r1 == 1) runtime::ForgetBufferedDataFile(name);
      return;
    case '4': runtime::Release(runtime::DataLockPath(name)); return;
    case '9':
      runtime::ClaimWaiting(runtime::TempLockPath(name), name, "Warte auf Freigabe der Datei " + name + ".TMP ...", r1);
      return;
    case '0': runtime::Release(runtime::TempLockPath(name)); return;
    default: return;
  }
}
