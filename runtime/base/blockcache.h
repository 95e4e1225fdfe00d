// blockcache.h - the block cache of one platform file, shared by every number
// open on it: random (1) and binary (4) files go through 64 KiB blocks with
// write-back, so that a record written under one number is read back under
// another at once.  Only the bytes actually written are written back, and
// dirty blocks reach the disk on FlushFile, on close, when a block is
// evicted, before the sort service reads the file, and at process exit (the
// file table's destructor).
#pragma once

#include <sys/mman.h>
#include <sys/types.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "rtlib/rtlib.h"
#include "runtime/base/hostfiles.h"

namespace runtime {

inline constexpr std::int64_t kBlockSize = 64 * 1024;

// kBlockSize bytes of pages of their own, which the system hands out
// cleared: a block that was never used needs no clearing, and the pages a
// short file does not reach are never touched (the heap's memory, reused
// after a file was closed, would have to be cleared whole).  The pages of a
// closed file's blocks are kept for the next file's, with how far they were
// written: the bytes beyond are still zeros, and only those before are
// cleared for the next use.  A map and an unmap cost some 9 microseconds,
// as much as a short file's whole read.
class BlockPages {
 public:
  BlockPages() = default;
  BlockPages(BlockPages&& other) noexcept : zerosFrom(other.zerosFrom), bytes_(other.bytes_) { other.bytes_ = nullptr; }
  BlockPages& operator=(BlockPages&& other) noexcept {
    std::swap(zerosFrom, other.zerosFrom);
    std::swap(bytes_, other.bytes_);
    return *this;
  }
  BlockPages(const BlockPages&) = delete;
  BlockPages& operator=(const BlockPages&) = delete;
  ~BlockPages();

  // A kept block's pages, or new ones; throws std::bad_alloc.
  static BlockPages Take();

  std::uint8_t* get() const { return bytes_; }
  explicit operator bool() const { return bytes_ != nullptr; }
  // The bytes before end were written.
  void Written(std::int64_t end) { zerosFrom = std::max(zerosFrom, end); }

  std::int64_t zerosFrom = 0;  // every byte from here to the end is zero

 private:
  std::uint8_t* bytes_ = nullptr;
};

struct Block {
  std::int64_t index = -1;
  BlockPages data;
  std::int64_t dirtyLo = 0;  // dirty byte range within the block, lo < hi
  std::int64_t dirtyHi = 0;
  std::uint64_t lastUse = 0;
  bool Dirty() const { return dirtyLo < dirtyHi; }
};

class CachedFile {
 public:
  CachedFile(int fd, bool writable, dev_t dev, ino_t ino, std::int64_t size)
      : fd_(fd), writable_(writable), dev_(dev), ino_(ino), diskSize_(size), size_(size) {}
  ~CachedFile();
  CachedFile(const CachedFile&) = delete;
  CachedFile& operator=(const CachedFile&) = delete;

  bool Is(dev_t dev, ino_t ino) const { return dev == dev_ && ino == ino_; }
  int fd() const { return fd_; }
  bool writable() const { return writable_; }
  std::int64_t size() const { return size_; }

  // A later opener with write access lends its descriptor.
  void Upgrade(int fd);

  // Bytes beyond the end read as zeros.  Inline with the block look-up:
  // binary files are read a byte at a time.
  void Read(std::int64_t offset, std::uint8_t* out, std::int64_t size);

  Int16 Write(std::int64_t offset, const std::uint8_t* in, std::int64_t size);

  // Bytes written to the platform at once.  Cached blocks over the range
  // take the new bytes too, so that they never hand out the old ones; their
  // own dirty bytes are written back later as before.
  Int16 WriteThrough(std::int64_t offset, const std::uint8_t* in, std::int64_t size);

  // Writes every dirty block back, in file order.  0 or an error number.
  Int16 Flush();

  // Forgets every cached block after writing them back and learns the size
  // anew: someone else changed the file.
  Int16 Drop();

  // Cuts the file at length: what was written beyond it, on the disk or
  // still in the blocks, is given up.
  Int16 Truncate(std::int64_t length);

  // Forgets the cached blocks without writing them: a forked child leaves
  // the buffered bytes to its parent.
  void Abandon() { blocks_.clear(); }

  Int16 TakeError() {
    const Int16 error = error_;
    error_ = 0;
    return error;
  }

 private:
  void WriteBack(Block& block);
  Block& Get(std::int64_t index, bool overwriteAll);
  std::size_t FreeSlot();

  int fd_;
  bool writable_;
  dev_t dev_;
  ino_t ino_;
  std::int64_t diskSize_;  // what the disk holds as far as this cache knows
  std::int64_t size_;      // including bytes still in dirty blocks
  std::vector<Block> blocks_;
  std::size_t last_ = 0;
  std::uint64_t clock_ = 0;
  Int16 error_ = 0;
};

inline void CachedFile::Read(std::int64_t offset, std::uint8_t* out, std::int64_t size) {
  while (size > 0) {
    const std::int64_t index = offset / kBlockSize;
    const std::int64_t within = offset % kBlockSize;
    const std::int64_t chunk = std::min(size, kBlockSize - within);
    if (offset >= size_) {
      std::memset(out, 0, static_cast<std::size_t>(size));
      return;
    }
    Block& block = Get(index, false);
    std::memcpy(out, block.data.get() + within, static_cast<std::size_t>(chunk));
    offset += chunk;
    out += chunk;
    size -= chunk;
  }
}

inline Block& CachedFile::Get(std::int64_t index, bool overwriteAll) {
  ++clock_;
  if (last_ < blocks_.size() && blocks_[last_].index == index) {
    blocks_[last_].lastUse = clock_;
    return blocks_[last_];
  }
  for (std::size_t i = 0; i < blocks_.size(); ++i) {
    if (blocks_[i].index == index) {
      last_ = i;
      blocks_[i].lastUse = clock_;
      return blocks_[i];
    }
  }
  const std::size_t slot = FreeSlot();
  Block& block = blocks_[slot];
  block.index = index;
  block.lastUse = clock_;
  block.dirtyLo = block.dirtyHi = 0;
  if (!block.data) block.data = BlockPages::Take();
  const std::int64_t start = index * kBlockSize;
  // Only the bytes the disk does not supply and an earlier use may have
  // written are cleared; a block the caller overwrites whole needs neither.
  if (!overwriteAll) {
    std::int64_t valid = 0;
    if (start < diskSize_) {
      const std::int64_t want = std::min(kBlockSize, diskSize_ - start);
      valid = ReadSome(fd_, block.data.get(), static_cast<std::size_t>(want), start);
      if (valid < 0) {
        valid = 0;
        if (error_ == 0) error_ = kErrDeviceIO;
      }
    }
    if (block.data.zerosFrom > valid) {
      std::memset(block.data.get() + valid, 0, static_cast<std::size_t>(block.data.zerosFrom - valid));
    }
    block.data.zerosFrom = valid;
  } else {
    block.data.zerosFrom = kBlockSize;
  }
  last_ = slot;
  return block;
}

}  // namespace runtime
