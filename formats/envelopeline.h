// envelopeline.h - a job's line in ENVELOP.FAX: its seven fields, the file's
// name and claim, and the form the lines are written in.  The spooler's
// write-back and faxsubmit write jobs through these and nothing else, so
// that a line appended from a script reads back exactly as one the spooler
// wrote.  Every user of a field takes it from kEnvelopeFields: its place in
// the line, its width and place in the job store's record, its macro in the
// control lines and faxsubmit's option for it.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>

#include "rtlib/rtlib.h"

// The fields in the order the line holds them.
enum EnvelopeField : std::size_t {
  kDocumentField,
  kFaxField,
  kShortNameField,
  kDateField,  // DD.MM.YY or DD.MM.YYYY in the line, DDMMYY in the record
  kTimeField,
  kSubscriberField,
  kClientField,
};
inline constexpr std::size_t kEnvelopeFieldCount = 7;

struct EnvelopeFieldSpec {
  EnvelopeField field;
  // Where a file names the field: the job file's key (the document's key
  // there gives where the document lies, not its path).
  const char* name;
  std::size_t width;         // bytes the job store's record keeps of it
  std::size_t recordOffset;  // where the record keeps them (jobrecord.h)
  const char* macro;         // in FAXINST's control lines; nullptr: none
  const char* option;        // faxsubmit's, without its dashes
};

inline constexpr std::array<EnvelopeFieldSpec, kEnvelopeFieldCount> kEnvelopeFields = {{
    {kDocumentField, "document", 100, 69, nullptr, "document"},
    {kFaxField, "fax", 16, 36, "#FAX", "fax"},
    {kShortNameField, "kbez", 28, 8, "#KBEZ", "name"},
    {kDateField, "dat", 6, 52, "#DAT", "date"},
    {kTimeField, "zeit", 5, 58, "#ZEIT", "time"},
    {kSubscriberField, "tln", 3, 63, "#TLN", "subscriber"},
    {kClientField, "mdt", 3, 66, "#MDT", "client"},
}};
static_assert([] {
  for (std::size_t i = 0; i < kEnvelopeFields.size(); ++i) {
    if (kEnvelopeFields[i].field != i) return false;
  }
  return true;
}());

// The fields in the order the record keeps their texts, one after the other.
inline constexpr std::array<EnvelopeField, kEnvelopeFieldCount> kRecordOrder = [] {
  std::array<EnvelopeField, kEnvelopeFieldCount> order{};
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = kEnvelopeFields[i].field;
  std::sort(order.begin(), order.end(), [](EnvelopeField a, EnvelopeField b) {
    return kEnvelopeFields[a].recordOffset < kEnvelopeFields[b].recordOffset;
  });
  return order;
}();

// Where a field stands in kRecordOrder.
constexpr std::size_t RecordPlace(EnvelopeField field) {
  std::size_t place = 0;
  while (place < kRecordOrder.size() && kRecordOrder[place] != field) ++place;
  return place;
}

using EnvelopeFields = std::array<Text, kEnvelopeFieldCount>;
// The fields of a line as they stand in bytes read from the file.
using EnvelopeFieldViews = std::array<std::string_view, kEnvelopeFieldCount>;

inline EnvelopeFieldViews ViewsOf(const EnvelopeFields& fields) {
  EnvelopeFieldViews views;
  for (std::size_t i = 0; i < fields.size(); ++i) views[i] = fields[i];
  return views;
}

Text EnvelopePath();       // trimmed EnvelopeDir + "ENVELOP" + ".FAX"
Text EnvelopeClaimName();  // "ENVELOP" padded to 8

// One line as the write-back writes it: each field quoted, single commas, no
// CR LF (the caller adds it).
Text EnvelopeLineText(const EnvelopeFields& fields);
// One field of such a line.
Text EnvelopeFieldText(const Text& field);

// Whether a fax number can be dialled as it stands: digits, blanks and the
// separators + - / ( ), with at least one digit.  Anything else (a letter,
// the "@" after which sendfax dials something else, a comma) makes it a
// number no fax program should be given.  The number without the sent mark:
// a caller holding the envelope field drops its one leading "!" first, as
// the intake does; a "!" anywhere else is not dialable.
bool FaxNumberIsDialable(std::string_view number);

// The station's own rule, for the numbers the operator edits in the job list
// and the jobs it hands over: at least one digit.  The fax program that
// takes the station's output files may know dial strings of its own (pauses,
// a line's prefix), so that nothing more is asked of a number there; one
// without any digit reaches no one.
bool FaxNumberHoldsADigit(std::string_view number);
