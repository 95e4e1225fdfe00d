// childprocess.h - a program that a test or a benchmark starts in the
// background, its output (stdout and stderr) in a log file, its input
// /dev/null.
#pragma once

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace child_process {

struct Options {
  std::vector<std::string> environment;  // NAME=VALUE, added to the test's own
  bool appendToLog = false;              // else the log starts empty
  std::string workingDirectory;          // empty: the test's own
  bool ownProcessGroup = false;          // so that it can be stopped with all it started
};

// The child's process id; it is found by PATH when argv[0] holds no slash.
// A child that cannot set up its log or directory ends with status 126, one
// whose program cannot be started with 127.
inline pid_t Start(const std::vector<std::string>& argv, const std::filesystem::path& logFile,
                   const Options& options = {}) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (options.ownProcessGroup) setpgid(0, 0);
    const int log = open(logFile.c_str(), O_WRONLY | O_CREAT | (options.appendToLog ? O_APPEND : O_TRUNC), 0644);
    const int in = open("/dev/null", O_RDONLY);
    if (log < 0 || in < 0) _exit(126);
    if (!options.workingDirectory.empty() && chdir(options.workingDirectory.c_str()) != 0) _exit(126);
    dup2(in, 0);
    dup2(log, 1);
    dup2(log, 2);
    for (const auto& e : options.environment) putenv(const_cast<char*>(e.c_str()));
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  if (pid > 0 && options.ownProcessGroup) setpgid(pid, pid);
  return pid;
}

}  // namespace child_process
