// console.h - the pure console model: an 80 x 25 screen of code page 437 cells
// and the keys the operator sends.  It knows nothing of the terminal; a
// backend (ncursesw or scripted) shows the screen and delivers the keys.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

namespace runtime {

inline constexpr int kRows = 25;
inline constexpr int kCols = 80;

struct Cell {
  std::uint8_t ch = ' ';     // code page 437
  std::uint8_t attr = 0x07;  // DOS attribute: foreground low 4 bits, background bits 4-6
  bool operator==(const Cell&) const = default;
};

struct Screen {
  std::array<std::array<Cell, kCols>, kRows> cells{};
  int cursorRow = 0;
  int cursorCol = 0;
  bool cursorVisible = false;

  Cell& at(int row, int col) { return cells[row][col]; }
  const Cell& at(int row, int col) const { return cells[row][col]; }
  // One row as code page 437 bytes, all 80 columns.
  std::string RowText(int row) const;
};

// clang-format off
enum class KeyCode {
  None, Char, Enter, Esc, Tab, ShiftTab, Up, Down, Left, Right, Home, End, PgUp, PgDn,
  CtrlPgUp, CtrlPgDn, CtrlHome, CtrlEnd, Ins, Del, Backspace,
  F1, F2, F3, F4, F5, F6, F7, F8, F9, F10,
  Resize,     // the terminal changed size; the screen is shown again
  Interrupt,  // Ctrl-C at the terminal
};
// clang-format on

struct Key {
  KeyCode code = KeyCode::None;
  std::uint8_t ch = 0;  // the code page 437 character for KeyCode::Char
  bool operator==(const Key&) const = default;
};

// The name a key has in key scripts and frame logs ("Enter", "F10", "C-PgDn",
// a character as "text:x"); and back, for the script reader.
std::string KeyName(const Key& key);
bool ParseKeyName(const std::string& name, Key& key);

class Backend {
 public:
  virtual ~Backend() = default;
  // Shows the screen as it now stands (only what changed needs sending).
  virtual void Present(const Screen& screen) = 0;
  // Shows the screen and waits for the next key.
  virtual Key WaitKey(const Screen& screen) = 0;
  // Signals the operator; the scripted backend counts it.
  virtual void Bell() = 0;
  // Puts the terminal back as it was; safe to call more than once.
  virtual void Shutdown() = 0;
};

// The backend in use; LibraryStart chooses it from the configuration.
Backend& backend();
void SetBackend(std::unique_ptr<Backend> backend);

// The one virtual screen of the run.
Screen& screen();

}  // namespace runtime
