// The command lines of the four programs, each read from its own table of
// options by the one parser: --help and -h, --version, --name=value, "--",
// and a bad option or a missing value named with "Try 'NAME --help'." and
// status 2, alike in every program.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/bridge_support.h"
#include "tests/harness.h"

// Launches the real binaries and compares exit status, standard output and error output with fixed
// expectations. RunProgram does the launching and hands everything back in a Ran; kPrograms
// supplies the path and version text of each program. The first test crosses that table with a
// table of argument lists, so an added row is checked against all the others. The second picks
// programs by index and lets them work on files in one folder, where a later step may build on
// what an earlier one wrote.
extern char** environ;

namespace {

namespace fs = std::filesystem;

// The status stays -1 when the program could not be started and is also -1 when a signal ended it,
// so neither can pass for an exit code a test expects.
struct Ran {
  int status = -1;
  std::string out, err;
};

// The program in the folder cwd, standard output and error apart; no
// configuration file of the machine or the user reaches it.
Ran RunProgram(const std::string& program, const std::vector<std::string>& args, const fs::path& cwd) {
  harness::TempDir work;
  std::vector<std::string> words = {program};
  words.insert(words.end(), args.begin(), args.end());
  // The pointers lead into the strings of words, so that vector must be complete before this point
  // and unchanged until the spawn; the closing null marks the end of the list.
  std::vector<char*> argv;
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  // This is the child's whole environment, not an addition to the inherited one, so a variable set
  // in the shell that runs the tests cannot change a result.
  std::vector<std::string> settings = {"TXJOBQ_SYSTEM_CONFIG=/nonexistent/txjobq.conf", "HOME=" + work.path().string(),
                                       "XDG_CONFIG_HOME=" + (work / "config").string(), "PATH=/usr/bin:/bin"};
  std::vector<char*> envp;
  for (auto& setting : settings) envp.push_back(setting.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // A program that reads standard input gets end of file at once instead of waiting at a terminal.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // Output goes to files, not pipes: it is read only after the child has ended, and a full pipe
  // would block the child before that.
  posix_spawn_file_actions_addopen(&actions, 1, (work / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, (work / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // File actions run in the order they were added, and the program is executed after them, so a
  // relative program path would be looked up in cwd.
  posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  pid_t child = -1;
  Ran ran;
  // posix_spawn returns an error number, with zero for success; on failure the defaults of Ran are
  // returned.
  if (posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0) {
    // The wait has no time limit, so callers must pass a command line that ends by itself.
    int status = 0;
    ::waitpid(child, &status, 0);
    ran.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    ran.out = harness::ReadFile(work / "out");
    ran.err = harness::ReadFile(work / "err");
  }
  posix_spawn_file_actions_destroy(&actions);
  return ran;
}

struct Program {
  const char* name;
  std::string path;
  const char* version;  // all that --version prints
};

// The order matters: the second test addresses these entries as 0 to 3.
const Program kPrograms[] = {
    {"txjobq", TXJOBQ_BINARY, "txjobq " TXJOBQ_VERSION "\nmodule date 01.06.94\n"},
    {"faxsubmit", std::string(TXJOBQ_TOOLS_DIR) + "/faxsubmit", "faxsubmit " TXJOBQ_VERSION "\n"},
    {"faxcustomers", std::string(TXJOBQ_TOOLS_DIR) + "/faxcustomers", "faxcustomers " TXJOBQ_VERSION "\n"},
    {"faxbridge", std::string(TXJOBQ_TOOLS_DIR) + "/faxbridge", "faxbridge " TXJOBQ_VERSION "\n"},
};

std::string Named(std::string text, const std::string& name) {
  // The search resumes behind the inserted name, so a name that itself contained NAME could not
  // loop. With faxbridge, a replacement at 0 continues at 9.
  for (auto at = text.find("NAME"); at != std::string::npos; at = text.find("NAME", at + name.size())) {
    text.replace(at, 4, name);
  }
  return text;
}

TEST(E2eCommandLines, EveryProgramAnswersHelpVersionAndBadOptionsAlike) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    int status;
    // Null means that only the ending of the error output is compared.
    const char* err;  // NAME stands for the program's name
  };
  const Case cases[] = {
      {"an unknown option", {"--bogus"}, 2, "NAME: unknown option --bogus\nTry 'NAME --help'.\n"},
      {"an unknown option with a value", {"--bogus=1"}, 2, "NAME: unknown option --bogus\nTry 'NAME --help'.\n"},
      {"an unknown short option", {"-x"}, 2, "NAME: unknown option -x\nTry 'NAME --help'.\n"},
      {"an abbreviated option", {"--conf", "/etc/txjobq.conf"}, 2, "NAME: unknown option --conf\nTry 'NAME --help'.\n"},
      {"a missing value", {"--config"}, 2, "NAME: --config needs a value\nTry 'NAME --help'.\n"},
      {"a value for a switch", {"--help=yes"}, 2, "NAME: --help takes no value\nTry 'NAME --help'.\n"},
      {"--version after --", {"--", "--version"}, 2, nullptr},
      {"--version", {"--version"}, 0, ""},
      {"--version before a bad option", {"--version", "--bogus"}, 0, ""},
  };
  harness::TempDir cwd;
  for (const Program& p : kPrograms) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(p.name) + ": " + c.what);
      const Ran ran = RunProgram(p.path, c.args, cwd.path());
      EXPECT_EQ(ran.status, c.status) << ran.err;
      // A refused command line must leave standard output empty; the complaint belongs to the
      // error output alone.
      EXPECT_EQ(ran.out, c.status == 0 ? p.version : "");
      if (c.err != nullptr) {
        EXPECT_EQ(ran.err, Named(c.err, p.name));
      } else {
        // An argument, whatever it looks like: the program's own message.
        EXPECT_TRUE(ran.err.ends_with(" --version\nTry '" + std::string(p.name) + " --help'.\n")) << ran.err;
      }
    }
    SCOPED_TRACE(p.name);
    const Ran help = RunProgram(p.path, {"--help"}, cwd.path());
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.err, "");
    EXPECT_TRUE(help.out.starts_with("Usage: " + std::string(p.name) + " ")) << help.out;
    // The leading newline and the two blanks pin the option to the start of its own help line, so
    // a mention within a sentence does not count.
    EXPECT_NE(help.out.find("\n  --config FILE "), std::string::npos) << help.out;
    EXPECT_NE(help.out.find("\n  -h, --help "), std::string::npos) << help.out;
    EXPECT_NE(help.out.find("\n  --version "), std::string::npos) << help.out;
    const Ran h = RunProgram(p.path, {"-h"}, cwd.path());
    EXPECT_EQ(h.status, 0);
    EXPECT_EQ(h.out, help.out);
  }
}

// --name=value is --name value: each program does its work with the values
// given that way, and after "--" a word beginning with "-" is an argument.
TEST(E2eCommandLines, ValuesAfterAnEqualsSignAndArgumentsAfterTwoDashesAreTaken) {
  harness::TempDir dir;
  const fs::path& d = dir.path();
  harness::WriteFile(d / "keys", "Esc\n");
  // The key file and the screen log are relative names; they are found in d because RunProgram
  // changes into it.
  const Ran spooler =
      RunProgram(kPrograms[0].path, {"--envelope-dir=" + d.string(), "--keys=keys", "--screen-log=frames"}, d);
  EXPECT_EQ(spooler.status, 0) << spooler.err;
  EXPECT_NE(harness::ReadFile(d / "frames").find("Faxspooler - Selektion"), std::string::npos);

  harness::WriteFile(d / "BRIEF.TXT", "Text\r\n");
  const Ran submit = RunProgram(kPrograms[1].path,
                                {"--envelope-dir=" + d.string(), "--document=" + (d / "BRIEF.TXT").string(),
                                 "--fax=0221 445566", "--name=Gleich", "--date=01.06.94", "--time=10:15", "--client=2"},
                                d);
  EXPECT_EQ(submit.status, 0) << submit.err;
  // No subscriber was given, so the record carries "0" in front of the client "2".
  EXPECT_NE(harness::ReadFile(d / "ENVELOP.FAX").find("\"0221 445566\",\"Gleich\",\"01.06.94\",\"10:15\",\"0\",\"2\""),
            std::string::npos)
      << harness::ReadFile(d / "ENVELOP.FAX");

  // The name begins with a dash, so without "--" it would be read as an option. The header row is
  // not counted: two lines give one customer.
  harness::WriteFile(d / "-kunden.csv", "Nummer,Name,Ansprechpartner,Telefon,Ort,VT\n10300,Strich,,0911 1,,\n");
  const Ran import = RunProgram(kPrograms[2].path, {"import", "--data-dir=" + d.string(), "--", "-kunden.csv"}, d);
  EXPECT_EQ(import.status, 0) << import.err;
  EXPECT_NE(import.out.find("1 customers written"), std::string::npos) << import.out;
  // Here the option stands before the word add, while the import had it after its command; both
  // orders must work.
  const Ran add =
      RunProgram(kPrograms[2].path, {"--data-dir=" + d.string(), "add", "--number=10301", "--name=Gleich"}, d);
  EXPECT_EQ(add.status, 0) << add.err;
  // Finding both names shows that add kept the customer imported before it.
  const std::string customers = harness::ReadFile(d / "A10110");
  EXPECT_NE(customers.find("Strich"), std::string::npos);
  EXPECT_NE(customers.find("Gleich"), std::string::npos);

  bridge_test::Station station;
  station.Hand("00000001.FAX", "0221 1", "Gleich");
  const Ran bridge =
      RunProgram(kPrograms[3].path,
                 {"--once", "--settings-dir=" + station.dir().string(), "--output-dir=" + station.out().string(),
                  "--engine=mgetty", "--settle=0", "--command=true {number} {file}"},
                 d);
  EXPECT_EQ(bridge.status, 0) << bridge.err;
  EXPECT_EQ(station.Files("sent").size(), 2u) << bridge.err;
}

}  // namespace
