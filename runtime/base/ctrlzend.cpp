// ctrlzend.cpp - the text's end of open files, at a Ctrl-Z or the file's end (see ctrlzend.h).
//
// For each descriptor the library remembers how far from the file's start
// it has seen no Ctrl-Z, and whether the text ends there.  The knowledge is
// checked against the file's identity, size and change times on every use,
// and dropped when the descriptor is closed or the library writes to the
// file; a file changed while it is open is looked at anew from its start.
#include "runtime/base/ctrlzend.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

namespace runtime {
namespace {

constexpr std::uint8_t kEndOfText = 26;
// Reads of more than 128 KiB were several times slower per byte on the
// machines measured; 64 KiB stays in the cache beside the viewer's blocks.
constexpr Long kScanChunk = 64 * 1024;

bool SameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

struct Known {
  int fd = -1;
  struct stat stamp {};
  Long size = 0;
  Long reach = 0;  // no Ctrl-Z before this offset
  bool ends = false;

  bool Describes(const struct stat& st) const {
    return st.st_dev == stamp.st_dev && st.st_ino == stamp.st_ino && st.st_size == stamp.st_size &&
           SameTime(st.st_mtim, stamp.st_mtim) && SameTime(st.st_ctim, stamp.st_ctim);
  }

  void Restart(const struct stat& st) {
    stamp = st;
    size = static_cast<Long>(std::min<off_t>(std::max<off_t>(st.st_size, 0), INT32_MAX));
    reach = 0;
    ends = size == 0;
  }

  // What the bytes read at offset show of the text beyond what is known.
  void Learn(Long offset, const std::uint8_t* data, Long count) {
    if (ends || offset > reach || offset + count <= reach) return;
    const Long from = reach - offset;
    const void* mark = std::memchr(data + from, kEndOfText, static_cast<std::size_t>(count - from));
    if (mark != nullptr) {
      reach = offset + static_cast<Long>(static_cast<const std::uint8_t*>(mark) - data);
      ends = true;
      return;
    }
    reach = offset + count;
    if (reach >= size) {
      reach = size;
      ends = true;
    }
  }

  TextExtent Extent() const { return TextExtent{reach, ends}; }
};

std::array<Known, 8> g_known{};
std::size_t g_nextSlot = 0;

Long ReadAt(int fd, std::uint8_t* data, Long size, Long offset) {
  Long got = 0;
  while (got < size) {
    const ssize_t done = ::pread(fd, data + got, static_cast<std::size_t>(size - got), off_t{offset} + got);
    if (done < 0 && errno == EINTR) continue;
    if (done < 0) return -1;
    if (done == 0) break;
    got += static_cast<Long>(done);
  }
  return got;
}

// The knowledge of fd, begun anew when the file is not the one it describes;
// nullptr when fd is no open file.
Known* KnownOf(int fd) {
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0) return nullptr;
  for (Known& known : g_known) {
    if (known.fd != fd) continue;
    if (!known.Describes(st)) known.Restart(st);
    return &known;
  }
  auto free = std::find_if(g_known.begin(), g_known.end(), [](const Known& k) { return k.fd < 0; });
  Known& slot = free != g_known.end() ? *free : g_known[g_nextSlot++ % g_known.size()];
  slot.fd = fd;
  slot.Restart(st);
  return &slot;
}

void LookAhead(Known& known, Long atLeast) {
  static std::vector<std::uint8_t> chunk;
  while (!known.ends && known.reach < atLeast) {
    chunk.resize(static_cast<std::size_t>(kScanChunk));
    const Long want = std::min<Long>(kScanChunk, known.size - known.reach);
    const Long got = ReadAt(known.fd, chunk.data(), want, known.reach);
    if (got <= 0) {
      // Unreadable or gone: the text ends where it could be read.
      known.ends = true;
      return;
    }
    known.Learn(known.reach, chunk.data(), got);
  }
}

}  // namespace

TextExtent TextExtentOf(int fd, Long atLeast) {
  Known* known = KnownOf(fd);
  if (known == nullptr) return TextExtent{0, true};
  LookAhead(*known, atLeast);
  return known->Extent();
}

Long ReadTextAt(int fd, Long offset, std::uint8_t* data, Long size) {
  Known* known = KnownOf(fd);
  if (known == nullptr || offset < 0 || size < 0) return -1;
  LookAhead(*known, offset);
  if (known->ends && known->reach <= offset) return 0;
  const Long got = ReadAt(fd, data, size, offset);
  if (got < 0) return -1;
  known->Learn(offset, data, got);
  return known->ends ? std::min(got, known->reach - offset) : got;
}

void ForgetTextOf(int fd) {
  for (Known& known : g_known) {
    if (known.fd == fd) known = Known{};
  }
}

}  // namespace runtime

Long TextReach(Int16 fileNumber, Long upTo) {
  const int fd = OsHandle(fileNumber);
  if (fd < 0) return 0;
  return std::min(runtime::TextExtentOf(fd, upTo).reach, upTo);
}
