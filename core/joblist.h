// joblist.h - the job list "Faxspooler - Job Bearbeitung" and its options
// menu.  The list window is list 0 of the scrolling list.
#pragma once

#include "rtlib/rtlib.h"
#include "screen/scroll.h"

extern Int16 LineMode;  // 0 bar on the short name; -1 the next line input edits the fax number

void RunJobList();
// Hands the library the list's function keys and help page (RunJobList does).
void RegisterJobListScreen();
void ShowJobListScreen();
void JobLineInput(Int16& command);
void OptionsMenu(Int16& command);
void DrawEntry(Int16 row, ScrollEntry& entry);
// Makes the jobs of the store, drawn as job lines, the chain of scrolling list
// `list`.
void UseJobsInList(Int16 list);
