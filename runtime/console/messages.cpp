// messages.cpp - message boxes, the status line and the yes/no question.
// A box is framed, in window colours, centred unless the caller places it,
// and the screen beneath comes back when the operator has answered.
#include <algorithm>
#include <string>
#include <vector>

#include "rtlib/rtlib.h"
#include "runtime/console/console.h"
#include "runtime/console/consoleops.h"

namespace runtime {

namespace {

constexpr int kStatusRow = 23;
constexpr int kLongestLine = kCols - 6;  // inside the frame and a blank each side

// clang-format off
const char kHint[] = "Bitte Enter dr\x81" "cken";
// clang-format on

// Long texts are broken at blanks so that the whole message is seen.
void AppendWrapped(const std::string& text, std::vector<std::string>& lines) {
  std::string rest = text;
  while (static_cast<int>(rest.size()) > kLongestLine) {
    auto cut = rest.rfind(' ', kLongestLine);
    if (cut == std::string::npos || cut == 0) cut = kLongestLine;
    lines.push_back(rest.substr(0, cut));
    rest = rest.substr(cut);
    if (!rest.empty() && rest.front() == ' ') rest.erase(0, 1);
  }
  lines.push_back(rest);
}

std::vector<std::string> SplitAtHash(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (;;) {
    const auto hash = text.find('#', start);
    AppendWrapped(text.substr(start, hash == std::string::npos ? std::string::npos : hash - start), lines);
    if (hash == std::string::npos) break;
    start = hash + 1;
  }
  return lines;
}

void WaitForAcknowledgement() {
  for (;;) {
    const Key key = WaitKeyWithBar(KeyBarKind::Message);
    if (key.code == KeyCode::Enter || key.code == KeyCode::Esc) return;
    backend().Bell();
  }
}

void ShowWaitingBox(std::vector<std::string> lines, int row, int col) {
  lines.push_back("");
  lines.push_back(kHint);
  const BoxPlace box = PlaceBox(static_cast<int>(lines.size()), WidestLine(lines), row, col);
  SavedArea beneath(box.top, box.left, box.bottom, box.right);
  DrawMessageBox(lines, row, col);
  WaitForAcknowledgement();
}

}  // namespace

int WidestLine(const std::vector<std::string>& lines) {
  int width = 0;
  for (const auto& line : lines) width = std::max(width, static_cast<int>(line.size()));
  return width;
}

BoxPlace DrawMessageBox(const std::vector<std::string>& lines, int row, int col, const std::string& title) {
  const BoxPlace box = PlaceBox(static_cast<int>(lines.size()), WidestLine(lines), row, col);
  const std::uint8_t attr = ClassAttribute(2);
  FillArea(box.top, box.left, box.bottom, box.right, ' ', attr);
  DrawBox(box.top, box.left, box.bottom, box.right, attr, title);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    PutText(box.top + 1 + static_cast<int>(i), box.left + 2, lines[i], attr);
  }
  screen().cursorVisible = false;
  return box;
}

BoxPlace PlaceBox(int lineCount, int width, int row, int col) {
  const int height = std::min(lineCount + 2, kRows);
  const int boxWidth = std::min(width + 4, kCols);
  int top = row == 0 ? (kRows - height) / 2 : row;
  int left = col == 0 ? (kCols - boxWidth) / 2 : col;
  top = std::max(0, std::min(top, kRows - height));
  left = std::max(0, std::min(left, kCols - boxWidth));
  return BoxPlace{top, left, top + height - 1, left + boxWidth - 1};
}

}  // namespace runtime

void ShowMessage(const Text& message) {
  std::vector<std::string> lines;
  runtime::AppendWrapped(message, lines);
  runtime::ShowWaitingBox(lines, 0, 0);
}

// wait -1 (any negative value): the box waits for Enter or Esc and then gives
// the screen back.  Otherwise it is shown and stays until something is drawn
// over it, for notices while the program goes on working.
void ShowMessageAt(const Text& message, Int16 row, Int16 column, Int16 wait) {
  const auto lines = runtime::SplitAtHash(message);
  if (wait < 0) {
    runtime::ShowWaitingBox(lines, row, column);
    return;
  }
  runtime::DrawMessageBox(lines, row, column);
  runtime::PresentNowAndThen();
}

void ShowHelpText(const Text& page) { runtime::ShowHelpLines(runtime::SplitAtHash(page)); }

void ShowStatusText(const Text& text) {
  using runtime::kStatusRow;
  if (text.empty()) {
    runtime::FillArea(kStatusRow, 1, kStatusRow, 78, ' ', runtime::ClassAttribute(3));
  } else {
    std::string shown = text.substr(0, 78);
    shown.resize(78, ' ');
    runtime::PutText(kStatusRow, 1, shown, runtime::ClassAttribute(2));
  }
  runtime::PresentNowAndThen();
}

Int16 AskYesNo(const Text& question) {
  std::vector<std::string> lines;
  runtime::AppendWrapped(question + " (J/N)", lines);
  const runtime::BoxPlace box = runtime::PlaceBox(static_cast<int>(lines.size()), runtime::WidestLine(lines), 0, 0);
  runtime::SavedArea beneath(box.top, box.left, box.bottom, box.right);
  runtime::DrawMessageBox(lines, 0, 0);
  auto& theScreen = runtime::screen();
  theScreen.cursorRow = box.bottom - 1;
  theScreen.cursorCol = std::min(box.left + 2 + static_cast<int>(lines.back().size()) + 1, box.right - 1);
  theScreen.cursorVisible = true;
  for (;;) {
    const runtime::Key key = runtime::WaitKeyWithBar(runtime::KeyBarKind::YesNo);
    if (key.code == runtime::KeyCode::Char && (key.ch == 'J' || key.ch == 'j')) return kTrue;
    if (key.code == runtime::KeyCode::Esc) return kFalse;
    if (key.code == runtime::KeyCode::Char && (key.ch == 'N' || key.ch == 'n')) return kFalse;
    runtime::backend().Bell();
  }
}
