// linefile.cpp - a small file read whole, as its bytes or its lines.
#include "runtime/base/linefile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace runtime {
namespace {

bool ReadAll(int fd, std::string& text) {
  char block[8192];
  for (;;) {
    const ssize_t got = ::read(fd, block, sizeof block);
    if (got == 0) return true;
    if (got < 0) {
      // A signal that arrives before any byte was read ends the call with EINTR; nothing is lost,
      // so the read is simply repeated.
      if (errno == EINTR) continue;
      return false;
    }
    text.append(block, static_cast<std::size_t>(got));
  }
}

}  // namespace

bool ReadWholeFile(const std::string& path, std::string& bytes, int& openError) {
  bytes.clear();
  openError = 0;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    openError = errno;
    return false;
  }
  // When reading fails midway, bytes keeps what came before the failure and openError stays 0,
  // which tells this case from a failed open.
  const bool read = ReadAll(fd, bytes);
  ::close(fd);
  return read;
}

bool ReadFileLines(const std::string& path, std::vector<std::string>& lines, int& openError) {
  lines.clear();
  std::string text;
  if (!ReadWholeFile(path, text, openError)) return false;
  std::size_t start = 0;
  // "a\n\nb" gives "a", "" and "b"; "a\n" gives "a" alone, since start then equals the size. An
  // empty file gives no lines, yet true.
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
