// log.h - one line per file for the system administrator: on standard
// error (the journal, under systemd) and, when asked for, to syslog.  Each
// line carries its priority in front ("<3>"), which the journal reads, so
// that the failures can be listed alone (journalctl -p err).
#pragma once

#include <string>

namespace bridge {

enum class Priority { Failure = 3, Wait = 4, Info = 6 };

void UseSyslog();
// "faxbridge: NAME: TEXT", the name escaped as Escaped does.
void LogFile(const std::string& name, const std::string& text, Priority priority);
void LogFile(const std::string& name, const std::string& text, bool error = false);
// Control characters anywhere in the text are written escaped, so that no
// name or value can begin a line of its own.
void LogLine(const std::string& text, Priority priority);
void LogLine(const std::string& text, bool error = false);

// A value as it stands in a log line: in double quotes, with a quote, a
// backslash and each control character escaped (\", \\, \n, \xNN).
std::string Quoted(const std::string& value);
// The same escapes without the quotes.
std::string Escaped(const std::string& value);
// The text with its control characters escaped alone: one line, whatever it holds.
std::string OneLine(const std::string& text);

}  // namespace bridge
