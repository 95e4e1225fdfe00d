// workthreads.h - work shared among the processor cores the process may run
// on.  The workers only compute: whatever goes through the library (files,
// the screen) stays with the calling thread.
#pragma once

#include <cstddef>
#include <functional>

// The cores the process may run on (its affinity, not the machine's count),
// at least 1.
std::size_t UsableCores();

// task(i) for every i below count, on up to `threads` threads, the caller's
// among them; the tasks are handed out in the order of i.
void RunTasks(std::size_t count, std::size_t threads, const std::function<void(std::size_t)>& task);

// Pieces made by worker threads and taken by the calling thread in their
// order: make(piece, buffer) fills one of a few buffers of bufferSize bytes,
// take(piece, buffer) uses it and says whether to go on.  At most two
// buffers per worker are held at a time; when take says stop, no piece after
// it is made.  With no workers the caller makes each piece itself.
void MakeInOrder(std::size_t pieces, std::size_t workers, std::size_t bufferSize,
                 const std::function<void(std::size_t, unsigned char*)>& make,
                 const std::function<bool(std::size_t, const unsigned char*)>& take);
