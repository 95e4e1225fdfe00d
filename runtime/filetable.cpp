// files.cpp - the library's file table: file numbers 1..255 over platform
// files, with the buffering that keeps one record or one byte from costing a
// system call, and the name services (existence, deletion, renaming, unique
// names, directory listings).
//
// Buffering:
// - Random (1) and binary (4) files go through a block cache of 64 KiB blocks
//   with write-back.  Every number open on the same platform file shares one
//   cache, so a record written under one number is read back under another at
//   once.  Only the bytes actually written are written back, and dirty blocks
//   reach the disk on FlushFile, on close, when a block is evicted, before the
//   sort service reads the file, and at process exit (the table's destructor).
// - Sequential input (2) reads 64 KiB at a time; sequential output (3)
//   collects 64 KiB before writing.
// - FileLength counts what was written but is still in the buffers.
#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <vector>

#include "rtlib/rtlib.h"
#include "runtime/files.h"
#include "runtime/memfiles.h"
#include "runtime/paths.h"

namespace runtime {
namespace {

constexpr Int16 kErrBadFileMode = 54;
constexpr Int16 kErrDeviceIO = 57;
constexpr Int16 kErrBadRecordNumber = 63;
constexpr int kMaxFileNumber = 255;
constexpr std::int64_t kBlockSize = 64 * 1024;
constexpr std::size_t kMaxBlocks = 64;  // 4 MiB of cache per platform file
constexpr std::size_t kStreamBuffer = 64 * 1024;
constexpr int kDefaultRecordLength = 128;

// ---------------------------------------------------------------------------
// Error numbers for the platform's errors.

bool DirectoryExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.empty() ? "." : path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string HostParent(const std::string& hostPath) {
  std::string path = hostPath;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

Int16 ErrorFromErrno(int err, const std::string& hostPath) {
  switch (err) {
    case 0: return 0;
    case ENOENT: return DirectoryExists(HostParent(hostPath)) ? kErrFileNotFound : kErrPathNotFound;
    case ENOTDIR: return kErrPathNotFound;
    case EACCES: case EPERM: case EROFS: case EISDIR: case ETXTBSY: case EBUSY: case EBADF:
    case ELOOP: case ENXIO:  // a refused link; a FIFO or device that nothing serves
      return kErrAccessDenied;
    case ENAMETOOLONG: case EINVAL: case EILSEQ: return kErrBadFileName;
    case EMFILE: case ENFILE: return kErrTooManyFiles;
    case ENOSPC: case EDQUOT: case EFBIG: return kErrDiskFull;
    default: return kErrDeviceIO;
  }
}

bool HasWildcard(const std::string& name) {
  return name.find_first_of("*?") != std::string::npos;
}

// Full writes and reads at an offset, repeated over short transfers.
int WriteAll(int fd, const std::uint8_t* data, std::size_t size, std::int64_t offset) {
  while (size > 0) {
    const ssize_t done = ::pwrite(fd, data, size, static_cast<off_t>(offset));
    if (done < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (done == 0) return ENOSPC;
    data += done;
    size -= static_cast<std::size_t>(done);
    offset += done;
  }
  return 0;
}

ssize_t ReadSome(int fd, std::uint8_t* data, std::size_t size, std::int64_t offset) {
  std::size_t got = 0;
  while (got < size) {
    const ssize_t done = ::pread(fd, data + got, size - got, static_cast<off_t>(offset) + static_cast<off_t>(got));
    if (done < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (done == 0) break;
    got += static_cast<std::size_t>(done);
  }
  return static_cast<ssize_t>(got);
}

// ---------------------------------------------------------------------------
// The block cache of one platform file, shared by every number open on it.

struct Block {
  std::int64_t index = -1;
  std::vector<std::uint8_t> data;
  std::int64_t dirtyLo = 0;  // dirty byte range within the block, lo < hi
  std::int64_t dirtyHi = 0;
  std::uint64_t lastUse = 0;
  bool Dirty() const { return dirtyLo < dirtyHi; }
};

class CachedFile {
 public:
  CachedFile(int fd, bool writable, dev_t dev, ino_t ino, std::int64_t size)
      : fd_(fd), writable_(writable), dev_(dev), ino_(ino), diskSize_(size), size_(size) {}
  ~CachedFile() {
    Flush();
    ::close(fd_);
  }
  CachedFile(const CachedFile&) = delete;
  CachedFile& operator=(const CachedFile&) = delete;

  bool Is(dev_t dev, ino_t ino) const { return dev == dev_ && ino == ino_; }
  int fd() const { return fd_; }
  bool writable() const { return writable_; }
  std::int64_t size() const { return size_; }

  // A later opener with write access lends its descriptor.
  void Upgrade(int fd) {
    Flush();
    ::close(fd_);
    fd_ = fd;
    writable_ = true;
  }

  // Bytes beyond the end read as zeros.
  void Read(std::int64_t offset, std::uint8_t* out, std::int64_t size) {
    while (size > 0) {
      const std::int64_t index = offset / kBlockSize;
      const std::int64_t within = offset % kBlockSize;
      const std::int64_t chunk = std::min(size, kBlockSize - within);
      if (offset >= size_) {
        std::memset(out, 0, static_cast<std::size_t>(size));
        return;
      }
      Block& block = Get(index, false);
      std::memcpy(out, block.data.data() + within, static_cast<std::size_t>(chunk));
      offset += chunk;
      out += chunk;
      size -= chunk;
    }
  }

  Int16 Write(std::int64_t offset, const std::uint8_t* in, std::int64_t size) {
    if (!writable_) return kErrAccessDenied;
    while (size > 0) {
      const std::int64_t index = offset / kBlockSize;
      const std::int64_t within = offset % kBlockSize;
      const std::int64_t chunk = std::min(size, kBlockSize - within);
      Block& block = Get(index, chunk == kBlockSize);
      std::memcpy(block.data.data() + within, in, static_cast<std::size_t>(chunk));
      if (!block.Dirty()) {
        block.dirtyLo = within;
        block.dirtyHi = within + chunk;
      } else {
        block.dirtyLo = std::min(block.dirtyLo, within);
        block.dirtyHi = std::max(block.dirtyHi, within + chunk);
      }
      offset += chunk;
      in += chunk;
      size -= chunk;
      size_ = std::max(size_, offset);
    }
    return TakeError();
  }

  // Writes every dirty block back, in file order.  0 or an error number.
  Int16 Flush() {
    std::vector<Block*> dirty;
    for (Block& block : blocks_) {
      if (block.Dirty()) dirty.push_back(&block);
    }
    std::sort(dirty.begin(), dirty.end(), [](const Block* a, const Block* b) { return a->index < b->index; });
    for (Block* block : dirty) WriteBack(*block);
    return TakeError();
  }

  // Forgets every cached block after writing them back and learns the size
  // anew: someone else changed the file.
  Int16 Drop() {
    const Int16 error = Flush();
    if (error == 0) {
      blocks_.clear();
      struct stat st {};
      if (::fstat(fd_, &st) == 0) diskSize_ = size_ = st.st_size;
    }
    return error;
  }

  // Cuts the file at length: what was written beyond it, on the disk or
  // still in the blocks, is given up.
  Int16 Truncate(std::int64_t length) {
    if (!writable_) return kErrAccessDenied;
    for (Block& block : blocks_) {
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

  // Forgets the cached blocks without writing them: a forked child leaves
  // the buffered bytes to its parent.
  void Abandon() { blocks_.clear(); }

  Int16 TakeError() {
    const Int16 error = error_;
    error_ = 0;
    return error;
  }

 private:
  void WriteBack(Block& block) {
    const std::int64_t start = block.index * kBlockSize;
    const int err = WriteAll(fd_, block.data.data() + block.dirtyLo,
                             static_cast<std::size_t>(block.dirtyHi - block.dirtyLo), start + block.dirtyLo);
    if (err != 0) {
      if (error_ == 0) error_ = ErrorFromErrno(err, "");
      return;  // stays dirty: nothing written is given up
    }
    diskSize_ = std::max(diskSize_, start + block.dirtyHi);
    block.dirtyLo = block.dirtyHi = 0;
  }

  Block& Get(std::int64_t index, bool overwriteAll) {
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
    block.data.resize(static_cast<std::size_t>(kBlockSize));
    const std::int64_t start = index * kBlockSize;
    // Only the bytes the disk does not supply are cleared; a block the
    // caller overwrites whole needs neither.
    if (!overwriteAll) {
      std::int64_t valid = 0;
      if (start < diskSize_) {
        const std::int64_t want = std::min(kBlockSize, diskSize_ - start);
        valid = ReadSome(fd_, block.data.data(), static_cast<std::size_t>(want), start);
        if (valid < 0) {
          valid = 0;
          if (error_ == 0) error_ = kErrDeviceIO;
        }
      }
      std::memset(block.data.data() + valid, 0, static_cast<std::size_t>(kBlockSize - valid));
    }
    last_ = slot;
    return block;
  }

  std::size_t FreeSlot() {
    if (blocks_.size() < kMaxBlocks) {
      blocks_.emplace_back();
      return blocks_.size() - 1;
    }
    std::size_t oldest = 0;
    for (std::size_t i = 1; i < blocks_.size(); ++i) {
      if (blocks_[i].lastUse < blocks_[oldest].lastUse) oldest = i;
    }
    WriteBack(blocks_[oldest]);
    if (blocks_[oldest].Dirty()) {
      // It could not be written: keep it and grow rather than lose it.
      blocks_.emplace_back();
      return blocks_.size() - 1;
    }
    return oldest;
  }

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

// ---------------------------------------------------------------------------
// The file table.

struct OpenEntry {
  Int16 mode = 0;
  std::int64_t recordLength = kDefaultRecordLength;
  std::string hostPath;
  dev_t dev = 0;
  ino_t ino = 0;
  std::shared_ptr<CachedFile> cache;  // modes 1 and 4
  int fd = -1;                        // modes 2 and 3
  std::int64_t position = 0;          // next byte of the sequential reads (all modes)
  std::vector<std::uint8_t> buffer;   // mode 2: bytes from bufferBase; mode 3: bytes to append
  std::int64_t bufferBase = 0;
  std::int64_t written = 0;           // mode 3: bytes already on the disk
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
  std::unique_ptr<OpenEntry> Take(Int16 number) {
    return std::move(entries_[static_cast<std::size_t>(number)]);
  }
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

FileTable& table() {
  static FileTable files;
  return files;
}

Int16 FlushOutput(OpenEntry& entry) {
  if (entry.buffer.empty()) return 0;
  const int err = WriteAll(entry.fd, entry.buffer.data(), entry.buffer.size(), entry.written);
  if (err != 0) return ErrorFromErrno(err, entry.hostPath);
  entry.written += static_cast<std::int64_t>(entry.buffer.size());
  entry.buffer.clear();
  return 0;
}

// Gives up the read-ahead of a sequential input; the next read fetches anew.
void DropInput(OpenEntry& entry) {
  entry.buffer.clear();
  entry.bufferBase = entry.position;
}

Int16 CloseEntry(OpenEntry& entry) {
  Int16 error = 0;
  if (entry.mode == kModeOutput) error = FlushOutput(entry);
  if (entry.cache) error = entry.cache->Flush();
  entry.cache.reset();  // the last number on the file closes its descriptor
  if (entry.fd >= 0) ::close(entry.fd);
  entry.fd = -1;
  return error;
}

void FileTable::ForgetAll() {
  for (auto& entry : entries_) {
    if (!entry) continue;
    if (entry->cache) entry->cache->Abandon();
    entry->buffer.clear();
    CloseEntry(*entry);
    entry.reset();
  }
}

// A child made by fork must not write its copy of the parent's buffers into
// the parent's files when it ends.
void ForgetFilesInChild() { table().ForgetAll(); }

const bool kForkHandled = (::pthread_atfork(nullptr, nullptr, &ForgetFilesInChild), true);

void FileTable::CloseAll() {
  for (auto& entry : entries_) {
    if (entry) CloseEntry(*entry);
    entry.reset();
  }
}

// Sequential input: make the byte at position available; false at the end.
bool FillInput(OpenEntry& entry, int& error) {
  const std::int64_t offset = entry.position - entry.bufferBase;
  if (offset >= 0 && offset < static_cast<std::int64_t>(entry.buffer.size())) return true;
  entry.buffer.resize(kStreamBuffer);
  const ssize_t got = ReadSome(entry.fd, entry.buffer.data(), kStreamBuffer, entry.position);
  entry.bufferBase = entry.position;
  if (got < 0) {
    entry.buffer.clear();
    error = 1;
    return false;
  }
  entry.buffer.resize(static_cast<std::size_t>(got));
  return got > 0;
}

// NextByte when the read-ahead does not hold the byte, or the number is no
// sequential input.
[[gnu::noinline]] int NextByteSlow(OpenEntry& entry) {
  if (entry.memory) {
    if (entry.position >= std::ssize(*entry.memory)) return -1;
    return static_cast<std::uint8_t>((*entry.memory)[static_cast<std::size_t>(entry.position)]);
  }
  if (entry.cache) {
    if (entry.position >= entry.cache->size()) return -1;
    std::uint8_t byte = 0;
    entry.cache->Read(entry.position, &byte, 1);
    return byte;
  }
  if (entry.mode != kModeInput) return -2;
  int error = 0;
  if (!FillInput(entry, error)) return error != 0 ? -2 : -1;
  return entry.buffer[static_cast<std::size_t>(entry.position - entry.bufferBase)];
}

// The next sequential byte without consuming it: 0..255, -1 end, -2 error.
// Readers take their files a byte at a time, so the byte already in the
// read-ahead costs no more than an index.
inline int NextByte(OpenEntry& entry) {
  if (entry.mode == kModeInput) {
    const auto offset = static_cast<std::uint64_t>(entry.position - entry.bufferBase);
    if (offset < entry.buffer.size()) return entry.buffer[offset];
  }
  return NextByteSlow(entry);
}

using StopSet = std::array<bool, 256>;

// The stop sets of the last calls: a reader asks with the same few stops
// again and again, and building a set costs more than most runs.  Unused
// slots stand for the empty set of stops, which they also hold.
const StopSet& StopSetOf(const Text& stops) {
  static std::array<std::pair<Text, StopSet>, 4> recent{};
  static std::size_t next = 0;
  for (const auto& [text, set] : recent) {
    if (text == stops) return set;
  }
  auto& [text, set] = recent[next];
  next = (next + 1) % recent.size();
  text = stops;
  set.fill(false);
  for (const char c : stops) set[static_cast<std::uint8_t>(c)] = true;
  return set;
}

// Takes the bytes of the read-ahead from the read position up to a stop or
// the end of the read-ahead; the byte at the position is no stop.
std::int64_t TakeBufferedRun(OpenEntry& entry, const StopSet& stops, Text& text, std::size_t keep) {
  const std::uint8_t* const begin = entry.buffer.data() + (entry.position - entry.bufferBase);
  const std::uint8_t* const end = entry.buffer.data() + entry.buffer.size();
  const std::uint8_t* at = begin;
  while (at < end && !stops[*at]) ++at;
  const auto run = static_cast<std::size_t>(at - begin);
  const std::size_t room = keep > text.size() ? keep - text.size() : 0;
  text.append(reinterpret_cast<const char*>(begin), std::min(run, room));
  entry.position += static_cast<std::int64_t>(run);
  return static_cast<std::int64_t>(run);
}

// A new file under the name, for sequential output.  Output files lie in
// shared directories (the temporary directory is /tmp by default): opening
// whatever stands under the name would write through another user's link.
// So the entry of the name is removed, never followed, and the file is
// created exclusively; a link put back in between is removed again.  An
// entry that cannot be removed (another user's file in a sticky directory)
// means the file cannot be created, and so does a file that may not be
// written, as a read-only file could not be opened for output on DOS.
int CreateNewFile(const std::string& host) {
  struct stat st {};
  if (::lstat(host.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(host.c_str(), W_OK) != 0) return -1;
  constexpr int kAttempts = 3;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    if (::unlink(host.c_str()) != 0 && errno != ENOENT) return -1;
    const int fd = ::open(host.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EACCES;
  return -1;
}

// Opens the platform file for the mode; the descriptor or -1 with errno.
// Opens for reading never wait: a FIFO without a writer would hold the
// program (and every claim it holds) for good, so they are made without
// waiting and refused by OpenInto when they are no regular file.
int OpenDescriptor(const std::string& host, Int16 mode, bool& writable) {
  writable = mode != kModeInput && mode != kModeReadNoLink;
  switch (mode) {
    case kModeInput: return ::open(host.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    case kModeReadNoLink: return ::open(host.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    case kModeOutput: return CreateNewFile(host);
    default: {
      const int fd = ::open(host.c_str(), O_RDWR | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0666);
      if (fd >= 0 || (errno != EACCES && errno != EROFS && errno != EPERM)) return fd;
      // A file we may only read (a shared directory of the suite) is still
      // readable; writes to it report access denied.
      const int readOnly = ::open(host.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
      if (readOnly < 0) {
        errno = EACCES;
        return -1;
      }
      writable = false;
      return readOnly;
    }
  }
}

// A file held in memory is read without the disk; a sequential input has it
// all in its read-ahead.
Int16 OpenMemoryInto(const Text& name, Int16 mode, Int16 recordLength, Int16 number) {
  auto bytes = MemoryFile(name);
  if (!bytes) return kErrFileNotFound;
  if (mode == kModeOutput) return kErrAccessDenied;
  auto entry = std::make_unique<OpenEntry>();
  entry->mode = mode;
  entry->recordLength = recordLength > 0 ? recordLength : kDefaultRecordLength;
  entry->hostPath = name;
  if (mode == kModeInput) entry->buffer.assign(bytes->begin(), bytes->end());
  entry->memory = std::move(bytes);
  table().Put(number, std::move(entry));
  return 0;
}

Int16 OpenInto(const Text& name, Int16 mode, Int16 recordLength, Int16 number) {
  if (mode < kModeRandom || mode > kModeReadNoLink) return kErrBadFileMode;
  if (HasWildcard(name)) return kErrBadFileName;
  if (IsMemoryName(name)) return OpenMemoryInto(name, mode, recordLength, number);
  std::string host;
  if (const Int16 error = ResolvePath(name, host); error != 0) return error;
  if (EndsWithSeparator(host)) return DirectoryExists(host) ? kErrAccessDenied : kErrPathNotFound;
  // Numbers already open on this file must not hold back bytes from the new
  // one, nor write stale ones over a truncation.
  struct stat before {};
  std::shared_ptr<CachedFile> existing;
  if (::stat(host.c_str(), &before) == 0) existing = table().CacheOf(before.st_dev, before.st_ino);
  if (existing) existing->Flush();
  bool writable = false;
  const int fd = OpenDescriptor(host, mode, writable);
  if (fd < 0) return ErrorFromErrno(errno, host);
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return kErrAccessDenied;  // a directory, a FIFO or a device is no file
  }
  // Reads of a regular file wait for the disk as they always do.
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  auto entry = std::make_unique<OpenEntry>();
  entry->mode = mode;
  entry->recordLength = recordLength > 0 ? recordLength : kDefaultRecordLength;
  entry->hostPath = host;
  entry->dev = st.st_dev;
  entry->ino = st.st_ino;
  if (mode == kModeInput || mode == kModeOutput) {
    if (existing) existing->Drop();
    entry->fd = fd;
  } else if (auto cache = table().CacheOf(st.st_dev, st.st_ino)) {
    if (writable && !cache->writable()) {
      cache->Upgrade(fd);
    } else {
      ::close(fd);
    }
    entry->cache = cache;
  } else {
    entry->cache = std::make_shared<CachedFile>(fd, writable, st.st_dev, st.st_ino, st.st_size);
  }
  table().Put(number, std::move(entry));
  return 0;
}

bool ExistsNoFollow(const std::string& host) {
  struct stat st {};
  return ::lstat(host.c_str(), &st) == 0;
}

// ---------------------------------------------------------------------------
// Unique names: eight hexadecimal digits from the clock, counted up past
// every name that is taken, so that names also follow the order of creation.

std::string CandidateName(const std::string& extension) {
  static std::uint32_t last = 0;
  const auto now = static_cast<std::uint32_t>(std::time(nullptr));
  last = std::max(now, last + 1);
  char digits[16];
  std::snprintf(digits, sizeof digits, "%08X", static_cast<unsigned>(last));
  return std::string(digits) + (extension.empty() ? "" : "." + extension);
}

std::string LowerAscii(std::string text) {
  for (char& ch : text) {
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  }
  return text;
}

// Taken under this name or in the other case the name could be written in.
bool NameTaken(const std::string& hostDir, const std::string& name) {
  return ExistsNoFollow(hostDir + name) || ExistsNoFollow(hostDir + LowerAscii(name));
}

std::string CleanExtension(const Text& extension) {
  std::string ext = Trim(extension);
  while (!ext.empty() && ext.front() == '.') ext.erase(ext.begin());
  return ext;
}

// dir as the caller wrote it, followed by the name.
Text JoinDosName(const Text& dir, const std::string& name) {
  if (dir.empty() || EndsWithSeparator(dir) || dir.back() == ':') return dir + name;
  const bool slashes = dir.find('/') != Text::npos && dir.find('\\') == Text::npos;
  return dir + (slashes ? "/" : "\\") + name;
}

Int16 HostDirectory(const Text& dir, std::string& hostDir) {
  const Int16 error = ResolvePath(dir.empty() ? Text(".") : dir, hostDir);
  if (error != 0) return error;
  if (hostDir.back() != '/') hostDir += '/';
  return DirectoryExists(hostDir) ? Int16{0} : kErrPathNotFound;
}

constexpr int kMaxNameAttempts = 1 << 20;

// Puts the finished file under the new name without replacing anything:
// 0 done, EEXIST the name is taken, else the errno.
int LinkWithoutReplacing(const std::string& from, const std::string& to) {
  if (::link(from.c_str(), to.c_str()) == 0) {
    ::unlink(from.c_str());
    return 0;
  }
  const int linkError = errno;
  if (linkError == EEXIST) return EEXIST;
  if (linkError != EPERM && linkError != ENOTSUP && linkError != ENOSYS && linkError != EMLINK &&
      linkError != EOPNOTSUPP) {
    return linkError;
  }
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  const int renameError = errno;
  if (renameError != EINVAL && renameError != ENOSYS) return renameError;
  // A file system with neither: a plain rename, after making sure the name
  // is free.  Only another station choosing the same name in the same
  // instant could be replaced.
  if (ExistsNoFollow(to)) return EEXIST;
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

// ---------------------------------------------------------------------------
// Directory listings.

bool WildMatch(const char* mask, const char* name) {
  const char* star = nullptr;
  const char* resume = nullptr;
  while (*name != '\0') {
    if (*mask == '*') {
      star = mask++;
      resume = name;
    } else if (*mask == '?' || *mask == *name) {
      ++mask;
      ++name;
    } else if (star != nullptr) {
      mask = star + 1;
      name = ++resume;
    } else {
      return false;
    }
  }
  while (*mask == '*') ++mask;
  return *mask == '\0';
}

std::vector<Text> MatchingNames(const Text& pattern) {
  std::vector<Text> names;
  Text mask = UpperCase(LastComponent(pattern));
  if (mask.empty() || mask == "*.*") mask = "*";  // "*.*" takes names without a dot too
  const Text dir = DirectoryPart(pattern);
  std::string hostDir = ".";
  if (!dir.empty() && ResolvePath(dir, hostDir) != 0) return names;
  DIR* handle = ::opendir(hostDir.c_str());
  if (handle == nullptr) return names;
  while (const dirent* entry = ::readdir(handle)) {
    const Text name = ProgramName(entry->d_name);
    // Names beginning with a dot are hidden on this platform (and include "." and "..").
    if (name.empty() || name.front() == '.') continue;
    if (WildMatch(mask.c_str(), UpperCase(name).c_str())) names.push_back(name);
  }
  ::closedir(handle);
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

void CloseAllFiles() { table().CloseAll(); }

int SyncFileForOutsideChange(const std::string& hostPath) {
  struct stat st {};
  if (::stat(hostPath.c_str(), &st) != 0) return 0;
  int error = 0;
  std::vector<CachedFile*> done;
  table().ForEachOn(st.st_dev, st.st_ino, [&](OpenEntry& entry) {
    if (entry.mode == kModeOutput) {
      if (const Int16 e = FlushOutput(entry); e != 0) error = e;
    } else if (entry.mode == kModeInput) {
      DropInput(entry);
    }
    if (entry.cache && std::find(done.begin(), done.end(), entry.cache.get()) == done.end()) {
      done.push_back(entry.cache.get());
      if (const Int16 e = entry.cache->Drop(); e != 0) error = e;
    }
  });
  return error;
}

long RecordLengthOf(short fileNumber) {
  const OpenEntry* entry = table().Find(fileNumber);
  return entry != nullptr && entry->mode == kModeRandom ? static_cast<long>(entry->recordLength) : 0;
}

}  // namespace runtime

using runtime::OpenEntry;
using runtime::table;

Int16 FreeFileNumber() {
  for (Int16 number = 1; number <= runtime::kMaxFileNumber; ++number) {
    if (!table().InUse(number)) return number;
  }
  return 0;
}

void OpenFile(const Text& name, Int16 mode, Int16 recordLength, Int16& fileNumber, Int16& error) {
  const Int16 number = FreeFileNumber();
  if (number == 0) {
    fileNumber = 0;
    error = kErrTooManyFiles;
    return;
  }
  error = runtime::OpenInto(name, mode, recordLength, number);
  fileNumber = error == 0 ? number : Int16{0};
}

void OpenFileAs(const Text& name, Int16 mode, Int16 recordLength, Int16 fileNumber, Int16& error) {
  if (fileNumber < 1 || fileNumber > runtime::kMaxFileNumber) {
    error = kErrBadFileNumber;
  } else if (table().InUse(fileNumber)) {
    error = kErrFileAlreadyOpen;
  } else {
    error = runtime::OpenInto(name, mode, recordLength, fileNumber);
  }
}

void CloseFile(Int16 fileNumber) {
  if (!table().InUse(fileNumber)) return;
  auto entry = table().Take(fileNumber);
  runtime::CloseEntry(*entry);
}

Long FileLength(Int16 fileNumber) {
  OpenEntry* entry = table().Find(fileNumber);
  if (entry == nullptr) return -1;
  std::int64_t size = 0;
  if (entry->memory) {
    size = std::ssize(*entry->memory);
  } else if (entry->cache) {
    size = entry->cache->size();
  } else if (entry->mode == kModeOutput) {
    size = entry->written + static_cast<std::int64_t>(entry->buffer.size());
  } else {
    struct stat st {};
    if (::fstat(entry->fd, &st) != 0) return -1;
    size = st.st_size;
  }
  return static_cast<Long>(std::min<std::int64_t>(size, INT32_MAX));
}

Int16 GetRecord(Int16 fileNumber, Long record, void* data) {
  OpenEntry* entry = table().Find(fileNumber);
  if (entry != nullptr && entry->memory && entry->mode != kModeInput && record >= 1) {
    // Bytes beyond the end read as zeros, as from the disk.
    std::memset(data, 0, static_cast<std::size_t>(entry->recordLength));
    runtime::CopyFromMemory(*entry->memory, (record - 1) * entry->recordLength, data, entry->recordLength);
    return 0;
  }
  if (entry == nullptr || !entry->cache) return kErrBadFileNumber;
  if (record < 1) return runtime::kErrBadRecordNumber;
  entry->cache->Read((record - 1) * entry->recordLength, static_cast<std::uint8_t*>(data), entry->recordLength);
  return entry->cache->TakeError();
}

Int16 PutRecord(Int16 fileNumber, Long record, const void* data) {
  OpenEntry* entry = table().Find(fileNumber);
  if (entry == nullptr || !entry->cache) return kErrBadFileNumber;
  if (record < 1) return runtime::kErrBadRecordNumber;
  return entry->cache->Write((record - 1) * entry->recordLength, static_cast<const std::uint8_t*>(data),
                             entry->recordLength);
}

Long ReadBytes(Int16 fileNumber, Long offset, void* data, Long size) {
  OpenEntry* entry = table().Find(fileNumber);
  if (entry == nullptr || offset < 0 || size < 0) return -1;
  if (entry->memory) return static_cast<Long>(runtime::CopyFromMemory(*entry->memory, offset, data, size));
  if (entry->cache) {
    const std::int64_t available = std::max<std::int64_t>(0, entry->cache->size() - offset);
    const std::int64_t count = std::min<std::int64_t>(size, available);
    entry->cache->Read(offset, static_cast<std::uint8_t*>(data), count);
    if (entry->cache->TakeError() != 0) return -1;
    return static_cast<Long>(count);
  }
  if (entry->mode != kModeInput) return -1;
  const ssize_t got = runtime::ReadSome(entry->fd, static_cast<std::uint8_t*>(data), static_cast<std::size_t>(size), offset);
  return got < 0 ? -1 : static_cast<Long>(got);
}

Int16 WriteBytes(Int16 fileNumber, Long offset, const void* data, Long size) {
  OpenEntry* entry = table().Find(fileNumber);
  if (entry == nullptr) return kErrBadFileNumber;
  if (offset < 0 || size < 0) return runtime::kErrBadRecordNumber;
  if (!entry->cache) return runtime::kErrBadFileMode;
  return entry->cache->Write(offset, static_cast<const std::uint8_t*>(data), size);
}

int ReadByte(Int16 fileNumber) {
  OpenEntry* entry = table().Find(fileNumber);
  if (entry == nullptr) return -2;
  const int byte = runtime::NextByte(*entry);
  if (byte >= 0) ++entry->position;
  return byte;
}

int PeekByte(Int16 fileNumber) {
  OpenEntry* entry = table().Find(fileNumber);
  return entry == nullptr ? -2 : runtime::NextByte(*entry);
}

Long ReadUntil(Int16 fileNumber, const Text& stops, Text& text, Long keep) {
  OpenEntry* entry = table().Find(fileNumber);
  if (entry == nullptr) return -2;
  const runtime::StopSet& isStop = runtime::StopSetOf(stops);
  const std::size_t room = keep > 0 ? static_cast<std::size_t>(keep) : 0;
  std::int64_t consumed = 0;
  for (;;) {
    const int byte = runtime::NextByte(*entry);
    if (byte == -1) break;
    if (byte < 0) return -2;
    if (isStop[static_cast<std::size_t>(byte)]) break;
    if (entry->mode == kModeInput) {
      consumed += runtime::TakeBufferedRun(*entry, isStop, text, room);
    } else {
      if (text.size() < room) text += static_cast<char>(byte);
      ++entry->position;
      ++consumed;
    }
  }
  return static_cast<Long>(std::min<std::int64_t>(consumed, INT32_MAX));
}

Int16 AtEndOfFile(Int16 fileNumber) {
  OpenEntry* entry = table().Find(fileNumber);
  if (entry == nullptr) return kTrue;
  return runtime::NextByte(*entry) == -1 ? kTrue : kFalse;
}

Int16 WriteText(Int16 fileNumber, const Text& text) {
  OpenEntry* entry = table().Find(fileNumber);
  if (entry == nullptr) return kErrBadFileNumber;
  if (entry->cache) {
    return entry->cache->Write(entry->cache->size(), reinterpret_cast<const std::uint8_t*>(text.data()),
                               static_cast<std::int64_t>(text.size()));
  }
  if (entry->mode != kModeOutput) return runtime::kErrBadFileMode;
  entry->buffer.insert(entry->buffer.end(), text.begin(), text.end());
  return entry->buffer.size() >= runtime::kStreamBuffer ? runtime::FlushOutput(*entry) : Int16{0};
}

Int16 WriteBuffers(Int16 fileNumber) {
  OpenEntry* entry = table().Find(fileNumber);
  if (entry == nullptr) return kErrBadFileNumber;
  if (entry->cache) return entry->cache->Flush();
  return entry->mode == kModeOutput ? runtime::FlushOutput(*entry) : Int16{0};
}

Int16 FlushFile(Int16 fileNumber) {
  if (const Int16 error = WriteBuffers(fileNumber); error != 0) return error;
  OpenEntry* entry = table().Find(fileNumber);
  const int fd = entry->cache ? entry->cache->fd() : entry->fd;
  if (entry->mode != kModeInput && ::fsync(fd) != 0) return runtime::ErrorFromErrno(errno, entry->hostPath);
  return 0;
}

Int16 TruncateFile(Int16 fileNumber, Long length) {
  OpenEntry* entry = table().Find(fileNumber);
  if (entry == nullptr) return kErrBadFileNumber;
  if (length < 0) return runtime::kErrBadRecordNumber;
  if (!entry->cache) return runtime::kErrBadFileMode;
  return entry->cache->Truncate(length);
}

int OsHandle(Int16 fileNumber) {
  OpenEntry* entry = table().Find(fileNumber);
  if (entry == nullptr) return -1;
  // Whoever reads the descriptor itself must find every byte written so far.
  if (entry->cache) {
    entry->cache->Flush();
    return entry->cache->fd();
  }
  if (entry->mode == kModeOutput) runtime::FlushOutput(*entry);
  return entry->fd;
}

Int16 FileExists(const Text& name) {
  if (runtime::IsMemoryName(name)) return runtime::MemoryFile(name) ? kTrue : kFalse;
  std::string host;
  if (runtime::ResolvePath(name, host) != 0) return kFalse;
  struct stat st {};
  return ::stat(host.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? kTrue : kFalse;
}

Int16 EntryExists(const Text& name) {
  std::string host;
  if (runtime::ResolvePath(name, host) != 0) return kFalse;
  struct stat st {};
  return ::stat(host.c_str(), &st) == 0 ? kTrue : kFalse;
}

Int16 DeleteFile(const Text& name) {
  if (runtime::HasWildcard(name)) return kErrBadFileName;
  std::string host;
  if (const Int16 error = runtime::ResolvePath(name, host); error != 0) return error;
  // A directory is refused by unlink itself (EISDIR, access denied); no
  // look at the name beforehand, which cost a second stat per deletion.
  return ::unlink(host.c_str()) == 0 ? Int16{0} : runtime::ErrorFromErrno(errno, host);
}

Int16 RenameFile(const Text& from, const Text& to) {
  std::string hostFrom;
  std::string hostTo;
  if (const Int16 error = runtime::ResolvePath(from, hostFrom); error != 0) return error;
  if (const Int16 error = runtime::ResolvePath(to, hostTo); error != 0) return error;
  if (!runtime::ExistsNoFollow(hostFrom)) return runtime::ErrorFromErrno(ENOENT, hostFrom);
  return ::rename(hostFrom.c_str(), hostTo.c_str()) == 0 ? Int16{0} : runtime::ErrorFromErrno(errno, hostTo);
}

Text FileNumberText(Int16 fileNumber) { return std::to_string(fileNumber); }

Text UniqueFileName(const Text& dir, const Text& extension) {
  std::string hostDir;
  if (runtime::HostDirectory(dir, hostDir) != 0) return {};
  const std::string ext = runtime::CleanExtension(extension);
  for (int attempt = 0; attempt < runtime::kMaxNameAttempts; ++attempt) {
    const std::string name = runtime::CandidateName(ext);
    if (runtime::NameTaken(hostDir, name)) continue;
    const int fd = ::open((hostDir + name).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) {
      ::close(fd);
      return runtime::JoinDosName(dir, name);
    }
    if (errno != EEXIST) return {};
  }
  return {};
}

Int16 PublishFile(const Text& tempName, const Text& dir, const Text& extension, Text& name) {
  std::string hostTemp;
  if (const Int16 error = runtime::ResolvePath(tempName, hostTemp); error != 0) return error;
  // What is published is the file itself, never a link put in its place.
  struct stat st {};
  if (::lstat(hostTemp.c_str(), &st) != 0) return runtime::ErrorFromErrno(errno, hostTemp);
  if (!S_ISREG(st.st_mode)) return kErrAccessDenied;
  std::string hostDir;
  if (const Int16 error = runtime::HostDirectory(dir, hostDir); error != 0) return error;
  const std::string ext = runtime::CleanExtension(extension);
  for (int attempt = 0; attempt < runtime::kMaxNameAttempts; ++attempt) {
    const std::string candidate = runtime::CandidateName(ext);
    if (runtime::NameTaken(hostDir, candidate)) continue;
    const int err = runtime::LinkWithoutReplacing(hostTemp, hostDir + candidate);
    if (err == EEXIST) continue;
    if (err != 0) return runtime::ErrorFromErrno(err, hostDir + candidate);
    name = runtime::JoinDosName(dir, candidate);
    return 0;
  }
  return kErrTooManyFiles;
}

Int16 CountFiles(const Text& pattern) {
  const auto names = runtime::MatchingNames(pattern);
  return static_cast<Int16>(std::min<std::size_t>(names.size(), INT16_MAX));
}

void ListFiles(const Text& pattern, std::vector<Text>& names) {
  names = runtime::MatchingNames(pattern);
  if (names.size() > INT16_MAX) names.resize(INT16_MAX);
}

void CopyPrecheck(const Text& source, const Text& destination, Int16& result) {
  std::string hostSource;
  std::string hostDestination;
  result = -1;
  if (runtime::ResolvePath(source, hostSource) != 0 || runtime::ResolvePath(destination, hostDestination) != 0) {
    return;
  }
  struct stat a {};
  struct stat b {};
  if (::stat(hostSource.c_str(), &a) == 0 && ::stat(hostDestination.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
      a.st_ino == b.st_ino) {
    result = 0;
  }
}
