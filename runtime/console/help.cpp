// help.cpp - the F1 help pages.  Each screen of the program registers its
// own page under the help name it publishes in HelpKey and the ScreenContext
// it sets; F1 in an input shows the page of where the operator is.  The
// library holds no page of its own but the one saying there is none.
#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "rtlib/rtlib.h"
#include "runtime/console/console.h"
#include "runtime/console/consoleops.h"

namespace runtime {

namespace {

constexpr const char* kNoPage[] = {
    "Hilfe",
    "",
    "Zu diesem Thema ist keine Hilfe vorhanden.",
};

// A help name is found without regard to blanks around it or to case.
std::string TrimmedUpper(const std::string& text) {
  const auto first = text.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  std::string trimmed = text.substr(first, text.find_last_not_of(' ') - first + 1);
  for (char& c : trimmed) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return trimmed;
}

std::map<std::pair<std::string, int>, std::vector<std::string>>& Pages() {
  static std::map<std::pair<std::string, int>, std::vector<std::string>> pages;
  return pages;
}

}  // namespace

std::vector<std::string> HelpPageLines(const std::string& helpKey, int screenContext) {
  const auto found = Pages().find({TrimmedUpper(helpKey), screenContext});
  if (found == Pages().end()) return std::vector<std::string>(std::begin(kNoPage), std::end(kNoPage));
  return found->second;
}

void ShowHelpPage() { ShowHelpLines(HelpPageLines(Shared.HelpKey, Shared.ScreenContext)); }

void ShowHelpLines(const std::vector<std::string>& lines) {
  const BoxPlace box = PlaceBox(static_cast<int>(lines.size()), WidestLine(lines), 0, 0);
  SavedArea beneath(box.top, box.left, box.bottom, box.right);
  DrawMessageBox(lines, 0, 0, "Hilfe");
  for (;;) {
    const Key key = WaitKeyWithBar(KeyBarKind::Help);
    if (key.code == KeyCode::Esc || key.code == KeyCode::Enter || key.code == KeyCode::F1) break;
    backend().Bell();
  }
}

}  // namespace runtime

void RegisterHelpPage(const Text& helpKey, Int16 screenContext, const std::vector<Text>& page) {
  runtime::Pages()[{runtime::TrimmedUpper(helpKey), screenContext}] = page;
}
