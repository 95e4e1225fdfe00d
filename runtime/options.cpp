// options.cpp - the library's settings for one run, from the command line and
// the environment.  Directories are made absolute and end with "/", so that
// the program can append file names directly.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "runtime/config.h"
#include "runtime/paths.h"

namespace runtime {
namespace {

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
    "  --keys FILE          scripted console: one key a line from FILE\n"
    "  --screen-log FILE    with --keys: a frame of the screen at every key\n"
    "  --no-sort-service    sort with the program's own record sort\n"
    "                       (also TXJOBQ_SORT_SERVICE=0)\n"
    "  --help, --version\n"
    "\n"
    "Environment: TXJOBQ_SORT_MEMORY (bytes the library's sort may take),\n"
    "TXJOBQ_NOW (ISO date and time fixing today, e.g. 2026-12-22T10:00:00).\n";

const char* const kVersion = "txjobq 7.10 / 01.06.94\n";

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

int Fail(const std::string& message) {
  std::fprintf(stderr, "txjobq: %s\nTry 'txjobq --help'.\n", message.c_str());
  return kBadOption;
}

bool ParseNumber(const std::string& text, long long low, long long high, long long& value) {
  if (text.empty()) return false;
  for (char ch : text) {
    if (!std::isdigit(static_cast<unsigned char>(ch))) return false;
  }
  if (text.size() > 18) return false;
  value = std::stoll(text);
  return value >= low && value <= high;
}

bool ParseDrive(const std::string& text, Config& c) {
  if (text.size() < 3 || text[1] != '=' || !std::isalpha(static_cast<unsigned char>(text[0]))) return false;
  const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
  c.drives[letter] = AbsoluteDirectory(text.substr(2));
  return true;
}

// Options that take a value; the rest are switches.
bool TakesValue(const std::string& option) {
  static const std::vector<std::string> withValue = {
      "--envelope-dir", "--settings-dir", "--temp-dir", "--data-dir", "--client",
      "--drive",        "--keys",         "--screen-log"};
  for (const auto& name : withValue) {
    if (name == option) return true;
  }
  return false;
}

struct Given {
  std::string envelopeDir, settingsDir, tempDir, dataDir;
};

int ApplyOption(const std::string& option, const std::string& value, Config& c, Given& given) {
  if (option == "--envelope-dir") given.envelopeDir = value;
  else if (option == "--settings-dir") given.settingsDir = value;
  else if (option == "--temp-dir") given.tempDir = value;
  else if (option == "--data-dir") given.dataDir = value;
  else if (option == "--keys") c.keysFile = value;
  else if (option == "--screen-log") c.screenLog = value;
  else if (option == "--client") {
    long long client = 0;
    if (!ParseNumber(value, 0, 32767, client)) return Fail("--client needs a number from 0 to 32767: " + value);
    c.client = static_cast<int>(client);
  } else if (option == "--drive") {
    if (!ParseDrive(value, c)) return Fail("--drive needs LETTER=DIR, e.g. --drive C=/srv/dos: " + value);
  } else if (option == "--multi-user") c.multiUser = true;
  else if (option == "--search-menu") c.searchMenu = true;
  else if (option == "--no-sort-service") c.sortService = false;
  else return Fail("unknown option " + option);
  return kContinue;
}

int ReadEnvironment(Config& c) {
  if (Env("TXJOBQ_SORT_SERVICE") == "0") c.sortService = false;
  const std::string memory = Env("TXJOBQ_SORT_MEMORY");
  if (!memory.empty()) {
    long long bytes = 0;
    if (!ParseNumber(memory, 0, 1LL << 50, bytes)) return Fail("TXJOBQ_SORT_MEMORY needs a number of bytes: " + memory);
    c.sortMemoryLimit = bytes;
  }
  c.now = Env("TXJOBQ_NOW");
  return kContinue;
}

void SetDirectories(Config& c, const Given& given) {
  std::string envelope = given.envelopeDir.empty() ? Env("TXJOBQ_ENVELOPE_DIR") : given.envelopeDir;
  c.envelopeDir = AbsoluteDirectory(envelope.empty() ? std::string(".") : envelope);
  c.settingsDir = given.settingsDir.empty() ? c.envelopeDir : AbsoluteDirectory(given.settingsDir);
  c.dataDir = given.dataDir.empty() ? c.envelopeDir : AbsoluteDirectory(given.dataDir);
  std::string temp = given.tempDir.empty() ? Env("TMPDIR") : given.tempDir;
  c.tempDir = AbsoluteDirectory(temp.empty() ? std::string("/tmp") : temp);
}

}  // namespace

Config& config() {
  static Config settings;
  return settings;
}

int ParseOptions(int argc, char** argv) {
  Config c;
  Given given;
  if (const int status = ReadEnvironment(c); status >= 0) return status;
  for (int i = 1; i < argc; ++i) {
    std::string option = argv[i];
    std::string value;
    if (option == "--help" || option == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (option == "--version") {
      std::fputs(kVersion, stdout);
      return 0;
    }
    const auto equals = option.find('=');
    const bool inlineValue = option.rfind("--", 0) == 0 && equals != std::string::npos;
    if (inlineValue) {
      value = option.substr(equals + 1);
      option = option.substr(0, equals);
    }
    if (TakesValue(option)) {
      if (!inlineValue) {
        if (i + 1 >= argc) return Fail(option + " needs a value");
        value = argv[++i];
      }
      if (value.empty()) return Fail(option + " needs a value");
    } else if (inlineValue) {
      return Fail(option + " takes no value");
    }
    if (const int status = ApplyOption(option, value, c, given); status >= 0) return status;
  }
  SetDirectories(c, given);
  config() = c;
  return kContinue;
}

}  // namespace runtime
