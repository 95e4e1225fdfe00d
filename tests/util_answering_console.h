// util_answering_console.h - a console for in-process tests that answers
// from a list of keys and keeps the screen as it stood at every wait, so a
// test can read a question or a message box that is gone once answered.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "runtime/console/console.h"
#include "runtime/console/script.h"
#include "runtime/testing/testing.h"

namespace testconsole {

struct Answer {
  std::string key;                  // as in key scripts: "text:J", "Esc", "Enter"
  std::function<void()> meanwhile;  // done while the screen waits for the key
};

class AnsweringConsole : public runtime::Backend {
 public:
  AnsweringConsole(std::vector<Answer> answers, std::vector<std::string>& screens)
      : answers_(std::move(answers)), screens_(screens) {}
  void Present(const runtime::Screen&) override {}
  void Bell() override {}
  void Shutdown() override {}
  runtime::Key WaitKey(const runtime::Screen& screen) override {
    std::string text;
    for (int row = 0; row < runtime::kRows; ++row) text += runtime::RowUtf8(screen, row) + "\n";
    screens_.push_back(text);
    if (next_ >= answers_.size()) throw runtime::ScriptExhausted();
    const Answer& answer = answers_[next_++];
    if (answer.meanwhile) answer.meanwhile();
    std::deque<runtime::ScriptStep> steps;
    std::string why;
    if (!runtime::ParseScript({answer.key}, steps, why) || steps.size() != 1) throw std::invalid_argument(why);
    return steps.front().key;
  }

 private:
  std::vector<Answer> answers_;
  std::vector<std::string>& screens_;
  std::size_t next_ = 0;
};

// A fresh library for the test with this console in place; the screens seen
// at each wait go into screens.
inline void StartAnswering(std::vector<Answer> answers, std::vector<std::string>& screens) {
  runtime::StartForTest({});
  runtime::SetBackend(std::make_unique<AnsweringConsole>(std::move(answers), screens));
}

// Row n (0..24) of a screen kept by the console.
inline std::string RowOf(const std::string& screen, int row) {
  std::size_t start = 0;
  for (int i = 0; i < row && start != std::string::npos; ++i) {
    start = screen.find('\n', start);
    if (start != std::string::npos) ++start;
  }
  if (start == std::string::npos) return {};
  return screen.substr(start, screen.find('\n', start) - start);
}

}  // namespace testconsole
