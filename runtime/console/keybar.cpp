// keybar.cpp - waiting for keys, and the key bar on row 24 while the program
// waits.  The bar names the function keys that KeyFlags offers and that do
// something where the operator is: the forms' own, or those a list's screen
// registered; menus and messages name their few keys.  Row 24 belongs to the
// screen at all other times: the bar is drawn over it for the wait and what
// stood there comes back afterwards.
#include <csignal>
#include <map>

#include "rtlib/rtlib.h"
#include "runtime/console/console.h"
#include "runtime/console/consoleops.h"
#include "runtime/base/shutdown.h"

namespace runtime {

namespace {

constexpr int kBarRow = 24;

struct FunctionKeyLabel {
  int number;  // n of Fn, its position in KeyFlags
  const char* label;
};

const FunctionKeyLabel kFormKeys[] = {
    {1, "Hilfe"},
    {2, "Auswahl"},
    {10, "Fertig"},
};

std::map<int, std::vector<ListKey>>& ListKeysOfScreens() {
  static std::map<int, std::vector<ListKey>> keys;
  return keys;
}

// "Fn label" after what the bar names already, when KeyFlags offers Fn.
void AddOffered(std::string& text, int number, const std::string& label) {
  if (!FunctionKeyOffered(number)) return;
  if (!text.empty()) text += "  ";
  text += "F" + std::to_string(number) + " " + label;
}

std::string FormKeysText() {
  std::string text;
  for (const auto& key : kFormKeys) AddOffered(text, key.number, key.label);
  return text;
}

// F1 is the library's own in every input; the rest are the screen's.
std::string ListKeysText() {
  std::string text;
  AddOffered(text, 1, "Hilfe");
  for (const ListKey& key : ListKeysHere()) AddOffered(text, key.functionKey, key.label);
  return text;
}

std::string HelpKeyOnly() { return FunctionKeyOffered(1) ? "F1 Hilfe" : ""; }

std::string Joined(const std::string& first, const std::string& second) {
  if (first.empty()) return second;
  if (second.empty()) return first;
  return first + "  " + second;
}

}  // namespace

bool FunctionKeyOffered(int number) {
  const std::size_t at = static_cast<std::size_t>(number - 1);
  return at < Shared.KeyFlags.size() && Shared.KeyFlags[at] == '1';
}

const std::vector<ListKey>& ListKeysHere() {
  static const std::vector<ListKey> none;
  const auto found = ListKeysOfScreens().find(Shared.ScreenContext);
  return found == ListKeysOfScreens().end() ? none : found->second;
}

namespace {

// While the run ends every wait is answered at once with the key that leaves
// where the operator is: Esc in forms, menus, messages, help and the viewer,
// N at questions and at the confirmation prompt (nothing is saved or removed
// on the way out), and a list's own way out on its bar and its field.
Key LeavingKey(KeyBarKind kind) {
  switch (kind) {
    case KeyBarKind::List: return Key{KeyCode::Interrupt, 0};
    case KeyBarKind::Prompt:
    case KeyBarKind::YesNo: return Key{KeyCode::Char, 'N'};
    default: return Key{KeyCode::Esc, 0};
  }
}

// The next key from the console, or Interrupt while the run is ending.
// Ctrl-C at the terminal ends the run as SIGINT does.
Key AwaitKey() {
  for (;;) {
    const Key key = backend().WaitKey(screen());
    if (key.code == KeyCode::Interrupt) RequestEnding(SIGINT);
    if (EndingRequested()) {
      CountEndingWait(Shared.ListActive != 0);
      return Key{KeyCode::Interrupt, 0};
    }
    if (key.code == KeyCode::Resize || key.code == KeyCode::None) continue;
    return key;
  }
}

Key KeyFor(KeyBarKind kind) {
  const Key key = AwaitKey();
  return key.code == KeyCode::Interrupt ? LeavingKey(kind) : key;
}

}  // namespace

Key ReadKey() { return KeyFor(KeyBarKind::Help); }

std::string KeyBarText(KeyBarKind kind) {
  switch (kind) {
    case KeyBarKind::Form: return FormKeysText();
    case KeyBarKind::List: return ListKeysText();
    case KeyBarKind::Prompt: return Joined("J Ja  N Nein  Nr+Enter Feld", HelpKeyOnly());
    case KeyBarKind::Menu: return "Enter W\x84hlen  Esc Abbruch";
    case KeyBarKind::Message: return "Enter Weiter";
    case KeyBarKind::YesNo: return "J Ja  N Nein";
    // clang-format off
    case KeyBarKind::Help: return "Esc Zur\x81" "ck";
      // clang-format on
  }
  return "";
}

namespace {

// A window over the whole screen has its bottom border on the bar's row.
bool RowIsABottomBorder(int row) {
  const std::uint8_t first = screen().at(row, 0).ch;
  const std::uint8_t last = screen().at(row, kCols - 1).ch;
  return (first == 0xC0 || first == 0xC8) && (last == 0xD9 || last == 0xBC);
}

// The bar over row 24; on a window's bottom border it is set into the
// border, in the border's colours, so that the frame stays closed.
void DrawBar(const std::string& text) {
  if (RowIsABottomBorder(kBarRow)) {
    const std::uint8_t attr = screen().at(kBarRow, 1).attr;
    PutText(kBarRow, 2, (" " + text + " ").substr(0, kCols - 4), attr);
    return;
  }
  const std::uint8_t attr = ClassAttribute(2);
  FillArea(kBarRow, 0, kBarRow, kCols - 1, ' ', attr);
  PutText(kBarRow, 1, text, attr);
}

// kind also names the key that answers the wait while the run ends.
Key WaitKeyWithBarAs(const std::string& text, KeyBarKind kind) {
  SavedArea row(kBarRow, 0, kBarRow, kCols - 1);
  DrawBar(text);
  const Key key = KeyFor(kind);
  row.Restore();
  return key;
}

}  // namespace

Key WaitKeyWithBar(KeyBarKind kind) { return WaitKeyWithBarAs(KeyBarText(kind), kind); }

// A caller's own bar belongs to a list or menu of its own: Esc leaves it.
Key WaitKeyWithBarText(const std::string& text) { return WaitKeyWithBarAs(text, KeyBarKind::Menu); }

}  // namespace runtime

void RegisterListKeys(Int16 screenContext, const std::vector<ListKey>& keys) {
  runtime::ListKeysOfScreens()[screenContext] = keys;
}
