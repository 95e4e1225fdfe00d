// jobrecord.h - the job store's record as FAXENVLP keeps it: one job in 180
// bytes, little-endian as it lies in memory, in a slot of 192 whose last 12
// bytes hold the slot's note.  The texts of the record lie where the fields'
// table (envelopeline.h) says, fixed-width (fixedtexts.h).
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

#include "formats/envelopeline.h"
#include "formats/fixedtexts.h"
#include "formats/macros.h"
#include "rtlib/rtlib.h"

static_assert(std::endian::native == std::endian::little, "job records are stored little-endian as they lie in memory");

struct JobRecord {
  Long PrevJob;
  Long NextJob;
  char ShortName[kEnvelopeFields[kShortNameField].width];
  char FaxNumber[kEnvelopeFields[kFaxField].width];
  char JobDate[kEnvelopeFields[kDateField].width];  // DDMMYY
  char JobTime[kEnvelopeFields[kTimeField].width];  // HH:MM
  char SubscriberNo[kEnvelopeFields[kSubscriberField].width];
  char ClientNo[kEnvelopeFields[kClientField].width];
  char DocumentPath[kEnvelopeFields[kDocumentField].width];
  char EnvelopeLine[5];  // five digits, leading zeros
  Int16 RemovalMark;     // 0 listed, 1 to be deleted, 2 out of the list until the next selection
  Int16 NumberEdited;
  Int16 SentMark;  // 1 = transmitted, shown as "*"
};
static_assert(sizeof(JobRecord) == 180);
static_assert(offsetof(JobRecord, ShortName) == kEnvelopeFields[kShortNameField].recordOffset &&
              offsetof(JobRecord, FaxNumber) == kEnvelopeFields[kFaxField].recordOffset &&
              offsetof(JobRecord, JobDate) == kEnvelopeFields[kDateField].recordOffset &&
              offsetof(JobRecord, JobTime) == kEnvelopeFields[kTimeField].recordOffset &&
              offsetof(JobRecord, SubscriberNo) == kEnvelopeFields[kSubscriberField].recordOffset &&
              offsetof(JobRecord, ClientNo) == kEnvelopeFields[kClientField].recordOffset &&
              offsetof(JobRecord, DocumentPath) == kEnvelopeFields[kDocumentField].recordOffset);
static_assert(offsetof(JobRecord, EnvelopeLine) == 169 && offsetof(JobRecord, RemovalMark) == 174 &&
              offsetof(JobRecord, NumberEdited) == 176 && offsetof(JobRecord, SentMark) == 178);

inline constexpr Int16 kJobSlotLength = 192;

// The 12 bytes of a slot after its record.  They tie the store to the
// envelope file it was read from, so that a killed station's store is
// written back only into that file and only once (a write-back puts a new
// file in its place), and they tell which output file a job is going into
// while that file is not yet published, so that a station killed at any
// moment of the hand-over loses no mark, sends nothing twice and leaves no
// unfinished file behind.
struct JobSlotNote {
  std::uint32_t envelope = 0;  // EnvelopeIdentity of the file the store was read from; 0 unknown
  std::uint32_t output = 0;    // the digits of the job's output file NNNNNNNN.TMP, until published; 0 none
  // With an output file about to be published: the digits of the previous
  // run's file taken back for it, 0 none; kBeingWritten while the file is
  // still being written and is not to be published.
  std::uint32_t takenBack = 0;
};
static_assert(sizeof(JobSlotNote) == 12 && sizeof(JobRecord) + sizeof(JobSlotNote) == kJobSlotLength);
// No name the clock gives before the year 2106.
inline constexpr std::uint32_t kBeingWritten = 0xFFFFFFFF;

// Output file names NNNNNNNN.TMP as the notes hold them: the eight
// hexadecimal digits as a number, 0 for any other name.
std::uint32_t NoteOfFileName(const Text& name);
Text FileNameOfNote(std::uint32_t note, const Text& extension);

// A field's text as the record holds it, all of its width.
Text RecordTextOf(const JobRecord& job, EnvelopeField field);
// The job's texts for the macros of the control lines and the separator,
// trimmed.
MacroValues MacroValuesOf(const JobRecord& job);
