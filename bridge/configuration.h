// configuration.h - faxbridge's settings in the configuration files of the
// spooler's stations: the system's file and the user's (or --config's), in
// the spooler's "key = value" form with the long options' names as keys.
// The bridge takes the settings the stations share with it (settings-dir,
// envelope-dir, drive) and its own; the spooler's other settings are passed
// over, so one file serves both programs.
#pragma once

#include <string>
#include <vector>

namespace bridge {

// The files' settings as command-line words, to stand in front of the
// command line's (which win); --config FILE of the command line names the
// file read instead of the user's.  -1, or the exit status after a message
// (a bad line, an unknown key, an unreadable --config file).
int ConfigurationFileArguments(int argc, char** argv, std::vector<std::string>& args);

}  // namespace bridge
