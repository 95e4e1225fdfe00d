// workmemory.cpp - memory for the program's large work tables.  Their pages
// are made in one call when the memory is taken: touched one at a time, each
// page costs a fault, and on a virtual machine some 2.8 microseconds.
#include <sys/mman.h>

#include "rtlib/rtlib.h"

void* TakeWorkMemory(std::size_t bytes) {
  if (bytes == 0) return nullptr;
  void* memory = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
  return memory == MAP_FAILED ? nullptr : memory;
}

void ReleaseWorkMemory(void* memory, std::size_t bytes) {
  if (memory != nullptr) ::munmap(memory, bytes);
}
