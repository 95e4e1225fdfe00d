// contactprompt.cpp - APP026, the contact-person search prompt.  It runs in
// the one-line window the customer search opens on row 23.
#include "customer/contactprompt.h"

#include "screen/screencodes.h"
#include "screen/screenstep.h"

namespace {

const Text kPrompt = "Suche nach Ansprechpartner : ";
constexpr std::size_t kConditionTextWidth = 40;
constexpr Int16 kFieldLength = 16;

// The text before the first blank of text + " ", and what follows that blank.
Text FirstWordOf(const Text& text, Text& rest) {
  const Text padded = text + " ";
  const auto blank = padded.find(' ');
  rest = padded.substr(blank + 1);
  return padded.substr(0, blank);
}

}  // namespace

void ContactSearchPrompt(Text& searchText, Text& firstWord, std::vector<MatchCondition>& conditions,
                         Int16& conditionCount, Int16& textColumn, Int16& cancelled) {
  textColumn = static_cast<Int16>(kPrompt.size() + 2);
  Shared.ColourClass = 2;
  do {
    RunCode(TextCode(At(2, 23), kPrompt));
    RunCode(FieldCode(At(textColumn, 23), FieldType::Characters, kFieldLength, FieldOptions::Marked, searchText));
  } while (Shared.ExitKey != kKeyAccept && Shared.ExitKey != kKeyBack);
  cancelled = kFalse;
  if (Shared.ExitKey == kKeyBack) {
    cancelled = kTrue;
    return;
  }
  searchText = UpperCase(Trim(Shared.FieldText));
  Text rest;
  firstWord = FirstWordOf(searchText, rest);
  Text ignored;
  const Text secondWord = FirstWordOf(rest, ignored);
  if (!secondWord.empty()) {
    const auto at = static_cast<std::size_t>(std::max<Int16>(conditionCount, 0));
    if (conditions.size() <= at) conditions.resize(at + 1);
    conditions[at] = MatchCondition{PadText(secondWord, static_cast<Int16>(kConditionTextWidth)),
                                    static_cast<Int16>(secondWord.size()), kContainsWord, 0};
    ++conditionCount;
  }
  // Blanks to the field's end: nothing of a longer typed text stays behind.
  ShowCode(TextCode(At(textColumn, 23), PadText(searchText, kFieldLength)));
}
