// viewerengine.cpp - BrowseText, the engine of the text viewer.
//
// The engine shows a text file line by line in the viewer's text area and
// moves through it with Up, Down, PgUp, PgDn, Home and End; every other key
// the viewer acts on (Tab, Shift-Tab, Esc, F2, F3, Ctrl-PgDn, Ctrl-PgUp)
// ends the engine's turn.  Its position is the file offset of the top line;
// after every call the viewer finds that position, and the bytes from there
// on, in its buffer through topLine and base.
//
// The text is the file up to its first Ctrl-Z (a DOS end-of-text mark) or
// its end.  The top line is always a line start inside the text, and never
// lower than needed: moving down stops when the last line stands on the
// bottom row, while a jump (command 3) may put any line at the top.  Where
// the text ends is looked for only as far as a key needs it, and the library
// keeps what it has seen while the file stays open and unchanged (ctrlzend.h):
// the first End reads the file once, every later key only the lines it shows.
//
// Called with the empty file name the engine draws and returns at once: the
// viewer does that to bring a search hit into view and then draws the hit
// over the text.  The viewer's next call asks for the same picture again; the
// engine then leaves the screen as it stands, so the hit stays visible until
// the operator's next key.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "rtlib/rtlib.h"
#include "runtime/console/console.h"
#include "runtime/console/consoleops.h"
#include "runtime/base/ctrlzend.h"

namespace runtime {

namespace {

constexpr Long kHalf = kBrowseBufferSize / 2;
constexpr Int16 kDrewAndReturned = 1;

// The file's bytes through its descriptor, one block held at a time.
class TextFile {
 public:
  explicit TextFile(int fd) : fd_(fd) {
    struct stat st {};
    if (fd_ >= 0 && ::fstat(fd_, &st) == 0 && st.st_size > 0) {
      size_ = static_cast<Long>(std::min<off_t>(st.st_size, INT32_MAX));
    }
  }

  int fd() const { return fd_; }

  int At(Long offset) {
    if (offset < 0 || offset >= size_) return -1;
    if (offset < blockStart_ || offset >= blockStart_ + static_cast<Long>(block_.size())) Load(offset);
    const Long inBlock = offset - blockStart_;
    return inBlock < static_cast<Long>(block_.size()) ? block_[inBlock] : -1;
  }

  // Bytes from offset into out; the part beyond the file's end is zero.
  void Copy(Long offset, std::uint8_t* out, Long count) {
    std::memset(out, 0, static_cast<std::size_t>(count));
    Long done = 0;
    while (done < count && offset + done < size_) {
      const ssize_t got = ::pread(fd_, out + done, static_cast<std::size_t>(count - done), offset + done);
      if (got <= 0) return;
      done += static_cast<Long>(got);
    }
  }

 private:
  void Load(Long offset) {
    blockStart_ = offset - offset % kHalf;
    block_.assign(static_cast<std::size_t>(std::min<Long>(kHalf, size_ - blockStart_)), 0);
    Copy(blockStart_, block_.data(), static_cast<Long>(block_.size()));
  }

  int fd_;
  Long size_ = 0;
  Long blockStart_ = 0;
  std::vector<std::uint8_t> block_;
};

// Lines of the text: where they start, and their neighbours.  The text's
// end is asked for only as far as a line needs it, so that a key near the
// top of a large file never reads it to its end.
class Lines {
 public:
  explicit Lines(TextFile& file) : file_(file) {}

  // The start of the line holding offset; a line feed belongs to the line it ends.
  Long StartOf(Long offset) {
    for (Long at = Limit(offset) - 1; at >= 0; --at) {
      if (file_.At(at) == '\n') return at + 1;
    }
    return 0;
  }

  // The start of the next line, or -1 when start is on the last one.
  Long Next(Long start) {
    for (Long at = start; InText(at); ++at) {
      if (file_.At(at) == '\n') return InText(at + 1) ? at + 1 : -1;
    }
    return -1;
  }

  Long Previous(Long start) { return start <= 0 ? 0 : StartOf(start - 1); }

  Long LastStart() {
    const Long end = End();
    return end > 0 ? StartOf(end - 1) : 0;
  }

  // A top line that lies inside the text, at a line start.
  Long Clamp(Long offset) {
    if (offset <= 0) return 0;
    return InText(offset) ? StartOf(offset) : LastStart();
  }

  // How many lines follow start, counting up to limit.
  int CountBelow(Long start, int limit) {
    int count = 0;
    for (Long at = Next(start); at >= 0 && count < limit; at = Next(at)) ++count;
    return count;
  }

  // The visible part of a line: display columns shift .. shift + width - 1.
  std::string Visible(Long start, int shift, int width) {
    std::string shown(static_cast<std::size_t>(width), ' ');
    int column = 0;
    for (Long at = start; InText(at) && column < shift + width; ++at) {
      const int byte = file_.At(at);
      if (byte == '\n') break;
      if (byte == '\r') continue;
      if (byte == '\t') {
        column = (column / kBrowseTabWidth + 1) * kBrowseTabWidth;
        continue;
      }
      if (column >= shift) shown[static_cast<std::size_t>(column - shift)] = static_cast<char>(byte);
      ++column;
    }
    return shown;
  }

 private:
  bool InText(Long at) {
    if (at < known_.reach) return true;
    if (known_.ends || at < 0) return false;
    known_ = TextExtentOf(file_.fd(), at + 1);
    return at < known_.reach;
  }

  // The offset, or the text's end when that comes first.
  Long Limit(Long offset) { return offset <= 0 || InText(offset - 1) ? offset : End(); }

  Long End() {
    if (!known_.ends) known_ = TextExtentOf(file_.fd(), INT32_MAX);
    return known_.reach;
  }

  TextFile& file_;
  TextExtent known_;
};

struct TextArea {
  int top;  // 0-based screen rows and columns
  int left;
  int height;  // at least 1, so that paging always moves
  int width;   // may be 0: nothing to draw
};

TextArea AreaOf(const TextViewState& state) {
  const int top = std::max(state.top - 1, 0);
  const int left = std::max(state.left - 1, 0);
  const int bottom = std::min(state.bottom - 1, kRows - 1);
  const int right = std::min(state.right - 1, kCols - 1);
  return TextArea{top, left, std::max(bottom - top + 1, 1), std::max(right - left + 1, 0)};
}

Long TopOf(const TextViewState& state) { return state.base > 0 ? state.topLine + state.base - kHalf : state.topLine; }

// topLine and base for a top line: the buffer begins at the 4096-byte block
// that holds the top line, so at least 4096 bytes from the top line are in it.
void FillBuffer(TextFile& file, Long top, TextViewState& state, TextViewBuffer& buffer) {
  const Long blockStart = top - top % kHalf;
  state.base = blockStart == 0 ? 0 : blockStart + kHalf;
  state.topLine = static_cast<Int16>(top - blockStart);
  file.Copy(blockStart, buffer.data(), kBrowseBufferSize);
}

void Draw(Lines& lines, Long top, const TextViewState& state) {
  const TextArea area = AreaOf(state);
  if (area.width == 0) return;
  const auto attr = static_cast<std::uint8_t>(state.attribute & 0xFF);
  const int shift = std::max<int>(state.shift, 0);
  Long line = top;
  for (int row = 0; row < area.height && area.top + row < kRows; ++row) {
    const std::string text = line >= 0 ? lines.Visible(line, shift, area.width) : std::string(area.width, ' ');
    PutText(area.top + row, area.left, text, attr);
    if (line >= 0) line = lines.Next(line);
  }
  screen().cursorVisible = false;
}

// The top line after a scrolling key; the same top when it cannot move.
Long Moved(Lines& lines, Long top, KeyCode code, int height) {
  switch (code) {
    case KeyCode::Up: return lines.Previous(top);
    case KeyCode::Down: return lines.CountBelow(top, height) >= height ? lines.Next(top) : top;
    case KeyCode::PgUp: {
      for (int i = 0; i < height && top > 0; ++i) top = lines.Previous(top);
      return top;
    }
    case KeyCode::PgDn: {
      const int steps = std::min(height, lines.CountBelow(top, 2 * height) + 1 - height);
      for (int i = 0; i < steps; ++i) top = lines.Next(top);
      return top;
    }
    case KeyCode::Home: return 0;
    case KeyCode::End: {
      Long last = lines.LastStart();
      for (int i = 1; i < height && last > 0; ++i) last = lines.Previous(last);
      return std::max(top, last);
    }
    default: return top;
  }
}

bool IsScrollingKey(KeyCode code) {
  return code == KeyCode::Up || code == KeyCode::Down || code == KeyCode::PgUp || code == KeyCode::PgDn ||
         code == KeyCode::Home || code == KeyCode::End;
}

// The viewer's code for a key that ends the engine's turn, 0 for any other.
Int16 ViewerKeyOf(const Key& key) {
  switch (key.code) {
    case KeyCode::Tab: return kBrowseTab;
    case KeyCode::Esc: return kBrowseEsc;
    case KeyCode::ShiftTab: return kBrowseShiftTab;
    case KeyCode::F1: return kBrowseF1;
    case KeyCode::F2: return kBrowseF2;
    case KeyCode::F3: return kBrowseF3;
    case KeyCode::CtrlPgDn: return kBrowseCtrlPgDn;
    case KeyCode::CtrlPgUp: return kBrowseCtrlPgUp;
    default: return 0;
  }
}

Long RequestedTop(Lines& lines, Int16 command, const TextViewState& state) {
  switch (command) {
    case 1: return 0;
    case 3: return lines.Clamp(state.target);
    default: return lines.Clamp(TopOf(state));
  }
}

bool SamePictureStands(const TextViewState& state, Long top) {
  return (state.engine.marks & kDrewAndReturned) != 0 && state.engine.shownTop == top &&
         state.engine.shownShift == state.shift;
}

void Show(Lines& lines, Long top, TextViewState& state, bool returnAtOnce) {
  if (returnAtOnce || !SamePictureStands(state, top)) Draw(lines, top, state);
  state.engine.shownTop = top;
  state.engine.shownShift = state.shift;
  state.engine.marks = returnAtOnce ? kDrewAndReturned : Int16{0};
}

}  // namespace

}  // namespace runtime

void BrowseText(const Text& fileName, Int16& key, Int16& command, TextViewState& state, TextViewBuffer& buffer) {
  using namespace runtime;
  TextFile file(state.handle);
  Lines lines(file);
  Long top = RequestedTop(lines, command, state);
  const bool returnAtOnce = fileName.empty();
  Show(lines, top, state, returnAtOnce);
  key = 0;
  while (!returnAtOnce) {
    const Key pressed = ReadKey();
    key = ViewerKeyOf(pressed);
    if (key != 0) break;
    const Long moved = IsScrollingKey(pressed.code) ? Moved(lines, top, pressed.code, AreaOf(state).height) : top;
    if (moved == top) {
      backend().Bell();
      continue;
    }
    top = moved;
    Show(lines, top, state, false);
  }
  FillBuffer(file, top, state, buffer);
}
