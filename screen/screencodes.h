// screencodes.h - the screen codes of the program's screens, made from their
// parts instead of spelled out: the place, the kind and the text.  The
// library reads them as they are written here: column and row in two
// characters each, then "8" and a text; a field's type, length (two digits),
// two option characters and its content; or "9", the form's last field (two
// digits) and "JN#".
#pragma once

#include "rtlib/rtlib.h"

// Column and row from 0.  A list writes a row below 10 as a blank and the
// digit, a form with a leading zero.
struct CodePlace {
  int column = 0;
  int row = 0;
  bool blankForZero = false;
};
constexpr CodePlace At(int column, int row) { return {column, row, false}; }
constexpr CodePlace OnListRow(int column, int row) { return {column, row, true}; }

// A field's type: 0 digits, 1 any text, 6 a date (DDMMYY), 7 a number only
// shown.  A date field of a length other than 6 only shows its date.
enum class FieldType { Digits = 0, Characters = 1, Date = 6, ShownNumber = 7 };
// The option characters: "00", or "0N", which makes a text field in a list
// the list's bar.
enum class FieldOptions { Plain, Marked };

Text TextCode(CodePlace at, const Text& text);
Text FieldCode(CodePlace at, FieldType type, int length, FieldOptions options, const Text& content = "");
// The J/N# question after a form whose fields are numbered 1 to lastField.
Text ConfirmationCode(CodePlace at, int lastField);

// Runs one code through the library, as a screen step does.
void RunCode(const Text& code);
