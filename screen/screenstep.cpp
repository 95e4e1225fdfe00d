// screenstep.cpp - the screen step (R100 of the suite): runs the screen code
// in ScreenCode through the library, shows a note when the library asks for
// one, and lets the program check a finished field input.  A rejected input
// rings the bell and runs the same code again, so a caller only ever sees an
// input that passed the check.
#include "screen/screenstep.h"

void (*ScreenStepRunner)(Int16& mode) = &RunScreenCode;
void (*ScreenNoteHook)() = nullptr;
void (*ScreenFieldCheckHook)() = nullptr;

namespace {

// The note goes where the library says (counted from 0), in the colours of
// the last window operation; the place is blanked first so that a shorter
// note leaves nothing of an earlier one.
void ShowNote() {
  if (ScreenNoteHook != nullptr) ScreenNoteHook();
  Int16& foreground = Shared.WindowBlock[9];
  Int16& background = Shared.WindowBlock[10];
  const Int16 attribute = ColourAttribute(foreground, background);
  const Int16 row = static_cast<Int16>(Shared.NoteRow + 1);
  const Int16 column = static_cast<Int16>(Shared.NoteColumn + 1);
  const Text blanks(Shared.NoteWidth > 0 ? static_cast<std::size_t>(Shared.NoteWidth) : 0, ' ');
  PrintAt(blanks, row, column, attribute);
  PrintAt(Shared.NoteText, row, column, attribute);
}

bool CheckIsDue() { return (Shared.CheckMode == 1 && Shared.ExitKey == kKeyAccept) || Shared.CheckMode == 2; }

}  // namespace

void ScreenStep(Int16& mode) {
  // The check hook may leave another code behind; a rejected field is offered
  // again with the code (and so the initial text) the caller gave.
  const Text code = Shared.ScreenCode;
  for (;;) {
    Shared.ScreenCode = code;
    ScreenStepRunner(mode);
    if (Shared.NotePending != 0) ShowNote();
    if (!CheckIsDue()) return;
    if (ScreenFieldCheckHook != nullptr) ScreenFieldCheckHook();
    if (Shared.ExitKey == kKeyAccept) return;
    PrintText(Shared.BellText);
  }
}
