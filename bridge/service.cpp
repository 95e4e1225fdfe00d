// service.cpp - faxbridge's run.  FAXINST is read at start and again
// whenever it changes, so files are read back with the templates that the
// operator saved last.  While the fax server cannot be reached no file is
// taken: the one that found it down is back in the output directory, and
// after the pause the whole directory is looked at again.
#include "bridge/service.h"

#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <set>

#include "bridge/command.h"
#include "bridge/log.h"
#include "bridge/queue.h"
#include "core/jobstore.h"
#include "core/settings.h"
#include "rtlib/rtlib.h"
#include "runtime/config.h"

namespace bridge {
namespace {

constexpr int kRescanSeconds = 60;  // a look at the whole directory, should an event be lost

const char* const kUsage =
    "Usage: faxbridge [--output-dir DIR] [--settings-dir DIR] [--work-dir DIR] [--drive C=DIR]...\n"
    "                 [--once] [--engine hylafax|mgetty] [--command TEMPLATE] [--retry-on TEXT]...\n"
    "                 [--retry-after SECONDS] [--command-timeout SECONDS] [--syslog]\n"
    "Hands the spooler's output files NNNNNNNN.FAX to the fax server.\n"
    "TEMPLATE: the command's words with {number}, {name}, {file} and {id}.\n";

const char* const kVersion = "faxbridge 7.10\n";

struct Engine {
  const char* name;
  const char* command;
  const char* retryOn;
  const char* jobIdAfter;
};
const Engine kEngines[] = {
    {"hylafax", "sendfax -n -N -s a4 -i {name} -d {number} {file}", "Can not reach service", "request id is "},
    {"mgetty", "faxspool -D {name} {number} {file}", "", ""},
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

bool Seconds(const std::string& text, int& value) {
  if (text.empty() || text.size() > 6 || text.find_first_not_of("0123456789") != std::string::npos) return false;
  value = std::stoi(text);
  return value > 0;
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

// FAXINST as the library reads it for the spooler.
class SettingsFile {
 public:
  bool Load(std::string& why) {
    const Text path = SettingsPath();
    if (!FileExists(path)) {
      why = "there is no FAXINST in " + runtime::config().settingsDir + " (--settings-dir)";
      return false;
    }
    stamp_ = Stamp();
    ReadSettings();
    templates_ = TemplatesOf(Settings);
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
      LogLine("FAXINST changed but is not used: " + why, true);
    }
  }
  const Templates& templates() const { return templates_; }

 private:
  static std::string Stamp() {
    struct stat st {};
    if (stat(HostPath(SettingsPath()).c_str(), &st) != 0) return {};
    return std::to_string(st.st_ino) + ":" + std::to_string(st.st_size) + ":" + std::to_string(st.st_mtim.tv_sec) +
           "." + std::to_string(st.st_mtim.tv_nsec);
  }
  std::string stamp_;
  Templates templates_;
};

// The library's view of the settings directory and the drives, as the
// spooler would have them.
bool ConfigureLibrary(const BridgeOptions& o) {
  std::vector<std::string> args = {"faxbridge", "--settings-dir", o.settingsDir};
  for (const auto& d : o.drives) args.insert(args.end(), {"--drive", d});
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  if (runtime::ParseOptions(static_cast<int>(argv.size()), argv.data()) >= 0) return false;
  Shared.SettingsDir = runtime::config().settingsDir;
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

// Every file there, in order; false when the server was found unreachable.
bool TakeAll(const Bridge& b, Tally& tally) {
  for (const Result r : RecoverWorkFolder(b)) tally.Add(r);
  for (const auto& name : FilesToTake(b.folders)) {
    if (StopAsked()) return true;
    const Result r = TakeFile(b, name);
    tally.Add(r);
    if (r == Result::Waiting) return false;
  }
  return true;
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

int Watch(Bridge& b, SettingsFile& settings, const sigset_t& waitMask) {
  const int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd < 0 || inotify_add_watch(fd, b.folders.output.c_str(), IN_CREATE | IN_MOVED_TO | IN_CLOSE_WRITE) < 0) {
    return Fail("cannot watch " + b.folders.output);
  }
  using Clock = std::chrono::steady_clock;
  Tally tally;
  bool paused = !TakeAll(b, tally);
  Clock::time_point next = Clock::now() + std::chrono::seconds(paused ? b.retryAfterSeconds : kRescanSeconds);
  while (!StopAsked()) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now());
    const timespec wait{static_cast<time_t>(std::max<long long>(0, left.count()) / 1000),
                        static_cast<long>(std::max<long long>(0, left.count()) % 1000 * 1000000)};
    pollfd p{fd, POLLIN, 0};
    ppoll(&p, 1, &wait, &waitMask);
    if (StopAsked()) break;
    bool overflow = false;
    const auto names = ReadEvents(fd, overflow);
    settings.Refresh(b.templates);
    if (Clock::now() >= next || overflow) {
      paused = !TakeAll(b, tally);
      next = Clock::now() + std::chrono::seconds(paused ? b.retryAfterSeconds : kRescanSeconds);
      continue;
    }
    if (paused) continue;
    for (const auto& name : names) {
      if (StopAsked()) break;
      const Result r = TakeFile(b, name);
      if (r == Result::Waiting) {
        paused = true;
        next = Clock::now() + std::chrono::seconds(b.retryAfterSeconds);
        break;
      }
    }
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
    const Text path = Trim(TextOf(Settings.OutputPath));
    if (path.empty()) {
      why = "FAXINST gives no output path; name it with --output-dir";
      return false;
    }
    output = HostPath(path);
  }
  if (!MakeFolders(output, o.workDir.empty() ? output : o.workDir, b.folders, why)) return false;
  const Engine* engine = EngineNamed(o.engine);
  if (!SplitTemplate(o.command.empty() ? engine->command : o.command, b.submission.command, why)) return false;
  b.submission.retryOn = o.retryOn;
  if (o.command.empty() && *engine->retryOn != '\0') b.submission.retryOn.emplace_back(engine->retryOn);
  b.submission.jobIdAfter = o.command.empty() ? engine->jobIdAfter : "";
  b.submission.timeoutSeconds = o.commandTimeoutSeconds;
  b.retryAfterSeconds = o.once ? 0 : o.retryAfterSeconds;
  return true;
}

}  // namespace

std::vector<std::string> ConfigurationFileArguments() { return {}; }

int ParseBridgeOptions(const std::vector<std::string>& args, BridgeOptions& o) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--help") return std::fputs(kUsage, stdout), kExitDone;
    if (arg == "--version") return std::fputs(kVersion, stdout), kExitDone;
    if (arg == "--once") {
      o.once = true;
      continue;
    }
    if (arg == "--syslog") {
      o.syslog = true;
      continue;
    }
    if (i + 1 >= args.size()) return Fail("missing value for " + arg + "\n" + kUsage);
    const std::string& value = args[++i];
    if (arg == "--output-dir") o.outputDir = value;
    else if (arg == "--settings-dir") o.settingsDir = value;
    else if (arg == "--work-dir") o.workDir = value;
    else if (arg == "--drive") o.drives.push_back(value);
    else if (arg == "--engine") o.engine = value;
    else if (arg == "--command") o.command = value;
    else if (arg == "--retry-on") o.retryOn.push_back(value);
    else if (arg == "--retry-after") {
      if (!Seconds(value, o.retryAfterSeconds)) return Fail("--retry-after needs a number of seconds: " + value);
    } else if (arg == "--command-timeout") {
      if (!Seconds(value, o.commandTimeoutSeconds)) return Fail("--command-timeout needs a number of seconds: " + value);
    } else {
      return Fail("unknown option " + arg + "\n" + kUsage);
    }
  }
  if (EngineNamed(o.engine) == nullptr) return Fail("--engine is hylafax or mgetty: " + o.engine);
  return -1;
}

int RunBridge(const BridgeOptions& o) {
  if (o.syslog) UseSyslog();
  if (!ConfigureLibrary(o)) return kExitUsage;
  SettingsFile settings;
  Bridge b;
  std::string why;
  if (!MakeBridge(o, settings, b, why)) return Fail(why);
  const sigset_t waitMask = HoldStopSignals();
  if (!o.once) {
    LogLine("watching " + b.folders.output + " (" + b.submission.command.front() + ")");
    return Watch(b, settings, waitMask);
  }
  Tally tally;
  TakeAll(b, tally);
  return tally.ExitStatus();
}

}  // namespace bridge
