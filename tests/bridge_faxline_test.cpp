// The tests' fax line (bridge_test::FaxLine): two lines at once, each with
// a server on the same port and a modem of the same name, are two servers
// that know nothing of each other, and neither touches the machine's spool,
// /dev or lock directory.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "tests/bridge_support.h"
#include "tests/harness.h"

namespace {

namespace fs = std::filesystem;
using bridge_test::Ended;
using bridge_test::FaxLine;

TEST(FaxLineFixture, TwoLinesAtOnceShareNoSpoolPortLockOrDevice) {
  if (const std::string why = FaxLine::Unavailable(); !why.empty()) GTEST_SKIP() << why;
  harness::TempDir scratch;
  fs::create_directories(scratch / "a");
  fs::create_directories(scratch / "b");
  FaxLine a(scratch / "a"), b(scratch / "b");
  ASSERT_EQ(a.Error(), "");
  ASSERT_EQ(b.Error(), "");
  for (FaxLine* line : {&a, &b}) {
    ASSERT_EQ(line->StartServer(), "");
    ASSERT_EQ(line->StartModem({}), "");
  }
  // Both modems are /dev/ttyFLA, each in its own line's /dev.
  for (FaxLine* line : {&a, &b}) {
    EXPECT_NE(harness::ReadFile(line->LogOf("iaxmodem-ttyFLA")).find("Created /dev/ttyFLA symbolic link"),
              std::string::npos)
        << line->Logs();
  }
  EXPECT_FALSE(fs::exists("/dev/ttyFLA"));
  EXPECT_FALSE(fs::exists("/run/lock/LCK..ttyFLA"));

  // A job sent on line a is in a's queue only.
  harness::WriteFile(scratch / "page.ps",
                     "%!PS\n/Courier findfont 12 scalefont setfont 72 720 moveto (Probe) show showpage\n");
  const Ended sent =
      a.Client({"/usr/bin/sendfax", "-n", "-d", "0221555", (scratch / "page.ps").string()}, scratch.path());
  std::smatch id;
  ASSERT_TRUE(std::regex_search(sent.log, id, std::regex(R"(request id is (\d+))"))) << sent.log;
  const std::string queueFile = "sendq/q" + id[1].str();
  EXPECT_TRUE(fs::exists(a.Spool() / queueFile)) << a.Logs();
  EXPECT_FALSE(fs::exists(b.Spool() / queueFile));
  EXPECT_FALSE(fs::exists(fs::path("/var/spool/hylafax") / queueFile) &&
               harness::ReadFile(fs::path("/var/spool/hylafax") / queueFile).find("0221555") != std::string::npos)
      << "the machine's spool has the job";
  const std::string queueA = a.Client({"/usr/bin/faxstat", "-s", "-h", "localhost"}, scratch.path()).log;
  const std::string queueB = b.Client({"/usr/bin/faxstat", "-s", "-h", "localhost"}, scratch.path()).log;
  EXPECT_NE(queueA.find("0221555"), std::string::npos) << queueA;
  EXPECT_EQ(queueB.find("0221555"), std::string::npos) << queueB;
}

}  // namespace
