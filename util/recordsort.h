// recordsort.h - the record sort (BSORT of the suite): sorts a range of
// records of a random-access file in place by a stretch of key bytes, through
// the library's sort service when it can take the job, else by an iterative
// quicksort record by record on the file.
#pragma once

#include <cstdint>

#include "rtlib/rtlib.h"

// Stack size of the own sort (entries); below 100 counts as unset (1000).
extern Int16 SortStackSetting;

void SortRecords(float& first, float& last, float& keyPosition, float& keyLength, float& fileNumber,
                 float& recordLength, float& openMode, float& order, const Text& path);

// The progress line the library's sort shows, for a caller that orders the
// records in memory itself before it writes them.
void OpenSortProgress();
void CloseSortProgress();

// Orders records 1..count held in memory as the own sort orders them on the
// file, with its progress line: each is a key's rank (keys that are equal
// have equal ranks, a smaller key a smaller one) in the upper 32 bits, and
// whatever the caller likes in the lower.  Equal keys end where the own sort
// leaves them on the file.
void OwnSortInMemory(std::uint64_t* records, Long count, bool ascending);

// What the program's own sort did in its last run, for tests: the records it
// wrote, whether the progress window was opened, the last step counter it
// showed (0 when it showed none), how often it drew the counter, and how many
// ranges found the stack full.
struct OwnSortReport {
  long recordsWritten = 0;
  bool windowOpened = false;
  long stepsShown = 0;
  long counterDraws = 0;
  long rangesWithoutStack = 0;
};
extern OwnSortReport LastOwnSort;
