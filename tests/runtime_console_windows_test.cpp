// Windows, the window service, colours and plain output: what a window
// covers comes back, scrolling moves exactly the working area, and texts
// land where the program's two coordinate systems say.
#include <gtest/gtest.h>

#include <string>

#include "rtlib/rtlib.h"
#include "runtime/console/console.h"
#include "runtime/testing/testing.h"

namespace {

using runtime::screen;

// Runs the window service, the window stack and the text output against the library's screen and
// then compares single cells or whole rows. Parameters travel through the shared WindowBlock: slot
// 1 takes the function, 2 to 5 the working area, 9 and 10 the colours, 13 and 14 the scroll
// direction and line count, 16 the fill character. The slots keep their values between calls, so a
// test that relies on a slot has to know who set it last. Cells, windows and areas count from 0,
// PrintAt counts from 1. SetUp starts the library anew for each test and TearDown stops it.
class Windows : public ::testing::Test {
 protected:
  void SetUp() override { runtime::StartForTest({}); }
  void TearDown() override { runtime::StopForTest(); }

  // Takes the row counted from 0; trailing blanks are not part of the result, so a cleared row
  // compares equal to "".
  static std::string Row(int row) { return runtime::ScreenRowUtf8(row); }

  // Rows 0..9 hold "row0 ..." so that moves and restores can be seen.
  static void FillRows() {
    for (int row = 0; row < 10; ++row) {
      PrintAt("row" + std::to_string(row) + " abcdefghij", static_cast<Int16>(row + 1), 1, 7);
    }
  }

  // The result starts at 99, so a service call that leaves it untouched fails here as well.
  static void Service(Int16 function) {
    Shared.WindowBlock[1] = function;
    Int16 result = 99;
    WindowService(result);
    EXPECT_EQ(result, 0);
  }

  // All four bounds are inclusive: SetArea(2, 0, 5, 5) covers rows 2 to 5 and columns 0 to 5. Slot
  // 1 holds 18 afterwards, so the next call has to set its own function.
  static void SetArea(Int16 top, Int16 left, Int16 bottom, Int16 right) {
    Shared.WindowBlock[2] = top;
    Shared.WindowBlock[3] = left;
    Shared.WindowBlock[4] = bottom;
    Shared.WindowBlock[5] = right;
    Service(18);
  }
};

// Keeps a copy of the whole screen before each window, so that each close can be compared with
// exactly the state below it.
TEST_F(Windows, ClosingWindowsRestoresEverythingTheyCoveredInOrder) {
  FillRows();
  screen().cursorRow = 3;
  screen().cursorCol = 4;
  screen().cursorVisible = true;
  const runtime::Screen before = screen();
  OpenWindow(1, 2, 6, 20, 0, 3, 1, "Optionen");
  EXPECT_EQ(Row(1).substr(0, 2), "ro");
  EXPECT_NE(Row(1).find("Optionen"), std::string::npos);
  EXPECT_EQ(runtime::screen().at(1, 2).ch, 0xDA);
  EXPECT_EQ(runtime::screen().at(1, 20).ch, 0xBF);
  EXPECT_EQ(runtime::screen().at(6, 2).ch, 0xC0);
  EXPECT_EQ(runtime::screen().at(6, 20).ch, 0xD9);
  EXPECT_EQ(runtime::screen().at(3, 2).ch, 0xB3);
  // The attribute is background times 16 plus foreground: 3 * 16 + 0 gives 0x30.
  EXPECT_EQ(runtime::screen().at(3, 10), (runtime::Cell{' ', 0x30}));
  const runtime::Screen withFirst = screen();
  OpenWindow(4, 10, 12, 40, 15, 1, 0, "");
  EXPECT_EQ(runtime::screen().at(4, 10), (runtime::Cell{' ', 0x1F}));
  EXPECT_EQ(runtime::screen().at(12, 40), (runtime::Cell{' ', 0x1F})) << "frame 0 draws no box";
  // Changed while windows are open, so the check at the end can tell a restored cursor from one
  // that was merely left alone.
  screen().cursorVisible = false;
  CloseWindow();
  EXPECT_EQ(screen().cells, withFirst.cells);
  CloseWindow();
  EXPECT_EQ(screen().cells, before.cells);
  EXPECT_EQ(screen().cursorRow, 3);
  EXPECT_EQ(screen().cursorCol, 4);
  EXPECT_TRUE(screen().cursorVisible);
  CloseWindow();  // none open: nothing happens
  EXPECT_EQ(screen().cells, before.cells);
}

// The window asks for row 30 and column 90; its lower right corner has to land on 24, 79, the last
// cell. An empty screen reads as 25 empty rows joined by 24 line ends.
TEST_F(Windows, WindowOutsideTheScreenIsClippedToIt) {
  OpenWindow(20, 70, 30, 90, 0, 3, 1, "");
  EXPECT_EQ(runtime::screen().at(24, 79).ch, 0xD9);
  EXPECT_EQ(runtime::screen().at(20, 70).ch, 0xDA);
  CloseWindow();
  EXPECT_EQ(runtime::ScreenUtf8(), std::string(24, '\n'));
}

TEST_F(Windows, LongTitleIsCutToTheFrame) {
  // The frame is ten cells wide; its two corners leave eight for the title, so "Mandante" remains.
  OpenWindow(0, 0, 3, 9, 0, 3, 1, "Mandantenauswahl");
  // clang-format off
  EXPECT_EQ(runtime::screen().RowText(0).substr(0, 10), "\xDA" "Mandante\xBF");
  // clang-format on
}

TEST_F(Windows, ServiceScrollsOnlyTheWorkingAreaAndFillsInTheBlockColours) {
  FillRows();
  // Only columns 0 to 5 move, which is "row3 a" and the like. The tail "bcdefghij" stays, and as
  // it is the same in every row, a moved row still reads as a whole one.
  SetArea(2, 0, 5, 5);
  Shared.WindowBlock[9] = 14;
  Shared.WindowBlock[10] = 1;
  Shared.WindowBlock[13] = 1;
  Shared.WindowBlock[14] = 1;
  Shared.WindowBlock[16] = 32;
  Service(8);
  EXPECT_EQ(Row(1), "row1 abcdefghij");
  EXPECT_EQ(Row(2), "row3 abcdefghij");
  EXPECT_EQ(Row(4), "row5 abcdefghij");
  EXPECT_EQ(Row(5), "      bcdefghij");
  EXPECT_EQ(runtime::screen().at(5, 0).attr, 0x1E);
  EXPECT_EQ(Row(6), "row6 abcdefghij");
  // Direction 2 moves down: rows 2 and 3 go to 4 and 5, and the two rows they leave are filled.
  Shared.WindowBlock[13] = 2;
  Shared.WindowBlock[14] = 2;
  Service(8);
  EXPECT_EQ(Row(2), "      bcdefghij");
  EXPECT_EQ(Row(3), "      bcdefghij");
  EXPECT_EQ(Row(4), "row3 abcdefghij");
  EXPECT_EQ(Row(5), "row4 abcdefghij");
  EXPECT_EQ(Shared.WindowBlock[9], 14);
}

TEST_F(Windows, ServiceScrollingByTheWholeHeightOrMoreClearsTheArea) {
  FillRows();
  SetArea(0, 0, 2, 79);
  Shared.WindowBlock[13] = 1;
  // Nine lines in an area of three rows: nothing is left to move, and no row outside may be
  // touched.
  Shared.WindowBlock[14] = 9;
  Shared.WindowBlock[16] = 32;
  Service(8);
  EXPECT_EQ(Row(0), "");
  EXPECT_EQ(Row(2), "");
  EXPECT_EQ(Row(3), "row3 abcdefghij");
}

TEST_F(Windows, ServiceClearsTheWorkingAreaWithTheFillCharacter) {
  FillRows();
  // Columns 3 and 4 hold the digit and the blank of "row1 abcdefghij", which gives
  // "row**abcdefghij".
  SetArea(1, 3, 2, 4);
  Shared.WindowBlock[9] = 0;
  Shared.WindowBlock[10] = 3;
  Shared.WindowBlock[16] = '*';
  Service(6);
  EXPECT_EQ(Row(0), "row0 abcdefghij");
  EXPECT_EQ(Row(1), "row**abcdefghij");
  EXPECT_EQ(Row(2), "row**abcdefghij");
  EXPECT_EQ(runtime::screen().at(1, 3).attr, 0x30);
  Shared.WindowBlock[1] = 77;
  // Starts at 0 here, since an untouched result must not pass for a refusal.
  Int16 result = 0;
  WindowService(result);
  EXPECT_NE(result, 0) << "an unknown function is not done";
}

TEST_F(Windows, ClosingAWindowGivesBackTheWorkingAreaItFound) {
  FillRows();
  SetArea(0, 0, 0, 79);
  OpenWindow(5, 15, 10, 63, 0, 3, 1, "Textsuche");
  SetArea(6, 16, 9, 62);
  CloseWindow();
  // The area is not set again before this clear, so the service has to work on the one CloseWindow
  // brought back: row 0 goes blank and row 1 stays.
  Shared.WindowBlock[1] = 6;
  Shared.WindowBlock[16] = 32;
  Int16 result = 0;
  WindowService(result);
  EXPECT_EQ(Row(0), "");
  EXPECT_EQ(Row(1), "row1 abcdefghij");
}

struct ColourCase {
  Int16 foreground, background;
  Int16 attribute, clampedForeground, clampedBackground;
};

TEST_F(Windows, ColourAttributeClampsAndWritesTheColoursBack) {
  const ColourCase cases[] = {
      {7, 0, 0x07, 7, 0},   {14, 1, 0x1E, 14, 1}, {15, 7, 0x7F, 15, 7},
      {16, 8, 0x7F, 15, 7}, {-1, -3, 0x00, 0, 0}, {0, 3, 0x30, 0, 3},
  };
  for (const auto& c : cases) {
    // Copies, because ColourAttribute writes the clamped values back: 16 and 8 become 15 and 7,
    // and the attribute 0x7F.
    Int16 fg = c.foreground;
    Int16 bg = c.background;
    EXPECT_EQ(ColourAttribute(fg, bg), c.attribute) << c.foreground << "/" << c.background;
    EXPECT_EQ(fg, c.clampedForeground);
    EXPECT_EQ(bg, c.clampedBackground);
  }
}

TEST_F(Windows, ColourClassesAreDistinctAndReadable) {
  for (const Int16 colourClass : {Int16{1}, Int16{2}, Int16{3}}) {
    EXPECT_NE(ClassForeground(colourClass), ClassBackground(colourClass)) << colourClass;
  }
  EXPECT_NE(ClassBackground(1) * 16 + ClassForeground(1), ClassBackground(2) * 16 + ClassForeground(2));
  EXPECT_NE(ClassBackground(2), ClassBackground(3)) << "windows stand out from the mask";
}

TEST_F(Windows, PrintAtCountsFromOneAndIsClippedAtTheEdge) {
  PrintAt("abc", 1, 1, 0x1E);
  // Column 79 counted from 1 is cell 78, so two cells are left and "z" is dropped instead of
  // wrapping.
  PrintAt("xyz", 25, 79, 7);
  PrintAt("lost", 26, 1, 7);
  PrintAt("lost", 0, 1, 7);
  PrintAt(" 12...", 24, 21, 0x30);
  EXPECT_EQ(Row(0), "abc");
  EXPECT_EQ(runtime::screen().at(0, 0).attr, 0x1E);
  EXPECT_EQ(Row(24), std::string(78, ' ') + "xy");
  EXPECT_EQ(Row(23), std::string(20, ' ') + " 12...");
}

TEST_F(Windows, PrintTextWritesAtTheCursorAndRingsForTheBellCharacter) {
  screen().cursorRow = 2;
  screen().cursorCol = 5;
  PrintText(Shared.BellText);
  PrintText("ab");
  // The bell character rings but takes no cell: four letters from column 5 leave the cursor at 9.
  PrintText("\acd");
  EXPECT_EQ(runtime::BellCount(), 2);
  EXPECT_EQ(Row(2), "     abcd");
  EXPECT_EQ(screen().cursorCol, 9);
  Beep();
  EXPECT_EQ(runtime::BellCount(), 3);
}

TEST_F(Windows, ClearScreenUsesTheColoursOfColourClassAndHidesTheCursor) {
  FillRows();
  screen().cursorVisible = true;
  Shared.ColourClass = 3;
  ClearScreen(1);
  EXPECT_EQ(runtime::ScreenUtf8(), std::string(24, '\n'));
  // Foreground in the low four bits, background above them.
  const auto attr = static_cast<std::uint8_t>(ClassForeground(3) | (ClassBackground(3) << 4));
  EXPECT_EQ(runtime::screen().at(0, 0).attr, attr);
  EXPECT_EQ(runtime::screen().at(24, 79).attr, attr);
  EXPECT_FALSE(screen().cursorVisible);
}

TEST_F(Windows, StatusTextUsesRow23AndAnEmptyTextClearsIt) {
  PrintAt("x", 24, 1, 7);
  // clang-format off
  ShowStatusText("\x9A" "bertrage Fax - (Meier)");
  EXPECT_EQ(Row(23), "x\xC3\x9C" "bertrage Fax - (Meier)");
  // clang-format on
  EXPECT_EQ(runtime::screen().at(23, 1).attr, ClassForeground(2) | (ClassBackground(2) << 4));
  // The text starts in column 1 and is cut to 78 characters, so column 0 and column 79 both stay
  // as they are.
  ShowStatusText(std::string(100, 'y'));
  EXPECT_EQ(Row(23), "x" + std::string(78, 'y'));
  ShowStatusText("");
  EXPECT_EQ(Row(23), "x");
  // The cleared line goes back to the background of class 3, not the class 2 that a shown text
  // uses.
  EXPECT_EQ(runtime::screen().at(23, 1).attr >> 4, ClassBackground(3));
}

}  // namespace
