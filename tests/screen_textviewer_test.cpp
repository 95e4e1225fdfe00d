// The text viewer: its window and decoration, shifting, the search window,
// the block search forwards and backwards (whole words, case, block
// boundaries), showing a hit, page marks, and files it will not show.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "rtlib/rtlib.h"
#include "runtime/console/console.h"
#include "runtime/console/consoleops.h"
#include "runtime/testing/testing.h"
#include "screen/textviewer.h"
#include "tests/harness.h"
#include "tests/util_answering_console.h"

namespace {

using runtime::screen;

// Low four bits 14 for the text, high bits 1 for the background: the same pair the tests pass as
// fg 14 and bg 1.
constexpr Int16 kTextAttribute = 0x1E;      // yellow on blue
// Swapping the two halves of 0x1E would give 0xE1. The expected value has the top bit clear, 0xE1
// & 0x7F = 0x61, so the light yellow becomes brown as a background.
constexpr Int16 kInvertedAttribute = 0x61;  // blue on brown
// Both a condition and a counter: ViewAnswering keeps the screens and MessageWaits looks for this
// text in each of them.
const std::string kNotFound = "Suchbegriff nicht gefunden.";

// The last line gets its CR LF too. Expected offsets count these two bytes: after "erste Zeile",
// 11 bytes, the next line starts at offset 13.
std::string Lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += line + "\r\n";
  return text;
}

// Each test gets a fresh temporary directory and a console without keys. Tests that loop over
// cases start the console again themselves, so that one case's screen, keys and bells don't reach
// the next.
class Viewer : public ::testing::Test {
 protected:
  void SetUp() override { runtime::StartForTest({}); }
  void TearDown() override { runtime::StopForTest(); }

  // Without a name every call writes the same DOC.TXT, so a case replaces the document of the case
  // before it.
  std::string Write(const std::string& bytes, const std::string& name = "DOC.TXT") {
    harness::WriteFile(dir_ / name, bytes);
    return (dir_ / name).string();
  }

  // Hands back an open file for the tests that call the search functions directly. The error is
  // checked with EXPECT because a gtest ASSERT can't stand in a function that returns a value. The
  // file stays open; the loops call StopForTest or StartForTest before they write the same path
  // again.
  Int16 OpenDoc(const std::string& bytes) {
    const std::string path = Write(bytes);
    Int16 file = 0;
    Int16 error = 0;
    OpenFile(path, kModeBinary, 0, file, error);
    EXPECT_EQ(error, 0);
    return file;
  }

  // Views the file in the window until the keys run out; the screen then
  // shows what the operator sees while the viewer waits.  False when the
  // viewer returned without waiting.
  static bool ViewUntilKeysRunOut(const std::string& path, const std::vector<std::string>& keys, Int16 top = 0,
                                  Int16 left = 0, Int16 bottom = 24, Int16 right = 79) {
    // A wait with no key left throws ScriptExhausted. The keys therefore decide at which wait the
    // viewer is stopped, and its window is still on the screen at that moment. The bounds are this
    // function's own copies, so the text area the viewer writes back into them doesn't reach the
    // caller.
    runtime::QueueKeys(keys);
    Int16 fg = ClassForeground(1);
    Int16 bg = ClassBackground(1);
    try {
      ViewTextFile(path, top, left, bottom, right, fg, bg, "Fax Ansicht - Test");
    } catch (const runtime::ScriptExhausted&) {
      return true;
    }
    // Reached when the viewer ended by itself, as with a directory once its message is
    // acknowledged.
    return false;
  }

  // Views the file with a console that keeps the screen of every wait; the
  // screen stays as it stood when the keys ran out.
  static std::vector<std::string> ViewAnswering(const std::string& path, const std::vector<std::string>& keys) {
    // "text:Fax" becomes the three answers "text:F", "text:a" and "text:x"; a named key such as
    // "Enter" goes in as it is. The 5 below is the length of the "text:" prefix.
    std::vector<testconsole::Answer> answers;
    for (const auto& key : keys) {
      if (key.rfind("text:", 0) != 0) {
        answers.push_back({key, {}});
        continue;
      }
      // The console answers one key a wait: a text is typed character by character.
      for (const char ch : key.substr(5)) answers.push_back({"text:" + std::string(1, ch), {}});
    }
    // The wait that finds no answer is kept as well: without any keys the result still has one
    // screen, and back() is what the operator sees last.
    std::vector<std::string> screens;
    testconsole::StartAnswering(answers, screens);
    Int16 top = 0, left = 0, bottom = 24, right = 79, fg = 14, bg = 1;
    // The viewer must still be waiting when the keys run out, so the keys given here must not
    // close it.
    EXPECT_THROW(ViewTextFile(path, top, left, bottom, right, fg, bg, "Titel"), runtime::ScriptExhausted);
    return screens;
  }
  // Counts waits, not messages: one message answered by its first key counts once, but a message
  // left standing over two waits would count twice.
  static int MessageWaits(const std::vector<std::string>& screens) {
    return static_cast<int>(std::count_if(screens.begin(), screens.end(), [](const std::string& screen) {
      return screen.find(kNotFound) != std::string::npos;
    }));
  }

  // UTF-8, for looking up text. Where a column matters the tests use RowText, which has one byte
  // for each screen cell, so that box characters and umlauts don't move the positions.
  static std::string Row(int row) { return runtime::ScreenRowUtf8(row); }
  // The text row as it stands between the frame's borders (full-screen window).
  static std::string TextRow(int row) {
    // Column 0 and column 79 hold the frame, which leaves 78 characters. On a blank row
    // find_last_not_of gives npos, and npos + 1 wraps to 0, so the result is empty.
    std::string text = screen().RowText(row).substr(1, 78);
    return text.substr(0, text.find_last_not_of(' ') + 1);
  }

  harness::TempDir dir_;
};

// ---------------------------------------------------------------------------
// Offsets.

TEST(ViewerOffsets, BufferOffsetsBecomeFileOffsetsAndTheNextLineStartIsFound) {
  struct Conversion {
    Long k, base, offset;
  };
  // The buffer takes in 8192 bytes and starts 4096 before the base, so the file offset is base -
  // 4096 + k: 8192 - 4096 + 100 = 4196. With a base of 0 or below, the buffer starts at the
  // beginning of the file and k is already the offset.
  for (const Conversion& c : std::vector<Conversion>{
           {0, 0, 0}, {100, 0, 100}, {100, -5, 100}, {100, 8192, 4196}, {0, 4096, 0}, {8191, 12288, 16383}}) {
    EXPECT_EQ(BufferToFileOffset(c.k, c.base), c.offset) << c.k << " at base " << c.base;
  }

  // Zeroed, so the two line feeds set here are the only ones the search can meet.
  TextViewBuffer buffer{};
  buffer[10] = '\n';
  buffer[5000] = '\n';
  struct LineStart {
    Int16 topLine;
    Long base, start;
  };
  for (const LineStart& c : std::vector<LineStart>{{0, 0, 11},
                                                   {10, 0, 11},  // a line feed at the top line's offset counts
                                                   {11, 0, 5001},
                                                   {11, 8192, 9097},
                                                   // No line feed follows: the search starts after the buffer, so
                                                   // it never goes back to the beginning of the file.
                                                   {5001, 0, 8192},
                                                   {5001, 12288, 16384}}) {
    EXPECT_EQ(NextLineStart(c.topLine, c.base, buffer), c.start) << c.topLine << " at base " << c.base;
  }
}

// ---------------------------------------------------------------------------
// Searching the file.

TEST_F(Viewer, ForwardSearchFindsWholeWordsCaseAndMatchesAcrossBlocks) {
  // start and position count bytes from 1, unlike the offsets above, and position 0 means no
  // match: in "Ein Fax kommt" the hit is at 5. hit is the spelling in the file, so searching for
  // "fax" may give "FAX".
  struct Case {
    const char* name;
    std::string content;
    std::string term;
    Long start;
    Int16 options;
    Long position;
    std::string hit;
  };
  // Puts "Fax" on bytes 4095 to 4097, across the edge of the first 4096 bytes. A search that
  // looked at each block alone would miss it.
  const std::string pad4094(4094, 'x');
  // A whole word needs an accepted neighbour on both sides: blank, parenthesis, quote, hyphen and
  // slash pass, while a line break, a tab and the first byte of the file do not. A failed
  // candidate must not end the search, as "TeleFax Fax hier" shows: the hit at 5 is passed over
  // for the one at 9.
  const std::vector<Case> cases = {
      {"between blanks", "Ein Fax kommt", "Fax", 1, kSearchWholeWord, 5, "Fax"},
      {"in parentheses", "Ein (Fax) da", "Fax", 1, kSearchWholeWord, 6, "Fax"},
      {"before a hyphen", "Die Fax-Nummer", "Fax", 1, kSearchWholeWord, 5, "Fax"},
      {"after a quote and before a slash", "Ein \"Fax/Brief\"", "Fax", 1, kSearchWholeWord, 6, "Fax"},
      {"not inside Faxe", "Die Faxe sind da", "Fax", 1, kSearchWholeWord, 0, ""},
      {"not at a line start", "Hallo\r\nFax kommt", "Fax", 1, kSearchWholeWord, 0, ""},
      {"not before a line break", "Ein Fax\r\nkommt", "Fax", 1, kSearchWholeWord, 0, ""},
      {"not after a tab", "Ein\tFax kommt", "Fax", 1, kSearchWholeWord, 0, ""},
      {"not at the first byte", "Fax am Anfang", "Fax", 1, kSearchWholeWord, 0, ""},
      {"after a longer word that ends with it", "TeleFax Fax hier", "Fax", 1, kSearchWholeWord, 9, "Fax"},
      {"whole word without case", "Ein FAX da", "fax", 1, kSearchWholeWord, 5, "FAX"},
      {"case nein finds FAX", "Das FAX kommt", "fax", 1, 0, 5, "FAX"},
      {"case ja does not", "Das FAX kommt", "fax", 1, kSearchExactCase, 0, ""},
      {"case ja finds the same case", "Das FAX und fax", "fax", 1, kSearchExactCase, 13, "fax"},
      {"inside a word without whole words", "Die Faxe", "Fax", 1, 0, 5, "Fax"},
      {"at the start position", "Fax Fax Fax", "Fax", 5, 0, 5, "Fax"},
      {"after the start position", "Fax Fax Fax", "Fax", 2, 0, 5, "Fax"},
      {"a start before the file", "Fax Fax Fax", "Fax", -3, 0, 1, "Fax"},
      {"a start beyond the file", "Fax Fax Fax", "Fax", 12, 0, 0, ""},
      {"a term longer than the file", "Fax", "Faxgeraet", 1, 0, 0, ""},
      {"across the first block boundary", pad4094 + "Fax" + std::string(100, 'x'), "Fax", 1, 0, 4095, "Fax"},
      {"a whole word across the boundary", std::string(4093, 'x') + " Fax " + std::string(100, 'x'), "Fax", 1,
       kSearchWholeWord, 4095, "Fax"},
      {"across the second block boundary", std::string(8190, 'x') + "Fax" + std::string(10, 'x'), "Fax", 1, 0, 8191,
       "Fax"},
      {"across a boundary from a later start", std::string(9000, 'x') + "Fax", "Fax", 4000, 0, 9001, "Fax"},
      {"the last bytes of a long file", std::string(5000, 'x') + "Fax", "Fax", 1, 0, 5001, "Fax"},
      // The text ends at its first Ctrl-Z, in whichever block it stands.
      {"before the end mark", "Ein Fax\x1A\r\nFax", "Fax", 1, 0, 5, "Fax"},
      {"only after the end mark", "Ein Brief\x1A\r\nFax danach", "Fax", 1, 0, 0, ""},
      {"after an end mark in an earlier block", std::string(5000, 'x') + "\x1A" + std::string(5000, 'x') + "Fax", "Fax",
       6000, 0, 0, ""},
      {"across the end mark", "Ein Fa\x1Ax danach", "Fa?", 1, 0, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Done before OpenDoc, which writes and opens the same DOC.TXT again.
    runtime::StopForTest();
    const Int16 file = OpenDoc(c.content);
    Text term = c.term;
    Long start = c.start;
    // A value no case expects as a hit, so that a write to hit without a match shows up.
    Text hit = "old";
    EXPECT_EQ(FindForward(file, term, start, c.options, hit), c.position);
    EXPECT_EQ(hit, c.position > 0 ? c.hit : "old") << "the hit is left alone without a match";
  }
}

TEST_F(Viewer, BackwardSearchFindsTheLastMarkLyingWhollyBeforeTheStart) {
  // A page mark is three bytes, 0xF9 with CR LF, so the marks cover bytes 2 to 4 and 6 to 8. A
  // start of 9 finds the mark at 6; a start of 8 touches that mark's last byte and falls back to
  // 2; a start of 4 touches the first mark and finds nothing.
  const std::string pages = "A\xF9\r\nB\xF9\r\nC";  // marks at 2 and 6, 9 bytes
  struct Case {
    const char* name;
    std::string content;
    Long start;
    Long position;
  };
  // In the block boundary case the mark covers bytes 903 to 905 of 5000. The last 4096 bytes begin
  // at 905, inside the mark, so it can be found only if neighbouring blocks overlap or are joined.
  const std::vector<Case> cases = {
      {"from beyond the end", pages, 50, 6},
      {"from the last byte", pages, 9, 6},
      {"a mark reaching the start is not before it", pages, 8, 2},
      {"none wholly before", pages, 4, 0},
      {"start 0", pages, 0, 0},
      {"across a block boundary", std::string(902, 'x') + "\xF9\r\n" + std::string(4095, 'x'), 5000, 903},
      {"far back", "\xF9\r\n" + std::string(10000, 'x'), 10003, 1},
      {"none in a long file", std::string(10000, 'x'), 10000, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    runtime::StopForTest();
    const Int16 file = OpenDoc(c.content);
    // A copy for each case, because FindBackward may change the start it is given.
    Long start = c.start;
    EXPECT_EQ(FindBackward(file, kPageMark, start), c.position);
  }
}

TEST_F(Viewer, SearchesInALongDocumentFindWhatTheShortOnesFind) {
  // Far beyond the 64 KiB the library reads at a time.
  const std::string x(70000, 'x');
  // Some literals in the table are split, as in "\xE1" "E", because a hex escape takes in every
  // hex digit that follows and would swallow the E, or the F of "Fax". In the case across 64 KiB
  // the blank is byte 65535 and the word covers 65536 to 65538.
  struct Case {
    const char* name;
    std::string content;
    std::string term;
    Int16 options;
    Long position;
    std::string hit;
  };
  // clang-format off
  const std::vector<Case> cases = {
      {"a hit that ends the file", x + "Fax", "Fax", 0, 70001, "Fax"},
      {"umlauts without case", x + "GR\x99\xE1" "E", "gr\x94\xE1" "e", 0, 70001, "GR\x99\xE1" "E"},
      {"umlauts with case", x + "M\x9Aller M\x81ller", "M\x81ller", kSearchExactCase, 70008, "M\x81ller"},
      {"a whole word across 64 KiB", std::string(65534, 'x') + " Fax " + x, "fax", kSearchWholeWord, 65536, "Fax"},
      {"a whole word that ends the file", x + " Fax", "Fax", kSearchWholeWord, 0, ""},
      {"before a Ctrl-Z far in", x + "Fax\x1A" "Fax", "Fax", 0, 70001, "Fax"},
      {"only after a Ctrl-Z far in", x + "\x1A" "Fax", "Fax", 0, 0, ""},
      {"a page mark far in", x + "\xF9\r\nweiter", kPageMark, kSearchPageMark, 70001, kPageMark},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    runtime::StopForTest();
    const Int16 file = OpenDoc(c.content);
    Text term = c.term;
    Long start = 2;
    Text hit;
    EXPECT_EQ(FindForward(file, term, start, c.options, hit), c.position);
    EXPECT_EQ(hit, c.hit);
  }
  runtime::StopForTest();
  // The first mark is at 70001, "Seite" ends at 70008, the Ctrl-Z is 70009 and a second mark
  // begins at 70010. The start of 140000 is still inside the file, so a search that ignored the
  // Ctrl-Z would return 70010.
  const Int16 file = OpenDoc(x + "\xF9\r\n" + "Seite\x1A" + "\xF9\r\n" + x);
  Long start = 2 * 70000;
  EXPECT_EQ(FindBackward(file, kPageMark, start), 70001) << "the mark after the Ctrl-Z is not seen";
  EXPECT_EQ(start, 70000 + 3 + 5) << "the start is cut at the text's end";
}

// ---------------------------------------------------------------------------
// The search window.

TEST_F(Viewer, SearchWindowGivesTermAndOptionsOnlyWhenFinishedWithATerm) {
  // In options 1 stands for exact case and 2 for whole words. ask is kTrue for F2, which always
  // opens the window, and kFalse for F3, which opens it only without a term. The three Enters
  // finish the term, the case answer and the word answer in turn; typing in a field replaces what
  // it offered.
  struct Case {
    const char* name;
    std::string term;
    Int16 options;
    Int16 ask;
    std::vector<std::string> keys;
    Int16 result;
    std::string termAfter;
    Int16 optionsAfter;
  };
  // clang-format off
  const std::vector<Case> cases = {
      {"F3 repeats the current search", "Fax", 3, kFalse, {}, kTrue, "Fax", 3},
      {"F3 without a term asks", "", 0, kFalse, {"text:Fax", "Enter", "Enter", "Enter"}, kTrue, "Fax", 0},
      {"F2 asks again, the term offered", "Fax", 0, kTrue, {"Enter", "Enter", "Enter"}, kTrue, "Fax", 0},
      {"blanks around the term go", "", 0, kTrue,
       {"text:  Fax  ", "Enter", "Enter", "Enter"}, kTrue, "Fax", 0},
      {"case ja", "", 0, kTrue, {"text:Fax", "Enter", "text:j", "Enter", "Enter"}, kTrue, "Fax", 1},
      {"whole word ja", "", 0, kTrue, {"text:Fax", "Enter", "Enter", "text:j", "Enter"}, kTrue, "Fax", 2},
      {"both answered nein", "Fax", 3, kTrue,
       {"Enter", "text:n", "Enter", "text:n", "Enter"}, kTrue, "Fax", 0},
      {"Esc in the term leaves everything", "alt", 2, kTrue, {"text:neu", "Esc"}, kFalse, "alt", 2},
      {"an empty term leaves everything", "alt", 2, kTrue,
       {"text: ", "Enter", "text:j", "Enter", "Enter"}, kFalse, "alt", 2},
      {"Esc in the case field goes back to the term", "", 0, kTrue,
       {"text:Fax", "Enter", "text:j", "Esc", "text:Brief", "Enter", "Enter", "Enter"}, kTrue, "Brief", 0},
      {"Esc in the word field keeps its answer", "", 2, kTrue,
       {"text:Fax", "Enter", "Enter", "text:n", "Esc", "Enter", "Enter"}, kTrue, "Fax", 2},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The keys must be just enough: one wait too many throws ScriptExhausted out of SearchDialog
    // and fails the test. This is also how the F3 case, with no keys at all, proves that no window
    // asks.
    runtime::StartForTest(c.keys);
    // The window draws in class 2, so finding 1 again afterwards shows that the caller's class was
    // put back.
    Shared.ColourClass = 1;
    Text term = c.term;
    Int16 options = c.options;
    EXPECT_EQ(SearchDialog(term, options, c.ask), c.result);
    EXPECT_EQ(term, c.termAfter);
    EXPECT_EQ(options, c.optionsAfter);
    EXPECT_EQ(Shared.ColourClass, 1);
    EXPECT_EQ(runtime::OpenWindowCount(), 0);
    EXPECT_EQ(Row(5), "") << "the window is gone";
  }
}

TEST_F(Viewer, SearchWindowShowsTheCurrentTermAndAnswers) {
  runtime::StartForTest({});
  Text term = "Fax";
  Int16 options = kSearchWholeWord;
  // With no keys the dialog stops at its first field, with the window open and all three fields
  // already drawn.
  EXPECT_THROW(SearchDialog(term, options, kTrue), runtime::ScriptExhausted);
  EXPECT_NE(Row(5).find("Textsuche"), std::string::npos);
  EXPECT_EQ(screen().RowText(6).substr(17, 17), "Suchen nach : Fax");
  EXPECT_EQ(screen().RowText(8).substr(17, 18), "Gross/Klein : nein");
  // "ja" is compared with two blanks after it, the width of "nein", so the answer field always
  // covers four columns.
  EXPECT_EQ(screen().RowText(9).substr(17, 18), "Ganzes Wort : ja  ");
  EXPECT_EQ(screen().at(6, 17).attr, runtime::ClassAttribute(2));
}

// ---------------------------------------------------------------------------
// The viewer.

TEST_F(Viewer, WindowDecorationAndTheTextAreaGivenBack) {
  // The window bounds go in counted from 0 and the text area comes back counted from 1. Without a
  // frame 3, 4, 10, 50 becomes 4, 5, 11, 51; with one, the area also loses a row or column at each
  // edge.
  struct Case {
    const char* name;
    Int16 top, left, bottom, right;
    std::string title;
    Int16 areaTop, areaLeft, areaBottom, areaRight;
    bool keyHelp;
  };
  // The help line has 63 characters and the frame takes two columns: 0 to 64 leaves exactly 63
  // inside, 0 to 63 only 62. In height, the help and its separator need two rows beside at least
  // one text row: rows 5 to 9 have three inside, rows 5 to 8 only two, and there the text keeps
  // both.
  const std::vector<Case> cases = {
      {"the whole screen", 0, 0, 24, 79, "Fax Ansicht - Meier", 2, 2, 22, 79, true},
      {"too narrow for the help line", 5, 10, 15, 40, "Titel", 7, 12, 15, 40, false},
      {"just wide enough", 5, 0, 15, 64, "Titel", 7, 2, 13, 64, true},
      {"one column too narrow", 5, 0, 15, 63, "Titel", 7, 2, 15, 63, false},
      {"too low for the help line", 5, 0, 8, 79, "Titel", 7, 2, 8, 79, false},
      {"just high enough", 5, 0, 9, 79, "Titel", 7, 2, 7, 79, true},
      {"without a title, no frame", 3, 4, 10, 50, "", 4, 5, 11, 51, false},
  };
  const std::string path = Write(Lines({"Erste Zeile", "Zweite Zeile"}));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    runtime::StartForTest({"Esc"});
    // Taken before the viewer opens, to compare every cell, colours included, once Esc has closed
    // it.
    const runtime::Screen before = screen();
    Int16 top = c.top, left = c.left, bottom = c.bottom, right = c.right;
    Int16 fg = 14, bg = 1;
    ViewTextFile(path, top, left, bottom, right, fg, bg, c.title);
    EXPECT_EQ(top, c.areaTop);
    EXPECT_EQ(left, c.areaLeft);
    EXPECT_EQ(bottom, c.areaBottom);
    EXPECT_EQ(right, c.areaRight);
    EXPECT_EQ(screen().cells, before.cells) << "the window closed";
    EXPECT_EQ(runtime::OpenWindowCount(), 0);

    runtime::StartForTest({});
    // The first run wrote the text area into these variables, so the window's bounds must be set
    // again. This second run has no keys and leaves the open window on the screen.
    top = c.top, left = c.left, bottom = c.bottom, right = c.right;
    EXPECT_THROW(ViewTextFile(path, top, left, bottom, right, fg, bg, c.title), runtime::ScriptExhausted);
    EXPECT_EQ(screen().RowText(c.areaTop - 1).substr(c.areaLeft - 1, 11), "Erste Zeile");
    EXPECT_EQ(screen().at(c.areaTop - 1, c.areaLeft - 1).attr, kTextAttribute);
    EXPECT_EQ(Row(c.top).find(c.title) != std::string::npos, true);
    // Runs over the full width, the tees lying on the frame's own columns: for 0 to 79 that is 78
    // line characters between two tees.
    const std::string separator = "\xC3" + std::string(static_cast<std::size_t>(c.right - c.left - 1), '\xC4') + "\xB4";
    const std::string help = " Esc=Ende  (Ctrl)PgUp/Dn=Bl\x84ttern  TAB=Tabulator  F2/F3=Suchen ";
    EXPECT_EQ(help.size(), 63u);
    // Compared with keyHelp rather than just expected, so the narrow and low windows also check
    // that neither the separator nor the help is drawn.
    EXPECT_EQ(screen().RowText(c.bottom - 2).substr(c.left, separator.size()) == separator, c.keyHelp);
    EXPECT_EQ(screen().RowText(c.bottom - 1).substr(c.left + 1, help.size()) == help, c.keyHelp);
  }
}

TEST_F(Viewer, NothingIsShownOfAMissingOrTinyFile) {
  struct Case {
    const char* name;
    const char* content;  // nullptr: no file
    bool shown;
  };
  // Nine and ten bytes stand on the two sides of the limit: a file shorter than ten bytes is
  // treated like a missing one, without window or message.
  const std::vector<Case> cases = {
      {"missing", nullptr, false},
      {"empty", "", false},
      {"nine bytes", "123456789", false},
      {"ten bytes", "1234567890", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    runtime::StartForTest({});
    const std::string path = (dir_ / c.name).string();
    // Each case has a path of its own; for the missing one nothing may exist there, since the last
    // check of the loop asks whether viewing created it.
    std::filesystem::remove(path);
    if (c.content != nullptr) Write(c.content, c.name);
    const runtime::Screen before = screen();
    Int16 top = 0, left = 0, bottom = 24, right = 79, fg = 14, bg = 1;
    bool waited = false;
    try {
      ViewTextFile(path, top, left, bottom, right, fg, bg, "Titel");
    } catch (const runtime::ScriptExhausted&) {
      waited = true;
    }
    EXPECT_EQ(waited, c.shown);
    if (!c.shown) {
      EXPECT_EQ(screen().cells, before.cells);
      // A refused file must leave the bounds as they were passed in, not turned into a text area.
      EXPECT_EQ(top, 0);
      EXPECT_EQ(bottom, 24);
      EXPECT_EQ(runtime::OpenWindowCount(), 0);
    }
    EXPECT_EQ(std::filesystem::exists(path), c.content != nullptr) << "viewing creates no file";
  }
  // A directory is no file to show: the viewer says so, and once the message
  // is acknowledged it returns without showing anything.
  const auto screens = ViewAnswering(dir_.path().string(), {});
  // An ASSERT, because the next line reads screens[0]. The single wait is the message itself.
  ASSERT_EQ(screens.size(), 1u);
  EXPECT_NE(screens[0].find("ist keine gew\xC3\xB6hnliche Datei und kann nicht angezeigt werden!"), std::string::npos)
      << screens[0];
  runtime::StartForTest({});
  EXPECT_FALSE(ViewUntilKeysRunOut(dir_.path().string(), {"Enter"}));
  EXPECT_EQ(runtime::OpenWindowCount(), 0);
}

TEST_F(Viewer, TabShiftsByEightAndShiftTabNeverBelowZero) {
  const std::string path = Write(Lines({"0123456789abcdefghij"}));
  // Tab twice shifts by 16 and leaves "ghij". In the last case the shift must stop at 0: if it
  // went to -16, the Tab after it would reach only -8 and the row would not begin at "8".
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{}, "0123456789abcdefghij"},
      {{"Tab"}, "89abcdefghij"},
      {{"Tab", "Tab"}, "ghij"},
      {{"Tab", "Tab", "S-Tab"}, "89abcdefghij"},
      {{"S-Tab"}, "0123456789abcdefghij"},
      {{"S-Tab", "S-Tab", "Tab"}, "89abcdefghij"},
  };
  for (const auto& [keys, shown] : cases) {
    SCOPED_TRACE(::testing::PrintToString(keys));
    runtime::StartForTest({});
    EXPECT_TRUE(ViewUntilKeysRunOut(path, keys));
    EXPECT_EQ(TextRow(1), shown);
  }
}

TEST_F(Viewer, SearchesStartBelowTheTopLineAndNeverWrapAround) {
  const std::string path =
      Write(Lines({"Zeile eins Fax", "Zeile zwei", "Zeile drei Fax", "Zeile vier", "Zeile fuenf Fax"}));
  // F2 opens the search window, and the Enters finish the term and accept both answers as offered.
  const std::vector<std::string> search = {"F2", "text:Fax", "Enter", "Enter", "Enter"};
  struct Case {
    const char* name;
    std::vector<std::string> keys;
    std::string top;
    int messages;      // waits with the message on the screen
    bool messageLast;  // the operator has not answered it yet
  };
  // Adds keys to a copy of the opening search, so each case starts from its hit, the third line.
  auto with = [&](std::vector<std::string> more) {
    std::vector<std::string> keys = search;
    keys.insert(keys.end(), more.begin(), more.end());
    return keys;
  };
  // The first line holds the term too but is passed over, because the search begins with the line
  // after the top one. That is also why two steps up from the third line let F3 find it again, and
  // why F3 on the fifth line has nothing left.
  const std::vector<Case> cases = {
      {"the first hit below the top line", search, "Zeile drei Fax", 0, false},
      {"F3 the next one", with({"F3"}), "Zeile fuenf Fax", 0, false},
      {"F3 at the last one: no wrap-around", with({"F3", "F3"}), "Zeile fuenf Fax", 1, true},
      {"the text again after the message", with({"F3", "F3", "Enter"}), "Zeile fuenf Fax", 1, false},
      {"F2 Esc searches nothing", with({"F2", "Esc"}), "Zeile drei Fax", 0, false},
      {"scrolled back up, F3 finds the hit again", with({"Up", "Up", "F3"}), "Zeile drei Fax", 0, false},
      // After a hit the text stays where the operator scrolled it.
      {"scrolled after a hit, F2 Esc stays", with({"Up", "Up", "F2", "Esc"}), "Zeile eins Fax", 0, false},
      {"scrolled after a hit, an empty term stays", with({"Up", "F2", "Space", "Enter", "Enter", "Enter"}),
       "Zeile zwei", 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::string> screens = ViewAnswering(path, c.keys);
    EXPECT_EQ(MessageWaits(screens), c.messages);
    EXPECT_EQ(TextRow(1), c.top);
    // The last kept screen is the one still waiting: with the Enter after the message it shows the
    // text again, though the message was counted once.
    EXPECT_EQ(screens.back().find(kNotFound) != std::string::npos, c.messageLast);
  }
}

TEST_F(Viewer, AHitOnlyOnTheTopLineIsNotFound) {
  const std::vector<std::string> search = {"F2", "text:Fax", "Enter", "Enter", "Enter"};
  struct Case {
    const char* name;
    std::string content;
    std::vector<std::string> keys;
    std::string top;
  };
  // Without a line feed after the top line, the next line start lies behind the buffer, so the
  // search begins beyond these short files and finds nothing. In the last case F2 reaches the
  // second line and the first F3 the third; only the second F3 brings the message.
  const std::vector<Case> cases = {
      {"above and on the top line only", Lines({"Fax oben", "nichts", "nichts"}), search, "Fax oben"},
      {"a file of one line without a line break", "Ein Fax auf einer Zeile", search, "Ein Fax auf einer Zeile"},
      {"only after the end mark", Lines({"oben", "unten"}) + "\x1A\r\nFax dahinter\r\n", search, "oben"},
      // A hit on the last line, which has no line break: F3 does not go back
      // to the hits above it.
      {"after a hit on the last line",
       "Fax eins\r\nzwei Fax\r\ndrei Fax",
       {"F2", "text:Fax", "Enter", "Enter", "Enter", "F3", "F3"},
       "drei Fax"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Write(c.content);
    const std::vector<std::string> screens = ViewAnswering(path, c.keys);
    // Exactly one: the searches before the failing one must not report anything, and the message
    // is left unanswered.
    EXPECT_EQ(MessageWaits(screens), 1);
    EXPECT_EQ(TextRow(1), c.top);
  }
}

TEST_F(Viewer, TheHitIsDrawnInvertedAndStaysUntilTheNextKey) {
  const std::string path = Write(Lines({"oben", "Zeile mit Fax darin", "unten"}));
  EXPECT_TRUE(ViewUntilKeysRunOut(path, {"F2", "text:fax", "Enter", "Enter", "Enter"}));
  EXPECT_EQ(TextRow(1), "Zeile mit Fax darin");
  for (int col = 1; col <= 19; ++col) {
    // "Fax" begins at index 10 of the line, and the frame moves it one column to the right, to 11
    // to 13.
    const bool inHit = col >= 11 && col <= 13;
    EXPECT_EQ(screen().at(1, col).attr, inHit ? kInvertedAttribute : kTextAttribute) << "column " << col;
  }
  EXPECT_EQ(screen().RowText(1).substr(11, 3), "Fax") << "the file's own case";
}

TEST_F(Viewer, ShowingAHitShiftsSoThatItsEndIsInView) {
  // The full-screen text area: 78 columns from column 2; shifts go in 76s.
  struct Case {
    const char* name;
    std::string prefix;  // what stands before "Fax" on its line
    Int16 shift;
    int column;  // 0-based screen column where the inverted hit begins
    std::string drawn;
  };
  // The shift is the smallest multiple of 76 that brings the hit's end to column 76 or less. After
  // 200 characters it ends in column 203: 203 - 76 = 127 is too far, 203 - 152 = 51 fits, and the
  // hit begins at 49. Ending in column 77 or 78 it shifts once, and only the part right of column
  // 76 stays visible. A tab counts up to the next multiple of 8, which puts "Fax" in column 9.
  const std::vector<Case> cases = {
      {"at the line start", "", 0, 1, "Fax"},
      {"ending in column 76", std::string(73, 'x'), 0, 74, "Fax"},
      {"ending in the last column: the end in view", std::string(75, 'x'), 76, 1, "ax"},
      {"ending in column 77", std::string(74, 'x'), 76, 1, "x"},
      {"far to the right", std::string(200, 'x'), 152, 49, "Fax"},
      {"after a tab", "\t", 0, 9, "Fax"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    runtime::StartForTest({});
    const std::string content = Lines({"erste Zeile", c.prefix + "Fax", "dritte Zeile"});
    const Int16 file = OpenDoc(content);
    TextViewState state;
    state.attribute = kTextAttribute;
    // The area the viewer gives back for a full-screen window with help, counted from 1; here it
    // is set by hand, since no window is opened.
    state.top = 2, state.left = 2, state.bottom = 22, state.right = 79;
    state.handle = static_cast<Int16>(OsHandle(file));
    TextViewBuffer buffer{};
    // find counts from 0, search positions from 1.
    const Long position = static_cast<Long>(content.find("Fax")) + 1;
    ShowSearchHit(state, buffer, position, "Fax");
    EXPECT_EQ(state.shift, c.shift);
    EXPECT_EQ(BufferToFileOffset(state.topLine, state.base), 13) << "the hit's line at the top";
    const std::string row = screen().RowText(1);
    EXPECT_EQ(row.substr(static_cast<std::size_t>(c.column), c.drawn.size()), c.drawn);
    // Checks the whole row, so a hit cut off at the left must be inverted for just its visible
    // part, and no column beside it may change colour.
    for (int col = 1; col <= 78; ++col) {
      const bool inHit = col >= c.column && col < c.column + static_cast<int>(c.drawn.size());
      EXPECT_EQ(screen().at(1, col).attr, inHit ? kInvertedAttribute : kTextAttribute) << "column " << col;
    }
    EXPECT_EQ(screen().at(1, 0).ch, ' ') << "nothing drawn left of the text area";
  }
}

TEST_F(Viewer, PageMarksLeadToTheNextAndPreviousPage) {
  // A window with three text rows, so that the top line can be moved by hand.
  const std::string pages =
      Lines({"Seite 1 a", "Seite 1 b \xF9", "Seite 2 a", "Seite 2 b \xF9", "Seite 3 a", "Seite 3 b"});
  const std::string plain = Lines({"eins", "zwei", "drei", "vier", "fuenf"});
  const std::string afterEnd = Lines({"eins", "zwei", "drei"}) + "\x1A" + pages;
  struct Case {
    const char* name;
    const std::string& content;
    std::vector<std::string> keys;
    std::string top;
    int bells;
  };
  // Ctrl-PgDn searches from the top line itself, not from the one below as F3 does, so a mark that
  // ends the top line counts. Ctrl-PgUp at a page's first line must pass over the mark directly
  // before it, or it would stay where it is; from inside a page it stops at that page's start.
  // Without an earlier mark it goes to the start of the file, and the bell sounds only if the text
  // was there already.
  const std::vector<Case> cases = {
      {"to the second page", pages, {"C-PgDn"}, "Seite 2 a", 0},
      {"to the third page", pages, {"C-PgDn", "C-PgDn"}, "Seite 3 a", 0},
      {"no further mark", pages, {"C-PgDn", "C-PgDn", "C-PgDn"}, "Seite 3 a", 1},
      {"the mark ending the top line counts", pages, {"Down", "C-PgDn"}, "Seite 2 a", 0},
      {"back a page", pages, {"C-PgDn", "C-PgDn", "C-PgUp"}, "Seite 2 a", 0},
      {"back to the first page", pages, {"C-PgDn", "C-PgUp"}, "Seite 1 a", 0},
      {"back from inside a page", pages, {"C-PgDn", "Down", "C-PgUp"}, "Seite 2 a", 0},
      {"back at the top of the file", pages, {"C-PgUp"}, "Seite 1 a", 1},
      {"no marks: Ctrl-PgDn stays", plain, {"Down", "C-PgDn"}, "zwei", 1},
      {"no marks: Ctrl-PgUp to the start", plain, {"Down", "Down", "C-PgUp"}, "eins", 0},
      {"a mark after the end mark is none", afterEnd, {"C-PgDn"}, "eins", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    runtime::StartForTest({});
    const std::string path = Write(c.content);
    // Rows 0 to 6 lose two to the frame and two to the separator and the help, which leaves three
    // for six lines, so Down really scrolls.
    EXPECT_TRUE(ViewUntilKeysRunOut(path, c.keys, 0, 0, 6, 79));
    EXPECT_EQ(TextRow(1), c.top);
    // A total, not a difference, so it relies on StartForTest beginning the count anew for each
    // case.
    EXPECT_EQ(runtime::BellCount(), c.bells);
  }
}

}  // namespace
