// The selection screen through the real binary: its texts in place, the
// ways back through the form and out of it, the confirmation's line
// numbers, an intake that keeps nothing, and an intake that leaves the
// envelope file as it was and the job store in its record layout.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tests/harness.h"

namespace {

using harness::Cp437;
using harness::ReadFile;
using harness::RunSpooler;
using harness::TempDir;
using harness::Utf8;
using harness::WriteFile;

using Fields = std::vector<std::string>;

std::string Line(const Fields& f) { return harness::EnvelopeLine(f); }

// A screen row with the texts at their columns (UTF-8), trailing blanks removed.
std::string RowWith(const std::vector<std::pair<int, std::string>>& texts) {
  // The row is put together in CP437, where a character takes one byte, so a screen column is also
  // a byte index. In UTF-8 an umlaut would take two bytes and shift all that follows it.
  std::string row;
  for (const auto& [column, text] : texts) {
    const std::string cp = Cp437(text);
    // The gap before a text is filled with blanks. "01 Kurzbez von" at column 2 leaves a row of 16
    // bytes, so "bis" at column 46 first stretches it to 46 and is then put at its end.
    if (row.size() < static_cast<std::size_t>(column)) row.resize(static_cast<std::size_t>(column), ' ');
    row.replace(static_cast<std::size_t>(column), cp.size(), cp);
  }
  // For a row of blanks find_last_not_of gives npos, and npos + 1 is 0, so the whole row is erased
  // and compares equal to an empty screen row.
  row.erase(row.find_last_not_of(' ') + 1);
  return Utf8(row);
}

// The pairs are (row, column) in frame order. A frame is the screen as it stood when its key was
// given, so entry i is where key i was typed and entry i + 1 is where it led.
std::vector<std::pair<int, int>> Cursors(const harness::Run& run) {
  std::vector<std::pair<int, int>> cursors;
  for (const auto& frame : run.frames) cursors.emplace_back(frame.cursorRow, frame.cursorCol);
  return cursors;
}

// Four jobs in the forms the intake has to take: CP437 umlauts, a number with a leading "!", a
// year of four digits, a comma inside a quoted name, and a line without quotes and with blanks
// around its number. Dates, numbers and line positions are chosen for the ranges and sort orders
// tested below, so a change here moves the expected results of several tests.
const std::string kEnvelope =
    Line({"F:\\FAXDOC\\MUELLER.TXT", "02211234567", "M\x81ller Bau GmbH", "24.12.26", "10:15", "1", "1"}) +
    Line({"F:\\FAXDOC\\ABEL.TXT", "!0899", "Abel & Co", "01.12.2025", "08:00", "12", "2"}) +
    "F:\\FAXDOC\\ZAHN.TXT, 0301 55 ,Zahnarzt Dr. \x99zt\x81rk,3.11.26,9:30,2,1\r\n" +
    Line({"F:\\FAXDOC\\BECK.TXT", "0711", "Beck, Stuttgart", "15.06.25", "14:45", "7", "3"});

TEST(E2eSelection, ScreenShowsItsTextsAndValuesInPlace) {
  TempDir dir;
  // There is no envelope file in this directory, so the form has to come up without one. The first
  // frame is taken before the Esc has any effect.
  const auto run = RunSpooler(dir.path(), {"Esc"});
  ASSERT_FALSE(run.frames.empty());
  const auto& rows = run.frames.front().rows;
  // The day is a fixed text that nothing in this test sets: the row matches only while the harness
  // runs the program on 22.12.2026.
  EXPECT_EQ(rows[1], RowWith({{1, "Faxspooler - Selektion"}, {59, "Datum Di 22.12.2026"}}));
  EXPECT_EQ(rows[5], RowWith({{2, "01 Kurzbez von"}, {46, "bis"}}));
  EXPECT_EQ(rows[7], RowWith({{2, "02 Fax Nr. von"}, {46, "bis"}}));
  // The default range runs forward although 50 is the larger number: the jobs of 25 and 26 pass it
  // in the intake test below, so a year 50 counts as earlier than a year 49.
  EXPECT_EQ(rows[9], RowWith({{2, "03 Datum   von"}, {17, "01.01.50"}, {26, "bis"}, {30, "01.01.49"}}));
  EXPECT_EQ(rows[11], RowWith({{2, "04 Mandant von"}, {17, "0"}, {26, "bis"}, {30, "999"}}));
  EXPECT_EQ(rows[13], RowWith({{2, "05 Teiln.  von"}, {17, "0"}, {26, "bis"}, {30, "127"}}));
  EXPECT_EQ(rows[15], RowWith({{2, "06 Sortierung"}, {17, "Kurzbezeichnung"}}));
  EXPECT_EQ(Cursors(run).front(), std::make_pair(5, 17)) << "the form starts in its first field";
}

TEST(E2eSelection, BackLeadsToTheVonFieldAboveAndOutOfTheForm) {
  TempDir dir;
  WriteFile(dir / "ENVELOP.FAX", kEnvelope);
  // F10 in a von field only accepts it; back from a bis field goes to the
  // von field of its line, back from a von field to the von field above.
  const std::vector<std::string> keys = {"F10", "Enter", "Enter", "Enter", "Enter", "Esc", "Esc", "Esc", "Esc", "Esc"};
  const auto run = RunSpooler(dir.path(), keys);
  // Status 0 means that the program ended by itself; a script that runs out while the program
  // still waits for a key gives 3.
  EXPECT_EQ(run.status, 0);
  const std::vector<std::pair<int, int>> expected = {{5, 17}, {5, 50}, {7, 17}, {7, 50}, {9, 17},
                                                     {9, 30}, {9, 17}, {7, 17}, {5, 17}};
  auto cursors = Cursors(run);
  // Frames after the ninth are not compared. A run with fewer frames keeps its shorter list, so
  // the comparison fails instead of passing on a part of the way.
  cursors.resize(std::min(cursors.size(), expected.size()));
  EXPECT_EQ(cursors, expected);
  EXPECT_EQ(run.Find("Job Bearbeitung"), nullptr);
  EXPECT_FALSE(std::filesystem::exists(dir / "FAXENVLP"));
}

TEST(E2eSelection, ConfirmationEndsOrLeadsBackIntoTheForm) {
  struct Case {
    const char* what;
    std::vector<std::string> keys;
    // The cursor in the frames between the Enter after the line number and the final confirmation.
    // N is answered without Enter, so its list is empty.
    std::vector<std::pair<int, int>> cursorsAfterConfirmation;
  };
  const Case cases[] = {
      {"N leaves the program", {"Enter", "F10", "text:N"}, {}},
      {"3 goes to the date and the form runs on to the confirmation",
       {"Enter", "F10", "text:3", "Enter", "Enter", "Enter", "Enter", "Enter", "Enter", "Enter", "Enter", "text:N"},
       {{9, 17}, {9, 30}, {11, 17}, {11, 30}, {13, 17}, {13, 30}, {15, 17}}},
      {"6 goes to the sort order", {"Enter", "F10", "text:6", "Enter", "Enter", "text:N"}, {{15, 17}}},
  };
  for (const auto& c : cases) {
    TempDir dir;
    WriteFile(dir / "ENVELOP.FAX", kEnvelope);
    const auto run = RunSpooler(dir.path(), c.keys);
    EXPECT_EQ(run.status, 0) << c.what;
    ASSERT_FALSE(run.frames.empty()) << c.what;
    EXPECT_TRUE(run.Last().Contains("Korrekt J/N/Nr ?")) << c.what << ": the last key answers the confirmation";
    // The frames after "Nr + Enter": the fields the form runs through.
    std::vector<std::pair<int, int>> visited;
    bool typedNumber = false;
    // The last frame is left out because it is the confirmation that "text:N" answers, not a
    // field.
    for (std::size_t i = 0; i + 1 < run.frames.size(); ++i) {
      if (typedNumber) visited.emplace_back(run.frames[i].cursorRow, run.frames[i].cursorCol);
      // rfind with position 0 tests whether the key begins with "text:". An Enter that follows
      // typed text is the one that sends the line number; the Enter keys that step through the
      // form follow other keys.
      if (run.frames[i].key == "Enter" && i > 0 && run.frames[i - 1].key.rfind("text:", 0) == 0 &&
          run.frames[i - 1].key != "text:N") {
        typedNumber = true;
      }
    }
    EXPECT_EQ(visited, c.cursorsAfterConfirmation) << c.what;
    EXPECT_EQ(run.Find("Job Bearbeitung"), nullptr) << c.what;
    EXPECT_EQ(ReadFile(dir / "ENVELOP.FAX"), kEnvelope) << c.what;
  }
}

TEST(E2eSelection, NothingKeptShowsTheMessageAndTheSameCriteriaAgain) {
  struct Case {
    const char* what;
    std::vector<std::string> criteria;  // keys from the first field up to the confirmation
    int row;
    std::string shown;  // the row when the selection screen is back
  };
  // Both ranges miss all four jobs: no short name reaches ZZZ, and the dates typed without a year
  // are completed to the year 00, while the jobs are of 25 and 26.
  const Case cases[] = {
      {"a short-name range above every job",
       {"text:ZZZ", "F10", "F10"},
       5,
       RowWith({{2, "01 Kurzbez von"}, {17, "ZZZ"}, {46, "bis"}})},
      {"a date entered with four digits comes back completed",
       {"Enter", "Enter", "Enter", "Enter", "text:0101", "Enter", "text:3112", "F10"},
       9,
       RowWith({{2, "03 Datum   von"}, {17, "01.01.00"}, {26, "bis"}, {30, "31.12.00"}})},
  };
  for (const auto& c : cases) {
    TempDir dir;
    WriteFile(dir / "ENVELOP.FAX", kEnvelope);
    std::vector<std::string> keys = c.criteria;
    // J starts the intake, Enter leaves the message and Esc leaves the selection screen from its
    // first field. Hence the message is the last frame but one, and the form shown again is the
    // last.
    keys.insert(keys.end(), {"text:J", "Enter", "Esc"});
    const auto run = RunSpooler(dir.path(), keys);
    EXPECT_EQ(run.status, 0) << c.what;
    ASSERT_GE(run.frames.size(), 3u) << c.what;
    const auto& message = run.frames[run.frames.size() - 2];
    EXPECT_TRUE(message.Contains("Keine Sätze im Auswahlbereich")) << c.what << "\n" << message.Text();
    const auto& again = run.Last();
    EXPECT_TRUE(again.Contains("Faxspooler - Selektion")) << c.what;
    EXPECT_EQ(again.rows[static_cast<std::size_t>(c.row)], c.shown) << c.what;
    EXPECT_EQ(std::make_pair(again.cursorRow, again.cursorCol), std::make_pair(5, 17)) << c.what;
    EXPECT_FALSE(std::filesystem::exists(dir / "FAXENVLP")) << c.what;
  }
}

// A refused character changes nothing: the first character that the field
// takes still replaces its content, and the selection is what the field shows.
TEST(E2eSelection, ARefusedCharacterLeavesTheNextOneToReplaceTheField) {
  struct Case {
    const char* what;
    std::vector<std::string> keys;  // from the first field, the field's typing, accepting the field
    int row;
    std::string shown;  // the row while the field is accepted
    std::vector<std::string> listed;
    std::vector<std::string> notListed;
  };
  const std::vector<std::string> toDate(4, "Enter");
  const std::vector<std::string> toSubscriber(8, "Enter");
  auto typing = [](std::vector<std::string> keys, std::initializer_list<std::string> more) {
    keys.insert(keys.end(), more);
    return keys;
  };
  // Of the last two numbers in an envelope line the first is the subscriber: 1, 12, 2 and 7 here,
  // so "from 5" keeps Abel and Beck. The range from 31.12.25 keeps the jobs of 24.12.26 and
  // 3.11.26 and drops the two of 2025.
  const Case cases[] = {
      {"Teiln. von: x then 5 selects from 5",
       typing(toSubscriber, {"text:x", "text:5", "F10"}),
       13,
       RowWith({{2, "05 Teiln.  von"}, {17, "5"}, {26, "bis"}, {30, "127"}}),
       {"Abel & Co", "Beck, Stuttgart"},
       {"Müller Bau GmbH"}},
      {"Datum von: x then the six digits",
       typing(toDate, {"text:x", "text:311225", "F10"}),
       9,
       RowWith({{2, "03 Datum   von"}, {17, "31.12.25"}, {26, "bis"}, {30, "01.01.49"}}),
       {"Müller Bau GmbH", "Zahnarzt Dr. Öztürk"},
       {"Abel & Co", "Beck, Stuttgart"}},
  };
  for (const auto& c : cases) {
    TempDir dir;
    WriteFile(dir / "ENVELOP.FAX", kEnvelope);
    std::vector<std::string> keys = c.keys;
    // The F10 in the keys of the case accepts the von field; this second one accepts the bis field
    // and leads to the confirmation.
    keys.insert(keys.end(), {"F10", "text:J"});
    const auto run = RunSpooler(dir.path(), keys);
    EXPECT_EQ(run.status, 3) << c.what << ": the script ends inside the list";
    // The frames before the x and before the F10 that accepts the field.
    const auto at = [&](const std::string& key) {
      return std::find_if(run.frames.begin(), run.frames.end(), [&](const auto& f) { return f.key == key; });
    };
    // The x is typed before the first F10, so once a frame with F10 is found there is also one
    // with the x, and the lookup of "text:x" below can be dereferenced.
    ASSERT_NE(at("F10"), run.frames.end()) << c.what;
    const auto& typed = *at("F10");
    EXPECT_EQ(typed.rows[static_cast<std::size_t>(c.row)], c.shown) << c.what;
    // The bell count runs on over the frames. It rises by one between the frame before the x and
    // the frame before F10, so the characters typed after the x were taken without a bell.
    EXPECT_EQ(at("text:x")->bells + 1, typed.bells) << c.what << ": only the x rang the bell";
    ASSERT_TRUE(run.Last().Contains("Faxspooler - Job Bearbeitung")) << c.what << "\n" << run.Last().Text();
    for (const auto& name : c.listed) EXPECT_TRUE(run.Last().Contains(name)) << c.what << ": " << name;
    for (const auto& name : c.notListed) EXPECT_FALSE(run.Last().Contains(name)) << c.what << ": " << name;
  }
}

// The answer to "Korrekt J/N/Nr ?" is gone while the operator edits the
// field it led to.
TEST(E2eSelection, TheConfirmationsAnswerGoesWhenItLeadsIntoAField) {
  TempDir dir;
  WriteFile(dir / "ENVELOP.FAX", kEnvelope);
  const std::vector<std::string> keys = {"Enter", "F10", "text:3", "Enter", "Enter", "F10"};
  const auto run = RunSpooler(dir.path(), keys);
  EXPECT_EQ(run.status, 3);
  // One frame for each key, and one more for the screen on which the script ran out. The fixed
  // indices below rest on this: frame 3 shows the typed 3, frames 4 and 5 the two date fields.
  ASSERT_EQ(run.frames.size(), keys.size() + 1);
  EXPECT_EQ(run.frames[3].rows[23], RowWith({{60, "Korrekt J/N/Nr ? 3"}})) << "the answer as typed";
  for (const std::size_t inField : {4u, 5u}) {
    const auto& frame = run.frames[inField];
    EXPECT_EQ(std::make_pair(frame.cursorRow, frame.cursorCol), std::make_pair(9, inField == 4u ? 17 : 30));
    EXPECT_EQ(frame.rows[23], "") << frame.Text();
  }
  EXPECT_EQ(run.Last().rows[23], RowWith({{60, "Korrekt J/N/Nr ?"}})) << "asked again, without the old answer";
}

// The store left behind by a run that ended inside the list.
struct StoredJob {
  // The links are record numbers counted from 1, with 0 for no neighbour. The envelope line is the
  // job's line number in ENVELOP.FAX as five digits, which shows where a record came from after
  // sorting.
  std::string name;
  std::string envelopeLine;
  long prev = 0;
  long next = 0;
};

long LongAt(const std::string& slot, std::size_t offset) {
  std::int32_t value = 0;
  // Copied bytewise because the offset in a string need not be aligned for an integer. The bytes
  // are taken in the machine's order, which fits the store's low byte first on a little-endian
  // machine.
  std::memcpy(&value, slot.data() + offset, 4);
  return value;
}

std::vector<StoredJob> StoredJobs(const std::string& bytes) {
  std::vector<StoredJob> jobs;
  // A rest shorter than 192 bytes is dropped without notice, so the caller checks the file size
  // before it relies on the number of jobs.
  for (std::size_t at = 0; at + 192 <= bytes.size(); at += 192) {
    const std::string slot = bytes.substr(at, 192);
    std::string name = slot.substr(8, 28);
    name.erase(name.find_last_not_of(' ') + 1);
    jobs.push_back({Utf8(name), slot.substr(169, 5), LongAt(slot, 0), LongAt(slot, 4)});
  }
  return jobs;
}

TEST(E2eSelection, IntakeReadsTheEnvelopeAndLeavesTheStoreInItsLayout) {
  struct Case {
    const char* what;
    std::vector<std::string> keys;
    std::vector<std::string> extraArgs;
    std::vector<std::string> names;  // in store order
    std::vector<std::string> lines;
  };
  const std::vector<std::string> confirm = {"Enter", "F10", "text:J"};
  // Ten fields to the sort order, Space steps on to "Faxnummer".
  const std::vector<std::string> byFax = {"Enter", "Enter", "Enter", "Enter", "Enter", "Enter", "Enter",
                                          "Enter", "Enter", "Enter", "Space", "Enter", "text:J"};
  // clang-format off
  const Case cases[] = {
      {"by short name, the library's sort", confirm, {},
       {"Abel & Co", "Beck, Stuttgart", "Müller Bau GmbH", "Zahnarzt Dr. Öztürk"}, {"00002", "00004", "00001", "00003"}},
      {"by short name, the own sort", confirm, {"--no-sort-service"},
       {"Abel & Co", "Beck, Stuttgart", "Müller Bau GmbH", "Zahnarzt Dr. Öztürk"}, {"00002", "00004", "00001", "00003"}},
      {"by fax number, the library's sort", byFax, {},
       {"Müller Bau GmbH", "Zahnarzt Dr. Öztürk", "Beck, Stuttgart", "Abel & Co"}, {"00001", "00003", "00004", "00002"}},
      {"by fax number, the own sort", byFax, {"--no-sort-service"},
       {"Müller Bau GmbH", "Zahnarzt Dr. Öztürk", "Beck, Stuttgart", "Abel & Co"}, {"00001", "00003", "00004", "00002"}},
  };
  // clang-format on
  for (const auto& c : cases) {
    // A new directory for each case, since a store left by a run that ended inside the list would
    // be taken over by the next run.
    TempDir dir;
    WriteFile(dir / "ENVELOP.FAX", kEnvelope);
    const auto run = RunSpooler(dir.path(), c.keys, c.extraArgs);
    EXPECT_EQ(run.status, 3) << c.what << ": the script ends inside the list";
    ASSERT_FALSE(run.frames.empty());
    EXPECT_TRUE(run.Last().Contains("Faxspooler - Job Bearbeitung")) << c.what;
    EXPECT_EQ(ReadFile(dir / "ENVELOP.FAX"), kEnvelope) << c.what << ": the intake only reads";

    const std::string bytes = ReadFile(dir / "FAXENVLP");
    ASSERT_EQ(bytes.size(), 4u * 192u) << c.what;
    std::vector<std::string> names, lines;
    const auto jobs = StoredJobs(bytes);
    for (std::size_t i = 0; i < jobs.size(); ++i) {
      names.push_back(jobs[i].name);
      lines.push_back(jobs[i].envelopeLine);
      // Slot i holds record i + 1, so the record before it is i and the one after it i + 2. With
      // four jobs the first has prev 0 and next 2, the last prev 3 and next 0.
      EXPECT_EQ(jobs[i].prev, static_cast<long>(i)) << c.what;
      EXPECT_EQ(jobs[i].next, i + 1 < jobs.size() ? static_cast<long>(i + 2) : 0L) << c.what;
    }
    EXPECT_EQ(names, c.names) << c.what;
    EXPECT_EQ(lines, c.lines) << c.what;
  }
}

TEST(E2eSelection, StoreRecordHoldsEachFieldAtItsOffset) {
  TempDir dir;
  WriteFile(dir / "ENVELOP.FAX", kEnvelope);
  const auto run = RunSpooler(dir.path(), {"Enter", "F10", "text:J"});
  ASSERT_EQ(run.status, 3);
  const std::string bytes = ReadFile(dir / "FAXENVLP");
  ASSERT_EQ(bytes.size(), 4u * 192u);
  // Record 1 after the sort by short name: Abel, the second line, sent.
  const std::string expected = std::string("\0\0\0\0\2\0\0\0", 8) + "Abel & Co" + std::string(19, ' ') + "0899" +
                               std::string(12, ' ') + "011225" + "08:00" + "12 " + "2  " + "F:\\FAXDOC\\ABEL.TXT" +
                               std::string(82, ' ') + "00002" + std::string("\0\0\0\0\1\0", 6);
  // The zero bytes are why the expected text gives its binary parts a length: without it the
  // string would end at the first zero. The "!" is not stored with the number, the year 2025 is
  // cut to 25, and the name, number and path are filled with blanks to 28, 16 and 100 characters.
  EXPECT_EQ(bytes.substr(0, 180), expected);
  // After each record: which ENVELOP.FAX it was read from (the same, not 0,
  // in every slot), and no output file yet.
  const std::string file = bytes.substr(180, 4);
  EXPECT_NE(file, std::string(4, '\0'));
  for (std::size_t slot = 0; slot < 4; ++slot) {
    EXPECT_EQ(bytes.substr(slot * 192 + 180, 12), file + std::string(8, '\0')) << slot;
  }
  // Record 4: the bare line, blanks around the fax number gone, a one-digit day.
  const std::string zahn = bytes.substr(3 * 192, 192);
  EXPECT_EQ(zahn.substr(36, 16), "0301 55" + std::string(9, ' '));
  // The stored date is six characters by position: the first two, the fourth and fifth, and the
  // last two. 01.12.2025 gives 011225, but with a one-digit day 3.11.26 gives "3.", "1." and "26",
  // points included.
  EXPECT_EQ(zahn.substr(52, 6), "3.1.26");
  EXPECT_EQ(zahn.substr(58, 5), "9:30 ");
}

}  // namespace

namespace {

// The demo envelope directory of the repository: every job passes the
// default selection and names a document that is there, on drive F:.
TEST(E2eSelection, DemoDirectoryIsComplete) {
  TempDir dir;
  const std::filesystem::path demo = std::filesystem::path(TXJOBQ_SOURCE_DIR) / "demo";
  // The run works on a copy, because the intake writes its store into the envelope directory and
  // must not leave it in the source tree.
  std::filesystem::copy(demo, dir.path(), std::filesystem::copy_options::recursive);
  const std::string envelope = ReadFile(dir / "ENVELOP.FAX");
  std::size_t lines = 0;
  // A job is counted by the closing quote and line end of its line, so the demo file has to keep
  // its last field quoted. The check below that the file ends this way makes sure that the last
  // line is counted too.
  for (std::size_t at = 0; (at = envelope.find("\"\r\n", at)) != std::string::npos; at += 3) ++lines;
  EXPECT_GE(lines, 24u);
  EXPECT_EQ(envelope.substr(envelope.size() - 3), "\"\r\n");

  const auto run = RunSpooler(dir.path(), {"Enter", "F10", "text:J"}, {"--drive", "F=" + dir.path().string()});
  EXPECT_EQ(run.status, 3);
  const std::string store = ReadFile(dir / "FAXENVLP");
  ASSERT_EQ(store.size(), lines * 192u) << "every job passes the default selection";
  int pageMarks = 0;
  for (std::size_t at = 0; at < store.size(); at += 192) {
    // The document's path lies at offset 69 of the record, filled with blanks to 100 characters.
    std::string path = store.substr(at + 69, 100);
    path.erase(path.find_last_not_of(' ') + 1);
    ASSERT_EQ(path.rfind("F:\\FAXDOC\\", 0), 0u) << path;
    // The prefix "F:\FAXDOC\" is 10 characters long; what follows is the file name. On a
    // case-sensitive file system it must be spelled in the envelope just as on disk.
    const auto document = dir / "FAXDOC" / path.substr(10);
    ASSERT_TRUE(std::filesystem::exists(document)) << path;
    // A page ends with a line that closes with the byte F9. The count is of documents with such a
    // mark, not of the marks.
    if (ReadFile(document).find("\xF9\r\n") != std::string::npos) ++pageMarks;
  }
  EXPECT_GT(pageMarks, 0) << "some documents have several pages";
}

// Its clients come up under F2 in the client fields.
TEST(E2eSelection, DemoClientsAreOfferedInTheClientField) {
  TempDir dir;
  std::filesystem::copy(std::filesystem::path(TXJOBQ_SOURCE_DIR) / "demo", dir.path(),
                        std::filesystem::copy_options::recursive);
  // Six fields come before "04 Mandant von", so F2 opens the client list there. The script ends
  // with the list open, which gives status 3 and makes it the last frame.
  const auto run = RunSpooler(dir.path(), {"Enter", "Enter", "Enter", "Enter", "Enter", "Enter", "F2"});
  ASSERT_EQ(run.status, 3);
  for (const char* entry :
       {"(001) Zeller B\xC3\xBCrotechnik GmbH", "(002) Zeller B\xC3\xBCrotechnik Service GmbH",
        "(003) Zeller B\xC3\xBCrotechnik Leasing GmbH"})
    EXPECT_TRUE(run.Last().Contains(entry)) << entry << "\n" << run.Last().Text();
}

}  // namespace
