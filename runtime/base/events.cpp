// events.cpp - library messages.  A message the library raises while it works
// is kept pending; when the operation returns, the program's handler is called
// once for each one, and the handler fetches the oldest into LibraryMessage.
#include "runtime/base/events.h"

#include <deque>

#include "rtlib/rtlib.h"

namespace runtime {

namespace {

struct EventState {
  std::deque<std::string> pending;
  LibraryHandler handler = nullptr;
  bool delivering = false;
};

EventState& Events() {
  static EventState state;
  return state;
}

}  // namespace

void RaiseLibraryMessage(const std::string& cp437Text) { Events().pending.push_back(cp437Text); }

void DeliverLibraryMessages() {
  auto& events = Events();
  // A handler that shows a message may itself run library operations; those
  // must not start a second round of delivery inside the first.
  if (events.delivering || events.handler == nullptr) return;
  events.delivering = true;
  while (!events.pending.empty()) {
    const auto before = events.pending.size();
    events.handler();
    // A handler that did not fetch its message would be called for it for
    // ever; the message counts as delivered.
    if (events.pending.size() >= before) events.pending.pop_front();
  }
  events.delivering = false;
}

void ResetLibraryEvents() {
  auto& events = Events();
  events.pending.clear();
  events.handler = nullptr;
  events.delivering = false;
}

}  // namespace runtime

void RegisterLibraryHandler(LibraryHandler handler) { runtime::Events().handler = handler; }

void FetchLibraryMessage() {
  auto& events = runtime::Events();
  if (events.pending.empty()) {
    Shared.LibraryMessage.clear();
    return;
  }
  Shared.LibraryMessage = events.pending.front();
  events.pending.pop_front();
}
