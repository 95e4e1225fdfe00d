// customerfiles.h - the layout of the suite's four customer files: the master
// file A10110 and its three indexes (name A10111, contact person A10112,
// postcode and town A10113), their record lengths and keys, and where a
// customer's values stand in their records.  The customer search reads the
// files by these numbers; faxcustomers, the benchmarks and the tests write
// their records through CustomerRecord, so that what they write is what the
// search reads.  faxcustomers links this module without the rest of the
// program.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "rtlib/rtlib.h"

// A field of a record: its first position (from 1) and its length.
struct CustomerField {
  Int16 position;
  Int16 length;
};

// The customer master record's fields.
inline constexpr CustomerField kCustomerNumberAt = {1, 5};
inline constexpr CustomerField kTownAt = {90, 28};  // postcode and town
inline constexpr CustomerField kVtAt = {118, 2};    // a 16-bit number, low byte first
inline constexpr CustomerField kNameAt = {129, 27};
inline constexpr CustomerField kContactAt = {165, 16};
inline constexpr CustomerField kPhoneAt = {181, 16};

// A customer's values, in code page 437.
struct CustomerValues {
  Text number;  // five digits
  Text name;
  Text contact;
  Text phone;
  Text town;
  Int16 vt = 0;
};

// One of the four files.  The key begins at position 1; an index entry holds
// the key text in capitals, the customer number after it, blanks up to the
// record's end.
struct CustomerFile {
  const char* name;
  Int16 recordLength;
  Int16 keyLength;
  Int16 numberPosition;           // where the customer number stands
  Text CustomerValues::*keyText;  // what an index is keyed by; null for the master file
};

inline constexpr CustomerFile kCustomerMaster = {"A10110", 288, 5, 1, nullptr};
inline constexpr CustomerFile kNameIndex = {"A10111", 40, 33, 29, &CustomerValues::name};
inline constexpr CustomerFile kContactIndex = {"A10112", 32, 21, 17, &CustomerValues::contact};
inline constexpr CustomerFile kPostcodeIndex = {"A10113", 32, 21, 17, &CustomerValues::town};
inline constexpr std::array<CustomerFile, 4> kCustomerFiles = {kCustomerMaster, kNameIndex, kContactIndex,
                                                               kPostcodeIndex};

// The customer's record in the file: a master record, or an index entry.
// Texts are cut at their fields' widths.
Text CustomerRecord(const CustomerFile& file, const CustomerValues& customer);

// A customer's values as an import holds many of them: each text in code
// page 437 at its field's width, blanks on the right.
struct CustomerFields {
  char number[5];
  char name[27];
  char contact[16];
  char phone[16];
  char town[28];
  Int16 vt;
};

// The record of CustomerRecord, into record (file.recordLength bytes).
void PutCustomerRecord(const CustomerFile& file, const CustomerFields& customer, char* record);

// The customers (positions in the vector) in the order of the file's keys,
// equal keys in no particular order.
std::vector<std::uint32_t> KeyOrder(const CustomerFile& file, const std::vector<CustomerFields>& customers);
