// consoleops.h - what the console's own parts share among themselves: cell
// drawing, colour roles, saved screen areas, the window stack, key waits with
// the key bar, and the help pages.  The program never sees this header; it
// reaches all of this through rtlib/rtlib.h.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "rtlib/rtlib.h"
#include "runtime/console/console.h"

namespace runtime {

// ---------------------------------------------------------------------------
// Colours.  The three classes the program names, plus the highlight of the
// field being edited, a list's bar and a menu's chosen line.
std::uint8_t MakeAttribute(int foreground, int background);
std::uint8_t ClassAttribute(int colourClass);
std::uint8_t HighlightAttribute();

// ---------------------------------------------------------------------------
// Drawing on the virtual screen, 0-based, clipped at the screen edge.
void PutText(int row, int col, const std::string& cp437, std::uint8_t attr);
void FillArea(int top, int left, int bottom, int right, std::uint8_t ch, std::uint8_t attr);
// A single-line box on the border of the rectangle, the title centred in the top.
void DrawBox(int top, int left, int bottom, int right, std::uint8_t attr, const std::string& title);
// Shows the screen now and then while the program works without waiting for
// keys, so that progress texts are seen; at most every 50 ms.
void PresentNowAndThen();

// The cells of a rectangle and the cursor, put back by Restore (or when the
// object ends, whichever comes first).
class SavedArea {
 public:
  SavedArea(int top, int left, int bottom, int right);
  ~SavedArea();
  SavedArea(const SavedArea&) = delete;
  SavedArea& operator=(const SavedArea&) = delete;
  SavedArea(SavedArea&& other) noexcept;
  SavedArea& operator=(SavedArea&&) = delete;
  void Restore();

 private:
  int top_, left_, bottom_, right_;
  std::vector<Cell> cells_;
  int cursorRow_, cursorCol_;
  bool cursorVisible_;
  bool restored_ = false;
};

// ---------------------------------------------------------------------------
// The window stack (OpenWindow/CloseWindow) and the window service's area.
int OpenWindowCount();
void ResetWindows();

// ---------------------------------------------------------------------------
// Keys.  ReadKey waits for a key as the program sees it: a resized terminal
// is shown again; Ctrl-C and the ending signals end the run in order (see
// shutdown.h), and while it ends every wait gives at once the key that leaves.
bool BackendInstalled();
Key ReadKey();

// What the key bar on row 24 offers while the program waits.
enum class KeyBarKind {
  Form,    // field inputs of the forms
  List,    // a list's bar and the fields on its lines
  Prompt,  // the J/N# confirmation
  Menu,
  Message,
  YesNo,
  Help,
};
// Draws the key bar, waits for a key, gives row 24 back to the screen.
Key WaitKeyWithBar(KeyBarKind kind);
// The same with a bar its caller wrote.
Key WaitKeyWithBarText(const std::string& text);
// The key bar's text for a context, as it is drawn (for tests and drawing).
std::string KeyBarText(KeyBarKind kind);
// KeyFlags offers function key Fn.
bool FunctionKeyOffered(int number);
// The function keys the screen of ScreenContext registered for its list.
const std::vector<ListKey>& ListKeysHere();

// Shows the help page registered for Shared.HelpKey and Shared.ScreenContext
// and waits until the operator leaves it; the screen beneath comes back.
void ShowHelpPage();
// Shows the lines as a help page the same way.
void ShowHelpLines(const std::vector<std::string>& lines);
// The help page's lines (code page 437) registered for a help name and
// context, or the page that says there is no help.
std::vector<std::string> HelpPageLines(const std::string& helpKey, int screenContext);

// ---------------------------------------------------------------------------
// Messages: a framed, centred (or placed) box of lines in window colours.
struct BoxPlace {
  int top;
  int left;
  int bottom;
  int right;
};
BoxPlace PlaceBox(int lineCount, int width, int row, int col);
int WidestLine(const std::vector<std::string>& lines);
// Draws the lines in a box in window colours; returns the box so the caller
// can place the cursor.  The caller saves what lies beneath.
BoxPlace DrawMessageBox(const std::vector<std::string>& lines, int row, int col, const std::string& title = "");

// Forgets pending library messages and the registered handler (tests).
void ResetLibraryEvents();
// Fills the values the library publishes in the shared block (directories,
// client, modes, bell, date texts) from the configuration.
void PublishLibraryValues();

// Upper case for the first-character choices of menus and choice fields.
std::uint8_t FoldCase(std::uint8_t ch);

}  // namespace runtime
