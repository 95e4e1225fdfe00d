// commandline.cpp - getopt_long over a program's table of options, and the
// table printed as --help.  getopt_long reports nothing itself: every
// message is the program's, in one form.
#include "runtime/base/commandline.h"

#include <getopt.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#ifndef TXJOBQ_VERSION
#error "TXJOBQ_VERSION comes from the project's version"
#endif

namespace runtime {
namespace {

enum Own { kHelp = -1, kVersion = -2 };

// Every program's own two, after its options.
const Option kOwnOptions[] = {
    {"help", 'h', nullptr, "print this help and end", kHelp},
    {"version", '\0', nullptr, "print the version and end", kVersion},
};

// getopt_long gives an option's place in the list plus this, so that the
// letters of short options never stand for a long one.
constexpr int kLongBase = 256;

struct Table {
  std::vector<const Option*> options;  // the program's, then the own ones
  std::vector<option> longOptions;     // the same order, closed by a zero row
  std::string letters;                 // "-:" and each letter, ':' after one that takes a value
};

Table MakeTable(const CommandLine& program) {
  Table t;
  for (const Option& o : program.options) t.options.push_back(&o);
  for (const Option& o : kOwnOptions) t.options.push_back(&o);
  // "-": arguments come back in their place, nothing is reordered.  ":": a
  // missing value is told apart from an unknown option.
  t.letters = "-:";
  for (std::size_t i = 0; i < t.options.size(); ++i) {
    const Option& o = *t.options[i];
    t.longOptions.push_back(
        {o.name, o.value == nullptr ? no_argument : required_argument, nullptr, kLongBase + static_cast<int>(i)});
    if (o.letter != '\0') {
      t.letters += o.letter;
      if (o.value != nullptr) t.letters += ':';
    }
  }
  t.longOptions.push_back({nullptr, 0, nullptr, 0});
  return t;
}

const Option* ByLetter(const Table& t, int letter) {
  for (const Option* o : t.options) {
    if (o->letter != '\0' && o->letter == letter) return o;
  }
  return nullptr;
}

// The long option as it was written, without "=value": "--envelope-dir".
std::string Written(const char* word) {
  const char* equals = std::strchr(word, '=');
  return equals == nullptr ? std::string(word) : std::string(word, equals);
}

// getopt_long takes an unambiguous abbreviation for the whole name.
bool WrittenWhole(const Option& o, const char* word) { return Written(word) == OptionName(o); }

std::string LetterName(int letter) { return std::string("-") + static_cast<char>(letter); }

int PrintVersion(const CommandLine& program) {
  std::printf("%s %s\n%s", program.name, TXJOBQ_VERSION, program.versionNote);
  return 0;
}

int PrintHelp(const CommandLine& program) {
  std::fputs(HelpText(program).c_str(), stdout);
  return 0;
}

std::string Shown(const Option& o) {
  std::string shown = o.letter != '\0' ? LetterName(o.letter) + ", " : std::string();
  shown += OptionName(o);
  if (o.value != nullptr) shown += std::string(" ") + o.value;
  return shown;
}

}  // namespace

std::string OptionName(const Option& option) { return std::string("--") + option.name; }

const Option* FindOption(std::span<const Option> options, const std::string& name) {
  const std::string bare = name.rfind("--", 0) == 0 ? name.substr(2) : name;
  for (const Option& o : options) {
    if (bare == o.name) return &o;
  }
  return nullptr;
}

int CommandLineError(const CommandLine& program, const std::string& message) {
  std::fprintf(stderr, "%s: %s\nTry '%s --help'.\n", program.name, message.c_str(), program.name);
  return kCommandLineBad;
}

std::string HelpText(const CommandLine& program) {
  std::vector<const Option*> all;
  for (const Option& o : program.options) all.push_back(&o);
  for (const Option& o : kOwnOptions) all.push_back(&o);
  std::size_t widest = 0;
  for (const Option* o : all) widest = std::max(widest, Shown(*o).size());
  const std::string indent(2 + widest + 3, ' ');
  std::string text = std::string("Usage: ") + program.name + " " + program.synopsis + "\n" + program.about + "\n";
  for (const Option* o : all) {
    const std::string shown = Shown(*o);
    text += "  " + shown + std::string(widest + 3 - shown.size(), ' ');
    for (const char* c = o->help; *c != '\0'; ++c) {
      text += *c;
      if (*c == '\n') text += indent;
    }
    text += "\n";
  }
  return text + program.notes;
}

int ReadCommandLine(const CommandLine& program, int argc, char** argv, std::vector<CommandWord>& words) {
  words.clear();
  const Table t = MakeTable(program);
  // The parser starts afresh: a process may read more than one command line.
  optind = 0;
  opterr = 0;
  for (;;) {
    const int at = optind == 0 ? 1 : optind;
    int index = -1;
    const int got = getopt_long(argc, argv, t.letters.c_str(), t.longOptions.data(), &index);
    if (got == -1) break;
    if (got == 1) {
      words.push_back({nullptr, optarg});
      continue;
    }
    const int code = got == '?' || got == ':' ? optopt : got;
    const Option* o = code >= kLongBase ? t.options[static_cast<std::size_t>(code - kLongBase)] : ByLetter(t, code);
    if (code >= kLongBase && !WrittenWhole(*o, argv[at])) o = nullptr;
    if (o == nullptr || code == 0) {
      const bool longForm = code == 0 || code >= kLongBase;
      return CommandLineError(program, "unknown option " + (longForm ? Written(argv[at]) : LetterName(code)));
    }
    const std::string name = code >= kLongBase ? OptionName(*o) : LetterName(code);
    if (got == ':') return CommandLineError(program, name + " needs a value");
    if (got == '?') return CommandLineError(program, name + " takes no value");
    if (o->id == kHelp) return PrintHelp(program);
    if (o->id == kVersion) return PrintVersion(program);
    words.push_back({o, o->value == nullptr ? std::string() : std::string(optarg)});
  }
  // After "--" every word is an argument.
  for (int i = optind; i < argc; ++i) words.push_back({nullptr, argv[i]});
  return kCommandLineGoOn;
}

}  // namespace runtime
