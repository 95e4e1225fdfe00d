// command.cpp - the submission command, run by execvp with an argument
// vector: no shell ever sees a fax number or a short name.
#include "bridge/command.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace bridge {
namespace {

// Turns a command template into argument words and runs them as a child process under a deadline.
// SplitTemplate checks the template once, ArgumentsOf fills its words for each job, and RunCommand
// passes the result to Spawn, reads the output through a pipe in Collect and ends in either a
// normal wait or Stop. Splitting must come before filling, since filling never adds or removes a
// word. Output past this many bytes is still read but dropped.
constexpr std::size_t kOutputKept = 64 * 1024;
constexpr int kGraceMilliseconds = 2000;  // after SIGTERM, before SIGKILL

const char* const kPlaceholders[] = {"{number}", "{name}", "{file}", "{id}"};

// Sets length only on a match. A word that ends in the middle of a placeholder, such as "{num",
// does not match, because compare takes just the characters that are left.
bool KnownPlaceholder(const std::string& word, std::size_t at, std::size_t& length) {
  for (const char* p : kPlaceholders) {
    if (word.compare(at, std::strlen(p), p) == 0) {
      length = std::strlen(p);
      return true;
    }
  }
  return false;
}

std::string Substitute(const std::string& word, const Placeholders& v) {
  std::string out;
  for (std::size_t at = 0; at < word.size();) {
    std::size_t length = 0;
    if (word[at] == '{' && KnownPlaceholder(word, at, length)) {
      const std::string key = word.substr(at, length);
      out += key == "{number}" ? v.number : key == "{name}" ? v.name : key == "{file}" ? v.file : v.id;
      // Moves on in the template word, not in the result, so an inserted value is not scanned
      // again: a short name that reads "{file}" stays as it is.
      at += length;
    } else {
      out += word[at++];
    }
  }
  return out;
}

// The command gets a process group of its own (so a timeout stops all it
// started), the default signal handling the bridge changed, no signal
// blocked, and /dev/null as its input.  posix_spawn starts it without
// copying the runner's address space and reports a failed exec itself.
int Spawn(const std::vector<std::string>& argv, int outFd, pid_t& pid) {
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_t actions;
  posix_spawnattr_init(&attributes);
  posix_spawn_file_actions_init(&actions);
  sigset_t none, reset;
  sigemptyset(&none);
  sigemptyset(&reset);
  // A signal set to be ignored stays ignored across exec, so these must be put back to default or
  // the command could not be stopped by SIGTERM.
  for (const int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) sigaddset(&reset, s);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  // Group 0 makes the child's own pid its group id, which is why Stop can hand the pid to killpg.
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &reset);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, outFd, 1);
  posix_spawn_file_actions_adddup2(&actions, outFd, 2);
  std::vector<char*> args;
  // The pointers refer into argv's strings, which stay in place until the spawn call returns; the
  // list must end with a null pointer.
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const int error = posix_spawnp(&pid, args[0], &actions, &attributes, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  return error;
}

// Follows the shell's convention: exit 3 gives 3, an end by SIGKILL (9) gives 137.
int StatusOf(int waitStatus) {
  if (WIFEXITED(waitStatus)) return WEXITSTATUS(waitStatus);
  if (WIFSIGNALED(waitStatus)) return 128 + WTERMSIG(waitStatus);
  return -1;
}

// Reads the output until the command closes it or the deadline passes.
bool Collect(int fd, std::chrono::steady_clock::time_point deadline, std::string& output) {
  char buffer[4096];
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    const int ready = poll(&p, 1, static_cast<int>(left.count()));
    // After an interrupting signal the time left is worked out afresh from the fixed deadline, so
    // signals cannot lengthen the wait.
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return ready == 0 ? false : true;
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return true;
    // With 65000 bytes held, room is 536, and a 4096-byte read adds only those. Once full, room is
    // 0 but reading goes on, because a command blocked on a full pipe would never finish.
    const std::size_t room = kOutputKept - std::min(kOutputKept, output.size());
    output.append(buffer, std::min(room, static_cast<std::size_t>(n)));
  }
}

void Stop(pid_t pid) {
  killpg(pid, SIGTERM);
  // Polls up to 40 times, 50 ms apart, and returns as soon as the child is reaped; its exit status
  // is not kept.
  for (int waited = 0; waited < kGraceMilliseconds; waited += 50) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) return;
    usleep(50 * 1000);
  }
  killpg(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

}  // namespace

bool SplitTemplate(const std::string& text, std::vector<std::string>& words, std::string& why) {
  words.clear();
  std::string word;
  bool inWord = false;
  char quote = 0;
  for (const char c : text) {
    if (quote != 0) {
      if (c == quote)
        quote = 0;
      else
        word += c;
    } else if (c == '"' || c == '\'') {
      quote = c;
      // Set at the opening quote so that "" still yields an empty word. Quotes may also stand
      // inside a word: a"b c"d becomes the single word ab cd.
      inWord = true;
    } else if (c == ' ' || c == '\t') {
      if (inWord) words.push_back(word);
      word.clear();
      inWord = false;
    } else {
      word += c;
      inWord = true;
    }
  }
  if (quote != 0) {
    why = "the command template has an open quote";
    return false;
  }
  if (inWord) words.push_back(word);
  bool number = false, file = false;
  for (const auto& w : words) {
    // Looks at every opening brace, so one that does not start a known placeholder is refused even
    // where it was meant literally.
    for (std::size_t at = w.find('{'); at != std::string::npos; at = w.find('{', at + 1)) {
      std::size_t length = 0;
      if (!KnownPlaceholder(w, at, length)) {
        why = "the command template has an unknown placeholder in \"" + w + "\" (known: {number} {name} {file} {id})";
        return false;
      }
      number = number || w.compare(at, length, "{number}") == 0;
      file = file || w.compare(at, length, "{file}") == 0;
    }
  }
  // {name} and {id} may be left out. The check also guarantees at least one word, which RunCommand
  // needs for argv[0].
  if (words.empty() || !number || !file) {
    why = "the command template needs a command, {number} and {file}";
    return false;
  }
  return true;
}

std::vector<std::string> ArgumentsOf(const std::vector<std::string>& words, const Placeholders& values) {
  std::vector<std::string> args;
  args.reserve(words.size());
  for (const auto& w : words) args.push_back(Substitute(w, values));
  return args;
}

CommandResult RunCommand(const std::vector<std::string>& argv, int timeoutSeconds) {
  CommandResult result;
  int out[2];
  // Close-on-exec keeps the pipe's own descriptors out of the command; the copies that Spawn makes
  // on 1 and 2 do not carry the flag and stay open.
  if (pipe2(out, O_CLOEXEC) != 0) {
    result.why = std::string("no pipe: ") + std::strerror(errno);
    return result;
  }
  pid_t pid = -1;
  const int error = Spawn(argv, out[1], pid);
  // The parent's write end has to go before Collect reads, or the pipe would never report its end.
  close(out[1]);
  if (error != 0) {
    close(out[0]);
    result.why = "cannot run " + argv[0] + ": " + std::strerror(error);
    return result;
  }
  result.started = true;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  const bool ended = Collect(out[0], deadline, result.output);
  close(out[0]);
  if (!ended) {
    // The status stays -1 here, while output holds what arrived before the deadline.
    result.timedOut = true;
    Stop(pid);
    return result;
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  result.status = StatusOf(status);
  return result;
}

}  // namespace bridge
