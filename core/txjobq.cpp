// txjobq.cpp - TXJOBQ, the main module: publishes the values the library
// reads, then alternates between the selection screen and the job list until
// the operator leaves the selection.
#include "core/txjobq.h"

#include "core/intake.h"
#include "core/joblist.h"
#include "core/jobstore.h"
#include "core/screens.h"
#include "core/selection.h"
#include "rtlib/rtlib.h"
#include "screen/screenstep.h"

namespace {

void PublishStartupValues() {
  Shared.VersionText = "7.10 / 01.06.94";
  Shared.HelpKey = kHelpName;
  Shared.StartupMode = 0;
  Shared.WindowBlock.fill(0);
  Shared.LibraryTexts1.assign(21, Text());
  Shared.LibraryTexts2.assign(26, Text());
}

void DrawSelection() {
  ShowSelectionScreen();
  ShowSelectionValues();
}

}  // namespace

void ShowLibraryMessage() {
  FetchLibraryMessage();
  ShowMessage(Shared.LibraryMessage);
}

// This program checks nothing beyond what the field inputs accept.
void NoteHook() {}
void FieldCheckHook() {}

void ProgramMain() {
  PublishStartupValues();
  RegisterLibraryHandler(ShowLibraryMessage);
  ScreenNoteHook = &NoteHook;
  ScreenFieldCheckHook = &FieldCheckHook;
  LibraryStart(0);
  Shared.ChoiceList.assign(1, Text());
  Shared.MainLoopStarted = 1;
  InitSelection();
  DrawSelection();

  while (EditSelection()) {
    if (ImportJobs()) {
      RunJobList();
      DiscardStore();
    } else if (!IntakeFailureShown()) {
      ShowMessage("Keine S\x84tze im Auswahlbereich");
    }
    DrawSelection();
  }
  LibraryEnd();
}
