// The console's start in the real binary: a key script that cannot be read
// and a run without a terminal both end at once with status 2 and a reason.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "tests/harness.h"

namespace {

TEST(ConsoleStart, BadKeyNameInTheScriptEndsWithStatus2NamingTheLine) {
  harness::TempDir dir;
  const harness::Run run = harness::RunSpooler(dir.path(), {"# Anfang", "Enter", "PgDown"});
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.output.find("line 3"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("PgDown"), std::string::npos) << run.output;
  EXPECT_TRUE(run.frames.empty());
}

TEST(ConsoleStart, WithoutKeysAndWithoutTerminalItSaysSoAndEndsWithStatus2) {
  harness::TempDir dir;
  const auto output = dir / "output.txt";
  const std::string command = std::string(TXJOBQ_BINARY) + " --envelope-dir " + dir.path().string() + " </dev/null >" +
                              output.string() + " 2>&1";
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 2);
  const std::string said = harness::ReadFile(output);
  EXPECT_NE(said.find("needs a terminal"), std::string::npos) << said;
  EXPECT_NE(said.find("--keys"), std::string::npos) << said;
}

}  // namespace
