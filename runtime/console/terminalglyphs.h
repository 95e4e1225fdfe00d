// terminalglyphs.h - what each code page 437 character is shown as on a
// terminal whose character set is the locale's.  On a UTF-8 terminal every
// character is its own Unicode glyph.  Elsewhere a character the set has is
// shown as itself, a line or block character through the terminal's own
// line drawing (curses' alternate character set), and anything else as the
// closest character the set has (iconv's transliteration: "a" for "ä" in
// ASCII) or "?".  Knows no curses: the terminal backend turns a line glyph
// into the terminal's.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace runtime {

// The terminal's line drawing, for the characters a set may lack.
enum class LineGlyph : std::uint8_t {
  kNone,
  kHorizontal,
  kVertical,
  kTopLeft,
  kTopRight,
  kBottomLeft,
  kBottomRight,
  kTeeRight,  // ├: a vertical line with a branch to the right
  kTeeLeft,   // ┤
  kTeeDown,   // ┬
  kTeeUp,     // ┴
  kCross,
  kBlock,
  kShadeDark,
  kShadeLight,
  kBullet,
  kArrowUp,
  kArrowDown,
  kArrowLeft,
  kArrowRight,
  kDegree,
  kPlusMinus,
  kLessEqual,
  kGreaterEqual,
  kPi,
  kPound,
};

struct Glyph {
  char32_t character = '?';  // the wide character to show, when line is kNone
  LineGlyph line = LineGlyph::kNone;
  bool operator==(const Glyph&) const = default;
};

using GlyphTable = std::array<Glyph, 256>;

// The line drawing of a code page 437 character (single and double lines
// alike), kNone for the others.
LineGlyph LineGlyphOf(std::uint8_t cp437);

// The glyphs for a terminal of the character set codeset (nl_langinfo's
// name: "UTF-8", "ISO-8859-1", "ANSI_X3.4-1968"...); Unicode itself when it
// is UTF-8 or cannot be converted to.
GlyphTable GlyphsFor(const std::string& codeset);

bool IsUtf8Codeset(const std::string& codeset);

}  // namespace runtime
