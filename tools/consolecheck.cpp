// consolecheck - shows whether a terminal can run the spooler: a framed box
// in box drawing characters, the German umlauts, the guillemets and the
// bullet of code page 437, the colours, and the name of every key pressed.
// Esc ends it.  The tmux test reads this screen back.
#include <cstdio>
#include <string>

#include "runtime/console/backends.h"
#include "runtime/console/console.h"
#include "runtime/base/cp437.h"

namespace {

using runtime::Cell;
using runtime::Screen;

constexpr int kTop = 3;
constexpr int kLeft = 10;
constexpr int kBottom = 14;
constexpr int kRight = 69;
constexpr std::uint8_t kBoxAttr = 0x1F;  // bright white on blue

// Text past the last column is cut off, not wrapped. Reading the bytes as unsigned char keeps
// codes above 0x7F, such as the umlauts, from turning negative.
void Put(Screen& screen, int row, int col, const std::string& cp437, std::uint8_t attr) {
  for (unsigned char ch : cp437) {
    if (col >= runtime::kCols) break;
    screen.at(row, col++) = Cell{ch, attr};
  }
}

// The frame and blanks fill the whole box first and the texts go over them; in the other order the
// fill would erase the texts.
void DrawBox(Screen& screen) {
  for (int row = kTop; row <= kBottom; ++row)
    for (int col = kLeft; col <= kRight; ++col) {
      std::uint8_t ch = ' ';
      const bool top = row == kTop, bottom = row == kBottom;
      const bool left = col == kLeft, right = col == kRight;
      if ((top || bottom) && !left && !right) ch = 0xCD;  // ═
      if ((left || right) && !top && !bottom) ch = 0xBA;  // ║
      if (top && left) ch = 0xC9;                         // ╔
      if (top && right) ch = 0xBB;                        // ╗
      if (bottom && left) ch = 0xC8;                      // ╚
      if (bottom && right) ch = 0xBC;                     // ╝
      screen.at(row, col) = Cell{ch, kBoxAttr};
    }
  // clang-format off
  Put(screen, kTop, kLeft + 2, " Konsolenpr\x81" "fung ", kBoxAttr);
  // clang-format on
  Put(screen, kTop + 2, kLeft + 3, "Umlaute: \x8E\x99\x9A\x84\x94\x81\xE1", kBoxAttr);
  Put(screen, kTop + 3, kLeft + 3, "Zeichen: \xAF\xAE \xF9", kBoxAttr);
  Put(screen, kTop + 4, kLeft + 3, "Linien:  \xDA\xC4\xC2\xC4\xBF \xC3\xC4\xC5\xC4\xB4 \xC0\xC4\xC1\xC4\xD9 \xB3",
      kBoxAttr);
  Put(screen, kTop + 5, kLeft + 3, "Farben:", kBoxAttr);
  // Each colour takes two cells on the blue background: colour 4 has attribute 0x14 and starts at
  // column 10 + 12 + 8 = 30. Colour 1 is blue on blue and so cannot be seen.
  for (int colour = 0; colour < 16; ++colour)
    Put(screen, kTop + 5, kLeft + 12 + 2 * colour, "\xDB\xDB", static_cast<std::uint8_t>(0x10 | colour));
  Put(screen, kTop + 6, kLeft + 3, "Balken:", kBoxAttr);
  Put(screen, kTop + 6, kLeft + 12, " Ausgew\x84hlte Zeile ", 0x70);
  // clang-format off
  Put(screen, kTop + 9, kLeft + 3, "Eine Taste dr\x81" "cken, Esc beendet.", kBoxAttr);
  // clang-format on
}

void ShowKey(Screen& screen, const runtime::Key& key) {
  const std::string label = "Taste: ";
  const std::string name = key.code == runtime::KeyCode::None ? "" : runtime::Utf8ToCp437(runtime::KeyName(key));
  // Blanks go first, or a shorter name would leave the end of the previous one standing.
  Put(screen, kTop + 8, kLeft + 3, label + std::string(40, ' '), kBoxAttr);
  Put(screen, kTop + 8, kLeft + 3, label + name, kBoxAttr);
  screen.cursorRow = kTop + 8;
  // The name is already in code page 437, one byte per cell, so its size is its width. A name of
  // three characters puts the cursor at 10 + 3 + 7 + 3 = 23.
  screen.cursorCol = kLeft + 3 + static_cast<int>(label.size() + name.size());
}

}  // namespace

// Exit status: 0 after Esc, 2 when no terminal backend can be made, 130 after an interrupt, the
// shell's usual 128 + 2 for SIGINT.
int main() {
  std::string why;
  std::unique_ptr<runtime::Backend> backend = runtime::MakeTerminalBackend(why);
  if (!backend) {
    std::fprintf(stderr, "consolecheck: %s\n", why.c_str());
    return 2;
  }
  Screen screen;
  DrawBox(screen);
  ShowKey(screen, runtime::Key{});
  screen.cursorVisible = true;
  for (;;) {
    // The screen is handed over with each wait, so what ShowKey wrote reaches the backend on the
    // next pass.
    const runtime::Key key = backend->WaitKey(screen);
    if (key.code == runtime::KeyCode::Esc) break;
    if (key.code == runtime::KeyCode::Interrupt) {
      backend->Shutdown();
      return 130;
    }
    // A resize is not a key press: the loop waits again and the last key's name stays on the
    // screen.
    if (key.code == runtime::KeyCode::Resize) continue;
    ShowKey(screen, key);
  }
  backend->Shutdown();
  return 0;
}
