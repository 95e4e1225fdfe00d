// macros.cpp - the expansion of FAXINST's macros.
#include "formats/macros.h"

void ReplaceAll(Text& text, const Text& search, const Text& replacement) {
  // An empty search is found at every position, so the loop would never end.
  if (search.empty()) return;
  // Searching on behind the replacement lets A become AA without looping forever.
  for (auto at = text.find(search); at != Text::npos; at = text.find(search, at + replacement.size())) {
    text.replace(at, search.size(), replacement);
  }
}

Text ExpandMacros(const Text& text, const MacroValues& values) {
  Text line = Trim(text);
  for (std::size_t place = 0; place < kMacroCount; ++place) {
    ReplaceAll(line, kEnvelopeFields[kMacroOrder[place]].macro, values[place]);
  }
  return Trim(line);
}
