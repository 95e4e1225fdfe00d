// The station's configuration files: the system's file, the user's file (or
// --config's) and the command line, each winning over the one before; a bad
// line stops the start with its file and line.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "runtime/base/config.h"
#include "tests/harness.h"

namespace {

namespace fs = std::filesystem;

// Runs runtime::ParseOptions on configuration files written into a scratch directory, then checks
// either the resulting runtime::config() or the returned status and the text on stderr. SetUp
// saves the process-wide configuration and the environment, then points the system's and the
// user's file into the scratch directory; TearDown puts both back, so tests do not affect one
// another. A test writes its files first and parses afterwards. Parse works in this process, so
// its effect on the configuration can be read; ParseBounded works in a child, which leaves just
// the status and the messages to check. Status -1 means the program may go on, 0 that the call was
// answered, 2 that the start is refused.
class RuntimeConfigFile : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = runtime::config();
    dir_ = scratch_.path();
    fs::create_directories(dir_ / "xdg" / "txjobq");
    for (const char* name : kVariables) {
      const char* value = ::getenv(name);
      // "\x01" marks a variable that was not set, which an empty string could not tell from one
      // set to nothing. The value is copied before unsetenv, since getenv's pointer need not
      // outlive that call.
      env_.emplace_back(name, value == nullptr ? std::string("\x01") : std::string(value));
      ::unsetenv(name);
    }
    ::setenv("TXJOBQ_SYSTEM_CONFIG", System().c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (dir_ / "xdg").c_str(), 1);
  }
  void TearDown() override {
    // Variables that were unset before are removed again instead of being left behind with the
    // marker as their value.
    for (const auto& [name, value] : env_) {
      if (value == "\x01")
        ::unsetenv(name.c_str());
      else
        ::setenv(name.c_str(), value.c_str(), 1);
    }
    runtime::config() = saved_;
  }
  std::string System() const { return (dir_ / "system.conf").string(); }
  std::string User() const { return (dir_ / "xdg" / "txjobq" / "txjobq.conf").string(); }
  std::string Other() const { return (dir_ / "other.conf").string(); }
  static void Write(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

  // args is taken by value because the program name is put in front and ParseOptions gets writable
  // pointers into the strings.
  int Parse(std::vector<std::string> args, std::string* errors = nullptr) {
    args.insert(args.begin(), "txjobq");
    std::vector<char*> argv;
    // The pointers are collected after the insert, which may move the strings. The closing null is
    // not counted in argc: {"--client", "9"} gives argc 3 and four entries in argv.
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    testing::internal::CaptureStderr();
    const int status = runtime::ParseOptions(static_cast<int>(args.size()), argv.data());
    const std::string printed = testing::internal::GetCapturedStderr();
    if (errors != nullptr) *errors = printed;
    return status;
  }

  // Parse in a process of its own, which is killed when it has not ended
  // within the time: a reader that waits on a FIFO or reads an endless device
  // fails the test instead of holding it.  -1 for a run that was killed.
  int ParseBounded(std::vector<std::string> args, std::string& errors) {
    // The child's stderr goes to a file, not a pipe: a pipe nobody reads while the parent waits
    // could fill up and block the child.
    const fs::path log = dir_ / "stderr.txt";
    const pid_t child = ::fork();
    if (child == 0) {
#ifndef __SANITIZE_ADDRESS__
      // A reader that takes in /dev/zero stops here, not in the machine's swap.
      const rlimit memory{1UL << 30, 1UL << 30};
      ::setrlimit(RLIMIT_AS, &memory);
#endif
      const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      // 99 tells a failed redirection apart from any status the tests expect of ParseOptions.
      if (fd < 0 || ::dup2(fd, 2) < 0) ::_exit(99);
      args.insert(args.begin(), "txjobq");
      std::vector<char*> argv;
      for (auto& arg : args) argv.push_back(arg.data());
      argv.push_back(nullptr);
      try {
        // An exit status keeps 8 bits, so -1 would arrive as 255; it travels as 100 and is turned
        // back by the parent. _exit skips the test runner's exit handlers and buffers copied by
        // the fork.
        const int status = runtime::ParseOptions(static_cast<int>(args.size()), argv.data());
        ::_exit(status == -1 ? 100 : status);
      } catch (...) {
        ::_exit(98);  // never back into the test runner
      }
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    int status = 0;
    // With WNOHANG, waitpid gives 0 while the child still runs. Once it has ended, the same call
    // fills status and reaps it, so the loop needs no further wait; after a kill the blocking
    // waitpid does the reaping.
    while (::waitpid(child, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        errors = harness::ReadFile(log);
        return -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    errors = harness::ReadFile(log);
    // -2 stands for a child ended by a signal that did not come from the deadline, such as a
    // crash.
    if (!WIFEXITED(status)) return -2;
    return WEXITSTATUS(status) == 100 ? -1 : WEXITSTATUS(status);
  }

  // Cleared before each test so that the settings of the machine running it cannot leak into the
  // results; SetUp then sets two of them again for the scratch directory.
  static constexpr const char* kVariables[] = {"TXJOBQ_ENVELOPE_DIR", "TMPDIR", "TXJOBQ_SYSTEM_CONFIG",
                                               "XDG_CONFIG_HOME", "TXJOBQ_SORT_SERVICE"};
  harness::TempDir scratch_;
  fs::path dir_;

 private:
  runtime::Config saved_;
  std::vector<std::pair<std::string, std::string>> env_;
};

TEST_F(RuntimeConfigFile, CommandLineWinsOverUserFileOverSystemFile) {
  Write(System(),
        "# the fax server's station\n"
        "envelope-dir = /srv/fax/envelop\n"
        "temp-dir = /srv/fax/tmp\n"
        "drive = F=/srv/fax\n"
        "client = 3\n"
        "multi-user = yes\n");
  // Blanks around a line, an empty line and a "=" without spaces are all accepted.
  Write(User(), "  temp-dir=/home/op/tmp  \n\ndrive = G=/srv/other\nclient = 7\n");
  ASSERT_EQ(Parse({"--client", "9"}), -1);
  const auto& c = runtime::config();
  EXPECT_EQ(c.envelopeDir, "/srv/fax/envelop/");
  // No file sets settings-dir here, so it follows the envelope directory. Directories come back
  // with a closing slash.
  EXPECT_EQ(c.settingsDir, "/srv/fax/envelop/");
  EXPECT_EQ(c.tempDir, "/home/op/tmp/");
  // Drives are merged letter by letter: F from the system's file stays beside G from the user's.
  EXPECT_EQ(c.drives.at('F'), "/srv/fax/");
  EXPECT_EQ(c.drives.at('G'), "/srv/other/");
  EXPECT_EQ(c.client, 9);
  EXPECT_TRUE(c.multiUser);

  ASSERT_EQ(Parse({"--drive", "F=/mnt/f", "--envelope-dir", "/e"}), -1);
  EXPECT_EQ(c.drives.at('F'), "/mnt/f/");
  EXPECT_EQ(c.envelopeDir, "/e/");
  // c refers to the live configuration, so it shows the second parse: without --client the 9 is
  // gone and the user's file gives 7 again.
  EXPECT_EQ(c.client, 7);
}

TEST_F(RuntimeConfigFile, ConfigOptionReplacesTheUserFile) {
  Write(System(), "settings-dir = /etc/fax\n");
  Write(User(), "envelope-dir = /from/user\n");
  Write(Other(), "envelope-dir = /from/other\nno-sort-service = yes\nsearch-menu = no\n");
  ASSERT_EQ(Parse({"--config", Other()}), -1);
  EXPECT_EQ(runtime::config().envelopeDir, "/from/other/");
  // The system's file is still read with --config; just the user's file is replaced.
  EXPECT_EQ(runtime::config().settingsDir, "/etc/fax/");
  EXPECT_FALSE(runtime::config().sortService);
  EXPECT_FALSE(runtime::config().searchMenu);
  ASSERT_EQ(Parse({"--config=" + Other(), "--envelope-dir", "/cli"}), -1);
  EXPECT_EQ(runtime::config().envelopeDir, "/cli/");
}

TEST_F(RuntimeConfigFile, TheEnvironmentsEnvelopeDirectoryWinsOverTheFiles) {
  Write(System(), "envelope-dir = /from/file\n");
  ::setenv("TXJOBQ_ENVELOPE_DIR", "/from/env", 1);
  ASSERT_EQ(Parse({}), -1);
  EXPECT_EQ(runtime::config().envelopeDir, "/from/env/");
}

TEST_F(RuntimeConfigFile, BadLinesStopTheStartNamingFileAndLine) {
  struct Case {
    std::string text;
    std::string named;
  };
  const std::vector<Case> cases = {
      {"envelope-dir = /x\nbogus = 1\n", ":2: unknown setting bogus"},
      {"\n\nenvelope-dir /x\n", ":3: expected \"key = value\""},
      {"client = many\n", ":1: --client needs a number"},
      {"multi-user = perhaps\n", ":1: multi-user takes yes or no"},
      {"drive =\n", ":1: drive needs a value"},
      {"config = /etc/other\n", ":1: not a setting: config"},
      {"client = 1\r\nbogus = 1\r\n", ":2: unknown setting bogus"},  // CR LF lines
      {"client = 1\nbogus = 1", ":2: unknown setting bogus"},        // no line end at the end
  };
  // A value no case sets. Some cases have a good "client = 1" ahead of the bad line, so 42
  // afterwards shows that a refused parse applies nothing, not even the lines before the error.
  runtime::config().client = 42;
  for (const Case& c : cases) {
    Write(User(), c.text);
    std::string errors;
    EXPECT_EQ(Parse({}, &errors), 2) << c.text;
    EXPECT_NE(errors.find(User() + c.named), std::string::npos) << errors;
    EXPECT_EQ(runtime::config().client, 42);
  }
  Write(User(), "bogus = 1\n");
  EXPECT_EQ(Parse({"--version"}), 0) << "help and version answer whatever the files say";
}

TEST_F(RuntimeConfigFile, AFileThatOpensButCannotBeReadStopsTheStart) {
  std::string errors;
  // A directory can be opened for reading, but reading from it fails.
  EXPECT_EQ(Parse({"--config", dir_.string()}, &errors), 2);
  EXPECT_NE(errors.find(dir_.string() + ": cannot be read"), std::string::npos) << errors;
}

// Only a regular file is read: whatever else stands in a file's place stops
// the start with its path, at once, whichever of the files it is.
TEST_F(RuntimeConfigFile, OnlyARegularFileIsReadAnythingElseStopsTheStartAtOnce) {
  const std::string fifo = (dir_ / "fifo.conf").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  fs::create_directories(dir_ / "conf.d");
  const std::string directory = (dir_ / "conf.d").string();
  // 2 + 1048576 + 1 = 1048579 bytes, three over 1 MiB. Its one line is also over the line cap, yet
  // the size is what gets reported.
  Write(Other(), "# " + std::string(1 << 20, 'x') + "\n");
  struct Case {
    const char* what;
    std::string system;  // TXJOBQ_SYSTEM_CONFIG
    std::string user;    // the user's file is a link to it, "" none
    std::vector<std::string> args;
    std::string named;
  };
  const Case cases[] = {
      {"a FIFO as the system's file", fifo, "", {}, fifo + ": cannot be read: a FIFO, not a regular file"},
      {"a FIFO as --config", System(), "", {"--config", fifo}, fifo + ": cannot be read: a FIFO"},
      {"a FIFO as the user's file", System(), fifo, {}, User() + ": cannot be read: a FIFO"},
      {"/dev/zero as --config", System(), "", {"--config=/dev/zero"}, "/dev/zero: cannot be read: a device"},
      {"a directory as the system's file", directory, "", {}, directory + ": cannot be read: a directory"},
      {"a file of more than 1 MiB", System(), "", {"--config", Other()}, Other() + ": cannot be read: larger than"},
  };
  for (const Case& c : cases) {
    ::setenv("TXJOBQ_SYSTEM_CONFIG", c.system.c_str(), 1);
    // Removes the link of the case before, not its target; create_symlink would throw on an
    // existing path.
    fs::remove(User());
    if (!c.user.empty()) fs::create_symlink(c.user, User());
    std::string errors;
    EXPECT_EQ(ParseBounded(c.args, errors), 2) << c.what << ": " << errors;
    // For the linked FIFO the message names the user's path, not the link's target.
    EXPECT_NE(errors.find(c.named), std::string::npos) << c.what << ": " << errors;
  }
}

TEST_F(RuntimeConfigFile, ALineLongerThanTheCapIsABadLine) {
  // 2 + 4094 = 4096 bytes without the line end, exactly the cap. One more x makes 4097, refused
  // even though the line is a comment.
  const std::string longest = "# " + std::string(4094, 'x');
  Write(User(), "client = 4\n" + longest + "\n");
  ASSERT_EQ(Parse({}), -1) << "a line of 4096 bytes is read";
  EXPECT_EQ(runtime::config().client, 4);
  Write(User(), "client = 4\n" + longest + "x\n");
  std::string errors;
  EXPECT_EQ(Parse({}, &errors), 2);
  EXPECT_NE(errors.find(User() + ":2: a line longer than 4096 bytes"), std::string::npos) << errors;
}

TEST_F(RuntimeConfigFile, MissingFilesArePassedOverButNotANamedOne) {
  ASSERT_EQ(Parse({}), -1);
  std::string errors;
  EXPECT_EQ(Parse({"--config", Other()}, &errors), 2);
  EXPECT_NE(errors.find(Other()), std::string::npos);
  // --config as the last argument has no value to take.
  EXPECT_EQ(Parse({"--config"}), 2);
}

// A program run by another user for this one (the suite's scripts as a
// service user, say) inherits a HOME it may not enter: no file of its own.
// An unreadable file that can be seen stops the start.
TEST_F(RuntimeConfigFile, AUserFileBehindAClosedDirectoryIsNoFileAnUnreadableOneIsAnError) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  Write(User(), "client = 7\n");
  fs::permissions(dir_, fs::perms::owner_all);
  fs::permissions(dir_ / "xdg" / "txjobq" / "txjobq.conf", fs::perms::owner_read | fs::perms::owner_write);
  // The ids are dropped in a child because the test process could not get root back. The group
  // goes first, since after setuid the right to change it is gone. Exit 0 means the parse went
  // through, 1 that it was refused, 98 and 99 that the check itself failed.
  const auto parseAsNobody = [this] {
    const pid_t child = ::fork();
    if (child == 0) {
      if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(99);
      ::_exit(Parse({}) == -1 ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 98;
  };
  EXPECT_EQ(parseAsNobody(), 0);
  // Now the directories can be entered while the file keeps its owner-only mode: it is found but
  // cannot be opened.
  fs::permissions(dir_, fs::perms::all);
  fs::permissions(dir_ / "xdg", fs::perms::all);
  fs::permissions(dir_ / "xdg" / "txjobq", fs::perms::all);
  EXPECT_EQ(parseAsNobody(), 1);
}

// The current drive is a key like the others: a drive letter that --drive
// maps, or "/" for the host's root; a letter no drive has stops the start.
TEST_F(RuntimeConfigFile, TheCurrentDriveIsAMappedDriveOrTheHostsRoot) {
  // The letter is given in lower case and stored as "G"; further down "F:" loses its colon.
  Write(System(), "drive = F=/srv/fax\ndrive = G=/srv/archiv\ncurrent-drive = g\n");
  ASSERT_EQ(Parse({}), -1);
  EXPECT_EQ(runtime::config().currentDrive, "G");
  ASSERT_EQ(Parse({"--current-drive", "/"}), -1);
  EXPECT_EQ(runtime::config().currentDrive, "/");
  ASSERT_EQ(Parse({"--current-drive=F:"}), -1);
  EXPECT_EQ(runtime::config().currentDrive, "F");
  // In turn an unmapped letter, two letters, a digit, and a path other than the bare root.
  for (const std::string bad : {"H", "FG", "1", "/srv"}) {
    std::string errors;
    EXPECT_EQ(Parse({"--current-drive", bad}, &errors), 2) << bad;
    EXPECT_NE(errors.find("--current-drive"), std::string::npos) << errors;
  }
  // The drive lines are gone from the file. F was mapped by the earlier parses, so the refusal
  // also shows that drives do not carry over from one parse to the next.
  Write(System(), "current-drive = F\n");
  std::string errors;
  EXPECT_EQ(Parse({}, &errors), 2);
  EXPECT_NE(errors.find("no drive of --drive"), std::string::npos) << errors;
}

}  // namespace
