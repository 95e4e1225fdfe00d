// fieldinput.h - the inputs a screen code can run: an edited field, a choice
// among ChoiceList, a list's selection bar and the J/N# confirmation.
// Each one leaves its results in the shared block (ExitKey, FieldText,
// EditText, FormDone, FieldChoice).
#pragma once

#include <string>

#include "runtime/console/console.h"

namespace runtime {

struct FieldSpec {
  int row = 0;
  int col = 0;
  int type = 1;  // 0 and 7 numbers, 1 text, 6 date (DDMMYY)
  int length = 0;
  std::string options = "00";
  std::string content;
};

enum class FieldKind { Text, Digits, Date };
FieldKind KindOfType(int type);

// The text of a field being edited, with its cursor.  Pure: it draws nothing.
class FieldEditor {
 public:
  FieldEditor(FieldKind kind, int length, const std::string& initial);
  // Applies an editing key or a typed character.  False when the key is not
  // one of editing; a refused character rings the bell and counts as handled.
  bool Edit(const Key& key);
  // The field's text without trailing blanks (a date: the digits typed).
  std::string Value() const;
  // What the field shows: its full width (a date as DD.MM.YY).
  std::string Shown() const;
  // The cursor's column, counted from the field's first column.
  int CursorOffset() const;
  int Width() const;

 private:
  bool Accepts(std::uint8_t ch) const;
  void Type(std::uint8_t ch);

  FieldKind kind_;
  int length_;
  std::string text_;
  int cursor_ = 0;
  bool overwrite_ = false;
  bool edited_ = false;  // an editing key or an accepted character came already
};

// A date's digits as the field shows them, "DD.MM.YY", blanks where none.
std::string DateShown(const std::string& digits);

// What a field shows when it is only displayed, in the field's width.
std::string DisplayText(const FieldSpec& field);

void RunFieldInput(const FieldSpec& field, bool listMode);
void RunChoiceInput(const FieldSpec& field, bool listMode);
void RunListBar(const FieldSpec& field);
void RunConfirmation(int row, int col, int lastField);

// The prompt text shown in front of the confirmation's input.
extern const char kConfirmationPrompt[];

}  // namespace runtime
