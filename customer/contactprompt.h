// contactprompt.h - APP026, the prompt of the contact-person search on row 23:
// the search text in upper case, split into the word the list starts from
// and at most one more word every entry must hold.
#pragma once

#include <vector>

#include "rtlib/rtlib.h"

inline constexpr Int16 kContainsWord = 6;  // MatchCondition code: the word occurs in the entry

// searchText pre-fills the input and holds the normalised text after Enter;
// the second word, if any, goes into conditions[conditionCount], which is
// then raised by one.  cancelled -1 after Esc, when nothing else changes.
void ContactSearchPrompt(Text& searchText, Text& firstWord, std::vector<MatchCondition>& conditions,
                         Int16& conditionCount, Int16& textColumn, Int16& cancelled);
