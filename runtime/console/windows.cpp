// windows.cpp - colours, drawing, the window stack and the window service.
//
// Attributes are DOS bytes: foreground in the low four bits, background in
// bits 4 to 6.  The colour classes the program names:
//   class 1  list and form values   yellow on blue
//   class 2  windows, status line   black on cyan
//   class 3  mask texts             white on blue
// and one highlight of the library's own, black on light grey, for the field
// being edited, a list's bar and the chosen line of a menu.  Any other
// class number draws like class 1.
//
// A window saves the cells beneath it (and the cursor and the window
// service's working area) when it opens and puts them back when it closes,
// so the program never has to redraw what a window covered.
#include <algorithm>
#include <chrono>
#include <utility>
#include <vector>

#include "rtlib/rtlib.h"
#include "runtime/console/console.h"
#include "runtime/console/consoleops.h"

namespace runtime {

namespace {

// Draws into the shared screen's grid of character and attribute cells and keeps a stack of
// windows over it. Text, fills and boxes go through PutText and FillArea, which clip to the
// screen; the terminal sees the cells only when the backend presents them, and here PrintAt alone
// triggers that, through PresentNowAndThen. OpenWindow saves cells, cursor and working area before
// it paints, and CloseWindow undoes this for the newest window, so windows close in reverse order
// of opening. WindowService fills or scrolls the working area as the shared WindowBlock asks.
struct ClassColours {
  int foreground;
  int background;
};

ClassColours ColoursOfClass(int colourClass) {
  switch (colourClass) {
    case 2: return {0, 3};
    case 3: return {15, 1};
    default: return {14, 1};
  }
}

// Edges are 0-based and inclusive, so one row has top == bottom. The default is the whole screen,
// which is where the service works until function 18 narrows it.
struct Area {
  int top = 0;
  int left = 0;
  int bottom = kRows - 1;
  int right = kCols - 1;
};

struct Window {
  SavedArea saved;
  Area workArea;  // the service's area when the window opened
};

struct WindowState {
  std::vector<Window> stack;
  Area workArea;
};

// The one window state, built on the first call; the stack and the service's current area live
// here between calls.
WindowState& Windows() {
  static WindowState state;
  return state;
}

int Clamp(int value, int low, int high) { return std::max(low, std::min(value, high)); }

// Clamps first, then swaps reversed edges: top 10 and bottom 5 become 5..10. The result therefore
// holds at least one cell and lies on the screen, which ScrollArea needs because it indexes the
// rows without a check.
Area ClampArea(int top, int left, int bottom, int right) {
  Area area{Clamp(top, 0, kRows - 1), Clamp(left, 0, kCols - 1), Clamp(bottom, 0, kRows - 1),
            Clamp(right, 0, kCols - 1)};
  if (area.top > area.bottom) std::swap(area.top, area.bottom);
  if (area.left > area.right) std::swap(area.left, area.right);
  return area;
}

std::uint8_t FillCharacter(Int16 value) {
  return (value <= 0 || value > 255) ? std::uint8_t{' '} : static_cast<std::uint8_t>(value);
}

std::uint8_t BlockAttribute() {
  // Local copies, because ColourAttribute writes the clamped values back through its references;
  // the caller's block keeps what it held.
  Int16 foreground = Shared.WindowBlock[9];
  Int16 background = Shared.WindowBlock[10];
  return static_cast<std::uint8_t>(ColourAttribute(foreground, background));
}

// Direction 1 moves the content up, 2 moves it down, and any other value does nothing. Only the
// columns of the area move.
void ScrollArea(const Area& area, int direction, int lines, std::uint8_t fill, std::uint8_t attr) {
  const int height = area.bottom - area.top + 1;
  if (lines <= 0) return;
  // A count of the full height or more leaves no row to copy, so the fill below blanks the whole
  // area.
  lines = std::min(lines, height);
  auto& cells = screen().cells;
  if (direction == 1) {
    // Runs from the top so that each row is read before it is overwritten. With rows 2..6 and 2
    // lines, rows 4, 5, 6 go to 2, 3, 4, and rows 5..6 are filled.
    for (int row = area.top; row + lines <= area.bottom; ++row) {
      std::copy(cells[row + lines].begin() + area.left, cells[row + lines].begin() + area.right + 1,
                cells[row].begin() + area.left);
    }
    FillArea(area.bottom - lines + 1, area.left, area.bottom, area.right, fill, attr);
  } else if (direction == 2) {
    // The mirror case has to run from the bottom, or the first rows copied would be repeated down
    // the area.
    for (int row = area.bottom; row - lines >= area.top; --row) {
      std::copy(cells[row - lines].begin() + area.left, cells[row - lines].begin() + area.right + 1,
                cells[row].begin() + area.left);
    }
    FillArea(area.top, area.left, area.top + lines - 1, area.right, fill, attr);
  }
}

}  // namespace

std::uint8_t MakeAttribute(int foreground, int background) {
  // Out-of-range colours go to the nearest limit, so neither spills into the other's bits: 15 on 1
  // gives 15 + 16 = 31.
  return static_cast<std::uint8_t>(Clamp(foreground, 0, 15) | (Clamp(background, 0, 7) << 4));
}

std::uint8_t ClassAttribute(int colourClass) {
  const ClassColours colours = ColoursOfClass(colourClass);
  return MakeAttribute(colours.foreground, colours.background);
}

std::uint8_t HighlightAttribute() { return MakeAttribute(0, 7); }

// The screen is drawn cell by cell some ten thousand times before the first
// frame: the rows are taken once, not the screen once per cell.
void PutText(int row, int col, const std::string& cp437, std::uint8_t attr) {
  if (row < 0 || row >= kRows) return;
  auto& cells = screen().cells[row];
  const long size = static_cast<long>(cp437.size());
  const long end = std::min<long>(size, long{kCols} - col);
  // Clips both sides without shifting the text: at column -2, "ABCDE" starts with its C in column
  // 0.
  for (long i = std::max<long>(0, -long{col}); i < end; ++i) {
    cells[col + i] = Cell{static_cast<std::uint8_t>(cp437[i]), attr};
  }
}

void FillArea(int top, int left, int bottom, int right, std::uint8_t ch, std::uint8_t attr) {
  const int from = std::max(left, 0);
  const int to = std::min(right, kCols - 1);
  // Guards std::fill against a reversed range; reversed rows simply make the loop run zero times.
  // Unlike ClampArea, nothing is swapped here.
  if (from > to) return;
  Screen& theScreen = screen();
  for (int row = std::max(top, 0); row <= std::min(bottom, kRows - 1); ++row) {
    std::fill(theScreen.cells[row].begin() + from, theScreen.cells[row].begin() + to + 1, Cell{ch, attr});
  }
}

void DrawBox(int top, int left, int bottom, int right, std::uint8_t attr, const std::string& title) {
  // A frame needs two rows and two columns; anything smaller is not drawn.
  if (bottom <= top || right <= left) return;
  const int inner = right - left - 1;
  PutText(top, left, "\xDA" + std::string(inner, '\xC4') + "\xBF", attr);
  PutText(bottom, left, "\xC0" + std::string(inner, '\xC4') + "\xD9", attr);
  for (int row = top + 1; row < bottom; ++row) {
    PutText(row, left, "\xB3", attr);
    PutText(row, right, "\xB3", attr);
  }
  if (title.empty() || inner < 1) return;
  // The title gets a blank on each side only if both fit. With inner 10, "Log" becomes 5
  // characters and starts at left + 3; a title of 9 goes in bare, and one of 12 is cut to 10.
  std::string shown = static_cast<int>(title.size()) + 2 <= inner ? " " + title + " " : title;
  if (static_cast<int>(shown.size()) > inner) shown.resize(inner);
  PutText(top, left + 1 + (inner - static_cast<int>(shown.size())) / 2, shown, attr);
}

// Limits output to one frame per 50 ms, so a run of PrintAt calls does not send a frame for each.
// A skipped call schedules nothing: its text stays in the cells until a later Present.
void PresentNowAndThen() {
  using Clock = std::chrono::steady_clock;
  static Clock::time_point last{};
  const auto now = Clock::now();
  if (now - last < std::chrono::milliseconds(50)) return;
  last = now;
  backend().Present(screen());
}

SavedArea::SavedArea(int top, int left, int bottom, int right)
    : top_(std::max(top, 0)),
      left_(std::max(left, 0)),
      bottom_(std::min(bottom, kRows - 1)),
      right_(std::min(right, kCols - 1)),
      cursorRow_(screen().cursorRow),
      cursorCol_(screen().cursorCol),
      cursorVisible_(screen().cursorVisible) {
  // An area wholly off the screen saves no cells, but the cursor is still kept and put back.
  if (left_ > right_ || top_ > bottom_) return;
  cells_.reserve(static_cast<std::size_t>(bottom_ - top_ + 1) * static_cast<std::size_t>(right_ - left_ + 1));
  for (int row = top_; row <= bottom_; ++row) {
    const auto& cells = screen().cells[row];
    cells_.insert(cells_.end(), cells.begin() + left_, cells.begin() + right_ + 1);
  }
}

SavedArea::SavedArea(SavedArea&& other) noexcept
    : top_(other.top_),
      left_(other.left_),
      bottom_(other.bottom_),
      right_(other.right_),
      cells_(std::move(other.cells_)),
      cursorRow_(other.cursorRow_),
      cursorCol_(other.cursorCol_),
      cursorVisible_(other.cursorVisible_),
      restored_(other.restored_) {
  // Ownership of the restore moves with the cells. Without this, the emptied source would paint
  // from an empty vector when destroyed, for instance when the window stack grows.
  other.restored_ = true;
}

SavedArea::~SavedArea() { Restore(); }

void SavedArea::Restore() {
  if (restored_) return;
  // Makes the restore happen once: after an explicit Restore, the destructor does nothing.
  restored_ = true;
  // With reversed columns the unsigned width would be wrong, and there are no cells to copy.
  if (left_ <= right_) {
    const std::size_t width = static_cast<std::size_t>(right_ - left_ + 1);
    for (int row = top_; row <= bottom_; ++row) {
      const auto saved = cells_.begin() + static_cast<long>(static_cast<std::size_t>(row - top_) * width);
      std::copy(saved, saved + static_cast<long>(width), screen().cells[row].begin() + left_);
    }
  }
  screen().cursorRow = cursorRow_;
  screen().cursorCol = cursorCol_;
  screen().cursorVisible = cursorVisible_;
}

int OpenWindowCount() { return static_cast<int>(Windows().stack.size()); }

void ResetWindows() {
  auto& windows = Windows();
  // Dropping the saved areas must not paint them back over a fresh screen.
  while (!windows.stack.empty()) {
    Window window = std::move(windows.stack.back());
    windows.stack.pop_back();
    SavedArea forgotten = std::move(window.saved);
    (void)forgotten;
  }
  windows.workArea = Area{};
}

}  // namespace runtime

using runtime::Windows;

void OpenWindow(Int16 top, Int16 left, Int16 bottom, Int16 right, Int16 foreground, Int16 background, Int16 frame,
                const Text& title) {
  const runtime::Area area = runtime::ClampArea(top, left, bottom, right);
  // Must come before the fill and the frame, or the window would save its own picture.
  runtime::SavedArea saved(area.top, area.left, area.bottom, area.right);
  auto& windows = Windows();
  windows.stack.push_back(runtime::Window{std::move(saved), windows.workArea});
  const std::uint8_t attr = runtime::MakeAttribute(foreground, background);
  runtime::FillArea(area.top, area.left, area.bottom, area.right, ' ', attr);
  if (frame != 0) runtime::DrawBox(area.top, area.left, area.bottom, area.right, attr, title);
}

void CloseWindow() {
  auto& windows = Windows();
  if (windows.stack.empty()) return;
  runtime::Window window = std::move(windows.stack.back());
  windows.stack.pop_back();
  window.saved.Restore();
  // Undoes any function 18 call made while the window was open.
  windows.workArea = window.workArea;
}

void WindowService(Int16& result) {
  auto& block = Shared.WindowBlock;
  auto& windows = Windows();
  result = 0;
  switch (block[1]) {
    // These coordinates are 0-based, as in OpenWindow, while PrintAt counts from 1.
    case 18: windows.workArea = runtime::ClampArea(block[2], block[3], block[4], block[5]); break;
    case 6: {
      const runtime::Area& area = windows.workArea;
      runtime::FillArea(area.top, area.left, area.bottom, area.right, runtime::FillCharacter(block[16]),
                        runtime::BlockAttribute());
      break;
    }
    case 8:
      runtime::ScrollArea(windows.workArea, block[13], block[14], runtime::FillCharacter(block[16]),
                          runtime::BlockAttribute());
      break;
    default:
      result = -1;  // a function this service does not have
      break;
  }
}

Int16 ClassForeground(Int16 colourClass) { return static_cast<Int16>(runtime::ColoursOfClass(colourClass).foreground); }

Int16 ClassBackground(Int16 colourClass) { return static_cast<Int16>(runtime::ColoursOfClass(colourClass).background); }

// Also corrects the caller's variables: 20 and 9 come back as 15 and 7, and the result is 127.
Int16 ColourAttribute(Int16& foreground, Int16& background) {
  foreground = static_cast<Int16>(runtime::Clamp(foreground, 0, 15));
  background = static_cast<Int16>(runtime::Clamp(background, 0, 7));
  return static_cast<Int16>(foreground | (background << 4));
}

void PrintAt(const Text& text, Int16 row, Int16 column, Int16 attribute) {
  runtime::PutText(row - 1, column - 1, text, static_cast<std::uint8_t>(attribute & 0xFF));
  runtime::PresentNowAndThen();
}

// Prints at the cursor in the current colour class and stays on its row: there is no wrapping, and
// a line feed is drawn as a character.
void PrintText(const Text& text) {
  auto& theScreen = runtime::screen();
  const std::uint8_t attr = runtime::ClassAttribute(Shared.ColourClass);
  for (const char c : text) {
    if (c == '\a') {
      runtime::backend().Bell();
      continue;
    }
    // Continues rather than stops, so a bell later in the text still sounds.
    if (theScreen.cursorCol >= runtime::kCols) continue;
    runtime::PutText(theScreen.cursorRow, theScreen.cursorCol, std::string(1, c), attr);
    // The cursor halts on the last column, where further characters overwrite one another.
    if (theScreen.cursorCol < runtime::kCols - 1) ++theScreen.cursorCol;
  }
}

void Beep() { runtime::backend().Bell(); }

// The cursor is hidden but not moved, and the window stack is kept, so closing a window afterwards
// still paints back the cells it saved.
void ClearScreen(Int16 mode) {
  (void)mode;  // the program clears the whole screen only
  runtime::FillArea(0, 0, runtime::kRows - 1, runtime::kCols - 1, ' ', runtime::ClassAttribute(Shared.ColourClass));
  runtime::screen().cursorVisible = false;
}
