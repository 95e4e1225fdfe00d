// script.h - the scripted console: keys read from a script, a frame of the
// screen written to the screen log at every wait.  The loader makes one from
// --keys and --screen-log; tests make one from a list of key names.
#pragma once

#include <cstdio>
#include <deque>
#include <stdexcept>
#include <string>
#include <vector>

#include "runtime/console/console.h"

namespace runtime {

// Thrown when the program waits for a key and the script has none left.
struct ScriptExhausted : std::runtime_error {
  ScriptExhausted() : std::runtime_error("key script exhausted") {}
};

struct ScriptStep {
  Key key;
  int sleepMs = 0;  // a "sleep:MS" line: wait this long, deliver nothing
};

// Reads script lines: one key name a line, "text:..." (UTF-8) for characters,
// "sleep:MS", blank lines and "#" comments.  False with a reason naming the
// line (1-based) when a line is not understood.
bool ParseScript(const std::vector<std::string>& lines, std::deque<ScriptStep>& steps, std::string& why);

class ScriptBackend : public Backend {
 public:
  // With throwWhenExhausted the end of the script throws ScriptExhausted
  // (tests in one process); otherwise the process ends with status 3.
  ScriptBackend(std::deque<ScriptStep> steps, std::FILE* screenLog, bool throwWhenExhausted);
  ~ScriptBackend() override;
  ScriptBackend(const ScriptBackend&) = delete;
  ScriptBackend& operator=(const ScriptBackend&) = delete;

  void Present(const Screen&) override {}
  Key WaitKey(const Screen& screen) override;
  void Bell() override { ++bells_; }
  void Shutdown() override;

  void Append(const std::deque<ScriptStep>& more);
  int Bells() const { return bells_; }

 private:
  void WriteFrame(const Screen& screen, const std::string& keyName);

  std::deque<ScriptStep> steps_;
  std::FILE* log_;
  bool throwWhenExhausted_;
  int frames_ = 0;
  int bells_ = 0;
};

// One screen row as UTF-8 without its trailing blanks.
std::string RowUtf8(const Screen& screen, int row);

}  // namespace runtime
