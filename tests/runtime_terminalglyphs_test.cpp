// What code page 437 looks like on terminals of other character sets: each
// character the set has as itself, lines through the terminal's line
// drawing, the rest as the closest letter the set has.
#include <gtest/gtest.h>

#include <string>

#include "runtime/console/terminalglyphs.h"

namespace {

using runtime::Glyph;
using runtime::LineGlyph;

TEST(TerminalGlyphs, EachCharacterSetShowsWhatItHasAndDrawsTheRest) {
  struct Case {
    const char* codeset;
    std::uint8_t cp437;
    Glyph shown;
  };
  const Case cases[] = {
      {"UTF-8", 0x84, {U'\u00E4', LineGlyph::kNone}},        // ä
      {"UTF-8", 0xC9, {U'\u2554', LineGlyph::kNone}},        // ╔ as itself
      {"utf8", 0xF9, {U'\u2219', LineGlyph::kNone}},         // ∙
      {"ISO-8859-1", 0x84, {U'\u00E4', LineGlyph::kNone}},   // the set has ä
      {"ISO-8859-1", 0xE1, {U'\u00DF', LineGlyph::kNone}},   // and ß
      {"ISO-8859-1", 0xC9, {U'?', LineGlyph::kTopLeft}},     // but no ╔
      {"ISO-8859-1", 0xB3, {U'?', LineGlyph::kVertical}},
      {"ISO-8859-1", 0xDB, {U'?', LineGlyph::kBlock}},
      {"ISO-8859-15", 0xAF, {U'\u00BB', LineGlyph::kNone}},  // »
      {"ANSI_X3.4-1968", 'A', {U'A', LineGlyph::kNone}},
      {"ANSI_X3.4-1968", 0x84, {U'a', LineGlyph::kNone}},    // ä becomes a
      {"ANSI_X3.4-1968", 0x9A, {U'U', LineGlyph::kNone}},    // Ü
      {"ANSI_X3.4-1968", 0xE1, {U's', LineGlyph::kNone}},    // ß
      {"ANSI_X3.4-1968", 0xCD, {U'?', LineGlyph::kHorizontal}},
      {"ANSI_X3.4-1968", 0x19, {U'?', LineGlyph::kArrowDown}},
      {"ANSI_X3.4-1968", 0xEA, {U'O', LineGlyph::kNone}},    // Ω: iconv's closest
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.codeset) + " " + std::to_string(c.cp437));
    const Glyph shown = runtime::GlyphsFor(c.codeset)[c.cp437];
    EXPECT_EQ(shown.line, c.shown.line);
    if (c.shown.line == LineGlyph::kNone) {
      EXPECT_EQ(static_cast<unsigned>(shown.character), static_cast<unsigned>(c.shown.character));
    }
  }
}

TEST(TerminalGlyphs, ASetThatCannotBeConvertedToGetsUnicode) {
  EXPECT_EQ(runtime::GlyphsFor("NO-SUCH-CHARSET"), runtime::GlyphsFor("UTF-8"));
}

}  // namespace
