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
  // An output file as the hand-over writes it with kControlLines, put in
  // place whole.
  void Hand(const std::string& name, const std::string& number, const std::string& shortName,
            const std::string& document = "Sehr geehrte Damen und Herren,\r\n") const;
  // Any content put in place whole, as Hand does.
  void Publish(const std::string& name, const std::string& content) const;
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

// faxbridge with args and NAME=VALUE additions to the environment, started
// through the launcher's command when one is given (e.g. FaxLine::Enter()).
class Bridge {
 public:
  Bridge(const fs::path& logFile, std::vector<std::string> args, std::vector<std::string> environment = {},
         const std::vector<std::string>& launcher = {});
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
                const std::vector<std::string>& environment = {}, const std::vector<std::string>& launcher = {});

// Polls until done() or the time is over; false then.
bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(20));

// A command run to its end, its output (stdout and stderr) and exit status.
Ended RunProgram(const std::vector<std::string>& argv, const std::vector<std::string>& environment = {});

// A fax line of a test's own: HylaFAX's faxq and hfaxd and iaxmodem's soft
// modems with their faxgetty, in private mount, network and pid namespaces
// (tests/faxline.sh), with a copy of the packaged spool bound over
// /var/spool/hylafax, its etc/ over /etc/hylafax, and a /run/lock, a /dev
// and an /etc/iaxmodem of the line's own.  No spool, port, lock or device is
// shared with anything else on the machine; the server listens on
// 127.0.0.1:4559 of the line's network, which a program joins through
// Enter().  Ending the object (or the test process) ends every process of
// the line and its mounts.
class FaxLine {
 public:
  struct Modem {
    std::string device = "ttyFLA";  // /dev/NAME inside the line
    int port = 4580;                // its own IAX2 port (UDP, loopback)
    int peerPort = 4581;            // where it calls: another modem's port
    int ringsBeforeAnswer = 0;      // 0: never answers
    std::string identifier = "Sender";  // LocalIdentifier, and the caller's name
  };

  // Why the machine cannot give a line (not root, no unshare or nsenter,
  // no namespaces); "" when it can.
  static std::string Unavailable();

  // The namespaces and their mounts in scratch/line; Error() says what failed.
  explicit FaxLine(const fs::path& scratch);
  ~FaxLine();
  FaxLine(const FaxLine&) = delete;
  FaxLine& operator=(const FaxLine&) = delete;
  const std::string& Error() const { return error_; }

  // Each returns "" when done, else what failed with the daemons' logs.
  // faxq and hfaxd; done when faxstat finds the scheduler running.  hfaxd
  // listens on listen ("any": every address of the line's network).
  std::string StartServer(const std::string& listen = "127.0.0.1");
  std::string StopServer();
  // iaxmodem and faxgetty; done when the server has the modem "Running and idle".
  std::string StartModem(const Modem& modem);
  std::string StopModem(const std::string& device);

  // The command that runs a program in the line's network (its own
  // loopback, where the server listens), followed by the program.
  std::vector<std::string> Enter() const;
  // A client program (faxstat, sendfax, faxrm, ...) in the line's network,
  // with FAXSERVER=localhost and HOME=home (for a ~/.hylarc).
  Ended Client(const std::vector<std::string>& argv, const fs::path& home) const;

  fs::path Spool() const { return dir_ / "spool"; }  // the server's spool, seen from outside
  fs::path LogOf(const std::string& daemon) const;   // faxq, hfaxd, iaxmodem-DEV, faxgetty-DEV
  std::string Logs() const;                          // every daemon's log, for a failure's message
  // The first process of the namespaces (a pid of the machine), e.g. for
  // "ip link set DEV netns PID"; its network namespace as a path.
  pid_t Pid() const { return init_; }
  std::string NetworkNamespace() const { return "/proc/" + std::to_string(init_) + "/ns/net"; }
  // tests/faxline.sh ACTION ARGS... inside every namespace of the line.
  Ended Action(const std::vector<std::string>& actionAndArgs) const;

 private:
  fs::path dir_;
  pid_t unshare_ = -1, init_ = -1;
  std::string error_;
};

}  // namespace bridge_test
