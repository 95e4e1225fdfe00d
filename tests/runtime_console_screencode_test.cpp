// Screen codes as the program's screens use them: which codes only show,
// which wait for a key on the list bar, which run an input; the editing keys,
// choice fields, a list's key mapping and the J/N# confirmation.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rtlib/rtlib.h"
#include "runtime/console/console.h"
#include "runtime/testing/testing.h"
#include "tests/listkeys_support.h"

namespace {

class ScreenCodes : public ::testing::Test {
 protected:
  void TearDown() override { runtime::StopForTest(); }

  // Results are read from Shared, not from mode, which starts at 0 for each code.
  static void Run(const std::string& code) {
    Shared.ScreenCode = code;
    Int16 mode = 0;
    RunScreenCode(mode);
  }

  // Runs a code with the keys and expects the script to be used up exactly.
  static void RunWithKeys(const std::string& code, const std::vector<std::string>& keys) {
    // Keys are added to the running console after the test has set up Shared. Leftovers are not
    // detected here; the caller finds them by running one more input that must find the script
    // empty.
    runtime::QueueKeys(keys);
    Run(code);
  }

  static std::string Row(int row) { return runtime::ScreenRowUtf8(row); }
};

enum class Effect { Shows, Bar, Input };

// A code starts with two digits of column and two of row, counted from 0, then a digit for the
// kind. For inputs a two-digit length, two more characters and the content follow: "1707116000221"
// is column 17, row 7, kind 1, length 16, content "0221".
struct FieldCodeCase {
  const char* code;  // with its content
  Int16 inputContext;
  bool inWindow;
  Effect effect;
  int row;
  const char* shown;  // Shows: the row from column 0 must contain this
};

// Every field code of the program's screens, in the context its screen runs
// it: a display must consume no key and leave ExitKey and FieldText, the bar
// one key and only ExitKey, an input takes the typed text.
TEST_F(ScreenCodes, EveryFieldCodeOfTheProgramBehavesAsItsCallerRelies) {
  // Small differences decide the effect. A date with 06 after its kind waits for input, one with
  // 07 only shows; kind 7 shows a number where kind 0 asks for it. The bar needs context 2 and no
  // open window: "31061300NMeier" is an input because its window is open.
  const FieldCodeCase cases[] = {
      {"01 51280NMeier GmbH", 2, false, Effect::Bar, 5, ""},
      {"01121280NMeier GmbH", 2, false, Effect::Bar, 12, ""},
      {"31 5116000221 4711", 2, false, Effect::Input, 5, ""},
      {"49 560700221226", 2, false, Effect::Shows, 5, "22.12.26"},
      {"17096070N010150", 1, false, Effect::Shows, 9, "01.01.50"},
      {"30096070N010149", 1, false, Effect::Shows, 9, "01.01.49"},
      {"17117030N0", 1, false, Effect::Shows, 11, "0"},
      {"30117030N999", 1, false, Effect::Shows, 11, "999"},
      {"17137030N0", 1, false, Effect::Shows, 13, "0"},
      {"30137030N127", 1, false, Effect::Shows, 13, "127"},
      {"170512800", 1, false, Effect::Input, 5, ""},
      {"500512800Zander", 1, false, Effect::Input, 5, ""},
      {"170711600", 1, false, Effect::Input, 7, ""},
      {"500711600", 1, false, Effect::Input, 7, ""},
      {"170960600010150", 1, false, Effect::Input, 9, ""},
      {"300960600010149", 1, false, Effect::Input, 9, ""},
      {"1711003000", 1, false, Effect::Input, 11, ""},
      {"301100300999", 1, false, Effect::Input, 11, ""},
      {"1713003000", 1, false, Effect::Input, 13, ""},
      {"301300300127", 1, false, Effect::Input, 13, ""},
      {"171511500keine", 1, false, Effect::Input, 15, ""},
      {"041017000", 1, true, Effect::Input, 10, ""},
      {"041517000", 1, true, Effect::Input, 15, ""},
      {"201715500C:\\FAX\\", 1, true, Effect::Input, 17, ""},
      {"201810400Nein", 1, true, Effect::Input, 18, ""},
      {"201915500", 1, true, Effect::Input, 19, ""},
      {"31061300NMeier", 2, true, Effect::Input, 6, ""},
      {"31081040Nnein", 2, true, Effect::Input, 8, ""},
      {"31091060Nja", 2, true, Effect::Input, 9, ""},
      {"31231160NSCHMIDT", 1, true, Effect::Input, 23, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    // A fresh start per case also closes the window of the previous one, which would otherwise
    // turn the bar codes into inputs. OpenWindow therefore has to come after it.
    runtime::StartForTest({});
    Shared.InputContext = c.inputContext;
    Shared.KeyFlags = c.inputContext == 2 ? "1001111111" : "1000000000";
    if (c.inWindow) OpenWindow(0, 0, 24, 79, 0, 3, 0, "");
    // 42 and "before" are marker values that no code here produces, so finding them again proves
    // that the code left the field alone.
    Shared.ExitKey = 42;
    Shared.FieldText = "before";
    switch (c.effect) {
      case Effect::Shows:
        Run(c.code);  // any wait would throw: the script is empty
        EXPECT_NE(Row(c.row).find(c.shown), std::string::npos) << Row(c.row);
        EXPECT_EQ(Shared.ExitKey, 42);
        EXPECT_EQ(Shared.FieldText, "before");
        break;
      case Effect::Bar:
        // A single key: a bar that waited a second time would throw instead of returning.
        RunWithKeys(c.code, {"Down"});
        EXPECT_EQ(Shared.ExitKey, kKeyDown);
        EXPECT_EQ(Shared.FieldText, "before");
        break;
      case Effect::Input:
        // The first typed character replaces the old content, so "7" is the result even where the
        // code brought "0221 4711" along.
        RunWithKeys(c.code, {"text:7", "Enter"});
        EXPECT_EQ(Shared.ExitKey, kKeyAccept);
        EXPECT_EQ(Shared.FieldText, "7");
        EXPECT_EQ(Shared.EditText, "7");
        break;
    }
    // A one-character input with no keys of its own. It throws at its first wait if the case used
    // exactly its keys; a leftover key would be taken instead.
    EXPECT_THROW(Run("000010100"), runtime::ScriptExhausted) << "a key was left over";
  }
}

TEST_F(ScreenCodes, TextCodeRowWithBlankForLeadingZeroIsTheSameRow) {
  runtime::StartForTest({});
  // Row " 5" with a blank is read as row 5, just as "06" is row 6. Row drops trailing blanks,
  // which is why the full row can be compared with the short text.
  Run("02 58blank");
  Run("02068zero");
  Run("01108  ");
  EXPECT_EQ(Row(5), "  blank");
  EXPECT_EQ(Row(6), "  zero");
}

TEST_F(ScreenCodes, TextCodeKeepsTheResultsOfThePrecedingInputAndIsCutAtTheEdge) {
  runtime::StartForTest({"text:x", "Esc"});
  // This input leaves x and kKeyBack behind. The text codes that follow must not overwrite them,
  // since a caller may repaint parts of its screen before it looks at how the input ended.
  Run("201715500C:\\FAX\\");
  ASSERT_EQ(Shared.ExitKey, kKeyBack);
  Run("20178C:\\NEU\\");
  // From column 75 only columns 75 to 79 remain, so five of the ten characters appear and the rest
  // does not run on into the next row.
  Run("75008abcdefghij");
  EXPECT_EQ(Shared.ExitKey, kKeyBack);
  EXPECT_EQ(Shared.FieldText, "x");
  EXPECT_EQ(Row(0).substr(75), "abcde");
  EXPECT_NE(Row(17).find("C:\\NEU\\"), std::string::npos);
}

TEST_F(ScreenCodes, TextCodeUsesTheColoursOfColourClass) {
  runtime::StartForTest({});
  // The class is read when the code runs: changing it between two codes colours the second and
  // leaves the first as drawn. In the attribute byte the foreground is in the low four bits and
  // the background in the next ones.
  Shared.ColourClass = 3;
  Run("00008a");
  Shared.ColourClass = 2;
  Run("01008b");
  EXPECT_EQ(runtime::screen().at(0, 0).attr, ClassForeground(3) | (ClassBackground(3) << 4));
  EXPECT_EQ(runtime::screen().at(0, 1).attr, ClassForeground(2) | (ClassBackground(2) << 4));
  EXPECT_NE(runtime::screen().at(0, 0).attr, runtime::screen().at(0, 1).attr);
}

TEST_F(ScreenCodes, MalformedCodesShowNothingAndWaitForNothing) {
  runtime::StartForTest({});
  // The first three are too short, "ab" is no column, row 30 and column 99 lie off the screen, and
  // x is no kind. The script is empty, so a code mistaken for an input would throw.
  for (const char* code : {"", "01", "0101", "ab018x", "0130800", "99018x", "0101x00"}) {
    Run(code);
  }
  // Twenty-five blank rows joined by 24 line ends: nothing was drawn anywhere.
  EXPECT_EQ(runtime::ScreenUtf8(), std::string(24, '\n'));
}

// fieldChoice stays at the -5 set beforehand unless a number was accepted; exitKey is then 0,
// which tells a number apart from J and N.
struct ConfirmationCase {
  std::vector<std::string> keys;
  Int16 exitKey;
  Int16 fieldChoice;
  int bells;
};

TEST_F(ScreenCodes, ConfirmationAcceptsJNOrAFieldNumberOfTheForm) {
  // With 06 in the code, 6 is accepted and 7 refused, as is 0. A number has at most two digits: in
  // "123" the 3 rings, Enter on 12 rings again, and the entry is cleared, so the following 4
  // counts alone. J works even after a digit has been typed. Esc and Enter without a number ring
  // and do not answer.
  const ConfirmationCase cases[] = {
      {{"text:3", "Enter"}, 0, 3, 0},
      {{"text:J"}, kKeyAccept, -5, 0},
      {{"text:j"}, kKeyAccept, -5, 0},
      {{"text:N"}, kKeyNo, -5, 0},
      {{"text:n"}, kKeyNo, -5, 0},
      {{"Esc", "text:N"}, kKeyNo, -5, 1},
      {{"Enter", "text:j"}, kKeyAccept, -5, 1},
      {{"text:0", "Enter", "text:J"}, kKeyAccept, -5, 1},
      {{"text:7", "Enter", "text:6", "Enter"}, 0, 6, 1},
      {{"text:06", "Enter"}, 0, 6, 0},
      {{"text:1", "Bksp", "text:2", "Enter"}, 0, 2, 0},
      {{"text:123", "Enter", "text:4", "Enter"}, 0, 4, 2},
      {{"text:x", "F10", "text:5", "Enter"}, 0, 5, 2},
      {{"text:1", "text:J"}, kKeyAccept, -5, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.keys));
    runtime::StartForTest(c.keys);
    Shared.FieldChoice = -5;
    // Starting from 1 makes the 0 of an accepted number visible as a value that was really
    // written.
    Shared.ExitKey = 1;
    Run("6023906JN#");
    EXPECT_EQ(Shared.ExitKey, c.exitKey);
    EXPECT_EQ(Shared.FieldChoice, c.fieldChoice);
    EXPECT_EQ(runtime::BellCount(), c.bells);
  }
}

TEST_F(ScreenCodes, ConfirmationShowsItsPromptAtItsPosition) {
  runtime::StartForTest({"text:J"});
  Run("6023909JN#");
  // The prompt is 16 characters long and fills columns 60 to 75. It is still there after J, unlike
  // after a field number, where the row is given back.
  EXPECT_EQ(Row(23).substr(60, 16), "Korrekt J/N/Nr ?");
}

TEST_F(ScreenCodes, ConfirmationLeadingIntoAFieldGivesItsRowBack) {
  runtime::StartForTest({"text:3", "Enter"});
  Run("00238Hinweis");
  const runtime::Screen before = runtime::screen();
  Run("6023906JN#");
  EXPECT_EQ(Shared.FieldChoice, 3);
  EXPECT_EQ(Row(23), "Hinweis");
  // Row compares only characters; the cells hold the attributes as well, so a prompt that restored
  // the text in its own colours would fail here.
  EXPECT_TRUE(runtime::screen().cells[23] == before.cells[23]) << "the colours too";
}

struct EditCase {
  const char* code;
  std::vector<std::string> keys;
  const char* fieldText;
  int bells;
};

TEST_F(ScreenCodes, EditingKeysChangeTheFieldAsTheOperatorExpects) {
  // The first character typed replaces the content, but any cursor key before it keeps the
  // content: 5 gives "5", End and 5 give "02215". Typing inserts until Ins switches to
  // overwriting, where xy on the 2nd position turns "0221" into "0xy1". What exceeds the length
  // rings and is dropped: "12" plus "34" in three places gives "123" and one bell. Dates hold
  // digits only, with dots in the content removed.
  const EditCase cases[] = {
      {"1707116000221", {"text:5", "Enter"}, "5", 0},
      {"1707116000221", {"End", "text:5", "Enter"}, "02215", 0},
      {"1707116000221", {"Home", "Del", "Enter"}, "221", 0},
      {"1707116000221", {"End", "Bksp", "Enter"}, "022", 0},
      {"1707116000221", {"Right", "text:x", "Enter"}, "0x221", 0},
      {"1707116000221", {"Ins", "Right", "text:xy", "Enter"}, "0xy1", 0},
      {"1707116000221", {"Left", "Enter"}, "0221", 0},
      {"1707116000221", {"Bksp", "Enter"}, "0221", 1},
      {"1707116000221    ", {"Enter"}, "0221", 0},
      {"1707116000221", {"Enter"}, "0221", 0},
      {"17070030012", {"End", "text:34", "Enter"}, "123", 1},
      {"1707003001234567", {"Enter"}, "123", 0},
      {"170700300", {"text:a1", "Enter"}, "1", 1},
      // A refused character is no first character: the next one still replaces the content.
      {"1713003000", {"text:x5", "Enter"}, "5", 1},
      {"170960600010150", {"text:x311225", "Enter"}, "311225", 1},
      {"1707116000221", {"F5", "text:5", "Enter"}, "5", 1},
      {"170700300", {"text:1 2", "Enter"}, "12", 1},
      {"17070030012", {"End", "Space", "Enter"}, "12", 1},
      {"1707004004", {"Ins", "End", "text:56", "Enter"}, "456", 0},
      // clang-format off
      {"170715500", {"text:Gr\xC3\xBC\xC3\x9F" "e", "Enter"}, "Gr\x81\xE1" "e", 0},
      // clang-format on
      {"170960600010150", {"text:3112", "Enter"}, "3112", 0},
      {"170960600010150", {"End", "Bksp", "Bksp", "text:49", "Enter"}, "010149", 0},
      {"170960600010150", {"End", "text:9", "Enter"}, "010150", 1},
      {"170960600010150", {"text:31.12", "Enter"}, "3112", 1},
      {"17096060001.01.50", {"Enter"}, "010150", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.code) + " " + ::testing::PrintToString(c.keys));
    runtime::StartForTest(c.keys);
    Run(c.code);
    EXPECT_EQ(Shared.FieldText, c.fieldText);
    EXPECT_EQ(Shared.EditText, c.fieldText);
    EXPECT_EQ(runtime::BellCount(), c.bells);
  }
}

TEST_F(ScreenCodes, DateFieldShowsItsDigitsBetweenFixedDots) {
  runtime::StartForTest({"text:24", "Right", "Enter"});
  Run("170960600010150");
  // Six digits take eight columns on the screen because of the dots, while FieldText holds only
  // the digits typed. RowText is used here because it keeps the trailing blanks that Row drops.
  EXPECT_EQ(runtime::screen().RowText(9).substr(17, 8), "24.  .  ");
  EXPECT_EQ(Shared.FieldText, "24");
}

// Esc hands over what was typed in FieldText, yet the screen goes back to the stored "123", so the
// form does not show a value that was not accepted. After Enter the new "42" stays, with the third
// place of the old "127" blanked.
TEST_F(ScreenCodes, FieldLeftBackwardsShowsItsOldContentAgain) {
  runtime::StartForTest({"text:999", "Esc", "text:42", "Enter"});
  Run("171100300123");
  EXPECT_EQ(Shared.ExitKey, kKeyBack);
  EXPECT_EQ(Shared.FieldText, "999");
  EXPECT_EQ(Row(11).substr(17, 3), "123");
  Run("171300300127");
  EXPECT_EQ(runtime::screen().RowText(13).substr(17, 3), "42 ");
}

struct FormKeyCase {
  const char* key;
  const char* keyFlags;
  Int16 exitKey;
  Int16 formDone;
  int bells;
};

TEST_F(ScreenCodes, KeysEndingAFormField) {
  // FormDone is 1 before the field runs, so the zeros show that ending the field writes it in
  // either direction; only F10 reports the form as finished. F2 ends the field only when the
  // second flag is set, whereas F4 needs no flag.
  const FormKeyCase cases[] = {
      {"Enter", "1000000000", kKeyAccept, 0, 0}, {"Tab", "1000000000", kKeyAccept, 0, 0},
      {"Down", "1000000000", kKeyAccept, 0, 0},  {"Up", "1000000000", kKeyBack, 0, 0},
      {"S-Tab", "1000000000", kKeyBack, 0, 0},   {"Esc", "1000000000", kKeyBack, 0, 0},
      {"F10", "1000000000", kKeyAccept, 1, 0},   {"F4", "1000000000", kKeyLast, 0, 0},
      {"F2", "1100000000", kKeySearch, 0, 0},    {"F2", "1000000000", kKeyAccept, 0, 1},
      {"PgDn", "1000000000", kKeyAccept, 0, 1},  {"F5", "1000000000", kKeyAccept, 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " " + c.keyFlags);
    // A key that does not end the field rings the bell; Enter then ends it.
    runtime::StartForTest({"End", "text:1", c.key, "Enter"});
    Shared.KeyFlags = c.keyFlags;
    Shared.FormDone = 1;
    Run("500512800Zander");
    EXPECT_EQ(Shared.ExitKey, c.exitKey);
    EXPECT_EQ(Shared.FormDone, c.formDone);
    EXPECT_EQ(Shared.FieldText, "Zander1");
    EXPECT_EQ(Shared.EditText, "Zander1");
    EXPECT_EQ(runtime::BellCount(), c.bells);
  }
}

using listkeys_test::ListKeyCase;

// A list's bar and the field on its line answer the same movement keys and
// the function keys the list's screen registered, with the codes it gave
// them; Home, End and Del are commands on the bar only.  Another screen's
// keys are not this one's.
TEST_F(ScreenCodes, ListKeysGiveTheirCodesOnTheBarAndInAField) {
  const ListKeyCase both[] = {
      {"Enter", kKeyAccept, 0},  {"Up", kKeyUp, 0},        {"Down", kKeyDown, 0},      {"PgUp", kKeyPageUp, 0},
      {"PgDn", kKeyPageDown, 0}, {"C-Home", kKeyFirst, 0}, {"C-End", kKeyLast, 0},     {"Esc", kKeyBack, 1},
      {"F10", kKeyBack, 1},      {"F5", kKeyNextLine, 0},  {"F9", kKeyTransmitOne, 0},
  };
  const ListKeyCase barOnly[] = {{"Home", kKeyFirst, 0}, {"End", kKeyLast, 0}, {"Del", kKeyDelete, 0}};
  // Two screens register keys but only screen 6 runs. The flags set below offer F6 as well, so its
  // refusal later on comes from the registration and not from the flags.
  RegisterListKeys(6, {{5, "F\x81nf", kKeyNextLine}, {9, "Neun", kKeyTransmitOne}, {10, "Zehn", kKeyBack, true}});
  RegisterListKeys(7, {{6, "Sechs", kKeyViewFax}});
  // Passed to the shared check as well, so that the cases there and the two runs below begin with
  // the same screen, context and marker values.
  auto start = [](const std::vector<std::string>& keys) {
    runtime::StartForTest(keys);
    Shared.ScreenContext = 6;
    Shared.InputContext = 2;
    Shared.KeyFlags = "1001111111";
    Shared.FormDone = 1;
    Shared.FieldText = "before";
  };
  listkeys_test::ExpectListKeys(start, both, barOnly);
  // In the field these are editing keys: Home and Del remove the leading 0, End goes behind "221
  // 4711" and 0 is appended. On the bar the same Home, End and Del would each have ended the wait
  // with a code.
  start({"Home", "Del", "End", "text:0", "Enter"});
  Run("31 5116000221 4711");
  EXPECT_EQ(Shared.FieldText, "221 47110");
  EXPECT_EQ(Shared.ExitKey, kKeyAccept);
  // Five keys that the bar refuses, each with a bell, and then Enter. F4 is among them, although
  // it ends a field of a form.
  start({"Left", "Tab", "F4", "F6", "F7", "Enter"});
  Run("01 51280NMeier GmbH");
  EXPECT_EQ(Shared.ExitKey, kKeyAccept);
  EXPECT_EQ(runtime::BellCount(), 5) << "F6 is another screen's, F7 nobody's";
}

TEST_F(ScreenCodes, FaxNumberNotAcceptedInTheJobListShowsTheStoredNumber) {
  runtime::StartForTest({"text:999", "Down"});
  Shared.InputContext = 2;
  Run("31 5116000221 4711");
  EXPECT_EQ(Shared.ExitKey, kKeyDown);
  // Leaving by Down does not store the typed 999, so column 31 has to show the number from the
  // code again. This is the counterpart of a form field left with Esc.
  EXPECT_EQ(Row(5).substr(31), "0221 4711");
}

TEST_F(ScreenCodes, BarIsAnInputWhileAWindowIsOpenOrOutsideTheJobList) {
  // Each input takes a character and Enter. If one of the two codes ran as a bar, it would not
  // collect its letter, and FieldText would give it away.
  runtime::StartForTest({"text:x", "Enter", "text:y", "Enter"});
  Shared.InputContext = 2;
  OpenWindow(5, 15, 10, 63, 0, 3, 1, "Textsuche");
  Run("31061300NMeier");
  EXPECT_EQ(Shared.FieldText, "x");
  CloseWindow();
  // The window is closed by now, so this time it is the context alone that makes the code an
  // input.
  Shared.InputContext = 1;
  Run("01 51280NMeier");
  EXPECT_EQ(Shared.FieldText, "y");
}

struct ChoiceCase {
  const char* initial;
  std::vector<std::string> keys;
  const char* fieldText;
  int bells;
};

TEST_F(ScreenCodes, ChoiceFieldOffersTheEntriesOfChoiceList) {
  // Space and Right step forward and Left back, wrapping at the ends: two Rights from "Faxnummer"
  // pass "keine" and reach "Kurzbezeichnung". A letter goes to the next entry starting with it, so
  // k gives "keine" and kk wraps to "Kurzbezeichnung". F2 opens the entries as a menu whose Enter
  // only picks; another Enter ends the field. Content that is not in the list becomes the first
  // entry.
  const ChoiceCase cases[] = {
      {"Faxnummer", {"Enter"}, "Faxnummer", 0},
      {"Faxnummer", {"Space", "Enter"}, "keine", 0},
      {"Faxnummer", {"Right", "Right", "Enter"}, "Kurzbezeichnung", 0},
      {"Faxnummer", {"Left", "Enter"}, "Kurzbezeichnung", 0},
      {"Faxnummer", {"text:k", "Enter"}, "keine", 0},
      {"Faxnummer", {"text:kk", "Enter"}, "Kurzbezeichnung", 0},
      {"Faxnummer", {"text:z", "Enter"}, "Faxnummer", 1},
      {"Faxnummer", {"Bksp", "Enter"}, "Faxnummer", 1},
      {"Faxnummer", {"F2", "Down", "Enter", "Enter"}, "keine", 0},
      {"Faxnummer", {"F2", "Esc", "Enter"}, "Faxnummer", 0},
      {"unbekannt", {"Enter"}, "Kurzbezeichnung", 0},
      {"keine     ", {"Esc"}, "keine", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.initial) + " " + ::testing::PrintToString(c.keys));
    runtime::StartForTest(c.keys);
    Shared.ChoiceList = {"Kurzbezeichnung", "Faxnummer", "keine"};
    // -1 switches the list on for one input, which sets it back to 0 when it ends, by Esc as well
    // as by Enter.
    Shared.ChoiceListActive = -1;
    Run(std::string("171511500") + c.initial);
    EXPECT_EQ(Shared.FieldText, c.fieldText);
    EXPECT_EQ(runtime::BellCount(), c.bells);
    EXPECT_EQ(Shared.ChoiceListActive, 0);
  }
}

TEST_F(ScreenCodes, ChoiceAppliesToTheNextInputOnly) {
  runtime::StartForTest({"text:j", "Enter", "text:frei", "Enter"});
  Shared.ChoiceList = {"Ja", "Nein"};
  Shared.ChoiceListActive = -1;
  Run("20178C:\\FAX\\");  // a text code does not use the choice up
  Run("201810400Nein");
  EXPECT_EQ(Shared.FieldText, "Ja");
  EXPECT_EQ(Row(18).substr(20), "Ja");
  // The list has not been switched on again, so this field takes free text; as a choice field it
  // could not have returned "frei".
  Run("201915500");
  EXPECT_EQ(Shared.FieldText, "frei");
}

}  // namespace
