// workthreads.cpp - work shared among the processor cores.
#include "util/workthreads.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

namespace {

// As many of count threads running work as the system gives; the work is
// whole without them, the caller's thread doing what they would have done.
template <typename Work>
void StartThreads(std::vector<std::jthread>& threads, std::size_t count, const Work& work) {
  try {
    for (std::size_t t = 0; t < count; ++t) threads.emplace_back(work);
  } catch (const std::system_error&) {
  }
}

}  // namespace

std::size_t UsableCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  return static_cast<std::size_t>(std::max(CPU_COUNT(&set), 1));
}

void RunTasks(std::size_t count, std::size_t threads, const std::function<void(std::size_t)>& task) {
  std::atomic<std::size_t> next{0};
  const auto work = [&] {
    for (std::size_t i = next++; i < count; i = next++) task(i);
  };
  std::vector<std::jthread> helpers;
  const std::size_t extra = std::min(threads, count) > 1 ? std::min(threads, count) - 1 : 0;
  StartThreads(helpers, extra, work);
  work();
}

namespace {

// One buffer of the ring: the piece it holds, or none.
struct Slot {
  std::atomic<std::size_t> piece{~std::size_t{0}};
};

void MakeEachThenTake(std::size_t pieces, std::size_t bufferSize,
                      const std::function<void(std::size_t, unsigned char*)>& make,
                      const std::function<bool(std::size_t, const unsigned char*)>& take) {
  std::vector<unsigned char> buffer(bufferSize);
  for (std::size_t p = 0; p < pieces; ++p) {
    make(p, buffer.data());
    if (!take(p, buffer.data())) return;
  }
}

}  // namespace

void MakeInOrder(std::size_t pieces, std::size_t workers, std::size_t bufferSize,
                 const std::function<void(std::size_t, unsigned char*)>& make,
                 const std::function<bool(std::size_t, const unsigned char*)>& take) {
  if (workers == 0 || pieces == 0) {
    MakeEachThenTake(pieces, bufferSize, make, take);
    return;
  }
  const std::size_t ring = 2 * workers;
  std::vector<unsigned char> bytes(ring * bufferSize);
  const std::unique_ptr<Slot[]> slots(new Slot[ring]);
  std::atomic<std::size_t> next{0};   // the next piece to be made
  std::atomic<std::size_t> taken{0};  // pieces taken so far
  std::atomic<bool> stopped{false};

  // Piece p goes into buffer p % ring once piece p - ring has been taken.
  const auto work = [&] {
    for (std::size_t p = next++; p < pieces && !stopped; p = next++) {
      for (std::size_t t = taken; t + ring <= p && !stopped; t = taken) taken.wait(t);
      if (stopped) return;
      make(p, bytes.data() + (p % ring) * bufferSize);
      slots[p % ring].piece.store(p, std::memory_order_release);
      slots[p % ring].piece.notify_all();
    }
  };
  {
    std::vector<std::jthread> threads;
    StartThreads(threads, std::min(workers, pieces), work);
    if (threads.empty()) {
      MakeEachThenTake(pieces, bufferSize, make, take);
      return;
    }
    for (std::size_t p = 0; p < pieces; ++p) {
      Slot& slot = slots[p % ring];
      for (std::size_t held = slot.piece.load(std::memory_order_acquire); held != p;
           held = slot.piece.load(std::memory_order_acquire)) {
        slot.piece.wait(held);
      }
      const bool goOn = take(p, bytes.data() + (p % ring) * bufferSize);
      if (!goOn) stopped = true;
      ++taken;
      taken.notify_all();
      if (!goOn) break;
    }
  }
}
