// workmemory.cpp - memory for the program's large work tables.  Their pages
// are made in one call when the memory is taken: touched one at a time, each
// page costs a fault, and on a virtual machine some 2.8 microseconds.  Made
// and not used, they cost as much again: 256 KiB made for the one job of a
// short envelope file were a tenth of the program's start.  A table smaller
// than a page comes from the heap, which has its pages already.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>

#include "rtlib/rtlib.h"

namespace {

constexpr std::size_t kHeapBytes = 4096;

std::size_t PageSize() {
  static const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  return page;
}

}  // namespace

void* TakeWorkMemory(std::size_t bytes) { return TakeWorkMemory(bytes, bytes); }

void* TakeWorkMemory(std::size_t bytes, std::size_t made) {
  if (bytes == 0) return nullptr;
  if (bytes < kHeapBytes) return std::calloc(1, bytes);
  const int populate = made >= bytes ? MAP_POPULATE : 0;
  void* memory = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | populate, -1, 0);
  if (memory == MAP_FAILED) return nullptr;
  if (populate == 0) MakeWorkPages(memory, 0, made);
  return memory;
}

// Where the kernel cannot make pages on request (before Linux 5.14) they are
// made at their first use, as any memory's are.
void MakeWorkPages(void* memory, std::size_t from, std::size_t to) {
#ifdef MADV_POPULATE_WRITE
  const std::size_t page = PageSize();
  from -= from % page;
  if (to > from) ::madvise(static_cast<char*>(memory) + from, to - from, MADV_POPULATE_WRITE);
#else
  (void)memory, (void)from, (void)to;
#endif
}

void ReleaseWorkMemory(void* memory, std::size_t bytes) {
  if (memory == nullptr) return;
  if (bytes < kHeapBytes) {
    std::free(memory);
  } else {
    ::munmap(memory, bytes);
  }
}
