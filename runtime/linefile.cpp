// linefile.cpp - a small text file read whole, as its lines.
#include "runtime/linefile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace runtime {
namespace {

// Appends block by block until read reports the end with 0. On failure text keeps the part already
// read, which the caller throws away.
bool ReadAll(int fd, std::string& text) {
  char block[8192];
  for (;;) {
    const ssize_t got = ::read(fd, block, sizeof block);
    if (got == 0) return true;
    if (got < 0) {
      // A signal came before any byte was read, so trying again loses nothing.
      if (errno == EINTR) continue;
      return false;
    }
    text.append(block, static_cast<std::size_t>(got));
  }
}

}  // namespace

bool ReadFileLines(const std::string& path, std::vector<std::string>& lines, int& openError) {
  lines.clear();
  openError = 0;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    openError = errno;
    return false;
  }
  std::string text;
  // The result is kept so that the descriptor is closed on both outcomes.
  const bool read = ReadAll(fd, text);
  ::close(fd);
  if (!read) return false;
  std::size_t start = 0;
  // "a\n\nb" gives "a", "" and "b". "a\n" gives only "a", because start then equals the size, and
  // an empty file gives no lines.
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    if (end == std::string::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return true;
}

}  // namespace runtime
