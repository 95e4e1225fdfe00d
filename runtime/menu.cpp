// menu.cpp - the pop-up menu.  A framed list of entries with a title; the
// chosen line is highlighted.  Separator entries (made of "─" alone) are
// drawn as a rule across the box and can never be chosen.  Typing a
// character chooses the entry that begins with it; when several begin with
// it, the highlight moves on to the next of them instead, so that a wrong
// one is never chosen behind the operator's back.  More entries than the
// screen holds scroll inside the box.
#include <algorithm>
#include <string>
#include <vector>

#include "rtlib/rtlib.h"
#include "runtime/console.h"
#include "runtime/consoleops.h"

namespace runtime {

namespace {

constexpr int kWidestEntry = kCols - 4;
constexpr int kMostLines = kRows - 2;

bool IsSeparator(const std::string& entry) {
  return !entry.empty() && entry.find_first_not_of('\xC4') == std::string::npos;
}

class Menu {
 public:
  Menu(const std::vector<std::string>& entries, int count, const std::string& title)
      : entries_(entries.begin(), entries.begin() + count), title_(title) {
    for (const auto& entry : entries_) width_ = std::max(width_, static_cast<int>(entry.size()));
    width_ = std::min(std::max(width_, static_cast<int>(title_.size()) + 2), kWidestEntry);
    visible_ = std::min(count, kMostLines);
  }

  bool HasChoice() const {
    return std::any_of(entries_.begin(), entries_.end(), [](const auto& e) { return !IsSeparator(e); });
  }

  // Returns the chosen entry from 1, or 0 when the operator cancelled.
  int Run(int row, int col, int preselected) {
    const BoxPlace box = PlaceBox(visible_, width_, row, col);
    SavedArea beneath(box.top, box.left, box.bottom, box.right);
    current_ = Selectable(preselected >= 1 && preselected <= Count() ? preselected - 1 : 0, +1);
    screen().cursorVisible = false;
    for (;;) {
      KeepCurrentVisible();
      Draw(box);
      const Key key = WaitKeyWithBar(KeyBarKind::Menu);
      switch (key.code) {
        case KeyCode::Enter: return current_ + 1;
        case KeyCode::Esc: return 0;
        case KeyCode::Up: Step(-1, 1); break;
        case KeyCode::Down: Step(+1, 1); break;
        case KeyCode::PgUp: Step(-1, visible_); break;
        case KeyCode::PgDn: Step(+1, visible_); break;
        case KeyCode::Home: current_ = Selectable(0, +1); break;
        case KeyCode::End: current_ = Selectable(Count() - 1, -1); break;
        case KeyCode::Char: {
          const int chosen = TypeCharacter(key.ch);
          if (chosen > 0) return chosen;
          break;
        }
        default: backend().Bell(); break;
      }
    }
  }

 private:
  int Count() const { return static_cast<int>(entries_.size()); }

  // The first entry from index on in that direction that can be chosen; the
  // other direction when there is none.
  int Selectable(int index, int direction) const {
    for (int i = index; i >= 0 && i < Count(); i += direction) {
      if (!IsSeparator(entries_[i])) return i;
    }
    for (int i = index; i >= 0 && i < Count(); i -= direction) {
      if (!IsSeparator(entries_[i])) return i;
    }
    return 0;
  }

  void Step(int direction, int steps) {
    int at = current_;
    for (int i = 0; i < steps; ++i) {
      int next = at + direction;
      while (next >= 0 && next < Count() && IsSeparator(entries_[next])) next += direction;
      if (next < 0 || next >= Count()) break;
      at = next;
    }
    current_ = at;
  }

  int TypeCharacter(std::uint8_t typed) {
    const std::uint8_t wanted = FoldCase(typed);
    std::vector<int> matches;
    for (int i = 0; i < Count(); ++i) {
      const auto& entry = entries_[i];
      if (!entry.empty() && !IsSeparator(entry) && FoldCase(static_cast<std::uint8_t>(entry[0])) == wanted) {
        matches.push_back(i);
      }
    }
    if (matches.empty()) {
      backend().Bell();
      return 0;
    }
    if (matches.size() == 1) return matches.front() + 1;
    const auto next = std::upper_bound(matches.begin(), matches.end(), current_);
    current_ = next == matches.end() ? matches.front() : *next;
    return 0;
  }

  void KeepCurrentVisible() {
    if (current_ < first_) first_ = current_;
    if (current_ >= first_ + visible_) first_ = current_ - visible_ + 1;
  }

  void Draw(const BoxPlace& box) {
    const std::uint8_t attr = ClassAttribute(2);
    FillArea(box.top, box.left, box.bottom, box.right, ' ', attr);
    DrawBox(box.top, box.left, box.bottom, box.right, attr, title_);
    const int inner = box.right - box.left - 1;
    for (int line = 0; line < visible_; ++line) {
      const int index = first_ + line;
      const int row = box.top + 1 + line;
      const std::string& entry = entries_[index];
      if (IsSeparator(entry)) {
        PutText(row, box.left, "\xC3" + std::string(inner, '\xC4') + "\xB4", attr);
        continue;
      }
      std::string shown = " " + entry.substr(0, width_);
      shown.resize(inner, ' ');
      PutText(row, box.left + 1, shown, index == current_ ? HighlightAttribute() : attr);
    }
    // Arrows on the frame tell that more entries lie above or below.
    if (first_ > 0) PutText(box.top, box.right - 2, "\x18", attr);
    if (first_ + visible_ < Count()) PutText(box.bottom, box.right - 2, "\x19", attr);
  }

  std::vector<std::string> entries_;
  std::string title_;
  int width_ = 0;
  int visible_ = 0;
  int current_ = 0;
  int first_ = 0;
};

}  // namespace

std::uint8_t FoldCase(std::uint8_t ch) {
  const Text upper = UpperCase(Text(1, static_cast<char>(ch)));
  return upper.empty() ? ch : static_cast<std::uint8_t>(upper[0]);
}

}  // namespace runtime

Int16 PopupMenu(Int16 row, Int16 column, const std::vector<Text>& entries, Int16 count, const Text& title,
                Int16& selection) {
  const int usable = std::min(static_cast<int>(count), static_cast<int>(entries.size()));
  if (usable <= 0) {
    selection = 0;
    return 0;
  }
  runtime::Menu menu(entries, usable, title);
  if (!menu.HasChoice()) {
    selection = 0;
    return 0;
  }
  selection = static_cast<Int16>(menu.Run(row, column, selection));
  return selection;
}
