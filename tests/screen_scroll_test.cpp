// The scrolling list on a real job store: a small chain of jobs "Job 01",
// "Job 02", ... in a temporary directory, shown in the job list's window
// (rows 5 to 20) through the job list's own drawing.
//
// To see which rows a step draws, every shown row gets a "#" over its first
// character before the step: rows that were only moved by the window service
// keep it, rows drawn anew lose it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "core/joblist.h"
#include "core/jobstore.h"
#include "runtime/base/config.h"
#include "runtime/testing/testing.h"
#include "screen/scroll.h"
#include "tests/harness.h"

namespace {

// Fills a job store, shows part of its chain in the list window, performs a scroll step and checks
// the entries, the cursor, the screen text and the window service's parameter block. WriteChain
// has to come before ShowListAt, which draws from the store, and MarkShownRows between that
// drawing and the step. The list state lives in globals such as ScrollEntries, ScrollCursor and
// Shared.WindowBlock, so the table test rebuilds the fixture for each case.
constexpr int kTop = 5;
// Both rows belong to the window, so it holds 20 - 5 + 1 = 16 entries of height 1. The expected
// ranges, such as 1 to 16 or 17 to 32, follow from this.
constexpr int kBottom = 20;

// Two digits keep each name at six characters, the length the tests compare; this holds up to
// record 99.
std::string JobName(Long record) {
  char name[16];
  std::snprintf(name, sizeof name, "Job %02d", static_cast<int>(record));
  return name;
}

// Includes both ends, and is empty when first is above last.
std::vector<Long> Range(Long first, Long last) {
  std::vector<Long> records;
  for (Long r = first; r <= last; ++r) records.push_back(r);
  return records;
}

std::vector<Long> operator+(std::vector<Long> a, const std::vector<Long>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

class ScrollListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The directory must be set before CreateStore, so that the store is made in the temporary
    // one.
    runtime::UseDirectoryForTest(temp_.path().string() + "/");
    runtime::StartForTest({});
    ASSERT_TRUE(CreateStore());
  }
  void TearDown() override {
    DiscardStore();
    runtime::StopForTest();
  }

  // Jobs 1..count chained in file order.
  void WriteChain(Long count) {
    for (Long r = 1; r <= count; ++r) {
      // The buffer is global; clearing it keeps values of the previous record out of this one.
      JobBuffer = JobRecord{};
      AssignText(JobBuffer.ShortName, JobName(r));
      AssignText(JobBuffer.FaxNumber, "0301234" + std::to_string(r));
      AssignText(JobBuffer.JobDate, "010694");
      AssignText(JobBuffer.JobTime, "10:00");
      AssignText(JobBuffer.SubscriberNo, "001");
      AssignText(JobBuffer.ClientNo, "001");
      AssignText(JobBuffer.DocumentPath, "DOC.TXT");
      AssignText(JobBuffer.EnvelopeLine, "00001");
      // Tells which record the buffer stands for, so it has to be set before WriteJob.
      BufferedRecord = r;
      WriteJob();
    }
    // RelinkJobs comes last, once all records are written and the count is known.
    JobCount = count;
    RelinkJobs();
  }

  // The job list's window, shown from a record with the cursor placed.
  void ShowListAt(Long from, Int16 cursor, Int16 lineHeight = 1, Int16 bottom = kBottom) {
    UseJobsInList(0);
    ScrollCurrentList = 0;
    ScrollWindow[0] = ScrollWindowRect{kTop, 1, bottom, 78};
    ScrollLineHeight[0][1] = {lineHeight, 1};
    Shared.ColourClass = 1;
    // ScrollShowFrom moves its argument on to the first record that did not fit, so it gets a
    // copy.
    Long record = from;
    ScrollShowFrom(record);
    // The cursor is an entry number counted from 1, not a screen row.
    ScrollCursor[0] = cursor;
  }

  static void MarkShownRows() {
    // PrintAt counts from 1, while ScrollEntryRow and the screen rows count from 0: entry 1 is on
    // row 5 and is printed at row 6, and column 2 is the window's first column.
    for (int k = 1; k <= ScrollCount[0]; ++k)
      PrintAt("#", static_cast<Int16>(ScrollEntryRow(static_cast<Int16>(k)) + 1), 2, 7);
  }

  static std::vector<Long> ShownRecords() {
    std::vector<Long> records;
    for (int k = 1; k <= ScrollCount[0]; ++k) records.push_back(ScrollEntries[0][k].record);
    return records;
  }

  static std::string WindowText(int row) {
    const std::string text = runtime::ScreenRowUtf8(row);
    // Cuts out the 78 columns from column 1 on. A row can come back shorter than the window, even
    // empty, hence the size check.
    return text.size() > 1 ? text.substr(1, std::min<std::size_t>(78, text.size() - 1)) : std::string();
  }

  harness::TempDir temp_;
};

enum class Redrawn { None, All, Rows };

// One step and what it must leave behind. For function 8, direction 1 moves the rows up and 2
// moves them down; drawnRows holds screen rows, not entry numbers.
struct StepCase {
  const char* name;
  Long chain;
  Long from;
  Int16 cursor;
  std::function<void()> step;
  std::vector<Long> shown;  // records in the window afterwards, top to bottom
  Int16 cursorAfter;
  int bells;
  Redrawn redrawn;
  std::vector<int> drawnRows;  // with Redrawn::Rows
  Int16 serviceFunction;       // last window service function, 0 = none called
  Int16 direction;             // with function 8
  Int16 lines;                 // with function 8
};

// The cursor job leaves the chain first, as the store does it, then the list.
void TakeOutCursorJob() {
  // The record number is read from the entry before that entry is removed. With the job already
  // out of the chain, the list finds the right successor: taking out 16 brings in 17.
  UnlinkJob(ScrollEntries[0][ScrollCursor[0]].record, 2, kTrue);
  ScrollRemoveEntry(ScrollCursor[0], kTrue);
}

void InsertRecord18At3() {
  Int16 index = 3;
  // Only the shown list changes; record 18 keeps its place in the chain. Entry 3 is on row 5 + 2 =
  // 7, and the entry that was sixteenth drops out.
  ScrollInsertEntry(index, 18);
}

// Page steps are limited by the chain. From record 5 there are only four predecessors, so a page
// up starts at 1; a page down from 1 in a chain of 20 shows 17 to 20, and a cursor on 10 falls
// back to 4. A step that cannot move rings the bell and draws nothing.
TEST_F(ScrollListTest, StepsDrawOnlyWhatComesIntoView) {
  // clang-format off
  const std::vector<StepCase> cases = {
      {"down inside the window", 20, 1, 5, ScrollCursorDown, Range(1, 16), 6, 0, Redrawn::None, {}, 0, 0, 0},
      {"down at the bottom scrolls by one", 20, 1, 16, ScrollCursorDown, Range(2, 17), 16, 0, Redrawn::Rows, {20},
       8, 1, 1},
      {"down on the last record of a short chain", 3, 1, 3, ScrollCursorDown, Range(1, 3), 3, 1, Redrawn::None, {},
       0, 0, 0},
      {"down on the last record of a full window", 20, 5, 16, ScrollCursorDown, Range(5, 20), 16, 1,
       Redrawn::None, {}, 0, 0, 0},
      {"up inside the window", 20, 1, 4, ScrollCursorUp, Range(1, 16), 3, 0, Redrawn::None, {}, 0, 0, 0},
      {"up at the top with a predecessor", 20, 5, 1, ScrollCursorUp, Range(4, 19), 1, 0, Redrawn::Rows, {5}, 8, 2,
       1},
      {"up on the first record", 20, 1, 1, ScrollCursorUp, Range(1, 16), 1, 1, Redrawn::None, {}, 0, 0, 0},
      {"page down shorter than the cursor", 20, 1, 10, ScrollPageDown, Range(17, 20), 4, 0, Redrawn::All, {}, 6, 0,
       0},
      {"page down keeps the cursor's row", 40, 1, 10, ScrollPageDown, Range(17, 32), 10, 0, Redrawn::All, {}, 6, 0,
       0},
      {"page down on the last page", 10, 1, 3, ScrollPageDown, Range(1, 10), 3, 1, Redrawn::None, {}, 0, 0, 0},
      {"page up with few predecessors", 20, 5, 3, ScrollPageUp, Range(1, 16), 3, 0, Redrawn::All, {}, 6, 0, 0},
      {"page up by a whole window", 40, 20, 7, ScrollPageUp, Range(4, 19), 7, 0, Redrawn::All, {}, 6, 0, 0},
      {"page up on the first page", 20, 1, 2, ScrollPageUp, Range(1, 16), 2, 1, Redrawn::None, {}, 0, 0, 0},
      {"take out the last shown: the successor comes in at the bottom", 20, 1, 16, TakeOutCursorJob,
       Range(1, 15) + std::vector<Long>{17}, 16, 0, Redrawn::Rows, {20}, 8, 1, 1},
      {"take out in the middle: the rows below move up", 20, 1, 3, TakeOutCursorJob,
       Range(1, 2) + Range(4, 17), 3, 0, Redrawn::Rows, {20}, 8, 1, 1},
      {"take out the last of a short chain: the cursor moves up", 5, 1, 5, TakeOutCursorJob, Range(1, 4), 4, 0,
       Redrawn::None, {}, 8, 1, 1},
      {"take out the only entry", 20, 20, 1, TakeOutCursorJob, {}, 0, 0, Redrawn::None, {}, 8, 1, 1},
      {"insert pushes the last entry out", 20, 1, 1, InsertRecord18At3,
       Range(1, 2) + std::vector<Long>{18} + Range(3, 15), 3, 0, Redrawn::Rows, {7}, 8, 2, 1},
  };
  // clang-format on
  for (const StepCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Cases unlink jobs and leave list state behind, so each one starts with a new store and
    // console.
    TearDown();
    SetUp();
    WriteChain(c.chain);
    ShowListAt(c.from, c.cursor);
    MarkShownRows();
    // Cleared after the first drawing, so a function number found later comes from the step, and 0
    // means the service was not called.
    Shared.WindowBlock.fill(0);
    const int bellsBefore = runtime::BellCount();

    c.step();

    EXPECT_EQ(ShownRecords(), c.shown);
    EXPECT_EQ(ScrollCursor[0], c.cursorAfter);
    EXPECT_EQ(runtime::BellCount() - bellsBefore, c.bells);
    for (int row = kTop; row <= kBottom; ++row) {
      // Row and entry match one to one only because all these cases use line height 1.
      const int index = row - kTop;
      SCOPED_TRACE("row " + std::to_string(row));
      // Rows below the last entry must be blank, so no remains of removed entries may stay there.
      if (index >= static_cast<int>(c.shown.size())) {
        EXPECT_EQ(WindowText(row).find_first_not_of(' '), std::string::npos) << WindowText(row);
        continue;
      }
      std::string expected = JobName(c.shown[index]);
      const bool drawn =
          c.redrawn == Redrawn::All ||
          (c.redrawn == Redrawn::Rows && std::find(c.drawnRows.begin(), c.drawnRows.end(), row) != c.drawnRows.end());
      // A row that was merely moved still reads "#ob 06"; one drawn anew reads "Job 06".
      if (!drawn) expected[0] = '#';
      EXPECT_EQ(WindowText(row).substr(0, 6), expected);
    }
    const auto& block = Shared.WindowBlock;
    EXPECT_EQ(block[1], c.serviceFunction);
    if (c.serviceFunction != 0) {
      EXPECT_EQ(block[9], ClassForeground(Shared.ColourClass));
      EXPECT_EQ(block[10], ClassBackground(Shared.ColourClass));
      EXPECT_EQ(block[16], 32);
    }
    if (c.serviceFunction == 8) {
      EXPECT_EQ(block[13], c.direction);
      EXPECT_EQ(block[14], c.lines);
    }
  }
}

TEST_F(ScrollListTest, ShortChainFillsPartOfTheWindowAndEndsTheVariable) {
  WriteChain(3);
  Long record = 1;
  ShowListAt(1, 1);
  // ShowListAt keeps its variable to itself, so the list is shown again to see where record ends
  // up.
  ScrollShowFrom(record);
  // 0 means the chain ended before the window was full.
  EXPECT_EQ(record, 0);
  EXPECT_EQ(ShownRecords(), Range(1, 3));
  EXPECT_EQ(ScrollEntryRow(4), 8);  // the first free row

  WriteChain(20);
  record = 1;
  ScrollShowFrom(record);
  EXPECT_EQ(record, 17);  // the first record that did not fit
  EXPECT_EQ(ScrollCount[0], 16);
}

TEST_F(ScrollListTest, TallerLinesScrollByTheirHeight) {
  // Five rows hold two entries of height 2; one row stays free.
  WriteChain(6);
  ShowListAt(1, 2, 2, 9);
  EXPECT_EQ(ShownRecords(), Range(1, 2));
  EXPECT_EQ(ScrollEntryRow(2), 7);
  // The entries take rows 5-6 and 7-8, which leaves row 9, one row too few for another.
  EXPECT_EQ(ScrollEntryFits(1), kFalse);

  ScrollCursorDown();
  EXPECT_EQ(ShownRecords(), Range(2, 3));
  EXPECT_EQ(ScrollCursor[0], 2);
  // Lines are counted in screen rows: one entry of height 2 scrolls by 2.
  EXPECT_EQ(Shared.WindowBlock[14], 2);
  EXPECT_EQ(WindowText(7).substr(0, 6), "Job 03");

  // Up scrolls only from the first entry; from the second it would just move the cursor.
  ScrollCursor[0] = 1;
  ScrollCursorUp();
  EXPECT_EQ(ShownRecords(), Range(1, 2));
  EXPECT_EQ(ScrollCursor[0], 1);
  EXPECT_EQ(Shared.WindowBlock[13], 2);
  EXPECT_EQ(Shared.WindowBlock[14], 2);
  EXPECT_EQ(WindowText(5).substr(0, 6), "Job 01");
}

// Line type 2 for one record of the chain, 1 for every other.
Long recordOfType2 = 0;
Int16 LineTypeWithOneOfType2(Long& record) { return record == recordOfType2 ? 2 : 1; }

// A "#" at column 77, which no job line draws: a row still holding it was
// neither cleared nor drawn over there.
void MarkColumn77() {
  for (int row = kTop; row <= kBottom; ++row) PrintAt("#", static_cast<Int16>(row + 1), 78, 7);
}
bool Column77Marked(int row) {
  const std::string text = runtime::ScreenRowUtf8(row);
  return text.size() > 77 && text[77] == '#';
}

// Another line type of the same height draws the entry anew in place; one of
// another height takes the entry out and puts it in again, the rows below
// moving as the window service scrolls them and the entry's new type taken
// from its record.
TEST_F(ScrollListTest, ChangedLineTypeDrawsInPlaceOrMovesTheRowsBelow) {
  WriteChain(20);
  ShowListAt(1, 1);
  ScrollLineHeight[0][2] = {1, 1};
  MarkShownRows();
  Shared.WindowBlock.fill(0);
  Int16 index = 3;
  ScrollChangeLineType(index, 2);
  EXPECT_EQ(index, 3);
  EXPECT_EQ(ShownRecords(), Range(1, 16));
  EXPECT_EQ(ScrollEntries[0][3].lineType, 2);
  EXPECT_EQ(Shared.WindowBlock[1], 0) << "nothing scrolled";
  for (int row = kTop; row <= kBottom; ++row) {
    SCOPED_TRACE(row);
    EXPECT_EQ(WindowText(row).substr(0, 6) == "Job " + JobName(row - kTop + 1).substr(4), row == 7);
  }

  TearDown();
  SetUp();
  WriteChain(20);
  ShowListAt(1, 3);
  ScrollUsers[0].lineType = &LineTypeWithOneOfType2;
  ScrollLineHeight[0][2] = {2, 1};
  recordOfType2 = 3;
  MarkShownRows();
  index = 3;
  ScrollChangeLineType(index, 2);
  EXPECT_EQ(index, 3);
  EXPECT_EQ(ShownRecords(), Range(1, 15)) << "the last entry no longer fits";
  EXPECT_EQ(ScrollEntries[0][3].lineType, 2);
  EXPECT_EQ(ScrollEntryRow(4), 9);
  EXPECT_EQ(ScrollCursor[0], 3);
  EXPECT_EQ(Shared.WindowBlock[1], 8);
  EXPECT_EQ(Shared.WindowBlock[13], 2);
  EXPECT_EQ(Shared.WindowBlock[14], 2);
  EXPECT_EQ(WindowText(5).substr(0, 6), "#ob 01");
  EXPECT_EQ(WindowText(6).substr(0, 6), "#ob 02");
  EXPECT_EQ(WindowText(7).substr(0, 6), "Job 03");
  EXPECT_EQ(WindowText(8), "");
  for (int row = 9; row <= kBottom; ++row) EXPECT_EQ(WindowText(row).substr(0, 6), "#ob " + JobName(row - 5).substr(4));
}

// A redraw keeps the first entries, draws the rest from a record on and
// leaves the rows below its last entry as they stood; it clears a row before
// drawing only from the first entry whose line type differs from the one
// that stood in its slot on.
TEST_F(ScrollListTest, RedrawFromKeepsTheFirstEntriesAndClearsOnlyWhereALineTypeChanged) {
  struct Case {
    const char* name;
    Long recordOfType2;  // 0: every record of type 1
    int firstCleared;    // row; 0 for none
  };
  const Case cases[] = {{"the same line types", 0, 0}, {"record 12 of another type", 12, 9}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    WriteChain(20);
    ShowListAt(1, 1);
    ScrollUsers[0].lineType = &LineTypeWithOneOfType2;
    ScrollLineHeight[0][2] = {1, 1};
    recordOfType2 = c.recordOfType2;
    MarkShownRows();
    MarkColumn77();
    Shared.WindowBlock.fill(0);
    Long record = 10;
    ScrollRedrawFrom(2, record);
    EXPECT_EQ(record, 0) << "the chain ended";
    EXPECT_EQ(ShownRecords(), Range(1, 2) + Range(10, 20));
    EXPECT_EQ(Shared.WindowBlock[1], c.firstCleared == 0 ? 0 : 6);
    for (int row = kTop; row <= kBottom; ++row) {
      SCOPED_TRACE(row);
      const std::string shown = WindowText(row).substr(0, 6);
      if (row < 7) {
        EXPECT_EQ(shown, "#ob " + JobName(row - 4).substr(4)) << "kept";
      } else if (row <= 17) {
        EXPECT_EQ(shown, JobName(row + 3)) << "drawn";
      } else {
        EXPECT_EQ(shown, "#ob " + JobName(row - 4).substr(4)) << "left as it stood";
      }
      EXPECT_EQ(Column77Marked(row), c.firstCleared == 0 || row < c.firstCleared || row > 17);
    }
  }
}

TEST_F(ScrollListTest, ListsKeepTheirOwnState) {
  WriteChain(20);
  ShowListAt(1, 3);
  UseJobsInList(1);
  // The scroll functions work on the list chosen here, so this must precede ScrollShowFrom.
  ScrollCurrentList = 1;
  ScrollWindow[1] = ScrollWindowRect{22, 1, 23, 78};
  ScrollLineHeight[1][1] = {1, 1};
  Long record = 10;
  ScrollShowFrom(record);
  ScrollCursor[1] = 2;
  ScrollCursorDown();
  // The second window holds two entries, 10 and 11; down from the last one scrolls it to 11 and
  // 12.
  EXPECT_EQ(ScrollEntries[1][1].record, 11);
  EXPECT_EQ(ScrollEntries[1][2].record, 12);

  ScrollCurrentList = 0;
  EXPECT_EQ(ShownRecords(), Range(1, 16));
  EXPECT_EQ(ScrollCursor[0], 3);
  // Nothing was redrawn after switching back, so this shows that scrolling the other list left
  // this window's rows alone.
  EXPECT_EQ(WindowText(20).substr(0, 6), "Job 16");
}

}  // namespace
