// cp437.h - code page 437 to Unicode and back, only at the terminal's edge and
// in key scripts and frame logs.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace runtime {

char32_t Cp437ToUnicode(std::uint8_t ch);
// The code page 437 byte for a Unicode character; false when it has none.
bool UnicodeToCp437(char32_t u, std::uint8_t& ch);
std::string Cp437ToUtf8(const std::string& cp437);
// Characters without a code page 437 form become "?".
std::string Utf8ToCp437(const std::string& utf8);
// The same into out, whose storage is kept.
void Utf8ToCp437(std::string_view utf8, std::string& out);

}  // namespace runtime
