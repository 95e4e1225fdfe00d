// listbox.h - the library's one list box: a framed window of entries with a
// bar, fed by a source (the entries of a menu, the records of a keyed-file
// chain), with the key bar and the help page its caller hands it.  It moves
// with Up, Down, PgUp, PgDn, Home and End, chooses with Enter, leaves with
// Esc, shows the help page on F1 and gives every other key to its caller.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "runtime/console/console.h"
#include "runtime/console/consoleops.h"

namespace runtime {

// Where an entry stands in its source; what the numbers mean is the source's.
struct ListCursor {
  std::int64_t first = 0;
  std::int64_t second = 0;
  bool operator==(const ListCursor&) const = default;
};

class ListSource {
 public:
  virtual ~ListSource() = default;
  // False when the source has no entry.
  virtual bool First(ListCursor& at) = 0;
  virtual bool Last(ListCursor& at) = 0;
  // One entry on in the direction (+1 or -1); false, at unchanged, at the end.
  virtual bool Step(ListCursor& at, int direction) = 0;
  // Below 0 when a comes before b, 0 for the same entry.
  virtual int Compare(const ListCursor& a, const ListCursor& b) = 0;
  // The entry's line, as wide as the box's lines.
  virtual std::string Line(const ListCursor& at, int width) = 0;
  // A rule across the box, which the bar passes over.
  virtual bool IsRule(const ListCursor&) { return false; }
  // A key has come: what the source keeps of its entries from before it is
  // read again, so that the next drawing shows what stands now.
  virtual void KeyCame() {}
};

struct ListBoxLook {
  std::string title;    // in the top of the frame
  std::string heading;  // a line above the entries; "" for none
  int width = 0;        // of the entries' lines
  int lines = 0;        // entries shown at once
  int row = 0;          // top left corner as PlaceBox takes it (0, 0 centres)
  int col = 0;
  std::string keyBar;             // row 24 while the box waits for a key
  std::vector<std::string> help;  // the F1 page; empty: F1 is refused
  bool startAtTop = false;        // the start entry at the top of the window
  std::string footer;             // in the bottom of the frame
};

// Refused rings the bell; Moved puts the bar on the cursor scrolling as
// little as possible, Jumped puts the cursor's entry at the top; Stay only
// draws again (the footer changed).
enum class ListKeyResult { Refused, Moved, Jumped, Stay, Choose, Leave };

// What the caller does with a key the box does not handle: it may move the
// bar (cursor) and change the footer shown in the bottom of the frame.
class ListKeyHandler {
 public:
  virtual ~ListKeyHandler() = default;
  virtual ListKeyResult OnKey(const Key& key, ListCursor& cursor, std::string& footer) = 0;
};

class ListBox {
 public:
  ListBox(ListSource& source, ListBoxLook look) : source_(source), look_(std::move(look)), footer_(look_.footer) {}
  // Runs the box with the bar on start; true with the chosen entry in chosen.
  bool Run(const ListCursor& start, ListKeyHandler* handler, ListCursor& chosen);
  // Puts the bar on an entry, scrolling as little as possible.
  void MoveTo(const ListCursor& target);
  // Puts an entry at the top of the window, or as high as a full window allows.
  void JumpTo(const ListCursor& target);

 private:
  bool Selectable(ListCursor& at, int direction);
  void StepBar(int direction, int steps);
  void Draw(const BoxPlace& box);

  ListSource& source_;
  ListBoxLook look_;
  ListCursor top_;
  ListCursor current_;
  int offset_ = 0;  // lines from top_ to current_
  std::string footer_;
};

// How many lines a window of at most most lines needs for the source.
int LinesNeeded(ListSource& source, int most);

}  // namespace runtime
