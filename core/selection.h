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
Int16 EditSelection();
Int16 JobMatchesSelection(JobRecord& record);
