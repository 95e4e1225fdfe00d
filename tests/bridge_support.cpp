// bridge_support.cpp - faxbridge in a process of its own for the tests.
#include "tests/bridge_support.h"
#include "tests/childprocess.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "tests/core_handover_support.h"

namespace bridge_test {
namespace {

// Turns the status from waitpid into one number as a shell does: an exit with 75 gives 75, an end
// by SIGKILL gives 128 + 9 = 137. Bridge relies on an ended process never giving a negative
// number, because that stands for "not yet waited for".
int StatusOf(int waitStatus) {
  if (WIFEXITED(waitStatus)) return WEXITSTATUS(waitStatus);
  if (WIFSIGNALED(waitStatus)) return 128 + WTERMSIG(waitStatus);
  return -1;
}

// Starts argv with its output in logFile; the child has a process group of
// its own so that a test can stop it with everything it started.
pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
            const fs::path& logFile) {
  child_process::Options options;
  options.environment = environment;
  options.ownProcessGroup = true;
  const pid_t pid = child_process::Start(argv, logFile, options);
  // Thrown out of the constructor of Bridge too, so no Bridge object exists without a process.
  if (pid < 0) throw std::runtime_error("fork failed");
  return pid;
}

std::vector<std::string> BridgeArgv(std::vector<std::string> args) {
  args.insert(args.begin(), std::string(TXJOBQ_TOOLS_DIR) + "/faxbridge");
  return args;
}

// Puts the words of launcher in front of the command, so that the launcher starts it; an empty
// launcher leaves the command as it is. FaxLine::Enter gives such a launcher.
std::vector<std::string> Launched(const std::vector<std::string>& launcher, std::vector<std::string> argv) {
  argv.insert(argv.begin(), launcher.begin(), launcher.end());
  return argv;
}

// The machine's configuration files stay out of the tests' bridges.
std::vector<std::string> WithoutMachineConfig(std::vector<std::string> environment) {
  environment.insert(environment.begin(),
                     {"TXJOBQ_SYSTEM_CONFIG=/nonexistent/txjobq.conf", "XDG_CONFIG_HOME=/nonexistent"});
  return environment;
}

}  // namespace

// The output directory lies inside the station's directory, which lets Publish write beside it and
// rename within one file system.
Station::Station() {
  fs::create_directory(dir_ / "out");
  WriteSettings();
}

// Replaces FAXINST as the operator's saving does, also while a bridge is watching. The record
// names a DOS path as the output directory; the bridge is told the real one by --output-dir in
// Args.
void Station::WriteSettings(const std::vector<std::string>& controlLines, int collect, const std::string& separator) {
  harness::WriteFile(dir_ / "FAXINST", handover_test::SettingsRecord(controlLines, "C:\\OUT\\", collect, separator));
}

void Station::Hand(const std::string& name, const std::string& number, const std::string& shortName,
                   const std::string& document) const {
  // Written beside the folder and renamed into it, whole, as the hand-over
  // publishes a file: a watching bridge that takes files at once (settle 0)
  // would otherwise find it empty.
  Publish(name, "@@+FAX " + number + "@@\r\n@@NAME " + shortName + "@@\r\n" + document);
}

void Station::Publish(const std::string& name, const std::string& content) const {
  // The staged file lies in the parent of the output directory, so a watching bridge does not see
  // it. The rename then makes the file appear with its full content in one step.
  const fs::path staged = dir() / (name + ".staged");
  harness::WriteFile(staged, content);
  fs::rename(staged, out() / name);
}

// An empty folder name means the output directory itself. A folder that is not there counts as
// empty, since tests ask for sent/ before the bridge has made it. The names are sorted because a
// directory is read in no fixed order.
std::vector<std::string> Station::Files(const std::string& folder) const {
  std::vector<std::string> names;
  const fs::path dir = folder.empty() ? out() : out() / folder;
  if (!fs::exists(dir)) return names;
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.is_regular_file()) names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> Station::Args() const {
  return {"--settings-dir", dir().string(), "--output-dir", out().string()};
}

// Unlike a program that searches for its last argument, this script has fixed places: the first
// two arguments are noted as "first|second" and the third must be a PostScript file, or the script
// ends with 9 before body runs.
fs::path WriteStandIn(const fs::path& dir, const std::string& scriptName, const fs::path& record,
                      const std::string& body) {
  const fs::path script = dir / scriptName;
  harness::WriteFile(script, "#!/bin/sh\nprintf '%s|%s\\n' \"$1\" \"$2\" >> '" + record.string() +
                                 "'\n[ \"$(head -c 4 \"$3\")\" = '%!PS' ] || exit 9\n" + body + "\n");
  fs::permissions(script, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
  return script;
}

// A file that cannot be opened gives no lines. A last line without its line end is counted too, so
// a record read while it is being written may end in a partial line.
std::vector<std::string> Lines(const fs::path& file) {
  std::vector<std::string> lines;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The program starts at once, in the initialiser of pid_. Its arguments are wrapped from the
// inside out: the path of faxbridge is put first, and then the launcher before that.
Bridge::Bridge(const fs::path& logFile, std::vector<std::string> args, std::vector<std::string> environment,
               const std::vector<std::string>& launcher)
    : log_(logFile),
      pid_(Spawn(Launched(launcher, BridgeArgv(std::move(args))), WithoutMachineConfig(std::move(environment)),
                 logFile)) {}

// A failed ASSERT leaves the test early, and this keeps the bridge from running on after it. Once
// Stop or Wait has stored a status there is nothing left to end.
Bridge::~Bridge() {
  if (pid_ > 0 && status_ < 0) Stop(SIGKILL);
}

// Can be read while the bridge runs, and is empty until the log file exists.
std::string Bridge::Log() const { return fs::exists(log_) ? harness::ReadFile(log_) : ""; }

Ended Bridge::Stop(int signal) {
  // No signal is sent once the process has been waited for, since the system may have given its
  // number to another process by then.
  if (status_ < 0) kill(pid_, signal);
  return Wait();
}

Ended Bridge::Wait() {
  // The status is fetched only once and then kept; a second waitpid for the same child would fail.
  // Stop and Wait can therefore be called repeatedly and in either order.
  if (status_ < 0) {
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    status_ = StatusOf(status);
  }
  return {status_, Log()};
}

// Waits without a time limit, so it suits only a bridge that ends by itself, as with --once or
// with options it refuses.
Ended RunBridge(const fs::path& scratch, const std::vector<std::string>& args,
                const std::vector<std::string>& environment, const std::vector<std::string>& launcher) {
  Bridge bridge(scratch / "bridge.log", args, environment, launcher);
  return bridge.Wait();
}

// The output is read before scratch goes out of scope and removes it. The environment is passed as
// given, without the settings that keep the machine's configuration away from a bridge.
Ended RunProgram(const std::vector<std::string>& argv, const std::vector<std::string>& environment) {
  harness::TempDir scratch;
  const pid_t pid = Spawn(argv, environment, scratch / "output");
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return {StatusOf(status), harness::ReadFile(scratch / "output")};
}

bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  // done is asked before the clock is looked at, so it is called at least once even with a limit
  // of zero, and once more after the last sleep. The steady clock keeps a change of the system
  // time from shortening or stretching the wait.
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

namespace {

const char* const kUnshare = "/usr/bin/unshare";
const char* const kNsenter = "/usr/bin/nsenter";
const std::string kLineScript = std::string(TXJOBQ_SOURCE_DIR) + "/tests/faxline.sh";

// Ended, or only waiting for its parent to reap it.
bool Gone(pid_t pid) {
  // The line reads like "812 (sh) S 1 ...", with the state after the name in brackets. The name
  // may itself hold brackets or blanks, hence the search for the last ") "; the state is the
  // character two places on.
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  // No such entry in /proc means that the process has ended and has been reaped.
  if (!std::getline(stat, text)) return true;
  const auto state = text.rfind(") ");
  return state == std::string::npos || text[state + 2] == 'Z' || text[state + 2] == 'X';
}

// Returns the first reason why a fax line cannot be set up here, or an empty string if it can. The
// cheap checks come first, and the trial of the namespaces runs unshare only after it is known to
// be there.
std::string Probe() {
  if (geteuid() != 0) return "a fax line needs root (private namespaces and mounts, daemons that run as uucp)";
  for (const char* program : {kUnshare, kNsenter, "/usr/sbin/ip"}) {
    if (access(program, X_OK) != 0) return std::string(program) + " is missing (util-linux, iproute2)";
  }
  for (const char* program : {"/usr/sbin/faxq", "/usr/sbin/hfaxd", "/usr/bin/sendfax", "/usr/bin/faxstat"}) {
    if (access(program, X_OK) != 0) {
      return std::string(program) + " is missing: install hylafax-server and hylafax-client (tools/setup.sh)";
    }
  }
  // Tried out and not derived from being root, because a container can refuse namespaces even to
  // root.
  const Ended probe = RunProgram({kUnshare, "--mount", "--net", "--pid", "--fork", "--mount-proc", "/bin/true"});
  if (probe.status != 0) return "this machine gives no private mount, network and pid namespaces: " + probe.log;
  return "";
}

}  // namespace

std::string FaxLine::Unavailable() {
  // Probed once for the whole test process, as the probe starts a program; later calls return the
  // stored answer.
  static const std::string why = Probe();
  return why;
}

// The path is made absolute because it is handed to a script that need not run in the same working
// directory. A failure here does not throw: it is kept in error_, which StartServer and StartModem
// return.
FaxLine::FaxLine(const fs::path& scratch) : dir_(fs::absolute(scratch) / "line") {
  fs::create_directories(dir_);
  child_process::Options options;
  // A test process that ends however it ends takes the line with it: unshare
  // is killed with it and kills the first process of the namespaces.
  options.endWithParent = true;
  unshare_ = child_process::Start({kUnshare, "--mount", "--net", "--pid", "--fork", "--mount-proc",
                                   "--kill-child", kLineScript, "init", dir_.string()},
                                  dir_ / "init.log", options);
  if (unshare_ < 0) {
    error_ = "fork failed";
    return;
  }
  // Ends early when unshare itself has ended, so that a failed start does not cost the full
  // minute. A true result thus means "ready or dead", and the file is looked for again below.
  const bool ready = WaitUntil(
      [&] { return fs::exists(dir_ / "ready") || waitpid(unshare_, nullptr, WNOHANG) == unshare_; },
      std::chrono::seconds(60));
  if (!ready || !fs::exists(dir_ / "ready")) {
    error_ = "the line's namespaces were not made: " + Logs();
    return;
  }
  // With --fork, unshare stays outside and its only child is process 1 of the new namespaces. The
  // kernel lists that child here with its number as seen from outside, which is the one nsenter
  // needs as its target.
  std::ifstream children("/proc/" + std::to_string(unshare_) + "/task/" + std::to_string(unshare_) + "/children");
  if (!(children >> init_)) error_ = "the first process of the line is not found";
}

FaxLine::~FaxLine() {
  if (unshare_ <= 0) return;
  // unshare ignores SIGTERM while it waits; its end kills the first process,
  // whose end the kernel waits out with every process of the namespace.
  kill(unshare_, SIGKILL);
  while (waitpid(unshare_, nullptr, 0) < 0 && errno == EINTR) {
  }
  // The first process is no child of the test, so waitpid cannot be used for it and its state is
  // polled through /proc.
  if (init_ > 0) WaitUntil([&] { return Gone(init_); }, std::chrono::seconds(30));
}

// Runs one action of the script inside the line's namespaces. The line's directory goes between
// the action and its arguments: {"stop", "server"} calls the script with "stop", the directory and
// "server". Without a running line the status is -1 and the log is the stored error.
Ended FaxLine::Action(const std::vector<std::string>& actionAndArgs) const {
  if (init_ <= 0) return {-1, error_};
  std::vector<std::string> argv = {kNsenter, "--target", std::to_string(init_), "--mount", "--net", "--pid", "--",
                                   kLineScript, actionAndArgs.at(0), dir_.string()};
  argv.insert(argv.end(), actionAndArgs.begin() + 1, actionAndArgs.end());
  return RunProgram(argv);
}

// Joins the network only. A program started this way reaches the line's localhost but keeps the
// machine's view of files and processes, so paths in a test's scratch directory stay valid for it.
std::vector<std::string> FaxLine::Enter() const {
  return {kNsenter, "--target", std::to_string(init_), "--net", "--"};
}

Ended FaxLine::Client(const std::vector<std::string>& argv, const fs::path& home) const {
  return RunProgram(Launched(Enter(), argv), {"HOME=" + home.string(), "FAXSERVER=localhost"});
}

fs::path FaxLine::LogOf(const std::string& daemon) const { return dir_ / "log" / (daemon + ".log"); }

// Collects what there is for an error message. It skips files that are missing, so it can be
// called at any stage of a failed start.
std::string FaxLine::Logs() const {
  std::string text;
  std::vector<fs::path> files = {dir_ / "init.log"};
  if (fs::exists(dir_ / "log")) {
    for (const auto& entry : fs::directory_iterator(dir_ / "log")) files.push_back(entry.path());
  }
  for (const auto& file : files) {
    if (fs::exists(file)) text += "\n--- " + file.filename().string() + ":\n" + harness::ReadFile(file);
  }
  return text;
}

// An empty string means success here and in the other start and stop methods; anything else is
// text for the test's failure message.
std::string FaxLine::StartServer(const std::string& listen) {
  if (!error_.empty()) return error_;
  const Ended started = Action({"server", listen});
  if (started.status != 0) return "the fax server did not start: " + started.log + Logs();
  std::string status;
  // The start action returning 0 does not yet mean that clients are served, so faxstat is asked
  // until it shows both the scheduler and a running state. status lives outside the lambda to keep
  // the last answer for the message.
  const bool running = WaitUntil(
      [&] {
        status = Client({"/usr/bin/faxstat", "-h", "localhost", "-s"}, dir_).log;
        return status.find("scheduler on") != std::string::npos && status.find(": Running") != std::string::npos;
      },
      std::chrono::seconds(60));
  return running ? "" : "the fax server does not answer: " + status + Logs();
}

std::string FaxLine::StopServer() {
  const Ended stopped = Action({"stop", "server"});
  return stopped.status == 0 ? "" : stopped.log;
}

// The server has to be started first: readiness is asked of it through faxstat, and without it the
// wait runs out after a minute.
std::string FaxLine::StartModem(const Modem& modem) {
  if (!error_.empty()) return error_;
  const Ended started = Action({"modem", modem.device, std::to_string(modem.port), std::to_string(modem.peerPort),
                                std::to_string(modem.ringsBeforeAnswer), modem.identifier});
  if (started.status != 0) return "the modem " + modem.device + " did not start: " + started.log + Logs();
  std::string status;
  const bool idle = WaitUntil(
      [&] {
        status = Client({"/usr/bin/faxstat", "-h", "localhost"}, dir_).log;
        std::istringstream lines(status);
        for (std::string line; std::getline(lines, line);) {
          // The blank after the device name keeps one name from matching a longer one that begins
          // with it, as ttyS1 would match ttyS10. Both texts must be on the same line, so another
          // modem that is idle does not count.
          if (line.find("Modem " + modem.device + " ") != std::string::npos &&
              line.find("Running and idle") != std::string::npos)
            return true;
        }
        return false;
      },
      std::chrono::seconds(60));
  return idle ? "" : "the modem " + modem.device + " is not ready: " + status + Logs();
}

std::string FaxLine::StopModem(const std::string& device) {
  const Ended stopped = Action({"stop", device});
  return stopped.status == 0 ? "" : stopped.log;
}

}  // namespace bridge_test
