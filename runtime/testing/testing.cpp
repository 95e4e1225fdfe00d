// testing.cpp - the library inside a test process: a scripted console fed
// from key names, and a clean start for every test.
#include "runtime/testing/testing.h"

#include <memory>
#include <stdexcept>

#include "rtlib/rtlib.h"
#include "runtime/base/config.h"
#include "runtime/console/console.h"
#include "runtime/console/consoleops.h"
#include "runtime/base/files.h"
#include "runtime/console/script.h"

namespace runtime {

namespace {

// Not an owner: the unique_ptr handed to SetBackend is, so BellCount compares this address with
// the active backend before reading through it.
ScriptBackend* testScript = nullptr;

// Turns a parse failure into an exception that carries the parser's reason, so a misspelt key name
// stops the test at the call that passed it.
std::deque<ScriptStep> StepsOf(const std::vector<std::string>& keys) {
  std::deque<ScriptStep> steps;
  std::string why;
  if (!ParseScript(keys, steps, why)) throw std::invalid_argument("test key script " + why);
  return steps;
}

}  // namespace

void UseDirectoryForTest(const std::string& dir) {
  config().envelopeDir = dir;
  config().settingsDir = dir;
  config().tempDir = dir;
  config().dataDir = dir;
}

void StartForTest(const std::vector<std::string>& keys) {
  // Parsed before anything is reset: a bad key list throws here and leaves the previous state
  // untouched.
  auto steps = StepsOf(keys);
  CloseAllFiles();
  ReleaseAllClaims();
  Shared = SharedBlock{};
  screen() = Screen{};
  ResetWindows();
  ResetLibraryEvents();
  PublishLibraryValues();
  auto script = std::make_unique<ScriptBackend>(std::move(steps), nullptr, true);
  // Taken before the move below, which leaves script empty.
  testScript = script.get();
  SetBackend(std::move(script));
}

void QueueKeys(const std::vector<std::string>& keys) {
  if (testScript == nullptr) throw std::logic_error("QueueKeys before StartForTest");
  // StepsOf throws before Append runs, so a bad list adds none of its keys.
  testScript->Append(StepsOf(keys));
}

std::string ScreenRowUtf8(int row) { return RowUtf8(screen(), row); }

std::string ScreenUtf8() {
  std::string text;
  for (int row = 0; row < kRows; ++row) {
    // The newline stands between rows, so the text does not end with one.
    if (row > 0) text += "\n";
    text += ScreenRowUtf8(row);
  }
  return text;
}

int BellCount() {
  // Only while the test's own script is the console still.
  if (testScript == nullptr || &backend() != testScript) return 0;
  return testScript->Bells();
}

void StopForTest() {
  CloseAllFiles();
  ReleaseAllClaims();
}

}  // namespace runtime
