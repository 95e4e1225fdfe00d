// command.cpp - the submission command, run by execvp with an argument
// vector: no shell ever sees a fax number or a short name.
#include "bridge/command.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace bridge {
namespace {

// Turns a command template into an argument vector, runs it under a time limit and judges from the
// result what became of the job. SplitTemplate cuts and checks the template, ArgumentsOf fills in
// one job's values, RunCommand spawns the process and gathers its output through a pipe, and
// ReadAnswer maps the CommandResult to a Verdict. ReadAnswer has nothing but that result and the
// caller's rules to go by, so the output kept here, at most 65536 bytes, is its main evidence. The
// verdicts lean towards not sending a fax twice.
constexpr std::size_t kOutputKept = 64 * 1024;
constexpr int kGraceMilliseconds = 2000;  // after SIGTERM, before SIGKILL

// SplitTemplate and Substitute both recognise names through this list. A name added here also
// needs its own arm in Substitute, because the last arm there gives any other name the value of
// {id}.
const char* const kPlaceholders[] = {"{number}", "{name}", "{file}", "{id}", "{host}"};

bool KnownPlaceholder(const std::string& word, std::size_t at, std::size_t& length) {
  for (const char* p : kPlaceholders) {
    if (word.compare(at, std::strlen(p), p) == 0) {
      length = std::strlen(p);
      return true;
    }
  }
  return false;
}

// Goes once from left to right and does not scan filled-in text again, so a short name that holds
// "{file}" stays as it is. For "-d{number}" with number 123, "-d" is copied, the 8 characters of
// the placeholder are skipped and the result is "-d123".
std::string Substitute(const std::string& word, const Placeholders& v) {
  std::string out;
  for (std::size_t at = 0; at < word.size();) {
    std::size_t length = 0;
    if (word[at] == '{' && KnownPlaceholder(word, at, length)) {
      const std::string key = word.substr(at, length);
      out += key == "{number}" ? v.number
             : key == "{name}" ? v.name
             : key == "{file}" ? v.file
             : key == "{host}" ? v.host
                               : v.id;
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
  for (const int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) sigaddset(&reset, s);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  // Group 0 makes the child the leader of a new group whose id is its own pid, which is why Stop
  // can pass that pid to killpg.
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &reset);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // The copies made by dup2 do not inherit close-on-exec, so descriptors 1 and 2 stay open in the
  // command while the pipe's own ends, made with O_CLOEXEC, close at exec.
  posix_spawn_file_actions_adddup2(&actions, outFd, 1);
  posix_spawn_file_actions_adddup2(&actions, outFd, 2);
  std::vector<char*> args;
  // Only pointers are gathered: the strings still belong to argv, which must hold at least the
  // command itself. The list has to end with a null pointer.
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  // posix_spawnp returns the error number instead of setting errno, so RunCommand gives this
  // result to strerror.
  const int error = posix_spawnp(&pid, args[0], &actions, &attributes, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  return error;
}

// An exit with 3 stays 3, while an end by SIGKILL, signal 9, gives 137. A signal therefore never
// yields 0, the status ReadAnswer takes for success.
int StatusOf(int waitStatus) {
  if (WIFEXITED(waitStatus)) return WEXITSTATUS(waitStatus);
  if (WIFSIGNALED(waitStatus)) return 128 + WTERMSIG(waitStatus);
  return -1;
}

// Reads the output until the command closes it or the deadline passes.
bool Collect(int fd, std::chrono::steady_clock::time_point deadline, std::string& output) {
  char buffer[4096];
  for (;;) {
    // Worked out anew in each round, so neither a command that keeps writing nor a poll
    // interrupted by a signal can push the deadline back.
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    const int ready = poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return ready == 0 ? false : true;
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    // Zero bytes mean that every write end is closed, including those inherited by processes the
    // command started.
    if (n <= 0) return true;
    // Output beyond the limit is still read and then dropped, because a command facing a full pipe
    // would block until the timeout. With 65000 bytes kept, room is 536, so only the first 536
    // bytes of a 4096-byte read are added.
    const std::size_t room = kOutputKept - std::min(kOutputKept, output.size());
    output.append(buffer, std::min(room, static_cast<std::size_t>(n)));
  }
}

// Looks 40 times, 50 ms apart, whether the command has ended after SIGTERM. SIGKILL cannot be
// caught, so the last waitpid may block. The exit status is thrown away, which leaves
// result.status at -1 for a stopped command.
void Stop(pid_t pid) {
  killpg(pid, SIGTERM);
  for (int waited = 0; waited < kGraceMilliseconds; waited += 50) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) return;
    usleep(50 * 1000);
  }
  killpg(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

}  // namespace

// quote holds the open quote character, or 0 outside quotes. Quoted text joins whatever touches
// it, so -d"a b" is the single word -da b, and the other kind of quote inside is an ordinary
// character. There is no escape: a backslash is copied like any letter.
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
      // Set even if nothing follows before the closing quote, so "" gives an empty argument
      // instead of none.
      inWord = true;
    } else if (c == ' ' || c == '\t') {
      // Only a word that has begun is stored, so several blanks in a row add no empty words.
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
    // Each opening brace must begin a known placeholder, quoted or not, so a template cannot carry
    // a literal one.
    for (std::size_t at = w.find('{'); at != std::string::npos; at = w.find('{', at + 1)) {
      std::size_t length = 0;
      if (!KnownPlaceholder(w, at, length)) {
        why = "the command template has an unknown placeholder in \"" + w +
              "\" (known: {number} {name} {file} {id} {host})";
        return false;
      }
      number = number || w.compare(at, length, "{number}") == 0;
      file = file || w.compare(at, length, "{file}") == 0;
    }
  }
  if (words.empty() || !number || !file) {
    why = "the command template needs a command, {number} and {file}";
    return false;
  }
  return true;
}

// Words and arguments match one to one: an empty value still leaves its argument in place, and
// those after it do not shift.
std::vector<std::string> ArgumentsOf(const std::vector<std::string>& words, const Placeholders& values) {
  std::vector<std::string> args;
  args.reserve(words.size());
  for (const auto& w : words) args.push_back(Substitute(w, values));
  return args;
}

CommandResult RunCommand(const std::vector<std::string>& argv, int timeoutSeconds) {
  CommandResult result;
  result.timeoutSeconds = timeoutSeconds;
  int out[2];
  // Close-on-exec keeps both ends out of other programs this process starts; a write end inherited
  // there would hold back the end of file Collect waits for.
  if (pipe2(out, O_CLOEXEC) != 0) {
    result.why = std::string("no pipe: ") + std::strerror(errno);
    return result;
  }
  pid_t pid = -1;
  const int error = Spawn(argv, out[1], pid);
  // The parent's write end must go before Collect reads. While it is open the pipe never reports
  // its end, and every command would seem to run until its deadline.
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
    result.timedOut = true;
    Stop(pid);
    return result;
  }
  int status = 0;
  // A signal may interrupt the wait. Without another try status would still be 0, which reads as a
  // successful exit.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  result.status = StatusOf(status);
  return result;
}

bool NamesPlaceholder(const std::vector<std::string>& words, const std::string& placeholder) {
  return std::any_of(words.begin(), words.end(),
                     [&](const std::string& w) { return w.find(placeholder) != std::string::npos; });
}

// why doubles as the result, so it must come in empty: text left in it makes a usable name return
// false. A leading "-" is turned down since a command could take such a value for an option.
bool HostUsable(const std::string& host, std::string& why) {
  const auto allowed = [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || std::strchr(".-_:[]", c) != nullptr;
  };
  if (host.empty())
    why = "--host needs the fax server's name, HOST or HOST:PORT";
  else if (host[0] == '-')
    why = "--host \"" + host + "\" begins with \"-\"";
  else if (!std::all_of(host.begin(), host.end(), allowed))
    why = "--host \"" + host + "\" is no host name (letters, digits and . - _ : [ ] only)";
  return why.empty();
}

namespace {

constexpr std::size_t kAnswerShown = 160;

// Carriage returns and blanks at the end go, so exact tests such as the one for "-> JSUBM" also
// match lines ending in CR LF. Blanks in front stay until Shown removes them, and "a\r\n\nb" gives
// "a", "" and "b".
std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.pop_back();
    lines.push_back(line);
    at = end + 1;
  }
  return lines;
}

std::string Shown(std::string line) {
  const auto start = line.find_first_not_of(" \t");
  line = start == std::string::npos ? "" : line.substr(start);
  if (line.size() > kAnswerShown) line = line.substr(0, kAnswerShown) + "...";
  return line;
}

std::string FirstLine(const std::vector<std::string>& lines) {
  for (const auto& l : lines) {
    if (!Shown(l).empty()) return Shown(l);
  }
  return "";
}

std::string LastLine(const std::vector<std::string>& lines) {
  for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
    if (!Shown(*it).empty()) return Shown(*it);
  }
  return "";
}

bool Holds(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

// A reply line of the server: three digits and a blank (or "-" on the
// lines of a reply that goes on); 0 for any other line.
int ReplyCode(const std::string& line) {
  if (line.size() < 4 || (line[3] != ' ' && line[3] != '-')) return 0;
  for (int i = 0; i < 3; ++i) {
    if (line[i] < '0' || line[i] > '9') return 0;
  }
  return std::stoi(line.substr(0, 3));
}

// sendfax -vv: the connection it tries and each command it sends, written
// before the command goes.
bool IsTrace(const std::string& line) { return line.rfind("-> ", 0) == 0 || line.rfind("Trying ", 0) == 0; }
// The blank after the word matters: a longer command that merely begins with JSUBM must not count
// as a job handed in.
bool IsSubmitTrace(const std::string& line) { return line == "-> JSUBM" || line.rfind("-> JSUBM ", 0) == 0; }

// The server's parameters lost on its side: the bridge never submits a
// number without a digit (sendfax itself refuses an empty one), so this
// reply does not speak of the number it was given.
bool LostParameter(const std::string& line) { return ReplyCode(line) == 504 && Holds(line, "null or missing"); }

// sendfax's own refusals of a job, before the server sees it.
bool RefusesTheJob(const std::string& line) {
  return Holds(line, "Can not determine file type") || Holds(line, "Document type not recognized") ||
         Holds(line, "Null destination");
}

// The ways sendfax says it reached no server, or no session on it.
bool ReachedNoServer(const std::string& line) {
  return Holds(line, "Can not reach service") || Holds(line, "getaddrinfo failed") || Holds(line, "Login failed") ||
         Holds(line, "Connection refused") || Holds(line, "Connection timed out") ||
         Holds(line, "No route to host") || Holds(line, "Network is unreachable");
}

Reading Waits(const std::string& why) { return {Verdict::Wait, why, ""}; }

std::string StatusText(const CommandResult& r, const std::string& line) {
  return "the command ended with status " + std::to_string(r.status) + ": " + (line.empty() ? "no output" : line);
}

std::string Stopped(const CommandResult& r) {
  return "the command did not end within " + std::to_string(r.timeoutSeconds) + " s and was stopped";
}

const char* const kLookForIt = "; the fax server may have the job, look for it (faxstat) before sending the file again";

// Empty texts are passed over because an empty string is found in any output and would turn each
// failure into a wait.
bool CallsForRetry(const CommandResult& r, const AnswerRules& rules) {
  return std::any_of(rules.retryOn.begin(), rules.retryOn.end(),
                     [&](const std::string& text) { return !text.empty() && Holds(r.output, text.c_str()); });
}

// A job handed in is judged by the reply to it alone: not even a --retry-on
// text may have it submitted again.
Reading ReadHylafax(const CommandResult& r, const std::vector<std::string>& lines, const std::string& last,
                    const AnswerRules& rules) {
  const bool traced = std::any_of(lines.begin(), lines.end(), IsTrace);
  const auto submit = std::find_if(lines.begin(), lines.end(), IsSubmitTrace);
  const bool handedIn = submit != lines.end();
  if (r.timedOut) {
    // Waiting leads to another submission, so it needs a trace that shows the job had not gone
    // yet. Without trace lines nothing is proved, and the job counts as possibly taken.
    if (traced && !handedIn) return Waits(Stopped(r) + " before the job was handed in: " + last);
    return {Verdict::MayHaveJob, Stopped(r) + kLookForIt,
            ""};
  }
  if (handedIn) {
    // Starts after the JSUBM line so that replies to earlier commands are not mistaken for the
    // answer to the job. A "451" there gives 451 / 100 = 4 and waits; a "550" gives 5 and is a
    // refusal.
    const auto reply = std::find_if(submit + 1, lines.end(), [](const std::string& l) { return ReplyCode(l) != 0; });
    if (reply == lines.end()) {
      return {Verdict::MayHaveJob, "the connection broke off after the job was handed in: " + last + kLookForIt, ""};
    }
    const int code = ReplyCode(*reply);
    if (code / 100 == 4 || LostParameter(*reply)) return Waits("the fax server cannot take the job now: " + *reply);
    return {Verdict::Refused, StatusText(r, *reply), ""};
  }
  if (CallsForRetry(r, rules)) return Waits("the fax server is not reachable: " + last);
  // Comes before the search for class 4 replies, since another try would not help a document whose
  // type sendfax cannot tell.
  for (const auto& l : lines) {
    if (RefusesTheJob(l)) return {Verdict::Refused, StatusText(r, Shown(l)), ""};
  }
  // Searched from the end, so the reason given is the latest such reply.
  for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
    if (ReplyCode(*it) / 100 == 4 || LostParameter(*it)) return Waits("the fax server cannot take the job now: " + *it);
  }
  // The bridge's own PostScript, which the job does not make unreadable.
  for (const auto& l : lines) {
    if (Holds(l, "Can not open file")) return Waits("the command cannot read the PostScript: " + Shown(l));
  }
  if (std::any_of(lines.begin(), lines.end(), ReachedNoServer)) {
    return Waits("the fax server is not reachable: " + last);
  }
  // Broken off before the job was handed in: nothing of it is the server's.
  if (traced) return Waits("the fax server broke off before the job was handed in: " + last);
  // Reached only without a trace, when it cannot be told whether the job went out before the
  // connection closed.
  if (Holds(last, "closed connection")) {
    return {Verdict::MayHaveJob, "the connection broke off: " + last + kLookForIt, ""};
  }
  return {Verdict::Refused, StatusText(r, last), ""};
}

}  // namespace

Reading ReadAnswer(const CommandResult& r, const AnswerRules& rules) {
  if (!r.started) return Waits(r.why);
  const auto lines = LinesOf(r.output);
  const std::string last = LastLine(lines);
  // Success is settled before the engine's rules, so a --retry-on text in the output of a command
  // that ended with 0 does not cause a second submission.
  if (!r.timedOut && r.status == 0) {
    if (!rules.jobIdAfter.empty()) {
      const auto at = r.output.find(rules.jobIdAfter);
      if (at != std::string::npos) {
        const auto from = at + rules.jobIdAfter.size();
        // The id runs to the next blank or line end, or to the end of the output. With jobIdAfter
        // "id is " and output "id is 42 (x)", from is 6, the blank is at 8, and the 2 characters
        // "42" are taken.
        const std::string id = r.output.substr(from, r.output.find_first_of(" \r\n", from) - from);
        return {Verdict::Queued, "job " + id, id};
      }
    }
    const std::string first = FirstLine(lines);
    return {Verdict::Queued, first.empty() ? "no answer" : "answer \"" + first + "\"", ""};
  }
  if (rules.hylafax) return ReadHylafax(r, lines, last, rules);
  if (!r.timedOut && CallsForRetry(r, rules)) return Waits("the fax server is not reachable: " + FirstLine(lines));
  if (r.timedOut) {
    return {Verdict::MayHaveJob, Stopped(r) + kLookForIt,
            ""};
  }
  return {Verdict::Refused, StatusText(r, FirstLine(lines)), ""};
}

}  // namespace bridge
