// log.h - one line per file for the system administrator: on standard
// error (the journal, under systemd) and, when asked for, to syslog.
#pragma once

#include <string>

namespace bridge {

void UseSyslog();
// "faxbridge: NAME: TEXT"; error lines go to syslog with a higher priority.
void LogFile(const std::string& name, const std::string& text, bool error = false);
void LogLine(const std::string& text, bool error = false);

}  // namespace bridge
