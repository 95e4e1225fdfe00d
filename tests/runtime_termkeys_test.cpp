// What the terminal sends, turned into keys; and DOS attributes turned into
// the terminal's looks.
#include <gtest/gtest.h>

// Has to come before curses.h: with it set, that header leaves out function-like macros such as
// clear, move and erase, which would otherwise rewrite those names in the headers included below.
// The KEY_ and COLOR_ constants stay defined.
#define NCURSES_NOMACROS 1
#include <curses.h>

#include <string>
#include <vector>

#include "runtime/console/console.h"
#include "runtime/console/termkeys.h"

namespace {

using runtime::Key;
using runtime::KeyCode;
using runtime::termkeys::Decode;
using runtime::termkeys::ExtraCode;
using runtime::termkeys::Look;
using runtime::termkeys::LookOf;
using runtime::termkeys::SequenceIncomplete;
using runtime::termkeys::Unit;

// Characters as they come from the terminal; U+... escapes for non-ASCII.
std::vector<Unit> Chars(const std::u32string& text) {
  std::vector<Unit> units;
  // Each character becomes a unit of its own with the flag false, control characters included, so
  // an escape sequence reaches Decode as its separate characters.
  for (char32_t c : text) units.push_back(Unit{false, static_cast<std::uint32_t>(c)});
  return units;
}
// The flag, not the number, tells a key code from a character: KEY_UP is 259 in ncurses, which as
// a character would be U+0103.
Unit Code(int code) { return Unit{true, static_cast<std::uint32_t>(code)}; }
Key K(KeyCode code) { return Key{code, 0}; }
// Takes the code page 437 byte the program sees, not the Unicode value typed: ä goes in as U+00E4
// and is expected as C(0x84).
Key C(std::uint8_t ch) { return Key{KeyCode::Char, ch}; }

std::string Show(const std::vector<Unit>& units) {
  std::string out;
  for (const Unit& u : units) {
    // Asked first, since a key code's number can equal that of a character.
    if (u.keyCode) {
      out += "<" + std::to_string(u.value) + ">";
    } else if (u.value == 0x1B) {
      out += "ESC";
    } else if (u.value >= 0x20 && u.value < 0x7F) {
      out += static_cast<char>(u.value);
    } else {
      out += "\\u" + std::to_string(u.value);
    }
  }
  return out;
}

// Check compares these texts, so two keys count as different only if KeyName names them
// differently. No keys at all give an empty text.
std::string Show(const std::vector<Key>& keys) {
  std::string out;
  for (const Key& k : keys) out += runtime::KeyName(k) + " ";
  return out;
}

// Codes a terminal description might hand out for its extra keys.
const std::vector<ExtraCode> kExtra = {
    {600, KeyCode::CtrlPgUp}, {601, KeyCode::CtrlPgDn}, {602, KeyCode::CtrlHome}, {603, KeyCode::CtrlEnd}};

// The whole input goes to Decode in one call, and expected lists all the keys it yields, in order.
// An empty expected means the input is swallowed without a key.
struct Case {
  std::vector<Unit> input;
  std::vector<Key> expected;
};

// Passes kExtra on every call, so codes 600 to 603 have a meaning in each test that uses it, while
// 777 has none.
void Check(const std::vector<Case>& cases) {
  for (const Case& c : cases) EXPECT_EQ(Show(Decode(c.input, kExtra)), Show(c.expected)) << "input " << Show(c.input);
}

TEST(TermKeys, CursesKeyCodes) {
  Check({
      {{Code(KEY_F(1))}, {K(KeyCode::F1)}},
      {{Code(KEY_F(5))}, {K(KeyCode::F5)}},
      {{Code(KEY_F(10))}, {K(KeyCode::F10)}},
      {{Code(KEY_F(11))}, {}},  // no such key on the program's keyboard
      {{Code(KEY_BTAB)}, {K(KeyCode::ShiftTab)}},
      {{Code(KEY_HOME)}, {K(KeyCode::Home)}},
      {{Code(KEY_END)}, {K(KeyCode::End)}},
      {{Code(KEY_IC)}, {K(KeyCode::Ins)}},
      {{Code(KEY_DC)}, {K(KeyCode::Del)}},
      {{Code(KEY_PPAGE)}, {K(KeyCode::PgUp)}},
      {{Code(KEY_NPAGE)}, {K(KeyCode::PgDn)}},
      {{Code(KEY_UP), Code(KEY_DOWN), Code(KEY_LEFT), Code(KEY_RIGHT)},
       {K(KeyCode::Up), K(KeyCode::Down), K(KeyCode::Left), K(KeyCode::Right)}},
      {{Code(KEY_ENTER)}, {K(KeyCode::Enter)}},
      {{Code(KEY_BACKSPACE)}, {K(KeyCode::Backspace)}},
      {{Code(KEY_RESIZE)}, {K(KeyCode::Resize)}},
      {{Code(KEY_A1), Code(KEY_C3)}, {K(KeyCode::Home), K(KeyCode::PgDn)}},
      {{Code(600), Code(601), Code(602), Code(603)},
       {K(KeyCode::CtrlPgUp), K(KeyCode::CtrlPgDn), K(KeyCode::CtrlHome), K(KeyCode::CtrlEnd)}},
      {{Code(777)}, {}},
  });
}

// Characters are converted, not passed through by number: U+0085 is a control and yields nothing,
// although byte 0x85 is a letter in code page 437.
TEST(TermKeys, TypedCharacters) {
  Check({
      {Chars(U"a"), {C('a')}},
      {Chars(U"Az9 "), {C('A'), C('z'), C('9'), C(' ')}},
      {Chars(U"äöüß"), {C(0x84), C(0x94), C(0x81), C(0xE1)}},
      {Chars(U"ÄÖÜ"), {C(0x8E), C(0x99), C(0x9A)}},
      {Chars(U"»«∙§"), {C(0xAF), C(0xAE), C(0xF9), C(0x15)}},
      {Chars(U"€x"), {C('x')}},  // no code page 437 form: dropped, the rest kept
      {Chars(U"\r"), {K(KeyCode::Enter)}},
      {Chars(U"\n"), {K(KeyCode::Enter)}},
      {Chars(U"\t"), {K(KeyCode::Tab)}},
      {Chars(U"\x7F"), {K(KeyCode::Backspace)}},
      {Chars(U"\b"), {K(KeyCode::Backspace)}},
      {Chars(U"\x03"), {K(KeyCode::Interrupt)}},
      {Chars(U"\x01\x1A\x85"), {}},  // other controls are no keys
  });
}

// The number after the semicolon is 1 plus Shift 1, Alt 2 and Ctrl 4. So 5 is Ctrl, 7 is Ctrl with
// Alt, and 2 is Shift, which leaves PgDn as it is. When adding input, mind that \x takes every hex
// digit that follows: an "a" directly after \x1B would become part of the escape, so split the
// literal there.
TEST(TermKeys, EscapeSequencesCursesDidNotKnow) {
  Check({
      {Chars(U"\x1B"), {K(KeyCode::Esc)}},
      {Chars(U"\x1B\x1B"), {K(KeyCode::Esc), K(KeyCode::Esc)}},
      {Chars(U"\x1Bx"), {K(KeyCode::Esc), C('x')}},
      {{Unit{false, 0x1B}, Code(KEY_F(5))}, {K(KeyCode::Esc), K(KeyCode::F5)}},
      {Chars(U"\x1B[A\x1B[B\x1B[C\x1B[D"), {K(KeyCode::Up), K(KeyCode::Down), K(KeyCode::Right), K(KeyCode::Left)}},
      {Chars(U"\x1BOA\x1BOD"), {K(KeyCode::Up), K(KeyCode::Left)}},
      {Chars(U"\x1B[1;5A"), {K(KeyCode::Up)}},  // Ctrl-Up is Up
      {Chars(U"\x1B[5~\x1B[6~"), {K(KeyCode::PgUp), K(KeyCode::PgDn)}},
      {Chars(U"\x1B[5;5~"), {K(KeyCode::CtrlPgUp)}},
      {Chars(U"\x1B[6;5~"), {K(KeyCode::CtrlPgDn)}},
      {Chars(U"\x1B[6;7~"), {K(KeyCode::CtrlPgDn)}},  // Ctrl-Alt: Ctrl counts
      {Chars(U"\x1B[6;2~"), {K(KeyCode::PgDn)}},      // Shift: plain
      {Chars(U"\x1B[1;5H\x1B[1;5F"), {K(KeyCode::CtrlHome), K(KeyCode::CtrlEnd)}},
      {Chars(U"\x1B[H\x1B[F\x1BOH\x1BOF"), {K(KeyCode::Home), K(KeyCode::End), K(KeyCode::Home), K(KeyCode::End)}},
      {Chars(U"\x1B[1~\x1B[4~\x1B[7~\x1B[8~"), {K(KeyCode::Home), K(KeyCode::End), K(KeyCode::Home), K(KeyCode::End)}},
      {Chars(U"\x1B[1;5~\x1B[4;5~"), {K(KeyCode::CtrlHome), K(KeyCode::CtrlEnd)}},
      {Chars(U"\x1B[2~\x1B[3~"), {K(KeyCode::Ins), K(KeyCode::Del)}},
      {Chars(U"\x1B[Z"), {K(KeyCode::ShiftTab)}},
      {Chars(U"\x1BOP\x1BOQ\x1BOR\x1BOS"), {K(KeyCode::F1), K(KeyCode::F2), K(KeyCode::F3), K(KeyCode::F4)}},
      {Chars(U"\x1B[11~\x1B[15~\x1B[17~\x1B[21~"), {K(KeyCode::F1), K(KeyCode::F5), K(KeyCode::F6), K(KeyCode::F10)}},
      {Chars(U"\x1B[[A\x1B[[E"), {K(KeyCode::F1), K(KeyCode::F5)}},  // Linux console
      {Chars(U"\x1BOM"), {K(KeyCode::Enter)}},
  });
}

// An unknown sequence is swallowed up to its final character and no further: of ESC [99~a only the
// "a" is left. One cut off at the end of the input vanishes too, whereas a lone ESC is the Esc
// key. The long number does not fit in 32 bits and must not come out as some known key.
TEST(TermKeys, SequencesWithoutMeaningLeaveNoTypedText) {
  Check({
      {Chars(U"\x1B[15;2~"), {}},       // Shift-F5 is not F5
      {Chars(U"\x1B[1;2P"), {}},        // Shift-F1
      {Chars(U"\x1B[23~"), {}},         // F11
      {Chars(U"\x1B[99~a"), {C('a')}},  // unknown, then a typed key
      {Chars(U"\x1B[200~"), {}},        // bracketed paste marker
      {Chars(U"\x1B[6;5"), {}},         // cut off
      {Chars(U"\x1B["), {}},
      {Chars(U"\x1B[?1;2c"), {}},              // a terminal's answer
      {Chars(U"\x1B[99999999999999;5~"), {}},  // absurd number
      {Chars(U"\x1BOZ"), {}},
  });
}

// Only the end of the input counts: a finished ESC [A followed by a new ESC is incomplete again. A
// lone ESC is incomplete here, yet Decode makes it Esc, so decoding too early would turn a split
// ESC [A into Esc, "[" and "A".
TEST(TermKeys, SequenceIncompleteWhileItCanStillGrow) {
  struct GrowCase {
    std::u32string input;
    bool incomplete;
  };
  const GrowCase cases[] = {
      {U"\x1B", true},   {U"\x1B[", true},      {U"\x1B[6", true},    {U"\x1B[6;5", true}, {U"\x1BO", true},
      {U"\x1B[[", true}, {U"\x1B[6;5~", false}, {U"\x1B[A", false},   {U"\x1Bx", false},   {U"\x1B[[A", false},
      {U"a", false},     {U"\x1B[A\x1B", true}, {U"\x1B\x1B[", true}, {U"", false},
  };
  for (const GrowCase& c : cases) EXPECT_EQ(SequenceIncomplete(Chars(c.input)), c.incomplete) << Show(Chars(c.input));
  // A key code cannot continue a sequence, so the ESC before it is settled; Decode gives Esc and
  // F5 for the same input.
  EXPECT_FALSE(SequenceIncomplete({Unit{false, 0x1B}, Code(KEY_F(5))}));
}

// The low three bits are the foreground, bit 3 is bright, and the next three bits are the
// background. 0x1F splits into foreground 7, bright, on background 1: PairFor(7, 1) and bold.
TEST(TermLooks, ColourAttributes) {
  struct LookCase {
    std::uint8_t attr;
    Look colour;
    // Without colour the pair stays 0, and a background shows only through the last flag: 0x70 and
    // 0x30 set it, 0x1F and 0x4E do not.
    Look mono;
  };
  using runtime::termkeys::PairFor;
  const LookCase cases[] = {
      {0x07, {0, false, false}, {0, false, false}},             // the terminal's own
      {0x0F, {0, true, false}, {0, true, false}},               // bright: bold
      {0x1F, {PairFor(7, 1), true, false}, {0, true, false}},   // white on blue
      {0x70, {PairFor(0, 7), false, false}, {0, false, true}},  // a bar
      {0x7F, {PairFor(7, 7), true, false}, {0, true, true}},
      {0x30, {PairFor(0, 3), false, false}, {0, false, true}},  // cyan background
      {0x4E, {PairFor(6, 4), true, false}, {0, true, false}},   // yellow on red
      {0xF0, {PairFor(0, 7), false, false}, {0, false, true}},  // blink bit ignored
  };
  for (const LookCase& c : cases) {
    EXPECT_EQ(LookOf(c.attr, true), c.colour) << "attr " << int(c.attr);
    EXPECT_EQ(LookOf(c.attr, false), c.mono) << "attr " << int(c.attr);
  }
}

TEST(TermLooks, EveryColourCombinationHasItsOwnPair) {
  std::vector<bool> used(64, false);
  for (int bg = 0; bg < 8; ++bg)
    for (int fg = 0; fg < 8; ++fg) {
      const short pair = runtime::termkeys::PairFor(fg, bg);
      // ASSERT, not EXPECT: the pair indexes used below, and vector's [] does not check its range,
      // so the test has to stop here on a bad value.
      ASSERT_GE(pair, 0);
      ASSERT_LT(pair, 64);
      EXPECT_FALSE(used[pair]) << fg << " on " << bg;
      used[pair] = true;
    }
  // Together with the check for repeats above, this keeps the other 63 combinations off pair 0.
  EXPECT_EQ(runtime::termkeys::PairFor(7, 0), 0);  // pair 0 cannot be changed
}

// DOS counts blue as 1 and red as 4, curses the other way round. Hence 1 and 4 change places, as
// do 3 (cyan) and 6 (yellow), while 0, 2, 5 and 7 stay.
TEST(TermLooks, DosColoursMapOntoCursesColours) {
  const short expected[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                             COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};
  for (int dos = 0; dos < 8; ++dos) EXPECT_EQ(runtime::termkeys::CursesColour(dos), expected[dos]) << dos;
}

}  // namespace
