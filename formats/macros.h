// macros.h - the macros of FAXINST's control lines and separator line, and
// their expansion with a job's fields.  The hand-over writes an output
// file's lead with it, and the bridge reads one back by expanding again, so
// that both read the macros alike.
#pragma once

#include <array>
#include <cstddef>

#include "formats/envelopeline.h"
#include "rtlib/rtlib.h"

// The fields that have a macro, in the order the macros are expanded (a
// field whose text holds a later macro's name is expanded again, an earlier
// one's is not) and the job file lists them: #FAX #TLN #DAT #KBEZ #MDT #ZEIT.
inline constexpr std::size_t kMacroCount = 6;
inline constexpr std::array<EnvelopeField, kMacroCount> kMacroOrder = {kFaxField,       kSubscriberField, kDateField,
                                                                       kShortNameField, kClientField,     kTimeField};
static_assert([] {
  std::size_t withMacro = 0;
  for (const EnvelopeFieldSpec& spec : kEnvelopeFields) withMacro += spec.macro != nullptr ? 1 : 0;
  for (const EnvelopeField field : kMacroOrder) {
    if (kEnvelopeFields[field].macro == nullptr) return false;
  }
  return withMacro == kMacroCount;
}());

// Where a field stands in kMacroOrder.
constexpr std::size_t MacroPlace(EnvelopeField field) {
  std::size_t place = 0;
  while (place < kMacroCount && kMacroOrder[place] != field) ++place;
  return place;
}

// A job's texts for the macros, in kMacroOrder, trimmed as the record holds
// them.
using MacroValues = std::array<Text, kMacroCount>;

// Every search in text becomes replacement; what it put in is not searched.
void ReplaceAll(Text& text, const Text& search, const Text& replacement);
// The line trimmed, each macro replaced by its value in kMacroOrder, and
// trimmed again.
Text ExpandMacros(const Text& text, const MacroValues& values);
