// commandline.h - the command line of each of the suite's programs, read by
// one parser from the program's own table of options.  The table prints the
// program's --help as well, so that an option is spelt once.
//
// Every program takes --help and -h, --version ("NAME VERSION" on the first
// line), --name=value as well as --name value, and "--" before arguments
// that begin with "-".  A long option is taken only by its whole name (an
// abbreviation would change its meaning when an option is added).  A bad
// option, a missing value or an argument the program takes none of is named
// with "Try 'NAME --help'." on standard error, and the status is 2.
#pragma once

#include <span>
#include <string>
#include <vector>

namespace runtime {

struct Option {
  const char* name;   // "envelope-dir": the long option without its dashes, also the settings' key
  char letter;        // the short form, '\0' for none
  const char* value;  // the value's name in --help ("DIR"); nullptr for a switch
  const char* help;   // one line of --help, "\n" before each further line
  int id;             // the program's own name for the option, for its switch
};

struct CommandLine {
  const char* name;      // "txjobq": messages, --version and the usage begin with it
  const char* synopsis;  // what follows "Usage: NAME "; "\n" and the name again for a second form
  const char* about;     // lines between the usage and the options
  std::span<const Option> options;
  const char* notes = "";        // lines after the options
  const char* versionNote = "";  // lines after "NAME VERSION"
};

inline constexpr int kCommandLineGoOn = -1;
inline constexpr int kCommandLineBad = 2;

// A word of the command line: an option of the table with its value ("" for
// a switch), or an argument (option nullptr), in the order given.
struct CommandWord {
  const Option* option;
  std::string value;
};

// kCommandLineGoOn with the words; 0 after --help or --version were printed
// on standard output; kCommandLineBad after a message.
int ReadCommandLine(const CommandLine& program, int argc, char** argv, std::vector<CommandWord>& words);

// Prints "NAME: message" and "Try 'NAME --help'." on standard error;
// returns kCommandLineBad.
int CommandLineError(const CommandLine& program, const std::string& message);

// The option of that name ("envelope-dir" or "--envelope-dir"), or nullptr.
const Option* FindOption(std::span<const Option> options, const std::string& name);

// "--envelope-dir", for messages.
std::string OptionName(const Option& option);

// What --help prints.
std::string HelpText(const CommandLine& program);

}  // namespace runtime
