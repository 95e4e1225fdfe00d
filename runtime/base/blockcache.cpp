// blockcache.cpp - the block cache of one platform file.
#include "runtime/base/blockcache.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "runtime/base/hostfiles.h"
#include "runtime/base/ctrlzend.h"

namespace runtime {
namespace {

// Keeps 64 KiB blocks of one platform file in memory and lets changes reach the disk later. Write
// copies bytes into blocks and widens their dirty ranges; Flush, or an eviction in FreeSlot, hands
// such a range to WriteBack. WriteBack returns nothing, so its failure waits in error_ until
// TakeError passes it on and clears it. size_ counts bytes still in blocks, diskSize_ what is
// known to be on the disk. Pages of discarded blocks go to a small store shared by all cached
// files.
constexpr std::size_t kMaxBlocks = 64;  // 4 MiB of cache per platform file

// Kept pages, plain data: blocks are still given back by the file table's
// end at exit, after every destructor of this file's objects would have run.
struct Spare {
  std::uint8_t* bytes;
  std::int64_t zerosFrom;
};
constexpr int kMostSpares = 8;
Spare spares[kMostSpares];
// A stack: the entries below this count own their pages, at most 8 * 64 KiB = 512 KiB.
int spareCount = 0;

}  // namespace

BlockPages::~BlockPages() {
  // A move leaves null behind, so the pages are given back only once.
  if (bytes_ == nullptr) return;
  if (spareCount < kMostSpares) {
    spares[spareCount++] = {bytes_, zerosFrom};
  } else {
    ::munmap(bytes_, static_cast<std::size_t>(kBlockSize));
  }
}

BlockPages BlockPages::Take() {
  BlockPages pages;
  if (spareCount > 0) {
    const Spare spare = spares[--spareCount];
    pages.bytes_ = spare.bytes;
    pages.zerosFrom = spare.zerosFrom;
    return pages;
  }
  void* mapped =
      ::mmap(nullptr, static_cast<std::size_t>(kBlockSize), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) throw std::bad_alloc();
  pages.bytes_ = static_cast<std::uint8_t*>(mapped);
  pages.zerosFrom = 0;
  return pages;
}

CachedFile::~CachedFile() {
  Flush();
  // Like the flush, this needs fd_ still open: once closed, the number may stand for another file.
  ForgetTextOf(fd_);
  ::close(fd_);
}

void CachedFile::Upgrade(int fd) {
  Flush();
  ForgetTextOf(fd_);
  ::close(fd_);
  fd_ = fd;
  writable_ = true;
}

Int16 CachedFile::Write(std::int64_t offset, const std::uint8_t* in, std::int64_t size) {
  if (!writable_) return kErrAccessDenied;
  while (size > 0) {
    // Split at block borders: offset 65530 with size 10 puts 6 bytes at the end of block 0, then 4
    // at the start of block 1.
    const std::int64_t index = offset / kBlockSize;
    const std::int64_t within = offset % kBlockSize;
    const std::int64_t chunk = std::min(size, kBlockSize - within);
    Block& block = Get(index, chunk == kBlockSize);
    std::memcpy(block.data.get() + within, in, static_cast<std::size_t>(chunk));
    block.data.Written(within + chunk);
    if (!block.Dirty()) {
      block.dirtyLo = within;
      block.dirtyHi = within + chunk;
    } else {
      // One range spans all writes: 0 to 10 and 100 to 110 become 0 to 110. The bytes between go
      // out too, so they must be valid, which Get saw to when it loaded the block.
      block.dirtyLo = std::min(block.dirtyLo, within);
      block.dirtyHi = std::max(block.dirtyHi, within + chunk);
    }
    offset += chunk;
    in += chunk;
    size -= chunk;
    size_ = std::max(size_, offset);
  }
  // Get may have evicted another block and failed to write it, so an error here can concern bytes
  // of an earlier call.
  return TakeError();
}

Int16 CachedFile::WriteThrough(std::int64_t offset, const std::uint8_t* in, std::int64_t size) {
  if (!writable_) return kErrAccessDenied;
  const std::int64_t end = offset + size;
  for (Block& block : blocks_) {
    const std::int64_t start = block.index * kBlockSize;
    const std::int64_t from = std::max(start, offset);
    const std::int64_t to = std::min(start + kBlockSize, end);
    if (from < to) {
      std::memcpy(block.data.get() + (from - start), in + (from - offset), static_cast<std::size_t>(to - from));
      // Raises zerosFrom but not the dirty range, as the write below takes these bytes to the
      // disk.
      block.data.Written(to - start);
    }
  }
  if (const int err = WriteAll(fd_, in, static_cast<std::size_t>(size), offset); err != 0) {
    return ErrorFromErrno(err, "");
  }
  diskSize_ = std::max(diskSize_, end);
  size_ = std::max(size_, end);
  return 0;
}

Int16 CachedFile::Flush() {
  // The pointers stay good because WriteBack neither adds nor removes blocks.
  std::vector<Block*> dirty;
  for (Block& block : blocks_) {
    if (block.Dirty()) dirty.push_back(&block);
  }
  std::sort(dirty.begin(), dirty.end(), [](const Block* a, const Block* b) { return a->index < b->index; });
  for (Block* block : dirty) WriteBack(*block);
  if (!dirty.empty()) ForgetTextOf(fd_);  // a write within the clock's tick leaves the times as they were
  return TakeError();
}

Int16 CachedFile::Drop() {
  const Int16 error = Flush();
  // After a failed flush the blocks stay, since they hold the only copy of the unwritten bytes.
  if (error == 0) {
    blocks_.clear();
    struct stat st {};
    if (::fstat(fd_, &st) == 0) diskSize_ = size_ = st.st_size;
  }
  return error;
}

Int16 CachedFile::Truncate(std::int64_t length) {
  if (!writable_) return kErrAccessDenied;
  for (Block& block : blocks_) {
    // With length 70000, block 1 keeps 70000 - 65536 = 4464 bytes, so a dirty range of 4000 to
    // 5000 shrinks to 4464; block 2 keeps none and becomes clean.
    const std::int64_t keep = std::max<std::int64_t>(0, length - block.index * kBlockSize);
    block.dirtyHi = std::min(block.dirtyHi, keep);
    if (block.dirtyLo >= block.dirtyHi) block.dirtyLo = block.dirtyHi = 0;
  }
  if (const Int16 error = Flush(); error != 0) return error;
  if (::ftruncate(fd_, static_cast<off_t>(length)) != 0) return ErrorFromErrno(errno, "");
  blocks_.clear();
  diskSize_ = size_ = length;
  return 0;
}

void CachedFile::WriteBack(Block& block) {
  const std::int64_t start = block.index * kBlockSize;
  const int err = WriteAll(fd_, block.data.get() + block.dirtyLo,
                           static_cast<std::size_t>(block.dirtyHi - block.dirtyLo), start + block.dirtyLo);
  if (err != 0) {
    // The first failure is kept until it is taken; later ones do not replace it.
    if (error_ == 0) error_ = ErrorFromErrno(err, "");
    return;  // stays dirty: nothing written is given up
  }
  diskSize_ = std::max(diskSize_, start + block.dirtyHi);
  block.dirtyLo = block.dirtyHi = 0;
}

std::size_t CachedFile::FreeSlot() {
  if (blocks_.size() < kMaxBlocks) {
    blocks_.emplace_back();
    return blocks_.size() - 1;
  }
  std::size_t oldest = 0;
  for (std::size_t i = 1; i < blocks_.size(); ++i) {
    if (blocks_[i].lastUse < blocks_[oldest].lastUse) oldest = i;
  }
  // A clean block makes this an empty write. The slot goes back with its old index and pages,
  // which Get then resets.
  WriteBack(blocks_[oldest]);
  if (blocks_[oldest].Dirty()) {
    // It could not be written: keep it and grow rather than lose it.
    blocks_.emplace_back();
    return blocks_.size() - 1;
  }
  return oldest;
}

}  // namespace runtime
