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
#include <stdexcept>
#include <thread>

#include "tests/core_handover_support.h"

namespace bridge_test {
namespace {

// Folds a waitpid status into one number: the exit status as it is, a death by signal as 128 plus
// its number, so SIGKILL gives 128 + 9 = 137. Neither case gives -1.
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
  // Only a failed fork shows here. A program that cannot be started still yields a process id, and
  // its status 126 or 127 comes out when the caller waits for it.
  if (pid < 0) throw std::runtime_error("fork failed");
  return pid;
}

std::vector<std::string> BridgeArgv(std::vector<std::string> args) {
  // The path holds a slash, so execvp takes this very binary and does not search PATH.
  args.insert(args.begin(), std::string(TXJOBQ_TOOLS_DIR) + "/faxbridge");
  return args;
}

// The machine's configuration files stay out of the tests' bridges.
std::vector<std::string> WithoutMachineConfig(std::vector<std::string> environment) {
  // These go in front because the child applies its entries in order with putenv: a test that
  // names one of the two variables itself comes later and wins.
  environment.insert(environment.begin(),
                     {"TXJOBQ_SYSTEM_CONFIG=/nonexistent/txjobq.conf", "XDG_CONFIG_HOME=/nonexistent"});
  return environment;
}

}  // namespace

Station::Station() {
  fs::create_directory(dir_ / "out");
  WriteSettings();
}

void Station::WriteSettings(const std::vector<std::string>& controlLines, int collect, const std::string& separator) {
  // The record carries a DOS path, while the files lie in out(). Args() therefore names the real
  // directory with --output-dir.
  harness::WriteFile(dir_ / "FAXINST", handover_test::SettingsRecord(controlLines, "C:\\OUT\\", collect, separator));
}

void Station::Hand(const std::string& name, const std::string& number, const std::string& shortName,
                   const std::string& document) const {
  // The two header lines are kControlLines with their placeholders filled in: number 123 and name
  // Meier give "@@+FAX 123@@" and "@@NAME Meier@@". A station with other templates needs its files
  // written differently.
  harness::WriteFile(out() / name, "@@+FAX " + number + "@@\r\n@@NAME " + shortName + "@@\r\n" + document);
}

std::vector<std::string> Station::Files(const std::string& folder) const {
  std::vector<std::string> names;
  const fs::path dir = folder.empty() ? out() : out() / folder;
  // A folder that does not exist counts as empty; directory_iterator would throw on it.
  if (!fs::exists(dir)) return names;
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.is_regular_file()) names.push_back(entry.path().filename().string());
  }
  // The directory is read in no fixed order, so sorting lets tests compare whole lists.
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> Station::Args() const {
  return {"--settings-dir", dir().string(), "--output-dir", out().string()};
}

fs::path WriteStandIn(const fs::path& dir, const std::string& scriptName, const fs::path& record,
                      const std::string& body) {
  const fs::path script = dir / scriptName;
  // The call is recorded before the PostScript check, so a call refused with status 9 leaves its
  // line too. Otherwise the script ends with the status of the last command in body.
  harness::WriteFile(script, "#!/bin/sh\nprintf '%s|%s\\n' \"$1\" \"$2\" >> '" + record.string() +
                                 "'\n[ \"$(head -c 4 \"$3\")\" = '%!PS' ] || exit 9\n" + body + "\n");
  fs::permissions(script, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
  return script;
}

std::vector<std::string> Lines(const fs::path& file) {
  std::vector<std::string> lines;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

Bridge::Bridge(const fs::path& logFile, std::vector<std::string> args, std::vector<std::string> environment)
    : log_(logFile), pid_(Spawn(BridgeArgv(std::move(args)), WithoutMachineConfig(std::move(environment)), logFile)) {}

Bridge::~Bridge() {
  // A negative status_ means the process has not been waited for; without this a test that fails
  // early would leave the bridge running.
  if (pid_ > 0 && status_ < 0) Stop(SIGKILL);
}

std::string Bridge::Log() const { return fs::exists(log_) ? harness::ReadFile(log_) : ""; }

Ended Bridge::Stop(int signal) {
  // Once the bridge has been waited for, its process id may belong to another process, so no
  // signal is sent and Wait() returns the kept status.
  if (status_ < 0) kill(pid_, signal);
  return Wait();
}

Ended Bridge::Wait() {
  if (status_ < 0) {
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    // The status is kept because a child can be waited for only once; later calls answer from
    // here.
    status_ = StatusOf(status);
  }
  return {status_, Log()};
}

Ended RunBridge(const fs::path& scratch, const std::vector<std::string>& args,
                const std::vector<std::string>& environment) {
  Bridge bridge(scratch / "bridge.log", args, environment);
  return bridge.Wait();
}

Ended RunProgram(const std::vector<std::string>& argv, const std::vector<std::string>& environment) {
  harness::TempDir scratch;
  const pid_t pid = Spawn(argv, environment, scratch / "output");
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // The output is read while scratch still exists; its directory belongs to this call.
  return {StatusOf(status), harness::ReadFile(scratch / "output")};
}

// The condition is tested before the clock, so it runs at least once even with a limit of zero. A
// slow done() is not cut short.
bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

}  // namespace bridge_test
