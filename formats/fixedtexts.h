// fixedtexts.h - the fixed-width texts of the files' records (the job
// store's, FAXINST's): assigning pads with blanks and cuts at the width, and
// a field's text is all of its bytes.
#pragma once

#include <cstddef>
#include <cstring>

#include "rtlib/rtlib.h"

template <std::size_t N>
void AssignText(char (&field)[N], const Text& value) {
  const std::size_t n = value.size() < N ? value.size() : N;
  std::memcpy(field, value.data(), n);
  std::memset(field + n, ' ', N - n);
}
template <std::size_t N>
Text TextOf(const char (&field)[N]) {
  return Text(field, N);
}
