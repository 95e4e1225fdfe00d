// console.cpp - the one virtual screen of the run and the backend that shows
// it.  Until LibraryStart (or a test) installs a backend, a silent one stands
// in, so that drawing before the start is harmless; waiting for a key there
// is a fault of the caller and says so.
#include <stdexcept>
#include <utility>

#include "rtlib/rtlib.h"
#include "runtime/console/console.h"
#include "runtime/console/consoleops.h"
#include "runtime/base/shutdown.h"
#include "runtime/base/files.h"

namespace runtime {

std::string Screen::RowText(int row) const {
  std::string text(kCols, ' ');
  for (int col = 0; col < kCols; ++col) text[col] = static_cast<char>(cells[row][col].ch);
  return text;
}

namespace {

class SilentBackend : public Backend {
 public:
  void Present(const Screen&) override {}
  Key WaitKey(const Screen&) override {
    throw std::logic_error("txjobq: a key was awaited before the console was started");
  }
  void Bell() override {}
  void Shutdown() override {}
};

std::unique_ptr<Backend>& InstalledBackend() {
  static std::unique_ptr<Backend> installed;
  return installed;
}

}  // namespace

Backend& backend() {
  static SilentBackend silent;
  auto& installed = InstalledBackend();
  if (installed) return *installed;
  return silent;
}

namespace {

// A claim that waits for another station says so on the status line, shown at
// once whenever the screen was last sent: the wait may be long.
void ShowClaimWait(const std::string& text) {
  ShowStatusText(text);
  if (!text.empty()) backend().Present(screen());
}

void ShutdownBackend() { backend().Shutdown(); }

}  // namespace

void SetBackend(std::unique_ptr<Backend> replacement) {
  InstalledBackend() = std::move(replacement);
  SetClaimWaitNotice(&ShowClaimWait);
  SetConsoleShutdown(&ShutdownBackend);
}

bool BackendInstalled() { return InstalledBackend() != nullptr; }

Screen& screen() {
  static Screen theScreen;
  return theScreen;
}

}  // namespace runtime
