// handover.cpp - jobs become output files for the fax program: the control
// lines with the job's fields in place of the macros, then the document byte
// for byte.  Consecutive jobs to one fax number can be collected into one
// file, each after an expanded separator line.
//
// The fax program takes every file with the extension FAX as soon as it sees
// it, so it must never see one unfinished: each file is built under a name of
// its own in the output path, pushed to the disk, and only then given its FAX
// name.  A collected job goes into a new copy of the file it joins, which then
// replaces that file in one step.  A job that fails leaves nothing behind.
//
// Owns LastGroupKey and LastFaxFile, kept for the program run.
#include "core/handover.h"

#include <algorithm>
#include <array>

#include "core/jobstore.h"
#include "core/settings.h"

Text LastGroupKey;
Text LastFaxFile;

namespace {

constexpr Long kBlockSize = 1024;
constexpr int kReadFailed = -2;     // ReadByte: a read error, not the end
constexpr Int16 kErrDeviceIO = 57;  // the file to be joined could not be read
const Text kFaxExtension = "FAX";
const Text kUnfinishedExtension = "TMP";  // the fax program takes only FAX files
const Text kLineEnd = "\r\n";

const Text kOutputOpenFailed = "Fehler beim \x99" "ffnen der FAX - Ausgabedatei";
const Text kInputOpenFailed = "Fehler beim \x99" "ffnen der FAX - Eingabedatei";
const Text kOutputWriteFailed = "Fehler beim Schreiben der FAX - Ausgabedatei";
const Text kInputReadFailed = "Fehler beim Lesen der FAX - Eingabedatei";

// The output file while it is being built under its unfinished name.
struct Output {
  Text name;
  Int16 file = 0;
  Long end = 0;
  Int16 error = 0;  // the first write error; later writes are skipped
};

void Append(Output& out, const char* data, Long size) {
  if (out.error != 0 || size == 0) return;
  out.error = WriteBytes(out.file, out.end, data, size);
  if (out.error == 0) out.end += size;
}

void AppendLine(Output& out, const Text& line) {
  const Text bytes = line + kLineEnd;
  Append(out, bytes.data(), static_cast<Long>(bytes.size()));
}

// The document in blocks of 1024 bytes and one shorter block for the rest;
// false when it cannot be read to its end.
bool AppendDocument(Output& out, Int16 document) {
  const Long length = FileLength(document);
  std::array<char, kBlockSize> block{};
  for (Long offset = 0; offset < length && out.error == 0; offset += kBlockSize) {
    const Long size = std::min(kBlockSize, length - offset);
    if (ReadBytes(document, offset, block.data(), size) != size) return false;
    Append(out, block.data(), size);
  }
  return length >= 0;
}

// Everything the file to be joined already holds, read sequentially.
void AppendEarlierContent(Output& out, Int16 earlier) {
  std::array<char, kBlockSize> block{};
  Long filled = 0;
  int byte = 0;
  while (out.error == 0 && (byte = ReadByte(earlier)) >= 0) {
    block[filled++] = static_cast<char>(byte);
    if (filled == kBlockSize) {
      Append(out, block.data(), filled);
      filled = 0;
    }
  }
  Append(out, block.data(), filled);
  if (out.error == 0 && byte == kReadFailed) out.error = kErrDeviceIO;
}

Text DirectoryOf(const Text& name) {
  const auto end = name.find_last_of("\\/:");
  return end == Text::npos ? Text() : name.substr(0, end + 1);
}

// The earlier file of the group, opened for reading; 0 when the fax program
// has taken it away meanwhile, and the job then starts a new file.
Int16 OpenEarlierFile() {
  if (LastFaxFile.empty()) return 0;
  Int16 fileNumber = 0, error = 0;
  OpenFile(LastFaxFile, kModeInput, 0, fileNumber, error);
  return error == 0 ? fileNumber : 0;
}

bool CreateOutput(const Text& dir, Output& out) {
  out.name = UniqueFileName(dir, kUnfinishedExtension);
  if (out.name.empty()) return false;
  Int16 error = 0;
  OpenFile(out.name, kModeBinary, 0, out.file, error);
  if (error == 0) return true;
  DeleteFile(out.name);
  return false;
}

void DiscardOutput(const Output& out) {
  CloseFile(out.file);
  DeleteFile(out.name);
}

// Only a regular file is read, and never through a symbolic link as its last
// component: the document is named by whoever wrote the envelope line, and a
// link to a file only this station may read would copy that file into an
// output file the fax program's users can read.  Nothing is created.
Int16 OpenDocument() {
  const Text path = Trim(TextOf(JobBuffer.DocumentPath));
  Int16 fileNumber = 0, error = 0;
  OpenFile(path, kModeReadNoLink, 0, fileNumber, error);
  return error == 0 ? fileNumber : 0;
}

void AppendControlLines(Output& out) {
  for (const auto& templateLine : Settings.ControlLines) {
    const Text line = ExpandMacros(TextOf(templateLine));
    if (!line.empty()) AppendLine(out, line);
  }
}

// Gives the finished file its FAX name: a new unique name, or the name of the
// file it was joined to, which it replaces in one step.
Int16 PublishOutput(const Output& out, bool joined, const Text& dir) {
  if (joined) return RenameFile(out.name, LastFaxFile);
  Text name;
  const Int16 error = PublishFile(out.name, dir, kFaxExtension, name);
  if (error == 0) LastFaxFile = name;
  return error;
}

bool JoinsLastGroup(const Text& key) {
  return !key.empty() && key == LastGroupKey && Settings.CollectFaxes == 0;
}

}  // namespace

void ReplaceAll(Text& text, const Text& search, const Text& replacement) {
  if (search.empty()) return;
  for (auto at = text.find(search); at != Text::npos; at = text.find(search, at + replacement.size())) {
    text.replace(at, search.size(), replacement);
  }
}

Text ExpandMacros(const Text& text) {
  Text line = Trim(text);
  ReplaceAll(line, "#FAX", Trim(TextOf(JobBuffer.FaxNumber)));
  ReplaceAll(line, "#TLN", Trim(TextOf(JobBuffer.SubscriberNo)));
  ReplaceAll(line, "#DAT", Trim(TextOf(JobBuffer.JobDate)));
  ReplaceAll(line, "#KBEZ", Trim(TextOf(JobBuffer.ShortName)));
  ReplaceAll(line, "#MDT", Trim(TextOf(JobBuffer.ClientNo)));
  ReplaceAll(line, "#ZEIT", Trim(TextOf(JobBuffer.JobTime)));
  return Trim(line);
}

// LastGroupKey and LastFaxFile are set before any file is opened; a new file's
// FAX name is known only once it is complete, so until then LastFaxFile is
// empty and a failed job leaves nothing for the next one to join.
Int16 WriteFaxFile(const Text& groupKey) {
  const Text key = Trim(groupKey);
  const Int16 earlier = JoinsLastGroup(key) ? OpenEarlierFile() : 0;
  const bool joined = earlier != 0;
  const Text lead = joined ? ExpandMacros(TextOf(Settings.JobSeparator)) : Text();
  const Text dir = joined ? DirectoryOf(LastFaxFile) : Trim(TextOf(Settings.OutputPath));
  LastGroupKey = key;
  if (!joined) LastFaxFile.clear();

  Output out;
  if (!CreateOutput(dir, out)) {
    if (joined) CloseFile(earlier);
    ShowMessage(kOutputOpenFailed);
    return kFalse;
  }
  const Int16 document = OpenDocument();
  if (document == 0) {
    if (joined) CloseFile(earlier);
    DiscardOutput(out);
    ShowMessage(kInputOpenFailed);
    return kFalse;
  }

  if (joined) {
    AppendEarlierContent(out, earlier);
    CloseFile(earlier);
  }
  if (!lead.empty()) AppendLine(out, lead);
  AppendControlLines(out);
  const bool documentRead = AppendDocument(out, document);
  CloseFile(document);
  if (!documentRead) {
    DiscardOutput(out);
    ShowMessage(kInputReadFailed);
    return kFalse;
  }

  if (out.error == 0) out.error = FlushFile(out.file);
  CloseFile(out.file);
  if (out.error == 0) out.error = PublishOutput(out, joined, dir);
  if (out.error != 0) {
    DeleteFile(out.name);
    ShowMessage(kOutputWriteFailed);
    return kFalse;
  }
  return kTrue;
}
