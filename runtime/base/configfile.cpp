// configfile.cpp - reads the station's configuration files into the options
// they stand for; the loader applies them before the command line.
#include "runtime/base/configfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#ifndef TXJOBQ_SYSCONFDIR
#define TXJOBQ_SYSCONFDIR "/etc"
#endif

namespace runtime {
namespace {

// A station's file is a few dozen short lines; anything near these is not one.
constexpr std::size_t kMostBytes = 1 << 20;
constexpr std::size_t kLongestLine = 4096;

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

std::string Stripped(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return std::string();
  const auto last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

std::string UserConfigPath() {
  const std::string xdg = Env("XDG_CONFIG_HOME");
  if (!xdg.empty()) return xdg + "/txjobq/txjobq.conf";
  const std::string home = Env("HOME");
  return home.empty() ? std::string() : home + "/.config/txjobq/txjobq.conf";
}

// A switch is on with yes and off with no; off means the line is as good as
// not there.
bool SwitchValue(const std::string& value, bool& on) {
  static const char* const yes[] = {"yes", "true", "on", "1", "ja"};
  static const char* const no[] = {"no", "false", "off", "0", "nein"};
  for (const char* word : yes) {
    if (value == word) return on = true;
  }
  for (const char* word : no) {
    if (value == word) return !(on = false);
  }
  return false;
}

bool ParseLine(const std::string& line, const std::string& where, bool (*isSwitch)(const std::string&),
               std::vector<ConfigSetting>& settings, std::string& error) {
  const std::string text = Stripped(line);
  if (text.empty() || text[0] == '#') return true;
  const auto equals = text.find('=');
  if (equals == std::string::npos) {
    error = where + ": expected \"key = value\": " + text;
    return false;
  }
  const std::string key = Stripped(text.substr(0, equals));
  const std::string value = Stripped(text.substr(equals + 1));
  const std::string option = "--" + key;
  if (key.empty() || key == "config" || key == "help" || key == "version") {
    error = where + ": not a setting: " + key;
    return false;
  }
  if (isSwitch(option)) {
    bool on = false;
    if (!SwitchValue(value, on)) {
      error = where + ": " + key + " takes yes or no: " + value;
      return false;
    }
    if (on) settings.push_back({option, std::string(), where});
    return true;
  }
  if (value.empty()) {
    error = where + ": " + key + " needs a value";
    return false;
  }
  settings.push_back({option, value, where});
  return true;
}

const char* KindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a plain file";
}

enum class Reading { kRead, kMissing, kFailed };

// The file's lines, each without its LF; a last line without LF counts.  Only
// a regular file is read: the open does not wait (a FIFO would hold it until
// a writer came), and what it opened is looked at before a byte is read, so
// that neither a FIFO nor an endless device such as /dev/zero is read.
// kMissing with openError set when it cannot be opened; kFailed with a
// message.
Reading ReadConfigLines(const std::string& path, std::vector<std::string>& lines, int& openError, std::string& error) {
  lines.clear();
  openError = 0;
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    openError = errno;
    return Reading::kMissing;
  }
  std::string text;
  struct stat st {};
  bool read = false;
  if (::fstat(fd, &st) != 0) {
    error = path + ": cannot be read: " + std::strerror(errno);
  } else if (!S_ISREG(st.st_mode)) {
    error = path + ": cannot be read: " + KindOf(st.st_mode) + ", not a regular file";
  } else if (static_cast<std::uint64_t>(st.st_size) > kMostBytes) {
    error = path + ": cannot be read: larger than " + std::to_string(kMostBytes) + " bytes";
  } else {
    // The file may grow while it is read: never more than the cap and one.
    char block[8192];
    read = true;
    while (text.size() <= kMostBytes) {
      const ssize_t got = ::read(fd, block, sizeof block);
      if (got == 0) break;
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) {
        error = path + ": cannot be read: " + std::strerror(errno);
        read = false;
        break;
      }
      text.append(block, static_cast<std::size_t>(got));
    }
    if (read && text.size() > kMostBytes) {
      error = path + ": cannot be read: larger than " + std::to_string(kMostBytes) + " bytes";
      read = false;
    }
  }
  ::close(fd);
  if (!read) return Reading::kFailed;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    if (end - start > kLongestLine) {
      error = path + ":" + std::to_string(lines.size() + 1) + ": a line longer than " + std::to_string(kLongestLine) +
              " bytes";
      return Reading::kFailed;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return Reading::kRead;
}

}  // namespace

std::vector<std::string> ConfigFilePaths(const std::string& explicitFile) {
  const std::string system = Env("TXJOBQ_SYSTEM_CONFIG");
  std::vector<std::string> paths = {system.empty() ? std::string(TXJOBQ_SYSCONFDIR "/txjobq.conf") : system};
  const std::string user = explicitFile.empty() ? UserConfigPath() : explicitFile;
  if (!user.empty()) paths.push_back(user);
  return paths;
}

bool ReadConfigFiles(const std::string& explicitFile, bool (*isSwitch)(const std::string& option),
                     std::vector<ConfigSetting>& settings, std::string& error) {
  for (const std::string& path : ConfigFilePaths(explicitFile)) {
    std::vector<std::string> lines;
    int why = 0;
    const Reading reading = ReadConfigLines(path, lines, why, error);
    if (reading == Reading::kFailed) return false;
    if (reading == Reading::kMissing) {
      // A file this user cannot even see (no search right on a directory of
      // its path, such as another user's home) is not this user's file.  A
      // name that is not there is not seen either.
      struct stat seen {};
      const bool visible = why != ENOENT && why != ENOTDIR && ::stat(path.c_str(), &seen) == 0;
      if (path == explicitFile || visible) {
        error = path + ": " + std::strerror(why);
        return false;
      }
      continue;
    }
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (!ParseLine(lines[i], path + ":" + std::to_string(i + 1), isSwitch, settings, error)) return false;
    }
  }
  return true;
}

}  // namespace runtime
