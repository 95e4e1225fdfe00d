// screencode.cpp - running the program's screen codes.
//
// A screen code is column (2 digits), row (2 characters; a blank may stand
// for a leading zero, so " 5" is row 5), then its kind:
//   "8"          a text code: the rest is shown in the colours of ColourClass,
//                cut at column 79.  ExitKey, FieldText and the other results
//                of the last input stay as they were (a form may read
//                ExitKey after showing a value it put right).
//   "9"          the confirmation: the form's last field number (2 digits),
//                then "JN#".  It shows "Korrekt J/N/Nr ?" with a two-digit
//                input.  J gives ExitKey 1 and N ExitKey 2 at once; a field
//                number from 1 to the last one, then Enter, gives FieldChoice
//                and ExitKey 0 and puts back what the prompt covered, so the
//                form goes on without the old answer.  Esc, Enter without
//                digits and numbers outside the form are refused with the bell.
//   another digit a field: that digit is the type (0 and 7 numbers, 1 text,
//                6 date), then the length (2 digits), two option characters
//                and the initial content.
//
// Which field codes only show their value (they wait for nothing and set
// nothing):
//   - type 7 always shows a number;
//   - type 6 with a length other than 6 shows a date: the six digits DDMMYY
//     as DD.MM.YY.
// In a list (InputContext 2 while no window is open) a type 1 field whose
// second option character is "N" is the selection bar: it is drawn in the
// highlight, waits for one key and gives its ExitKey; FieldText stays.
// Every other field code runs an input.  So "49 560700" + date and
// "17096070N" show a date, "17117030N" shows a number, "01 51280N" + name in
// a list is the bar, and "31061300N" inside a window and "31 511600" in a
// list are inputs.
//
// Field input:
//   - type 1 takes any character, types 0 and 7 digits only, type 6 a date
//     typed as DDMMYY digits between fixed dots; never more than the length.
//     The initial content is cut to the length (a date keeps its digits).
//   - The cursor starts on the first position.  The first character typed
//     before any editing key replaces the whole content; a refused character
//     (a letter in a number or date) changes nothing and leaves that to the
//     next one.  After Left, Right, Home, End, Bksp, Del or Ins the typing
//     edits the content.  Ins switches between inserting and overwriting.
//   - Enter, Tab and Down accept (ExitKey 1); Up, S-Tab and Esc go back (3);
//     F10 accepts and sets FormDone 1; F2 gives 4 only while position 2 of
//     KeyFlags offers it; F4 gives 12; F1 shows the help page and the input
//     goes on.  Other keys ring the bell.
//   - In a list the bar and the fields on its lines answer Enter 1, Up 7,
//     Down 8, PgUp 9, PgDn 10, C-Home 11, C-End 12, Esc 3 with FormDone 1,
//     and the function keys the screen registered (RegisterListKeys) with
//     the ExitKey it gave them; on the bar also Home 11, End 12 and Del 6,
//     while in a field Home, End and Del edit.
//   - FormDone is 0 at the start of every input; FieldText and EditText are
//     the field's text without trailing blanks (a date: its digits) however
//     the input ends.  Afterwards the field shows its new text in the colours
//     of ColourClass, except when it was left backwards (in a list: when
//     it was not accepted), then it shows its old content again.
//   - With ChoiceListActive nonzero the next input is a choice among
//     ChoiceList: it shows the entry equal to the initial content (else the
//     first), Space and Right step on, Left back, a letter picks the next
//     entry beginning with it, F2 opens the entries as a menu; FieldText is
//     the entry.  ChoiceListActive is 0 again after that input.
//
// The library never asks for notes or checks: NotePending and CheckMode are
// 0 after every screen code.
#include <string>

#include "rtlib/rtlib.h"
#include "runtime/console/consoleops.h"
#include "runtime/console/fieldinput.h"

namespace runtime {

namespace {

enum class CodeKind { Text, Confirmation, Field };

struct ParsedCode {
  CodeKind kind = CodeKind::Text;
  int row = 0;
  int col = 0;
  int lastField = 0;
  FieldSpec field;
  std::string text;
};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Two characters of a number; a blank may stand for a leading zero.
bool ParseTwo(char first, char second, int& value) {
  if (!(IsDigit(first) || first == ' ') || !IsDigit(second)) return false;
  value = (first == ' ' ? 0 : first - '0') * 10 + (second - '0');
  return true;
}

bool ParseScreenCode(const std::string& code, ParsedCode& parsed) {
  if (code.size() < 5) return false;
  if (!ParseTwo(code[0], code[1], parsed.col) || !ParseTwo(code[2], code[3], parsed.row)) return false;
  if (parsed.row >= kRows || parsed.col >= kCols) return false;
  const char kind = code[4];
  if (kind == '8') {
    parsed.kind = CodeKind::Text;
    parsed.text = code.substr(5);
    return true;
  }
  if (kind == '9') {
    parsed.kind = CodeKind::Confirmation;
    return code.size() >= 7 && ParseTwo(code[5], code[6], parsed.lastField);
  }
  if (!IsDigit(kind) || code.size() < 7) return false;
  parsed.kind = CodeKind::Field;
  FieldSpec& field = parsed.field;
  field.row = parsed.row;
  field.col = parsed.col;
  field.type = kind - '0';
  if (!ParseTwo(code[5], code[6], field.length)) return false;
  // A field never reaches past the screen's edge.
  if (field.col + field.length > kCols) field.length = kCols - field.col;
  field.options = code.size() >= 9 ? code.substr(7, 2) : "00";
  field.content = code.size() > 9 ? code.substr(9) : "";
  return true;
}

bool OnlyShows(const FieldSpec& field) { return field.type == 7 || (field.type == 6 && field.length != 6); }

// A window opened over a list holds a form of its own.
bool InListInputs() { return Shared.InputContext == 2 && OpenWindowCount() == 0; }

bool IsListBar(const FieldSpec& field) {
  return field.type == 1 && field.options.size() == 2 && field.options[1] == 'N';
}

bool ChoiceInEffect() { return Shared.ChoiceListActive != 0 && !Shared.ChoiceList.empty(); }

void RunField(const FieldSpec& field) {
  if (OnlyShows(field)) {
    PutText(field.row, field.col, DisplayText(field), ClassAttribute(Shared.ColourClass));
    return;
  }
  const bool listMode = InListInputs();
  if (listMode && IsListBar(field)) {
    RunListBar(field);
  } else if (ChoiceInEffect()) {
    RunChoiceInput(field, listMode);
  } else {
    RunFieldInput(field, listMode);
  }
  Shared.ChoiceListActive = 0;
}

}  // namespace

}  // namespace runtime

void RunScreenCode(Int16& mode) {
  (void)mode;  // the program runs every code the same way
  Shared.NotePending = 0;
  Shared.CheckMode = 0;
  runtime::ParsedCode parsed;
  // A malformed code is a fault of the program's own texts; it shows nothing
  // and waits for nothing rather than guessing what was meant.
  if (!runtime::ParseScreenCode(Shared.ScreenCode, parsed)) return;
  switch (parsed.kind) {
    case runtime::CodeKind::Text:
      runtime::PutText(parsed.row, parsed.col, parsed.text, runtime::ClassAttribute(Shared.ColourClass));
      break;
    case runtime::CodeKind::Confirmation: runtime::RunConfirmation(parsed.row, parsed.col, parsed.lastField); break;
    case runtime::CodeKind::Field: runtime::RunField(parsed.field); break;
  }
}
