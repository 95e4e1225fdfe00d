// keyedfilebytes.h - the bytes of the suite's keyed data files as they are
// written: the header record, the deletion mark, the sorted area in key order
// followed by the overflow area.  The library only reads such files; the
// tools, the benchmarks and the tests that make them write them through this
// and nothing else, so that what they write is what the library reads.
#pragma once

#include <string>
#include <vector>

namespace runtime {

// Record 1: the last record of the sorted area (1 when it is empty) as six
// digits in characters 1-6, the number of overflow records in 17-22, blanks
// elsewhere.
std::string KeyedHeader(int recordLength, long sortedLast, long overflowCount);

// The record with the deletion mark as its last byte when deleted is set.
std::string MarkedDeleted(std::string record, bool deleted);

// Ascending by the first keyLength bytes in unsigned byte order; records
// with equal keys in no particular order (the same for the same records).
void SortByKey(std::vector<std::string>& records, int keyLength);

// The whole file: the header, the sorted records (put in key order here),
// then the overflow records as given.
std::string KeyedFileBytes(int recordLength, int keyLength, std::vector<std::string> sorted,
                           const std::vector<std::string>& overflow);

}  // namespace runtime
