// menu.cpp - the pop-up menu.  A framed list of entries with a title; the
// chosen line is highlighted.  Separator entries (made of "─" alone) are
// drawn as a rule across the box and can never be chosen.  Typing a
// character chooses the entry that begins with it; when several begin with
// it, the highlight moves on to the next of them instead, so that a wrong
// one is never chosen behind the operator's back.  More entries than the
// screen holds scroll inside the box.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "rtlib/rtlib.h"
#include "runtime/console/console.h"
#include "runtime/console/consoleops.h"
#include "runtime/console/listbox.h"

namespace runtime {

namespace {

constexpr int kWidestEntry = kCols - 4;
constexpr int kMostLines = kRows - 2;

bool IsSeparator(const std::string& entry) {
  return !entry.empty() && entry.find_first_not_of('\xC4') == std::string::npos;
}

// The entries of a menu as a list box source: the cursor is the index.
class MenuEntries : public ListSource {
 public:
  explicit MenuEntries(std::vector<std::string> entries) : entries_(std::move(entries)) {}

  bool First(ListCursor& at) override { return Place(at, 0); }
  bool Last(ListCursor& at) override { return Place(at, Count() - 1); }
  bool Step(ListCursor& at, int direction) override { return Place(at, at.first + direction); }
  int Compare(const ListCursor& a, const ListCursor& b) override {
    return a.first < b.first ? -1 : (a.first > b.first ? 1 : 0);
  }
  std::string Line(const ListCursor& at, int width) override {
    std::string shown = " " + Entry(at);
    shown.resize(static_cast<std::size_t>(std::max(width, 0)), ' ');
    return shown;
  }
  bool IsRule(const ListCursor& at) override { return IsSeparator(Entry(at)); }

  std::int64_t Count() const { return static_cast<std::int64_t>(entries_.size()); }
  const std::string& Entry(const ListCursor& at) const { return entries_[static_cast<std::size_t>(at.first)]; }

 private:
  bool Place(ListCursor& at, std::int64_t index) const {
    if (index < 0 || index >= Count()) return false;
    at = ListCursor{index, 0};
    return true;
  }

  std::vector<std::string> entries_;
};

// Typing a character chooses the one entry that begins with it, or moves the
// bar on to the next of several.
class MenuKeys : public ListKeyHandler {
 public:
  explicit MenuKeys(const MenuEntries& entries) : entries_(entries) {}

  ListKeyResult OnKey(const Key& key, ListCursor& cursor, std::string&) override {
    if (key.code != KeyCode::Char) return ListKeyResult::Refused;
    const std::uint8_t wanted = FoldCase(key.ch);
    std::vector<std::int64_t> matches;
    for (std::int64_t i = 0; i < entries_.Count(); ++i) {
      const std::string& entry = entries_.Entry(ListCursor{i, 0});
      if (!entry.empty() && !IsSeparator(entry) && FoldCase(static_cast<std::uint8_t>(entry[0])) == wanted) {
        matches.push_back(i);
      }
    }
    if (matches.empty()) return ListKeyResult::Refused;
    if (matches.size() == 1) {
      cursor.first = matches.front();
      return ListKeyResult::Choose;
    }
    const auto next = std::upper_bound(matches.begin(), matches.end(), cursor.first);
    cursor.first = next == matches.end() ? matches.front() : *next;
    return ListKeyResult::Moved;
  }

 private:
  const MenuEntries& entries_;
};

ListBoxLook MenuLook(const std::vector<std::string>& entries, const std::string& title, int row, int col) {
  int width = 0;
  for (const auto& entry : entries) width = std::max(width, static_cast<int>(entry.size()));
  ListBoxLook look;
  look.title = title;
  look.width = std::min(std::max(width, static_cast<int>(title.size()) + 2), kWidestEntry);
  look.lines = std::min(static_cast<int>(entries.size()), kMostLines);
  look.row = row;
  look.col = col;
  look.keyBar = KeyBarText(KeyBarKind::Menu);
  return look;
}

bool HasChoice(const std::vector<std::string>& entries) {
  return std::any_of(entries.begin(), entries.end(), [](const auto& e) { return !IsSeparator(e); });
}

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
  std::vector<Text> shown(entries.begin(), entries.begin() + usable);
  if (!runtime::HasChoice(shown)) {
    selection = 0;
    return 0;
  }
  const runtime::ListBoxLook look = runtime::MenuLook(shown, title, row, column);
  const std::int64_t first = selection >= 1 && selection <= usable ? selection - 1 : 0;
  runtime::MenuEntries source(std::move(shown));
  runtime::MenuKeys keys(source);
  runtime::ListBox box(source, look);
  runtime::ListCursor chosen;
  selection = box.Run(runtime::ListCursor{first, 0}, &keys, chosen) ? static_cast<Int16>(chosen.first + 1) : Int16{0};
  return selection;
}
