// textviewer.cpp - the text viewer with search (STVIEW of the suite).
//
// The viewer opens the file and its window, draws the frame's separator and
// the key help line, and leaves the lines and the scrolling keys to the
// library's text-browse engine.  The engine hands back the keys the viewer
// acts on: Tab and Shift-Tab shift the text sideways by 8 columns, F2 asks
// for a search and F3 repeats it, Ctrl-PgDn and Ctrl-PgUp jump to the next
// and previous page, Esc leaves.
//
// A forward search goes through the library's LocateInText, which reads the
// text once from the start on and compares it in place; the backward search
// for a page mark reads blocks of 4096 bytes through the file number, the
// blocks overlapping by the pattern's length so that a match across a block
// boundary is found.  A search starts on the second screen line, so F3 never
// finds the hit on the top line again, and it never wraps around to the
// beginning.  Like the engine, the searches see the text only up to its first
// Ctrl-Z.  The search term and its options live for one viewer call.
#include "screen/textviewer.h"

#include <algorithm>
#include <vector>

#include "screen/screencodes.h"

namespace {

constexpr Long kBlockSize = 4096;
constexpr Int16 kShiftStep = 8;

const Text kKeyHelp = " Esc=Ende  (Ctrl)PgUp/Dn=Bl\x84ttern  TAB=Tabulator  F2/F3=Suchen ";
const Text kNotFound = "Suchbegriff nicht gefunden.";
// F1: the viewer's keys under their German names.
const Text kViewerHelp =
    "Fax Ansicht#"
    "#"
    "\x18 \x19              Zeile bl\x84ttern#"
    "Bild \x18 Bild \x19    Seite bl\x84ttern#"
    "Strg+Bild \x18 \x19    vorige / n\x84" "chste Seitenmarke#"
    "Pos1 Ende        Anfang / Ende des Textes#"
    "Tab, S-Tab       Text um 8 Spalten verschieben#"
    "F2               Suchen#"
    "F3               Weitersuchen#"
    "Esc              Ende der Ansicht";
const Text kWordDelimiters = " ^*()[]-+=,;<>/\\\"";
const Text kAnswerYes = "j";

const Text& Answer(Int16 options, Int16 bit) {
  static const Text yes = "ja";
  static const Text no = "nein";
  return (options & bit) != 0 ? yes : no;
}

// ---------------------------------------------------------------------------
// The window and its decoration.

// The separator and the key help line on the last two rows inside the frame,
// when the window is high and wide enough for them.
void DrawKeyHelp(Int16& top, Int16& left, Int16& bottom, Int16& right, Int16& foreground, Int16& background) {
  const int inner = right - left - 1;
  if (bottom - top > 3 && static_cast<int>(kKeyHelp.size()) <= inner) {
    const Int16 attribute = ColourAttribute(foreground, background);
    PrintAt("\xC3" + Text(static_cast<std::size_t>(inner), '\xC4') + "\xB4", static_cast<Int16>(bottom - 1),
            static_cast<Int16>(left + 1), attribute);
    PrintAt(kKeyHelp, bottom, static_cast<Int16>(left + 2), attribute);
    bottom = static_cast<Int16>(bottom - 2);
  }
}

void OpenViewerWindow(Int16& top, Int16& left, Int16& bottom, Int16& right, Int16& foreground, Int16& background,
                      const Text& title) {
  if (!title.empty()) {
    OpenWindow(top, left, bottom, right, foreground, background, 1, title);
    DrawKeyHelp(top, left, bottom, right, foreground, background);
    top = static_cast<Int16>(top + 2);
    left = static_cast<Int16>(left + 2);
    return;
  }
  OpenWindow(top, left, bottom, right, foreground, background, 0, "");
  top = static_cast<Int16>(top + 1);
  left = static_cast<Int16>(left + 1);
  bottom = static_cast<Int16>(bottom + 1);
  right = static_cast<Int16>(right + 1);
}

// The file to show, open in binary mode; 0 when there is nothing to show.  A
// missing file shows nothing; a directory, a FIFO or a device of that name
// is said to be no file, so that the operator knows why nothing is shown.
Int16 OpenTextFile(const Text& fileName) {
  if (!FileExists(fileName)) {
    if (EntryExists(fileName)) {
      ShowMessageAt("Datei \xAF" + fileName + "\xAE#ist keine gew\x94hnliche Datei und kann nicht angezeigt werden!", 0,
                    0, -1);
    }
    return 0;
  }
  Int16 file = 0;
  Int16 error = 0;
  OpenFile(fileName, kModeBinary, 0, file, error);
  if (error != 0) return 0;
  if (FileLength(file) < 10) {
    CloseFile(file);
    return 0;
  }
  return file;
}

// ---------------------------------------------------------------------------
// Searching.

Text ReadBlock(Int16 file, Long first, Long last) {
  Text block(static_cast<std::size_t>(last - first + 1), '\0');
  const Long got = ReadBytes(file, first - 1, block.data(), static_cast<Long>(block.size()));
  block.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  return block;
}

// One search window: the operator's answers in working copies, kept only
// when the window is finished with a term.
struct SearchInput {
  Text term;
  Int16 options = 0;
};

void SetYesNoChoices() { Shared.ChoiceList = {"nein", "ja"}; }

void ShowSearchLabels(const SearchInput& input) {
  RunCode(TextCode(At(17, 6), "Suchen nach : " + input.term));
  SetYesNoChoices();
  RunCode(TextCode(At(17, 8), "Gross/Klein : " + Answer(input.options, kSearchExactCase)));
  RunCode(TextCode(At(17, 9), "Ganzes Wort : " + Answer(input.options, kSearchWholeWord)));
}

// A choice field of the window: field 2 the case, field 3 whole words.
void RunChoiceField(int field, SearchInput& input) {
  const Int16 bit = field == 2 ? kSearchExactCase : kSearchWholeWord;
  const Text code = field == 2 ? FieldCode(At(31, 8), FieldType::Characters, 4, FieldOptions::Marked)
                               : FieldCode(At(31, 9), FieldType::Characters, 6, FieldOptions::Marked);
  Shared.ChoiceListActive = kTrue;
  SetYesNoChoices();
  RunCode(code + Answer(input.options, bit));
  if (Shared.ExitKey != kKeyBack) {
    const bool yes = Shared.FieldText.substr(0, 1) == kAnswerYes;
    input.options = static_cast<Int16>(yes ? (input.options | bit) : (input.options & ~bit));
  }
  Shared.ChoiceListActive = 0;
}

// False when the operator left the window with Esc in the term field.
bool RunSearchFields(SearchInput& input) {
  for (int field = 1; field < 4;) {
    if (field == 1) {
      RunCode(FieldCode(At(31, 6), FieldType::Characters, 30, FieldOptions::Marked, input.term));
      if (Shared.ExitKey == kKeyBack) return false;
      input.term = Trim(Shared.FieldText);
    } else {
      RunChoiceField(field, input);
    }
    field += Shared.ExitKey == kKeyBack ? -1 : 1;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Showing a hit.

// The display column (from 1) of the byte `col` bytes into the top line, with
// the engine's tabs and carriage returns, so that the inverted hit covers the
// hit as the engine drew it.
Long DisplayColumn(const TextViewState& state, const TextViewBuffer& buffer, Long col) {
  Long column = 0;
  Long k = std::max<Long>(state.topLine, 0);
  for (Long i = 1; i < col; ++i, ++k) {
    if (k >= kBrowseBufferSize) {
      column += col - i;
      break;
    }
    if (buffer[k] == '\t') {
      column = (column / kBrowseTabWidth + 1) * kBrowseTabWidth;
    } else if (buffer[k] != '\r') {
      ++column;
    }
  }
  return column + 1;
}

// Swaps foreground and background: the old foreground's four bits become
// the background's three, the old background the foreground.
Int16 InvertedAttribute(Int16 attribute) {
  return static_cast<Int16>(((attribute & 240) / 16) | ((attribute & 7) * 16));
}

// Writes the hit at its column, cut to the text area: a hit that begins left
// of the shifted text shows only its visible part.
void DrawHit(const TextViewState& state, Long column, const Text& hit) {
  Long at = state.left + column - state.shift - 1;
  Text shown = hit;
  if (at < state.left) {
    const auto cut = static_cast<std::size_t>(state.left - at);
    shown = cut < shown.size() ? shown.substr(cut) : Text();
    at = state.left;
  }
  const Long room = state.right - at + 1;
  if (room <= 0 || shown.empty()) return;
  if (static_cast<Long>(shown.size()) > room) shown.resize(static_cast<std::size_t>(room));
  PrintAt(shown, state.top, static_cast<Int16>(at), InvertedAttribute(state.attribute));
}

// ---------------------------------------------------------------------------
// The keys the engine hands back.

struct ViewerSearch {
  Int16 file = 0;
  Text term;
  Int16 options = 0;
};

void Search(ViewerSearch& search, Int16 key, Int16& command, TextViewState& state, TextViewBuffer& buffer) {
  const Int16 ask = key == kBrowseF2 ? kTrue : kFalse;
  if (!SearchDialog(search.term, search.options, ask)) return;
  Long start = NextLineStart(state.topLine, state.base, buffer);
  Text term = search.term;
  Text hit;
  const Long found = FindForward(search.file, term, start, search.options, hit);
  if (found == 0) {
    ShowMessageAt(kNotFound, 0, 0, -1);
    command = 2;
    return;
  }
  ShowSearchHit(state, buffer, found, hit);
  command = 3;
}

void NextPage(Int16 file, Int16& command, TextViewState& state) {
  Long start = BufferToFileOffset(state.topLine, state.base);
  Text mark = kPageMark;
  Text hit;
  const Long found = FindForward(file, mark, start, kSearchPageMark, hit);
  if (found > 0) {
    state.target = found + 2;
    command = 3;
    return;
  }
  command = 2;
  Beep();
}

void PreviousPage(Int16 file, Int16& command, TextViewState& state) {
  Long start = BufferToFileOffset(state.topLine, state.base) - 1;
  if (start <= 0) {
    start = 0;
    Beep();
  }
  const Long found = FindBackward(file, kPageMark, start);
  state.target = found > 0 ? found + 2 : 1;
  command = 3;
}

void HandleKey(ViewerSearch& search, Int16 key, Int16& command, TextViewState& state, TextViewBuffer& buffer) {
  switch (key) {
    case kBrowseTab:
      state.shift = static_cast<Int16>(state.shift + kShiftStep);
      command = 2;
      break;
    case kBrowseShiftTab:
      state.shift = static_cast<Int16>(std::max(state.shift - kShiftStep, 0));
      command = 2;
      break;
    case kBrowseF1: ShowHelpText(kViewerHelp); break;
    case kBrowseF2:
    case kBrowseF3: Search(search, key, command, state, buffer); break;
    case kBrowseCtrlPgDn: NextPage(search.file, command, state); break;
    case kBrowseCtrlPgUp: PreviousPage(search.file, command, state); break;
    default: break;
  }
}

void Browse(const Text& fileName, Int16 file, TextViewState& state) {
  // 8 KB: kept off the stack of a program whose screens nest.
  std::vector<TextViewBuffer> storage(1);
  TextViewBuffer& buffer = storage.front();
  ViewerSearch search;
  search.file = file;
  Int16 key = 0;
  Int16 command = 1;
  while (key != kBrowseEsc) {
    BrowseText(fileName, key, command, state, buffer);
    // A jump (a hit, a page) is used up once the engine has shown it: the
    // operator may have scrolled since, and a search window left with Esc
    // must show the text where he left it, not at the old hit.
    command = 2;
    HandleKey(search, key, command, state, buffer);
  }
}

}  // namespace

void ViewTextFile(const Text& fileName, Int16& top, Int16& left, Int16& bottom, Int16& right, Int16& foreground,
                  Int16& background, const Text& title) {
  const Int16 file = OpenTextFile(fileName);
  if (file == 0) return;
  OpenViewerWindow(top, left, bottom, right, foreground, background, title);
  TextViewState state;
  state.attribute = ColourAttribute(foreground, background);
  state.top = top;
  state.left = left;
  state.bottom = bottom;
  state.right = right;
  state.handle = static_cast<Int16>(OsHandle(file));
  Browse(fileName, file, state);
  CloseWindow();
  CloseFile(file);
}

Int16 SearchDialog(Text& term, Int16& options, Int16 ask) {
  if (!Trim(term).empty() && ask == kFalse) return kTrue;
  SearchInput input{term, options};
  const Int16 savedClass = Shared.ColourClass;
  Shared.ColourClass = 2;
  OpenWindow(5, 15, 10, 63, ClassForeground(2), ClassBackground(2), 1, "Textsuche");
  ShowSearchLabels(input);
  const bool finished = RunSearchFields(input);
  Shared.ColourClass = savedClass;
  CloseWindow();
  if (!finished || Trim(input.term).empty()) return kFalse;
  term = Trim(input.term);
  options = input.options;
  return kTrue;
}

Long FindForward(Int16 file, Text& term, Long& start, Int16 options, Text& hit) {
  const Long termLength = static_cast<Long>(term.size());
  const bool wholeWord = (options & kSearchWholeWord) != 0;
  // A whole-word candidate stands between two delimiters; the match is the
  // word after the first of them.
  if (wholeWord) term = "?" + term + "?";
  if (termLength < 1) return 0;
  if (start < 1) start = 1;
  const Int16 noCase = (options & kSearchExactCase) != 0 ? kFalse : kTrue;
  const Long at = LocateInText(file, start - 1, term, noCase, wholeWord ? kWordDelimiters : Text());
  if (at < 0) return 0;
  const Long position = at + (wholeWord ? 2 : 1);
  hit = ReadBlock(file, position, position + termLength - 1);
  return position;
}

Long FindBackward(Int16 file, const Text& term, Long& start) {
  const Long length = static_cast<Long>(term.size());
  if (length < 1 || start <= 0) return 0;
  // The text's end counts only where it lies before the start.
  const Long textLength = TextReach(file, start);
  if (textLength < 1 || length > textLength) return 0;
  start = textLength;
  const Long blockSize = length < kBlockSize ? std::min(kBlockSize, textLength) : textLength;
  Long last = start - 1;
  for (;;) {
    const Long first = std::max<Long>(last - blockSize + 1, 1);
    if (last < first) return 0;
    const Text block = ReadBlock(file, first, last);
    const Long at = LocateTextBackward(static_cast<Long>(block.size()), block, term);
    if (at > 0) return first + at - 1;
    if (first == 1) return 0;
    last = first + length - 1;
  }
}

void ShowSearchHit(TextViewState& state, TextViewBuffer& buffer, Long position, const Text& hit) {
  Int16 key = 0;
  Int16 command = 3;
  state.target = position;
  BrowseText("", key, command, state, buffer);
  const Long col = position - BufferToFileOffset(state.topLine, state.base);
  const Long column = DisplayColumn(state, buffer, col);
  const Long width = std::max<Long>(state.right - state.left - 1, 1);
  // The shift that brings the hit's last column into view.
  const Long lastColumn = column + std::max<Long>(static_cast<Long>(hit.size()), 1) - 1;
  const Long shift = (lastColumn - 1) / width * width;
  state.shift = static_cast<Int16>(std::min<Long>(shift, 32767 / width * width));
  command = 2;
  BrowseText("", key, command, state, buffer);
  DrawHit(state, column, hit);
}

Long NextLineStart(Int16 topLine, Long base, const TextViewBuffer& buffer) {
  for (Long k = std::max<Long>(topLine, 0); k < kBrowseBufferSize; ++k) {
    if (buffer[k] == '\n') return BufferToFileOffset(k + 1, base);
  }
  // No line follows in the buffer: the search begins after what the buffer
  // holds, never again at the beginning of the file.
  return BufferToFileOffset(kBrowseBufferSize, base);
}

Long BufferToFileOffset(Long k, Long base) { return base > 0 ? k + base - kBlockSize : k; }
