// faxinst.h - the settings file FAXINST: one 532-byte record with the control
// lines the fax software needs in front of each document, the output path,
// collecting and the separator line.  The spooler's settings dialog edits
// it; the hand-over and the bridge read it.  This module reads and writes
// the record and tells what went wrong; telling the operator is the
// caller's.
#pragma once

#include <bit>
#include <cstddef>

#include "rtlib/rtlib.h"

// The file keeps CollectFaxes at the odd offset 475, so the record is packed.
#pragma pack(push, 1)
struct FaxSettings {
  char ControlLines[6][70];
  char OutputPath[55];
  Int16 CollectFaxes;  // 0 "Ja" collect, 1 "Nein"
  char JobSeparator[55];
};
#pragma pack(pop)
static_assert(sizeof(FaxSettings) == 532);
static_assert(offsetof(FaxSettings, OutputPath) == 420 && offsetof(FaxSettings, CollectFaxes) == 475 &&
              offsetof(FaxSettings, JobSeparator) == 477);
static_assert(std::endian::native == std::endian::little, "CollectFaxes is stored little-endian as it lies in memory");

Text SettingsPath();  // trimmed SettingsDir + "FAXINST"

// Blank texts, collecting off: what holds while no record was saved.
void SetDefaultFaxInst(FaxSettings& settings);

enum class FaxInstRead {
  kRead,
  kMissing,     // nothing stands under the name
  kNotAFile,    // a directory, a FIFO or a device does: it is never read
  kUnreadable,  // it cannot be opened, or holds no whole record
};
// The record into settings; anything but kRead may leave settings changed.
FaxInstRead ReadFaxInst(FaxSettings& settings);

enum class FaxInstWrite { kWritten, kNotOpened, kNotWritten };
// The record, pushed to the disk; the file is made when it is missing.
FaxInstWrite WriteFaxInst(const FaxSettings& settings);
