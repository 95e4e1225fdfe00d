// log.cpp - the bridge's log lines, written whole with one call each so that
// the lines of two bridges and of their runners never mix.
#include "bridge/log.h"

#include <syslog.h>
#include <unistd.h>

namespace bridge {
namespace {

bool toSyslog = false;

}  // namespace

void UseSyslog() {
  openlog("faxbridge", LOG_PID, LOG_DAEMON);
  toSyslog = true;
}

void LogLine(const std::string& text, bool error) {
  const std::string line = "faxbridge: " + text + "\n";
  if (write(2, line.data(), line.size()) < 0) {
  }
  if (toSyslog) syslog(error ? LOG_ERR : LOG_INFO, "%s", text.c_str());
}

void LogFile(const std::string& name, const std::string& text, bool error) { LogLine(name + ": " + text, error); }

}  // namespace bridge
