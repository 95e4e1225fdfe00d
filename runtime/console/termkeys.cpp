// termkeys.cpp - terminal input to keys, DOS attributes to curses looks.
// Curses decodes what its terminal description knows; the rest (a terminal
// description without the Ctrl-PgDn entry, a multiplexer that passes xterm's
// modified keys through) arrives here as plain characters after an ESC and is
// decoded the way xterm writes it: CSI params final, the second param being
// 1 + the modifier bits (1 Shift, 2 Alt, 4 Ctrl).
#include "runtime/console/termkeys.h"

#define NCURSES_NOMACROS 1
#include <curses.h>

#include <cstddef>
#include <string>

#include "runtime/base/cp437.h"

namespace runtime::termkeys {
namespace {

constexpr std::uint32_t kEsc = 0x1B;

struct CursesKey {
  int code;
  KeyCode key;
};

// The fixed curses codes; the keypad's corner keys (A1, C3 ...) are the
// cursor block's keys they sit on.
// clang-format off
const CursesKey kCursesKeys[] = {
    {KEY_UP, KeyCode::Up},          {KEY_DOWN, KeyCode::Down},
    {KEY_LEFT, KeyCode::Left},      {KEY_RIGHT, KeyCode::Right},
    {KEY_HOME, KeyCode::Home},      {KEY_END, KeyCode::End},
    {KEY_PPAGE, KeyCode::PgUp},     {KEY_NPAGE, KeyCode::PgDn},
    {KEY_IC, KeyCode::Ins},         {KEY_DC, KeyCode::Del},
    {KEY_BTAB, KeyCode::ShiftTab},  {KEY_ENTER, KeyCode::Enter},
    {KEY_BACKSPACE, KeyCode::Backspace}, {KEY_RESIZE, KeyCode::Resize},
    {KEY_FIND, KeyCode::Home},      {KEY_SELECT, KeyCode::End},
    {KEY_A1, KeyCode::Home},        {KEY_A3, KeyCode::PgUp},
    {KEY_C1, KeyCode::End},         {KEY_C3, KeyCode::PgDn},
    {KEY_F(1), KeyCode::F1},        {KEY_F(2), KeyCode::F2},
    {KEY_F(3), KeyCode::F3},        {KEY_F(4), KeyCode::F4},
    {KEY_F(5), KeyCode::F5},        {KEY_F(6), KeyCode::F6},
    {KEY_F(7), KeyCode::F7},        {KEY_F(8), KeyCode::F8},
    {KEY_F(9), KeyCode::F9},        {KEY_F(10), KeyCode::F10},
};
// clang-format on

const KeyCode kFunctionKeys[] = {KeyCode::F1, KeyCode::F2, KeyCode::F3, KeyCode::F4, KeyCode::F5,
                                 KeyCode::F6, KeyCode::F7, KeyCode::F8, KeyCode::F9, KeyCode::F10};

Key Named(KeyCode code) { return Key{code, 0}; }

Key FromCursesCode(std::uint32_t value, const std::vector<ExtraCode>& extra) {
  const int code = static_cast<int>(value);
  for (const ExtraCode& e : extra)
    if (e.code == code) return Named(e.key);
  for (const CursesKey& k : kCursesKeys)
    if (k.code == code) return Named(k.key);
  return Named(KeyCode::None);
}

Key FromCharacter(std::uint32_t c) {
  switch (c) {
    case '\r':
    case '\n': return Named(KeyCode::Enter);
    case '\t': return Named(KeyCode::Tab);
    case 0x08:
    case 0x7F: return Named(KeyCode::Backspace);
    case 0x03: return Named(KeyCode::Interrupt);
    default: break;
  }
  if (c < 0x20 || (c >= 0x80 && c < 0xA0)) return Named(KeyCode::None);
  std::uint8_t ch = 0;
  if (!UnicodeToCp437(static_cast<char32_t>(c), ch)) return Named(KeyCode::None);
  return Key{KeyCode::Char, ch};
}

bool IsChar(const Unit& u, std::uint32_t c) { return !u.keyCode && u.value == c; }
bool IsParam(const Unit& u) { return !u.keyCode && u.value >= 0x30 && u.value <= 0x3F; }
bool IsFinal(const Unit& u) { return !u.keyCode && u.value >= 0x40 && u.value <= 0x7E; }

// The numbers of a parameter text "6;5"; an empty one counts as 1.
std::vector<int> Params(const std::string& text) {
  std::vector<int> out;
  int value = -1;
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      value = (value < 0 ? 0 : value) * 10 + (c - '0');
      if (value > 9999) value = 9999;
    } else {
      out.push_back(value < 0 ? 1 : value);
      value = -1;
    }
  }
  out.push_back(value < 0 ? 1 : value);
  return out;
}

bool CtrlHeld(const std::vector<int>& params) {
  if (params.size() < 2 || params[1] < 2) return false;
  return ((params[1] - 1) & 4) != 0;
}
bool Modified(const std::vector<int>& params) { return params.size() >= 2 && params[1] >= 2; }

KeyCode WithCtrl(KeyCode key, bool ctrl) {
  if (!ctrl) return key;
  switch (key) {
    case KeyCode::PgUp: return KeyCode::CtrlPgUp;
    case KeyCode::PgDn: return KeyCode::CtrlPgDn;
    case KeyCode::Home: return KeyCode::CtrlHome;
    case KeyCode::End: return KeyCode::CtrlEnd;
    default: return key;
  }
}

// ESC [ n ~ : the editing block and the function keys by number.
KeyCode TildeKey(int n) {
  switch (n) {
    case 1:
    case 7: return KeyCode::Home;
    case 4:
    case 8: return KeyCode::End;
    case 2: return KeyCode::Ins;
    case 3: return KeyCode::Del;
    case 5: return KeyCode::PgUp;
    case 6: return KeyCode::PgDn;
    default: break;
  }
  if (n >= 11 && n <= 15) return kFunctionKeys[n - 11];
  if (n >= 17 && n <= 21) return kFunctionKeys[n - 12];
  return KeyCode::None;
}

bool IsFunctionKey(KeyCode key) { return key >= KeyCode::F1 && key <= KeyCode::F10; }

// The key of a complete sequence, from its introducer ('[' or 'O'), its
// parameter text and its final character.  Shift or Alt with a function
// key is another key on a PC keyboard, not the plain one, so it is dropped;
// on the cursor block only Ctrl makes a difference.
KeyCode SequenceKey(std::uint32_t introducer, const std::string& paramText, std::uint32_t final) {
  const std::vector<int> params = Params(paramText);
  const bool ctrl = CtrlHeld(params);
  KeyCode key = KeyCode::None;
  switch (final) {
    case 'A': key = KeyCode::Up; break;
    case 'B': key = KeyCode::Down; break;
    case 'C': key = KeyCode::Right; break;
    case 'D': key = KeyCode::Left; break;
    case 'H': key = KeyCode::Home; break;
    case 'F': key = KeyCode::End; break;
    case 'Z': key = introducer == '[' ? KeyCode::ShiftTab : KeyCode::None; break;
    case 'M': key = introducer == 'O' ? KeyCode::Enter : KeyCode::None; break;
    case 'P': key = KeyCode::F1; break;
    case 'Q': key = KeyCode::F2; break;
    case 'R': key = KeyCode::F3; break;
    case 'S': key = KeyCode::F4; break;
    case '~': key = introducer == '[' ? TildeKey(params[0]) : KeyCode::None; break;
    default: break;
  }
  if (IsFunctionKey(key) && Modified(params)) return KeyCode::None;
  return WithCtrl(key, ctrl);
}

// Decodes the sequence at units[i] (an ESC), appends its key, returns how
// many units it used.
std::size_t DecodeEscape(const std::vector<Unit>& units, std::size_t i, std::vector<Key>& out) {
  const std::size_t n = units.size();
  const bool introduced = i + 1 < n && (IsChar(units[i + 1], '[') || IsChar(units[i + 1], 'O'));
  if (!introduced) {
    out.push_back(Named(KeyCode::Esc));
    return 1;
  }
  const std::uint32_t introducer = units[i + 1].value;
  std::size_t j = i + 2;
  // The Linux console writes F1..F5 as ESC [ [ A..E.
  if (introducer == '[' && j + 1 < n && IsChar(units[j], '[') && !units[j + 1].keyCode) {
    const std::uint32_t c = units[j + 1].value;
    if (c >= 'A' && c <= 'E') out.push_back(Named(kFunctionKeys[c - 'A']));
    return j + 2 - i;
  }
  std::string paramText;
  while (j < n && IsParam(units[j])) paramText += static_cast<char>(units[j++].value);
  if (j >= n || !IsFinal(units[j])) return j - i;  // cut off or malformed: dropped
  const KeyCode key = SequenceKey(introducer, paramText, units[j].value);
  if (key != KeyCode::None) out.push_back(Named(key));
  return j + 1 - i;
}

}  // namespace

std::vector<Key> Decode(const std::vector<Unit>& units, const std::vector<ExtraCode>& extra) {
  std::vector<Key> keys;
  std::size_t i = 0;
  while (i < units.size()) {
    const Unit& u = units[i];
    if (!u.keyCode && u.value == kEsc) {
      i += DecodeEscape(units, i, keys);
      continue;
    }
    const Key key = u.keyCode ? FromCursesCode(u.value, extra) : FromCharacter(u.value);
    if (key.code != KeyCode::None) keys.push_back(key);
    ++i;
  }
  return keys;
}

bool SequenceIncomplete(const std::vector<Unit>& units) {
  std::size_t start = units.size();
  while (start > 0 && !IsChar(units[start - 1], kEsc)) --start;
  if (start == 0) return false;
  const std::size_t esc = start - 1;
  const std::size_t n = units.size();
  if (esc + 1 == n) return true;  // a lone ESC may be the start of a sequence
  if (!IsChar(units[esc + 1], '[') && !IsChar(units[esc + 1], 'O')) return false;
  std::size_t j = esc + 2;
  if (IsChar(units[esc + 1], '[') && j < n && IsChar(units[j], '[')) return j + 1 == n;
  while (j < n && IsParam(units[j])) ++j;
  return j == n;
}

short CursesColour(int dosColour) {
  static const short kColours[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                    COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};
  return kColours[dosColour & 7];
}

short PairFor(int dosForeground, int dosBackground) {
  return static_cast<short>((dosBackground & 7) * 8 + (7 - (dosForeground & 7)));
}

Look LookOf(std::uint8_t attr, bool colours) {
  const int fg = attr & 0x0F;
  const int bg = (attr >> 4) & 0x07;
  Look look;
  look.bold = (fg & 8) != 0;
  if (colours) {
    look.pair = PairFor(fg, bg);
    return look;
  }
  // Green, cyan, brown and light grey are the light backgrounds of bars,
  // menus and selected lines; on a monochrome terminal they become reverse.
  look.reverse = bg == 2 || bg == 3 || bg == 6 || bg == 7;
  return look;
}

}  // namespace runtime::termkeys
