// recovery.cpp - the job store of a station that was killed outright
// (SIGKILL, power loss) while its list was open, or of a list whose
// write-back could not be made.  Its records still hold what the operator
// did: jobs handed over (SentMark), fax numbers edited (NumberEdited), jobs
// deleted (RemovalMark 1).  The next intake finds the file unclaimed and,
// before it makes its own store, writes those marks back into ENVELOP.FAX
// exactly as the killed station's list would have done at its end.
//
// A store is written back at most once, and only into the file it was read
// from: its slots name that file (jobstore.h), and the write-back puts a new
// file in its place.  A store whose file is gone or was replaced, or that
// the file no longer matches line by line, changes nothing: it is set aside
// under a name of its own (FAXENVLP.001, ...), never to be applied, and the
// operator is told.  A store this station may not empty is not applied at
// all: applied and left standing it would be applied again by every intake.
//
// When the write-back cannot be made (a claim refused, a read or a write
// failing, the copy over the envelope file failing) the file is kept: it is
// then the only record of what the operator did, and a later intake takes it
// over once the cause is gone.  Each of those failures leaves ENVELOP.FAX as
// it was, so nothing is written twice then.
//
// The jobs' output files that were not yet published when the station was
// killed are settled first, by looking at the output path, whether or not
// the store is then applied: a file still being written, or still under its
// unfinished name NNNNNNNN.TMP alone, never reached the fax program and is
// removed, its jobs stay unsent; one that got its FAX name counts as sent.
//
// The flags EnvelopeDeletions and EnvelopeEdits of the killed run are gone,
// so the records tell whether there is anything to write back.  A sent mark
// may have come with the "!" of the file; writing it back again changes
// nothing, and saying "taken over" is still true.
#include "core/recovery.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "core/jobstore.h"
#include "core/settings.h"
#include "core/writeback.h"
#include "formats/claims.h"
#include "formats/envelopeline.h"
#include "formats/jobfile.h"

namespace {

constexpr Int16 kRemoved = 1;

enum class TakeOver { Nothing, Done, NotTheFile, Failed };

// clang-format off
const Text kNotTakenOver = "\x8E" "nderungen einer abgebrochenen Sitzung konnten nicht \x81" "bernommen werden.";
const Text kTakenOver = "\x8E" "nderungen einer abgebrochenen Sitzung wurden \x81" "bernommen.";
// clang-format on

// Bytes that no record of this program could be (a slot spoilt by a power
// loss, a file of another program) hold nothing to take over.
bool IsRecord(const JobRecord& job) {
  return job.RemovalMark >= 0 && job.RemovalMark <= 2 && (job.NumberEdited == 0 || job.NumberEdited == 1) &&
         (job.SentMark == 0 || job.SentMark == 1);
}

bool RecordHoldsChange(const JobRecord& job, const JobSlotNote& note) {
  return IsRecord(job) &&
         (job.RemovalMark == kRemoved || job.NumberEdited == 1 || job.SentMark == 1 || note.output != 0);
}

bool StoreHoldsChanges() {
  for (Long record = 1; record <= JobCount; ++record) {
    Long number = record;
    ReadJob(number);
    if (RecordHoldsChange(JobBuffer, JobNote)) return true;
  }
  return false;
}

// The write-back of the killed run, with the flags it would have had; this
// run's own flags stay as they were.
TakeOver WriteBackAbandonedStore() {
  const Int16 deletions = EnvelopeDeletions;
  const Int16 edits = EnvelopeEdits;
  EnvelopeDeletions = kTrue;
  EnvelopeEdits = kTrue;
  const bool written = WriteBackEnvelope() != 0;
  EnvelopeDeletions = deletions;
  EnvelopeEdits = edits;
  if (written) return TakeOver::Done;
  return WriteBackFoundFileChanged() ? TakeOver::NotTheFile : TakeOver::Failed;
}

void CloseStore() { CloseClaimedFile("FAXENVLP", StoreFile); }

void ForgetStore() {
  JobCount = 0;
  FirstJob = 0;
  LastJob = 0;
  BufferedRecord = 0;
}

// ---------------------------------------------------------------------------
// Output files of the killed run that were not yet settled.

struct Unfinished {
  bool publishing = false;      // a job noted it before it was to get its FAX name
  std::uint32_t takenBack = 0;  // the previous run's file taken back for it
  bool published = false;
};

Text OutputDir() {
  ReadSettings();
  return Trim(TextOf(Settings.OutputPath));
}

struct stat EntryOf(const Text& path, bool& exists) {
  struct stat st {};
  const std::string host = HostPath(path);
  exists = !host.empty() && ::lstat(host.c_str(), &st) == 0;
  return st;
}

void RemoveIfThere(const Text& path) {
  bool exists = false;
  EntryOf(path, exists);
  if (exists) DeleteFile(path);
}

// A file under its unfinished name alone was never published; one whose
// unfinished name is gone, or that has its FAX name beside it (the second
// name made, the first not yet removed), was.
bool WasPublished(const Text& unfinished) {
  bool exists = false;
  const struct stat st = EntryOf(unfinished, exists);
  return !exists || (S_ISREG(st.st_mode) && st.st_nlink > 1);
}

// The notes of the store's jobs settled: the jobs of a published file
// marked as sent, and the files that are no longer needed removed, those
// still being written among them, each with the job file made for it.  The previous run's file that was taken
// back for an unpublished one is put out again first, and the store records
// the outcome before any unfinished file goes, so that a kill on the way
// settles the same way next time.  false when the store could not record
// it: then nothing is removed.
bool SettleUnfinishedFiles() {
  std::map<std::uint32_t, Unfinished> files;
  for (Long record = 1; record <= JobCount; ++record) {
    Long number = record;
    ReadJob(number);
    if (!IsRecord(JobBuffer) || JobNote.output == 0) continue;
    Unfinished& file = files[JobNote.output];
    if (JobNote.takenBack == kBeingWritten) continue;
    file.publishing = true;
    file.takenBack = JobNote.takenBack;
  }
  if (files.empty()) return true;
  const Text dir = OutputDir();
  for (auto& [file, unfinished] : files) {
    if (!unfinished.publishing) continue;
    unfinished.published = WasPublished(dir + FileNameOfNote(file, "TMP"));
    if (unfinished.published || unfinished.takenBack == 0) continue;
    const Text taken = dir + FileNameOfNote(unfinished.takenBack, "TMP");
    bool exists = false;
    const struct stat st = EntryOf(taken, exists);
    Text name;
    if (exists && S_ISREG(st.st_mode) && st.st_size > 0) PublishFile(taken, dir, "FAX", name);
  }
  Int16 error = 0;
  for (Long record = 1; record <= JobCount && error == 0; ++record) {
    Long number = record;
    ReadJob(number);
    if (!IsRecord(JobBuffer) || JobNote.output == 0) continue;
    if (files[JobNote.output].published) JobBuffer.SentMark = 1;
    JobNote = JobSlotNote{};
    error = WriteJob();
  }
  if (error == 0) error = FlushFile(StoreFile);
  BufferedRecord = 0;
  if (error != 0) return false;
  for (const auto& [file, unfinished] : files) {
    RemoveIfThere(dir + FileNameOfNote(file, kUnfinishedJobFileExtension));
    RemoveIfThere(dir + FileNameOfNote(file, "TMP"));
    if (unfinished.takenBack != 0) RemoveIfThere(dir + FileNameOfNote(unfinished.takenBack, "TMP"));
  }
  return true;
}

// ---------------------------------------------------------------------------
// A store that is not to be applied.

// Copies the open file into a new file under the name, pushed to the disk;
// false when it cannot.
bool CopyStoreTo(Int16 from, const std::string& host) {
  const int out = ::open(host.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (out < 0) return false;
  const Long length = FileLength(from);
  std::vector<char> bytes(static_cast<std::size_t>(length > 0 ? length : 0));
  bool copied = length <= 0 || ReadBytes(from, 0, bytes.data(), length) == length;
  copied = copied && ::write(out, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  copied = ::fsync(out) == 0 && copied;
  ::close(out);
  if (!copied) ::unlink(host.c_str());
  return copied;
}

// The open store under the first free name FAXENVLP.001 to FAXENVLP.999,
// never replacing one; the name under which it stands then, or "" when it
// could not be set aside.  A store that cannot be moved (another user's in
// a directory with the sticky bit) is copied, and its file emptied.
Text SetStoreAside() {
  const Text path = StorePath();
  const std::string host = HostPath(path);
  if (host.empty()) return {};
  for (int pass = 0; pass < 2; ++pass) {
    for (int n = 1; n <= 999; ++n) {
      char suffix[8];
      std::snprintf(suffix, sizeof suffix, ".%03d", n);
      const std::string aside = host + suffix;
      const bool made = pass == 0 ? ::link(host.c_str(), aside.c_str()) == 0 : CopyStoreTo(StoreFile, aside);
      if (!made) {
        if (errno == EEXIST) continue;
        break;
      }
      if (::unlink(host.c_str()) != 0 && TruncateFile(StoreFile, 0) != 0) {
        ::unlink(aside.c_str());
        return {};
      }
      return path + suffix;
    }
  }
  return {};
}

// A store this station may read and remove but not write (another user's,
// in a directory without the sticky bit) becomes a copy of its own, put in
// its place in one step, so that its notes can be settled and the file
// emptied.  A copy left by a station killed on the way is removed first.
// false when the store stays as it was.
bool MakeStoreOwn(const Text& path) {
  const std::string host = HostPath(path);
  if (host.empty()) return false;
  Int16 store = 0;
  Int16 error = 0;
  OpenFile(path, kModeReadNoLink, 0, store, error);
  if (error != 0) return false;
  const std::string copy = host + ".TMP";
  ::unlink(copy.c_str());
  bool own = CopyStoreTo(store, copy);
  CloseFile(store);
  own = own && ::rename(copy.c_str(), host.c_str()) == 0;
  if (!own) ::unlink(copy.c_str());
  return own;
}

// Who may not empty the store, and why.
void TellStoreBlocks(const Text& path) {
  bool exists = false;
  const struct stat st = EntryOf(path, exists);
  const bool others = exists && st.st_uid != ::geteuid();
  // clang-format off
  const Text whose = others ? "geh\x94rt einem anderen Benutzer (Nr. " + std::to_string(st.st_uid) + ")"
                            : "ist schreibgesch\x81tzt";
  const Text until = others ? "Eine Station dieses Benutzers \x81" "bernimmt sie;#bis dahin werden hier keine Auftr\x84ge \x81" "bernommen."
                            : "Bis der Schreibschutz aufgehoben ist,#werden keine Auftr\x84ge \x81" "bernommen.";
  ShowMessageAt(kNotTakenOver.substr(0, kNotTakenOver.size() - 1) + ":#" + path + "#" + whose +
                " und darf#von dieser Station weder gel\x94scht noch geleert werden.#" + until, 0, 0, kTrue);
  // clang-format on
}

// Applied, the store goes before the operator is told: a run that ends at
// the message leaves no store whose marks would be written back a second
// time.  One that cannot be removed (another user's, in a directory with
// the sticky bit) is emptied; this station could write it.
void RemoveAppliedStore(const Text& path) {
  if (DeleteFile(path) != 0) TruncateFile(StoreFile, 0);
}

}  // namespace

bool TakeOverAbandonedStore() {
  const Text path = StorePath();
  StoreEnvelope = 0;
  JobNote = JobSlotNote{};
  Int16 error = 0;
  // Written to, to settle its notes and to empty it; a store this station
  // may neither empty nor remove is not even read.
  OpenFile(path, kModeRandomNoLink, kJobSlotLength, StoreFile, error);
  if (error != 0 && MakeStoreOwn(path)) OpenFile(path, kModeRandomNoLink, kJobSlotLength, StoreFile, error);
  if (error != 0) {
    TellStoreBlocks(path);
    return false;
  }
  // A slot cut short by the end of the file is no record.
  const Long length = FileLength(StoreFile);
  JobCount = length > 0 ? length / kJobSlotLength : 0;
  BufferedRecord = 0;
  TakeOver result = TakeOver::Nothing;
  Text aside;
  if (StoreHoldsChanges()) {
    Long first = 1;
    ReadJob(first);
    StoreEnvelope = JobNote.envelope;
    // The output files are this station's whatever becomes of the store.
    if (!SettleUnfinishedFiles()) {
      result = TakeOver::Failed;
    } else if (StoreEnvelope == 0) {
      result = TakeOver::NotTheFile;  // made without the name of its file
    } else if (!EntryExists(EnvelopePath())) {
      // clang-format off
      ShowMessageAt("Die Auftragsdatei ENVELOP.FAX fehlt.#Es wurde nichts zur\x81" "ckgeschrieben.", 0, 0, kTrue);
      // clang-format on
      result = TakeOver::NotTheFile;
    } else {
      result = WriteBackAbandonedStore();
    }
    if (result == TakeOver::NotTheFile) aside = SetStoreAside();
    StoreEnvelope = 0;
  }
  const bool settled = result != TakeOver::Failed && !(result == TakeOver::NotTheFile && aside.empty());
  if (settled && aside.empty()) RemoveAppliedStore(path);
  CloseStore();
  ForgetStore();
  if (!settled) {
    ShowMessage(kNotTakenOver);
    return false;
  }
  if (result == TakeOver::Done) {
    ShowMessage(kTakenOver);
  } else if (result == TakeOver::NotTheFile) {
    // clang-format off
    ShowMessageAt(kNotTakenOver + "#Der Job-Speicher ist als " + aside.substr(aside.size() - 12) +
                      " im Auftragsverzeichnis aufbewahrt#und wird nicht angewandt.",
                  0, 0, kTrue);
    // clang-format on
  }
  return true;
}
