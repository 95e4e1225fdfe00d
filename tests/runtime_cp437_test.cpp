// Code page 437 at the terminal's edge, and the names keys have in scripts.
#include <gtest/gtest.h>

#include <string>

#include "runtime/console/console.h"
#include "runtime/base/cp437.h"

namespace {

using runtime::Cp437ToUnicode;
using runtime::Cp437ToUtf8;
using runtime::Key;
using runtime::KeyCode;
using runtime::UnicodeToCp437;
using runtime::Utf8ToCp437;

// Checks the conversions between code page 437 bytes, Unicode and UTF-8 in both directions, and
// then the mapping between keys and their names. Exhaustive loops prove that bytes and glyphs pair
// up, while tables pin single glyphs, malformed input and key spellings. The conversions are not
// symmetric for control bytes: going out they become pictures, coming in both the picture and the
// plain control character are accepted. The functions are called directly, with no fixture and no
// library start.
TEST(Cp437, EveryByteButNulComesBackFromItsGlyph) {
  for (int b = 1; b < 256; ++b) {
    const auto byte = static_cast<std::uint8_t>(b);
    std::uint8_t back = 0;
    ASSERT_TRUE(UnicodeToCp437(Cp437ToUnicode(byte), back)) << "byte " << b;
    EXPECT_EQ(back, byte) << "byte " << b;
    const std::string one(1, static_cast<char>(byte));
    EXPECT_EQ(Utf8ToCp437(Cp437ToUtf8(one)), one) << "byte " << b;
  }
}

// Text in ASCII, tabs and line ends included, is taken byte for byte: the
// printable characters are their own glyphs, the controls stay controls.
TEST(Cp437, AsciiAndTheControlsAreThemselves) {
  for (char32_t u = 0; u < 0x80; ++u) {
    // No value below 0x80 equals 0xFF, so a conversion that reports success without storing a byte
    // is noticed.
    std::uint8_t ch = 0xFF;
    ASSERT_TRUE(UnicodeToCp437(u, ch)) << int(u);
    EXPECT_EQ(ch, u) << int(u);
    // Controls and 0x7F are left out because they turn into pictures on the way out: 0x1B becomes
    // an arrow and 0x7F a house.
    if (u >= 0x20 && u < 0x7F) {
      EXPECT_EQ(Cp437ToUnicode(static_cast<std::uint8_t>(u)), u) << int(u);
    }
  }
}

TEST(Cp437, NoTwoBytesShareAGlyph) {
  // Starts at 1 because byte 0 is shown as a blank and so shares its glyph with 0x20.
  for (int a = 1; a < 256; ++a)
    for (int b = a + 1; b < 256; ++b)
      ASSERT_NE(Cp437ToUnicode(static_cast<std::uint8_t>(a)), Cp437ToUnicode(static_cast<std::uint8_t>(b)))
          << a << " and " << b;
}

TEST(Cp437, KnownGlyphs) {
  struct Case {
    std::uint8_t byte;
    const char* utf8;
  };
  // 0xFF is the no-break space and not a plain blank, which keeps it apart from 0x20 on the way
  // back.
  const Case cases[] = {
      {0x00, " "}, {0x01, "☺"}, {0x03, "♥"}, {0x0A, "◙"}, {0x1B, "←"},      {0x7F, "⌂"}, {0x41, "A"}, {0x84, "ä"},
      {0x94, "ö"}, {0x81, "ü"}, {0x8E, "Ä"}, {0x99, "Ö"}, {0x9A, "Ü"},      {0xE1, "ß"}, {0xAE, "«"}, {0xAF, "»"},
      {0xB3, "│"}, {0xC4, "─"}, {0xC1, "┴"}, {0xC9, "╔"}, {0xBB, "╗"},      {0xCD, "═"}, {0xDA, "┌"}, {0xD9, "┘"},
      {0xF9, "∙"}, {0xFA, "·"}, {0xDB, "█"}, {0xB0, "░"}, {0xFF, "\u00A0"}, {0x9E, "₧"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Cp437ToUtf8(std::string(1, static_cast<char>(c.byte))), c.utf8) << "byte " << int(c.byte);
  }
}

TEST(Cp437, Utf8TextConversions) {
  struct Case {
    const char* utf8;
    std::string cp437;
  };
  // A valid character without a code page form costs one question mark however many bytes it has,
  // so the six bytes of the Japanese text give two. Malformed input costs one for each rejected
  // byte, so the three surrogate bytes give three.
  const Case cases[] = {
      {"", ""},
      {"Faxspooler", "Faxspooler"},
      {"Keine Sätze", "Keine S\x84tze"},
      {"ÄÖÜäöüß", "\x8E\x99\x9A\x84\x94\x81\xE1"},
      {"»Job«", "\xAFJob\xAE"},
      {"┌─┐", "\xDA\xC4\xBF"},
      {"a\tb\nc", "a\tb\nc"},  // control characters stay themselves
      {"Preis €", "Preis ?"},  // no code page 437 form
      {"日本", "??"},
      {"β", "\xE1"},            // typed beta for sharp s
      {"a\xFFz", "a?z"},        // stray byte
      {"a\xC3", "a?"},          // cut-off sequence at the end
      {"\xC3(z", "?(z"},        // bad continuation keeps what follows
      {"\xC0\xAF", "??"},       // overlong slash
      {"\xED\xA0\x80", "???"},  // surrogate
  };
  for (const Case& c : cases) EXPECT_EQ(Utf8ToCp437(c.utf8), c.cp437) << c.utf8;
}

TEST(KeyNames, NamedKeysRoundTrip) {
  struct Case {
    const char* name;
    KeyCode code;
  };
  // Each name is also what KeyName must return, so the table holds the one exact spelling of each
  // key.
  const Case cases[] = {
      {"Enter", KeyCode::Enter},     {"Esc", KeyCode::Esc},         {"Tab", KeyCode::Tab},
      {"S-Tab", KeyCode::ShiftTab},  {"Up", KeyCode::Up},           {"Down", KeyCode::Down},
      {"Left", KeyCode::Left},       {"Right", KeyCode::Right},     {"Home", KeyCode::Home},
      {"End", KeyCode::End},         {"PgUp", KeyCode::PgUp},       {"PgDn", KeyCode::PgDn},
      {"C-PgUp", KeyCode::CtrlPgUp}, {"C-PgDn", KeyCode::CtrlPgDn}, {"C-Home", KeyCode::CtrlHome},
      {"C-End", KeyCode::CtrlEnd},   {"Ins", KeyCode::Ins},         {"Del", KeyCode::Del},
      {"Bksp", KeyCode::Backspace},  {"F1", KeyCode::F1},           {"F5", KeyCode::F5},
      {"F9", KeyCode::F9},           {"F10", KeyCode::F10},
  };
  for (const Case& c : cases) {
    Key key;
    ASSERT_TRUE(runtime::ParseKeyName(c.name, key)) << c.name;
    EXPECT_EQ(key, (Key{c.code, 0})) << c.name;
    EXPECT_EQ(runtime::KeyName(key), c.name);
  }
}

TEST(KeyNames, Characters) {
  EXPECT_EQ(runtime::KeyName(Key{KeyCode::Char, 'a'}), "text:a");
  EXPECT_EQ(runtime::KeyName(Key{KeyCode::Char, 0x84}), "text:ä");
  // A blank has a name of its own instead of the "text:" form, and it is the one character name
  // that ParseKeyName is shown to accept.
  EXPECT_EQ(runtime::KeyName(Key{KeyCode::Char, ' '}), "Space");
  Key key;
  ASSERT_TRUE(runtime::ParseKeyName("Space", key));
  EXPECT_EQ(key, (Key{KeyCode::Char, ' '}));
}

TEST(KeyNames, UnknownNamesAreRefused) {
  // Names match exactly: case counts, a leading blank is not skipped, and "text:a", though KeyName
  // produces it, is not a key name for the parser.
  for (const char* name : {"", "enter", "F11", "F0", "C-Up", "None", "text:a", "sleep:10", " Enter"}) {
    // Starts as a real key, so that a refused name which still writes to it shows up.
    Key key{KeyCode::Up, 0};
    EXPECT_FALSE(runtime::ParseKeyName(name, key)) << name;
    EXPECT_EQ(key, (Key{KeyCode::Up, 0})) << "key changed by " << name;
  }
}

}  // namespace
