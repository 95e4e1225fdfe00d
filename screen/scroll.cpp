// scroll.cpp - SCROLL: shows a window-sized slice of a chain of records and
// moves it through the chain.
//
// The module owns the tables of six independent lists; every operation works
// on the list ScrollCurrentList selects.  It never looks inside a record: the
// list's user, through ScrollUsers, answers for the neighbours, the line type
// and the drawing.  Moving the slice scrolls the
// screen area through the library's window service, so that a step draws only
// the entry that comes into view; only ScrollShowFrom (and through it the page
// operations) clears the window and draws every entry.
//
// Window service block, as the library reads it: [1] the function (18 set the
// working area from [2..5], 6 clear it, 8 scroll it), [9]/[10] the colours,
// [13] the direction (1 up, 2 down), [14] the number of lines, [16] the fill
// character.  Elements not named for a function keep what they held; the note
// display reads [9] and [10] afterwards as its colours.
#include "screen/scroll.h"

#include <algorithm>

Int16 ScrollCurrentList = 0;
std::array<std::array<std::array<Int16, 2>, kScrollLineTypes + 1>, kScrollLists> ScrollLineHeight{};
std::array<ScrollWindowRect, kScrollLists> ScrollWindow{};
std::array<Int16, kScrollLists> ScrollCount{};
std::array<std::array<ScrollEntry, kScrollSlots + 1>, kScrollLists> ScrollEntries{};
std::array<Int16, kScrollLists> ScrollCursor{};
std::array<ScrollListUser, kScrollLists> ScrollUsers{};

namespace {

constexpr Int16 kSetArea = 18;
constexpr Int16 kClearArea = 6;
constexpr Int16 kScrollArea = 8;
constexpr Int16 kDirectionUp = 1;
constexpr Int16 kDirectionDown = 2;
constexpr Int16 kFillBlank = 32;

// The current list's pieces of state, so that the algorithms read as written.
const ScrollWindowRect& Window() { return ScrollWindow[ScrollCurrentList]; }
Int16& Count() { return ScrollCount[ScrollCurrentList]; }
Int16& Cursor() { return ScrollCursor[ScrollCurrentList]; }
ScrollEntry& Entry(int index) { return ScrollEntries[ScrollCurrentList][index]; }

Int16 HeightOfType(Int16 lineType) { return ScrollLineHeight[ScrollCurrentList][lineType][0]; }
Int16 HeightOfEntry(int index) { return HeightOfType(Entry(index).lineType); }
int WindowHeight() { return Window().bottom - Window().top + 1; }

int ShownHeight() {
  int sum = 0;
  for (int k = 1; k <= Count(); ++k) sum += HeightOfEntry(k);
  return sum;
}

// Slot n+1 must exist before an entry is appended; a window that holds more
// than the table could is the user's mistake, but must not write past it.
bool HasFreeSlot() { return Count() < kScrollSlots; }

void CallWindowService() {
  Int16 result = 0;
  WindowService(result);
}

void SetWorkingArea(Int16 top, Int16 left, Int16 bottom, Int16 right) {
  auto& block = Shared.WindowBlock;
  block[1] = kSetArea;
  block[2] = top;
  block[3] = left;
  block[4] = bottom;
  block[5] = right;
  CallWindowService();
}

void SetFillColours() {
  auto& block = Shared.WindowBlock;
  block[9] = ClassForeground(Shared.ColourClass);
  block[10] = ClassBackground(Shared.ColourClass);
  block[16] = kFillBlank;
}

void ClearWorkingArea() {
  SetFillColours();
  Shared.WindowBlock[1] = kClearArea;
  CallWindowService();
}

void ScrollWorkingArea(Int16 direction, int lines) {
  SetFillColours();
  auto& block = Shared.WindowBlock;
  block[1] = kScrollArea;
  block[13] = direction;
  block[14] = static_cast<Int16>(lines);
  CallWindowService();
}

// Working area from the entry's row down to the window's bottom.
void SelectAreaBelow(int index) {
  SetWorkingArea(ScrollEntryRow(static_cast<Int16>(index)), Window().left, Window().bottom, Window().right);
}

void SignalEndOfList() { PrintText(Shared.BellText); }

const ScrollListUser& User() { return ScrollUsers[ScrollCurrentList]; }

void DrawAt(int index) { User().drawEntry(ScrollEntryRow(static_cast<Int16>(index)), Entry(index)); }

void Append(Long record, Int16 lineType) {
  ++Count();
  Entry(Count()) = ScrollEntry{record, lineType};
  DrawAt(Count());
}

Long NextOf(Long record) { return User().nextRecord(record); }
Long PreviousOf(Long record) { return User().previousRecord(record); }
Int16 TypeOf(Long record) { return User().lineType(record); }

void ClampCursorTo(int limit) { Cursor() = static_cast<Int16>(std::min<int>(Cursor(), limit)); }

}  // namespace

Int16 ScrollEntryRow(Int16 index) {
  int row = Window().top;
  for (int k = 1; k < index; ++k) row += HeightOfEntry(k);
  return static_cast<Int16>(row);
}

Int16 ScrollEntryFits(Int16 lineType) {
  const bool fits = Window().top + ShownHeight() + HeightOfType(lineType) <= Window().bottom + 1;
  return fits ? kTrue : kFalse;
}

void ScrollSelectWindowArea() { SetWorkingArea(Window().top, Window().left, Window().bottom, Window().right); }

void ScrollClearWindow() {
  ScrollSelectWindowArea();
  ClearWorkingArea();
}

void ScrollClearLines(Int16 row, Int16 height) {
  SetWorkingArea(row, Window().left, static_cast<Int16>(row + height - 1), Window().right);
  ClearWorkingArea();
}

void ScrollShowFrom(Long& record) {
  ScrollClearWindow();
  Count() = 0;
  while (record != 0) {
    const Int16 lineType = TypeOf(record);
    if (!ScrollEntryFits(lineType) || !HasFreeSlot()) break;
    Append(record, lineType);
    record = NextOf(record);
  }
}

void ScrollFillBelow() {
  if (Count() == 0) return;
  for (;;) {
    const Long record = NextOf(Entry(Count()).record);
    if (record == 0) break;
    const Int16 lineType = TypeOf(record);
    if (!ScrollEntryFits(lineType) || !HasFreeSlot()) break;
    Append(record, lineType);
  }
}

void ScrollRemoveEntry(Int16 index, Int16 refill) {
  if (index < 1 || index > Count()) return;  // nothing shown there: nothing to take off
  SelectAreaBelow(index);
  ScrollWorkingArea(kDirectionUp, HeightOfEntry(index));
  --Count();
  for (int k = index; k <= Count(); ++k) Entry(k) = Entry(k + 1);
  if (refill) ScrollFillBelow();
  ClampCursorTo(Count());
}

void ScrollInsertEntry(Int16& index, Long record) {
  const Int16 lineType = TypeOf(record);
  // Entries leave at the top until the new one fits above the bottom at its place.
  while (index > 1 && ScrollEntryRow(index) + HeightOfType(lineType) > Window().bottom + 1) {
    ScrollRemoveEntry(1, kFalse);
    --index;
  }
  SelectAreaBelow(index);
  ScrollWorkingArea(kDirectionDown, HeightOfType(lineType));
  if (!HasFreeSlot()) --Count();  // the last entry would be pushed out of the table anyway
  index = std::min<Int16>(index, static_cast<Int16>(Count() + 1));
  for (int k = Count(); k >= index; --k) Entry(k + 1) = Entry(k);
  Entry(index) = ScrollEntry{record, TypeOf(record)};
  ++Count();

  int sum = 0;
  for (int k = 1; k <= Count(); ++k) {
    if (WindowHeight() < sum + HeightOfEntry(k)) {
      Count() = static_cast<Int16>(k - 1);
      break;
    }
    sum += HeightOfEntry(k);
  }
  DrawAt(index);
  Cursor() = std::min(index, Count());
}

void ScrollChangeLineType(Int16& index, Int16 lineType) {
  if (HeightOfType(lineType) == HeightOfEntry(index)) {
    Entry(index).lineType = lineType;
    DrawAt(index);
    return;
  }
  const Long record = Entry(index).record;
  ScrollRemoveEntry(index, kFalse);
  ScrollInsertEntry(index, record);
}

void ScrollRedrawFrom(Int16 keep, Long& record) {
  const Int16 oldCount = Count();
  Count() = keep;
  bool changed = false;
  while (record != 0) {
    const Int16 lineType = TypeOf(record);
    if (!ScrollEntryFits(lineType) || !HasFreeSlot()) break;
    if (oldCount > 0 && Entry(Count() + 1).lineType != lineType) changed = true;
    if (changed) ScrollClearLines(ScrollEntryRow(static_cast<Int16>(Count() + 1)), HeightOfType(lineType));
    Append(record, lineType);
    record = NextOf(record);
  }
}

void ScrollMakeRoomAtBottom(Int16 lineType) {
  const int total = ShownHeight();
  int removed = 0;
  int count = 0;
  for (int k = 1; k <= Count(); ++k) {
    removed += HeightOfEntry(k);
    ++count;
    if (WindowHeight() - total + removed >= HeightOfType(lineType)) break;
  }
  Count() = static_cast<Int16>(Count() - count);
  for (int k = 1; k <= Count(); ++k) Entry(k) = Entry(k + count);
  ScrollSelectWindowArea();
  ScrollWorkingArea(kDirectionUp, removed);
}

void ScrollMakeRoomAtTop(Int16 lineType) {
  int sum = HeightOfType(lineType);
  for (int k = 1; k <= Count(); ++k) {
    if (WindowHeight() < sum + HeightOfEntry(k)) {
      Count() = static_cast<Int16>(k - 1);
      break;
    }
    sum += HeightOfEntry(k);
  }
  if (!HasFreeSlot()) --Count();
  ++Count();
  for (int k = Count(); k >= 2; --k) Entry(k) = Entry(k - 1);
  ScrollSelectWindowArea();
  ScrollWorkingArea(kDirectionDown, HeightOfType(lineType));
}

void ScrollCursorDown() {
  if (Cursor() < Count()) {
    ++Cursor();
  } else {
    const Long record = NextOf(Entry(Count()).record);
    if (record == 0) {
      SignalEndOfList();
    } else {
      const Int16 lineType = TypeOf(record);
      if (!ScrollEntryFits(lineType) || !HasFreeSlot()) ScrollMakeRoomAtBottom(lineType);
      Append(record, lineType);
      Cursor() = Count();
    }
  }
  ScrollFillBelow();
}

void ScrollCursorUp() {
  if (Cursor() > 1) {
    --Cursor();
    return;
  }
  const Long record = PreviousOf(Entry(1).record);
  if (record == 0) {
    SignalEndOfList();
    return;
  }
  const Int16 lineType = TypeOf(record);
  ScrollMakeRoomAtTop(lineType);
  Entry(1) = ScrollEntry{record, lineType};
  DrawAt(1);
  Cursor() = 1;
}

void ScrollPageDown() {
  Long record = NextOf(Entry(Count()).record);
  if (record == 0) {
    SignalEndOfList();
    return;
  }
  ScrollShowFrom(record);
  ClampCursorTo(Count());
}

void ScrollPageUp() {
  Long record = PreviousOf(Entry(1).record);
  if (record == 0) {
    SignalEndOfList();
    return;
  }
  int sum = 0;
  Long first = 0;
  do {
    const Int16 height = HeightOfType(TypeOf(record));
    if (Window().top + height + sum > Window().bottom + 1) break;
    sum += height;
    first = record;
    record = PreviousOf(record);
  } while (record != 0);
  if (first == 0) return;  // not even one predecessor fits: keep the page rather than show none
  ScrollShowFrom(first);
  ClampCursorTo(Count());
}
