// screencodes.cpp - the screen codes made from their parts (screencodes.h).
#include "screen/screencodes.h"

namespace {

// Two digits; a leading zero as `pad`.
Text TwoDigits(int value, char pad) {
  // Only the last two digits survive: 123 gives "23".
  const char tens = static_cast<char>('0' + value / 10 % 10);
  return Text{value < 10 ? pad : tens, static_cast<char>('0' + value % 10)};
}

// Only the row can take a blank: At(5, 7) gives "0507", OnListRow(5, 7) gives "05 7".
Text PlaceText(CodePlace at) { return TwoDigits(at.column, '0') + TwoDigits(at.row, at.blankForZero ? ' ' : '0'); }

}  // namespace

Text TextCode(CodePlace at, const Text& text) { return PlaceText(at) + "8" + text; }

Text FieldCode(CodePlace at, FieldType type, int length, FieldOptions options, const Text& content) {
  const char typeDigit = static_cast<char>('0' + static_cast<int>(type));
  // Column 31, row 6, Characters, length 30, Marked and "abc" give "31061300Nabc".
  return PlaceText(at) + typeDigit + TwoDigits(length, '0') + (options == FieldOptions::Marked ? "0N" : "00") + content;
}

Text ConfirmationCode(CodePlace at, int lastField) { return PlaceText(at) + "9" + TwoDigits(lastField, '0') + "JN#"; }

void RunCode(const Text& code) {
  // The code travels through the shared block, replacing whatever ScreenCode held; ScreenStep's
  // notes and field check are not involved.
  Shared.ScreenCode = code;
  Int16 mode = 0;
  RunScreenCode(mode);
}
