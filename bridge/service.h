// service.h - faxbridge's options and its run: once over what is there, or
// watching the output directory until it is stopped.
#pragma once

#include <string>
#include <vector>

namespace bridge {

inline constexpr int kExitDone = 0;      // every file taken was sent
inline constexpr int kExitFailed = 1;    // some file went to failed/
inline constexpr int kExitUsage = 2;     // bad options or settings: nothing was taken
inline constexpr int kExitWaiting = 75;  // the fax server could not be reached: files wait

struct BridgeOptions {
  std::string outputDir;    // default: the output path of FAXINST
  std::string settingsDir;  // default: the envelope directory, else "."
  std::string envelopeDir;
  std::string workDir;              // holds work/, sent/ and failed/; default: the output directory
  std::vector<std::string> drives;  // C=DIR, for the DOS-style output path of FAXINST
  bool once = false;
  std::string engine = "hylafax";
  std::string host;     // the fax server, HOST[:PORT]; default: the engine's own choice
  std::string command;  // default: the engine's
  std::vector<std::string> retryOn;
  int retryAfterSeconds = 60;
  int settleSeconds = 3;  // a file unchanged this long is complete
  int commandTimeoutSeconds = 300;
  bool syslog = false;
  bool durable = false;
};

// A fax server of the engine table, by its name.
bool IsEngine(const std::string& name);

int RunBridge(const BridgeOptions& options);

}  // namespace bridge
