// selection.h - the selection screen "Faxspooler - Selektion": ranges and
// sort order, kept for the whole program run, and the filter the intake
// applies to every envelope line.
#pragma once

#include "core/jobstore.h"
#include "rtlib/rtlib.h"

struct SelectionCriteria {
  Text ShortNameFrom, ShortNameTo;
  Text FaxFrom, FaxTo;
  Text DateFrom, DateTo;
  Text ClientFrom, ClientTo;
  Text SubscriberFrom, SubscriberTo;
  Int16 SortChoice = 0;  // 0 short name, 1 fax number, 2 none
};

extern SelectionCriteria Selection;

void InitSelection();
void ShowSelectionScreen();
void ShowSelectionValues();
// Hands the library the screen's help page (EditSelection does).
void RegisterSelectionScreen();
Int16 EditSelection();
Int16 JobMatchesSelection(JobRecord& record);
// The filter over a run of jobs during which the criteria do not change, as
// in one intake: their bounds are taken once at the start of the run instead
// of being compared with the criteria at every job.  The same answers, and
// the same rewriting of the date texts, as JobMatchesSelection.
void StartSelectionRun();
Int16 JobMatchesSelectionInRun(JobRecord& record);
