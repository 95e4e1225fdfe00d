// config.h - the library's settings for one run, read from the command line
// and the environment by the loader before the program starts.
#pragma once

#include <map>
#include <span>
#include <string>

#include "runtime/base/commandline.h"

namespace runtime {

struct Config {
  std::string envelopeDir;                          // --envelope-dir, TXJOBQ_ENVELOPE_DIR, default "."
  std::string settingsDir;                          // --settings-dir, default the envelope directory
  std::string tempDir;                              // --temp-dir, default TMPDIR or /tmp
  std::string dataDir;                              // --data-dir, default the envelope directory
  int client = 0;                                   // --client N
  bool multiUser = false;                           // --multi-user
  bool searchMenu = false;                          // --search-menu
  std::map<char, std::string> drives;               // --drive C=DIR (upper-case letter)
  std::string currentDrive;                         // --current-drive: "F", "/" the host's root, "" see paths.h
  std::string keysFile;                             // --keys FILE: the scripted console
  std::string screenLog;                            // --screen-log FILE
  bool sortService = true;                          // --no-sort-service, TXJOBQ_SORT_SERVICE=0
  long long sortMemoryLimit = 256LL * 1024 * 1024;  // TXJOBQ_SORT_MEMORY bytes
  std::string now;                                  // TXJOBQ_NOW: ISO date and time fixing "today"
};

Config& config();

// Parses the options; on --help or --version prints and returns 0, on a bad
// option prints a message and returns 2; otherwise returns -1 and fills config().
int ParseOptions(int argc, char** argv);

// The options ParseOptions takes, which are also the keys of the
// configuration files.
std::span<const Option> LibraryOptions();

}  // namespace runtime
