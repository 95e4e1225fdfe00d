// termkeys.h - the pure translations of the terminal backend: what the
// terminal sends becomes keys, and a DOS attribute becomes a curses look.
// Nothing here touches the terminal, so every rule can be checked from a
// table.
#pragma once

#include <cstdint>
#include <vector>

#include "runtime/console/console.h"

namespace runtime::termkeys {

// One unit the curses input call returned: a wide character, or (keyCode) a
// curses key code such as KEY_F(5).
struct Unit {
  bool keyCode = false;
  std::uint32_t value = 0;
  bool operator==(const Unit&) const = default;
};

// Curses key codes that exist only on some terminals and are looked up by
// their capability name when the terminal starts ("kNXT5" is Ctrl-PgDn).
struct ExtraCode {
  int code = 0;
  KeyCode key = KeyCode::None;
};

// The capability names looked up at start, and the keys they stand for.
struct ExtraName {
  const char* capability;
  KeyCode key;
};
inline constexpr ExtraName kExtraNames[] = {
    {"kPRV5", KeyCode::CtrlPgUp},
    {"kNXT5", KeyCode::CtrlPgDn},
    {"kHOM5", KeyCode::CtrlHome},
    {"kEND5", KeyCode::CtrlEnd},
};

// Turns a burst of input (everything that arrived together) into keys.
// Escape sequences curses did not know (xterm's ESC[6;5~ and its kin) are
// decoded here, the modifier taken from its number; sequences that mean no
// key of the program are dropped whole, so their bytes never show up as
// typed text.  A lone ESC is the Esc key.  Typed characters become code
// page 437; one without a code page 437 form is dropped.
std::vector<Key> Decode(const std::vector<Unit>& units, const std::vector<ExtraCode>& extra);

// Whether an escape sequence starting at units[0] (an ESC) may still grow:
// the backend keeps reading while this holds, so a sequence split over two
// reads is decoded as one key.
bool SequenceIncomplete(const std::vector<Unit>& units);

// How a DOS attribute looks on the terminal.
struct Look {
  short pair = 0;        // curses colour pair, 0 without colours
  bool bold = false;     // bright foreground
  bool reverse = false;  // monochrome: a light background
  bool operator==(const Look&) const = default;
};

// The colour pair for a DOS foreground (0..7) and background (0..7): pair 0
// is the terminal's own white on black, the others are 1..63.
short PairFor(int dosForeground, int dosBackground);
// The curses colour number (COLOR_RED etc.) for a DOS colour 0..7.
short CursesColour(int dosColour);
// The look of attr; with colours false, a monochrome look that keeps the
// difference between plain text, highlighted text and bars readable.
Look LookOf(std::uint8_t attr, bool colours);

}  // namespace runtime::termkeys
