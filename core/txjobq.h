// txjobq.h - the main module: start-up, the main loop, the end; the handler
// for library messages and the two hooks of the screen step.
#pragma once

void ShowLibraryMessage();
void NoteHook();
void FieldCheckHook();
