// screenstep.h - the screen step (R100 of the suite): the common path for mask
// texts and field inputs, with the library's notes and the program's field
// check.
#pragma once

#include "rtlib/rtlib.h"

void ScreenStep(Int16& mode);
// The library operation the step runs each code through (RunScreenCode); a
// test puts a stand-in here that asks for notes and checks as a library may.
extern void (*ScreenStepRunner)(Int16& mode);
// The program's hooks: before a note is shown, and the check of a finished
// field input (it sets ExitKey to something other than kKeyAccept to reject
// the input).  Both may stay empty.
extern void (*ScreenNoteHook)();
extern void (*ScreenFieldCheckHook)();
inline void ScreenStep() {
  Int16 mode = 0;
  ScreenStep(mode);
}
// Puts code into ScreenCode and runs it through ScreenStep(0).
inline void ShowCode(const Text& code) {
  Shared.ScreenCode = code;
  ScreenStep();
}
