// cp437.cpp - code page 437 at the edge: the program keeps every character as
// a code page 437 byte; the terminal, key scripts and frame logs speak UTF-8.
//
// One literal table gives the glyph of every byte.  The control bytes 1..31
// and 127 are shown as the classic screen glyphs (☺☻♥...⌂), because the
// program writes them to the screen as pictures, never as controls.  Byte 0
// is shown blank.  The reverse map is built from the table on first use.
#include "runtime/base/cp437.h"

#include <array>
#include <cstring>

namespace runtime {
namespace {

// clang-format off
constexpr std::array<char32_t, 256> kGlyphs = {
    // 0x00
    U' ', U'\u263A', U'\u263B', U'\u2665', U'\u2666', U'\u2663', U'\u2660', U'\u2022',
    U'\u25D8', U'\u25CB', U'\u25D9', U'\u2642', U'\u2640', U'\u266A', U'\u266B', U'\u263C',
    // 0x10
    U'\u25BA', U'\u25C4', U'\u2195', U'\u203C', U'\u00B6', U'\u00A7', U'\u25AC', U'\u21A8',
    U'\u2191', U'\u2193', U'\u2192', U'\u2190', U'\u221F', U'\u2194', U'\u25B2', U'\u25BC',
    // 0x20
    U' ', U'!', U'"', U'#', U'$', U'%', U'&', U'\'', U'(', U')', U'*', U'+', U',', U'-', U'.', U'/',
    // 0x30
    U'0', U'1', U'2', U'3', U'4', U'5', U'6', U'7', U'8', U'9', U':', U';', U'<', U'=', U'>', U'?',
    // 0x40
    U'@', U'A', U'B', U'C', U'D', U'E', U'F', U'G', U'H', U'I', U'J', U'K', U'L', U'M', U'N', U'O',
    // 0x50
    U'P', U'Q', U'R', U'S', U'T', U'U', U'V', U'W', U'X', U'Y', U'Z', U'[', U'\\', U']', U'^', U'_',
    // 0x60
    U'`', U'a', U'b', U'c', U'd', U'e', U'f', U'g', U'h', U'i', U'j', U'k', U'l', U'm', U'n', U'o',
    // 0x70
    U'p', U'q', U'r', U's', U't', U'u', U'v', U'w', U'x', U'y', U'z', U'{', U'|', U'}', U'~', U'\u2302',
    // 0x80
    U'\u00C7', U'\u00FC', U'\u00E9', U'\u00E2', U'\u00E4', U'\u00E0', U'\u00E5', U'\u00E7',
    U'\u00EA', U'\u00EB', U'\u00E8', U'\u00EF', U'\u00EE', U'\u00EC', U'\u00C4', U'\u00C5',
    // 0x90
    U'\u00C9', U'\u00E6', U'\u00C6', U'\u00F4', U'\u00F6', U'\u00F2', U'\u00FB', U'\u00F9',
    U'\u00FF', U'\u00D6', U'\u00DC', U'\u00A2', U'\u00A3', U'\u00A5', U'\u20A7', U'\u0192',
    // 0xA0
    U'\u00E1', U'\u00ED', U'\u00F3', U'\u00FA', U'\u00F1', U'\u00D1', U'\u00AA', U'\u00BA',
    U'\u00BF', U'\u2310', U'\u00AC', U'\u00BD', U'\u00BC', U'\u00A1', U'\u00AB', U'\u00BB',
    // 0xB0
    U'\u2591', U'\u2592', U'\u2593', U'\u2502', U'\u2524', U'\u2561', U'\u2562', U'\u2556',
    U'\u2555', U'\u2563', U'\u2551', U'\u2557', U'\u255D', U'\u255C', U'\u255B', U'\u2510',
    // 0xC0
    U'\u2514', U'\u2534', U'\u252C', U'\u251C', U'\u2500', U'\u253C', U'\u255E', U'\u255F',
    U'\u255A', U'\u2554', U'\u2569', U'\u2566', U'\u2560', U'\u2550', U'\u256C', U'\u2567',
    // 0xD0
    U'\u2568', U'\u2564', U'\u2565', U'\u2559', U'\u2558', U'\u2552', U'\u2553', U'\u256B',
    U'\u256A', U'\u2518', U'\u250C', U'\u2588', U'\u2584', U'\u258C', U'\u2590', U'\u2580',
    // 0xE0
    U'\u03B1', U'\u00DF', U'\u0393', U'\u03C0', U'\u03A3', U'\u03C3', U'\u00B5', U'\u03C4',
    U'\u03A6', U'\u0398', U'\u03A9', U'\u03B4', U'\u221E', U'\u03C6', U'\u03B5', U'\u2229',
    // 0xF0
    U'\u2261', U'\u00B1', U'\u2265', U'\u2264', U'\u2320', U'\u2321', U'\u00F7', U'\u2248',
    U'\u00B0', U'\u2219', U'\u00B7', U'\u221A', U'\u207F', U'\u00B2', U'\u25A0', U'\u00A0',
};
// clang-format on

// Characters that look like a table glyph and are typed or pasted in its
// place: a German keyboard may send the Greek beta for sharp s, a micro sign
// from another block, a bullet operator variant.
struct Alias {
  char32_t u;
  std::uint8_t ch;
};
constexpr Alias kAliases[] = {
    {U'\u03B2', 0xE1},  // Greek small beta -> sharp s
    {U'\u03BC', 0xE6},  // Greek small mu -> micro sign
    {U'\u2126', 0xEA},  // ohm sign -> omega
    {U'\u2211', 0xE4},  // n-ary sum -> sigma
    {U'\u2205', 0xED},  // empty set -> phi
    {U'\u2208', 0xEE},  // element of -> epsilon
    {U'\u22C5', 0xF9},  // dot operator -> bullet operator
};

// The glyphs and their look-alikes all lie below U+2700: a table of that
// many bytes, 0 where code page 437 has no byte for the character (no
// character from U+0080 on maps to byte 0).
constexpr char32_t kMapped = 0x2700;

const std::array<std::uint8_t, kMapped>& ReverseMap() {
  static const std::array<std::uint8_t, kMapped> map = [] {
    std::array<std::uint8_t, kMapped> m{};
    // Control characters stay themselves, so text with tabs or line ends
    // keeps them; the blank of byte 0 is the plain space's.
    for (char32_t u = 0; u < 0x20; ++u) m[u] = static_cast<std::uint8_t>(u);
    m[0x7F] = 0x7F;
    for (int b = 1; b < 256; ++b) m[kGlyphs[b]] = static_cast<std::uint8_t>(b);
    for (const Alias& a : kAliases) {
      if (m[a.u] == 0) m[a.u] = a.ch;
    }
    return m;
  }();
  return map;
}

void AppendUtf8(std::string& out, char32_t u) {
  if (u < 0x80) {
    out += static_cast<char>(u);
  } else if (u < 0x800) {
    out += static_cast<char>(0xC0 | (u >> 6));
    out += static_cast<char>(0x80 | (u & 0x3F));
  } else if (u < 0x10000) {
    out += static_cast<char>(0xE0 | (u >> 12));
    out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (u & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (u >> 18));
    out += static_cast<char>(0x80 | ((u >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (u & 0x3F));
  }
}

// Decodes one character at pos and advances pos; a malformed or overlong
// sequence yields U+FFFD and skips one byte, so nothing after it is lost.
char32_t DecodeUtf8(std::string_view s, std::size_t& pos) {
  const auto lead = static_cast<unsigned char>(s[pos]);
  int extra = 0;
  char32_t u = 0;
  char32_t min = 0;
  if (lead < 0x80) {
    ++pos;
    return lead;
  } else if ((lead & 0xE0) == 0xC0) {
    extra = 1, u = lead & 0x1F, min = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    extra = 2, u = lead & 0x0F, min = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    extra = 3, u = lead & 0x07, min = 0x10000;
  } else {
    ++pos;
    return U'\uFFFD';
  }
  if (pos + static_cast<std::size_t>(extra) >= s.size()) {
    ++pos;
    return U'\uFFFD';
  }
  for (int i = 1; i <= extra; ++i) {
    const auto c = static_cast<unsigned char>(s[pos + static_cast<std::size_t>(i)]);
    if ((c & 0xC0) != 0x80) {
      ++pos;
      return U'\uFFFD';
    }
    u = (u << 6) | (c & 0x3F);
  }
  if (u < min || u > 0x10FFFF || (u >= 0xD800 && u <= 0xDFFF)) {
    ++pos;
    return U'\uFFFD';
  }
  pos += static_cast<std::size_t>(extra) + 1;
  return u;
}

}  // namespace

char32_t Cp437ToUnicode(std::uint8_t ch) { return kGlyphs[ch]; }

bool UnicodeToCp437(char32_t u, std::uint8_t& ch) {
  // ASCII and the controls are themselves; the map, built on first use, is
  // needed only for the rest (a run whose texts are ASCII never builds it).
  if (u < 0x80) {
    ch = static_cast<std::uint8_t>(u);
    return true;
  }
  if (u >= kMapped || ReverseMap()[u] == 0) return false;
  ch = ReverseMap()[u];
  return true;
}

std::string Cp437ToUtf8(const std::string& cp437) {
  std::string out;
  out.reserve(cp437.size());
  for (char c : cp437) AppendUtf8(out, kGlyphs[static_cast<unsigned char>(c)]);
  return out;
}

std::string Utf8ToCp437(const std::string& utf8) {
  std::string out;
  Utf8ToCp437(std::string_view(utf8), out);
  return out;
}

void Utf8ToCp437(std::string_view utf8, std::string& out) {
  out.resize(utf8.size());  // never more bytes than UTF-8 has
  std::size_t size = 0;
  std::size_t pos = 0;
  while (pos < utf8.size()) {
    // ASCII eight bytes at a time.
    std::uint64_t word;
    if (pos + 8 <= utf8.size() && (std::memcpy(&word, utf8.data() + pos, 8), (word & 0x8080808080808080ull) == 0)) {
      std::memcpy(out.data() + size, &word, 8);
      pos += 8, size += 8;
      continue;
    }
    const auto byte = static_cast<std::uint8_t>(utf8[pos]);
    std::uint8_t ch = byte;
    if (byte < 0x80) {
      ++pos;
    } else if (!UnicodeToCp437(DecodeUtf8(utf8, pos), ch)) {
      ch = '?';
    }
    out[size++] = static_cast<char>(ch);
  }
  out.resize(size);
}

}  // namespace runtime
