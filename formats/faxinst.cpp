// faxinst.cpp - the settings file FAXINST and its record.
#include "formats/faxinst.h"

#include "formats/claims.h"
#include "formats/fixedtexts.h"

namespace {

// Moves the settings between memory and record 1 of a random-access file, byte for byte, so the
// layout of FaxSettings is the layout of the file. Reading and writing each open, transfer and
// close within one call and turn the library's error numbers into an enum for the caller.
constexpr Int16 kRecordLength = sizeof(FaxSettings);
const Text kSettingsName = "FAXINST";

void CloseSettingsFile(Int16 fileNumber) { CloseClaimedFile(kSettingsName, fileNumber); }

}  // namespace

Text SettingsPath() { return Trim(Shared.SettingsDir) + kSettingsName; }

void SetDefaultFaxInst(FaxSettings& settings) {
  for (auto& line : settings.ControlLines) AssignText(line, "");
  AssignText(settings.OutputPath, "");
  settings.CollectFaxes = 1;
  AssignText(settings.JobSeparator, "");
}

// A missing file is not created here: FAXINST is written only when the
// operator saves.
FaxInstRead ReadFaxInst(FaxSettings& settings) {
  const Text path = SettingsPath();
  if (!FileExists(path)) return EntryExists(path) ? FaxInstRead::kNotAFile : FaxInstRead::kMissing;
  Int16 fileNumber = 0, error = 0;
  OpenFile(path, kModeRandom, kRecordLength, fileNumber, error);
  if (error != 0) return FaxInstRead::kUnreadable;
  // A file shorter than one record counts as unreadable before GetRecord is tried, so settings
  // then stays unchanged.
  const bool read = FileLength(fileNumber) >= kRecordLength && GetRecord(fileNumber, 1, &settings) == 0;
  CloseSettingsFile(fileNumber);
  return read ? FaxInstRead::kRead : FaxInstRead::kUnreadable;
}

FaxInstWrite WriteFaxInst(const FaxSettings& settings) {
  Int16 fileNumber = 0, error = 0;
  OpenFile(SettingsPath(), kModeRandom, kRecordLength, fileNumber, error);
  if (error != 0) return FaxInstWrite::kNotOpened;
  error = PutRecord(fileNumber, 1, &settings);
  // Flushed just after a good PutRecord; error keeps the first failure past the close.
  if (error == 0) error = FlushFile(fileNumber);
  CloseSettingsFile(fileNumber);
  return error == 0 ? FaxInstWrite::kWritten : FaxInstWrite::kNotWritten;
}
