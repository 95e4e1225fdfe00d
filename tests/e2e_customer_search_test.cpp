// The customer search through the real binary: F2 in the short-name fields of
// the selection screen, the list, the chosen name in the field; the menu of
// --search-menu; nothing found; a missing file; and the faxcustomers tool.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/customer_files_support.h"
#include "tests/harness.h"

namespace {

using harness::RunSpooler;
using harness::TempDir;
using harness::Utf8;

const std::string kFaxcustomers = std::string(TXJOBQ_TOOLS_DIR) + "/faxcustomers";

std::string Row5(const harness::Frame& frame) { return frame.rows[5]; }

// Line 01 with a name in the von field.
std::string LineWith(const std::string& name) {
  // The label is 17 characters long, so the name begins at column 17, where the tests also expect
  // the cursor in the von field.
  std::string line = "  01 Kurzbez von " + name;
  // Padding to 46 puts "bis" at columns 46 to 48 and its field at 50. The count is in bytes, so
  // just names in plain ASCII line up, and one longer than 29 would be cut.
  line.resize(46, ' ');
  return line + "bis";
}

const char kListHeading[] = "Kunde Ansprechpartner  Telefon";

TEST(E2eCustomerSearch, F2AfterTypingMeiChoosesACustomerWhoseNameLandsInTheField) {
  TempDir dir;
  customer_files::Write(dir.path(), customer_files::Sample());
  // MEI, F2: the list opens at Meier GmbH; typing "MEIS" moves it on; Enter
  // chooses; the field is accepted and the form goes on to "bis".
  const auto run = RunSpooler(dir.path(), {"text:MEI", "F2", "text:meis", "Enter", "Esc", "Esc"});
  // The first Esc goes from bis back to von and the second leaves the form, which gives 0. The
  // runs below whose keys end inside the form expect 3.
  EXPECT_EQ(run.status, 0) << run.output;
  const harness::Frame* list = run.Find(kListHeading);
  ASSERT_NE(list, nullptr) << run.Last().Text();
  EXPECT_TRUE(list->Contains("Meier GmbH                  00012 Hans Meier       0221 1111          3"))
      << list->Text();
  EXPECT_FALSE(list->Contains("Meiler Bau")) << "deleted";
  const harness::Frame* typed = run.Find("Suche: MEIS");
  ASSERT_NE(typed, nullptr);
  // Find returns a pointer into run.frames, so the difference is an index and the frame after it
  // shows what Enter did. Keys follow the search text in the script, so there is a next frame.
  const auto at = static_cast<std::size_t>(typed - run.frames.data());
  const harness::Frame& chosen = run.frames[at + 1];
  EXPECT_FALSE(chosen.Contains(kListHeading)) << chosen.Text();
  // The whole row is compared, so leftovers of the typed MEI behind the chosen name, or a shifted
  // bis, would fail.
  EXPECT_EQ(Row5(chosen), LineWith("Meisenbach KG")) << chosen.Text();
  EXPECT_EQ(chosen.cursorCol, 50) << "in the bis field";
}

TEST(E2eCustomerSearch, TheMenuOfSearchModesAndItsCancel) {
  TempDir dir;
  customer_files::Write(dir.path(), customer_files::Sample());
  struct Case {
    const char* what;
    std::vector<std::string> keys;
    std::string row5;
  };
  // The number search is first in the menu, two Downs reach the contact search and End the
  // postcode search. The closing Enter in the cancelled cases accepts the field, which shows that
  // the restored content is what the form goes on with. In the second case Enter and Esc first
  // make Abel the accepted content, so Xyz is what gets dropped.
  const Case cases[] = {
      {"menu cancelled: the field's first content comes back", {"text:Xyz", "F2", "Esc", "Enter"}, LineWith("")},
      {"menu cancelled in a field that held a name: the name, not the typed text",
       {"text:Abel", "Enter", "Esc", "text:Xyz", "F2", "Esc", "Enter"},
       LineWith("Abel")},
      {"postcode search from the name field: the name",
       {"F2", "End", "Enter", "text:8", "Enter"},
       LineWith("Meisenbach KG")},
      {"contact search: the words, then the list",
       {"F2", "Down", "Down", "Enter", "text:hans meier", "Enter", "Down", "Enter"},
       LineWith("Becker Druck")},
  };
  for (const Case& c : cases) {
    // With --search-menu F2 opens the menu of search modes; without it F2 goes straight to the
    // name list, as in the test before.
    const auto run = RunSpooler(dir.path(), c.keys, {"--search-menu"});
    EXPECT_EQ(run.status, 3) << c.what << run.output;
    // The menu must have been on the screen in some frame, or a cancelled case could pass though
    // F2 did nothing.
    ASSERT_NE(run.Find("Auswahl"), nullptr) << c.what;
    EXPECT_EQ(Row5(run.Last()), c.row5) << c.what << "\n" << run.Last().Text();
  }
}

TEST(E2eCustomerSearch, ACancelledContactPromptCancelsTheField) {
  TempDir dir;
  customer_files::Write(dir.path(), customer_files::Sample());
  // In "bis", the contact prompt cancelled goes back to "von" like Esc.
  const auto run =
      RunSpooler(dir.path(), {"text:Abel", "Enter", "F2", "Down", "Down", "Enter", "Esc"}, {"--search-menu"});
  // Enter after Abel moves to bis, F2 with two Downs and Enter opens the contact prompt there, and
  // Esc closes it. The keys end in the form, hence 3.
  EXPECT_EQ(run.status, 3) << run.output;
  ASSERT_NE(run.Find("Suche nach Ansprechpartner :"), nullptr);
  // Row 5, column 17 is the start of von. A cursor at column 50 would mean that the cancel closed
  // the prompt but stayed in bis.
  EXPECT_EQ(std::make_pair(run.Last().cursorRow, run.Last().cursorCol), std::make_pair(5, 17)) << run.Last().Text();
  EXPECT_FALSE(run.Last().Contains("Suche nach Ansprechpartner")) << "the prompt line is gone";
}

TEST(E2eCustomerSearch, NothingFoundAndAMissingFileGiveAMessageAndTheFieldAgain) {
  struct Case {
    const char* what;
    std::vector<customer_files::Customer> customers;
    // The file to delete after the set is written, or nullptr to leave the set whole.
    const char* removed;
    std::string message;
  };
  const Case cases[] = {
      {"empty files", {}, nullptr, "Die Liste ist leer: keine Einträge vorhanden."},
      {"no name index", customer_files::Sample(), "A10111", "Die Datei A10111 fehlt oder kann nicht gelesen werden"},
  };
  for (const Case& c : cases) {
    // A new directory for each case, so a file removed in one is not missing in another.
    TempDir dir;
    customer_files::Write(dir.path(), c.customers);
    if (c.removed != nullptr) std::filesystem::remove(dir / c.removed);
    // Mei is typed but not accepted before F2, and the Enter answers the message. The field must
    // then be empty again, not hold Mei.
    const auto run = RunSpooler(dir.path(), {"text:Mei", "F2", "Enter"});
    EXPECT_EQ(run.status, 3) << run.output;
    const harness::Frame* message = run.Find(c.message);
    ASSERT_NE(message, nullptr) << c.what << "\n" << run.Last().Text();
    EXPECT_EQ(Row5(run.Last()), LineWith("")) << c.what << run.Last().Text();
    EXPECT_EQ(run.Last().cursorCol, 17) << "the field again, with its first content";
  }
}

TEST(E2eCustomerSearch, TheContactSearchOpensTheListAtTheFirstContactFromItsFirstWord) {
  TempDir dir;
  customer_files::Write(dir.path(), customer_files::Sample());
  // No contact begins with HB: the list opens at the first one after it,
  // Karl Zander, with those before it above.
  struct Case {
    std::vector<std::string> inList;
    std::string row5;
  };
  // Enter alone takes the entry at which the list opened. Up first takes the one before it, which
  // shows that the earlier contacts can be reached and were not cut off.
  const Case cases[] = {{{"Enter"}, LineWith("Zander OHG")}, {{"Up", "Enter"}, LineWith("Becker Druck")}};
  for (const Case& c : cases) {
    // The common part: open the menu, go down to the contact search, give the words. The keys of
    // the case are added behind it and act in the list.
    std::vector<std::string> keys = {"F2", "Down", "Down", "Enter", "text:hb", "Enter"};
    keys.insert(keys.end(), c.inList.begin(), c.inList.end());
    const auto run = RunSpooler(dir.path(), keys, {"--search-menu"});
    EXPECT_EQ(run.status, 3) << run.output;
    // No contact matches hb, yet this must not count as nothing found, because there is still an
    // entry to open at.
    EXPECT_EQ(run.Find("Kein passender Eintrag gefunden."), nullptr);
    const harness::Frame* list = run.Find("Ansprechpartner  Kunde Kurzbezeichnung");
    ASSERT_NE(list, nullptr) << run.Last().Text();
    // An entry from before the opening place must be on the same screen as Karl Zander, not just
    // within reach of the Up key.
    EXPECT_TRUE(list->Contains("Eva Kurz         00015 Meisenbach KG")) << list->Text();
    EXPECT_TRUE(list->Contains("Karl Zander      00007 Zander OHG")) << list->Text();
    EXPECT_TRUE(list->Contains("Suche nach Ansprechpartner : HB")) << list->Text();
    EXPECT_EQ(Row5(run.Last()), c.row5) << run.Last().Text();
  }
}

// The name and contact indexes hold entries whose customer has no live
// record: 00040 and 00041 none at all, Meiler Bau (00025) a deleted one.
void WriteWithEntriesWithoutCustomers(const std::filesystem::path& dir) {
  // These customers go into indexes alone. The flag at the end puts an entry into the overflow
  // area, so both areas hold entries that must be skipped.
  const std::vector<customer_files::Customer> orphans = {
      {"00040", "Aaa Leer", "Aaa Niemand", "", "", 0},  // the first of the sorted areas
      {"00025", "Meiler Bau", "Otto Meiler", "", "", 0, true},
      {"00041", "Zzz Weg", "Zzz Weg", "", "", 0, true},  // the last of the overflow areas
  };
  for (const CustomerFile& file : kCustomerFiles) {
    std::vector<std::string> sorted, overflow;
    for (const auto& c : customer_files::Sample()) (c.overflow ? overflow : sorted).push_back(RecordOf(file, c));
    // Files without a keyText get the sample customers alone. So the lookup of 00040 or 00041
    // finds no record, and that of 00025 finds the deleted one.
    if (file.keyText != nullptr) {
      for (const auto& c : orphans) (c.overflow ? overflow : sorted).push_back(RecordOf(file, c));
    }
    harness::WriteFile(dir / file.name, runtime::KeyedFileBytes(file.recordLength, file.keyLength, sorted, overflow));
  }
}

TEST(E2eCustomerSearch, IndexEntriesWithoutALiveCustomerAreLeftOut) {
  TempDir dir;
  WriteWithEntriesWithoutCustomers(dir.path());
  struct Case {
    const char* what;
    std::vector<std::string> keys;
    std::vector<std::string> args;
    std::string row5;
  };
  // The entries without customers stand where a move would land on them. Home in the name list
  // would stop at Aaa Leer and End at Zzz Weg. Down from Meier GmbH would reach Meiler Bau before
  // Meinhardt AG. In the contact list End has to step back over both Zzz Weg and Otto Meiler to
  // reach Karl Zander of Zander OHG.
  const Case cases[] = {
      {"name search, Home", {"F2", "Home", "Enter"}, {}, LineWith("Abel & Co")},
      {"name search, End", {"F2", "End", "Enter"}, {}, LineWith("Zander OHG")},
      {"name search, down from Meier past Meiler", {"text:Meie", "F2", "Down", "Enter"}, {}, LineWith("Meinhardt AG")},
      {"contact search, Home",
       {"F2", "Down", "Down", "Enter", "text:a", "Enter", "Home", "Enter"},
       {"--search-menu"},
       LineWith("Meisenbach KG")},
      {"contact search, End",
       {"F2", "Down", "Down", "Enter", "Enter", "End", "Enter"},
       {"--search-menu"},
       LineWith("Zander OHG")},
  };
  for (const Case& c : cases) {
    const auto run = RunSpooler(dir.path(), c.keys, c.args);
    EXPECT_EQ(run.status, 3) << c.what << run.output;
    // Every frame is searched, not just the last, since an entry could show up in the list for a
    // moment and be gone after Enter.
    for (const harness::Frame& frame : run.frames) {
      for (const char* shown : {"00040", "00041", "00025", " 822"}) {
        EXPECT_FALSE(frame.Contains(shown)) << c.what << ": " << shown << "\n" << frame.Text();
      }
    }
    EXPECT_EQ(Row5(run.Last()), c.row5) << c.what << "\n" << run.Last().Text();
  }
}

// ---------------------------------------------------------------------------
// faxcustomers.

int Tool(const std::vector<std::string>& args, const TempDir& dir) {
  std::string command = kFaxcustomers;
  // Single quotes keep blanks, "&" and umlauts of an argument together as one word for the shell.
  // An argument must therefore hold no single quote itself, and the paths of the tool and the
  // output file, which are not quoted, no blanks.
  for (const auto& arg : args) command += " '" + arg + "'";
  // The file is written anew by each call, so tool.out has to be read before the next one. 2>&1
  // must stand after the redirection, or the error messages would miss the file.
  command += " >" + (dir / "tool.out").string() + " 2>&1";
  const int status = std::system(command.c_str());
  // std::system returns a wait status, not the exit code, so it has to be unpacked. -1 stands for
  // an end that was not a normal exit.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// faxcustomers import of csv as dir's export.csv, with options after it.
int Import(const TempDir& dir, const std::string& csv, const std::vector<std::string>& options) {
  harness::WriteFile(dir / "export.csv", csv);
  std::vector<std::string> args = {"import", (dir / "export.csv").string(), "--data-dir", dir.path().string()};
  // The options go last, so a case can add --encoding without repeating the paths.
  args.insert(args.end(), options.begin(), options.end());
  return Tool(args, dir);
}

TEST(E2eCustomerSearch, FaxcustomersImportAndAddMakeFilesTheSearchFinds) {
  TempDir dir;
  harness::WriteFile(dir / "kunden.csv",
                     "Nummer,Bezeichnung,Ansprechpartner,Telefon,PLZ Ort,VT\n"
                     "12,\"Müller, Sohn & Co\",Hans Müller,0221 1,50667 Köln,3\n"
                     "7,Abel KG,Eva Abel,030 2,10115 Berlin,\n");
  // The import comes first, as it makes the files that the add then extends.
  ASSERT_EQ(Tool({"import", (dir / "kunden.csv").string(), "--data-dir", dir.path().string()}, dir), 0)
      << harness::ReadFile(dir / "tool.out");
  ASSERT_EQ(Tool({"add", "--data-dir", dir.path().string(), "--number", "9", "--name", "Zorn GmbH", "--contact",
                  "Ute Zorn", "--town", "80331 München", "--vt", "2"},
                 dir),
            0)
      << harness::ReadFile(dir / "tool.out");
  // 00012 and the imported 12 are one customer: leading zeros do not make a new number. The
  // refusal must also leave the files alone, which the size check below would notice.
  EXPECT_EQ(Tool({"add", "--data-dir", dir.path().string(), "--number", "00012", "--name", "Doppelt"}, dir), 2);
  EXPECT_NE(harness::ReadFile(dir / "tool.out").find("exists already"), std::string::npos);

  const std::string names = harness::ReadFile(dir / "A10111");
  // Four records of 40 bytes: one at the head and one for each of the three customers, at offsets
  // 40, 80 and 120.
  ASSERT_EQ(names.size(), 4U * 40);
  EXPECT_EQ(names.substr(0, 22), "000003          000001");
  // The name in capitals fills 28 bytes and the number the next 5, together the 33 bytes compared.
  EXPECT_EQ(names.substr(40, 33), "ABEL KG                     00007");
  // Compared in code page 437, where Ü is a single byte; in UTF-8 it takes two, and the number
  // would stand one byte too far on.
  EXPECT_EQ(names.substr(80, 33), harness::Cp437("MÜLLER, SOHN & CO           00012"));
  EXPECT_EQ(names.substr(120, 33), "ZORN GMBH                   00009") << "the overflow area";

  // The number search lists all three in number order, the added one too.
  const auto byNumber = RunSpooler(dir.path(), {"F2", "Enter", "Down", "Enter"}, {"--search-menu"});
  // The order is 00007, 00009, 00012, so one Down from the top reaches Zorn GmbH. It lies in the
  // overflow area, so the list must merge both areas instead of showing one after the other.
  EXPECT_EQ(Row5(byNumber.Last()), LineWith("Zorn GmbH")) << byNumber.Last().Text();
  const harness::Frame* list = byNumber.Find("Kundennummer");
  ASSERT_NE(list, nullptr);
  // Byte 0x81 is ü in code page 437; Utf8 turns it into the form the frames hold.
  EXPECT_TRUE(list->Contains(Utf8("00012 M\x81ller, Sohn & Co"))) << list->Text();
}

// The demo's customer files are the bytes of record: the same import and add
// must give them again byte for byte, so that a field moved in the layout,
// which the search would follow as well, cannot pass unseen.
TEST(E2eCustomerSearch, FaxcustomersRebuildsTheDemoCustomerFilesByteForByte) {
  TempDir dir;
  const std::filesystem::path demo = std::filesystem::path(TXJOBQ_SOURCE_DIR) / "demo";
  ASSERT_EQ(Tool({"import", (demo / "customers.csv").string(), "--data-dir", dir.path().string()}, dir), 0)
      << harness::ReadFile(dir / "tool.out");
  // This customer has to be added after the import and not be a row of the CSV: an added record
  // goes to the overflow area, an imported one to the sorted area, and the bytes would differ.
  ASSERT_EQ(Tool({"add", "--data-dir", dir.path().string(), "--number", "10300", "--name", "Zahnarztpraxis Dr. Lührs",
                  "--contact", "Eva Lührs", "--phone", "0911 777888", "--town", "91054 Erlangen", "--vt", "2"},
                 dir),
            0)
      << harness::ReadFile(dir / "tool.out");
  for (const char* name : {"A10110", "A10111", "A10112", "A10113"}) {
    // A deliberate change of the record layout makes this fail until the files in demo are built
    // again.
    EXPECT_EQ(harness::ReadFile(dir / name), harness::ReadFile(demo / name)) << name;
  }
}

TEST(E2eCustomerSearch, FaxcustomersRefusesBadInputAndWritesNothing) {
  TempDir dir;
  struct Case {
    const char* what;
    std::string csv;
    std::string message;
  };
  const Case cases[] = {
      {"a number of letters", "h\nabc,Name,,,,\n", "line 2, column 1: the number must be 1 to 5 digits"},
      // clang-format off
      {"a name too long", "h\n1,Ein sehr langer Firmenname der nicht passt,,,,\n", "line 2, column 2: the name is longer than 27"},
      {"a character without code page 437", "h\n1,Name,,,,\n2,\xE2\x82\xAC" "uro,,,,\n", "line 3, column 2: the name holds a character"},
      // clang-format on
      {"a number twice", "h\n1,A,,,,\n01,B,,,,\n", "line 3: customer 00001 is on line 2 already"},
      {"too few columns", "h\n1,A\n", "line 2: needs 6 columns"},
      {"a bad VT", "h\n1,A,,,,x\n", "line 2, column 6: VT must be a number"},
  };
  for (const Case& c : cases) {
    harness::WriteFile(dir / "bad.csv", c.csv);
    EXPECT_EQ(Tool({"import", (dir / "bad.csv").string(), "--data-dir", dir.path().string()}, dir), 2) << c.what;
    EXPECT_NE(harness::ReadFile(dir / "tool.out").find(c.message), std::string::npos)
        << c.what << ": " << harness::ReadFile(dir / "tool.out");
    // No case in this directory succeeds, so A10110 can only be there if a refused import wrote
    // it.
    EXPECT_FALSE(std::filesystem::exists(dir / "A10110")) << c.what;
  }
  EXPECT_EQ(Tool({"add", "--data-dir", dir.path().string(), "--name", "Ohne Nummer"}, dir), 2);
  // bad.csv still holds the last case, whose bad VT alone gives 2. The 1 shows that the missing
  // data directory is reported instead, with the status for files that cannot be used.
  EXPECT_EQ(Tool({"import", (dir / "bad.csv").string(), "--data-dir", (dir / "nowhere").string()}, dir), 1);
}

// The four files replace the station's only when all four are written: one
// that cannot be made leaves every old file as it was, and no part behind.
TEST(E2eCustomerSearch, FaxcustomersReplacesTheFilesOnlyWhenAllFourAreWritten) {
  TempDir dir;
  harness::WriteFile(dir / "alt.csv", "Nummer,Bezeichnung,Ansprechpartner,Telefon,PLZ Ort,VT\n7,Abel KG,,030 2,,\n");
  harness::WriteFile(dir / "neu.csv", "Nummer,Bezeichnung,Ansprechpartner,Telefon,PLZ Ort,VT\n9,Zorn,,030 3,,\n");
  ASSERT_EQ(Tool({"import", (dir / "alt.csv").string(), "--data-dir", dir.path().string()}, dir), 0);
  const char* const names[] = {"A10110", "A10111", "A10112", "A10113"};
  std::vector<std::string> before;
  // The bytes as the first import left them; the failed one must not change any of the four files.
  for (const char* name : names) before.push_back(harness::ReadFile(dir / name));
  // A file cannot be opened for writing where a directory has the name. Unlike a missing
  // permission, this stops the tool even when the tests run as root.
  std::filesystem::create_directory(dir / "A10112.NEW");  // where the third file would be made
  EXPECT_EQ(Tool({"import", (dir / "neu.csv").string(), "--data-dir", dir.path().string()}, dir), 1);
  EXPECT_NE(harness::ReadFile(dir / "tool.out").find("cannot write A10112"), std::string::npos)
      << harness::ReadFile(dir / "tool.out");
  for (std::size_t i = 0; i < std::size(names); ++i) {
    EXPECT_EQ(harness::ReadFile(dir / names[i]), before[i]) << names[i];
    // The third name is left out because its .NEW is the directory made above. The .NEW files of
    // the other three must be gone, even those written before the failure.
    if (i != 2) {
      EXPECT_FALSE(std::filesystem::exists(dir / (std::string(names[i]) + ".NEW"))) << names[i];
    }
  }
}

// Spreadsheets export the same customers in many shapes; each gives the files
// that the plain UTF-8 file with commas gives, and the tool says how it read
// the file.
TEST(E2eCustomerSearch, FaxcustomersTakesTheExportsOfOfficeSpreadsheets) {
  // The literals are split after \x9F because a hex escape takes in every hex digit that follows,
  // and the e of "er" is one.
  const std::string plain =
      "Nummer,Bezeichnung,Ansprechpartner,Telefon,PLZ Ort,VT\n"
      "10010,\"M\xC3\xBCller, Bau\",Hans M\xC3\xBCller,0221 445566,50667 K\xC3\xB6ln,1\n"
      "10011,Stra\xC3\x9F" "er KG,,030 1234,10115 Berlin,2\n";
  struct Case {
    const char* what;
    std::string csv;
    std::vector<std::string> options;
    std::string says;
  };
  // Where semicolons separate the fields, the comma in the name needs no quotes. In the
  // Windows-1252 file without an option, 0xFC before an l cannot be UTF-8, which gives the
  // encoding away. In the last case a line break inside quotes becomes one blank, CR LF as well as
  // LF alone, so "50667", a break and "Köln" give "50667 Köln" as in the plain file.
  const Case cases[] = {
      {"plain", plain, {}, "(read as UTF-8, \",\" between the fields)"},
      {"German Excel: BOM, semicolons, CR LF",
       "\xEF\xBB\xBFNummer;Bezeichnung;Ansprechpartner;Telefon;PLZ Ort;VT\r\n"
       "10010;M\xC3\xBCller, Bau;Hans M\xC3\xBCller;0221 445566;50667 K\xC3\xB6ln;1\r\n"
       "10011;\"Stra\xC3\x9F" "er KG\";;030 1234;10115 Berlin;2\r\n",
       {},
       "(read as UTF-8, \";\" between the fields)"},
      {"Windows-1252, found",
       "Nummer;Bezeichnung;Ansprechpartner;Telefon;PLZ Ort;VT\r\n"
       "10010;M\xFCller, Bau;Hans M\xFCller;0221 445566;50667 K\xF6ln;1\r\n"
       "10011;Stra\xDF" "er KG;;030 1234;10115 Berlin;2\r\n",
       {},
       "(read as Windows-1252, \";\" between the fields)"},
      {"Windows-1252, named",
       "Nummer,Bezeichnung,Ansprechpartner,Telefon,PLZ Ort,VT\n"
       "10010,\"M\xFCller, Bau\",Hans M\xFCller,0221 445566,50667 K\xF6ln,1\n"
       "10011,Stra\xDF" "er KG,,030 1234,10115 Berlin,2\n",
       {"--encoding", "windows-1252"},
       "(read as Windows-1252"},
      {"a quoted field across lines",
       "Nummer,Bezeichnung,Ansprechpartner,Telefon,PLZ Ort,VT\r\n"
       "10010,\"M\xC3\xBCller,\r\nBau\",Hans M\xC3\xBCller,0221 445566,\"50667\nK\xC3\xB6ln\",1\r\n"
       "10011,Stra\xC3\x9F" "er KG,,030 1234,10115 Berlin,2\r\n",
       {},
       "2 customers written"},
  };
  // The files of the plain import are made once and serve as the measure for each shape below.
  TempDir reference;
  harness::WriteFile(reference / "plain.csv", plain);
  ASSERT_EQ(Tool({"import", (reference / "plain.csv").string(), "--data-dir", reference.path().string()}, reference),
            0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // An import into a fresh directory, so files equal to the reference cannot be left over from
    // the case before.
    TempDir dir;
    ASSERT_EQ(Import(dir, c.csv, c.options), 0) << harness::ReadFile(dir / "tool.out");
    // The equal files show that the text was read rightly; this shows that the tool also tells the
    // user how it read it.
    EXPECT_NE(harness::ReadFile(dir / "tool.out").find(c.says), std::string::npos) << harness::ReadFile(dir / "tool.out");
    for (const char* name : {"A10110", "A10111", "A10112", "A10113"})
      EXPECT_EQ(harness::ReadFile(dir / name), harness::ReadFile(reference / name)) << name;
  }
}

// What the tool cannot take is named by line and column, and nothing is
// written; customers without a number to fax to are named and taken.
TEST(E2eCustomerSearch, FaxcustomersNamesTheLineAndColumnOfWhatItCannotTake) {
  const std::string header = "Nummer;Bezeichnung;Ansprechpartner;Telefon;PLZ Ort;VT\r\n";
  struct Case {
    const char* what;
    std::string csv;
    std::vector<std::string> options;
    int status;
    std::string message;
  };
  const Case cases[] = {
      {"Windows-1252 read as UTF-8", header + "10010;Bau;;0221 1;50667 K\xF6ln;1\r\n", {"--encoding", "utf-8"}, 2,
       "line 2, column 5: byte 0xF6 is not UTF-8"},
      {"a quote never closed", header + "10010;\"Bau;;0221 1;K;1\r\n10011;B;;1;K;1\r\n", {}, 2,
       "line 2, column 2: a double quote that is never closed"},
      {"an unknown encoding", header, {"--encoding", "latin9"}, 2, "unknown encoding latin9"},
      {"two faults in a row", header + "10010;" + std::string(41, 'B') + ";;0221\x01 1;K;1\r\n", {}, 2,
       "line 2, column 2: the name is longer than"},
      {"no number to fax to",
       header + "10010;Bau;;;K;1\r\n10011;Meier;;0221 Zentrale;K;1\r\n10012;Gut;;0221 1;K;1\r\n", {}, 0,
       "line 2, column 4: no telephone number: no fax can go to customer 10010\n"
       "faxcustomers: EXPORT, line 3, column 4: the telephone \"0221 Zentrale\" cannot be dialled"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    EXPECT_EQ(Import(dir, c.csv, c.options), c.status);
    std::string message = c.message;
    // The tool prints the full path, which is known only once the case has its temporary
    // directory, so EXPORT holds its place in the table. Messages without the word stay as they
    // are.
    if (const auto at = message.find("EXPORT"); at != std::string::npos)
      message.replace(at, 6, (dir / "export.csv").string());
    EXPECT_NE(harness::ReadFile(dir / "tool.out").find(message), std::string::npos) << harness::ReadFile(dir / "tool.out");
    // Checked both ways: a refused import leaves no A10110, and one with warnings has written it.
    EXPECT_EQ(std::filesystem::exists(dir / "A10110"), c.status == 0);
  }
}

}  // namespace
