// configuration.cpp - faxbridge's table of options, read by the library's
// command-line parser and the library's reader of the configuration files.
#include "bridge/configuration.h"

#include <cctype>
#include <string>
#include <vector>

#include "bridge/log.h"
#include "runtime/base/commandline.h"
#include "runtime/base/config.h"
#include "runtime/base/configfile.h"

namespace bridge {
namespace {

// Fills a BridgeOptions from the configuration files and the command line by way of one option
// table. ReadBridgeOptions parses the command line first to find --config, lets
// TakeConfigurationFiles apply the files, and only then applies the command line, so its single
// values overwrite theirs. Both routes end in Take, which checks a value and returns an empty
// string once it is stored. These ids tie a row of kOptions to its case in Take, so a new option
// needs all three. A returned -1 means carry on; a status of 0 or more ends the reading.
enum Id {
  kOutputDir,
  kSettingsDir,
  kEnvelopeDir,
  kWorkDir,
  kDrive,
  kOnce,
  kEngine,
  kHost,
  kCommand,
  kRetryOn,
  kRetryAfter,
  kSettle,
  kCommandTimeout,
  kDurable,
  kSyslog,
  kConfig,
};

// A nullptr in the third column marks a switch without a value, which IsSwitch relies on when the
// files are read. The defaults in the help texts are words only: nothing here sets them, so they
// must be kept in step with the real ones by hand.
const runtime::Option kOptions[] = {
    {"output-dir", 0, "DIR", "directory to watch (default: the output path of\nFAXINST)", kOutputDir},
    {"settings-dir", 0, "DIR", "directory of FAXINST (default: the envelope\ndirectory, else .)", kSettingsDir},
    {"envelope-dir", 0, "DIR", "the spooler's envelope directory", kEnvelopeDir},
    {"work-dir", 0, "DIR", "where work/, sent/ and failed/ are made\n(default: the output directory)", kWorkDir},
    {"drive", 0, "C=DIR", "the drive C: of the output path is DIR\n(repeatable)", kDrive},
    {"once", 0, nullptr, "take the files that are there and end", kOnce},
    {"engine", 0, "hylafax|mgetty", "the fax server (default: hylafax)", kEngine},
    {"host", 0, "HOST[:PORT]", "the HylaFAX server to submit to (sendfax -h)", kHost},
    {"command", 0, "TEMPLATE", "another submission command: its words with\n{number}, {name}, {file}, {id} and {host}",
     kCommand},
    {"retry-on", 0, "TEXT", "a text of the command's answer that makes the\nfile wait (repeatable)", kRetryOn},
    {"retry-after", 0, "SECONDS", "the pause after the fax server could not be\nreached (default: 60)", kRetryAfter},
    {"settle", 0, "SECONDS", "how long a file stays unchanged before it is\ntaken (default: 3)", kSettle},
    {"command-timeout", 0, "SECONDS", "how long a submission command may run\n(default: 300)", kCommandTimeout},
    {"durable", 0, nullptr, "push the journal to the disk before each command", kDurable},
    {"syslog", 0, nullptr, "log to syslog as well as to standard error", kSyslog},
    {"config", 0, "FILE", "read FILE instead of the user's configuration file", kConfig},
};

const runtime::CommandLine kCommandLine = {
    "faxbridge",
    "[options]",
    "Hands the spooler's output files NNNNNNNN.FAX to the fax server.\n",
    kOptions,
};

int Fail(const std::string& message) {
  LogLine(message, true);
  return kExitUsage;
}

// Accepts digits only, so a sign, a blank or a fraction fails. Six digits at most keep stoi from
// overflowing, and 999999 s is 999999000 ms, which still fits the int that Collect hands to poll.
// value is stored before it is compared with least, so after false it may hold the refused number.
bool Seconds(const std::string& text, int& value, int least = 1) {
  if (text.empty() || text.size() > 6 || text.find_first_not_of("0123456789") != std::string::npos) return false;
  value = std::stoi(text);
  return value >= least;
}

// "" when the value is taken, else what is wrong with it.
std::string Take(const runtime::Option& option, const std::string& value, BridgeOptions& o) {
  const std::string noSeconds = runtime::OptionName(option) + " needs a number of seconds: " + value;
  switch (option.id) {
    case kOutputDir: o.outputDir = value; break;
    case kSettingsDir: o.settingsDir = value; break;
    case kEnvelopeDir: o.envelopeDir = value; break;
    case kWorkDir: o.workDir = value; break;
    case kOnce: o.once = true; break;
    case kHost: o.host = value; break;
    case kCommand: o.command = value; break;
    case kRetryOn: o.retryOn.push_back(value); break;
    case kDurable: o.durable = true; break;
    case kSyslog: o.syslog = true; break;
    case kConfig: break;  // read with the configuration files, before every other option
    case kDrive:
      // Three characters at least mean the directory is not empty: "C=/" passes, "C=" does not.
      // The cast is needed because isalpha is undefined for negative char values.
      if (value.size() < 3 || value[1] != '=' || !std::isalpha(static_cast<unsigned char>(value[0])))
        return "--drive needs LETTER=DIR, e.g. --drive C=/srv/dos: " + value;
      // Added to the list, not replacing it, so drives from the files stand before those of the
      // command line.
      o.drives.push_back(value);
      break;
    case kEngine:
      if (!IsEngine(value)) return "--engine is hylafax or mgetty: " + value;
      o.engine = value;
      break;
    case kRetryAfter:
      if (!Seconds(value, o.retryAfterSeconds)) return noSeconds;
      break;
    case kSettle:
      // The one time that may be 0, which the lower limit passed here allows.
      if (!Seconds(value, o.settleSeconds, 0)) return noSeconds;
      break;
    case kCommandTimeout:
      if (!Seconds(value, o.commandTimeoutSeconds)) return noSeconds;
      break;
  }
  return {};
}

// The bridge's switches and the spooler's, whose settings share the files.
bool IsSwitch(const std::string& name) {
  // The bridge's own table decides when both know the name; the spooler's is asked only for names
  // the bridge lacks. A name in neither counts as no switch, and TakeConfigurationFiles reports it
  // later.
  const runtime::Option* own = runtime::FindOption(kOptions, name);
  const runtime::Option* spoolers = runtime::FindOption(runtime::LibraryOptions(), name);
  return own != nullptr ? own->value == nullptr : spoolers != nullptr && spoolers->value == nullptr;
}

int TakeConfigurationFiles(const std::string& file, BridgeOptions& o) {
  std::vector<runtime::ConfigSetting> settings;
  std::string error;
  if (!runtime::ReadConfigFiles(file, &IsSwitch, settings, error)) return Fail(error);
  for (const auto& s : settings) {
    const runtime::Option* option = runtime::FindOption(kOptions, s.option);
    // The spooler's table is consulted only to tell a key meant for the other program from a
    // misspelt one, which must stop the start instead of being silently ignored.
    if (option == nullptr && runtime::FindOption(runtime::LibraryOptions(), s.option) != nullptr) continue;
    if (option == nullptr) return Fail(s.where + ": unknown setting " + s.option.substr(2));
    if (const std::string why = Take(*option, s.value, o); !why.empty()) return Fail(s.where + ": " + why);
  }
  return -1;
}

}  // namespace

int ReadBridgeOptions(int argc, char** argv, BridgeOptions& o) {
  std::vector<runtime::CommandWord> words;
  if (const int status = runtime::ReadCommandLine(kCommandLine, argc, argv, words); status >= 0) return status;
  std::string file;
  // Looks only for --config and stray words, as the files must be applied before the other
  // options. The last --config wins. This pass also ensures that each word has an option, which
  // the second pass dereferences without a test.
  for (const runtime::CommandWord& word : words) {
    if (word.option == nullptr) return runtime::CommandLineError(kCommandLine, "unexpected argument " + word.value);
    if (word.option->id != kConfig) continue;
    // An empty name would read the user's file, which was not meant.
    if (word.value.empty()) return runtime::CommandLineError(kCommandLine, "--config needs a value");
    file = word.value;
  }
  if (const int status = TakeConfigurationFiles(file, o); status >= 0) return status;
  // Runs after the files, so "settle = 5" in a file followed by --settle 0 leaves 0, whereas
  // --drive and --retry-on add to what the files gave.
  for (const runtime::CommandWord& word : words) {
    if (const std::string why = Take(*word.option, word.value, o); !why.empty()) return Fail(why);
  }
  return -1;
}

}  // namespace bridge
