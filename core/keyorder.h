// keyorder.h - the order of the library's sort service for the jobs held in
// compact form: by the key bytes of the short name or the fax number,
// unsigned, equal keys in the order the jobs came.
#pragma once

#include <cstddef>

#include "core/compactjobs.h"

namespace compact_jobs {

// The key's word in the upper 88 bits, the job's offset in the lowest 32,
// and between them whether its text goes on past the word.
using KeyedJob = Word128;

inline CompactJobs::Offset OffsetOf(KeyedJob job) { return static_cast<CompactJobs::Offset>(job); }

// Every held job in key order: field 0 the short name, 1 the fax number.
WorkArray<KeyedJob> KeyOrder(const CompactJobs& jobs, std::size_t field);

}  // namespace compact_jobs
