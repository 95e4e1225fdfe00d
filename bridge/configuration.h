// configuration.h - faxbridge's options, from one table: the command line
// and the configuration files of the spooler's stations (the system's file
// and the user's, or --config's), in the spooler's "key = value" form with
// the long options' names as keys.  The bridge takes the settings the
// stations share with it (settings-dir, envelope-dir, drive) and its own; the
// spooler's other settings are passed over, so one file serves both programs.
#pragma once

#include "bridge/service.h"

namespace bridge {

// The files' settings, then the command line's, which win.  -1, or the exit
// status after --help or --version, or after a message (a bad option, a bad
// line, an unknown key, an unreadable --config file).
int ReadBridgeOptions(int argc, char** argv, BridgeOptions& options);

}  // namespace bridge
