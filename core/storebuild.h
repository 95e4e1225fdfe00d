// storebuild.h - the job store written in one pass.  The intake hands over
// the jobs it keeps one at a time, in envelope order; where the list's order
// allows it, they reach the disk once, in their final order and with their
// links, as the store would stand after sorting and relinking.
//
//   - No sorting (choice 2): each record is written as it comes, linked to
//     its neighbours.
//   - By short name or fax number: the records are held in memory in a
//     compact form while what ordering them holds stays within the sort
//     service's memory, and written once: a store the service would take in
//     the order it gives (by the key bytes, equal keys in envelope order), a
//     larger one in the order the record sort's own sort would leave on the
//     file.
//   - Otherwise (the service switched off or the jobs more than its memory
//     holds, another order): the records are written in envelope order and
//     the caller sorts and relinks the store as always, with the record sort
//     that would have run anyway.
#pragma once

#include "core/jobstore.h"
#include "rtlib/rtlib.h"

#include <array>
#include <cstdint>

// How many bytes of each text of a record are the text's own, before the
// blanks that pad it (some of them may be blanks too): short name, fax
// number, date, time, subscriber, client, document.
using JobTextLengths = std::array<std::uint8_t, kEnvelopeFieldCount>;

void BeginStoreBuild(Int16 sortChoice);
// The next kept job; JobCount counts it already.  0 or the error number of
// records the store could not take.
Int16 AddBuiltJob(const JobRecord& record, const JobTextLengths& lengths);

// After the last job.  0 or an error number.  sortAndRelink is true when the
// records lie in envelope order and the caller must sort and relink them.
Int16 FinishStoreBuild(bool& sortAndRelink);
// Forgets what is held, after an error.
void AbandonStoreBuild();
// The five digits of an envelope line number below 100000 as a record keeps
// them, at digits.
void WriteLineDigits(char* digits, unsigned line);
