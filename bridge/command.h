// command.h - the submission command: a template of words with the
// placeholders {number}, {name}, {file}, {id} and {host}, run without a
// shell, and the reading of its answer.
#pragma once

#include <string>
#include <vector>

namespace bridge {

struct Placeholders {
  std::string number;  // the fax number
  std::string name;    // the job's short name
  std::string file;    // the PostScript file to send
  std::string id;      // the name of the output file
  std::string host;    // the fax server, HOST[:PORT]
};

// The template split into words at blanks; a word in "..." or '...' keeps its
// blanks.  False with the reason for an open quote, an unknown placeholder,
// or a template without {number} or {file}.
bool SplitTemplate(const std::string& text, std::vector<std::string>& words, std::string& why);

// The placeholders put into each word after splitting, so that a value is
// always one argument whatever it holds.
std::vector<std::string> ArgumentsOf(const std::vector<std::string>& words, const Placeholders& values);

struct CommandResult {
  bool started = false;   // false: it could not be run; why says why
  bool timedOut = false;  // stopped after the time allowed
  int timeoutSeconds = 0;  // the time allowed
  int status = -1;        // exit status, 128 + signal number when a signal ended it
  std::string output;     // standard output and error, the first 64 KiB
  std::string why;
};

// Runs argv[0] found on PATH (execvp) with stdin from /dev/null, in a process
// group of its own, and waits for it at most timeoutSeconds.
CommandResult RunCommand(const std::vector<std::string>& argv, int timeoutSeconds);

// Whether the template names the placeholder, e.g. "{host}".
bool NamesPlaceholder(const std::vector<std::string>& words, const std::string& placeholder);

// A fax server's name as sendfax -h takes it, HOST or HOST:PORT: letters,
// digits and . - _ : [ ], not beginning with "-".  False with the reason.
bool HostUsable(const std::string& host, std::string& why);

// What the command's answer says became of the job.
enum class Verdict {
  Queued,      // the server has the job
  Wait,        // the server cannot take a job now: the file waits and is tried again
  Refused,     // this job is refused (its number, its document): the file goes to failed/
  MayHaveJob,  // the answer broke off after the job was handed in: never submitted again
};

struct AnswerRules {
  bool hylafax = false;              // read by HylaFAX's reply codes and sendfax's protocol trace
  std::vector<std::string> retryOn;  // texts that mean "wait", whatever the engine
  std::string jobIdAfter;            // the text in front of the server's job id
};

struct Reading {
  Verdict verdict = Verdict::Refused;
  std::string why;    // in words, for the log
  std::string jobId;  // when queued and the answer named it
};

// The answer read.  A command that could not be started waits.  HylaFAX's
// answers: a job handed in (the trace shows "-> JSUBM") that got no reply,
// or a command stopped after that, may be the server's; a reply of class 4
// and a connection that failed before the job was handed in mean the server
// cannot take it now; only what refuses this job (a document sendfax cannot
// type, a null destination, a reply of class 5 to the job) is a refusal.
// Other engines: status 0 is queued, a --retry-on text waits, a stopped
// command may have reached the server, any other status is a refusal.
Reading ReadAnswer(const CommandResult& result, const AnswerRules& rules);

}  // namespace bridge
