// storebuild_support.h - the job store built two ways, for the tests and the
// fuzz target that compare them: the intake as it was (every kept record
// read through the library, written as read, then the record sort and the
// relinking over the file) and the intake as it is (ImportJobs).  Both leave
// what a list would start from: the store's bytes and the store's state.
#pragma once

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "core/intake.h"
#include "core/jobstore.h"
#include "core/selection.h"
#include "rtlib/rtlib.h"

namespace storebuild_test {

struct BuiltStore {
  bool ready = true;  // the store could be made and the envelope file opened
  Int16 kept = 0;
  std::string bytes;
  Long jobCount = 0, firstJob = 0, lastJob = 0, bufferedRecord = 0;
  JobRecord buffer{};
  std::string dateFrom, dateTo;

  bool operator==(const BuiltStore& o) const {
    return ready == o.ready && kept == o.kept && bytes == o.bytes && jobCount == o.jobCount && firstJob == o.firstJob &&
           lastJob == o.lastJob && bufferedRecord == o.bufferedRecord &&
           std::memcmp(&buffer, &o.buffer, sizeof buffer) == 0 && dateFrom == o.dateFrom && dateTo == o.dateTo;
  }
};

inline std::string LastFiveDigits(long count) {
  const std::string digits = std::to_string(100000 + count);
  return digits.substr(digits.size() - 5);
}

// A record from its fields as the intake has always made it, kept here
// beside the intake's own so that the two are compared too.
inline void ReferenceRecord(JobRecord& record, const EnvelopeFields& fields) {
  const std::string& fax = fields[1];
  const bool sent = !fax.empty() && fax[0] == '!';
  record.SentMark = sent ? 1 : 0;
  AssignText(record.ShortName, fields[2]);
  AssignText(record.FaxNumber, sent ? fax.substr(1) : fax);
  const std::string& date = fields[3];
  std::string compact;
  compact.append(date, 0, 2);
  if (date.size() > 3) compact.append(date, 3, 2);
  compact.append(date, date.size() >= 2 ? date.size() - 2 : 0, 2);
  AssignText(record.JobDate, compact);
  AssignText(record.JobTime, fields[4]);
  AssignText(record.SubscriberNo, fields[5]);
  AssignText(record.ClientNo, fields[6]);
  AssignText(record.DocumentPath, fields[0]);
  record.RemovalMark = 0;
  record.NumberEdited = 0;
}

// What the intake left; the store is discarded afterwards.  storeFile: the
// store's platform path.
inline BuiltStore FinishBuild(Int16 kept, const std::string& storeFile) {
  BuiltStore s;
  s.kept = kept;
  if (kept) {
    // What the library still buffers of the store is part of it.
    s.ready = WriteBuffers(StoreFile) == 0;
    std::ifstream in(storeFile, std::ios::binary);
    s.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  s.jobCount = JobCount;
  s.firstJob = FirstJob;
  s.lastJob = LastJob;
  s.bufferedRecord = BufferedRecord;
  s.buffer = JobBuffer;
  s.dateFrom = Selection.DateFrom;
  s.dateTo = Selection.DateTo;
  if (kept) DiscardStore();
  return s;
}

inline BuiltStore NotReady() {
  BuiltStore s;
  s.ready = false;
  return s;
}

inline BuiltStore OldWay(const SelectionCriteria& criteria, const std::string& storeFile) {
  Selection = criteria;
  JobBuffer = JobRecord{};
  JobCount = 0;
  if (!CreateStore()) return NotReady();
  if (!OpenEnvelope()) {
    DiscardStore();
    return NotReady();
  }
  // Every slot names the file its record was read from.
  StoreEnvelope = EnvelopeIdentity(EnvelopeFile);
  bool written = true;
  long count = 0;
  EnvelopeFields fields;
  EnvelopeSpan span;
  for (;;) {
    BufferedRecord = 0;
    if (!ReadEnvelopeFields(fields, span)) break;
    ++count;
    if (span.damaged) continue;  // counted, never stored
    ReferenceRecord(JobBuffer, fields);
    if (!JobMatchesSelection(JobBuffer)) continue;
    ++JobCount;
    AssignText(JobBuffer.EnvelopeLine, LastFiveDigits(count));
    BufferedRecord = JobCount;
    written = WriteJob() == 0 && written;
  }
  CloseEnvelope();
  if (JobCount == 0) {
    DiscardStore();
    return FinishBuild(kFalse, storeFile);
  }
  written = WriteBuffers(StoreFile) == 0 && written;
  SortStore(Selection.SortChoice);
  RelinkJobs();
  BuiltStore s = FinishBuild(kTrue, storeFile);
  s.ready = s.ready && written;
  return s;
}

inline BuiltStore OnePass(const SelectionCriteria& criteria, const std::string& storeFile) {
  Selection = criteria;
  JobBuffer = JobRecord{};
  return FinishBuild(ImportJobs(), storeFile);
}

}  // namespace storebuild_test
