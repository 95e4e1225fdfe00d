// The text-browse engine: what a text area shows of a file, how the scrolling
// keys move it and where they stop, which keys end its turn, and that the
// viewer's buffer always holds the top line as topLine and base describe it.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "rtlib/rtlib.h"
#include "runtime/console/console.h"
#include "runtime/testing/testing.h"
#include "tests/harness.h"

namespace {

// A text area of 5 rows and 20 columns at screen rows 3..7, columns 5..24
// (0-based 2..6 and 4..23).
constexpr int kAreaTop = 3;
constexpr int kAreaLeft = 5;
constexpr int kAreaRows = 5;
constexpr int kAreaWidth = 20;
constexpr Int16 kAttribute = 0x1E;

std::string NumberedLines(int count) {
  std::string text;
  for (int n = 1; n <= count; ++n) text += "Zeile " + std::string(n < 10 ? "0" : "") + std::to_string(n) + "\r\n";
  return text;
}

// Runs the engine against one file in a temporary directory. state_ and buffer_ live as long as
// the fixture, so consecutive turns go on from where the last one stopped, as they would in the
// viewer; Open starts the state over.
class Browse : public ::testing::Test {
 protected:
  void SetUp() override { runtime::StartForTest({}); }
  void TearDown() override { runtime::StopForTest(); }

  // Writes the file anew and resets state_ to the fixed text area, but leaves buffer_ as it was. A
  // failed ASSERT in here returns from this helper alone; the calling test runs on.
  void Open(const std::string& bytes) {
    content_ = bytes;
    harness::WriteFile(dir_ / "TEXT.TXT", bytes);
    Int16 error = 0;
    OpenFile(Name(), kModeBinary, 0, file_, error);
    ASSERT_EQ(error, 0);
    state_ = TextViewState{};
    state_.attribute = kAttribute;
    state_.top = kAreaTop;
    state_.left = kAreaLeft;
    // Bottom and right name the last row and column inside the area, hence the minus one: 3 + 5 -
    // 1 = 7 and 5 + 20 - 1 = 24.
    state_.bottom = kAreaTop + kAreaRows - 1;
    state_.right = kAreaLeft + kAreaWidth - 1;
    state_.handle = static_cast<Int16>(OsHandle(file_));
  }

  std::string Name() const { return (dir_ / "TEXT.TXT").string(); }

  // One engine turn: the keys are queued, the key that ended the turn returned.
  Int16 Turn(Int16 command, const std::vector<std::string>& keys, const std::string& name = "x") {
    runtime::QueueKeys(keys);
    // 99 is none of the codes the tests expect, so a turn that left the key unset would fail the
    // comparison, also where 0 is expected.
    Int16 key = 99;
    // "x" stands for the test file's own name; an empty name is passed on as it is and makes the
    // engine draw and return without waiting for a key. In these tests command 1 starts at the
    // beginning, 2 stays at the present place and 3 goes to the line holding state_.target.
    BrowseText(name == "x" ? Name() : name, key, command, state_, buffer_);
    return key;
  }

  // File offset of the top line. With a base above 0 the buffer starts at file offset base - 4096,
  // so topLine 100 with base 8192 means offset 100 + 4096 = 4196; otherwise the buffer starts with
  // the file and topLine is the offset itself.
  Long TopOffset() const { return state_.base > 0 ? state_.topLine + state_.base - 4096 : state_.topLine; }

  // Row i (0-based) of the text area as code page 437 bytes.
  static std::string AreaRow(int i) {
    return runtime::screen().RowText(kAreaTop - 1 + i).substr(kAreaLeft - 1, kAreaWidth);
  }
  static std::string Padded(std::string text) {
    // resize also cuts text longer than the area, so the result is 20 characters either way.
    text.resize(kAreaWidth, ' ');
    return text;
  }

  harness::TempDir dir_;
  std::string content_;
  Int16 file_ = 0;
  TextViewState state_;
  TextViewBuffer buffer_{};
};

TEST_F(Browse, TheTextAreaShowsTheLinesAsTheLineModelSays) {
  struct Case {
    const char* name;
    std::string bytes;
    Int16 shift;
    std::vector<std::string> rows;  // the rest of the area blank
  };
  // Tab stops are counted from the line's start, before the shift is taken off: in "ab\tcd" the
  // tab fills columns 2 to 7 and "cd" stands at 8, so a shift of 4 leaves four blanks before "cd".
  // A line shorter than the shift, such as "kurz" with 8, gives a blank row.
  const std::vector<Case> cases = {
      {"CR LF lines", "eins\r\nzwei\r\ndrei\r\n", 0, {"eins", "zwei", "drei"}},
      {"LF lines and a last line without one", "eins\nzwei\ndrei", 0, {"eins", "zwei", "drei"}},
      {"tabs to the next multiple of 8",
       "a\tb\r\n\tc\r\nabcdefgh\td\r\n",
       0,
       {"a       b", "        c", "abcdefgh        d"}},
      {"cut at the right edge", "0123456789abcdefghijKLMNO\r\n", 0, {"0123456789abcdefghij"}},
      {"cut after the shift", "0123456789abcdefghijKLMNOPQRST\r\nkurz\r\n", 8, {"89abcdefghijKLMNOPQR", ""}},
      {"a tab across the shift", "ab\tcd\r\n", 4, {"    cd"}},
      {"the page mark as it is", "Ende \xF9\r\nweiter\r\n", 0, {"Ende \xF9", "weiter"}},
      {"Ctrl-Z ends the text",
       "eins\r\nzwei\x1A"
       "drei\r\nvier\r\n",
       0,
       {"eins", "zwei"}},
      {"Ctrl-Z as the first byte",
       "\x1A"
       "eins\r\nzwei\r\n",
       0,
       {}},
      {"more lines than rows", NumberedLines(7), 0, {"Zeile 01", "Zeile 02", "Zeile 03", "Zeile 04", "Zeile 05"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    runtime::StartForTest({});
    // With the whole screen full of '#', a blank row in the area proves that the engine wrote the
    // blanks, and a '#' beside the area that it stayed inside.
    for (int row = 1; row <= 25; ++row) PrintAt(std::string(80, '#'), static_cast<Int16>(row), 1, 7);
    Open(c.bytes);
    state_.shift = c.shift;
    EXPECT_EQ(Turn(1, {"Esc"}), kBrowseEsc);
    for (int i = 0; i < kAreaRows; ++i) {
      const std::string expected = i < static_cast<int>(c.rows.size()) ? c.rows[i] : "";
      EXPECT_EQ(AreaRow(i), Padded(expected)) << "row " << i;
      // The attribute is checked on rows below the text too: they must be painted, not just
      // skipped.
      EXPECT_EQ(runtime::screen().at(kAreaTop - 1 + i, kAreaLeft - 1).attr, kAttribute);
    }
    // Nothing outside the text area is touched.
    EXPECT_EQ(runtime::screen().at(kAreaTop - 1, kAreaLeft - 2).ch, '#');
    EXPECT_EQ(runtime::screen().at(kAreaTop - 1, kAreaLeft - 1 + kAreaWidth).ch, '#');
    EXPECT_EQ(runtime::screen().at(kAreaTop - 2, kAreaLeft - 1).ch, '#');
    EXPECT_EQ(runtime::screen().at(kAreaTop - 1 + kAreaRows, kAreaLeft - 1).ch, '#');
    runtime::StopForTest();
  }
}

TEST_F(Browse, ScrollingKeysMoveTheTopLineAndRingAtTheEnds) {
  struct Case {
    std::vector<std::string> keys;
    int lines;
    const char* top;
    int bells;
  };
  // 12 lines in 5 rows: the last page begins with line 08.
  const std::vector<Case> cases = {
      {{"Down"}, 12, "Zeile 02", 0},
      {{"Down", "Down", "Up"}, 12, "Zeile 02", 0},
      {{"Up"}, 12, "Zeile 01", 1},
      {{"PgDn"}, 12, "Zeile 06", 0},
      {{"PgDn", "PgDn"}, 12, "Zeile 08", 0},
      {{"PgDn", "PgDn", "PgDn"}, 12, "Zeile 08", 1},
      {{"End"}, 12, "Zeile 08", 0},
      {{"End", "Down"}, 12, "Zeile 08", 1},
      {{"End", "End"}, 12, "Zeile 08", 1},
      {{"End", "PgUp"}, 12, "Zeile 03", 0},
      {{"Down", "PgUp"}, 12, "Zeile 01", 0},
      {{"PgUp"}, 12, "Zeile 01", 1},
      {{"End", "Home"}, 12, "Zeile 01", 0},
      {{"Left", "Right", "text:a", "Enter"}, 12, "Zeile 01", 4},
      // Exactly one page, and less: nothing to scroll.
      {{"Down", "PgDn", "End"}, 5, "Zeile 01", 3},
      {{"Down", "End"}, 2, "Zeile 01", 2},
      {{"Down"}, 6, "Zeile 02", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.keys) + " in " + std::to_string(c.lines) + " lines");
    // A new session for each case, so that bells rung in one case don't count in the next.
    runtime::StartForTest({});
    Open(NumberedLines(c.lines));
    std::vector<std::string> keys = c.keys;
    keys.push_back("Esc");
    EXPECT_EQ(Turn(1, keys), kBrowseEsc);
    EXPECT_EQ(AreaRow(0), Padded(c.top));
    // The screen and the state must agree: the bytes at the offset the state describes are the
    // line seen in the first row.
    EXPECT_EQ(content_.substr(static_cast<std::size_t>(TopOffset()), 8), c.top);
    EXPECT_EQ(runtime::BellCount(), c.bells);
    runtime::StopForTest();
  }
}

TEST_F(Browse, TheViewersKeysEndTheTurnWithTheirCodes) {
  const std::vector<std::pair<std::string, Int16>> cases = {
      {"Tab", 9}, {"Esc", 27}, {"S-Tab", -15}, {"F2", -60}, {"F3", -61}, {"C-PgDn", -118}, {"C-PgUp", -132},
  };
  Open(NumberedLines(12));
  for (const auto& [name, code] : cases) {
    SCOPED_TRACE(name);
    // A scrolling key first: the turn goes on until the viewer's key.
    EXPECT_EQ(Turn(2, {"Down", name}), code);
  }
  EXPECT_EQ(AreaRow(0), Padded("Zeile 08"));
  EXPECT_EQ(runtime::BellCount(), 0);
}

TEST_F(Browse, TheBufferHoldsTheTopLineAndWhatFollowsItAsTopLineAndBaseSay) {
  // 3000 lines of 12 bytes: the top line moves through many 4096-byte blocks.
  std::string text;
  // The number's fixed four digits keep each line at 12 bytes, 36,000 in all, so the line holding
  // offset t starts at t / 12 * 12: offset 4100 gives 341 * 12 = 4092, a line that runs across the
  // block boundary at 4096.
  for (int n = 0; n < 3000; ++n) {
    char line[16];
    std::snprintf(line, sizeof line, "Zeile %04d\r\n", n);
    text += line;
  }
  Open(text);
  const Long size = static_cast<Long>(text.size());
  struct Case {
    const char* name;
    Int16 command;
    Long target;
    std::vector<std::string> keys;
    Long top;
  };
  // The order matters, since state_ is carried along: "the same place again" expects the top that
  // the case before it left. That one pages 5 + 5 lines and one more from 19992, so 11 * 12 bytes
  // on.
  const std::vector<Case> cases = {
      {"from the beginning", 1, 0, {}, 0},
      {"a line's first byte", 3, 12, {}, 12},
      {"inside a line", 3, 17, {}, 12},
      {"a line's line feed", 3, 23, {}, 12},
      {"the last line of the first block", 3, 4090, {}, 4080},
      {"across the first block's end", 3, 4100, {}, 4092},
      {"deep in the file", 3, 20000, {}, 19992},
      {"the last byte", 3, size - 1, {}, size - 12},
      {"beyond the end", 3, size + 500, {}, size - 12},
      {"before the beginning", 3, -7, {}, 0},
      {"End", 1, 0, {"End"}, size - 5 * 12},
      {"paged on from the middle", 3, 20000, {"PgDn", "PgDn", "Down"}, 19992 + 11 * 12},
      {"the same place again", 2, 0, {}, 19992 + 11 * 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    state_.target = c.target;
    std::vector<std::string> keys = c.keys;
    keys.push_back("Tab");
    EXPECT_EQ(Turn(c.command, keys), kBrowseTab);
    EXPECT_EQ(TopOffset(), c.top);
    EXPECT_EQ(AreaRow(0), Padded(text.substr(static_cast<std::size_t>(c.top), 10)));
    // Every buffer byte is the file's byte at the offset topLine and base give it.
    const Long first = state_.base > 0 ? state_.base - 4096 : 0;
    // Counted rather than compared one by one, so a wrong buffer gives one failure instead of
    // thousands. Buffer bytes past the file's end are not looked at.
    int mismatches = 0;
    for (Long k = 0; k < kBrowseBufferSize && first + k < size; ++k) {
      if (buffer_[static_cast<std::size_t>(k)] != static_cast<std::uint8_t>(text[first + k])) ++mismatches;
    }
    EXPECT_EQ(mismatches, 0);
    // From the top line on, the buffer must hold at least 4096 bytes, or the rest of the file
    // where less is left.
    EXPECT_GE(kBrowseBufferSize - state_.topLine, std::min<Long>(4096, size - c.top));
  }
}

// Unlike End, which fills the area with the last page, such a jump puts the last line on top with
// blank rows below. The target, offset 13, lies behind the Ctrl-Z at 12, so the top becomes "zwei"
// at 6.
TEST_F(Browse, AJumpBeyondTheEndOfTheTextShowsItsLastLine) {
  Open(
      "eins\r\nzwei\r\n\x1A"
      "drei\r\nvier\r\n");
  state_.target = static_cast<Long>(content_.find("drei"));
  EXPECT_EQ(Turn(3, {"Esc"}), kBrowseEsc);
  EXPECT_EQ(AreaRow(0), Padded("zwei"));
  EXPECT_EQ(AreaRow(1), Padded(""));
  EXPECT_EQ(TopOffset(), 6);
}

TEST_F(Browse, WithoutANameItDrawsAndReturnsAndItsPictureStaysForTheNextTurn) {
  Open(NumberedLines(12));  // no keys queued: a wait would throw
  state_.target = 40;
  EXPECT_EQ(Turn(3, {}, ""), 0);
  EXPECT_EQ(AreaRow(0), Padded("Zeile 05"));

  // What the viewer draws over the text after such a call stays when the
  // next turn asks for the same picture, until a key moves it.
  PrintAt("Treffer", kAreaTop, kAreaLeft, 0x61);
  EXPECT_EQ(Turn(3, {"Esc"}), kBrowseEsc);
  // "Treffer" covers seven of the eight characters of "Zeile 05"; the 5 left over shows that the
  // row was not drawn again.
  EXPECT_EQ(AreaRow(0), Padded("Treffer5"));
  EXPECT_EQ(Turn(3, {"Down", "Up", "Esc"}), kBrowseEsc);
  EXPECT_EQ(AreaRow(0), Padded("Zeile 05"));

  // Only the very next turn keeps it, and only for the same top line and shift.
  EXPECT_EQ(Turn(2, {}, ""), 0);
  PrintAt("Treffer", kAreaTop, kAreaLeft, 0x61);
  EXPECT_EQ(Turn(2, {"Esc"}), kBrowseEsc);
  // The turn before kept the overlay; this second one has to draw the text afresh.
  EXPECT_EQ(Turn(2, {"Esc"}), kBrowseEsc);
  EXPECT_EQ(AreaRow(0), Padded("Zeile 05"));

  EXPECT_EQ(Turn(2, {}, ""), 0);
  PrintAt("Treffer", kAreaTop, kAreaLeft, 0x61);
  // A shift of 8 pushes all eight characters of "Zeile 05" out to the left, so the redrawn row is
  // blank.
  state_.shift = 8;
  EXPECT_EQ(Turn(2, {"Esc"}), kBrowseEsc);
  EXPECT_EQ(AreaRow(0), Padded(""));
  EXPECT_EQ(runtime::BellCount(), 0);
}

// Lines "L00000" .. of 8 bytes each, far more than the library looks ahead
// at once.
std::string LongLines(int count) {
  std::string text;
  char line[16];
  for (int n = 0; n < count; ++n) {
    // Five digits keep a line at 8 bytes for numbers below 100000, so line n starts at 8 * n; the
    // Ctrl-Z positions and jump targets below are worked out from that.
    std::snprintf(line, sizeof line, "L%05d\r\n", n);
    text += line;
  }
  return text;
}

// The same lines as LongLines writes, without their line ends, as the rows of the area show them.
std::vector<std::string> LinesFrom(int first, int count) {
  std::vector<std::string> rows;
  char line[16];
  for (int n = first; n < first + count; ++n) {
    std::snprintf(line, sizeof line, "L%05d", n);
    rows.emplace_back(line);
  }
  return rows;
}

// rows is taken by value, so the caller's list stays unchanged; it also serves to add the closing
// Esc to a case's keys.
std::vector<std::string> With(std::vector<std::string> rows, const std::vector<std::string>& more) {
  rows.insert(rows.end(), more.begin(), more.end());
  return rows;
}

TEST_F(Browse, ALongTextEndsAtItsFirstCtrlZOrWithTheFileWhereverThatLies) {
  const std::string lines = LongLines(20000);  // 160,000 bytes
  // The Ctrl-Z takes the place where L15000 would begin, offset 120,000, which leaves L14999 as
  // the last line. In markedInLine it comes three bytes later, so the text ends with the partial
  // line "L15".
  const std::string marked = lines.substr(0, 8 * 15000) + "\x1A" + lines.substr(8 * 15000);
  const std::string markedInLine = lines.substr(0, 8 * 15000 + 3) + "\x1A" + lines.substr(8 * 15000 + 3);
  struct Case {
    const char* name;
    std::string bytes;
    Int16 command;
    Long target;
    std::vector<std::string> keys;
    std::vector<std::string> rows;
    int bells;
  };
  // Down from L14990 succeeds five times, until L14995 to L14999 fill the area; the sixth finds no
  // further line and rings.
  const std::vector<Case> cases = {
      {"End without a final line feed", lines + "Schluss", 1, 0, {"End"}, With(LinesFrom(19996, 4), {"Schluss"}), 0},
      {"End, Home, End", lines + "Schluss", 1, 0, {"End", "Home", "End"}, With(LinesFrom(19996, 4), {"Schluss"}), 0},
      {"End before a Ctrl-Z after a line feed", marked, 1, 0, {"End"}, LinesFrom(14995, 5), 0},
      {"End before a Ctrl-Z inside a line", markedInLine, 1, 0, {"End"}, With(LinesFrom(14996, 4), {"L15"}), 0},
      {"Down stops at the Ctrl-Z", marked, 3, 8 * 14990, std::vector<std::string>(6, "Down"), LinesFrom(14995, 5), 1},
      {"a jump beyond the Ctrl-Z", marked, 3, 8 * 17000, {}, {"L14999", "", "", "", ""}, 0},
      {"a Ctrl-Z that ends the file", lines + "\x1A", 1, 0, {"End"}, LinesFrom(19995, 5), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    runtime::StartForTest({});
    Open(c.bytes);
    state_.target = c.target;
    EXPECT_EQ(Turn(c.command, With(c.keys, {"Esc"})), kBrowseEsc);
    // Every case has to list five rows, blank ones included, because c.rows is indexed without a
    // check on its length.
    for (int i = 0; i < kAreaRows; ++i) EXPECT_EQ(AreaRow(i), Padded(c.rows[i])) << "row " << i;
    EXPECT_EQ(runtime::BellCount(), c.bells);
    runtime::StopForTest();
  }
}

TEST_F(Browse, LinesAddedToTheFileBetweenTurnsAreShown) {
  Open(LongLines(20000));
  EXPECT_EQ(Turn(1, {"End", "Tab"}), kBrowseTab);
  EXPECT_EQ(AreaRow(4), Padded("L19999"));
  // The temporary stream closes at the end of this statement, so the line is in the file before
  // the next turn, while file_ stays open. End must then go by the new length and not by the end
  // found in the first turn.
  std::ofstream(Name(), std::ios::binary | std::ios::app) << "Neu\r\n";
  EXPECT_EQ(Turn(2, {"End", "Esc"}), kBrowseEsc);
  EXPECT_EQ(AreaRow(3), Padded("L19999"));
  EXPECT_EQ(AreaRow(4), Padded("Neu"));
}

}  // namespace
