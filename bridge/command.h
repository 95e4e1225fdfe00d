// command.h - the submission command: a template of words with the
// placeholders {number}, {name}, {file} and {id}, run without a shell.
#pragma once

#include <string>
#include <vector>

namespace bridge {

struct Placeholders {
  std::string number;  // the fax number
  std::string name;    // the job's short name
  std::string file;    // the PostScript file to send
  std::string id;      // the name of the output file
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
  int status = -1;        // exit status, 128 + signal number when a signal ended it
  std::string output;     // standard output and error, the first 64 KiB
  std::string why;
};

// Runs argv[0] found on PATH (execvp) with stdin from /dev/null, in a process
// group of its own, and waits for it at most timeoutSeconds.
CommandResult RunCommand(const std::vector<std::string>& argv, int timeoutSeconds);

}  // namespace bridge
