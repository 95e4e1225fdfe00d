// script_backend.cpp - the scripted console for tests and automation.  Keys
// come from a file, one a line; every time the program waits for a key a
// frame of the whole screen is appended to the screen log, so that a run can
// be read back exactly as the operator would have seen it.  A "sleep:" wait
// ends early when the run is to end (a signal came): like the terminal's key
// wait, it is a wait the operator's signal must reach.
#include <chrono>
#include <cstdlib>
#include <utility>

#include "runtime/console/backends.h"
#include "runtime/base/cp437.h"
#include "runtime/base/shutdown.h"
#include "runtime/base/linefile.h"
#include "runtime/console/script.h"

namespace runtime {

namespace {

// False when the run is to end before the time is up.
bool SleepUnlessEnding(int ms) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0) return true;
    if (WaitForInput(-1, static_cast<int>(left.count())) == Readiness::Ending) return false;
  }
}

std::string TrimBlanks(const std::string& text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

bool ParseMilliseconds(const std::string& text, int& ms) {
  const std::string digits = TrimBlanks(text);
  if (digits.empty() || digits.size() > 7 || digits.find_first_not_of("0123456789") != std::string::npos) {
    return false;
  }
  ms = std::stoi(digits);
  return true;
}

bool ParseLine(const std::string& raw, std::deque<ScriptStep>& steps, std::string& problem) {
  std::string line = raw;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  const std::string trimmed = TrimBlanks(line);
  if (trimmed.empty() || trimmed.front() == '#') return true;
  if (trimmed.rfind("text:", 0) == 0) {
    // Everything after "text:" is typed, blanks and "#" included.
    const std::string typed = Utf8ToCp437(line.substr(line.find("text:") + 5));
    for (const char c : typed) steps.push_back(ScriptStep{Key{KeyCode::Char, static_cast<std::uint8_t>(c)}, 0});
    return true;
  }
  if (trimmed.rfind("sleep:", 0) == 0) {
    int ms = 0;
    if (!ParseMilliseconds(trimmed.substr(6), ms)) {
      problem = "bad sleep time \"" + trimmed + "\"";
      return false;
    }
    steps.push_back(ScriptStep{Key{}, ms});
    return true;
  }
  const std::string name = TrimBlanks(trimmed.substr(0, trimmed.find('#')));
  Key key;
  if (!ParseKeyName(name, key)) {
    problem = "unknown key name \"" + name + "\"";
    return false;
  }
  steps.push_back(ScriptStep{key, 0});
  return true;
}

}  // namespace

bool ParseScript(const std::vector<std::string>& lines, std::deque<ScriptStep>& steps, std::string& why) {
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string problem;
    if (!ParseLine(lines[i], steps, problem)) {
      why = "line " + std::to_string(i + 1) + ": " + problem;
      return false;
    }
  }
  return true;
}

std::string RowUtf8(const Screen& screen, int row) {
  std::string text = screen.RowText(row);
  text.erase(text.find_last_not_of(' ') == std::string::npos ? 0 : text.find_last_not_of(' ') + 1);
  return Cp437ToUtf8(text);
}

ScriptBackend::ScriptBackend(std::deque<ScriptStep> steps, std::FILE* screenLog, bool throwWhenExhausted)
    : steps_(std::move(steps)), log_(screenLog), throwWhenExhausted_(throwWhenExhausted) {}

ScriptBackend::~ScriptBackend() { Shutdown(); }

void ScriptBackend::Shutdown() {
  if (log_ != nullptr) {
    std::fclose(log_);
    log_ = nullptr;
  }
}

void ScriptBackend::Append(const std::deque<ScriptStep>& more) {
  steps_.insert(steps_.end(), more.begin(), more.end());
}

void ScriptBackend::WriteFrame(const Screen& screen, const std::string& keyName) {
  ++frames_;
  if (log_ == nullptr) return;
  std::string frame = "--- frame " + std::to_string(frames_) + " key=" + keyName +
                      " cursor=" + std::to_string(screen.cursorRow) + "," + std::to_string(screen.cursorCol) +
                      " bells=" + std::to_string(bells_) + "\n";
  for (int row = 0; row < kRows; ++row) frame += RowUtf8(screen, row) + "\n";
  std::fwrite(frame.data(), 1, frame.size(), log_);
  // Written at once: a run that is killed still leaves every frame it showed.
  std::fflush(log_);
}

Key ScriptBackend::WaitKey(const Screen& screen) {
  while (!steps_.empty() && steps_.front().key.code == KeyCode::None) {
    if (!SleepUnlessEnding(steps_.front().sleepMs)) break;
    steps_.pop_front();
  }
  // While the run ends nothing of the script is used up: the keys that leave
  // come from the console, and the frame shows each screen on the way out.
  if (EndingRequested()) {
    const Key leaving{KeyCode::Interrupt, 0};
    WriteFrame(screen, KeyName(leaving));
    return leaving;
  }
  if (steps_.empty()) {
    WriteFrame(screen, "END");
    if (throwWhenExhausted_) throw ScriptExhausted();
    Shutdown();
    std::exit(3);
  }
  const Key key = steps_.front().key;
  steps_.pop_front();
  WriteFrame(screen, KeyName(key));
  return key;
}

std::unique_ptr<Backend> MakeScriptBackend(const std::string& keysFile, const std::string& screenLog,
                                           std::string& why) {
  std::vector<std::string> lines;
  int openError = 0;
  if (!ReadFileLines(keysFile, lines, openError)) {
    why = "cannot read the key file " + keysFile;
    return nullptr;
  }
  std::deque<ScriptStep> steps;
  if (!ParseScript(lines, steps, why)) {
    why = keysFile + " " + why;
    return nullptr;
  }
  std::FILE* log = nullptr;
  if (!screenLog.empty()) {
    log = std::fopen(screenLog.c_str(), "wb");
    if (log == nullptr) {
      why = "cannot write the screen log " + screenLog;
      return nullptr;
    }
  }
  return std::make_unique<ScriptBackend>(std::move(steps), log, false);
}

}  // namespace runtime
