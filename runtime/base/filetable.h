// filetable.h - the library's file table: file numbers 1..255 over platform
// files, for the parts of the library that work on open numbers.
#pragma once

#include <sys/types.h>

#include <array>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "rtlib/rtlib.h"
#include "runtime/base/blockcache.h"

namespace runtime {

inline constexpr int kMaxFileNumber = 255;
inline constexpr int kDefaultRecordLength = 128;

// Leaves the bytes a resize adds as they are: the read-ahead is resized
// before each read that fills it, and clearing it first would touch every
// page of it even for a file of a few bytes.
template <typename T>
struct UnclearedAllocator : std::allocator<T> {
  template <typename U>
  struct rebind {
    using other = UnclearedAllocator<U>;
  };
  UnclearedAllocator() = default;
  template <typename U>
  UnclearedAllocator(const UnclearedAllocator<U>&) noexcept {}
  template <typename U>
  void construct(U* at) noexcept(std::is_nothrow_default_constructible_v<U>) {
    ::new (static_cast<void*>(at)) U;
  }
  template <typename U, typename... Args>
  void construct(U* at, Args&&... args) {
    ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
  }
};
using ReadAhead = std::vector<std::uint8_t, UnclearedAllocator<std::uint8_t>>;

struct OpenEntry {
  Int16 mode = 0;
  std::int64_t recordLength = kDefaultRecordLength;
  std::string hostPath;
  dev_t dev = 0;
  ino_t ino = 0;
  std::shared_ptr<CachedFile> cache;  // modes 1 and 4
  int fd = -1;                        // modes 2 and 3
  std::int64_t position = 0;          // next byte of the sequential reads (all modes)
  ReadAhead buffer;                   // mode 2: bytes from bufferBase; mode 3: bytes to append
  std::int64_t bufferBase = 0;
  std::int64_t written = 0;                   // mode 3: bytes already on the disk
  std::shared_ptr<const std::string> memory;  // a file held in memory (memfiles.h): read only
};

class FileTable {
 public:
  ~FileTable() { CloseAll(); }

  OpenEntry* Find(Int16 number) {
    if (number < 1 || number > kMaxFileNumber) return nullptr;
    return entries_[static_cast<std::size_t>(number)].get();
  }
  bool InUse(Int16 number) { return Find(number) != nullptr; }
  void Put(Int16 number, std::unique_ptr<OpenEntry> entry) {
    entries_[static_cast<std::size_t>(number)] = std::move(entry);
  }
  std::unique_ptr<OpenEntry> Take(Int16 number) { return std::move(entries_[static_cast<std::size_t>(number)]); }
  std::shared_ptr<CachedFile> CacheOf(dev_t dev, ino_t ino) {
    for (auto& entry : entries_) {
      if (entry && entry->cache && entry->cache->Is(dev, ino)) return entry->cache;
    }
    return nullptr;
  }
  template <typename F>
  void ForEachOn(dev_t dev, ino_t ino, F&& action) {
    for (auto& entry : entries_) {
      if (entry && entry->dev == dev && entry->ino == ino) action(*entry);
    }
  }
  void CloseAll();
  void ForgetAll();

 private:
  std::array<std::unique_ptr<OpenEntry>, kMaxFileNumber + 1> entries_{};
};

// Defined here, not in filetable.cpp, so that the byte-wise reads of
// streams.cpp reach the table without a call.
inline FileTable& table() {
  static FileTable files;
  return files;
}

}  // namespace runtime
