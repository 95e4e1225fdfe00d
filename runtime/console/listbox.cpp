// listbox.cpp - the list box of menus and pick lists.  The box never holds
// more of its source than the window shows: it keeps the entry at the top of
// the window and the bar's distance from it, and asks the source for the
// neighbours whenever it draws, so a source of a million records costs no
// more to show than one of ten.
#include "runtime/console/listbox.h"

#include <algorithm>

#include "runtime/console/consoleops.h"

namespace runtime {

// The entry itself counts first, then those beyond it in the direction, and only when that side
// holds nothing but rules those on the other side. With a rule, an entry and a rule, starting on
// the last with +1 finds no way on and turns back to the entry in the middle. False means the
// source has rules only, and at is unchanged.
bool ListBox::Selectable(ListCursor& at, int direction) {
  ListCursor probe = at;
  for (;;) {
    if (!source_.IsRule(probe)) {
      at = probe;
      return true;
    }
    if (!source_.Step(probe, direction)) break;
  }
  probe = at;
  while (source_.Step(probe, -direction)) {
    if (!source_.IsRule(probe)) {
      at = probe;
      return true;
    }
  }
  return false;
}

// Steps count entries the bar can stand on, but moved also counts the rules passed, because
// offset_ is measured in lines. When fewer entries remain than asked for, the bar stops on the
// last one it can reach.
void ListBox::StepBar(int direction, int steps) {
  ListCursor at = current_;
  int moved = 0;
  for (int i = 0; i < steps; ++i) {
    ListCursor next = at;
    int taken = 0;
    bool found = false;
    while (source_.Step(next, direction)) {
      ++taken;
      if (!source_.IsRule(next)) {
        found = true;
        break;
      }
    }
    // Rules at the very end are dropped with taken, so the bar never comes to rest on one.
    if (!found) break;
    at = next;
    moved += taken;
  }
  if (moved == 0) return;
  current_ = at;
  offset_ += direction * moved;
  if (offset_ < 0) {
    top_ = current_;
    offset_ = 0;
  } else if (offset_ >= look_.lines) {
    // The window follows by the overshoot alone: with 10 lines, offset 8 and 5 lines moved,
    // offset_ is 13, top_ goes on 4 entries and the bar ends on the last line, 9.
    for (int i = look_.lines - 1; i < offset_; ++i) source_.Step(top_, +1);
    offset_ = look_.lines - 1;
  }
}

// Needs a valid top_ to compare with, and does not pass over rules, so the target must be
// selectable already.
void ListBox::MoveTo(const ListCursor& target) {
  current_ = target;
  if (source_.Compare(target, top_) < 0) {
    top_ = target;
    offset_ = 0;
    return;
  }
  ListCursor at = top_;
  for (int line = 0; line < look_.lines; ++line) {
    if (source_.Compare(at, target) == 0) {
      offset_ = line;
      return;
    }
    if (!source_.Step(at, +1)) break;
  }
  // The target lies below the window: walking top_ back from it puts it on the last line, or
  // higher if the source begins sooner.
  top_ = target;
  offset_ = 0;
  while (offset_ < look_.lines - 1 && source_.Step(top_, -1)) ++offset_;
}

// Near the end of the source the window is filled from above: with 10 lines and 3 entries after
// the target, top_ goes back 6 and the target stands at offset 6.
void ListBox::JumpTo(const ListCursor& target) {
  current_ = top_ = target;
  offset_ = 0;
  ListCursor below = target;
  int after = 0;
  while (after < look_.lines - 1 && source_.Step(below, +1)) ++after;
  while (offset_ < look_.lines - 1 - after && source_.Step(top_, -1)) ++offset_;
}

void ListBox::Draw(const BoxPlace& box) {
  const std::uint8_t attr = ClassAttribute(2);
  FillArea(box.top, box.left, box.bottom, box.right, ' ', attr);
  DrawBox(box.top, box.left, box.bottom, box.right, attr, look_.title);
  const int inner = box.right - box.left - 1;
  int row = box.top + 1;
  if (!look_.heading.empty()) {
    std::string heading = look_.heading.substr(0, static_cast<std::size_t>(inner));
    PutText(row++, box.left + 1, heading, attr);
  }
  ListCursor at = top_;
  bool present = true;
  for (int line = 0; line < look_.lines; ++line, ++row) {
    // Once a step fails, present stays false and the remaining lines keep the blanks of the fill.
    if (line > 0) present = present && source_.Step(at, +1);
    if (!present) continue;
    if (source_.IsRule(at)) {
      // Starts on the frame's own column, so that the junctions replace its sides.
      PutText(row, box.left, "\xC3" + std::string(static_cast<std::size_t>(inner), '\xC4') + "\xB4", attr);
      continue;
    }
    std::string shown = source_.Line(at, inner);
    shown.resize(static_cast<std::size_t>(inner), ' ');
    PutText(row, box.left + 1, shown, line == offset_ ? HighlightAttribute() : attr);
  }
  // Arrows on the frame tell that more entries lie above or below.
  ListCursor above = top_;
  if (source_.Step(above, -1)) PutText(box.top, box.right - 2, "\x18", attr);
  // Here at is still the entry on the last line, so one more step tells whether anything follows.
  if (present && source_.Step(at, +1)) PutText(box.bottom, box.right - 2, "\x19", attr);
  if (!footer_.empty()) PutText(box.bottom, box.left + 2, " " + footer_ + " ", attr);
}

// chosen is written only when the result is true; a source without a selectable entry gives false
// before anything is drawn.
bool ListBox::Run(const ListCursor& start, ListKeyHandler* handler, ListCursor& chosen) {
  const int headingLines = look_.heading.empty() ? 0 : 1;
  const BoxPlace box = PlaceBox(look_.lines + headingLines, look_.width, look_.row, look_.col);
  SavedArea beneath(box.top, box.left, box.bottom, box.right);
  if (!source_.First(top_)) return false;
  offset_ = 0;
  current_ = top_;
  ListCursor begin = start;
  if (!Selectable(begin, +1)) return false;
  if (look_.startAtTop) {
    JumpTo(begin);
  } else {
    MoveTo(begin);
  }
  screen().cursorVisible = false;
  for (;;) {
    Draw(box);
    const Key key = WaitKeyWithBarText(look_.keyBar);
    source_.KeyCame();
    // A case that continues goes straight to the next drawing; one that breaks hands the key to
    // the handler.
    switch (key.code) {
      case KeyCode::Enter: chosen = current_; return true;
      case KeyCode::Esc: return false;
      case KeyCode::Up: StepBar(-1, 1); continue;
      case KeyCode::Down: StepBar(+1, 1); continue;
      case KeyCode::PgUp: StepBar(-1, look_.lines); continue;
      case KeyCode::PgDn: StepBar(+1, look_.lines); continue;
      case KeyCode::Home: {
        ListCursor first;
        if (source_.First(first) && Selectable(first, +1)) MoveTo(first);
        continue;
      }
      case KeyCode::End: {
        ListCursor last;
        if (source_.Last(last) && Selectable(last, -1)) MoveTo(last);
        continue;
      }
      // Without a help page F1 goes to the handler like other keys.
      case KeyCode::F1:
        if (!look_.help.empty()) {
          ShowHelpLines(look_.help);
          continue;
        }
        break;
      default: break;
    }
    // The handler works on a copy, so its cursor counts only with Moved, Jumped or Choose, while a
    // changed footer_ stays whatever it returns.
    ListCursor cursor = current_;
    const ListKeyResult result = handler == nullptr ? ListKeyResult::Refused : handler->OnKey(key, cursor, footer_);
    switch (result) {
      case ListKeyResult::Refused: backend().Bell(); break;
      case ListKeyResult::Moved: MoveTo(cursor); break;
      case ListKeyResult::Jumped: JumpTo(cursor); break;
      case ListKeyResult::Stay: break;
      case ListKeyResult::Choose: chosen = cursor; return true;
      case ListKeyResult::Leave: return false;
    }
  }
}

// Rules count as lines too, and counting stops at most, so a long source is not walked to its end.
int LinesNeeded(ListSource& source, int most) {
  ListCursor at;
  if (most <= 0 || !source.First(at)) return 0;
  int lines = 1;
  while (lines < most && source.Step(at, +1)) ++lines;
  return lines;
}

}  // namespace runtime
