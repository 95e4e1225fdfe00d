// The scripted console (key scripts, the frame log, the end of the script),
// the library's messages to the program, and the values the library
// publishes at its start.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "rtlib/rtlib.h"
#include "runtime/console/backends.h"
#include "runtime/base/config.h"
#include "runtime/console/console.h"
#include "runtime/base/events.h"
#include "runtime/console/script.h"
#include "runtime/testing/testing.h"
#include "tests/harness.h"

namespace {

using runtime::Key;
using runtime::KeyCode;

// An empty line in the middle is kept, but a final line end does not add one: "a\n\nb\n" gives
// "a", "" and "b". The frame tests count on this when they compute line numbers.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  for (const char c : text) {
    if (c == '\n') {
      lines.push_back(line);
      line.clear();
    } else {
      line += c;
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

TEST(KeyScripts, LinesBecomeKeysCharactersAndPauses) {
  std::deque<runtime::ScriptStep> steps;
  std::string why;
  // A # opens a comment after a key name but is an ordinary character after "text:", where blanks
  // count too. So "text:a #" gives three steps, while "text:" with nothing behind it gives none.
  // Outer blanks and a carriage return around a key name are ignored, and characters arrive
  // converted to the one-byte code page.
  ASSERT_TRUE(runtime::ParseScript({"Enter", "# a comment", "", "  Esc  ", "text:a #", "sleep:25", "F10 # done",
                                    "Space", "C-PgDn\r", "text:\xC3\x84\xE2\x94\x80", "text:"},
                                   steps, why))
      << why;
  const std::vector<Key> keys = {{KeyCode::Enter, 0},   {KeyCode::Esc, 0},    {KeyCode::Char, 'a'},
                                 {KeyCode::Char, ' '},  {KeyCode::Char, '#'}, {KeyCode::None, 0},
                                 {KeyCode::F10, 0},     {KeyCode::Char, ' '}, {KeyCode::CtrlPgDn, 0},
                                 {KeyCode::Char, 0x8E}, {KeyCode::Char, 0xC4}};
  // The sizes must agree before the loop indexes steps by the positions of keys, and before step 5
  // is read.
  ASSERT_EQ(steps.size(), keys.size());
  for (std::size_t i = 0; i < keys.size(); ++i) EXPECT_EQ(steps[i].key, keys[i]) << i;
  // A pause is a step of its own, with no key and the time in milliseconds.
  EXPECT_EQ(steps[5].sleepMs, 25);
}

struct BadScriptCase {
  std::vector<std::string> lines;
  const char* reason;
};

TEST(KeyScripts, BadLinesAreRefusedNamingTheLine) {
  const BadScriptCase cases[] = {
      {{"Enter", "Foo"}, "line 2: unknown key name \"Foo\""},
      {{"# x", "", "enter"}, "line 3"},
      {{"sleep:abc"}, "line 1: bad sleep time"},
      {{"sleep:"}, "line 1"},
      {{"F11"}, "line 1"},
  };
  for (const auto& c : cases) {
    std::deque<runtime::ScriptStep> steps;
    std::string why;
    EXPECT_FALSE(runtime::ParseScript(c.lines, steps, why));
    EXPECT_NE(why.find(c.reason), std::string::npos) << why;
  }
}

TEST(KeyScripts, MissingOrBadKeyFileGivesNoConsoleAndAReason) {
  harness::TempDir dir;
  std::string why;
  EXPECT_EQ(runtime::MakeScriptBackend((dir / "none.txt").string(), "", why), nullptr);
  EXPECT_NE(why.find("none.txt"), std::string::npos);
  harness::WriteFile(dir / "keys.txt", "Enter\nPgDown\n");
  EXPECT_EQ(runtime::MakeScriptBackend((dir / "keys.txt").string(), "", why), nullptr);
  EXPECT_NE(why.find("line 2"), std::string::npos) << why;
  harness::WriteFile(dir / "good.txt", "Enter\n");
  // The key file is valid this time, so the refusal can only come from the log, whose directory
  // "no" does not exist.
  EXPECT_EQ(runtime::MakeScriptBackend((dir / "good.txt").string(), (dir / "no" / "log").string(), why), nullptr);
  EXPECT_NE(why.find("screen log"), std::string::npos) << why;
}

class FrameLog : public ::testing::Test {
 protected:
  void SetUp() override {
    // The runtime has to be started before the scripted console is handed over, because SetBackend
    // replaces the one that StartForTest installed.
    runtime::StartForTest({});
    // Four waits come from this file: a, the umlaut, Bksp and Enter. The pause takes no wait of
    // its own and therefore gets no frame.
    harness::WriteFile(dir_ / "keys.txt", "text:a\xC3\xA4\nBksp\nsleep:1\nEnter\n");
    std::string why;
    auto script = runtime::MakeScriptBackend((dir_ / "keys.txt").string(), (dir_ / "screen.log").string(), why);
    // A fatal failure leaves SetUp here, before an empty pointer could be installed as the
    // console.
    ASSERT_NE(script, nullptr) << why;
    runtime::SetBackend(std::move(script));
  }
  void TearDown() override { runtime::StopForTest(); }

  static void RunField() {
    // Row 1 and column 2 counted from 1 are row 0 and column 1 in the log, hence the blank in
    // front of the logged text.
    PrintAt("Faxspooler \xC4 Selektion", 1, 2, 7);
    Shared.ScreenCode = "170510500";
    Int16 mode = 0;
    RunScreenCode(mode);
    // This bell rings after the input has ended, so it is counted only in a frame of a later wait.
    Beep();
  }

  harness::TempDir dir_;
};

TEST_F(FrameLog, EveryWaitAppendsTheKeyTheCursorTheBellsAndTheScreen) {
  RunField();
  EXPECT_EQ(Shared.FieldText, "a");
  const auto lines = Lines(harness::ReadFile(dir_ / "screen.log"));
  ASSERT_EQ(lines.size(), 4u * 26u);
  EXPECT_EQ(lines[0], "--- frame 1 key=text:a cursor=5,17 bells=0");
  // The frame shows the screen before its key takes effect: the cursor stands at 18 because of the
  // a from frame 1, and the umlaut appears first in frame 3.
  EXPECT_EQ(lines[26], "--- frame 2 key=text:\xC3\xA4 cursor=5,18 bells=0");
  EXPECT_EQ(lines[52], "--- frame 3 key=Bksp cursor=5,19 bells=0");
  EXPECT_EQ(lines[78], "--- frame 4 key=Enter cursor=5,18 bells=0");
  EXPECT_EQ(lines[1], " Faxspooler \xE2\x94\x80 Selektion");
  // Frame 3 begins at 52 and its row 0 at 53. Both characters are still there because Bksp, the
  // key of this frame, has not acted yet.
  EXPECT_EQ(lines[53 + 5], std::string(17, ' ') + "a\xC3\xA4");
  EXPECT_EQ(lines[79 + 24], " F1 Hilfe") << "the key bar is part of what was seen";
  EXPECT_EQ(lines[27 + 2], "") << "blank rows are empty lines";
}

TEST_F(FrameLog, ExhaustedScriptWritesTheEndFrameAndEndsWithStatus3) {
  // The forked child carries on with this test's console and log.
  EXPECT_EXIT(
      {
        RunField();
        RunField();
      },
      ::testing::ExitedWithCode(3), "");
  const auto lines = Lines(harness::ReadFile(dir_ / "screen.log"));
  ASSERT_EQ(lines.size(), 5u * 26u);
  EXPECT_EQ(lines[104], "--- frame 5 key=END cursor=5,17 bells=1");
}

TEST(LibraryMessages, HandlerIsCalledOncePerMessageAndFetchesThemInOrder) {
  runtime::StartForTest({});
  // Static because the handler captures nothing and can reach only such variables. They keep their
  // values when the test is repeated in one process, so they are reset by hand.
  static std::vector<std::string> fetched;
  static int calls;
  fetched.clear();
  calls = 0;
  RegisterLibraryHandler([] {
    ++calls;
    FetchLibraryMessage();
    fetched.push_back(Shared.LibraryMessage);
  });
  // Delivering with nothing pending must not call the handler at all.
  runtime::DeliverLibraryMessages();
  EXPECT_EQ(calls, 0);
  runtime::RaiseLibraryMessage("Ein anderer Arbeitsplatz arbeitet gerade mit dem Job-Speicher.");
  runtime::RaiseLibraryMessage("zweite");
  EXPECT_EQ(calls, 0) << "held until the operation returns";
  runtime::DeliverLibraryMessages();
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(fetched,
            (std::vector<std::string>{"Ein anderer Arbeitsplatz arbeitet gerade mit dem Job-Speicher.", "zweite"}));
  // A fetch with an empty queue clears the text, so the program cannot take the last message for a
  // new one.
  FetchLibraryMessage();
  EXPECT_EQ(Shared.LibraryMessage, "") << "nothing pending";
}

TEST(LibraryMessages, HandlerThatDoesNotFetchIsNotCalledForEver) {
  runtime::StartForTest({});
  static int calls;
  calls = 0;
  RegisterLibraryHandler([] { ++calls; });
  runtime::RaiseLibraryMessage("eins");
  runtime::RaiseLibraryMessage("zwei");
  runtime::DeliverLibraryMessages();
  // A message counts as delivered once the handler has been called for it, fetched or not. Two
  // messages give two calls, and the second delivery finds nothing left.
  EXPECT_EQ(calls, 2);
  runtime::DeliverLibraryMessages();
  EXPECT_EQ(calls, 2);
}

TEST(LibraryMessages, MessageShownByTheProgramsHandlerWaitsForTheOperator) {
  runtime::StartForTest({"Enter"});
  RegisterLibraryHandler([] {
    FetchLibraryMessage();
    ShowMessage(Shared.LibraryMessage);
  });
  runtime::RaiseLibraryMessage("Achtung");
  runtime::DeliverLibraryMessages();
  // The question serves as a probe: it throws only if the script is empty, which means the message
  // really waited and took the Enter.
  EXPECT_THROW(AskYesNo("noch eine Taste ?"), runtime::ScriptExhausted) << "Enter was used by the message";
}

struct TodayCase {
  const char* now;
  const char* weekday;
  const char* date;
};

TEST(LibraryStart, PublishesDirectoriesBellAndTodayFromTheConfiguration) {
  // The configuration is shared by the whole process, so the copy is put back at the end to keep
  // these values away from later tests.
  const runtime::Config saved = runtime::config();
  // The date may stand alone or carry a time, and the first and last second of a day must not
  // shift it. The seven days in a row cover each weekday name once; the last case is a leap day in
  // a century year.
  const TodayCase cases[] = {
      {"2026-12-21T08:00:00", "Mo", "21.12.2026"}, {"2026-12-22T10:00:00", "Di", "22.12.2026"},
      {"2026-12-23", "Mi", "23.12.2026"},          {"2026-12-24T23:59:59", "Do", "24.12.2026"},
      {"2026-12-25T00:00:00", "Fr", "25.12.2026"}, {"2026-12-26T12:00:00", "Sa", "26.12.2026"},
      {"2026-12-27T12:00:00", "So", "27.12.2026"}, {"2000-02-29T12:00:00", "Di", "29.02.2000"},
  };
  for (const auto& c : cases) {
    // The configuration is filled in before the start, because LibraryStart copies these values
    // into Shared, where the program reads them.
    runtime::config().now = c.now;
    runtime::config().envelopeDir = "/srv/fax/";
    runtime::config().settingsDir = "/srv/settings/";
    runtime::config().tempDir = "/tmp/";
    runtime::config().client = 12;
    runtime::config().multiUser = true;
    runtime::config().searchMenu = false;
    runtime::StartForTest({});
    // The class has to be set between the two starts: LibraryStart fills the screen in its
    // colours, and the bottom right cell checked below shows that the fill reaches the last
    // corner.
    Shared.ColourClass = 3;
    LibraryStart(0);
    EXPECT_EQ(Shared.DateText1, c.weekday) << c.now;
    EXPECT_EQ(Shared.DateText2, c.date) << c.now;
    EXPECT_EQ(Shared.EnvelopeDir, "/srv/fax/");
    EXPECT_EQ(Shared.SettingsDir, "/srv/settings/");
    EXPECT_EQ(Shared.TempDir, "/tmp/");
    EXPECT_EQ(Shared.CurrentClient, 12);
    EXPECT_NE(Shared.MultiUserMode, 0);
    EXPECT_EQ(Shared.SearchMenuEnabled, 0);
    EXPECT_EQ(Shared.BellText, "\a");
    EXPECT_EQ(runtime::screen().at(24, 79).attr, ClassForeground(3) | (ClassBackground(3) << 4));
  }
  runtime::config() = saved;
  runtime::StopForTest();
}

TEST(LibraryStart, DateOfTheClockWhenTheFixedOneIsNoDate) {
  const runtime::Config saved = runtime::config();
  // Neither month 13 nor day 45 exists, so the clock is used instead. Its date is unknown to the
  // test, which therefore checks only the lengths, ten characters and two, and that the bad parts
  // were not simply rearranged.
  runtime::config().now = "2026-13-45T00:00:00";
  runtime::StartForTest({});
  LibraryStart(0);
  EXPECT_EQ(Shared.DateText2.size(), 10u);
  EXPECT_NE(Shared.DateText2, "45.13.2026");
  EXPECT_EQ(Shared.DateText1.size(), 2u);
  runtime::config() = saved;
  runtime::StopForTest();
}

}  // namespace
