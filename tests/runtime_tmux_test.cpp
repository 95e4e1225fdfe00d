// A real terminal: programs built on the library run inside a detached tmux
// session, keys go in through tmux, and the screen is read back as text.
// Skipped where tmux is not installed.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/tmux_session.h"

namespace {

using tmux::Output;
using tmux::Quoted;
using tmux::TmuxAvailable;
using tmux::TmuxSession;

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------
// The console check program.

const std::string kCheck = std::string(TXJOBQ_TOOLS_DIR) + "/consolecheck";

std::string CheckCommand(const std::string& env = "LANG=C.UTF-8") {
  return "env " + env + " " + Quoted(kCheck) +
         "; echo \"status=$?\"; "
         "stty -a | tr ' ;' '\\n\\n' | grep -E '^-?(icanon|echo|isig)$'";
}

// What the box must look like, read back from the terminal (rows 3 to 14).
const std::vector<std::string> kBox = {
    "          ╔═ Konsolenprüfung ════════════════════════════════════════╗",
    "          ║                                                          ║",
    "          ║  Umlaute: ÄÖÜäöüß                                        ║",
    "          ║  Zeichen: »« ∙                                           ║",
    "          ║  Linien:  ┌─┬─┐ ├─┼─┤ └─┴─┘ │                            ║",
    "          ║  Farben:  ████████████████████████████████               ║",
    "          ║  Balken:   Ausgewählte Zeile                             ║",
    "          ║                                                          ║",
};
const std::string kBoxBottom = "          ╚══════════════════════════════════════════════════════════╝";

std::string KeyRow(const std::string& name) {
  std::string row = "          ║  Taste: " + name;
  // Pad to the frame in characters, not bytes.
  std::size_t width = 0;
  for (unsigned char c : row) width += (c & 0xC0) != 0x80;
  row += std::string(69 - width, ' ') + "║";
  return row;
}

bool ShowsBox(TmuxSession& s) {
  const std::vector<std::string> rows = s.Rows();
  if (rows.size() < 15) return false;
  for (std::size_t i = 0; i < kBox.size(); ++i)
    if (rows[3 + i] != kBox[i]) return false;
  return rows[14] == kBoxBottom;
}

// A terminal put back in its usual mode after the program ended.
void ExpectRestored(TmuxSession& s, const std::string& status) {
  // The terminal modes are printed after the status: wait for both.
  ASSERT_TRUE(s.WaitFor([&](TmuxSession& t) {
    const std::string text = t.Screen();
    return text.find("status=" + status) != std::string::npos && text.find("isig\n") != std::string::npos;
  })) << s.Screen();
  const std::string screen = s.Screen();
  EXPECT_EQ(screen.find("Konsolenpr"), std::string::npos) << "still on the program's screen\n" << screen;
  for (const char* mode : {"\nicanon\n", "\necho\n", "\nisig\n"})
    EXPECT_NE(screen.find(mode), std::string::npos) << "mode " << mode + 1 << "not restored\n" << screen;
}

class TerminalCheck : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    if (!TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
  }
};

// With terminal descriptions that know the extra keys (tmux-256color, xterm)
// and one that does not (screen), where the modified keys arrive as raw
// xterm sequences.
INSTANTIATE_TEST_SUITE_P(Terminals, TerminalCheck, ::testing::Values("tmux-256color", "screen", "xterm"));

TEST_P(TerminalCheck, ShowsGlyphsAndNamesEveryKey) {
  TmuxSession s(CheckCommand(), 80, 25, GetParam());
  ASSERT_TRUE(s.WaitFor(ShowsBox)) << s.Screen();
  struct Press {
    const char* tmuxKey;  // a tmux key name, or text typed with a leading '='
    const char* name;
  };
  const Press presses[] = {
      {"F5", "F5"},      {"C-NPage", "C-PgDn"}, {"C-PPage", "C-PgUp"}, {"F1", "F1"},         {"F10", "F10"},
      {"BTab", "S-Tab"}, {"Home", "Home"},      {"End", "End"},        {"C-Home", "C-Home"}, {"C-End", "C-End"},
      {"IC", "Ins"},     {"DC", "Del"},         {"PPage", "PgUp"},     {"NPage", "PgDn"},    {"Up", "Up"},
      {"Left", "Left"},  {"Enter", "Enter"},    {"Tab", "Tab"},        {"BSpace", "Bksp"},   {"=ä", "text:ä"},
      {"=ß", "text:ß"},  {"Space", "Space"},    {"=»", "text:»"},      {"F2", "F2"},
  };
  for (const Press& p : presses) {
    const std::string key = p.tmuxKey;
    if (key[0] == '=')
      s.SendText(key.substr(1));
    else
      s.SendKey(key);
    EXPECT_TRUE(s.WaitFor([&](TmuxSession& t) {
      const auto rows = t.Rows();
      return rows.size() > 11 && rows[11] == KeyRow(p.name);
    })) << "after "
        << p.tmuxKey << "\n"
        << s.Screen();
  }
  EXPECT_TRUE(ShowsBox(s)) << s.Screen();
  s.SendKey("Escape");
  ExpectRestored(s, "0");
}

TEST_P(TerminalCheck, SmallTerminalShowsNoticeUntilLargeEnough) {
  TmuxSession s(CheckCommand(), 70, 20, GetParam());
  ASSERT_TRUE(s.WaitForText("Jetzt: 70 x 20")) << s.Screen();
  std::string joined;
  for (const std::string& row : s.Rows()) joined += row + " ";
  EXPECT_NE(joined.find("mindestens 80 x 25 Zeichen. Bitte vergrößern."), std::string::npos) << joined;
  EXPECT_EQ(joined.find("Konsolenpr"), std::string::npos);

  s.Resize(80, 24);  // one row short is still too small
  ASSERT_TRUE(s.WaitForText("Jetzt: 80 x 24")) << s.Screen();

  s.Resize(80, 25);
  ASSERT_TRUE(s.WaitFor(ShowsBox)) << s.Screen();
  EXPECT_EQ(s.Screen().find("zu klein"), std::string::npos) << s.Screen();
  s.SendKey("F5");
  EXPECT_TRUE(s.WaitFor([](TmuxSession& t) {
    const auto rows = t.Rows();
    return rows.size() > 11 && rows[11] == KeyRow("F5");
  })) << s.Screen();

  s.Resize(60, 25);  // and back to the notice
  ASSERT_TRUE(s.WaitForText("Das Terminal ist zu klein")) << s.Screen();
  s.Resize(100, 30);  // larger than needed is fine
  ASSERT_TRUE(s.WaitFor(ShowsBox)) << s.Screen();
  s.SendKey("Escape");
  ExpectRestored(s, "0");
}

TEST(TerminalRestore, EveryWayOfEndingPutsTheTerminalBack) {
  if (!TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
  struct Ending {
    const char* what;
    const char* key;  // sent through tmux, or nullptr
    int signal;       // sent to the program, or 0
    const char* status;
  };
  const Ending endings[] = {
      {"Esc", "Escape", 0, "0"},          {"Ctrl-C", "C-c", 0, "130"},          {"SIGTERM", nullptr, SIGTERM, "143"},
      {"SIGHUP", nullptr, SIGHUP, "129"}, {"SIGQUIT", nullptr, SIGQUIT, "131"}, {"SIGSEGV", nullptr, SIGSEGV, "139"},
  };
  for (const Ending& e : endings) {
    SCOPED_TRACE(e.what);
    TmuxSession s(CheckCommand(), 80, 25, "tmux-256color");
    ASSERT_TRUE(s.WaitFor(ShowsBox)) << s.Screen();
    if (e.key != nullptr) s.SendKey(e.key);
    if (e.signal != 0) {
      ASSERT_EQ(kill(s.ProgramPid(), e.signal), 0);
    }
    ExpectRestored(s, e.status);
  }
}

TEST(TerminalStart, WithoutUsableTerminalSaysWhy) {
  if (!TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
  struct Start {
    const char* env;
    const char* reason;
  };
  const Start starts[] = {
      {"TERM=dumb", "TERM names no usable terminal"},
      {"TERM=no-such-terminal-type", "unknown"},
  };
  for (const Start& st : starts) {
    SCOPED_TRACE(st.env);
    TmuxSession s(CheckCommand(std::string("LANG=C.UTF-8 ") + st.env), 80, 25, "tmux-256color");
    ASSERT_TRUE(s.WaitForText("status=2")) << s.Screen();
    EXPECT_NE(s.Screen().find(st.reason), std::string::npos) << s.Screen();
  }
  // Not a terminal at all: no tmux needed for that.
  int status = -1;
  const std::string out = Output(Quoted(kCheck) + " </dev/null 2>&1", &status);
  EXPECT_NE(status, 0);
  EXPECT_NE(out.find("not a terminal"), std::string::npos) << out;
}

// The C locale's character set is ASCII: the program sends nothing else,
// letters without their accents and the frame through the terminal's own
// line drawing.
TEST(TerminalStart, APlainLocaleGetsOnlyWhatItsCharacterSetHas) {
  if (!TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
  TmuxSession s(CheckCommand("LANG=C LC_ALL=C"), 80, 25, "tmux-256color");
  ASSERT_TRUE(s.WaitFor([](TmuxSession& t) {
    const auto rows = t.Rows();
    return rows.size() > 5 && rows[5].find("Umlaute: AOUaous") != std::string::npos;
  })) << s.Screen();
  for (const std::string& row : s.Rows()) {
    for (const unsigned char c : row) EXPECT_LT(c, 0x80) << row;
  }
  s.SendKey("Escape");
  ExpectRestored(s, "0");
}

}  // namespace
