// options.cpp - the library's settings for one run, from the command line and
// the environment.  Directories are made absolute and end with "/", so that
// the program can append file names directly.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "runtime/config.h"
#include "runtime/configfile.h"
#include "runtime/paths.h"

namespace runtime {
namespace {

// An exit status for main. kContinue must stay negative, because main and ParseOptions take every
// status from 0 up as the end of the run.
constexpr int kBadOption = 2;
constexpr int kContinue = -1;

const char* const kUsage =
    "Usage: txjobq [options]\n"
    "Fax job spooler: lists the jobs of ENVELOP.FAX and hands them to the fax program.\n"
    "\n"
    "  --envelope-dir DIR   directory of ENVELOP.FAX and the job store\n"
    "                       (TXJOBQ_ENVELOPE_DIR; default: the current directory)\n"
    "  --settings-dir DIR   directory of FAXINST (default: the envelope directory)\n"
    "  --temp-dir DIR       directory of TXJOBQ.TMP (default: TMPDIR or /tmp)\n"
    "  --data-dir DIR       directory of the customer files (default: the envelope directory)\n"
    "  --client N           the client the operator works for\n"
    "  --multi-user         the data files are shared between stations\n"
    "  --search-menu        the customer search offers its modes as a menu\n"
    "  --drive C=DIR        the drive C: of the suite's paths is DIR (repeatable)\n"
    "  --current-drive C    documents named without a drive are on C: (/: on the\n"
    "                       host's root; default: the drive of the envelope\n"
    "                       directory, else the first drive, else the host's root)\n"
    "  --keys FILE          scripted console: one key a line from FILE\n"
    "  --screen-log FILE    with --keys: a frame of the screen at every key\n"
    "  --no-sort-service    sort with the program's own record sort\n"
    "                       (also TXJOBQ_SORT_SERVICE=0)\n"
    "  --config FILE        read FILE instead of the user's configuration file\n"
    "  --help, --version\n"
    "\n"
    "Settings are read from /etc/txjobq.conf, then from the user's file\n"
    "($XDG_CONFIG_HOME/txjobq/txjobq.conf or ~/.config/txjobq/txjobq.conf),\n"
    "\"key = value\" lines with the long options' names; the command line wins.\n"
    "\n"
    "Environment: TXJOBQ_SORT_MEMORY (bytes the library's sort may take),\n"
    "TXJOBQ_NOW (ISO date and time fixing today, e.g. 2026-12-22T10:00:00).\n";

// The first line as every program gives it (NAME VERSION), for scripts.
const char* const kVersion = "txjobq 7.10\nmodule date 01.06.94\n";

// An unset variable and an empty one look the same to the callers, so an empty value falls through
// to the next source.
std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

// The tools beside the spooler read the same options: a message names the
// program that was started.
std::string programName = "txjobq";

// Returns the status, so that a caller can report and leave in one statement.
int Fail(const std::string& message) {
  std::fprintf(stderr, "%s: %s\nTry '%s --help'.\n", programName.c_str(), message.c_str(), programName.c_str());
  return kBadOption;
}

// Digits only: a sign, a blank or a decimal point is refused. The limit of 18 characters, leading
// zeros included, keeps std::stoll from throwing on overflow. Use value only after true, since a
// number out of range is stored before it is refused.
bool ParseNumber(const std::string& text, long long low, long long high, long long& value) {
  if (text.empty()) return false;
  for (char ch : text) {
    if (!std::isdigit(static_cast<unsigned char>(ch))) return false;
  }
  if (text.size() > 18) return false;
  value = std::stoll(text);
  return value >= low && value <= high;
}

// "c=/srv/dos" files the absolute form of /srv/dos under 'C'. The shortest text accepted has three
// characters, so "C=" without a directory fails. A letter given again replaces its earlier
// directory.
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
  const bool letter = !text.empty() && std::isalpha(static_cast<unsigned char>(text[0]));
  if (!letter || text.size() > 2 || (text.size() == 2 && text[1] != ':')) return false;
  // Stored as the bare capital letter, so "f:" becomes "F" and can be looked up among the keys of
  // drives.
  c.currentDrive = std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(text[0]))));
  return true;
}

// Options that take a value; the rest are switches.
bool TakesValue(const std::string& option) {
  // A name added here also needs its branch in ApplyOption, or it is reported there as unknown.
  static const std::vector<std::string> withValue = {"--envelope-dir", "--settings-dir", "--temp-dir",
                                                     "--data-dir",     "--client",       "--drive",
                                                     "--keys",         "--screen-log",   "--config",
                                                     "--current-drive"};
  for (const auto& name : withValue) {
    if (name == option) return true;
  }
  return false;
}

// Also handed to ReadConfigFiles, so a new switch has to be named here before a configuration file
// can set it.
bool IsSwitch(const std::string& option) {
  return option == "--multi-user" || option == "--search-menu" || option == "--no-sort-service";
}

// The directories as written, not yet made absolute. They are kept apart from Config, one set per
// source, because SetDirectories ranks the environment between or below them. An empty member
// means not given.
struct Given {
  std::string envelopeDir, settingsDir, tempDir, dataDir;
};

// "" when the option was taken, else what is wrong with it.
std::string ApplyOption(const std::string& option, const std::string& value, Config& c, Given& given) {
  // Serves both the files and the command line. Whatever goes straight into c is overwritten by a
  // later call, so the command line wins by coming last; drives merge letter by letter.
  // Directories are only noted in given.
  if (option == "--envelope-dir")
    given.envelopeDir = value;
  else if (option == "--settings-dir")
    given.settingsDir = value;
  else if (option == "--temp-dir")
    given.tempDir = value;
  else if (option == "--data-dir")
    given.dataDir = value;
  else if (option == "--keys")
    c.keysFile = value;
  else if (option == "--screen-log")
    c.screenLog = value;
  else if (option == "--config") {
    // Read before every other option.
  } else if (option == "--client") {
    long long client = 0;
    if (!ParseNumber(value, 0, 32767, client)) return "--client needs a number from 0 to 32767: " + value;
    c.client = static_cast<int>(client);
  } else if (option == "--drive") {
    if (!ParseDrive(value, c)) return "--drive needs LETTER=DIR, e.g. --drive C=/srv/dos: " + value;
  } else if (option == "--current-drive") {
    if (!ParseCurrentDrive(value, c)) return "--current-drive needs a drive letter or / (the host's root): " + value;
  } else if (option == "--multi-user")
    c.multiUser = true;
  else if (option == "--search-menu")
    c.searchMenu = true;
  else if (option == "--no-sort-service")
    c.sortService = false;
  else
    return "unknown option " + option;
  return std::string();
}

// --help and --version answer whatever the files say.
bool AsksForHelp(int argc, char** argv) {
  // Looked for ahead of the files, since a bad setting in one of them would otherwise end the run
  // before the help is printed.
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h" || arg == "--version") return true;
  }
  return false;
}

// The configuration files' settings, before the command line's.
int ApplyConfigFiles(int argc, char** argv, Config& c, Given& given) {
  // Only the files are skipped here; the loop in ParseOptions prints the answer.
  if (AsksForHelp(argc, argv)) return kContinue;
  std::string file, error;
  // The file's name is needed before its settings can be applied, while the other options must be
  // applied after them. Hence this separate search of the command line.
  if (!FindConfigOption(argc, argv, file)) return Fail("--config needs a value");
  std::vector<ConfigSetting> settings;
  if (!ReadConfigFiles(file, &IsSwitch, settings, error)) return Fail(error);
  for (const ConfigSetting& setting : settings) {
    if (!TakesValue(setting.option) && !IsSwitch(setting.option)) {
      // The leading "--" is cut off, so that the message shows the name as the file's syntax has
      // it.
      return Fail(setting.where + ": unknown setting " + setting.option.substr(2));
    }
    if (const std::string why = ApplyOption(setting.option, setting.value, c, given); !why.empty()) {
      return Fail(setting.where + ": " + why);
    }
  }
  return kContinue;
}

int ReadEnvironment(Config& c) {
  // Only "0" has an effect; other values leave the setting as it is.
  if (Env("TXJOBQ_SORT_SERVICE") == "0") c.sortService = false;
  const std::string memory = Env("TXJOBQ_SORT_MEMORY");
  if (!memory.empty()) {
    long long bytes = 0;
    // Accepts 0 up to 2 to the power of 50. When the variable is unset, the default of Config
    // stays.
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
  // With /a in the variable and /b in a file the result is /a; --envelope-dir /c beats both.
  const std::string envelope =
      FirstGiven(given.envelopeDir, FirstGiven(Env("TXJOBQ_ENVELOPE_DIR"), fromFiles.envelopeDir));
  // Has to be settled first, because the settings and data directories fall back on it.
  c.envelopeDir = AbsoluteDirectory(envelope.empty() ? std::string(".") : envelope);
  const std::string settings = FirstGiven(given.settingsDir, fromFiles.settingsDir);
  c.settingsDir = settings.empty() ? c.envelopeDir : AbsoluteDirectory(settings);
  const std::string data = FirstGiven(given.dataDir, fromFiles.dataDir);
  c.dataDir = data.empty() ? c.envelopeDir : AbsoluteDirectory(data);
  // Here the environment comes last: a temp-dir from a file beats TMPDIR, and /tmp serves when
  // neither is given.
  const std::string temp = FirstGiven(given.tempDir, FirstGiven(fromFiles.tempDir, Env("TMPDIR")));
  c.tempDir = AbsoluteDirectory(temp.empty() ? std::string("/tmp") : temp);
}

}  // namespace

// One object for the whole process, built at the first call. It holds the defaults of Config until
// ParseOptions has succeeded.
Config& config() {
  static Config settings;
  return settings;
}

// Returns kContinue when the program may start, else the exit status: 0 after help or version,
// kBadOption after an error. Everything is gathered in a local Config, so a failed run leaves
// config() untouched.
int ParseOptions(int argc, char** argv) {
  if (argc > 0 && argv[0] != nullptr && *argv[0] != '\0') {
    const std::string name = argv[0];
    // Without a slash find_last_of gives npos, and adding 1 wraps to 0, which keeps the whole
    // name.
    programName = name.substr(name.find_last_of('/') + 1);
  }
  Config c;
  Given given, fromFiles;
  // Environment, files, command line: for the values written directly into c, the later source
  // wins. The directories don't depend on this order.
  if (const int status = ReadEnvironment(c); status >= 0) return status;
  if (const int status = ApplyConfigFiles(argc, argv, c, fromFiles); status >= 0) return status;
  for (int i = 1; i < argc; ++i) {
    std::string option = argv[i];
    std::string value;
    // Answered when its turn comes, so a wrong option further left is reported first.
    if (option == "--help" || option == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (option == "--version") {
      std::fputs(kVersion, stdout);
      return 0;
    }
    const auto equals = option.find('=');
    // Only the first "=" separates: "--drive=C=/srv/dos" becomes the option --drive with the value
    // "C=/srv/dos".
    const bool inlineValue = option.rfind("--", 0) == 0 && equals != std::string::npos;
    if (inlineValue) {
      value = option.substr(equals + 1);
      option = option.substr(0, equals);
    }
    if (TakesValue(option)) {
      if (!inlineValue) {
        if (i + 1 >= argc) return Fail(option + " needs a value");
        // Steps over the argument, so that the loop doesn't take the value for an option.
        value = argv[++i];
      }
      // Catches both "--keys=" and an empty argument after --keys.
      if (value.empty()) return Fail(option + " needs a value");
    } else if (inlineValue) {
      return Fail(option + " takes no value");
    }
    if (const std::string why = ApplyOption(option, value, c, given); !why.empty()) return Fail(why);
  }
  SetDirectories(c, given, fromFiles);
  // Checked only now, since --drive may follow --current-drive or come from a file. An empty
  // currentDrive means none was chosen, and "/" needs no entry in drives.
  if (c.currentDrive.size() == 1 && c.currentDrive != "/" && !c.drives.contains(c.currentDrive[0])) {
    return Fail("--current-drive " + c.currentDrive + " is no drive of --drive (" + c.currentDrive + "=DIR)");
  }
  // Published in one step, after the last check that can fail.
  config() = c;
  return kContinue;
}

}  // namespace runtime
