// The configuration files as the real programs read them: txjobq, faxsubmit
// and faxbridge all stop at once with status 2 and the file's path when a
// FIFO stands in a file's place, and name a bad value with its file and line
// (devices and the caps: runtime_config_file_test.cpp).  Each run is killed when it has not ended in time, so that
// a program that waits on the FIFO fails the test instead of holding it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/childprocess.h"
#include "tests/harness.h"

namespace {

namespace fs = std::filesystem;

// The status of a finished child: its own exit code, or 128 plus the signal number. It starts at
// -1, a value neither form can give, so a killed run cannot be mistaken for one that ended.
struct Ended {
  int status = -1;  // -1: killed after the time was over
  std::string output;
};

// Starts the program with its output going to log, then polls for its end instead of blocking in
// waitpid, because a blocking wait would hang together with a child stuck on a FIFO. The log is
// read back only once the loop is over.
Ended RunBounded(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
                 const fs::path& log) {
  child_process::Options options;
  options.environment = environment;
  const pid_t child = child_process::Start(argv, log, options);
  // The steady clock keeps the limit at 20 seconds even when the system time is changed during the
  // run.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  int status = 0;
  Ended ended;
  for (;;) {
    // With WNOHANG waitpid returns 0 while the child still runs, so the loop gets to the deadline
    // check and the short sleep.
    const pid_t done = ::waitpid(child, &status, WNOHANG);
    if (done == child) {
      // An exit(2) gives 2, while an abort (signal 6) gives 134, so a crash cannot pass for the
      // refusal the tests expect.
      ended.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      break;
    }
    // SIGKILL cannot be caught or ignored, so the blocking waitpid after it returns and leaves no
    // zombie. The status it fills in is not copied, which is why ended.status stays at -1.
    if (done < 0 || std::chrono::steady_clock::now() > deadline) {
      ::kill(child, SIGKILL);
      ::waitpid(child, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ended.output = harness::ReadFile(log);
  return ended;
}

std::string Tool(const char* name) { return std::string(TXJOBQ_TOOLS_DIR) + "/" + name; }

// Takes argv by value, so the submit list that several cases share stays without the option.
std::vector<std::string> WithConfig(std::vector<std::string> argv, const std::string& file) {
  argv.insert(argv.end(), {"--config", file});
  return argv;
}

TEST(E2eConfigFiles, AFifoInAFilesPlaceStopsEveryProgramAtOnceWithItsPath) {
  harness::TempDir dir;
  const std::string fifo = (dir / "fifo.conf").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  // The directories are made here because mkfifo creates no parents, and userFile has to lie where
  // the programs look below XDG_CONFIG_HOME.
  fs::create_directories(dir / "xdg" / "txjobq");
  const std::string userFile = (dir / "xdg" / "txjobq" / "txjobq.conf").string();
  // A complete order, so the configuration file is the one thing that can stop faxsubmit. Its
  // envelope directory is the test's own, where the last check looks for ENVELOP.FAX.
  const std::vector<std::string> submit = {Tool("faxsubmit"), "--envelope-dir", dir.path().string(),
                                           "--document",      "/srv/brief.txt", "--fax",
                                           "0221 1",          "--name",         "Meier"};
  struct Case {
    const char* what;
    std::vector<std::string> argv;
    std::string system;  // TXJOBQ_SYSTEM_CONFIG
    bool userFifo;       // the user's file is a FIFO
    // The text the output must hold: the path of the FIFO and the reason, not just a general
    // failure.
    std::string named;
  };
  // This path is not created. Cases that try another place pass it as the system's file, so a
  // single FIFO is in play and the station's real configuration stays out.
  const std::string none = (dir / "none.conf").string();
  const Case cases[] = {
      {"txjobq, the system's file", {TXJOBQ_BINARY}, fifo, false, fifo + ": cannot be read: a FIFO"},
      {"txjobq, --config", {TXJOBQ_BINARY, "--config", fifo}, none, false, fifo + ": cannot be read: a FIFO"},
      {"txjobq, the user's file", {TXJOBQ_BINARY}, none, true, userFile + ": cannot be read: a FIFO"},
      {"faxsubmit, the system's file", submit, fifo, false, fifo + ": cannot be read: a FIFO"},
      {"faxsubmit, the user's file", submit, none, true, userFile + ": cannot be read: a FIFO"},
      {"faxsubmit, --config", WithConfig(submit, fifo), none, false, fifo + ": cannot be read: a FIFO"},
      {"faxcustomers, --config",
       {Tool("faxcustomers"), "add", "--number", "1", "--name", "Neu", "--config", fifo},
       none,
       false,
       fifo + ": cannot be read: a FIFO"},
      {"faxbridge, the system's file", {Tool("faxbridge"), "--once"}, fifo, false, fifo + ": cannot be read: a FIFO"},
      {"faxbridge, --config",
       {Tool("faxbridge"), "--once", "--config", fifo},
       none,
       false,
       fifo + ": cannot be read: a FIFO"},
  };
  for (const Case& c : cases) {
    // A FIFO left by the case before would stop the next program for the wrong reason, and a
    // second mkfifo on the same path would fail. Removing a path that does not exist is no error.
    fs::remove(userFile);
    if (c.userFifo) {
      ASSERT_EQ(::mkfifo(userFile.c_str(), 0644), 0);
    }
    // Both variables lead into the temporary directory, so the result does not depend on the
    // configuration of whoever runs the tests.
    const Ended run = RunBounded(
        c.argv, {"TXJOBQ_SYSTEM_CONFIG=" + c.system, "XDG_CONFIG_HOME=" + (dir / "xdg").string()}, dir / "output");
    EXPECT_EQ(run.status, 2) << c.what << " (-1: it waited)\n" << run.output;
    EXPECT_NE(run.output.find(c.named), std::string::npos) << c.what << "\n" << run.output;
  }
  EXPECT_FALSE(fs::exists(dir / "ENVELOP.FAX")) << "faxsubmit wrote nothing";
}

TEST(E2eConfigFiles, ABadValueIsNamedWithItsFileAndLine) {
  harness::TempDir dir;
  const std::string file = (dir / "station.conf").string();
  struct Case {
    const char* what;
    std::string program;
    std::string text;
    std::string named;
  };
  const Case cases[] = {
      {"txjobq, a client", TXJOBQ_BINARY, "# the station\nclient = many\n", ":2: --client needs a number"},
      {"faxbridge, seconds", Tool("faxbridge"), "engine = mgetty\nsettle = soon\n",
       ":2: --settle needs a number of seconds: soon"},
      {"faxbridge, an engine", Tool("faxbridge"), "engine = telex\n", ":1: --engine is hylafax or mgetty: telex"},
      {"faxbridge, a drive", Tool("faxbridge"), "\ndrive = F\n", ":2: --drive needs LETTER=DIR"},
      {"faxbridge, a timeout", Tool("faxbridge"), "command-timeout = 0\n", ":1: --command-timeout needs a number"},
  };
  for (const Case& c : cases) {
    harness::WriteFile(file, c.text);
    const Ended run =
        RunBounded(c.program == TXJOBQ_BINARY ? std::vector<std::string>{c.program, "--config", file}
                                              : std::vector<std::string>{c.program, "--once", "--config", file},
                   {"TXJOBQ_SYSTEM_CONFIG=" + (dir / "none.conf").string(), "XDG_CONFIG_HOME=" + dir.path().string()},
                   dir / "output");
    EXPECT_EQ(run.status, 2) << c.what << "\n" << run.output;
    // The path and the text are searched for as one string, such as station.conf:2: --client needs
    // a number, so a right message with a wrong line fails.
    EXPECT_NE(run.output.find(file + c.named), std::string::npos) << c.what << "\n" << run.output;
  }
}

}  // namespace
