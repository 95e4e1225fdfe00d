// configfile.h - the station's configuration files.
//
// A station is set up once in a file instead of a long command line.  The
// files hold "key = value" lines whose keys are the long options' names
// without the dashes ("envelope-dir = /srv/fax/envelop", "drive = F=/srv/fax");
// a switch takes yes or no.  Blank lines and lines starting with "#" are
// comments.  Read in this order, each later one winning:
//   the system's file     /etc/txjobq.conf (TXJOBQ_SYSTEM_CONFIG names another)
//   the user's file       $XDG_CONFIG_HOME/txjobq/txjobq.conf, else
//                         ~/.config/txjobq/txjobq.conf; --config FILE instead
// and the command line after both.  A file that does not exist is passed
// over, except the one named by --config.  Only a regular file is read, of at
// most 1 MiB and lines of at most 4096 bytes: anything else in a file's place
// (a FIFO, a device, a directory) stops the start with a message naming it.
#pragma once

#include <string>
#include <vector>

namespace runtime {

// One line of a file, as the option it stands for.
struct ConfigSetting {
  std::string option;  // "--envelope-dir"
  std::string value;   // "" for a switch that is on
  std::string where;   // "/etc/txjobq.conf:3", for messages
};

// The files' paths in reading order; explicitFile is --config's value or "".
std::vector<std::string> ConfigFilePaths(const std::string& explicitFile);

// Reads the files.  isSwitch tells the options that take no value.  On a bad
// line, a file that is there but cannot be read or is not a regular file, or
// a missing --config file returns false with a message that names the file
// (and the line).
bool ReadConfigFiles(const std::string& explicitFile, bool (*isSwitch)(const std::string& option),
                     std::vector<ConfigSetting>& settings, std::string& error);

}  // namespace runtime
