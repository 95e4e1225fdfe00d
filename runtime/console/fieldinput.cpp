// fieldinput.cpp - field input, choice fields, the list bar and the J/N#
// confirmation.  The rules they follow are written down at the top of
// screencode.cpp, which decides which of them a screen code runs.
#include "runtime/console/fieldinput.h"

#include <algorithm>
#include <string>
#include <vector>

#include "rtlib/rtlib.h"
#include "runtime/console/consoleops.h"

namespace runtime {

const char kConfirmationPrompt[] = "Korrekt J/N/Nr ? ";

namespace {

constexpr int kDateDigits = 6;
constexpr int kDateWidth = 8;

std::string WithoutTrailingBlanks(std::string text) {
  const auto last = text.find_last_not_of(' ');
  text.erase(last == std::string::npos ? 0 : last + 1);
  return text;
}

std::string DigitsOf(const std::string& text) {
  std::string digits;
  for (const char c : text) {
    if (c >= '0' && c <= '9' && static_cast<int>(digits.size()) < kDateDigits) digits += c;
  }
  return digits;
}

std::string Fitted(const std::string& text, int width) {
  std::string shown = text.substr(0, static_cast<std::size_t>(std::max(width, 0)));
  shown.resize(static_cast<std::size_t>(std::max(width, 0)), ' ');
  return shown;
}

struct Exit {
  Int16 key = 0;
  bool formDone = false;
};

// Keys that end a field of a form.  F2 only where the program offers it.
bool FormExit(const Key& key, Exit& exit) {
  switch (key.code) {
    case KeyCode::Enter:
    case KeyCode::Tab:
    case KeyCode::Down: exit = {kKeyAccept, false}; return true;
    case KeyCode::Up:
    case KeyCode::ShiftTab:
    case KeyCode::Esc: exit = {kKeyBack, false}; return true;
    case KeyCode::F10: exit = {kKeyAccept, true}; return true;
    case KeyCode::F2:
      if (!FunctionKeyOffered(2)) return false;
      exit = {kKeySearch, false};
      return true;
    case KeyCode::F4: exit = {kKeyLast, false}; return true;
    default: return false;
  }
}

// A function key the list's screen registered ends its input as that screen
// asked.
bool ScreenKeyExit(const Key& key, Exit& exit) {
  if (key.code < KeyCode::F1 || key.code > KeyCode::F10) return false;
  const int number = static_cast<int>(key.code) - static_cast<int>(KeyCode::F1) + 1;
  for (const ListKey& listKey : ListKeysHere()) {
    if (listKey.functionKey != number) continue;
    exit = {listKey.exitKey, listKey.formDone};
    return true;
  }
  return false;
}

// Keys that end a list's bar or a field on its line.  Home, End and Del move
// and delete inside the field; on the bar they are commands.
bool ListExit(const Key& key, bool onBar, Exit& exit) {
  switch (key.code) {
    case KeyCode::Enter: exit = {kKeyAccept, false}; return true;
    case KeyCode::Up: exit = {kKeyUp, false}; return true;
    case KeyCode::Down: exit = {kKeyDown, false}; return true;
    case KeyCode::PgUp: exit = {kKeyPageUp, false}; return true;
    case KeyCode::PgDn: exit = {kKeyPageDown, false}; return true;
    case KeyCode::CtrlHome: exit = {kKeyFirst, false}; return true;
    case KeyCode::CtrlEnd: exit = {kKeyLast, false}; return true;
    case KeyCode::Esc: exit = {kKeyBack, true}; return true;
    // The run is ending (a signal, or Ctrl-C): the list is left by its own
    // way out, so that its caller ends it in order.
    case KeyCode::Interrupt: exit = {kKeyLeaveList, false}; return true;
    case KeyCode::Home:
      if (!onBar) return false;
      exit = {kKeyFirst, false};
      return true;
    case KeyCode::End:
      if (!onBar) return false;
      exit = {kKeyLast, false};
      return true;
    case KeyCode::Del:
      if (!onBar) return false;
      exit = {kKeyDelete, false};
      return true;
    default: return ScreenKeyExit(key, exit);
  }
}

bool EndsInput(const Key& key, bool listMode, Exit& exit) {
  return listMode ? ListExit(key, false, exit) : FormExit(key, exit);
}

KeyBarKind BarFor(bool listMode) { return listMode ? KeyBarKind::List : KeyBarKind::Form; }

void ShowFieldAt(const FieldSpec& field, const std::string& shown, std::uint8_t attr) {
  PutText(field.row, field.col, shown, attr);
}

// The cells of one row from column `from` to `to`, cut at the screen's edge.
std::vector<Cell> CellsOfRow(int row, int from, int to) {
  std::vector<Cell> cells;
  for (int col = std::max(from, 0); col <= std::min(to, kCols - 1); ++col) cells.push_back(screen().at(row, col));
  return cells;
}

void PutCells(int row, int from, const std::vector<Cell>& cells) {
  int col = std::max(from, 0);
  for (const Cell& cell : cells) screen().at(row, col++) = cell;
}

void PlaceCursor(int row, int col) {
  auto& theScreen = screen();
  theScreen.cursorRow = row;
  theScreen.cursorCol = std::min(std::max(col, 0), kCols - 1);
  theScreen.cursorVisible = true;
}

// After the input the field shows what it now holds; a field left backwards
// (and in a list any field not accepted) keeps nothing of what was
// typed, so it shows its content from before the input again.
bool KeepsTypedText(Int16 exitKey, bool listMode) { return listMode ? exitKey == kKeyAccept : exitKey != kKeyBack; }

void Finish(const Exit& exit, const std::string& value) {
  Shared.ExitKey = exit.key;
  Shared.FormDone = exit.formDone ? 1 : 0;
  Shared.FieldText = value;
  Shared.EditText = value;
  screen().cursorVisible = false;
}

// The choice field's entries and the one it shows.
class Choice {
 public:
  Choice(const std::vector<std::string>& entries, const std::string& initial) : entries_(entries) {
    const std::string wanted = WithoutTrailingBlanks(Trimmed(initial));
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      if (WithoutTrailingBlanks(Trimmed(entries_[i])) == wanted) {
        index_ = i;
        return;
      }
    }
  }

  const std::string& Current() const { return entries_[index_]; }
  void Next() { index_ = (index_ + 1) % entries_.size(); }
  void Previous() { index_ = (index_ + entries_.size() - 1) % entries_.size(); }
  void First() { index_ = 0; }
  void Last() { index_ = entries_.size() - 1; }
  void Pick(std::size_t index) { index_ = index; }
  const std::vector<std::string>& Entries() const { return entries_; }
  std::size_t Index() const { return index_; }

  // The next entry after the current one that begins with the character.
  bool PickByCharacter(std::uint8_t typed) {
    const std::uint8_t wanted = FoldCase(typed);
    for (std::size_t step = 1; step <= entries_.size(); ++step) {
      const std::size_t i = (index_ + step) % entries_.size();
      const std::string entry = Trimmed(entries_[i]);
      if (!entry.empty() && FoldCase(static_cast<std::uint8_t>(entry[0])) == wanted) {
        index_ = i;
        return true;
      }
    }
    return false;
  }

 private:
  static std::string Trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(' ');
    return first == std::string::npos ? std::string() : text.substr(first);
  }

  std::vector<std::string> entries_;
  std::size_t index_ = 0;
};

void ChooseFromMenu(const FieldSpec& field, Choice& choice) {
  Int16 selection = static_cast<Int16>(choice.Index() + 1);
  const auto& entries = choice.Entries();
  const Int16 chosen =
      PopupMenu(static_cast<Int16>(std::min(field.row + 1, kRows - 1)), static_cast<Int16>(field.col), entries,
                static_cast<Int16>(std::min<std::size_t>(entries.size(), 32767)), "", selection);
  if (chosen > 0) choice.Pick(static_cast<std::size_t>(chosen - 1));
}

// Keys that change a choice field's value.  False when the key is not one.
bool ChoiceKey(const Key& key, const FieldSpec& field, Choice& choice) {
  switch (key.code) {
    case KeyCode::Right: choice.Next(); return true;
    case KeyCode::Left: choice.Previous(); return true;
    case KeyCode::Home: choice.First(); return true;
    case KeyCode::End: choice.Last(); return true;
    case KeyCode::F2: ChooseFromMenu(field, choice); return true;
    case KeyCode::Char:
      if (key.ch == ' ') {
        choice.Next();
      } else if (!choice.PickByCharacter(key.ch)) {
        backend().Bell();
      }
      return true;
    default: return false;
  }
}

}  // namespace

FieldKind KindOfType(int type) {
  switch (type) {
    case 0:
    case 7: return FieldKind::Digits;
    case 6: return FieldKind::Date;
    default: return FieldKind::Text;
  }
}

std::string DateShown(const std::string& digits) {
  std::string shown = "  .  .  ";
  static const int kPlaces[kDateDigits] = {0, 1, 3, 4, 6, 7};
  for (std::size_t i = 0; i < digits.size() && i < kDateDigits; ++i) shown[kPlaces[i]] = digits[i];
  return shown;
}

std::string DisplayText(const FieldSpec& field) {
  if (KindOfType(field.type) == FieldKind::Date) {
    const std::string first = field.content.substr(0, kDateDigits);
    // A date that holds nothing shows as an empty field, not as lone dots.
    if (first.find_first_not_of(' ') == std::string::npos) return std::string(kDateWidth, ' ');
    return DateShown(DigitsOf(first));
  }
  return Fitted(field.content, field.length);
}

FieldEditor::FieldEditor(FieldKind kind, int length, const std::string& initial)
    : kind_(kind), length_(kind == FieldKind::Date ? kDateDigits : std::max(length, 0)) {
  text_ = kind_ == FieldKind::Date ? DigitsOf(initial) : initial.substr(0, static_cast<std::size_t>(length_));
  text_ = WithoutTrailingBlanks(text_);
}

bool FieldEditor::Accepts(std::uint8_t ch) const {
  if (kind_ == FieldKind::Text) return ch >= ' ';
  return ch >= '0' && ch <= '9';
}

void FieldEditor::Type(std::uint8_t ch) {
  // A refused character changes nothing, so the next one typed may still be
  // the first and replace the content.
  if (!Accepts(ch)) {
    backend().Bell();
    return;
  }
  if (!edited_) {
    // The first character typed before any editing key replaces the whole
    // content: the operator who starts typing means a new value.
    text_.clear();
    cursor_ = 0;
    edited_ = true;
  }
  const int size = static_cast<int>(text_.size());
  if (overwrite_ && cursor_ < size) {
    text_[cursor_] = static_cast<char>(ch);
  } else if (size < length_) {
    text_.insert(text_.begin() + cursor_, static_cast<char>(ch));
  } else {
    backend().Bell();  // the field is full
    return;
  }
  ++cursor_;
}

bool FieldEditor::Edit(const Key& key) {
  const int size = static_cast<int>(text_.size());
  switch (key.code) {
    case KeyCode::Char: Type(key.ch); return true;
    case KeyCode::Left:
      if (cursor_ > 0) --cursor_;
      break;
    case KeyCode::Right:
      if (cursor_ < size) ++cursor_;
      break;
    case KeyCode::Home: cursor_ = 0; break;
    case KeyCode::End: cursor_ = size; break;
    case KeyCode::Backspace:
      if (cursor_ > 0) {
        text_.erase(static_cast<std::size_t>(cursor_ - 1), 1);
        --cursor_;
      } else {
        backend().Bell();
      }
      break;
    case KeyCode::Del:
      if (cursor_ < size) text_.erase(static_cast<std::size_t>(cursor_), 1);
      break;
    case KeyCode::Ins: overwrite_ = !overwrite_; break;
    default: return false;
  }
  edited_ = true;
  return true;
}

std::string FieldEditor::Value() const { return WithoutTrailingBlanks(text_); }

std::string FieldEditor::Shown() const { return kind_ == FieldKind::Date ? DateShown(text_) : Fitted(text_, length_); }

int FieldEditor::Width() const { return kind_ == FieldKind::Date ? kDateWidth : length_; }

int FieldEditor::CursorOffset() const {
  const int at = std::min(cursor_, std::max(length_ - 1, 0));
  return kind_ == FieldKind::Date ? at + at / 2 : at;
}

void RunFieldInput(const FieldSpec& field, bool listMode) {
  Shared.FormDone = 0;
  FieldEditor editor(KindOfType(field.type), field.length, field.content);
  Exit exit;
  for (;;) {
    ShowFieldAt(field, editor.Shown(), HighlightAttribute());
    PlaceCursor(field.row, field.col + editor.CursorOffset());
    const Key key = WaitKeyWithBar(BarFor(listMode));
    if (key.code == KeyCode::F1) {
      ShowHelpPage();
      continue;
    }
    if (EndsInput(key, listMode, exit)) break;
    if (!editor.Edit(key)) backend().Bell();
  }
  const std::uint8_t attr = ClassAttribute(Shared.ColourClass);
  if (KeepsTypedText(exit.key, listMode)) {
    ShowFieldAt(field, editor.Shown(), attr);
  } else {
    ShowFieldAt(field, FieldEditor(KindOfType(field.type), field.length, field.content).Shown(), attr);
  }
  Finish(exit, editor.Value());
}

void RunChoiceInput(const FieldSpec& field, bool listMode) {
  Shared.FormDone = 0;
  Choice choice(Shared.ChoiceList, field.content);
  Exit exit;
  for (;;) {
    ShowFieldAt(field, Fitted(choice.Current(), field.length), HighlightAttribute());
    PlaceCursor(field.row, field.col);
    const Key key = WaitKeyWithBar(BarFor(listMode));
    if (key.code == KeyCode::F1) {
      ShowHelpPage();
      continue;
    }
    // F2 opens the list of entries here, whatever else it would do.
    if (key.code != KeyCode::F2 && EndsInput(key, listMode, exit)) break;
    if (!ChoiceKey(key, field, choice)) backend().Bell();
  }
  const std::string value = WithoutTrailingBlanks(choice.Current());
  const std::uint8_t attr = ClassAttribute(Shared.ColourClass);
  ShowFieldAt(field, Fitted(KeepsTypedText(exit.key, listMode) ? value : field.content, field.length), attr);
  Finish(exit, value);
}

void RunListBar(const FieldSpec& field) {
  ShowFieldAt(field, Fitted(field.content, field.length), HighlightAttribute());
  auto& theScreen = screen();
  theScreen.cursorRow = field.row;
  theScreen.cursorCol = std::min(field.col, kCols - 1);
  theScreen.cursorVisible = false;
  Exit exit;
  for (;;) {
    const Key key = WaitKeyWithBar(KeyBarKind::List);
    if (key.code == KeyCode::F1) {
      ShowHelpPage();
      continue;
    }
    if (ListExit(key, true, exit)) break;
    backend().Bell();
  }
  Shared.ExitKey = exit.key;
  Shared.FormDone = exit.formDone ? 1 : 0;
}

void RunConfirmation(int row, int col, int lastField) {
  Shared.FormDone = 0;
  const std::string prompt = kConfirmationPrompt;
  const int inputCol = col + static_cast<int>(prompt.size());
  // A field number leads back into the form: the operator edits that field
  // with the row as it stood before the question, not under his old answer.
  const std::vector<Cell> beneath = CellsOfRow(row, col, inputCol + 1);
  PutText(row, col, prompt, ClassAttribute(Shared.ColourClass));
  std::string digits;
  for (;;) {
    PutText(row, inputCol, Fitted(digits, 2), HighlightAttribute());
    PlaceCursor(row, inputCol + std::min(static_cast<int>(digits.size()), 1));
    const Key key = WaitKeyWithBar(KeyBarKind::Prompt);
    if (key.code == KeyCode::F1) {
      ShowHelpPage();
      continue;
    }
    if (key.code == KeyCode::Char && (key.ch == 'J' || key.ch == 'j')) {
      Shared.ExitKey = kKeyAccept;
      break;
    }
    if (key.code == KeyCode::Char && (key.ch == 'N' || key.ch == 'n')) {
      Shared.ExitKey = kKeyNo;
      break;
    }
    if (key.code == KeyCode::Char && key.ch >= '0' && key.ch <= '9' && digits.size() < 2) {
      digits += static_cast<char>(key.ch);
      continue;
    }
    if (key.code == KeyCode::Backspace && !digits.empty()) {
      digits.pop_back();
      continue;
    }
    if (key.code == KeyCode::Enter && !digits.empty()) {
      const int number = std::stoi(digits);
      if (number >= 1 && number <= lastField) {
        Shared.FieldChoice = static_cast<Int16>(number);
        Shared.ExitKey = 0;
        PutCells(row, col, beneath);
        screen().cursorVisible = false;
        return;
      }
      digits.clear();  // no such field: the operator types again
    }
    // Esc cannot leave the confirmation: the form has to be answered.
    backend().Bell();
  }
  PutText(row, inputCol, Fitted(digits, 2), ClassAttribute(Shared.ColourClass));
  screen().cursorVisible = false;
}

}  // namespace runtime
