// The customer search in process: the pick list over both areas of the
// customer files, the result field per field kind whatever the mode, the
// field that restarts from its original content, cutting, FormDone and
// KeyFlags, the contact-person prompt and its split, the contact search's
// moves over the entries with both words, the missing file.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "customer/contactprompt.h"
#include "customer/customersearch.h"
#include "rtlib/rtlib.h"
#include "runtime/base/keyedfiles.h"
#include "runtime/console/console.h"
#include "runtime/testing/testing.h"
#include "tests/customer_files_support.h"
#include "tests/harness.h"

namespace {

using customer_files::Sample;

// A console of named keys that keeps the text of every frame it waits on
// and may act before it hands over a key.
class FrameConsole : public runtime::Backend {
 public:
  // Turns the key script into keys up front: "text:mein" becomes four character keys, any other
  // entry is looked up as one key name. The optional callback is kept for WaitKey.
  FrameConsole(const std::vector<std::string>& keys, std::function<void(std::size_t)> beforeKey = {})
      : beforeKey_(std::move(beforeKey)) {
    for (const auto& name : keys) {
      if (name.rfind("text:", 0) == 0) {
        // One key per byte, taken as it stands without conversion, so a typed text given to this
        // console should keep to ASCII.
        for (const char ch : name.substr(5)) keys_.push_back({runtime::KeyCode::Char, static_cast<std::uint8_t>(ch)});
        continue;
      }
      runtime::Key key;
      // EXPECT, not ASSERT, because a constructor cannot leave through gtest's fatal checks. An
      // unknown name marks the test as failed and the key is queued all the same.
      EXPECT_TRUE(runtime::ParseKeyName(name, key)) << name;
      keys_.push_back(key);
    }
  }
  void Present(const runtime::Screen&) override {}
  // The order matters: the frame is saved first, then the callback runs, and only then is the key
  // handed over. So the callback finds the frame it is called for in frames.back(), and a file it
  // changes can show up in the next frame at the earliest.
  runtime::Key WaitKey(const runtime::Screen& screen) override {
    std::string text;
    // Rows are converted to UTF-8 so that the expected texts, umlauts and arrows included, can be
    // searched for as they stand in this source.
    for (int row = 0; row < runtime::kRows; ++row) text += harness::Utf8(screen.RowText(row)) + "\n";
    frames.push_back(text);
    // The frame number counts from 1: the first frame waited on is 1, although it is frames[0].
    if (beforeKey_) beforeKey_(frames.size());
    // A script that is too short ends with an exception instead of a wait without end. The frame
    // that asked for the missing key has been saved by then.
    if (next_ >= keys_.size()) throw runtime::ScriptExhausted();
    return keys_[next_++];
  }
  void Bell() override {}
  void Shutdown() override {}
  std::vector<std::string> frames;

 private:
  std::function<void(std::size_t)> beforeKey_;
  std::vector<runtime::Key> keys_;
  std::size_t next_ = 0;
};

// Installs the console and keeps a pointer to it.
FrameConsole& UseConsole(const std::vector<std::string>& keys, std::function<void(std::size_t)> beforeKey = {}) {
  auto console = std::make_unique<FrameConsole>(keys, std::move(beforeKey));
  // The reference has to be taken before the move, since the pointer is null afterwards. The
  // runtime owns the console from then on, so the reference must not be used once another backend
  // is installed.
  FrameConsole& kept = *console;
  runtime::SetBackend(std::move(console));
  return kept;
}

// Every test starts with the sample customers freshly written into its own folder; tests that need
// other records write them over the sample before they search.
class CustomerSearchTest : public customer_files::LibraryInFolder {
 protected:
  void SetUp() override {
    LibraryInFolder::SetUp();
    customer_files::Write(dir_.path(), Sample());
  }

  // Runs one search with a key script and hands back what it chose. The result starts as "unset",
  // so an expected empty result proves that the search cleared it and did not just leave it alone.
  // The search text is passed by value, so nothing done to it reaches the caller's case table.
  Text Search(Int16 mode, Text searchText, Int16 fieldKind, const std::vector<std::string>& keys) {
    runtime::QueueKeys(keys);
    Text result = "unset";
    CustomerSearch(0, 0, 0, 0, mode, searchText, fieldKind, result);
    return result;
  }

  // A reference to the list the library support keeps, not a copy. Messages pile up over several
  // searches in one test, so a test that compares the whole list later on has to clear it first.
  std::vector<std::string>& messages = customer_files::LibraryMessages();
};

// The live names in order are Abel & Co, Becker Druck, Meier GmbH, Meinhardt AG, Meisenbach KG and
// Zander OHG. From "mei" the bar stands on Meier GmbH; one Down gives Meinhardt AG and not the
// deleted Meiler Bau that would sort between them, and one Up gives Becker Druck.
TEST_F(CustomerSearchTest, TheListRunsOverBothAreasInKeyOrderWithoutDeletedRecords) {
  struct Case {
    const char* what;
    std::vector<std::string> keys;
    Text name;
  };
  const Case cases[] = {
      {"starts at the first name from the typed text", {"Enter"}, "Meier GmbH"},
      {"an overflow entry between two sorted ones", {"Down", "Enter"}, "Meinhardt AG"},
      {"the deleted Meiler Bau is left out", {"Down", "Down", "Enter"}, "Meisenbach KG"},
      {"Home, then the overflow entry after the first", {"Home", "Down", "Enter"}, "Becker Druck"},
      {"End", {"End", "Enter"}, "Zander OHG"},
      {"Up from the start", {"Up", "Enter"}, "Becker Druck"},
      {"PgDn stops at the last", {"PgDn", "PgDn", "Enter"}, "Zander OHG"},
      {"typing repositions", {"text:z", "Enter"}, "Zander OHG"},
      {"typing in small letters, then Bksp", {"text:ab", "Bksp", "Bksp", "text:b", "Enter"}, "Becker Druck"},
      {"a typed key above every name: the last", {"text:zz", "Enter"}, "Zander OHG"},
      {"Esc chooses nothing", {"Esc"}, ""},
  };
  for (const Case& c : cases) {
    // A chosen name comes back filled with blanks to 27 characters, while Esc gives a truly empty
    // text. That is why the empty case is not padded.
    EXPECT_EQ(Search(kNameField, "mei", kNameField, c.keys), c.name.empty() ? "" : PadText(c.name, 27)) << c.what;
  }
}

TEST_F(CustomerSearchTest, ListShowsTitlesColumnsFromTheMasterAndTheTypedKey) {
  // The first Esc closes the help that F1 opened, the second leaves the list without a choice.
  const FrameConsole& console = UseConsole({"text:mein", "F1", "Esc", "Esc"});
  Text searchText = "MEI";
  Text result;
  CustomerSearch(0, 0, 0, 0, kNameField, searchText, kNameField, result);
  EXPECT_EQ(result, "");
  EXPECT_EQ(runtime::ScreenUtf8().find("Kurzbezeichnung"), std::string::npos) << "the list is gone again";
  ASSERT_EQ(console.frames.size(), 7U);  // the list before each of the four letters and F1, help, the list
  EXPECT_NE(console.frames[5].find("Hilfe"), std::string::npos) << console.frames[5];
  EXPECT_NE(console.frames[5].find("Suchbegriff"), std::string::npos) << console.frames[5];
  // Index 4 is the frame waiting for F1, the first one drawn with all four letters typed.
  const std::string& shown = console.frames[4];
  EXPECT_NE(shown.find("Kurzbezeichnung             Kunde Ansprechpartner  Telefon          VT"), std::string::npos)
      << shown;
  EXPECT_NE(shown.find("Meinhardt AG                00031 Hans Kurz        0711 5555         12"), std::string::npos)
      << shown;
  // The search was opened with MEI, yet typing mein shows MEIN and not MEIMEIN: the first typed
  // letter starts a new key, and small letters are raised to capitals.
  EXPECT_NE(shown.find("Suche: MEIN"), std::string::npos) << shown;
  EXPECT_EQ(shown.find("Meiler Bau"), std::string::npos) << shown;
  EXPECT_NE(shown.find("Enter Wählen"), std::string::npos) << shown;
}

// The mode decides the order in which the customers are listed, the field kind decides which piece
// of the chosen one is returned. Names come back 27 wide, postcode with town 28, contacts 16, and
// numbers as five digits. In the contact cases the first Enter ends the prompt and the second one
// chooses. HB has no contact of its own, so the list opens on the next one, Karl at Zander OHG,
// with Becker Druck one step up.
TEST_F(CustomerSearchTest, EveryModeGivesTheFieldOfTheFieldKind) {
  struct Case {
    const char* what;
    Int16 mode;
    Text searchText;
    Int16 fieldKind;
    std::vector<std::string> keys;
    Text result;
  };
  // clang-format off
  const Case cases[] = {
      {"postcode search from a name field: the name", kPostcodeField, "", kNameField, {"Enter"}, PadText("Abel & Co", 27)},
      {"postcode search typed 8", kPostcodeField, "8", kPostcodeField, {"Enter"}, PadText("80331 M\x81nchen", 28)},
      {"number search starts at the typed number", kCustomerNumberField, "15", kNameField, {"Enter"},
       PadText("Meisenbach KG", 27)},
      {"number search, an overflow number", kCustomerNumberField, "29", kContactField, {"Enter"}, PadText("Hans Kurz", 16)},
      {"name search into a number field: the index entry's number", kNameField, "zan", kCustomerNumberField, {"Enter"},
       "00007"},
      {"name search, number of an overflow entry", kNameField, "be", kCustomerNumberField, {"Enter"}, "00028"},
      {"contact search: first word and a second word", kContactField, "", kNameField, {"text:hans meier", "Enter", "Enter"},
       PadText("Meier GmbH", 27)},
      {"contact search: the second word also inside a longer name", kContactField, "", kNameField,
       {"text:hans meier", "Enter", "Down", "Enter"}, PadText("Becker Druck", 27)},
      {"contact search into a number field", kContactField, "", kCustomerNumberField, {"text:karl", "Enter", "Enter"}, "00007"},
      {"contact prompt cancelled", kContactField, "", kNameField, {"Esc"}, ""},
      {"a list left with Esc brings the prompt back", kContactField, "", kNameField,
       {"text:eva", "Enter", "Esc", "text:karl", "Enter", "Enter"}, PadText("Zander OHG", 27)},
      {"contact search: the first word positions the list", kContactField, "", kNameField,
       {"text:hb", "Enter", "Enter"}, PadText("Zander OHG", 27)},
      {"contact search: the entries before the first word are there", kContactField, "", kNameField,
       {"text:hb", "Enter", "Up", "Enter"}, PadText("Becker Druck", 27)},
      {"contact search: a first word after every contact, the deleted Otto Meiler left out", kContactField, "",
       kNameField, {"text:otto", "Enter", "Enter"}, PadText("Zander OHG", 27)},
  };
  // clang-format on
  for (const Case& c : cases) {
    EXPECT_EQ(Search(c.mode, c.searchText, c.fieldKind, c.keys), c.result) << c.what;
  }
  // None of these searches, the cancelled ones included, may leave a message behind.
  EXPECT_TRUE(messages.empty()) << ::testing::PrintToString(messages);
}

TEST_F(CustomerSearchTest, MissingOrEmptyFilesAreNamedAndGiveNothing) {
  std::filesystem::remove(dir_ / "A10113");
  // The postcode search needs A10113, so it ends with a message naming that file and an empty
  // result. No keys are queued for it.
  EXPECT_EQ(Search(kPostcodeField, "", kNameField, {}), "");
  ASSERT_EQ(messages.size(), 1U);
  EXPECT_NE(messages[0].find("Die Datei A10113 fehlt oder kann nicht gelesen werden"), std::string::npos)
      << messages[0];

  // Renames the master file to small letters; the number search must still open it and start at
  // the lowest number, 00007, Zander OHG.
  std::filesystem::rename(dir_ / "A10110", dir_ / "a10110");  // found without regard to case
  EXPECT_EQ(Search(kCustomerNumberField, "", kNameField, {"Enter"}), PadText("Zander OHG", 27));

  customer_files::Write(dir_.path(), {});
  // The empty set is written under the capital name, so the renamed file with the old records has
  // to go, or two files would answer to the same name.
  std::filesystem::remove(dir_ / "a10110");
  messages.clear();
  EXPECT_EQ(Search(kNameField, "", kNameField, {}), "");
  // Comparing the whole list also proves that the message comes once only.
  EXPECT_EQ(messages, std::vector<std::string>{"Die Liste ist leer: keine Eintr\x84ge vorhanden."});
}

// By contact, 2500 equal entries HANS MUSTER come first, then HANS ZIELMANN, then HANS ZULETZT.
// The first word puts the list at the start of the 2500, and the search has to walk past all of
// them to reach the only entry with ZIEL, which also counts inside the longer ZIELMANN.
TEST_F(CustomerSearchTest, TheContactSearchStepsOverAllEntriesWithoutTheWord) {
  std::vector<customer_files::Customer> many;
  for (int n = 1; n <= 2500; ++n) {  // more records than the list keeps between two keys
    many.push_back({std::to_string(10000 + n), "Muster " + std::to_string(n), "Hans Muster", "", "", 0});
  }
  many.push_back({"20000", "Ziel GmbH", "Hans Zielmann", "", "", 0});
  many.push_back({"20001", "Zuletzt KG", "Hans Zuletzt", "", "", 0});
  customer_files::Write(dir_.path(), many);
  EXPECT_EQ(Search(kContactField, "", kNameField, {"text:hans ziel", "Enter", "Enter"}), PadText("Ziel GmbH", 27));
  // Up runs back through the same 2500 entries, finds none to stop at and has to leave the bar
  // where it was.
  EXPECT_EQ(Search(kContactField, "", kNameField, {"text:hans ziel", "Enter", "Up", "Enter"}), PadText("Ziel GmbH", 27))
      << "no entry before it has the word";
}

// Twenty of 61 live HANS contacts with ZIEL (one in the overflow area, one
// more deleted): more than the window shows, with entries without the word
// between them and after them.
TEST_F(CustomerSearchTest, TheContactSearchMovesOverTheEntriesWithBothWordsOnly) {
  std::vector<customer_files::Customer> contacts;
  for (int n = 1; n <= 62; ++n) {
    // Every third contact up to 60 makes twenty, and 62 is a further one that is deleted. Contact
    // 61 stays live without the word, so End has to step back over it to 60.
    const bool target = n % 3 == 0 || n == 62;
    // Adding 10 keeps the number in the contact at two digits, 11 to 72, so the text order is the
    // number order. The last two values mark 30 as the overflow record and 62 as the deleted one.
    contacts.push_back({std::to_string(10000 + n), "Firma " + std::to_string(n),
                        "Hans " + std::to_string(10 + n) + (target ? " Ziel" : " Bock"), "", "", 0, n == 30, n == 62});
  }
  customer_files::Write(dir_.path(), contacts);
  struct Case {
    const char* what;
    std::vector<std::string> keys;  // in the list, before Enter
    const char* chosen;
    bool up, down;  // the arrows of the frame before the last key
  };
  const Case cases[] = {
      {"the first with both words", {}, "Firma 3", false, true},
      {"Up at the first stays", {"Up"}, "Firma 3", false, true},
      {"Down passes the entries without the word", {"Down", "Down"}, "Firma 9", false, true},
      {"the overflow entry in its place", std::vector<std::string>(9, "Down"), "Firma 30", false, true},
      {"End: the last live one", {"End"}, "Firma 60", true, false},
      {"Down at the last stays", {"End", "Down"}, "Firma 60", true, false},
      {"PgDn, then PgUp", {"PgDn", "PgDn", "PgUp"}, "Firma 12", true, true},
      {"Home after End", {"End", "Home"}, "Firma 3", false, true},
      {"a typed key between two", {"text:HANS 5"}, "Firma 42", true, false},
  };
  // Nine times Down from 3 gives 3 + 9 * 3 = 30. Two PgDn go from the first match to the
  // seventeenth and then stop at the twentieth; PgUp goes sixteen back to the fourth, Firma 12.
  // Typing HANS 5 leads to Hans 50, which is contact 40 without the word, so the bar moves on to
  // contact 42.
  for (const Case& c : cases) {
    std::vector<std::string> keys = {"text:hans ziel", "Enter"};
    keys.insert(keys.end(), c.keys.begin(), c.keys.end());
    keys.push_back("Enter");
    // A new console for each case, so that frames holds the frames of this case alone.
    FrameConsole& console = UseConsole(keys);
    Text searchText;
    Text result;
    CustomerSearch(0, 0, 0, 0, kContactField, searchText, kNameField, result);
    EXPECT_EQ(result, PadText(c.chosen, 27)) << c.what;
    // The last key is the Enter that chooses, so the last frame shows the arrows for the bar's
    // final position.
    const std::string& last = console.frames.back();
    EXPECT_EQ(last.find("\u2191") != std::string::npos, c.up) << c.what << "\n" << last;
    EXPECT_EQ(last.find("\u2193") != std::string::npos, c.down) << c.what << "\n" << last;
  }
  messages.clear();
  // The Enter ends the prompt, the search finds nothing and asks again, and the Esc answers that
  // second prompt.
  UseConsole({"text:hans nix", "Enter", "Esc"});
  Text searchText;
  Text result = "unset";
  CustomerSearch(0, 0, 0, 0, kContactField, searchText, kNameField, result);
  EXPECT_EQ(result, "") << "no entry with both words: the prompt asks again";
  EXPECT_EQ(messages, std::vector<std::string>{"Kein passender Eintrag gefunden."});
}

// A page of the list reads the records it shows about once each, its
// master records found near where their numbers stand and not searched for
// again, however often a number stands in the master file.
TEST_F(CustomerSearchTest, APageOfTheListReadsTheRecordsItShowsAboutOnceEach) {
  std::vector<customer_files::Customer> customers;
  for (int n = 0; n < 3000; ++n) {
    // Adding 100000 and dropping the first digit keeps the leading zeros: n = 0 gives 100001 and
    // so 00001, n = 299 gives 00300, and n = 300 starts over at 00001.
    const std::string number = std::to_string(100000 + 1 + n % 300).substr(1);  // each number ten times
    // 7 and 3000 have no common factor, so n * 7 % 3000 takes each value once: all names differ,
    // and neighbours in the name order lie far apart in the order written. For example n = 0 gives
    // 10000, but 10001 comes from n = 2143.
    customers.push_back({number, "Firma " + std::to_string(10000 + n * 7 % 3000), "", "", "", 0, n % 500 == 7,
                         n % 101 == 5});
  }
  customer_files::Write(dir_.path(), customers);
  const auto readsFor = [this](int pages) {
    std::vector<std::string> keys(static_cast<std::size_t>(pages), "PgDn");
    keys.push_back("Esc");
    // The counter runs on over all searches, so only the difference before and after is the cost
    // of this one.
    const long long before = runtime::KeyedReadsSoFar().systemReads;
    Search(kNameField, "", kNameField, keys);
    return runtime::KeyedReadsSoFar().systemReads - before;
  };
  constexpr int kPages = 20;
  // The run without PgDn costs the opening and the first page; taking it off leaves the paging
  // alone. Twenty pages of sixteen lines are 320 of 2970 live entries, so every PgDn still has a
  // full page ahead.
  const double perPage = static_cast<double>(readsFor(kPages) - readsFor(0)) / kPages;
  // The bar passes fifteen lines shown before and sixteen new ones, each an
  // index entry and its master record; the entries above and below the
  // window for the arrows.
  EXPECT_LE(perPage, 40.0);
}

TEST_F(CustomerSearchTest, ARecordChangedWhileTheListIsOpenShowsItsNewContentAtTheNextDraw) {
  const auto master = dir_ / "A10110";
  FrameConsole* watched = &UseConsole({"Down", "Enter"}, [&master](std::size_t frame) {
    // Only the first frame triggers the change. It has been saved already, so frames[0] keeps the
    // old name and frames[1] must show the new one.
    if (frame != 1) return;
    std::string bytes = harness::ReadFile(master);
    // The new name is filled with a blank to the same nine characters, so no byte after it moves
    // and the records keep their places. Only the master file changes, not the index.
    bytes.replace(bytes.find("Abel & Co"), 9, "Abelmann ");
    harness::WriteFile(master, bytes);
  });
  Text searchText;
  Text result;
  CustomerSearch(0, 0, 0, 0, kNameField, searchText, kNameField, result);
  EXPECT_EQ(result, PadText("Becker Druck", 27));
  ASSERT_EQ(watched->frames.size(), 2U);
  EXPECT_NE(watched->frames[0].find("Abel & Co"), std::string::npos) << watched->frames[0];
  EXPECT_NE(watched->frames[1].find("Abelmann"), std::string::npos) << watched->frames[1];
}

// The entries without the second word that one key stepped over are looked
// at again by the next: one that gained the word meanwhile is in the list.
TEST_F(CustomerSearchTest, AContactThatGainsTheSecondWordWhileTheListIsOpenIsInItAtTheNextKey) {
  std::vector<customer_files::Customer> contacts;
  for (int n = 1; n <= 30; ++n) {
    contacts.push_back({std::to_string(10000 + n), "Firma " + std::to_string(n),
                        "Hans " + std::to_string(10 + n) + (n % 3 == 0 ? " Ziel" : " Bock"), "", "", 0, false, false});
  }
  customer_files::Write(dir_.path(), contacts);
  const auto master = dir_ / "A10110";
  bool changed = false;
  const FrameConsole* console = nullptr;
  // The callback uses the pointer that this very assignment sets. That works because it is not
  // called before the search below waits for its first key.
  console = &UseConsole({"text:hans ziel", "Enter", "Down", "Enter"}, [&](std::size_t) {
    // The callback runs before every key, those of the prompt included, so it leaves early until
    // the list is on the screen and again once the change is made.
    if (changed || !std::filesystem::exists(master)) return;
    std::string bytes = harness::ReadFile(master);
    const std::size_t at = bytes.find("Hans 14 Bock");
    if (at == std::string::npos) return;
    // Once the list is drawn: its first frame has stepped from Firma 3 past
    // Firma 4 and 5 to Firma 6.
    if (console->frames.empty() || console->frames.back().find("Firma 6") == std::string::npos) return;
    // Both texts are twelve characters long, so the file keeps its length and the records their
    // places.
    bytes.replace(at, 12, "Hans 14 Ziel");
    harness::WriteFile(master, bytes);
    changed = true;
  });
  Text searchText;
  Text result;
  CustomerSearch(0, 0, 0, 0, kContactField, searchText, kNameField, result);
  // Tells a change that was never made from one that the list missed: in both cases the result
  // would be Firma 6.
  EXPECT_TRUE(changed);
  EXPECT_EQ(result, PadText("Firma 4", 27));
}

// ---------------------------------------------------------------------------
// The field.

struct FieldRun {
  Text result;
  Int16 exitKey;
  Int16 formDone;
  Text keyFlags;
};

class CustomerFieldTest : public CustomerSearchTest {
 protected:
  // Runs the field once and copies the shared values straight afterwards, before another call can
  // overwrite them. The content of the field follows the nine digits of the code, so
  // "170512800Alt" starts with Alt.
  FieldRun Field(const Text& codeAndContent, Int16 fieldKind, Int16 presetMode, const std::vector<std::string>& keys) {
    runtime::QueueKeys(keys);
    Shared.ScreenCode = codeAndContent;
    // Set to 1 beforehand so that the 0 expected after an accepted field must come from the field
    // itself.
    Shared.FormDone = 1;
    FieldRun run;
    CustomerSearchField(run.result, 0, 0, 0, 0, fieldKind, presetMode);
    run.exitKey = Shared.ExitKey;
    run.formDone = Shared.FormDone;
    run.keyFlags = Shared.KeyFlags;
    return run;
  }
};

// Without the menu F2 goes straight to the preset name search and starts from the typed text. With
// it, F2 first asks for the kind of search: Enter takes the number search, which ignores MEI and
// starts at 00007, and two Down lead to the contact search. With 20 instead of 28 in the code the
// value is cut to twenty characters.
TEST_F(CustomerFieldTest, SearchKeyRunsTheSearchAndTheFieldTakesItsValue) {
  struct Case {
    const char* what;
    bool menu;
    Text code;
    std::vector<std::string> keys;
    Text result;
    Int16 exitKey;
  };
  // clang-format off
  const Case cases[] = {
      {"MEI typed, F2: the name search from MEI", false, "170512800Alt", {"text:MEI", "F2", "Enter"},
       PadText("Meier GmbH", 27), kKeyAccept},
      {"a name longer than the field is cut", false, "170512000Alt", {"text:MEI", "F2", "Enter"}, "Meier GmbH          ",
       kKeyAccept},
      {"list left: the field again with its first content", false, "170512800Alt", {"text:MEI", "F2", "Esc", "Enter"}, "Alt",
       kKeyAccept},
      {"F4 in a name field leaves it in input", false, "170512800Alt", {"F4", "text:Neu", "Enter"}, "Neu", kKeyAccept},
      {"Esc in the field", false, "170512800Alt", {"Esc"}, "Alt", kKeyBack},
      {"menu: number search starts at the beginning", true, "170512800Alt", {"text:MEI", "F2", "Enter", "Enter"},
       PadText("Zander OHG", 27), kKeyAccept},
      {"menu cancelled: the first content again", true, "170512800Alt", {"text:MEI", "F2", "Esc", "Enter"}, "Alt",
       kKeyAccept},
      {"menu: contact prompt cancelled ends the field backwards", true, "170512800Alt",
       {"F2", "Down", "Down", "Enter", "Esc"}, "", kKeyBack},
  };
  // clang-format on
  for (const Case& c : cases) {
    // Set for every case, since the shared value would otherwise carry over from the one before.
    Shared.SearchMenuEnabled = c.menu ? kTrue : kFalse;
    const FieldRun run = Field(c.code, kNameField, kNameField, c.keys);
    // The value and FormDone are compared for accepted fields only; after a field left backwards
    // just the exit key and the key flags count.
    if (c.exitKey == kKeyAccept) {
      EXPECT_EQ(run.result, c.result) << c.what;
      EXPECT_EQ(run.formDone, 0) << c.what;
    }
    EXPECT_EQ(run.exitKey, c.exitKey) << c.what;
    EXPECT_EQ(run.keyFlags, "1000000000") << c.what;
  }
}

TEST_F(CustomerFieldTest, AChosenValueStandsInTheFieldWhereTheTypedTextStood) {
  const FieldRun run = Field("170512800Abelmann Gartenbau", kNameField, kNameField, {"text:zan", "F2", "Enter"});
  // Abelmann Gartenbau is longer than Zander OHG, so comparing the whole row also shows that no
  // letters of the old content are left behind the new value.
  EXPECT_EQ(run.exitKey, kKeyAccept);
  EXPECT_EQ(runtime::ScreenRowUtf8(5), std::string(17, ' ') + "Zander OHG");
}

TEST_F(CustomerFieldTest, F2IsOfferedOnlyWhileTheFieldRuns) {
  // The flags are given a known state first, and the field must put back exactly that on leaving.
  Shared.KeyFlags = "1000000000";
  runtime::QueueKeys({"Enter"});
  Shared.ScreenCode = "170512800";
  Text result;
  CustomerSearchField(result, 0, 0, 0, 0, kNameField, kNameField);
  EXPECT_EQ(Shared.KeyFlags, "1000000000");
  // While it ran, the key bar named F2.
  const FrameConsole& console = UseConsole({"Enter"});
  Shared.ScreenCode = "170512800";
  CustomerSearchField(result, 0, 0, 0, 0, kNameField, kNameField);
  ASSERT_EQ(console.frames.size(), 1U);
  EXPECT_NE(console.frames[0].find("F2 Auswahl"), std::string::npos) << console.frames[0];
  EXPECT_EQ(Shared.KeyFlags, "1000000000");
}

// ---------------------------------------------------------------------------
// The contact-person prompt.

TEST(ContactSearchPromptTest, SplitsTheNormalisedTextIntoAWordAndOneCondition) {
  struct Case {
    const char* typed;
    Text searchText;
    Text firstWord;
    Text condition;  // "" for none
  };
  const Case cases[] = {
      {"hans meier", "HANS MEIER", "HANS", "MEIER"},
      {"hans  meier", "HANS  MEIER", "HANS", ""},
      {"hans meier jr", "HANS MEIER JR", "HANS", "MEIER"},
      {"  m\x81ller ", "M\x9ALLER", "M\x9ALLER", ""},
      {"", "", "", ""},
  };
  for (const Case& c : cases) {
    // The case texts are in the program's own character set, the key script takes UTF-8, hence the
    // conversion.
    runtime::StartForTest({"text:" + harness::Utf8(c.typed), "Enter"});
    Text searchText = "alt";
    Text firstWord = "x";
    std::vector<MatchCondition> conditions(1);
    // Cancelled starts as 1, which is neither the 0 of a finished prompt nor the -1 of a cancelled
    // one, so the prompt has to set it.
    Int16 count = 0, column = 0, cancelled = 1;
    // The prompt starts from the given text; the first character typed replaces it.
    if (std::string(c.typed).empty()) runtime::StartForTest({"Del", "Del", "Del", "Enter"});
    ContactSearchPrompt(searchText, firstWord, conditions, count, column, cancelled);
    EXPECT_EQ(searchText, c.searchText) << c.typed;
    EXPECT_EQ(firstWord, c.firstWord) << c.typed;
    EXPECT_EQ(column, 31);
    EXPECT_EQ(cancelled, 0);
    EXPECT_EQ(Shared.ColourClass, 2);
    EXPECT_EQ(count, c.condition.empty() ? 0 : 1) << c.typed;
    if (!c.condition.empty()) {
      // The text is filled to 40 characters while the length counts the word alone: MEIER is
      // stored with 35 blanks behind it and length 5.
      EXPECT_EQ(conditions[0].text, PadText(c.condition, 40));
      EXPECT_EQ(conditions[0].length, static_cast<Int16>(c.condition.size()));
      EXPECT_EQ(conditions[0].code, 6);
    }
    // Trim removes the blank after the colon when the text is empty, but the two leading blanks as
    // well, so those are put back.
    EXPECT_EQ(runtime::ScreenRowUtf8(23),
              harness::Utf8(Trim("  Suche nach Ansprechpartner : " + c.searchText)).insert(0, 2, ' '))
        << c.typed;
    runtime::StopForTest();
  }
}

// The typed neu is dropped by F4, which starts the input again from ALT. Esc then reports -1 and
// leaves the text, the first word and the count as the caller passed them.
TEST(ContactSearchPromptTest, CancelChangesNothingAndOtherKeysAskAgain) {
  runtime::StartForTest({"text:neu", "F4", "Esc"});
  Text searchText = "ALT";
  Text firstWord = "WORT";
  std::vector<MatchCondition> conditions(1);
  Int16 count = 0, column = 0, cancelled = 0;
  ContactSearchPrompt(searchText, firstWord, conditions, count, column, cancelled);
  EXPECT_EQ(cancelled, -1);
  EXPECT_EQ(searchText, "ALT");
  EXPECT_EQ(firstWord, "WORT");
  EXPECT_EQ(count, 0);
  // After F4 the input started again from the text passed in.
  EXPECT_EQ(runtime::ScreenRowUtf8(23), "  Suche nach Ansprechpartner : ALT");
  runtime::StopForTest();
}

}  // namespace
