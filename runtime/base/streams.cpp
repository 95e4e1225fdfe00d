// streams.cpp - the sequential reads and writes of the file table's numbers:
// the read-ahead of sequential input, the collected bytes of sequential
// output, and the byte-wise reads every number offers.
#include "runtime/base/streams.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "runtime/base/hostfiles.h"
#include "runtime/base/memfiles.h"

namespace runtime {

Int16 FlushOutput(OpenEntry& entry) {
  if (entry.buffer.empty()) return 0;
  const int err = WriteAll(entry.fd, entry.buffer.data(), entry.buffer.size(), entry.written);
  if (err != 0) return ErrorFromErrno(err, entry.hostPath);
  entry.written += static_cast<std::int64_t>(entry.buffer.size());
  entry.buffer.clear();
  return 0;
}

void DropInput(OpenEntry& entry) {
  entry.buffer.clear();
  entry.bufferBase = entry.position;
}

namespace {

constexpr std::size_t kStreamBuffer = 64 * 1024;

// Sequential input: make the byte at position available; false at the end.
bool FillInput(OpenEntry& entry, int& error) {
  const std::int64_t offset = entry.position - entry.bufferBase;
  if (offset >= 0 && offset < static_cast<std::int64_t>(entry.buffer.size())) return true;
  // The bytes are read over at once: not cleared first (ReadAhead), so the
  // pages a short file does not reach are never touched.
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

}  // namespace
}  // namespace runtime

using runtime::OpenEntry;
using runtime::table;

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

Long ReadBlock(Int16 fileNumber, void* data, Long size) {
  OpenEntry* entry = table().Find(fileNumber);
  if (entry == nullptr || entry->mode != kModeInput || size < 0) return -2;
  std::int64_t taken = 0;
  if (entry->memory) {
    taken = runtime::CopyFromMemory(*entry->memory, entry->position, data, size);
  } else {
    auto* out = static_cast<std::uint8_t*>(data);
    // What the read-ahead holds first; the rest straight from the platform.
    const std::int64_t within = entry->position - entry->bufferBase;
    if (within >= 0 && within < std::ssize(entry->buffer)) {
      taken = std::min<std::int64_t>(size, std::ssize(entry->buffer) - within);
      std::memcpy(out, entry->buffer.data() + within, static_cast<std::size_t>(taken));
    }
    if (taken < size) {
      const ssize_t got =
          runtime::ReadSome(entry->fd, out + taken, static_cast<std::size_t>(size - taken), entry->position + taken);
      if (got < 0) return -2;
      taken += got;
    }
  }
  entry->position += taken;
  return static_cast<Long>(taken);
}

Long ReadBlockAt(Int16 fileNumber, std::int64_t offset, void* data, Long size) {
  const OpenEntry* entry = table().Find(fileNumber);
  if (entry == nullptr || entry->mode != kModeInput || size < 0 || offset < 0) return -2;
  if (entry->memory) return static_cast<Long>(runtime::CopyFromMemory(*entry->memory, offset, data, size));
  const ssize_t got =
      runtime::ReadSome(entry->fd, static_cast<std::uint8_t*>(data), static_cast<std::size_t>(size), offset);
  return got < 0 ? -2 : static_cast<Long>(got);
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
