// handover.cpp - jobs become output files for the fax program: the control
// lines with the job's fields in place of the macros, then the document byte
// for byte.  Consecutive jobs to one fax number can be collected into one
// file, each after an expanded separator line.
//
// The fax program takes every file with the extension FAX as soon as it sees
// it, so it must never see one unfinished.  A group's file grows under a name
// of its own while the run adds its jobs to it, and gets its FAX name once,
// pushed to the disk, when the group ends: the next job goes to another
// number, or the run ends or stops.  A job that fails is cut off again, so
// the file holds only whole jobs.
//
// The first job of a run that joins the file the previous run left copies
// that file once.  When the group ends, the earlier file is taken back under
// a name of its own before the new one is published, so that the fax program
// gets either the earlier file or the new one, never both; when it took the
// earlier file meanwhile, only this run's jobs are published.
//
// Owns LastGroupKey and LastFaxFile, kept for the program run, and the file
// of the group being built.
#include "core/handover.h"

#include <algorithm>
#include <array>
#include <cstdlib>

#include "core/jobdocument.h"
#include "core/jobfilewriter.h"
#include "core/jobstore.h"
#include "core/killpoint.h"
#include "core/settings.h"

Text LastGroupKey;
Text LastFaxFile;

namespace {

constexpr Long kBlockSize = 1024;
constexpr Int16 kErrDeviceIO = 57;  // a file of the group could not be read
const Text kFaxExtension = "FAX";
const Text kUnfinishedExtension = "TMP";  // the fax program takes only FAX files
const Text kLineEnd = "\r\n";

// clang-format off
const Text kOutputOpenFailed = "Fehler beim \x99" "ffnen der FAX - Ausgabedatei";
// clang-format on
const Text kOutputWriteFailed = "Fehler beim Schreiben der FAX - Ausgabedatei";
const Text kInputReadFailed = "Fehler beim Lesen der FAX - Eingabedatei";

// The file of the group being built, under its unfinished name.
struct Output {
  Text name;  // empty: no group is being built
  Text dir;   // where it gets its FAX name
  Int16 file = 0;
  Long end = 0;         // bytes written so far
  Long whole = 0;       // bytes of the jobs written completely
  Int16 error = 0;      // the first write error; later writes are skipped
  Long jobs = 0;        // jobs of this run in the file
  Text earlier;         // the previous run's file whose content comes first
  Long ownStart = 0;    // where this run's jobs begin behind that content
  bool broken = false;  // a failed job could not be cut off again
};

Output Group;

void Append(Output& out, const char* data, Long size) {
  if (out.error != 0 || size == 0) return;
  out.error = WriteBytes(out.file, out.end, data, size);
  if (out.error == 0) out.end += size;
}

void AppendLine(Output& out, const Text& line) {
  const Text bytes = line + kLineEnd;
  Append(out, bytes.data(), static_cast<Long>(bytes.size()));
}

// length bytes of source from offset on, in blocks of 1024 bytes and one
// shorter block for the rest; false when they cannot be read.
bool AppendBytesOf(Output& out, Int16 source, Long offset, Long length) {
  std::array<char, kBlockSize> block{};
  for (Long done = 0; done < length && out.error == 0; done += kBlockSize) {
    const Long size = std::min(kBlockSize, length - done);
    if (ReadBytes(source, offset + done, block.data(), size) != size) return false;
    Append(out, block.data(), size);
  }
  return length >= 0;
}

bool AppendDocument(Output& out, Int16 document) { return AppendBytesOf(out, document, 0, FileLength(document)); }

void AppendControlLines(Output& out) {
  const MacroValues values = MacroValuesOf(JobBuffer);
  for (const auto& templateLine : Settings.ControlLines) {
    const Text line = ExpandMacros(TextOf(templateLine), values);
    if (!line.empty()) AppendLine(out, line);
  }
}

Text DirectoryOf(const Text& name) {
  const auto end = name.find_last_of("\\/:");
  return end == Text::npos ? Text() : name.substr(0, end + 1);
}

Int16 OpenForReading(const Text& name) {
  Int16 fileNumber = 0, error = 0;
  OpenFile(name, kModeInput, 0, fileNumber, error);
  return error == 0 ? fileNumber : 0;
}

// The earlier file of the group, opened for reading; 0 when the fax program
// has taken it away meanwhile, and the job then starts a new file.
Int16 OpenEarlierFile() { return LastFaxFile.empty() ? 0 : OpenForReading(LastFaxFile); }

// A program that ends while a group is being built, before its jobs were
// marked as sent, takes the unfinished file with it: the jobs go out with a
// later run, once.
void DropUnfinishedFile() {
  if (!Group.name.empty()) DeleteFile(Group.name);
}

bool CreateOutput(const Text& dir, Output& out) {
  static const bool dropAtExit = std::atexit(DropUnfinishedFile) == 0;
  (void)dropAtExit;
  out = Output{};
  out.dir = dir;
  out.name = UniqueFileName(dir, kUnfinishedExtension);
  if (out.name.empty()) return false;
  Int16 error = 0;
  OpenFile(out.name, kModeBinary, 0, out.file, error);
  if (error == 0) return true;
  DeleteFile(out.name);
  out = Output{};
  return false;
}

void DiscardGroup() {
  CloseFile(Group.file);
  DeleteFile(Group.name);
  Group = Output{};
}

// Only a regular file is read, and never through a symbolic link as its last
// component: the document is named by whoever wrote the envelope line, and a
// link to a file only this station may read would copy that file into an
// output file the fax program's users can read.  Nothing is created.
Int16 OpenDocument() {
  Int16 fileNumber = 0, error = 0;
  OpenFile(DocumentOfJob(), kModeReadNoLink, 0, fileNumber, error);
  return error == 0 ? fileNumber : 0;
}

// The file keeps the jobs before the failed one, whole.  A group that holds
// none of this run's jobs is given up: the earlier file stays as it was.
void CutOffFailedJob() {
  if (Group.jobs == 0) {
    DiscardGroup();
    return;
  }
  Group.broken = TruncateFile(Group.file, Group.whole) != 0;
  Group.end = Group.whole;
  Group.error = 0;
}

// The job is done once the platform has all its bytes: a full disk shows at
// the job that met it, and a later failure cannot cost this one.
bool FinishJob() {
  if (Group.error == 0) Group.error = WriteBuffers(Group.file);
  if (Group.error != 0) return false;
  Group.whole = Group.end;
  ++Group.jobs;
  return true;
}

// The earlier file under the unfinished name taken (made beforehand, so that
// the jobs could note it), so that the fax program can no longer take it;
// false when it already has, and the name is given up.
bool TakeBackEarlierFile(Text& taken) {
  if (!taken.empty() && RenameFile(Group.earlier, taken) == 0) return true;
  if (!taken.empty()) DeleteFile(taken);
  taken.clear();
  return false;
}

// The fax program took the earlier file while this run built on it: only
// this run's jobs go out.  They are moved to the front of the group's file,
// which keeps its unfinished name and the jobs' notes, so that a station
// killed meanwhile leaves a file the next intake removes, its jobs unsent.
Int16 KeepOwnJobsOnly() {
  Int16 file = 0;
  Int16 error = 0;
  OpenFile(Group.name, kModeBinary, 0, file, error);
  if (error != 0) return kErrDeviceIO;
  std::array<char, kBlockSize> block{};
  const Long length = Group.whole - Group.ownStart;
  for (Long done = 0; done < length && error == 0; done += kBlockSize) {
    const Long size = std::min(kBlockSize, length - done);
    error = ReadBytes(file, Group.ownStart + done, block.data(), size) == size
                ? WriteBytes(file, done, block.data(), size)
                : kErrDeviceIO;
  }
  if (error == 0) error = TruncateFile(file, length);
  if (error == 0) error = FlushFile(file);
  CloseFile(file);
  return error == 0 ? Int16{0} : kErrDeviceIO;
}

bool JoinsLastGroup(const Text& key) { return !key.empty() && key == LastGroupKey && Settings.CollectFaxes == 0; }

}  // namespace

Int16 JoinsFaxGroup(const Text& groupKey) { return Group.file != 0 && JoinsLastGroup(Trim(groupKey)) ? kTrue : kFalse; }

// LastGroupKey is set before any file is opened.  LastFaxFile names the
// group's file only once it carries its FAX name: until then it is empty for
// a new group, and a failed first job leaves nothing for the next to join.
Int16 WriteFaxFile(const Text& groupKey, const std::function<void(const Text& unfinished)>& made) {
  const Text key = Trim(groupKey);
  const bool collected = JoinsLastGroup(key);
  LastGroupKey = key;
  if (!(collected && Group.file != 0) && !PublishFaxFile()) return kFalse;

  Int16 earlier = 0;
  if (Group.file == 0) {
    earlier = collected ? OpenEarlierFile() : 0;
    if (earlier == 0) LastFaxFile.clear();
    if (!CreateOutput(earlier != 0 ? DirectoryOf(LastFaxFile) : Trim(TextOf(Settings.OutputPath)), Group)) {
      CloseFile(earlier);
      ShowMessage(kOutputOpenFailed);
      return kFalse;
    }
    if (earlier != 0) Group.earlier = LastFaxFile;
    if (made) made(Group.name);
  }
  const bool joins = Group.jobs > 0 || earlier != 0;
  const Text lead = joins ? ExpandMacros(TextOf(Settings.JobSeparator), MacroValuesOf(JobBuffer)) : Text();
  const Int16 document = OpenDocument();
  if (document == 0) {
    CloseFile(earlier);
    CutOffFailedJob();
    ShowDocumentNotOpened(DocumentOfJob());
    return kFalse;
  }

  if (earlier != 0) {
    if (!AppendBytesOf(Group, earlier, 0, FileLength(earlier)) && Group.error == 0) Group.error = kErrDeviceIO;
    CloseFile(earlier);
  }
  const Long leadStart = Group.end;
  if (!lead.empty()) AppendLine(Group, lead);
  if (earlier != 0) Group.ownStart = Group.end;
  AppendControlLines(Group);
  const Long documentStart = Group.end;
  const bool read = AppendDocument(Group, document);
  CloseFile(document);
  if (!read || !FinishJob()) {
    CutOffFailedJob();
    ShowMessage(read ? kOutputWriteFailed : kInputReadFailed);
    return kFalse;
  }
  NoteJobInFile(JobBuffer, Group.name, leadStart, documentStart, Group.end);
  KillPoint("written");
  return kTrue;
}

// The group's file gets its FAX name, in this order, so that a station
// killed at any moment neither loses a sent mark nor hands a job over twice:
//  1. the file is pushed to the disk and closed;
//  2. a file that joins the previous run's file chooses the name under which
//     that file is taken back;
//  3. the jobs note both names, on the disk (PublishNotes);
//  4. the earlier file is taken back (or, when the fax program took it
//     meanwhile, only this run's jobs are kept in the file);
//  5. the file gets its FAX name: a new one, or the earlier file's;
//  6. the earlier file, taken back, goes; the caller marks the jobs as sent.
// A file that joined the previous run's file takes over its name.
Int16 PublishFaxFile(const PublishNotes& notes) {
  if (Group.file == 0) return kTrue;
  if (Group.jobs == 0) {
    DiscardGroup();
    return kTrue;
  }
  Int16 error = Group.broken ? kErrDeviceIO : FlushFile(Group.file);
  CloseFile(Group.file);
  Group.file = 0;
  Text taken;
  if (error == 0 && !Group.earlier.empty()) taken = UniqueFileName(Group.dir, kUnfinishedExtension);
  if (error == 0 && notes.before && !notes.before(Group.name, taken)) error = kErrDeviceIO;
  bool tookBack = false;
  if (error == 0 && !Group.earlier.empty()) {
    tookBack = TakeBackEarlierFile(taken);
    if (!tookBack) error = KeepOwnJobsOnly();
  }
  if (error == 0) KillPoint("noted");
  Text name = Group.earlier;
  if (error == 0) {
    error = tookBack ? ReplaceWithJobFile(Group.name, name)
                     : PublishWithJobFile(Group.name, Group.dir, kFaxExtension, name);
  }
  if (error == 0) {
    KillPoint("published");
    LastFaxFile = name;
    if (tookBack) DeleteFile(taken);
    Group = Output{};
    return kTrue;
  }
  // The earlier file as it was, before the notes that name it go.
  if (tookBack) {
    RenameFile(taken, Group.earlier);
  } else if (!taken.empty()) {
    DeleteFile(taken);
  }
  if (notes.givenUp) notes.givenUp();
  DeleteFile(Group.name);
  Group = Output{};
  ShowMessage(kOutputWriteFailed);
  return kFalse;
}
