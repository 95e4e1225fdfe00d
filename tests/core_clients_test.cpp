// The client choice: the clients of the envelope directory as menu entries
// sorted by number, from the digit directories that hold a parameter file;
// F2 in the field, the menu's choice back in the field for the operator to
// accept; F2 offered only while the field runs.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/clients.h"
#include "rtlib/rtlib.h"
#include "runtime/base/config.h"
#include "runtime/testing/testing.h"
#include "screen/screenstep.h"
#include "tests/harness.h"
#include "tests/util_answering_console.h"

namespace {

namespace fs = std::filesystem;

using Entries = std::vector<std::string>;

// A parameter file of 128-byte records, each filled with its own letter so
// that a name taken from the wrong record or the wrong place shows; the
// name stands in characters 46 to 85 of record 50.
std::string ParameterBytes(const std::string& name, int records = 51) {
  // Record r is filled with the letter 'a' + r % 26, so record 1 holds b, record 49 x, record 50 y
  // and record 51 z. A read that is off by one record therefore gives a different letter.
  std::string bytes;
  for (int r = 1; r <= records; ++r) bytes += std::string(128, static_cast<char>('a' + r % 26));
  // With fewer than 50 records there is no place for the name, and it is dropped; the short-file
  // case relies on this.
  if (records >= 50) {
    std::string field = name;
    // Padding or cutting to exactly 40 bytes keeps the replacement the same length, so no later
    // record shifts. The name starts at byte 49 * 128 + 45 = 6317, counted from 0.
    field.resize(40, ' ');
    bytes.replace(49 * 128 + 45, 40, field);
  }
  return bytes;
}

// A line of the menu's frame as the screen shows it (UTF-8).
std::string Rule(int width) {
  std::string rule;
  // Each pass adds one character but three bytes of UTF-8, so width counts screen columns, not
  // bytes.
  for (int i = 0; i < width; ++i) rule += "\u2500";
  return rule;
}

std::vector<testconsole::Answer> Answers(const std::vector<std::string>& keys) {
  std::vector<testconsole::Answer> answers;
  for (const auto& key : keys) answers.push_back({key, nullptr});
  return answers;
}

// The directory name is taken as text and not checked, so a test can also plant names that are no
// client number, such as abc, or ones that are too long, such as 1234.
void ClientIn(const fs::path& dir, const std::string& directory, const std::string& bytes) {
  fs::create_directories(dir / directory);
  harness::WriteFile(dir / directory / "0PARA", bytes);
}

// The number must come already padded to three digits. The name is padded or cut to 40 bytes,
// which makes an entry 46 characters long: six for "(001) " and 40 for the name.
std::string Entry(const std::string& number, const std::string& name) {
  std::string field = name;
  field.resize(40, ' ');
  return "(" + number + ") " + field;
}

// Gives each test an empty envelope directory of its own and puts the global configuration and the
// screen step runner back afterwards. Tests plant their clients first and then start the run with
// its scripted keys.
class ClientsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = runtime::config();
    runtime::config().envelopeDir = dir.path().string() + "/";
  }
  void TearDown() override {
    // A test may have installed RecordingRunner; without this line it would stay in place for the
    // tests that follow.
    ScreenStepRunner = &RunScreenCode;
    runtime::StopForTest();
    runtime::config() = saved_;
  }

  void Client(const std::string& directory, const std::string& name) {
    ClientIn(dir.path(), directory, ParameterBytes(name));
  }
  // The clients 1, 7 and 12, and directories that are no clients.
  void UsualClients() {
    // Numbers 7 and 12 tell the two orders apart: sorted as text, 12 would come before 7.
    Client("1", "Erste Handels GmbH");
    // Names on disk are in the single-byte DOS character set, where 81 is u umlaut and 94 is o
    // umlaut; the menu test expects the same names as UTF-8.
    Client("7", "M\x81ller & S\x94hne KG");
    Client("12", "Zw\x94lfer AG");
    Client("abc", "Keine Nummer");
    fs::create_directories(dir / "5");  // no parameter file
    harness::WriteFile(dir / "3", "a file, not a client directory");
  }
  void Start(const std::vector<std::string>& keys, int currentClient = 0) {
    // The current client goes into the configuration before the run starts; 0, the default,
    // matches none of the directories the tests create.
    runtime::config().client = currentClient;
    runtime::StartForTest(keys);
  }

  harness::TempDir dir;
  runtime::Config saved_;
};

// The empty text counts as all digits, so a caller that needs a number must check for emptiness
// itself. In the last case the literal is split because the hex escape would otherwise take in the
// digit 1.
TEST(IsAllDigits, DigitsOnlyAndTheEmptyText) {
  struct Case {
    std::string text;
    bool digits;
  };
  // clang-format off
  const Case cases[] = {
      {"", true},    {"0", true},    {"0123456789", true}, {"12a", false}, {" 1", false},
      {"1 ", false}, {"abc", false}, {"-1", false},        {"1.5", false}, {"\xB3" "1", false},
  };
  // clang-format on
  for (const auto& c : cases) EXPECT_EQ(IsAllDigits(c.text) != 0, c.digits) << '"' << c.text << '"';
}

TEST_F(ClientsTest, ListHoldsDigitDirectoriesWithParameterFileInNumberOrder) {
  UsualClients();
  Start({});
  Entries list;
  // A start value that is no valid result shows that BuildClientList sets preselected even when
  // nothing matches.
  Int16 preselected = -5;
  ASSERT_EQ(BuildClientList(list, preselected), 3);
  EXPECT_EQ(list, (Entries{Entry("001", "Erste Handels GmbH"), Entry("007", "M\x81ller & S\x94hne KG"),
                           Entry("012", "Zw\x94lfer AG")}));
  EXPECT_EQ(preselected, 0) << "client 0 is not on the disk";
}

TEST_F(ClientsTest, ListEdgeCases) {
  struct Case {
    const char* what;
    void (*fixture)(const fs::path&);
    Entries entries;
  };
  // clang-format off
  const Case cases[] = {
      {"an empty envelope directory", [](const fs::path&) {}, {}},
      {"only directories that are no clients",
       [](const fs::path& d) { fs::create_directories(d / "x1"); fs::create_directories(d / "8"); }, {}},
      {"a short parameter file gives a blank name",
       [](const fs::path& d) { ClientIn(d, "3", ParameterBytes("", 10)); }, {Entry("003", "")}},
      {"a parameter file of exactly 50 records",
       [](const fs::path& d) { ClientIn(d, "4", ParameterBytes("Vier", 50)); }, {Entry("004", "Vier")}},
      {"a long name is cut at 40 characters",
       [](const fs::path& d) { ClientIn(d, "9", ParameterBytes(std::string(50, 'N'))); },
       {Entry("009", std::string(40, 'N'))}},
      {"1234 keeps three digits: its file is looked for in 234",
       [](const fs::path& d) {
         // Both directories shorten to 234, so the list gets two equal entries, and both carry the
         // name from 234. The name stored in 1234 must not appear.
         ClientIn(d, "1234", ParameterBytes("Eigene Datei"));
         ClientIn(d, "234", ParameterBytes("Zweihundert"));
       },
       {Entry("234", "Zweihundert"), Entry("234", "Zweihundert")}},
      {"1234 alone offers nothing", [](const fs::path& d) { ClientIn(d, "1234", ParameterBytes("Eigene")); },
       {}},
      {"a parameter file that is a directory is skipped",
       [](const fs::path& d) { fs::create_directories(d / "6" / "0PARA"); }, {}},
  };
  // clang-format on
  for (const auto& c : cases) {
    // All cases share the fixture's one directory, so it is emptied first; otherwise clients of
    // earlier cases would be listed too.
    for (const auto& entry : fs::directory_iterator(dir.path())) fs::remove_all(entry.path());
    c.fixture(dir.path());
    Start({});
    // The old entry must be gone afterwards: the list is replaced, not appended to.
    Entries list{"left over"};
    Int16 preselected = 0;
    EXPECT_EQ(BuildClientList(list, preselected), static_cast<Int16>(c.entries.size())) << c.what;
    EXPECT_EQ(list, c.entries) << c.what;
  }
}

TEST_F(ClientsTest, CurrentClientIsPreselected) {
  UsualClients();
  struct Case {
    int current;
    Int16 preselected;
  };
  // The position counts from 1 in the sorted list, and 0 means no match. Client 1012 ends in 012
  // yet must not select client 12, so the current number is compared whole and not by its last
  // three digits.
  for (const Case c : {Case{1, 1}, Case{7, 2}, Case{12, 3}, Case{0, 0}, Case{99, 0}, Case{1012, 0}}) {
    Start({}, c.current);
    Entries list;
    Int16 preselected = -1;
    BuildClientList(list, preselected);
    EXPECT_EQ(preselected, c.preselected) << "current client " << c.current;
  }
}

// Each field input ChooseClient runs, with the key flags it ran under.
struct FieldRun {
  // From its tenth character on, the code holds the value the field starts with.
  std::string code;
  std::string keyFlags;
  bool operator==(const FieldRun&) const = default;
};
// Global because the runner is called through a plain function pointer and cannot carry state;
// each case clears it before its run.
std::vector<FieldRun> fieldRuns;

void RecordingRunner(Int16& mode) {
  // Noted before the real step runs, so the entry holds what the field input was given and not
  // what it left behind.
  fieldRuns.push_back({Shared.ScreenCode, Shared.KeyFlags});
  RunScreenCode(mode);
}

// Follows the chosen number through the field. With client 7 current, F2, Down, Enter, Enter runs
// the field first with 1711003000, then with 17110030012, and ends with the text 12. What was
// typed before F2 is lost, because the field restarts from the value in its code.
TEST_F(ClientsTest, ChoiceKeyPutsTheChosenNumberIntoTheField) {
  UsualClients();
  struct Case {
    const char* what;
    std::vector<std::string> keys;
    int current;
    Int16 exitKey;
    std::string fieldText;
    std::vector<std::string> values;  // the value each field input started with
  };
  // clang-format off
  const Case cases[] = {
      {"accepted as it was", {"Enter"}, 7, kKeyAccept, "0", {"0"}},
      {"left backwards", {"Esc"}, 7, kKeyBack, "0", {"0"}},
      {"the menu opens on the current client", {"F2", "Enter", "Enter"}, 7, kKeyAccept, "7", {"0", "7"}},
      {"another entry", {"F2", "Down", "Enter", "Enter"}, 7, kKeyAccept, "12", {"0", "12"}},
      {"without a current client the first entry", {"F2", "Enter", "Enter"}, 0, kKeyAccept, "1", {"0", "1"}},
      {"the chosen number can still be changed", {"F2", "Enter", "text:5", "Enter"}, 7, kKeyAccept, "5",
       {"0", "7"}},
      {"the chosen number is not taken when the field is left backwards", {"F2", "Enter", "Esc"}, 7, kKeyBack, "7",
       {"0", "7"}},
      {"Esc in the menu leaves the field as it was", {"F2", "Esc", "Enter"}, 7, kKeyAccept, "0", {"0", "0"}},
      {"typing before F2 is not kept", {"text:44", "F2", "Esc", "Enter"}, 7, kKeyAccept, "0", {"0", "0"}},
      {"the second F2 shows the same list", {"F2", "Esc", "F2", "Down", "Down", "Enter", "Enter"}, 1, kKeyAccept,
       "12", {"0", "0", "12"}},
      {"a second choice replaces the first", {"F2", "Enter", "F2", "Up", "Enter", "Enter"}, 7, kKeyAccept, "1",
       {"0", "7", "1"}},
      {"another key runs the field again", {"F4", "Enter"}, 7, kKeyAccept, "0", {"0", "0"}},
  };
  // clang-format on
  for (const auto& c : cases) {
    Start(c.keys, c.current);
    // The last flag is set as well, so that a change to any flag but the second, which stands for
    // F2, would show.
    Shared.KeyFlags = "1000000001";
    ScreenStepRunner = &RecordingRunner;
    fieldRuns.clear();
    Shared.ScreenCode = "1711003000";
    ChooseClient();
    EXPECT_EQ(Shared.ExitKey, c.exitKey) << c.what;
    EXPECT_EQ(Shared.FieldText, c.fieldText) << c.what;
    std::vector<FieldRun> expected;
    // The first nine characters of the code stay as they are and only the value behind them
    // changes; while the field runs, the second flag is 1.
    for (const auto& value : c.values) expected.push_back({"171100300" + value, "1100000001"});
    EXPECT_EQ(fieldRuns, expected) << c.what << ": F2 is offered in every field input, nothing else changes";
    EXPECT_EQ(Shared.KeyFlags, "1000000001") << c.what << ": F2 is withdrawn with the field";
  }
}

TEST_F(ClientsTest, MenuShowsTheClientsUnderItsTitle) {
  UsualClients();
  std::vector<std::string> screens;
  testconsole::StartAnswering(Answers({"F2", "Esc", "Enter"}), screens);
  Shared.ScreenCode = "1711003000";
  ChooseClient();
  // One screen is noted for each key: the field, the open menu, and the field again. The check
  // must stop the test here, since the screens are indexed below.
  ASSERT_EQ(screens.size(), 3u);
  // The box at row 12, column 18, one line for each client in number order.
  const std::string indent(18, ' ');
  // Between the corners lie 48 columns: 15 + 18 + 15 in the title line, and an entry of 46 with a
  // blank on either side in the others.
  const std::vector<std::string> expected = {
      indent + "\u250c" + Rule(15) + " Mandantenauswahl " + Rule(15) + "\u2510",
      indent + "\u2502 (001) Erste Handels GmbH                       \u2502",
      indent + "\u2502 (007) M\u00fcller & S\u00f6hne KG                        \u2502",
      indent + "\u2502 (012) Zw\u00f6lfer AG                               \u2502",
      indent + "\u2514" + Rule(48) + "\u2518",
  };
  for (int row = 12; row <= 16; ++row) {
    EXPECT_EQ(testconsole::RowOf(screens[1], row), expected[static_cast<std::size_t>(row - 12)]) << "row " << row;
  }
  EXPECT_EQ(screens[1].find("Keine Nummer"), std::string::npos) << screens[1];
  EXPECT_EQ(screens[2].find("Mandantenauswahl"), std::string::npos) << "the menu is gone once left";
}

TEST_F(ClientsTest, NoClientIsToldAndTheFieldRunsAgain) {
  // The directory exists but its name is no number, so the list stays empty and F2 leads to the
  // message instead of a menu.
  fs::create_directories(dir / "abc");
  std::vector<std::string> screens;
  // The first Enter dismisses the message, the second accepts the field.
  testconsole::StartAnswering(Answers({"F2", "Enter", "Enter"}), screens);
  Shared.ScreenCode = "1711003004";
  ChooseClient();
  ASSERT_EQ(screens.size(), 3u);
  EXPECT_NE(screens[1].find("Keine Mandanten gefunden"), std::string::npos) << screens[1];
  EXPECT_EQ(screens[2].find("Keine Mandanten gefunden"), std::string::npos) << screens[2];
  EXPECT_EQ(Shared.ExitKey, kKeyAccept);
  // The field started with 4, the last character of its code, and keeps it through the message.
  EXPECT_EQ(Shared.FieldText, "4");
  EXPECT_EQ(Shared.KeyFlags, "1000000000");
}

}  // namespace
