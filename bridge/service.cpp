// service.cpp - faxbridge's run.  FAXINST is read at start and again
// whenever it changes, so files are read back with the templates that the
// operator saved last.  While the fax server cannot be reached no file is
// taken: the one that found it down is back in the output directory, and
// after the pause the whole directory is looked at again.
#include "bridge/service.h"

#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <map>
#include <optional>
#include <set>

#include "bridge/command.h"
#include "bridge/log.h"
#include "bridge/postscript.h"
#include "bridge/queue.h"
#include "formats/faxinst.h"
#include "formats/fixedtexts.h"
#include "rtlib/rtlib.h"
#include "runtime/base/config.h"
#include "runtime/base/paths.h"

namespace bridge {
namespace {

constexpr int kRescanSeconds = 60;   // a look at the whole directory, should an event be lost
constexpr std::size_t kBatch = 256;  // names read from the directory at a time

// sendfax's protocol trace (-vv) shows whether the job was handed in
// before an answer broke off; its answers are read by their reply codes.
// faxspool only puts the job into this machine's own queue.
struct Engine {
  const char* name;
  const char* command;
  const char* remoteCommand;  // with --host; none where the engine is local
  const char* retryOn;
  const char* jobIdAfter;
  bool hylafax;
};
const Engine kEngines[] = {
    {"hylafax", "sendfax -vv -n -N -s a4 -i {name} -d {number} {file}",
     "sendfax -h {host} -vv -n -N -s a4 -i {name} -d {number} {file}", "Can not reach service", "request id is ",
     true},
    {"mgetty", "faxspool -D {name} {number} {file}", nullptr, "", "", false},
};

const Engine* EngineNamed(const std::string& name) {
  for (const Engine& e : kEngines) {
    if (name == e.name) return &e;
  }
  return nullptr;
}

int Fail(const std::string& message) {
  LogLine(message, true);
  return kExitUsage;
}

volatile sig_atomic_t stopSignal = 0;
void NoteStop(int signal) { stopSignal = signal; }

// SIGTERM, SIGINT and SIGHUP are held back while a file is worked on and
// only let through while the bridge waits.
sigset_t HoldStopSignals() {
  struct sigaction action {};
  action.sa_handler = NoteStop;
  sigemptyset(&action.sa_mask);
  sigset_t stops, previous;
  sigemptyset(&stops);
  for (const int s : {SIGTERM, SIGINT, SIGHUP}) {
    sigaction(s, &action, nullptr);
    sigaddset(&stops, s);
  }
  sigprocmask(SIG_BLOCK, &stops, &previous);
  return previous;
}

bool StopAsked() {
  if (stopSignal != 0) return true;
  sigset_t pending;
  sigpending(&pending);
  return sigismember(&pending, SIGTERM) || sigismember(&pending, SIGINT) || sigismember(&pending, SIGHUP);
}

// FAXINST as the spooler reads it.
class SettingsFile {
 public:
  bool Load(std::string& why) {
    const Text path = SettingsPath();
    if (!FileExists(path)) {
      why = "there is no FAXINST in " + runtime::config().settingsDir + " (--settings-dir)";
      return false;
    }
    stamp_ = Stamp();
    if (ReadFaxInst(record_) != FaxInstRead::kRead) SetDefaultFaxInst(record_);
    templates_ = TemplatesOf(record_);
    if (!NamesTheNumber(templates_)) {
      why = "no control line of FAXINST holds #FAX, so the fax numbers cannot be read from the files";
      return false;
    }
    return true;
  }
  // Read again when the file changed; a change the bridge cannot use keeps
  // the templates it had.
  void Refresh(Templates& templates) {
    if (Stamp() == stamp_) return;
    std::string why;
    if (Load(why)) {
      templates = templates_;
      LogLine("FAXINST read again");
    } else {
      LogLine("FAXINST changed but is not used: " + why, Priority::Wait);
    }
  }
  const Templates& templates() const { return templates_; }
  const FaxSettings& record() const { return record_; }

 private:
  static std::string Stamp() {
    struct stat st {};
    if (stat(HostPath(SettingsPath()).c_str(), &st) != 0) return {};
    return std::to_string(st.st_ino) + ":" + std::to_string(st.st_size) + ":" + std::to_string(st.st_mtim.tv_sec) +
           "." + std::to_string(st.st_mtim.tv_nsec);
  }
  std::string stamp_;
  FaxSettings record_{};
  Templates templates_;
};

// The library's view of the settings directory and the drives, as the
// spooler would have them.
// The settings directory defaults to the envelope directory there too.
bool ConfigureLibrary(const BridgeOptions& o, std::string& why) {
  runtime::Config& c = runtime::config();
  const std::string& settings = !o.settingsDir.empty() ? o.settingsDir : !o.envelopeDir.empty() ? o.envelopeDir : ".";
  c.settingsDir = runtime::AbsoluteDirectory(settings);
  for (const auto& d : o.drives) {
    if (d.size() < 3 || d[1] != '=' || !std::isalpha(static_cast<unsigned char>(d[0]))) {
      why = "--drive needs LETTER=DIR, e.g. --drive C=/srv/dos: " + d;
      return false;
    }
    c.drives[static_cast<char>(std::toupper(static_cast<unsigned char>(d[0])))] =
        runtime::AbsoluteDirectory(d.substr(2));
  }
  Shared.SettingsDir = c.settingsDir;
  return true;
}

struct Tally {
  int sent = 0, failed = 0, waiting = 0;
  void Add(Result r) {
    if (r == Result::Sent) ++sent;
    if (r == Result::Failed) ++failed;
    if (r == Result::Waiting) ++waiting;
  }
  int ExitStatus() const { return failed > 0 ? kExitFailed : waiting > 0 ? kExitWaiting : kExitDone; }
};

using Clock = std::chrono::steady_clock;

// The files seen and when each may be taken: the hand-over writes a file in
// several steps and appends the next job of a collected fax to it, so a file
// is only taken once it has not changed for the settle time.
class Pending {
 public:
  Pending(const Folders& folders, int settleSeconds) : folders_(folders), settle_(settleSeconds) {}

  void Note(const std::string& name) {
    const auto due = DueOf(name, Clock::now());
    if (due)
      due_[name] = *due;
    else
      due_.erase(name);
  }
  // The next names of the directory after cursor, a batch at a time so that
  // the memory does not grow with the files; false when there are none.
  bool NoteNextBatch(std::string& cursor) {
    const auto names = FilesToTake(folders_, cursor, kBatch);
    for (const auto& name : names) Note(name);
    if (names.empty()) return false;
    cursor = names.back();
    return true;
  }
  void Clear() { due_.clear(); }
  bool empty() const { return due_.empty(); }
  std::size_t size() const { return due_.size(); }

  // The files due now that are still unchanged, in name order; a file that
  // changed meanwhile gets a new time.
  std::vector<std::string> TakeDue() {
    std::vector<std::string> names;
    const auto now = Clock::now();
    for (auto it = due_.begin(); it != due_.end();) {
      if (it->second > now) {
        ++it;
        continue;
      }
      const auto due = DueOf(it->first, now);
      if (due && *due <= now) names.push_back(it->first);
      if (due && *due > now) {
        it->second = *due;
        ++it;
      } else {
        it = due_.erase(it);
      }
    }
    return names;
  }
  std::optional<Clock::time_point> Earliest() const {
    std::optional<Clock::time_point> earliest;
    for (const auto& [name, due] : due_) {
      if (!earliest || due < *earliest) earliest = due;
    }
    return earliest;
  }
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& [name, due] : due_) names.push_back(name);
    return names;
  }

 private:
  // When the file will have been unchanged for the settle time; none for a
  // name that is no output file (any more).
  std::optional<Clock::time_point> DueOf(const std::string& name, Clock::time_point now) const {
    if (!IsFaxFileName(name)) return std::nullopt;
    struct stat st {};
    if (lstat((folders_.output + name).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    timespec wall{};
    clock_gettime(CLOCK_REALTIME, &wall);
    const auto age = std::chrono::seconds(wall.tv_sec - st.st_mtim.tv_sec) +
                     std::chrono::nanoseconds(wall.tv_nsec - st.st_mtim.tv_nsec);
    const auto left = std::chrono::duration_cast<Clock::duration>(std::chrono::seconds(settle_) - age);
    return now + std::max(left, Clock::duration::zero());
  }

  const Folders& folders_;
  int settle_;
  std::map<std::string, Clock::time_point> due_;
};

// Takes the files that are due; false when the server was found unreachable.
bool TakeDue(const Bridge& b, Pending& pending, Tally& tally) {
  for (const auto& name : pending.TakeDue()) {
    if (StopAsked()) return true;
    const Result r = TakeFile(b, name);
    tally.Add(r);
    if (r == Result::Waiting) {
      pending.Clear();
      return false;
    }
  }
  return true;
}

// Waits for an event, a stop or the time; the stop signals get through only here.
void WaitFor(int fd, Clock::time_point until, const sigset_t& waitMask) {
  const auto left =
      std::max<long long>(0, std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count());
  const timespec wait{static_cast<time_t>(left / 1000), static_cast<long>(left % 1000 * 1000000)};
  pollfd p{fd, POLLIN, 0};
  ppoll(&p, fd < 0 ? 0 : 1, &wait, &waitMask);
}

// --once: what is there now, each file as soon as it has settled; a file
// still being written when the others of its batch are done is left for
// the next run.
int TakeOnce(const Bridge& b, int settleSeconds, const sigset_t& waitMask) {
  Tally tally;
  for (const Result r : RecoverWorkFolder(b)) tally.Add(r);
  NameLeftSpoolerFiles(b.folders);
  Pending pending(b.folders, settleSeconds);
  std::string cursor;
  bool more = true;
  auto giveUp = Clock::now();
  while (!StopAsked()) {
    if (more && pending.empty()) {
      more = pending.NoteNextBatch(cursor);
      giveUp = Clock::now() + std::chrono::seconds(settleSeconds) + std::chrono::seconds(1);
    }
    if (pending.empty() || !TakeDue(b, pending, tally)) break;
    const auto earliest = pending.Earliest();
    if (!earliest) continue;
    if (*earliest > giveUp) {
      for (const auto& name : pending.Names()) LogFile(name, "still being written; left for the next run");
      pending.Clear();
      continue;
    }
    WaitFor(-1, *earliest, waitMask);
  }
  return tally.ExitStatus();
}

// The names events announce, each once.
std::set<std::string> ReadEvents(int fd, bool& overflow) {
  std::set<std::string> names;
  alignas(inotify_event) char buffer[16 * 1024];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    for (ssize_t at = 0; at < n;) {
      const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
      if (e->mask & IN_Q_OVERFLOW) overflow = true;
      if (e->len > 0) names.insert(e->name);
      at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
    }
  }
  return names;
}

// Watching: events note the files, a look at the whole directory every
// minute catches what an event missed, and while the fax server cannot be
// reached only that look (after the retry pause) takes files again.
int Watch(Bridge& b, SettingsFile& settings, int settleSeconds, const sigset_t& waitMask) {
  const int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd < 0 || inotify_add_watch(fd, b.folders.output.c_str(), IN_CREATE | IN_MOVED_TO | IN_CLOSE_WRITE) < 0) {
    return Fail("cannot watch " + b.folders.output);
  }
  Tally tally;
  Pending pending(b.folders, settleSeconds);
  auto next = Clock::now();  // the look at the whole directory
  bool paused = false;
  bool scanning = false;  // the look is under way, a batch at a time
  std::string cursor;
  while (!StopAsked()) {
    bool overflow = false;
    const auto names = ReadEvents(fd, overflow);
    settings.Refresh(b.templates);
    if (Clock::now() >= next || overflow) {
      for (const Result r : RecoverWorkFolder(b)) tally.Add(r);
      NameLeftSpoolerFiles(b.folders);
      cursor.clear();
      scanning = true;
      paused = false;
      next = Clock::now() + std::chrono::seconds(kRescanSeconds);
    }
    if (!paused) {
      for (const auto& name : names) pending.Note(name);
    }
    if (scanning && pending.size() < kBatch) scanning = pending.NoteNextBatch(cursor);
    if (!paused && !TakeDue(b, pending, tally)) {
      paused = true;
      scanning = false;
      next = Clock::now() + std::chrono::seconds(b.retryAfterSeconds);
    }
    const auto earliest = pending.Earliest();
    const bool nextBatch = scanning && pending.size() < kBatch;
    const auto wake = nextBatch ? Clock::now() : earliest && *earliest < next ? *earliest : next;
    WaitFor(fd, wake, waitMask);
  }
  close(fd);
  LogLine("stopped");
  return kExitDone;
}

bool MakeBridge(const BridgeOptions& o, SettingsFile& settings, Bridge& b, std::string& why) {
  if (!settings.Load(why)) return false;
  b.templates = settings.templates();
  std::string output = o.outputDir;
  if (output.empty()) {
    const Text path = Trim(TextOf(settings.record().OutputPath));
    if (path.empty()) {
      why = "FAXINST gives no output path; name it with --output-dir";
      return false;
    }
    output = HostPath(path);
  }
  if (!MakeFolders(output, o.workDir.empty() ? output : o.workDir, b.folders, why)) return false;
  const Engine* engine = EngineNamed(o.engine);
  if (!o.host.empty() && engine->remoteCommand == nullptr) {
    why = std::string("--engine ") + engine->name + " submits to this machine only; --host is for --engine hylafax";
    return false;
  }
  if (!o.host.empty() && !HostUsable(o.host, why)) return false;
  const char* ownCommand = o.host.empty() ? engine->command : engine->remoteCommand;
  if (!SplitTemplate(o.command.empty() ? ownCommand : o.command, b.submission.command, why)) return false;
  const bool namesHost = NamesPlaceholder(b.submission.command, "{host}");
  if (namesHost != !o.host.empty()) {
    why = namesHost ? "the command template names {host}, but no --host is given"
                    : "--host needs {host} in the command template, e.g. sendfax -h {host} ...";
    return false;
  }
  b.submission.host = o.host;
  b.submission.hylafax = engine->hylafax;
  b.submission.retryOn = o.retryOn;
  // The engine's way of reading answers holds for a command of one's own
  // too (sendfax with other options, say); an answer without those texts
  // is logged by its first line.
  if (*engine->retryOn != '\0') b.submission.retryOn.emplace_back(engine->retryOn);
  b.submission.jobIdAfter = engine->jobIdAfter;
  b.submission.timeoutSeconds = o.commandTimeoutSeconds;
  b.submission.durable = o.durable;
  b.retryAfterSeconds = o.once ? 0 : o.retryAfterSeconds;
  return true;
}

}  // namespace

bool IsEngine(const std::string& name) { return EngineNamed(name) != nullptr; }

int RunBridge(const BridgeOptions& o) {
  if (o.syslog) UseSyslog();
  std::string why;
  if (!ConfigureLibrary(o, why)) return Fail(why);
  SettingsFile settings;
  Bridge b;
  if (!MakeBridge(o, settings, b, why)) return Fail(why);
  PreparePostScript();
  const sigset_t waitMask = HoldStopSignals();
  int status = kExitDone;
  if (o.once) {
    status = TakeOnce(b, o.settleSeconds, waitMask);
  } else {
    LogLine("watching " + b.folders.output + " (" + b.submission.command.front() + ")");
    status = Watch(b, settings, o.settleSeconds, waitMask);
  }
  StopRunner();
  return status;
}

}  // namespace bridge
