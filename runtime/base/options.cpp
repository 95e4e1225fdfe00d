// options.cpp - the library's settings for one run, from the command line,
// the configuration files and the environment.  Directories are made absolute and end with "/", so that
// the program can append file names directly.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "runtime/base/commandline.h"
#include "runtime/base/config.h"
#include "runtime/base/configfile.h"
#include "runtime/base/paths.h"

namespace runtime {
namespace {

// Settles one run's settings into a Config that the program then reads through config().
// ParseOptions splits the command line by the option table, then applies the environment, the
// configuration files and the command line in that order to a local Config, so that for most
// settings the later source overwrites the earlier. The four directories have their own
// precedence: they are gathered unresolved in Given and settled by SetDirectories once all sources
// are read. A step returns kContinue to go on, while a status of zero or more ends the run's start
// and is handed up unchanged.
constexpr int kContinue = -1;

// An id ties a row of kOptions to its case in ApplyOption; a new option needs all three.
enum Id {
  kEnvelopeDir,
  kSettingsDir,
  kTempDir,
  kDataDir,
  kClient,
  kMultiUser,
  kSearchMenu,
  kDrive,
  kCurrentDrive,
  kKeys,
  kScreenLog,
  kNoSortService,
  kConfig,
};

// A null value name makes the option a switch. IsSwitch and the empty-value check in ParseOptions
// both go by that, not by the id.
const Option kOptions[] = {
    {"envelope-dir", 0, "DIR",
     "directory of ENVELOP.FAX and the job store\n(TXJOBQ_ENVELOPE_DIR; default: the current directory)", kEnvelopeDir},
    {"settings-dir", 0, "DIR", "directory of FAXINST (default: the envelope directory)", kSettingsDir},
    {"temp-dir", 0, "DIR", "directory of TXJOBQ.TMP (default: TMPDIR or /tmp)", kTempDir},
    {"data-dir", 0, "DIR", "directory of the customer files (default: the envelope\ndirectory)", kDataDir},
    {"client", 0, "N", "the client the operator works for", kClient},
    {"multi-user", 0, nullptr, "the data files are shared between stations", kMultiUser},
    {"search-menu", 0, nullptr, "the customer search offers its modes as a menu", kSearchMenu},
    {"drive", 0, "C=DIR", "the drive C: of the suite's paths is DIR (repeatable)", kDrive},
    {"current-drive", 0, "C",
     "documents named without a drive are on C: (/: on the\nhost's root; default: the drive of the envelope\n"
     "directory, else the first drive, else the host's root)",
     kCurrentDrive},
    {"keys", 0, "FILE", "scripted console: one key a line from FILE", kKeys},
    {"screen-log", 0, "FILE", "with --keys: a frame of the screen at every key", kScreenLog},
    {"no-sort-service", 0, nullptr, "sort with the program's own record sort\n(also TXJOBQ_SORT_SERVICE=0)",
     kNoSortService},
    {"config", 0, "FILE", "read FILE instead of the user's configuration file", kConfig},
};

const CommandLine kCommandLine = {
    "txjobq",
    "[options]",
    "Fax job spooler: lists the jobs of ENVELOP.FAX and hands them to the fax program.\n",
    kOptions,
    "\n"
    "Settings are read from /etc/txjobq.conf, then from the user's file\n"
    "($XDG_CONFIG_HOME/txjobq/txjobq.conf or ~/.config/txjobq/txjobq.conf),\n"
    "\"key = value\" lines with the long options' names; the command line wins.\n"
    "\n"
    "Environment: TXJOBQ_SORT_MEMORY (bytes the library's sort may take),\n"
    "TXJOBQ_NOW (ISO date and time fixing today, e.g. 2026-12-22T10:00:00).\n",
    "module date 01.06.94\n",
};

// An unset variable and an empty one look the same to callers; the null test is needed because a
// std::string cannot be built from a null pointer.
std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

// The tools beside the spooler read the same options: a message names the
// program that was started.
std::string programName = "txjobq";
CommandLine program = kCommandLine;

// Callers return this result as their own status, so it must not be negative or the run would go
// on after the message.
int Fail(const std::string& message) { return CommandLineError(program, message); }

// Digits only: a sign, a blank or a trailing letter is refused. value may already be written when
// the range test fails, so it counts only on true.
bool ParseNumber(const std::string& text, long long low, long long high, long long& value) {
  if (text.empty()) return false;
  for (char ch : text) {
    if (!std::isdigit(static_cast<unsigned char>(ch))) return false;
  }
  // Eighteen digits always fit a long long, so stoll cannot throw for overflow. Leading zeros
  // count towards the length.
  if (text.size() > 18) return false;
  value = std::stoll(text);
  return value >= low && value <= high;
}

// "c=/srv/dos" stores "/srv/dos/" under 'C'. A repeated letter replaces its earlier directory
// while other letters stay, so the command line can override one drive of a file and keep the
// rest.
bool ParseDrive(const std::string& text, Config& c) {
  if (text.size() < 3 || text[1] != '=' || !std::isalpha(static_cast<unsigned char>(text[0]))) return false;
  const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
  c.drives[letter] = AbsoluteDirectory(text.substr(2));
  return true;
}

// "F", "F:" or "/"; which drives there are is known only once every option
// is read.
bool ParseCurrentDrive(const std::string& text, Config& c) {
  if (text == "/") {
    c.currentDrive = text;
    return true;
  }
  // The cast matters for letters beyond ASCII: isalpha is undefined for a negative char.
  const bool letter = !text.empty() && std::isalpha(static_cast<unsigned char>(text[0]));
  if (!letter || text.size() > 2 || (text.size() == 2 && text[1] != ':')) return false;
  c.currentDrive = std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(text[0]))));
  return true;
}

// An unknown name answers false here; ApplyConfigFiles is where it is reported.
bool IsSwitch(const std::string& option) {
  const Option* o = FindOption(kOptions, option);
  return o != nullptr && o->value == nullptr;
}

// One source's directories as written, empty meaning not given. The command line and the files
// each fill their own, so that the environment can be ranked between them.
struct Given {
  std::string envelopeDir, settingsDir, tempDir, dataDir;
};

// "" when the option was taken, else what is wrong with it.
std::string ApplyOption(const Option& option, const std::string& value, Config& c, Given& given) {
  switch (option.id) {
    case kEnvelopeDir: given.envelopeDir = value; break;
    case kSettingsDir: given.settingsDir = value; break;
    case kTempDir: given.tempDir = value; break;
    case kDataDir: given.dataDir = value; break;
    case kKeys: c.keysFile = value; break;
    case kScreenLog: c.screenLog = value; break;
    case kConfig: break;  // read before every other option
    case kClient: {
      long long client = 0;
      if (!ParseNumber(value, 0, 32767, client)) return "--client needs a number from 0 to 32767: " + value;
      // The range checked above makes the narrowing lossless.
      c.client = static_cast<int>(client);
      break;
    }
    case kDrive:
      if (!ParseDrive(value, c)) return "--drive needs LETTER=DIR, e.g. --drive C=/srv/dos: " + value;
      break;
    case kCurrentDrive:
      if (!ParseCurrentDrive(value, c)) return "--current-drive needs a drive letter or / (the host's root): " + value;
      break;
    case kMultiUser: c.multiUser = true; break;
    case kSearchMenu: c.searchMenu = true; break;
    case kNoSortService: c.sortService = false; break;
  }
  return std::string();
}

// The configuration files' settings, before the command line's; file is
// --config's value or "".
int ApplyConfigFiles(const std::string& file, Config& c, Given& given) {
  std::string error;
  std::vector<ConfigSetting> settings;
  if (!ReadConfigFiles(file, &IsSwitch, settings, error)) return Fail(error);
  // Settings are applied in list order: a later one overwrites an earlier one, except that drives
  // of different letters add up.
  for (const ConfigSetting& setting : settings) {
    const Option* option = FindOption(kOptions, setting.option);
    // The option carries its leading "--", which the file's writer did not type; substr(2) takes
    // it off for the message.
    if (option == nullptr) return Fail(setting.where + ": unknown setting " + setting.option.substr(2));
    if (const std::string why = ApplyOption(*option, setting.value, c, given); !why.empty()) {
      return Fail(setting.where + ": " + why);
    }
  }
  return kContinue;
}

int ReadEnvironment(Config& c) {
  // Only the exact text "0" switches the service off; other values leave the default.
  if (Env("TXJOBQ_SORT_SERVICE") == "0") c.sortService = false;
  const std::string memory = Env("TXJOBQ_SORT_MEMORY");
  if (!memory.empty()) {
    long long bytes = 0;
    // The upper bound is 2 to the 50th, 1125899906842624 bytes.
    if (!ParseNumber(memory, 0, 1LL << 50, bytes)) return Fail("TXJOBQ_SORT_MEMORY needs a number of bytes: " + memory);
    c.sortMemoryLimit = bytes;
  }
  c.now = Env("TXJOBQ_NOW");
  return kContinue;
}

std::string FirstGiven(const std::string& a, const std::string& b) { return a.empty() ? b : a; }

// The command line wins over the files; the spooler's own variable is more
// particular than a station's file, the system's TMPDIR less.
void SetDirectories(Config& c, const Given& given, const Given& fromFiles) {
  const std::string envelope =
      FirstGiven(given.envelopeDir, FirstGiven(Env("TXJOBQ_ENVELOPE_DIR"), fromFiles.envelopeDir));
  // Settled first, because the settings and data directories fall back to the finished, absolute
  // result.
  c.envelopeDir = AbsoluteDirectory(envelope.empty() ? std::string(".") : envelope);
  const std::string settings = FirstGiven(given.settingsDir, fromFiles.settingsDir);
  c.settingsDir = settings.empty() ? c.envelopeDir : AbsoluteDirectory(settings);
  const std::string data = FirstGiven(given.dataDir, fromFiles.dataDir);
  c.dataDir = data.empty() ? c.envelopeDir : AbsoluteDirectory(data);
  // With /a in a file and /b in TMPDIR the result is "/a/"; for the envelope directory the same
  // clash with its variable goes to the variable.
  const std::string temp = FirstGiven(given.tempDir, FirstGiven(fromFiles.tempDir, Env("TMPDIR")));
  c.tempDir = AbsoluteDirectory(temp.empty() ? std::string("/tmp") : temp);
}

}  // namespace

// Built at the first call, so it is usable even during static initialisation. Callers share this
// one object by reference.
Config& config() {
  static Config settings;
  return settings;
}

std::span<const Option> LibraryOptions() { return kOptions; }

int ParseOptions(int argc, char** argv) {
  if (argc > 0 && argv[0] != nullptr && *argv[0] != '\0') {
    const std::string name = argv[0];
    // Without a slash find_last_of gives npos, and adding 1 wraps to 0, which keeps the whole
    // name. "/usr/bin/txjobq" has its last slash at 8, so the name starts at 9.
    programName = name.substr(name.find_last_of('/') + 1);
  }
  program = kCommandLine;
  // programName has static storage, so its characters outlive this call for later messages.
  program.name = programName.c_str();
  std::vector<CommandWord> words;
  if (const int status = ReadCommandLine(program, argc, argv, words); status != kCommandLineGoOn) return status;
  std::string configFile;
  // This pass vets every word before any is applied; the later loop relies on it when it
  // dereferences word.option. A repeated --config leaves the last file in force.
  for (const CommandWord& word : words) {
    if (word.option == nullptr) return Fail("unexpected argument " + word.value);
    // An empty directory would otherwise pass for one not given and silently fall back.
    if (word.option->value != nullptr && word.value.empty()) return Fail(OptionName(*word.option) + " needs a value");
    if (word.option->id == kConfig) configFile = word.value;
  }
  Config c;
  Given given, fromFiles;
  if (const int status = ReadEnvironment(c); status >= 0) return status;
  if (const int status = ApplyConfigFiles(configFile, c, fromFiles); status >= 0) return status;
  for (const CommandWord& word : words) {
    if (const std::string why = ApplyOption(*word.option, word.value, c, given); !why.empty()) return Fail(why);
  }
  SetDirectories(c, given, fromFiles);
  // Tested only now because the drive may be mapped by a later word or by another source. An empty
  // setting passes and leaves the choice to CurrentDrive().
  if (c.currentDrive.size() == 1 && c.currentDrive != "/" && !c.drives.contains(c.currentDrive[0])) {
    return Fail("--current-drive " + c.currentDrive + " is no drive of --drive (" + c.currentDrive + "=DIR)");
  }
  // Reached only when everything was accepted, so a failed parse leaves the shared settings as
  // they were.
  config() = c;
  return kContinue;
}

}  // namespace runtime
