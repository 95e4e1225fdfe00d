// The settings file FAXINST, the output path rules and the settings dialogue.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/settings.h"
#include "runtime/base/config.h"
#include "runtime/testing/testing.h"
#include "tests/core_handover_support.h"

namespace {

namespace fs = std::filesystem;
using handover_test::HandoverTest;
using handover_test::SettingsRecord;
using handover_test::Slurp;
using handover_test::Spit;

// Expected content of an empty fixed-width field: TextOf gives the whole width with its blanks, so
// an empty string would not compare equal.
std::string Blank(std::size_t width) { return std::string(width, ' '); }

// Works on the one global Settings object and on the file FAXINST in the fixture's directory.
// Tests fill one side, call ReadSettings or WriteSettings, and check the other.
class SettingsFileTest : public HandoverTest {
 protected:
  fs::path SettingsFile() const { return Path("FAXINST"); }
  void ExpectDefaults() const {
    for (const auto& line : Settings.ControlLines) EXPECT_EQ(TextOf(line), Blank(70));
    EXPECT_EQ(TextOf(Settings.OutputPath), Blank(55));
    // A 1 here means no collected fax: the dialogue shows it as Nein, and answering J there stores
    // 0.
    EXPECT_EQ(Int16{Settings.CollectFaxes}, 1);
    EXPECT_EQ(TextOf(Settings.JobSeparator), Blank(55));
  }
  // Something other than the defaults, so that reading the defaults shows.
  void Scribble() {
    AssignText(Settings.ControlLines[0], "old");
    AssignText(Settings.OutputPath, "OLD\\");
    Settings.CollectFaxes = 0;
  }
};

TEST_F(SettingsFileTest, WithoutAFullRecordTheDefaultsApplyAndNoFileIsMade) {
  Scribble();
  ReadSettings();
  ExpectDefaults();
  EXPECT_FALSE(fs::exists(SettingsFile()));

  // One byte short of a record: six lines of 70, the path's 55, two for the number and the
  // separator's 55 make 532. A record cut short must not be taken in part, so even its first line
  // may not reach Settings.
  Spit(SettingsFile(), SettingsRecord({"A"}, "X\\", 0, "S").substr(0, 531));
  // Needed again, as the first read already left the defaults in place and a read that did nothing
  // would pass.
  Scribble();
  ReadSettings();
  ExpectDefaults();
  EXPECT_EQ(fs::file_size(SettingsFile()), 531u);
}

TEST_F(SettingsFileTest, TheRecordIsReadAndWrittenAtItsOffsets) {
  // The sixth line fills all 70 characters, so a neighbouring field read or written at a wrong
  // offset would pick up or overwrite a z.
  const std::string record =
      SettingsRecord({"line 1 #FAX", "", "", "", "", std::string(70, 'z')}, "C:\\FAX\\", 0, "--- #KBEZ ---");
  Spit(SettingsFile(), record);
  ReadSettings();
  EXPECT_EQ(Trim(TextOf(Settings.ControlLines[0])), "line 1 #FAX");
  EXPECT_EQ(TextOf(Settings.ControlLines[5]), std::string(70, 'z'));
  EXPECT_EQ(Trim(TextOf(Settings.OutputPath)), "C:\\FAX\\");
  EXPECT_EQ(Int16{Settings.CollectFaxes}, 0);
  EXPECT_EQ(Trim(TextOf(Settings.JobSeparator)), "--- #KBEZ ---");

  AssignText(Settings.ControlLines[1], "second");
  Settings.CollectFaxes = 0x0201;  // both bytes, little-endian
  WriteSettings();
  const std::string expected =
      SettingsRecord({"line 1 #FAX", "second", "", "", "", std::string(70, 'z')}, "C:\\FAX\\", 0x0201, "--- #KBEZ ---");
  EXPECT_EQ(Slurp(SettingsFile()), expected);
}

TEST_F(SettingsFileTest, WritingCreatesTheFileWithOneRecord) {
  SetDefaultSettings();
  WriteSettings();
  EXPECT_EQ(Slurp(SettingsFile()), SettingsRecord({}, "", 1, ""));
}

TEST_F(SettingsFileTest, ASettingsFileThatCannotBeOpenedIsReportedAndNothingIsSaved) {
  std::vector<std::string> screens;
  runtime::StartForTest({});
  runtime::SetBackend(std::make_unique<handover_test::NotingConsole>(screens));
  Shared.SettingsDir = Path("missing").string() + "/";
  WriteSettings();
  runtime::StopForTest();
  ASSERT_EQ(screens.size(), 1u);
  const std::string& screen = screens[0];
  // The message is looked for in pieces, so whatever stands between the opening quotation mark and
  // the file name does not matter. The screen text is UTF-8, hence the two-byte marks.
  EXPECT_NE(screen.find("Datei \xC2\xBB"), std::string::npos) << screen;
  EXPECT_NE(screen.find("FAXINST\xC2\xAB"), std::string::npos) << screen;
  // clang-format off
  EXPECT_NE(screen.find("kann nicht ge\xC3\xB6" "ffnet werden!"), std::string::npos) << screen;
  // clang-format on
  EXPECT_FALSE(fs::exists(Path("missing")));
}

struct PathCase {
  const char* entry;
  const char* stored;  // the argument afterwards
  const char* result;
};

TEST(NormalisePath, TrimsCapitalisesAndEndsWithASeparator) {
  const PathCase cases[] = {
      {"c:\\fax", "C:\\FAX", "C:\\FAX\\"},
      {"  c:\\fax\\  ", "C:\\FAX\\", "C:\\FAX\\"},
      {"", "", "\\"},
      {"   ", "", "\\"},
      {"/srv/fax/out/", "/SRV/FAX/OUT/", "/SRV/FAX/OUT/"},
      {"d:\\f\x84x", "D:\\F\x8EX", "D:\\F\x8EX\\"},  // code page 437 umlauts too
  };
  for (const auto& c : cases) {
    Text path = c.entry;
    EXPECT_EQ(NormalisePath(path), c.result) << c.entry;
    EXPECT_EQ(path, c.stored) << c.entry;
  }
}

class DirectoryTest : public HandoverTest {};

TEST_F(DirectoryTest, AWritableDirectoryPassesAndKeepsNoTestFile) {
  handover_test::Spit(Path("out") / "TXJOBQ.TMP", "left over");
  runtime::config().drives['C'] = Path("").string();
  fs::create_directory(Path("fax"));
  const char* passing[] = {"", "C:\\FAX\\", "C:\\fax\\"};
  for (const char* dir : passing) {
    const Text name = *dir ? Text(dir) : OutDir();
    EXPECT_TRUE(TestDirectoryWritable(name)) << name;
  }
  EXPECT_FALSE(fs::exists(Path("out") / "TXJOBQ.TMP"));  // an old one is deleted
  EXPECT_FALSE(fs::exists(Path("fax") / "TXJOBQ.TMP"));
  // A missing directory, a drive this test does not map, and a path two levels below the last
  // directory that exists.
  const char* failing[] = {"C:\\MISSING\\", "Q:\\", "C:\\FAX\\NOT\\THERE\\"};
  for (const char* dir : failing) EXPECT_FALSE(TestDirectoryWritable(dir)) << dir;
}

// ---------------------------------------------------------------------------
// The dialogue, run in this process with a scripted console.
class SettingsDialogTest : public HandoverTest {
 protected:
  void SetUp() override {
    HandoverTest::SetUp();
    fs::create_directory(Path("fax"));
    runtime::config().settingsDir = Path("").string() + "/";
    runtime::config().drives['C'] = Path("").string();
    runtime::config().now = "2026-12-22T10:00:00";
  }
  void TearDown() override {
    runtime::StopForTest();
    HandoverTest::TearDown();
  }
  // Runs the dialogue over the given keys; true when it ended by itself.
  bool RunDialog(const std::vector<std::string>& keys) {
    runtime::StartForTest(keys);
    Shared.SettingsDir = Path("").string() + "/";
    try {
      SettingsDialog();
    } catch (const runtime::ScriptExhausted&) {
      // The console ran out of keys while the dialogue still waited for one. The library stays
      // started, so a test can go on to look at the screen and the bell count.
      return false;
    }
    return true;
  }
  std::string SettingsBytes() const { return Slurp(Path("FAXINST")); }
  std::string Row(int row) const { return runtime::ScreenRowUtf8(row); }
};

// Keys that leave one field unchanged.
const std::vector<std::string> kKeep = {"Enter"};

// Joins the groups in order into one script, so that a test can write one group per field.
std::vector<std::string> Keys(std::initializer_list<std::vector<std::string>> groups) {
  std::vector<std::string> keys;
  for (const auto& group : groups) keys.insert(keys.end(), group.begin(), group.end());
  return keys;
}

TEST_F(SettingsDialogTest, WithoutAFileTheScreenShowsTheDefaults) {
  // With no keys at all the dialogue stops at its first wait for input, when the form has already
  // been drawn.
  EXPECT_FALSE(RunDialog({}));
  EXPECT_EQ(Row(1), " Faxspooler - Grundeinstellungen                           Datum Di 22.12.2026");
  EXPECT_EQ(Row(4), "  Legen Sie hier die Steuerinformation fest, die Ihre FAX-Software benötigt");
  EXPECT_EQ(Row(5), "  um die Datei zu versenden. Es stehen Ihnen folgende Makros zur Verfügung :");
  EXPECT_EQ(Row(7), "  Fax-Nummer         #FAX  Kurzbezeichnung    #KBEZ  Datum TT.MM.JJ     #DAT");
  EXPECT_EQ(Row(8), "  Teilnehmernummer   #TLN  Mandantennummer    #MDT   Zeit  HH:MM        #ZEIT");
  // Rows 10 to 15 hold fields 1 to 6, whose empty lines show just their number: row 12 reads 3.
  for (int row = 10; row <= 15; ++row) EXPECT_EQ(Row(row), "  " + std::to_string(row - 9)) << row;
  EXPECT_EQ(Row(17), "  7 Ausgabepfad   :");
  EXPECT_EQ(Row(18), "  8 Sammel-Fax    : Nein");
  EXPECT_EQ(Row(19), "  9 Jobseparation :");
}

TEST_F(SettingsDialogTest, TheOutputPathIsStoredNormalisedOnceTheDirectoryTestPasses) {
  // Nine fields in order and then the prompt. The refused path needs a group of its own, so field
  // 7 takes two, and the final J at the prompt saves.
  ASSERT_TRUE(RunDialog(Keys({{"text:#FAX,#DAT", "Enter"},
                              kKeep,
                              kKeep,
                              kKeep,
                              kKeep,
                              kKeep,
                              {"text:c:\\nowhere", "Enter"},  // refused: bell, field again
                              {"text:c:\\fax", "Enter"},
                              {"text:J", "Enter"},
                              {"text:-- #KBEZ --", "Enter"},
                              {"text:J"}})));
  EXPECT_EQ(runtime::BellCount(), 1);
  EXPECT_EQ(SettingsBytes(), SettingsRecord({"#FAX,#DAT"}, "C:\\FAX\\", 0, "-- #KBEZ --"));
}

TEST_F(SettingsDialogTest, ADirectoryThatDoesNotExistKeepsTheFieldOnTheOldPath) {
  Spit(Path("FAXINST"), SettingsRecord({}, "C:\\FAX\\", 1, ""));
  // Neither accepting nor going back leaves the field while it names no
  // usable directory; the field then starts again from the stored path.
  EXPECT_FALSE(RunDialog(
      Keys({kKeep, kKeep, kKeep, kKeep, kKeep, kKeep, {"text:c:\\nowhere", "Enter"}, {"text:c:\\nowhere", "Esc"}})));
  // One bell for the refused Enter and one for the refused Esc.
  EXPECT_EQ(runtime::BellCount(), 2);
  // Just the first 27 columns count: 20 for the label and 7 for the stored path.
  EXPECT_EQ(Row(17).substr(0, 27), "  7 Ausgabepfad   : C:\\FAX\\");
}

TEST_F(SettingsDialogTest, NoAtThePromptLeavesTheFileAndTheNextReadUsesTheSavedSettings) {
  const std::string saved = SettingsRecord({"saved"}, "C:\\FAX\\", 0, "SEP");
  Spit(Path("FAXINST"), saved);
  ASSERT_TRUE(RunDialog({"text:changed", "F10", "text:N"}));
  EXPECT_EQ(SettingsBytes(), saved);
  EXPECT_EQ(Trim(TextOf(Settings.ControlLines[0])), "changed");  // in memory only
  ReadSettings();
  EXPECT_EQ(Trim(TextOf(Settings.ControlLines[0])), "saved");
}

TEST_F(SettingsDialogTest, BackKeysStepOneFieldBackAndOnlyAcceptStoresTheOutputPath) {
  Spit(Path("FAXINST"), SettingsRecord({}, "C:\\FAX\\", 1, ""));
  // Forward to field 9, back to field 7, where a new path is tested but, left
  // backwards, not stored; back on to field 1, whose entry is saved.
  ASSERT_TRUE(RunDialog(Keys({kKeep,
                              kKeep,
                              kKeep,
                              kKeep,
                              kKeep,
                              kKeep,
                              kKeep,
                              kKeep,
                              {"Esc", "Esc"},
                              {"text:c:\\out", "Esc"},
                              {"Esc", "Esc", "Esc", "Esc", "Esc"},
                              {"text:first", "F10", "text:J"}})));
  // Esc out of field 7 lands in field 6, and five more lead to field 1. The path typed in field 7
  // is not in the file, although its directory test let the field be left.
  EXPECT_EQ(SettingsBytes(), SettingsRecord({"first"}, "C:\\FAX\\", 1, ""));
}

TEST_F(SettingsDialogTest, AFieldNumberAtThePromptGoesBackToThatFieldAndOnToThePrompt) {
  Spit(Path("FAXINST"), SettingsRecord({"one"}, "C:\\FAX\\", 1, ""));
  // F10 in field 1 jumps to the prompt; 7 goes back to the output path, from
  // where the form runs through fields 8 and 9 to the prompt again.
  ASSERT_TRUE(RunDialog({"F10", "text:7", "Enter", "text:c:\\fax\\", "Enter", "text:J", "Enter", "text:SEP", "Enter",
                         "text:3", "Enter", "text:three", "F10", "text:J"}));
  // Changes from both trips are saved together: the path, the J stored as 0 and the separator from
  // the first, the third line from the second.
  EXPECT_EQ(SettingsBytes(), SettingsRecord({"one", "", "three"}, "C:\\FAX\\", 0, "SEP"));
}

TEST_F(SettingsDialogTest, TheWindowGivesTheScreenAndTheContextsBack) {
  Shared.ColourClass = 1;
  // One Esc in field 1 must end the dialogue; if it asked for more, the used-up script would throw
  // and fail the test.
  runtime::StartForTest({"Esc"});
  Shared.SettingsDir = Path("").string() + "/";
  ShowStatusText("list below");
  const std::string before = runtime::ScreenUtf8();
  Shared.ColourClass = 1;
  // Two different values, so contexts given back the wrong way round would show.
  Shared.ScreenContext = 1;
  Shared.InputContext = 2;
  SettingsDialog();
  EXPECT_EQ(runtime::ScreenUtf8(), before);
  EXPECT_EQ(Shared.ColourClass, 1);
  EXPECT_EQ(Shared.ScreenContext, 1);
  EXPECT_EQ(Shared.InputContext, 2);
  // Leaving with Esc saves nothing, not even the defaults that apply without a file.
  EXPECT_FALSE(fs::exists(Path("FAXINST")));
}

}  // namespace
