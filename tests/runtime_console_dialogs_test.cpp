// Menus, message boxes, the yes/no question, the help pages and the key bar:
// what the operator sees while the program waits, which keys choose, and that
// the screen beneath comes back afterwards.
#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "rtlib/rtlib.h"
#include "runtime/console/console.h"
#include "runtime/console/consoleops.h"
#include "runtime/console/script.h"
#include "runtime/testing/testing.h"

namespace {

using runtime::Key;
using runtime::KeyCode;

// Keeps a copy of the screen at every wait, so a test can see what the
// operator saw while a dialogue waited.
class RecordingBackend : public runtime::Backend {
 public:
  // The key lines are parsed once, here, and WaitKey then only takes steps from the front. One
  // "text:" line becomes one step per character, so the number of waits can exceed the number of
  // lines.
  explicit RecordingBackend(const std::vector<std::string>& keys) {
    std::string why;
    runtime::ParseScript(keys, steps_, why);
  }
  void Present(const runtime::Screen&) override {}
  Key WaitKey(const runtime::Screen& shown) override {
    // The copy is taken before the script is checked and before the key is handed out. So
    // seen.at(n) is the screen on which key n was pressed, not its effect, and a wait that finds
    // no key left is recorded too.
    seen.push_back(shown);
    // A dialogue that waits once more than the test planned ends in an exception here instead of
    // hanging the test run.
    if (steps_.empty()) throw runtime::ScriptExhausted();
    const Key key = steps_.front().key;
    steps_.pop_front();
    return key;
  }
  void Bell() override { ++bells; }
  void Shutdown() override {}

  std::string SeenRow(std::size_t wait, int row) const { return runtime::RowUtf8(seen.at(wait), row); }
  // Rows are searched one at a time, so a text that the dialogue broke across two rows is not
  // found. at() throws when there was no such wait, which keeps a wrong index from passing as "not
  // seen".
  bool SeenText(std::size_t wait, const std::string& utf8) const {
    for (int row = 0; row < runtime::kRows; ++row) {
      if (SeenRow(wait, row).find(utf8) != std::string::npos) return true;
    }
    return false;
  }

  std::vector<runtime::Screen> seen;
  int bells = 0;

 private:
  std::deque<runtime::ScriptStep> steps_;
};

// A test calls Start before it opens a dialogue, and a table test calls it again for each case, so
// keys, bells and recorded screens do not carry over from one case to the next.
class Dialogs : public ::testing::Test {
 protected:
  void TearDown() override { runtime::StopForTest(); }

  // StartForTest comes first because SetBackend then puts the recording console in place of the
  // one it set up. The runtime owns the recorder after the move, so the returned reference holds
  // only as long as that console stays installed, at most until the next Start or TearDown.
  RecordingBackend& Start(const std::vector<std::string>& keys) {
    runtime::StartForTest({});
    auto recording = std::make_unique<RecordingBackend>(keys);
    // The reference has to be taken before the move, which leaves the unique_ptr empty.
    RecordingBackend& kept = *recording;
    runtime::SetBackend(std::move(recording));
    // Each row gets a text of its own, so a row that a dialogue fails to restore, or restores from
    // the wrong place, shows up in the comparison. PrintAt counts rows and columns from 1 while
    // the screen is read from 0: "mask 24" is printed at row 25 and read back at row 24.
    for (int row = 0; row < runtime::kRows; ++row) {
      PrintAt("mask " + std::to_string(row), static_cast<Int16>(row + 1), 1, 0x1F);
    }
    return kept;
  }

  // Nine entries, of which the 4th and 8th are separators; the rule is 22 wide like the longest
  // entry. Some literals are split after a hex escape because the escape would otherwise swallow a
  // following letter that is a hex digit, such as the b of "bergeben".
  static std::vector<Text> OptionsEntries() {
    const Text rule(22, '\xC4');
    // clang-format off
    return {"1 Faxspooler verlassen", "2 Faxsimile \x81" "bergeben", "3 Einzel-FAX \x81" "bergeben",
            rule, "4 Fax-Nummer \x84" "ndern", "5 Auftrag l\x94schen", "6 Auftrag zeigen", rule,
            // clang-format on
            "7 Grundeinstellungen"};
  }
};

// Entries are numbered from 1 with the separators counted, so the entry starting with "4" is
// number 5. Zero means nothing preselected, or left with Esc.
struct MenuCase {
  std::vector<std::string> keys;
  Int16 preselected;
  Int16 chosen;
  int bells;
};

TEST_F(Dialogs, MenuMovesOverSeparatorsAndChoosesByEnterOrFirstCharacter) {
  // Three Downs from entry 1 go 2, 3, 5, since 4 is a separator; Up from 5 gives 3 for the same
  // reason. Movement stops at both ends without wrapping and without a bell. A preselected
  // separator (4) slides on to 5, and one past the list (12) falls back to 1. Only keys that mean
  // nothing here, x and F1, ring.
  const MenuCase cases[] = {
      {{"Enter"}, 0, 1, 0},        {{"Down", "Down", "Down", "Enter"}, 0, 5, 0},
      {{"End", "Enter"}, 0, 9, 0}, {{"End", "Up", "Enter"}, 0, 7, 0},
      {{"Up", "Enter"}, 0, 1, 0},  {{"End", "Down", "Home", "Enter"}, 0, 1, 0},
      {{"text:4"}, 0, 5, 0},       {{"text:7"}, 0, 9, 0},
      {{"Esc"}, 5, 0, 0},          {{"text:x", "F1", "Enter"}, 0, 1, 2},
      {{"Enter"}, 4, 5, 0},        {{"Enter"}, 9, 9, 0},
      {{"Up", "Enter"}, 5, 3, 0},  {{"Enter"}, 12, 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.keys) + " from " + std::to_string(c.preselected));
    RecordingBackend& keys = Start(c.keys);
    // This copy has to be made after Start, which draws the mask, and before the menu opens;
    // otherwise the comparison at the end would prove nothing about restoring.
    const runtime::Screen before = runtime::screen();
    Int16 selection = c.preselected;
    EXPECT_EQ(PopupMenu(0, 0, OptionsEntries(), 9, "Optionen", selection), c.chosen);
    EXPECT_EQ(selection, c.chosen);
    EXPECT_EQ(keys.bells, c.bells);
    EXPECT_EQ(runtime::screen().cells, before.cells);
  }
}

// The numbers follow from centring on 25 rows and 80 columns: (25 - 11) / 2 = 7 and (80 - 26) / 2
// = 27.
TEST_F(Dialogs, MenuAtZeroZeroIsCentredWithItsTitleAndRules) {
  RecordingBackend& keys = Start({"Esc"});
  Int16 selection = 0;
  PopupMenu(0, 0, OptionsEntries(), 9, "Optionen", selection);
  const auto& shown = keys.seen.at(0);
  // 9 entries and the frame: 11 rows from row 7; 22 wide and 4 more from column 27.
  EXPECT_EQ(shown.at(7, 27).ch, 0xDA);
  // The opposite corner: 7 + 11 - 1 = 17 and 27 + 26 - 1 = 52. Entry n stands on row 7 + n, so the
  // separator, entry 4, is on row 11 and entry 5 on row 12.
  EXPECT_EQ(shown.at(17, 52).ch, 0xD9);
  EXPECT_NE(keys.SeenRow(0, 7).find(" Optionen "), std::string::npos);
  EXPECT_EQ(shown.at(11, 27).ch, 0xC3) << "a separator is a rule across the box";
  EXPECT_EQ(shown.at(11, 40).ch, 0xC4);
  EXPECT_NE(keys.SeenRow(0, 12).find("4 Fax-Nummer \xC3\xA4ndern"), std::string::npos);
  EXPECT_NE(shown.at(8, 30).attr, shown.at(9, 30).attr) << "the first entry is highlighted";
}

TEST_F(Dialogs, MenuAtAPositionStartsThereAndStaysOnTheScreen) {
  std::vector<Text> clients;
  for (int i = 1; i <= 40; ++i) clients.push_back("Mandant " + std::to_string(100 + i));
  // Esc leaves the first menu at wait 0. In the second, End is pressed at wait 1 and Enter at wait
  // 2, so screen 1 shows the top of the list and screen 2 its scrolled end.
  RecordingBackend& keys = Start({"Esc", "End", "Enter"});
  Int16 selection = 0;
  EXPECT_EQ(PopupMenu(12, 18, {"001 Zentrale", "002 Filiale"}, 2, "Mandantenauswahl", selection), 0);
  EXPECT_EQ(keys.seen.at(0).at(12, 18).ch, 0xDA);
  selection = 0;
  // Forty entries cannot fit below row 12, nor on the whole screen, so the menu has to show a part
  // of the list and move it with the selection.
  EXPECT_EQ(PopupMenu(12, 18, clients, 40, "Mandantenauswahl", selection), 40);
  EXPECT_TRUE(keys.SeenText(1, "Mandant 101"));
  EXPECT_FALSE(keys.SeenText(1, "Mandant 140"));
  EXPECT_TRUE(keys.SeenText(2, "Mandant 140")) << "the list scrolls to the chosen end";
}

TEST_F(Dialogs, MenuCharacterSharedByEntriesMovesInsteadOfChoosing) {
  // With three entries on A, the first "a" moves from entry 1 to 2 and "A" from 2 to 4, passing
  // over "Beenden"; Enter is still needed to choose. The umlaut fits just one entry of the second
  // menu and therefore chooses without Enter, whichever case it was typed in.
  RecordingBackend& keys = Start({"text:a", "text:A", "Enter", "text:\xC3\xA4"});
  const std::vector<Text> entries = {"Ausgabe", "Anfang", "Beenden", "Abbruch"};
  Int16 selection = 0;
  EXPECT_EQ(PopupMenu(0, 0, entries, 4, "", selection), 4);
  EXPECT_EQ(keys.bells, 0);
  // clang-format off
  const std::vector<Text> umlauts = {"\x8E" "nderung", "Bau"};
  // clang-format on
  EXPECT_EQ(PopupMenu(0, 0, umlauts, 2, "", selection), 1) << "\xE4 chooses \x8E";
}

TEST_F(Dialogs, MenuWithoutChoosableEntriesReturnsAtOnce) {
  // Both keys are meant for the last menu. If one of the first two menus waited, it would use them
  // up and the last would run out of script. A menu that returns without waiting still sets the
  // selection to 0, so an old value cannot be taken for a choice.
  Start({"End", "Enter"});
  Int16 selection = 3;
  EXPECT_EQ(PopupMenu(0, 0, {}, 0, "Leer", selection), 0);
  EXPECT_EQ(selection, 0);
  selection = 1;
  EXPECT_EQ(PopupMenu(0, 0, {Text(22, '\xC4')}, 1, "", selection), 0);
  selection = 1;
  EXPECT_EQ(PopupMenu(0, 0, {"a", "b"}, 5, "", selection), 2) << "a count beyond the entries is cut";
}

TEST_F(Dialogs, MessageWaitsForEnterOrEscAndGivesTheScreenBack) {
  // Two refused keys and Enter belong to the first message, Esc to the second. That makes four
  // waits, and the count of recorded screens further down proves that neither message waited
  // again.
  RecordingBackend& keys = Start({"text:x", "Space", "Enter", "Esc"});
  const runtime::Screen before = runtime::screen();
  ShowMessage("Keine S\x84tze im Auswahlbereich");
  EXPECT_EQ(keys.bells, 2);
  EXPECT_TRUE(keys.SeenText(0, "Keine S\xC3\xA4tze im Auswahlbereich"));
  EXPECT_TRUE(keys.SeenText(0, "Enter"));
  EXPECT_EQ(runtime::screen().cells, before.cells);
  // clang-format off
  ShowMessage("Fehler beim \x99" "ffnen der FAX - Ausgabedatei");
  // clang-format on
  EXPECT_EQ(keys.seen.size(), 4u);
  EXPECT_EQ(runtime::screen().cells, before.cells);
}

// The final argument decides about waiting: -1 here consumes Enter, while a call with 0 returns at
// once and leaves the box standing.
TEST_F(Dialogs, MessageAtBreaksLinesAtHashAndCentresAtZero) {
  RecordingBackend& keys = Start({"Enter"});
  // clang-format off
  ShowMessageAt("Datei \xAF" "C:\\FAX\\FAXINST\xAE#kann nicht ge\x94" "ffnet werden!", 0, 0, -1);
  // clang-format on
  int first = -1;
  // The box is centred, so its row is looked up rather than assumed. The ASSERT after the loop
  // matters: with first still -1, the check of the following row would look at row 0.
  for (int row = 0; row < runtime::kRows; ++row) {
    if (keys.SeenRow(0, row).find("Datei \xC2\xBB"
                                  "C:\\FAX\\FAXINST\xC2\xAB") != std::string::npos)
      first = row;
  }
  ASSERT_GE(first, 0);
  // clang-format off
  EXPECT_NE(keys.SeenRow(0, first + 1).find("kann nicht ge\xC3\xB6" "ffnet werden!"), std::string::npos);
  // clang-format on
  EXPECT_EQ(keys.SeenRow(0, first).find('#'), std::string::npos);
}

TEST_F(Dialogs, MessageAtAPositionWithoutWaitStaysOnTheScreen) {
  // With no keys at all, any wait would throw. The position names the corner of the frame counted
  // from 0, which puts the text one row below it.
  Start({});
  ShowMessageAt("Bitte warten", 3, 10, 0);
  EXPECT_EQ(runtime::screen().at(3, 10).ch, 0xDA);
  EXPECT_NE(runtime::ScreenRowUtf8(4).find("Bitte warten"), std::string::npos);
}

TEST_F(Dialogs, LongMessageIsBrokenAtBlanksInsideTheScreen) {
  RecordingBackend& keys = Start({"Enter"});
  std::string words;
  // The thirty words make 200 characters, so they need at least three rows. A word cut in two at
  // the edge would not be found, because the search goes row by row.
  for (int i = 0; i < 30; ++i) words += "Wort" + std::to_string(i) + " ";
  ShowMessage(words);
  EXPECT_TRUE(keys.SeenText(0, "Wort0 "));
  EXPECT_TRUE(keys.SeenText(0, "Wort29"));
}

struct YesNoCase {
  std::vector<std::string> keys;
  Int16 answer;
  int bells;
};

TEST_F(Dialogs, AskYesNoTakesJOrNAndEscMeansNo) {
  // There is no default answer: Enter rings, as does the English y, and the question goes on
  // waiting until J, which gives two bells in the last case. The "(J/N)" looked for below is not
  // part of the question passed in, so the library appends it.
  const YesNoCase cases[] = {
      {{"text:J"}, kTrue, 0},  {{"text:j"}, kTrue, 0}, {{"text:N"}, kFalse, 0},
      {{"text:n"}, kFalse, 0}, {{"Esc"}, kFalse, 0},   {{"Enter", "text:y", "text:J"}, kTrue, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.keys));
    RecordingBackend& keys = Start(c.keys);
    const runtime::Screen before = runtime::screen();
    // clang-format off
    EXPECT_EQ(AskYesNo("\x9A" "bertragene Faxe aus Fax-Stapel entfernen ?"), c.answer);
    // clang-format on
    EXPECT_EQ(keys.bells, c.bells);
    // clang-format off
    EXPECT_TRUE(keys.SeenText(0, "\xC3\x9C" "bertragene Faxe aus Fax-Stapel entfernen ? (J/N)"));
    // clang-format on
    EXPECT_EQ(runtime::screen().cells, before.cells);
  }
}

TEST_F(Dialogs, HelpKeyShowsThePageOfTheScreenAndTheInputGoesOn) {
  // By wait: 0 takes a, 1 takes F1, 2 is the open page that Esc closes, 3 takes b and 4 takes
  // Enter. Esc must end only the page; if it reached the field, ExitKey would be kKeyBack and b
  // would be missing.
  RecordingBackend& keys = Start({"text:a", "F1", "Esc", "text:b", "Enter"});
  RegisterHelpPage("HLPTEST", 2, {"Formular zwei", "", "Makros #FAX #TLN"});
  Shared.HelpKey = "HLPTEST";
  Shared.ScreenContext = 2;
  Shared.ScreenCode = "201915500";
  Int16 mode = 0;
  RunScreenCode(mode);
  EXPECT_EQ(Shared.FieldText, "ab");
  EXPECT_EQ(Shared.ExitKey, kKeyAccept);
  EXPECT_TRUE(keys.SeenText(2, "Formular zwei"));
  EXPECT_TRUE(keys.SeenText(2, "Makros #FAX #TLN")) << "a # in a page is no line break";
  EXPECT_FALSE(keys.SeenText(3, "#FAX")) << "the page is gone after Esc";
}

struct HelpCase {
  const char* helpKey;
  Int16 context;
  const char* expected;  // UTF-8
};

// Each screen registers its page under the help name and its context; the
// library has none of its own.
TEST_F(Dialogs, HelpPageIsTheOneRegisteredForTheHelpNameAndTheScreen) {
  // The pages are registered once, ahead of the loop, and have to survive the Start of each case.
  // Names are compared without regard to case or outer blanks: "hlptest " replaces the page of
  // "HLPTEST" for context 1, and " HlpTest" finds the replacement. An unknown name, context or
  // empty name gives the notice that there is no help.
  RegisterHelpPage("HLPTEST", 0, {"Seite null"});
  RegisterHelpPage("HLPTEST", 1, {"Seite eins, zuerst"});
  // clang-format off
  RegisterHelpPage("hlptest ", 1, {"Seite eins", "", "\x9A" "bergeben"});
  // clang-format on
  const HelpCase cases[] = {
      {"HLPTEST", 0, "Seite null"},
      {"HLPTEST", 1, "Seite eins"},
      // clang-format off
      {" HlpTest", 1, "\xC3\x9C" "bergeben"},
      // clang-format on
      {"HLPTEST", 7, "keine Hilfe"},
      {"ANDERS", 0, "keine Hilfe"},
      {"", 0, "keine Hilfe"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.helpKey) + " " + std::to_string(c.context));
    // F1 is pressed at wait 0, so the page is on screen 1; the first Enter closes it and the
    // second ends the field.
    RecordingBackend& keys = Start({"F1", "Enter", "Enter"});
    Shared.HelpKey = c.helpKey;
    Shared.ScreenContext = c.context;
    Shared.ScreenCode = "010111000";
    Int16 mode = 0;
    RunScreenCode(mode);
    EXPECT_TRUE(keys.SeenText(1, c.expected));
    EXPECT_FALSE(keys.SeenText(1, "zuerst")) << "a later registration replaces the page";
  }
}

// The digit at position n of keyFlags offers key Fn: the first stands for F1, the fifth for F5,
// the tenth for F10.
struct KeyBarCase {
  Int16 inputContext;
  const char* keyFlags;
  const char* code;
  const char* bar;  // UTF-8, row 24 while the input waits
};

TEST_F(Dialogs, KeyBarNamesTheOfferedKeysThatMeanSomethingHere) {
  // A flag alone is not enough. In the job list F6 is flagged too, but only screen 5 registered
  // it, so the bar of screen 4 leaves it out; clearing the fifth digit removes F5 although it is
  // registered. The confirmation names its own keys and F1, and ignores the flag of F10.
  const KeyBarCase cases[] = {
      {1, "1000000000", "170711600", " F1 Hilfe"},
      {1, "1100000000", "170512800", " F1 Hilfe  F2 Auswahl"},
      {1, "1000000001", "170711600", " F1 Hilfe  F10 Fertig"},
      {1, "0000000000", "170711600", ""},
      // clang-format off
      {2, "1001111111", "01 51280NMeier", " F1 Hilfe  F5 F\xC3\xBC" "nf  F10 Zehn"},
      {2, "1001011111", "31 511600", " F1 Hilfe  F10 Zehn"},
      // clang-format on
      {2, "0000000000", "31 511600", ""},
      {1, "1001111111", "6023906JN#", " J Ja  N Nein  Nr+Enter Feld  F1 Hilfe"},
  };
  // A list's keys are its screen's, named in the order the screen gave them.
  // clang-format off
  RegisterListKeys(4, {{5, "F\x81" "nf", kKeyTransmitAll}, {10, "Zehn", kKeyBack, true}});
  // clang-format on
  RegisterListKeys(5, {{6, "Sechs", kKeyTransmitOne}});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    RecordingBackend& keys = Start({"text:J", "Enter"});
    Shared.ScreenContext = 4;
    Shared.InputContext = c.inputContext;
    Shared.KeyFlags = c.keyFlags;
    Shared.ScreenCode = c.code;
    Int16 mode = 0;
    RunScreenCode(mode);
    // An empty bar is still a bar: the expected row is blank and not "mask 24", so row 24 is
    // cleared even when no key is offered.
    EXPECT_EQ(keys.SeenRow(0, 24), c.bar);
    EXPECT_EQ(runtime::ScreenRowUtf8(24), "mask 24") << "row 24 belongs to the screen again";
  }
}

}  // namespace
