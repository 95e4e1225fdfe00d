// faxbridge - hands the spooler's output files to the fax server: watches
// the output directory (or, with --once, takes what is there), reads each
// file back with the control-line templates of FAXINST, sets its document
// as PostScript and submits it with the fax server's command.  See
// faxbridge(8).
#include <string>
#include <vector>

#include "bridge/configuration.h"
#include "bridge/service.h"

int main(int argc, char** argv) {
  std::vector<std::string> args;
  if (const int status = bridge::ConfigurationFileArguments(argc, argv, args); status >= 0) return status;
  args.insert(args.end(), argv + 1, argv + argc);
  bridge::BridgeOptions options;
  if (const int status = bridge::ParseBridgeOptions(args, options); status >= 0) return status;
  return bridge::RunBridge(options);
}
