// customersearch.h - APP009, the customer search of input fields: F2 looks a
// customer up in the suite's customer files (by number, name, contact person
// or postcode) and puts the chosen customer's value into the field; F4 in a
// customer-number field fills in the next free number.
#pragma once

#include "rtlib/rtlib.h"

// What a field holds, and the search modes of the same numbers.
inline constexpr Int16 kCustomerNumberField = 0;
inline constexpr Int16 kNameField = 1;
inline constexpr Int16 kContactField = 2;
inline constexpr Int16 kPostcodeField = 3;

// The caller puts the field's input code and its content into ScreenCode.
// result and FieldText: the field's final text; ExitKey 1 after a search or a
// number, otherwise the key that left the field (3 also after a cancelled
// contact-person prompt).  The file numbers are those the caller opened its
// customer files under, 0 for files the library is to find by name.
void CustomerSearchField(Text& result, Int16 masterFile, Int16 nameIndexFile, Int16 contactIndexFile,
                         Int16 postcodeIndexFile, Int16 fieldKind, Int16 presetMode);

// One search in the mode; result: the chosen customer's field for
// fieldKind, "" when nothing was chosen.  The contact-person search leaves
// its normalised text in searchText.
void CustomerSearch(Int16 masterFile, Int16 nameIndexFile, Int16 contactIndexFile, Int16 postcodeIndexFile, Int16 mode,
                    Text& searchText, Int16 fieldKind, Text& result);
