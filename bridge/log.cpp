// log.cpp - the bridge's log lines, written whole with one call each so that
// the lines of two bridges and of their runners never mix.
#include "bridge/log.h"

#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <cstdio>

namespace bridge {
namespace {

bool toSyslog = false;

int SyslogPriority(Priority p) {
  switch (p) {
    case Priority::Failure: return LOG_ERR;
    case Priority::Wait: return LOG_WARNING;
    default: return LOG_INFO;
  }
}

}  // namespace

std::string Escaped(const std::string& value) {
  std::string out;
  out.reserve(value.size());
  for (const char c : value) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (u < 0x20 || u == 0x7F) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", u);
      out += hex;
    } else {
      out += c;
    }
  }
  return out;
}

std::string OneLine(const std::string& text) {
  std::string safe;
  safe.reserve(text.size());
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    safe += u < 0x20 || u == 0x7F ? Escaped(std::string(1, c)) : std::string(1, c);
  }
  return safe;
}

std::string Quoted(const std::string& value) {
  std::string out = "\"";
  for (const char c : Escaped(value)) {
    if (c == '"') out += '\\';
    out += c;
  }
  return out + "\"";
}

// Without a syslog socket syslog(3) drops every line without a word; the
// administrator who asked for it is told once.
void UseSyslog() {
  struct stat st {};
  if (stat("/dev/log", &st) != 0 || !S_ISSOCK(st.st_mode)) {
    LogLine("--syslog: there is no syslog socket /dev/log, so the lines go to standard error only", Priority::Wait);
    return;
  }
  openlog("faxbridge", LOG_PID, LOG_DAEMON);
  toSyslog = true;
}

void LogLine(const std::string& text, Priority priority) {
  // A value holding a line end would begin a line of its own: no text gets
  // into the log unescaped, whoever built it.
  const std::string safe = OneLine(text);
  // The journal (or a log file) reads the priority; a terminal needs none.
  static const bool terminal = isatty(2) == 1;
  const std::string prefix = terminal ? "" : "<" + std::to_string(static_cast<int>(priority)) + ">";
  const std::string line = prefix + "faxbridge: " + safe + "\n";
  if (write(2, line.data(), line.size()) < 0) {
  }
  if (toSyslog) syslog(SyslogPriority(priority), "%s", safe.c_str());
}

void LogLine(const std::string& text, bool error) { LogLine(text, error ? Priority::Failure : Priority::Info); }

void LogFile(const std::string& name, const std::string& text, Priority priority) {
  LogLine(Escaped(name) + ": " + text, priority);
}

void LogFile(const std::string& name, const std::string& text, bool error) {
  LogFile(name, text, error ? Priority::Failure : Priority::Info);
}

}  // namespace bridge
