// textviewer.h - the text viewer (STVIEW of the suite): a text file shown in a
// screen window, paged, shifted sideways, searched, and walked page mark by
// page mark.  The library's text-browse engine (BrowseText) draws the lines
// and scrolls; the viewer owns the window, the file, the buffer and the
// search.
#pragma once

#include "rtlib/rtlib.h"

// top, left, bottom, right: the window counted from 0; on return the text
// area in PrintAt coordinates (from 1).  An empty title opens the window
// without a frame.  A missing, unreadable or tiny file shows nothing.
void ViewTextFile(const Text& fileName, Int16& top, Int16& left, Int16& bottom, Int16& right, Int16& foreground,
                  Int16& background, const Text& title);

// Search options.
inline constexpr Int16 kSearchExactCase = 1;
inline constexpr Int16 kSearchWholeWord = 2;
inline constexpr Int16 kSearchPageMark = 4;

// Character 249 ends the line that closes a page.
inline const Text kPageMark = "\xF9\r\n";

// The search window: true when a search is to run with term and options.
// ask 0 (F3) repeats the current search without asking when there is one.
Int16 SearchDialog(Text& term, Int16& options, Int16 ask);
// Position (from 1) of the first match at or after start, 0 if none; hit is
// the matched text as it stands in the file.  Whole-word search wraps term.
// Both searches end the text at its first Ctrl-Z, as the viewer shows it.
Long FindForward(Int16 file, Text& term, Long& start, Int16 options, Text& hit);
// Position (from 1) of the last exact match lying wholly before start, 0 if none.
Long FindBackward(Int16 file, const Text& term, Long& start);
// Brings the hit's line to the top, shifts until its end is in view, and
// draws it inverted.
void ShowSearchHit(TextViewState& state, TextViewBuffer& buffer, Long position, const Text& hit);
// File offset just after the first line feed at or after buffer offset topLine.
Long NextLineStart(Int16 topLine, Long base, const TextViewBuffer& buffer);
Long BufferToFileOffset(Long k, Long base);
