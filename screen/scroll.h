// scroll.h - SCROLL: a window-sized slice of a chain of records, moved through
// the chain.  It knows nothing of what a record holds; the user of each list
// hands in the neighbours, the line types and the drawing.  Up to six lists.
#pragma once

#include <array>

#include "rtlib/rtlib.h"

struct ScrollEntry {
  Long record = 0;
  Int16 lineType = 0;
};

struct ScrollWindowRect {
  Int16 top = 0, left = 0, bottom = 0, right = 0;
};

inline constexpr int kScrollLists = 6;
inline constexpr int kScrollSlots = 26;
inline constexpr int kScrollLineTypes = 50;

extern Int16 ScrollCurrentList;
extern std::array<std::array<std::array<Int16, 2>, kScrollLineTypes + 1>, kScrollLists>
    ScrollLineHeight;  // [list][type][0] = height
extern std::array<ScrollWindowRect, kScrollLists> ScrollWindow;
extern std::array<Int16, kScrollLists> ScrollCount;
extern std::array<std::array<ScrollEntry, kScrollSlots + 1>, kScrollLists> ScrollEntries;  // [list][1..26]
extern std::array<Int16, kScrollLists> ScrollCursor;

// What a list's user hands in: its chain, its line types and its drawing.
struct ScrollListUser {
  Long (*nextRecord)(Long& record) = nullptr;
  Long (*previousRecord)(Long& record) = nullptr;
  Int16 (*lineType)(Long& record) = nullptr;
  void (*drawEntry)(Int16 row, ScrollEntry& entry) = nullptr;
};
extern std::array<ScrollListUser, kScrollLists> ScrollUsers;

Int16 ScrollEntryRow(Int16 index);
Int16 ScrollEntryFits(Int16 lineType);
void ScrollSelectWindowArea();
void ScrollClearWindow();
void ScrollClearLines(Int16 row, Int16 height);
void ScrollShowFrom(Long& record);
void ScrollFillBelow();
void ScrollRemoveEntry(Int16 index, Int16 refill);
void ScrollInsertEntry(Int16& index, Long record);
void ScrollChangeLineType(Int16& index, Int16 lineType);
void ScrollRedrawFrom(Int16 keep, Long& record);
void ScrollCursorDown();
void ScrollCursorUp();
void ScrollPageDown();
void ScrollPageUp();
void ScrollMakeRoomAtTop(Int16 lineType);
void ScrollMakeRoomAtBottom(Int16 lineType);
