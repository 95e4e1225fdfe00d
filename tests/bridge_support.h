// bridge_support.h - faxbridge as a separate process for the tests: a
// station directory with its FAXINST and output directory, runs of the real
// binary (to its end or in the background, its log in a file), and
// stand-in submission commands that note every call.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/harness.h"

namespace bridge_test {

namespace fs = std::filesystem;

// The templates of FAXINST used by the tests unless they name others.
inline const std::vector<std::string> kControlLines = {"@@+FAX #FAX@@", "@@NAME #KBEZ@@"};

// A station: FAXINST in dir, the output directory dir/out with the bridge's
// folders beside the files.
class Station {
 public:
  Station();
  const fs::path& dir() const { return dir_.path(); }
  fs::path out() const { return dir_ / "out"; }
  void WriteSettings(const std::vector<std::string>& controlLines = kControlLines, int collect = 1,
                     const std::string& separator = "");
  // An output file as the hand-over writes it with kControlLines.
  void Hand(const std::string& name, const std::string& number, const std::string& shortName,
            const std::string& document = "Sehr geehrte Damen und Herren,\r\n") const;
  // Names of the regular files in out/FOLDER ("" for out itself), sorted.
  std::vector<std::string> Files(const std::string& folder = "") const;
  // The arguments that point a bridge at this station.
  std::vector<std::string> Args() const;

 private:
  harness::TempDir dir_;
};

// A shell script in dir that appends "NAME|NUMBER" (its first two
// arguments) to record, checks that its third argument is PostScript and
// then runs body; returns its path.
fs::path WriteStandIn(const fs::path& dir, const std::string& scriptName, const fs::path& record,
                      const std::string& body = "echo 'request id is 1'");
std::vector<std::string> Lines(const fs::path& file);

struct Ended {
  int status = -1;  // exit status, 128 + signal
  std::string log;  // standard output and error
};

// faxbridge with args and NAME=VALUE additions to the environment.
class Bridge {
 public:
  Bridge(const fs::path& logFile, std::vector<std::string> args, std::vector<std::string> environment = {});
  ~Bridge();
  Bridge(const Bridge&) = delete;
  Bridge& operator=(const Bridge&) = delete;
  pid_t pid() const { return pid_; }
  std::string Log() const;
  // Signals the bridge and waits for its end.
  Ended Stop(int signal = 15);
  Ended Wait();

 private:
  fs::path log_;
  pid_t pid_ = -1;
  int status_ = -1;
};

// faxbridge run to its end (give --once, or it watches forever).
Ended RunBridge(const fs::path& scratch, const std::vector<std::string>& args,
                const std::vector<std::string>& environment = {});

// Polls until done() or the time is over; false then.
bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(20));

// A command run to its end, its output (stdout and stderr) and exit status.
Ended RunProgram(const std::vector<std::string>& argv, const std::vector<std::string>& environment = {});

}  // namespace bridge_test
