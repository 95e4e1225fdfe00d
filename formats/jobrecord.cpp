// jobrecord.cpp - the job store's record and its slot note.
#include "formats/jobrecord.h"

#include <cstdio>

std::uint32_t NoteOfFileName(const Text& name) {
  const auto start = name.find_last_of("\\/:");
  const Text base = start == Text::npos ? name : name.substr(start + 1);
  // Eight characters alone pass, or eight with a dot right behind them; the extension is not
  // looked at, so 0000001A and 0000001A.TMP give the same note.
  if (base.size() < 8 || (base.size() > 8 && base[8] != '.')) return 0;
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 8; ++i) {
    const char c = base[i];
    // Small letters are refused; FileNameOfNote writes capitals.
    const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    if (digit < 0) return 0;
    // Eight digits fill the 32 bits exactly, so nothing overflows: 0000001A gives 1 * 16 + 10 =
    // 26.
    value = value * 16 + static_cast<std::uint32_t>(digit);
  }
  return value;
}

Text FileNameOfNote(std::uint32_t note, const Text& extension) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%08X", static_cast<unsigned>(note));
  return Text(digits) + "." + extension;
}

Text RecordTextOf(const JobRecord& job, EnvelopeField field) {
  const EnvelopeFieldSpec& spec = kEnvelopeFields[field];
  // The width alone ends the copy; a zero byte does not.
  return Text(reinterpret_cast<const char*>(&job) + spec.recordOffset, spec.width);
}

MacroValues MacroValuesOf(const JobRecord& job) {
  MacroValues values;
  for (std::size_t place = 0; place < kMacroCount; ++place) values[place] = Trim(RecordTextOf(job, kMacroOrder[place]));
  return values;
}
