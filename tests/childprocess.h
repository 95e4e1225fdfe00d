// childprocess.h - a program that a test or a benchmark starts in the
// background, its output (stdout and stderr) in a log file, its input
// /dev/null.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

extern char** environ;

namespace child_process {

struct Options {
  std::vector<std::string> environment;  // NAME=VALUE, added to the test's own
  bool appendToLog = false;              // else the log starts empty
  std::string workingDirectory;          // empty: the test's own
  bool ownProcessGroup = false;          // so that it can be stopped with all it started
  bool endWithParent = false;            // SIGKILL when the starting thread ends
};

// The program's path: argv[0] itself when it holds a slash, else the first
// executable of that name on PATH (argv[0] unchanged when there is none).
inline std::string ProgramPath(const std::string& name) {
  if (name.find('/') != std::string::npos) return name;
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
  for (std::size_t start = 0; start <= dirs.size();) {
    std::size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    const std::string dir = end > start ? dirs.substr(start, end - start) : ".";
    const std::string candidate = dir + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return name;
}

// The test's environment with the additions, NAME=VALUE each.
inline std::vector<std::string> Environment(const std::vector<std::string>& additions) {
  std::map<std::string, std::string> values;
  const auto put = [&](const std::string& entry) {
    const auto eq = entry.find('=');
    if (eq != std::string::npos) values[entry.substr(0, eq)] = entry;
  };
  for (char** entry = environ; *entry != nullptr; ++entry) put(*entry);
  for (const auto& entry : additions) put(entry);
  std::vector<std::string> list;
  for (auto& [name, entry] : values) list.push_back(std::move(entry));
  return list;
}

// The child's process id; it is found by PATH when argv[0] holds no slash.
// A child that cannot set up its log or directory ends with status 126, one
// whose program cannot be started with 127.  Everything the child needs is
// made before the fork: a test that starts programs from several threads
// must not allocate in the child, where another thread may have held the
// allocator's lock at the moment of the fork.
inline pid_t Start(const std::vector<std::string>& argv, const std::filesystem::path& logFile,
                   const Options& options = {}) {
  const std::string program = ProgramPath(argv.at(0));
  std::vector<std::string> environment = Environment(options.environment);
  std::vector<char*> args, envp;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (auto& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);
  const std::string log = logFile.string();
  const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (options.appendToLog ? O_APPEND : O_TRUNC);
  const pid_t parent = getpid();

  const pid_t pid = fork();
  if (pid == 0) {
    if (options.ownProcessGroup) setpgid(0, 0);
    if (options.endWithParent && (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent)) _exit(126);
    const int out = open(log.c_str(), flags, 0644);
    const int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (out < 0 || in < 0) _exit(126);
    if (!options.workingDirectory.empty() && chdir(options.workingDirectory.c_str()) != 0) _exit(126);
    dup2(in, 0);
    dup2(out, 1);
    dup2(out, 2);
    execve(program.c_str(), args.data(), envp.data());
    _exit(127);
  }
  if (pid > 0 && options.ownProcessGroup) setpgid(pid, pid);
  return pid;
}

}  // namespace child_process
