// terminalglyphs.cpp - the glyph table of a terminal's character set, made
// once when the terminal starts.
#include "runtime/console/terminalglyphs.h"

#include <iconv.h>

#include <cerrno>

#include "runtime/base/cp437.h"

namespace runtime {

namespace {

// One character's bytes in the codeset, through iconv; empty when it has
// no such character, not even a transliteration.
std::string Converted(iconv_t cd, const std::string& utf8) {
  // The descriptor is shared by all 256 characters, so a conversion that failed half way must not
  // leave its shift state to the next one.
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  char out[16];
  char* in = const_cast<char*>(utf8.data());
  std::size_t inLeft = utf8.size();
  char* to = out;
  std::size_t outLeft = sizeof out;
  if (iconv(cd, &in, &inLeft, &to, &outLeft) == static_cast<std::size_t>(-1) || inLeft != 0) return "";
  // A codeset with shift states may owe bytes that lead back to its initial state. They are
  // counted too, so such a character comes out longer than one byte and GlyphsFor passes it over.
  if (iconv(cd, nullptr, nullptr, &to, &outLeft) == static_cast<std::size_t>(-1)) return "";
  return std::string(out, static_cast<std::size_t>(to - out));
}

// A single byte of the codeset back to its Unicode character.
char32_t Unicode(iconv_t back, char byte) {
  iconv(back, nullptr, nullptr, nullptr, nullptr);
  char32_t value = 0;
  char* in = &byte;
  std::size_t inLeft = 1;
  // The four bytes land directly in value. The descriptor names UTF-32LE with its byte order, so
  // no byte order mark takes up that room.
  char* to = reinterpret_cast<char*>(&value);
  std::size_t outLeft = sizeof value;
  if (iconv(back, &in, &inLeft, &to, &outLeft) == static_cast<std::size_t>(-1)) return 0;
  return value;
}

// The letters of code page 437 without their accents, for a set that
// lacks them and whose own transliteration knows nothing better ("?" in
// the C locale's ASCII); 0x80 to 0xAF, and ß.
constexpr char kPlainLetters[] = "CueaaaaceeeiiiAA" "E??ooouuyOUcLYPf" "aiounNao?--?\?!<>";

// Last resort of GlyphsFor, always one ASCII character: 0x81 gives index 1, "u"; 0x99 gives index
// 25, "O". Outside the table and 0xE1 the answer is "?".
char32_t PlainLetter(std::uint8_t cp437) {
  if (cp437 == 0xE1) return U's';
  if (cp437 < 0x80 || cp437 > 0xAF) return U'?';
  return static_cast<char32_t>(kPlainLetters[cp437 - 0x80]);
}

}  // namespace

// Hyphens are dropped and case is folded by hand, whatever the locale: "UTF-8" and "utf8" both
// match, "UTF_8" does not.
bool IsUtf8Codeset(const std::string& codeset) {
  std::string lower;
  for (const char c : codeset) {
    if (c != '-') lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  }
  return lower == "utf8";
}

// Many to one: double and mixed lines fall back to the single line. A tee is named for where its
// branch points, so kTeeRight is what LineDrawing maps to WACS_LTEE.
LineGlyph LineGlyphOf(std::uint8_t cp437) {
  switch (cp437) {
    case 0xC4: case 0xCD: return LineGlyph::kHorizontal;
    case 0xB3: case 0xBA: return LineGlyph::kVertical;
    case 0xDA: case 0xC9: case 0xD5: case 0xD6: return LineGlyph::kTopLeft;
    case 0xBF: case 0xBB: case 0xB8: case 0xB7: return LineGlyph::kTopRight;
    case 0xC0: case 0xC8: case 0xD4: case 0xD3: return LineGlyph::kBottomLeft;
    case 0xD9: case 0xBC: case 0xBE: case 0xBD: return LineGlyph::kBottomRight;
    case 0xC3: case 0xCC: case 0xC6: case 0xC7: return LineGlyph::kTeeRight;
    case 0xB4: case 0xB9: case 0xB5: case 0xB6: return LineGlyph::kTeeLeft;
    case 0xC2: case 0xCB: case 0xD1: case 0xD2: return LineGlyph::kTeeDown;
    case 0xC1: case 0xCA: case 0xCF: case 0xD0: return LineGlyph::kTeeUp;
    case 0xC5: case 0xCE: case 0xD8: case 0xD7: return LineGlyph::kCross;
    // Half blocks are drawn as full ones.
    case 0xDB: case 0xDC: case 0xDD: case 0xDE: case 0xDF: return LineGlyph::kBlock;
    case 0xB1: case 0xB2: return LineGlyph::kShadeDark;
    case 0xB0: return LineGlyph::kShadeLight;
    case 0xF9: case 0xFA: case 0x07: return LineGlyph::kBullet;
    case 0x18: case 0x1E: return LineGlyph::kArrowUp;
    case 0x19: case 0x1F: return LineGlyph::kArrowDown;
    case 0x1B: case 0x11: return LineGlyph::kArrowLeft;
    case 0x1A: case 0x10: return LineGlyph::kArrowRight;
    case 0xF8: return LineGlyph::kDegree;
    case 0xF1: return LineGlyph::kPlusMinus;
    case 0xF3: return LineGlyph::kLessEqual;
    case 0xF2: return LineGlyph::kGreaterEqual;
    case 0xE3: return LineGlyph::kPi;
    case 0x9C: return LineGlyph::kPound;
    default: return LineGlyph::kNone;
  }
}

// The order of the attempts decides: the character itself, then line drawing, then
// transliteration, then a plain letter. If any descriptor cannot be opened, the whole table keeps
// its Unicode characters.
GlyphTable GlyphsFor(const std::string& codeset) {
  GlyphTable table;
  for (int ch = 0; ch < 256; ++ch) table[ch].character = Cp437ToUnicode(static_cast<std::uint8_t>(ch));
  if (IsUtf8Codeset(codeset)) return table;
  const iconv_t exact = iconv_open(codeset.c_str(), "UTF-8");
  const iconv_t near = iconv_open((codeset + "//TRANSLIT").c_str(), "UTF-8");
  const iconv_t back = iconv_open("UTF-32LE", codeset.c_str());
  const iconv_t none = reinterpret_cast<iconv_t>(-1);
  if (exact != none && near != none && back != none) {
    for (int ch = 0; ch < 256; ++ch) {
      Glyph& glyph = table[ch];
      const std::string utf8 = Cp437ToUtf8(std::string(1, static_cast<char>(ch)));
      const std::string own = Converted(exact, utf8);
      // Only a single byte counts, since Unicode reads back just one; longer results go on to the
      // substitutes.
      if (own.size() == 1) {
        glyph.character = Unicode(back, own[0]);
        continue;
      }
      glyph.line = LineGlyphOf(static_cast<std::uint8_t>(ch));
      // Taken before transliteration, which could turn a frame into plain punctuation. DrawCell
      // prefers the line to the character.
      if (glyph.line != LineGlyph::kNone) continue;
      const std::string close = Converted(near, utf8);
      // A "?" counts as no answer, and "ss" for 0xE1 would not fit one cell, so PlainLetter gives
      // "s".
      glyph.character = close.size() == 1 && close[0] != '?' ? Unicode(back, close[0]) : PlainLetter(static_cast<std::uint8_t>(ch));
    }
  }
  // Reached also when only some of the three were opened; those still have to be closed.
  for (const iconv_t cd : {exact, near, back})
    if (cd != none) iconv_close(cd);
  return table;
}

}  // namespace runtime
