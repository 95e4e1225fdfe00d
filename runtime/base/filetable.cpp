// filetable.cpp - the library's file table: file numbers 1..255 over platform
// files, opened for random (1), sequential input (2), sequential output (3)
// or binary (4) access.  Random and binary numbers share the block cache of
// their platform file (blockcache.h); the sequential ones have their own
// buffers (streams.h).  FileLength counts what was written but is still in
// the buffers.
#include "runtime/base/filetable.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "runtime/base/files.h"
#include "runtime/base/hostfiles.h"
#include "runtime/base/memfiles.h"
#include "runtime/base/paths.h"
#include "runtime/base/streams.h"
#include "runtime/base/ctrlzend.h"

namespace runtime {

namespace {

Int16 CloseEntry(OpenEntry& entry) {
  Int16 error = 0;
  if (entry.mode == kModeOutput) error = FlushOutput(entry);
  if (entry.cache) error = entry.cache->Flush();
  entry.cache.reset();  // the last number on the file closes its descriptor
  if (entry.fd >= 0) {
    ForgetTextOf(entry.fd);
    ::close(entry.fd);
  }
  entry.fd = -1;
  return error;
}

// A child made by fork must not write its copy of the parent's buffers into
// the parent's files when it ends.
void ForgetFilesInChild() { table().ForgetAll(); }

const bool kForkHandled = (::pthread_atfork(nullptr, nullptr, &ForgetFilesInChild), true);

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
    case kModeRandomNoLink: return ::open(host.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    case kModeRandomNew: {
      const int fd = ::open(host.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
      if (fd < 0 && errno == EEXIST) errno = EACCES;
      return fd;
    }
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
  if (mode == kModeOutput || mode == kModeRandomNew) return kErrAccessDenied;
  auto entry = std::make_unique<OpenEntry>();
  entry->mode = mode == kModeRandomNoLink || mode == kModeRandomNew ? kModeRandom : mode;
  entry->recordLength = recordLength > 0 ? recordLength : kDefaultRecordLength;
  entry->hostPath = name;
  if (mode == kModeInput) entry->buffer.assign(bytes->begin(), bytes->end());
  entry->memory = std::move(bytes);
  table().Put(number, std::move(entry));
  return 0;
}

Int16 OpenInto(const Text& name, Int16 mode, Int16 recordLength, Int16 number) {
  if (mode < kModeRandom || mode > kModeRandomNew) return kErrBadFileMode;
  if (HasWildcard(name)) return kErrBadFileName;
  if (IsMemoryName(name)) return OpenMemoryInto(name, mode, recordLength, number);
  std::string host;
  bool missing = false;
  if (const Int16 error = ResolvePath(name, host, missing); error != 0) return error;
  if (EndsWithSeparator(host)) return DirectoryExists(host) ? kErrAccessDenied : kErrPathNotFound;
  // Numbers already open on this file must not hold back bytes from the new
  // one, nor write stale ones over a truncation.
  struct stat before {};
  std::shared_ptr<CachedFile> existing;
  if (!missing && ::stat(host.c_str(), &before) == 0) existing = table().CacheOf(before.st_dev, before.st_ino);
  if (existing) existing->Flush();
  bool writable = false;
  const int fd = OpenDescriptor(host, mode, writable);
  if (fd < 0) return ErrorFromErrno(errno, host);
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return kErrAccessDenied;  // a directory, a FIFO or a device is no file
  }
  // Reads of a regular file wait for the disk as they always do.  None of
  // the opens asks for another status flag (O_APPEND, O_DIRECT, ...), so
  // nothing else is cleared with it.
  ::fcntl(fd, F_SETFL, 0);
  auto entry = std::make_unique<OpenEntry>();
  entry->mode = mode == kModeRandomNoLink || mode == kModeRandomNew ? kModeRandom : mode;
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

}  // namespace

void FileTable::ForgetAll() {
  for (auto& entry : entries_) {
    if (!entry) continue;
    if (entry->cache) entry->cache->Abandon();
    entry->buffer.clear();
    CloseEntry(*entry);
    entry.reset();
  }
}

void FileTable::CloseAll() {
  for (auto& entry : entries_) {
    if (entry) CloseEntry(*entry);
    entry.reset();
  }
}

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

Int16 PutRecords(Int16 fileNumber, Long first, Long count, const void* data) {
  OpenEntry* entry = table().Find(fileNumber);
  if (entry == nullptr || !entry->cache) return kErrBadFileNumber;
  if (first < 1 || count < 0) return runtime::kErrBadRecordNumber;
  return entry->cache->WriteThrough(std::int64_t{first - 1} * entry->recordLength,
                                    static_cast<const std::uint8_t*>(data), std::int64_t{count} * entry->recordLength);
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
  const ssize_t got =
      runtime::ReadSome(entry->fd, static_cast<std::uint8_t*>(data), static_cast<std::size_t>(size), offset);
  return got < 0 ? -1 : static_cast<Long>(got);
}

Int16 WriteBytes(Int16 fileNumber, Long offset, const void* data, Long size) {
  OpenEntry* entry = table().Find(fileNumber);
  if (entry == nullptr) return kErrBadFileNumber;
  if (offset < 0 || size < 0) return runtime::kErrBadRecordNumber;
  if (!entry->cache) return runtime::kErrBadFileMode;
  return entry->cache->Write(offset, static_cast<const std::uint8_t*>(data), size);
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

Text FileNumberText(Int16 fileNumber) { return std::to_string(fileNumber); }
