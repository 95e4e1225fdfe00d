// customerfiles.cpp - the records of the customer files, built the one way.
#include "customer/customerfiles.h"

#include <cstddef>
#include <cstdint>

namespace {

// Field positions count from 1, hence the minus one; padding the value to exactly the field's
// length keeps the record's length and the later fields in place.
void Put(Text& record, CustomerField field, const Text& value) {
  record.replace(static_cast<std::size_t>(field.position - 1), static_cast<std::size_t>(field.length),
                 PadText(value, field.length));
}

Text MasterRecord(const CustomerValues& c) {
  Text r(static_cast<std::size_t>(kCustomerMaster.recordLength), ' ');
  Put(r, kCustomerNumberAt, c.number);
  Put(r, kTownAt, c.town);
  // Unsigned, so the shift brings in no sign bits: 300 (0x012C) is stored as 2C at position 118
  // and 01 at 119.
  const auto vt = static_cast<std::uint16_t>(c.vt);
  r[static_cast<std::size_t>(kVtAt.position - 1)] = static_cast<char>(vt & 0xFF);
  r[static_cast<std::size_t>(kVtAt.position)] = static_cast<char>(vt >> 8);
  Put(r, kNameAt, c.name);
  Put(r, kContactAt, c.contact);
  Put(r, kPhoneAt, c.phone);
  return r;
}

}  // namespace

Text CustomerRecord(const CustomerFile& file, const CustomerValues& customer) {
  // Must come before the index code, which dereferences keyText.
  if (file.keyText == nullptr) return MasterRecord(customer);
  Text r(static_cast<std::size_t>(file.recordLength), ' ');
  // The key text fills all positions before the number: 29 - 1 = 28 in the name index. The key
  // length of 33 also covers the five digits, so equal names still get different keys.
  const Int16 keyTextLength = static_cast<Int16>(file.numberPosition - 1);
  Put(r, {1, keyTextLength}, UpperCase(customer.*file.keyText));
  Put(r, {file.numberPosition, kCustomerNumberAt.length}, customer.number);
  return r;
}
