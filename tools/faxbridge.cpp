// faxbridge - hands the spooler's output files to the fax server: watches
// the output directory (or, with --once, takes what is there), reads each
// file back with the control-line templates of FAXINST, sets its document
// as PostScript and submits it with the fax server's command.  See
// faxbridge(8).
#include "bridge/configuration.h"
#include "bridge/service.h"

int main(int argc, char** argv) {
  bridge::BridgeOptions options;
  if (const int status = bridge::ReadBridgeOptions(argc, argv, options); status >= 0) return status;
  return bridge::RunBridge(options);
}
