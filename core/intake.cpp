// intake.cpp - the envelope file ENVELOP.FAX and the intake of its jobs.
//
// Other programs of the suite append one line per job: seven fields, each in
// double quotes, separated by commas, CR LF at the end.  The intake reads the
// whole file once, keeps the jobs that pass the selection as records of a new
// job store, sorts the store as chosen and chains it into the job list.  The
// write-back reads the file again with the same reader and writes lines in
// the same form.
//
// The reading rules are in envelopereader.h.  The intake reads the file in
// large blocks; the write-back and the recovery read it through the
// library's sequential reads.  Both meet the same rules.
//
// The store is built in one pass where the order of the list allows it
// (storebuild.h): the kept jobs go to the disk once, in their final order
// and links.  The intake reads the file in large blocks (envelopeblocks.h).
#include "core/intake.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "core/envelopeblocks.h"
#include "core/envelopereader.h"
#include "core/recovery.h"
#include "core/selection.h"
#include "core/storebuild.h"
#include "formats/claims.h"

Int16 EnvelopeFile = 0;

namespace {

using envelope_blocks::BlockSource;
using envelope_blocks::FillRecord;
using envelope_blocks::ReadJobs;

// Set when the last intake failed and said why.
bool failureShown = false;

// clang-format off
const Text kNothingTaken = "#Es wurden keine Auftr\x84ge \x81" "bernommen.";
// clang-format on

// The open envelope file through the library's sequential reads.
class LibrarySource {
 public:
  void Restart() {
    ended_ = false;
    failed_ = false;
    position_ = 0;
    peeked_ = kNotPeeked;
  }

  int Peek() {
    if (ended_) return kEnvelopeEnd;
    if (peeked_ != kNotPeeked) return peeked_;
    int c = PeekByte(EnvelopeFile);
    for (; c == kEnvelopeEndMark; c = PeekByte(EnvelopeFile)) {
      ReadByte(EnvelopeFile);
      ++position_;
    }
    if (c < 0) {
      End(c);
      return kEnvelopeEnd;
    }
    peeked_ = c;
    return c;
  }

  int Next() {
    const int c = Peek();
    if (c != kEnvelopeEnd) {
      ReadByte(EnvelopeFile);
      ++position_;
      peeked_ = kNotPeeked;
    }
    return c;
  }

  // A field runs like this to its end in a call or two instead of a call
  // per byte.
  std::int64_t TakeUntil(EnvelopeStops stops, Text& text, std::size_t keep) {
    const Text& stopBytes = stops == EnvelopeStops::kQuoted ? kQuotedStops : kBareStops;
    std::int64_t taken = 0;
    while (!ended_) {
      peeked_ = kNotPeeked;
      const Long run = ReadUntil(EnvelopeFile, stopBytes, text, static_cast<Long>(keep));
      if (run < 0) {
        End(-2);
        break;
      }
      taken += run;
      position_ += run;
      if (PeekByte(EnvelopeFile) != kEnvelopeEndMark) break;
      ReadByte(EnvelopeFile);
      ++position_;
    }
    return taken;
  }

  std::int64_t Position() const { return position_; }
  bool Failed() const { return failed_; }
  Long ReadAhead(char* data, Long size) const { return ReadBlockAt(EnvelopeFile, position_, data, size); }

 private:
  // The byte Peek saw last, until it is read: the reader mostly looks at a
  // byte twice before it takes it.
  static constexpr int kNotPeeked = -3;
  inline static const Text kQuotedStops = "\"\r\n\x1A";
  inline static const Text kBareStops = ",\r\n\x1A";

  void End(int c) {
    ended_ = true;
    failed_ = c < -1;
  }

  // Set at the end of the file or by a read error: nothing after it is read.
  bool ended_ = false;
  // A read error also spoils the job being read, however far it had come.
  bool failed_ = false;
  // Bytes of the file consumed so far: where the next byte stands.
  std::int64_t position_ = 0;
  int peeked_ = kNotPeeked;
};

LibrarySource librarySource;

// The last OpenEnvelope found the claim refused; the library has said why.
bool envelopeRefused = false;

// The store takes the jobs that pass the selection, with their counts.  0 or
// the error number of records the store could not take; the intake stops
// there, since nothing after it would reach the disk either.
Int16 ReadMatchingJobs() {
  // JobBuffer holds jobs that are no records of the store until the build
  // ends.
  BufferedRecord = 0;
  StartSelectionRun();
  BlockSource in(FileLength(EnvelopeFile));
  Int16 error = 0;
  ReadJobs(in, JobBuffer, [&error](const JobTextLengths& lengths) {
    ++JobCount;
    error = AddBuiltJob(JobBuffer, lengths);
    return error == 0;
  });
  return error;
}

// A FIFO would have held the intake, and the envelope claim with it, until
// something wrote to it; a directory or a device holds no jobs either.
bool EnvelopeIsNoFile() { return EntryExists(EnvelopePath()) && !FileExists(EnvelopePath()); }

// Nothing of the intake stays: no store, no claim; the envelope file was only
// read.
Int16 AbandonIntake(const Text& message) {
  DiscardStore();
  JobCount = 0;
  ShowMessageAt(message + kNothingTaken, 0, 0, kTrue);
  failureShown = true;
  return kFalse;
}

}  // namespace

bool IntakeFailureShown() { return failureShown; }

// The store is claimed first; a store that a killed station left under its
// name is taken over under that claim before the new one is made.
Int16 ImportJobs() {
  JobCount = 0;
  failureShown = false;
  if (!ClaimStore()) return kFalse;  // another station's store: left alone
  if (AbandonedStoreStands() && !TakeOverAbandonedStore()) {
    // Kept as it is, unclaimed, for the next intake to try again.
    ReleaseStoreClaim();
    failureShown = true;
    return kFalse;
  }
  if (!CreateStore()) {
    failureShown = StoreEntryBlocked();
    return kFalse;
  }
  Int16 storeError = 0;
  bool sortAndRelink = false;
  if (OpenEnvelope()) {
    // The store's records name the file they come from (jobstore.h).
    StoreEnvelope = EnvelopeIdentity(EnvelopeFile);
    BeginStoreBuild(Selection.SortChoice);
    storeError = ReadMatchingJobs();
    CloseEnvelope();
    if (storeError == 0) {
      storeError = FinishStoreBuild(sortAndRelink);
    } else {
      AbandonStoreBuild();
    }
  } else if (EnvelopeClaimRefused()) {
    // The library's message has named the lock file.
    DiscardStore();
    failureShown = true;
    return kFalse;
  } else if (EnvelopeIsNoFile()) {
    // clang-format off
    return AbandonIntake("Die Auftragsdatei ENVELOP.FAX ist keine gew\x94hnliche Datei" "#und kann nicht gelesen werden.");
    // clang-format on
  }
  // The records still in the library's buffers must reach the disk before the
  // sort reads the file: a full disk shows here, not as a list of empty jobs.
  if (storeError == 0 && JobCount > 0) storeError = WriteBuffers(StoreFile);
  if (storeError != 0) {
    return AbandonIntake("Fehler " + std::to_string(storeError) +
                         ": Der Job-Speicher FAXENVLP kann nicht geschrieben werden.");
  }
  if (JobCount == 0) {
    DiscardStore();
    return kFalse;
  }
  if (sortAndRelink) {
    SortStore(Selection.SortChoice);
    RelinkJobs();
  }
  return kTrue;
}

bool ReadEnvelopeFields(EnvelopeFields& fields, EnvelopeSpan& span) {
  return ReadJobFields(librarySource, fields, span);
}

bool ReadEnvelopeFields(EnvelopeFields& fields) {
  EnvelopeSpan span;
  return ReadEnvelopeFields(fields, span);
}

bool EnvelopeReadFailed() { return librarySource.Failed(); }

bool EnvelopeSpan::AnyCut() const { return std::find(cut.begin(), cut.end(), true) != cut.end(); }

Int16 ReadEnvelopeLine(JobRecord& record) {
  // Kept from line to line, so that the fields' storage is not made anew
  // for every job.
  static EnvelopeFields fields;
  if (!ReadEnvelopeFields(fields)) return kFalse;
  JobTextLengths lengths;
  FillRecord<false>(record, ViewsOf(fields), lengths);
  return kTrue;
}

Int16 EnvelopeClaimRefused() { return envelopeRefused ? kTrue : kFalse; }

Int16 OpenEnvelope() {
  // Without the claim another station or program may be rewriting the file:
  // nothing is read, the refused claim holds nothing to release.
  envelopeRefused = !TakeClaim(ClaimedFile::Envelope, EnvelopeClaimName());
  if (envelopeRefused) return kFalse;
  librarySource.Restart();
  Int16 error = 0;
  OpenFile(EnvelopePath(), kModeInput, 0, EnvelopeFile, error);
  if (error == 0) return kTrue;
  // A claim left standing would keep every other station's write-back
  // waiting for as long as this program runs.
  ReleaseClaim(ClaimedFile::Envelope, EnvelopeClaimName());
  return kFalse;
}

void CloseEnvelope() {
  CloseClaimedFile(EnvelopeClaimName(), EnvelopeFile);
  ReleaseClaim(ClaimedFile::Envelope, EnvelopeClaimName());
}
