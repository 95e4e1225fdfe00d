// faxbridge set up by the stations' configuration files: the system's file
// holds what the spooler's stations share with the bridge (the envelope
// directory with FAXINST, the drives) beside settings only the spooler
// uses; the bridge's own settings come from the file --config names; the
// command line wins over both.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/bridge_support.h"
#include "tests/harness.h"

namespace {

namespace fs = std::filesystem;
using bridge_test::Ended;
using bridge_test::RunBridge;

class BridgeConfig : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* program : {"sendfax", "faxspool"}) {
      const fs::path script = scratch_ / "bin" / program;
      fs::create_directories(script.parent_path());
      harness::WriteFile(script, std::string("#!/bin/sh\necho ") + program + " >> '" + (scratch_ / "record").string() +
                                     "'\necho 'request id is 3'\n");
      fs::permissions(script, fs::perms::owner_all);
    }
    // The FAXINST of the station names C:\OUT\; the drive comes from the file.
    harness::WriteFile(System(), "# the station\nenvelope-dir = " + station_.dir().string() +
                                     "\ndrive = C=" + station_.dir().string() +
                                     "\ntemp-dir = /var/tmp\nclient = 1\nmulti-user = yes\nsearch-menu = no\n");
    harness::WriteFile(Own(), "engine = mgetty\nsettle = 0\n");
    station_.Hand("00000001.FAX", "0221 1", "Konfiguriert");
  }
  fs::path System() const { return scratch_ / "txjobq.conf"; }
  fs::path Own() const { return scratch_ / "faxbridge.conf"; }
  Ended Run(std::vector<std::string> args) const {
    args.push_back("--once");
    return RunBridge(
        scratch_.path(), args,
        {"TXJOBQ_SYSTEM_CONFIG=" + System().string(), "PATH=" + (scratch_ / "bin").string() + ":/usr/bin:/bin"});
  }
  std::string Record() const { return fs::exists(scratch_ / "record") ? harness::ReadFile(scratch_ / "record") : ""; }

  harness::TempDir scratch_;
  bridge_test::Station station_;
};

TEST_F(BridgeConfig, TheStationsFilesSetTheBridgeUpAndTheCommandLineWins) {
  const Ended configured = Run({"--config=" + Own().string()});
  ASSERT_EQ(configured.status, 0) << configured.log;
  EXPECT_EQ(Record(), "faxspool\n");
  EXPECT_EQ(station_.Files("sent").size(), 2u);

  station_.Hand("00000002.FAX", "0221 2", "Befehlszeile");
  const Ended overridden = Run({"--config", Own().string(), "--engine", "hylafax"});
  ASSERT_EQ(overridden.status, 0) << overridden.log;
  EXPECT_EQ(Record(), "faxspool\nsendfax\n");
}

TEST_F(BridgeConfig, TheFaxServersHostComesFromTheFileToo) {
  // The stand-in notes its arguments this time.
  harness::WriteFile(scratch_ / "bin" / "sendfax",
                     "#!/bin/sh\necho \"$*\" >> '" + (scratch_ / "record").string() + "'\necho 'request id is 3'\n");
  harness::WriteFile(Own(), "settle = 0\nhost = faxserver.buero:4559\n");
  const Ended run = Run({"--config", Own().string()});
  ASSERT_EQ(run.status, 0) << run.log;
  EXPECT_EQ(Record().rfind("-h faxserver.buero:4559 -vv -n ", 0), 0u) << Record();
}

TEST_F(BridgeConfig, ABadSettingIsNamedWithItsFileAndLineAndNothingIsTaken) {
  struct Case {
    const char* what;
    std::string own;  // the file's text; "-" none at all
    std::string message;
  };
  const Case cases[] = {
      {"an unknown key", "engine = mgetty\ncolour = red\n", Own().string() + ":2: unknown setting colour"},
      {"a line without =", "settle 0\n", Own().string() + ":1: expected \"key = value\""},
      {"a switch with a value it cannot take", "durable = sometimes\n", "durable takes yes or no"},
      {"a value the option refuses", "settle = soon\n", "--settle needs a number of seconds: soon"},
      {"a --config file that is not there", "-", Own().string() + ": No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(Own());
    if (c.own != "-") harness::WriteFile(Own(), c.own);
    const Ended run = Run({"--config", Own().string()});
    EXPECT_EQ(run.status, 2) << run.log;
    EXPECT_NE(run.log.find(c.message), std::string::npos) << run.log;
    EXPECT_EQ(station_.Files(), std::vector<std::string>{"00000001.FAX"});
  }
}

}  // namespace
