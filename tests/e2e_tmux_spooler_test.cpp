// The spooler in a real terminal, as an operator uses it: tmux runs the
// binary, keys go in through tmux, the screen is read back as text.
// Skipped where tmux is not installed.
#include <gtest/gtest.h>

#include <string>

#include "tests/harness.h"
#include "tests/tmux_session.h"

namespace {

using harness::ReadFile;
using harness::TempDir;
using harness::WriteFile;
using tmux::Quoted;
using tmux::TmuxSession;

std::string SpoolerCommand(const TempDir& dir) {
  return "env LANG=C.UTF-8 TXJOBQ_NOW=2026-12-22T10:00:00 " + Quoted(TXJOBQ_BINARY) + " --envelope-dir " +
         Quoted(dir.path().string()) + " --temp-dir " + Quoted(dir.path().string()) + "; echo \"status=$?\"";
}

void WriteEnvelope(const TempDir& dir) {
  WriteFile(dir / "brief1.txt", "Angebot\r\n");
  WriteFile(dir / "brief2.txt", "Rechnung\r\n");
  // Code page 437 in the file: \x81 is ü, \x94 is ö.
  WriteFile(dir / "ENVELOP.FAX", "\"" + (dir / "brief1.txt").string() +
                                     "\",\"0721 4711\",\"M\x81ller GmbH\",\"01.06.94\",\"10:15\",\"007\",\"001\"\r\n" +
                                     "\"" + (dir / "brief2.txt").string() +
                                     "\",\"!0711 0815\",\"Sch\x94"
                                     "n AG\",\"02.06.94\",\"11:00\",\"008\",\"002\"\r\n");
}

TEST(SpoolerInTerminal, OperatorListsJobsDeletesOneAndLeaves) {
  if (!tmux::TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
  TempDir dir;
  WriteEnvelope(dir);
  TmuxSession session(SpoolerCommand(dir), 80, 25, "tmux-256color");
  ASSERT_TRUE(session.WaitForText("Faxspooler - Selektion"));
  EXPECT_TRUE(session.WaitForText("Datum Di 22.12.2026"));
  session.SendKey("F10");
  session.SendKey("F10");
  ASSERT_TRUE(session.WaitForText("Korrekt"));
  session.SendText("J");
  ASSERT_TRUE(session.WaitForText("Faxspooler - Job Bearbeitung"));
  // Umlauts and box drawing come back as the operator sees them.
  const auto rows = session.Rows();
  // clang-format off
  EXPECT_NE(rows[3].find("Kurzbezeichung               \xE2\x94\x82" "Fax-Nummer"), std::string::npos) << rows[3];
  // clang-format on
  EXPECT_NE(rows[5].find("M\xC3\xBCller GmbH"), std::string::npos) << rows[5];
  EXPECT_NE(rows[6].find("Sch\xC3\xB6n AG"), std::string::npos) << rows[6];
  EXPECT_NE(rows[6].find("0711 0815"), std::string::npos) << rows[6];
  EXPECT_EQ(harness::Cp437(rows[6]).find('*'), 74u) << rows[6];

  // "5 Auftrag löschen" on the first job, then "1 Faxspooler verlassen".
  session.SendKey("Escape");
  ASSERT_TRUE(session.WaitForText("5 Auftrag l\xC3\xB6schen"));
  session.SendText("5");
  ASSERT_TRUE(session.WaitFor([](TmuxSession& s) { return s.Rows()[5].find("Sch\xC3\xB6n AG") != std::string::npos; }));
  session.SendKey("Escape");
  ASSERT_TRUE(session.WaitForText("1 Faxspooler verlassen"));
  session.SendText("1");
  ASSERT_TRUE(
      session.WaitFor([](TmuxSession& s) { return s.Rows()[1].find("Faxspooler - Selektion") != std::string::npos; }));
  session.SendKey("Escape");
  ASSERT_TRUE(session.WaitForText("status=0"));

  EXPECT_EQ(ReadFile(dir / "ENVELOP.FAX"), "\"" + (dir / "brief2.txt").string() +
                                               "\",\"!0711 0815\",\"Sch\x94"
                                               "n AG\",\"02.06.94\",\"11:00\",\"008\",\"002\"\r\n");
  EXPECT_FALSE(std::filesystem::exists(dir / "brief1.txt"));
  EXPECT_TRUE(std::filesystem::exists(dir / "brief2.txt"));
}

}  // namespace
