// The settings file FAXINST, the output path rules and the settings dialogue.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/settings.h"
#include "runtime/config.h"
#include "runtime/testing.h"
#include "tests/core_handover_support.h"

namespace {

namespace fs = std::filesystem;
using handover_test::HandoverTest;
using handover_test::SettingsRecord;
using handover_test::Slurp;
using handover_test::Spit;

std::string Blank(std::size_t width) { return std::string(width, ' '); }

class SettingsFileTest : public HandoverTest {
 protected:
  fs::path SettingsFile() const { return Path("FAXINST"); }
  void ExpectDefaults() const {
    for (const auto& line : Settings.ControlLines) EXPECT_EQ(TextOf(line), Blank(70));
    EXPECT_EQ(TextOf(Settings.OutputPath), Blank(55));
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

  Spit(SettingsFile(), SettingsRecord({"A"}, "X\\", 0, "S").substr(0, 531));
  Scribble();
  ReadSettings();
  ExpectDefaults();
  EXPECT_EQ(fs::file_size(SettingsFile()), 531u);
}

TEST_F(SettingsFileTest, TheRecordIsReadAndWrittenAtItsOffsets) {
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
  const std::string expected = SettingsRecord({"line 1 #FAX", "second", "", "", "", std::string(70, 'z')},
                                     "C:\\FAX\\", 0x0201, "--- #KBEZ ---");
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
  EXPECT_NE(screen.find("Datei \xC2\xBB"), std::string::npos) << screen;
  EXPECT_NE(screen.find("FAXINST\xC2\xAB"), std::string::npos) << screen;
  EXPECT_NE(screen.find("kann nicht ge\xC3\xB6" "ffnet werden!"), std::string::npos) << screen;
  EXPECT_FALSE(fs::exists(Path("missing")));
}

struct PathCase {
  const char* entry;
  const char* stored;    // the argument afterwards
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
  const char* failing[] = {"C:\\MISSING\\", "Q:\\", "C:\\FAX\\NOT\\THERE\\"};
  for (const char* dir : failing) EXPECT_FALSE(TestDirectoryWritable(dir)) << dir;
}

}  // namespace
