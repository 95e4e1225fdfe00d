// memfiles.cpp - files held in memory for the tests and fuzz targets (see
// memfiles.h).
#include "runtime/base/memfiles.h"

#include <algorithm>
#include <cstring>
#include <map>

namespace runtime {
namespace {

constexpr std::size_t kPrefixLength = sizeof kMemoryDirectory - 1;

std::map<std::string, std::shared_ptr<const std::string>>& files() {
  static std::map<std::string, std::shared_ptr<const std::string>> memory;
  return memory;
}

// The file name below the directory, in capitals.
std::string KeyOf(const std::string& name) {
  // Callers check IsMemoryName first: substr throws when the name is shorter than the prefix.
  std::string key = name.substr(kPrefixLength);
  for (char& ch : key) {
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
  }
  return key;
}

}  // namespace

bool IsMemoryName(const std::string& name) {
  // The directory alone, with no file name after it, is refused. The prefix must match in case;
  // only the part after it is folded by KeyOf.
  return name.size() > kPrefixLength && name.compare(0, kPrefixLength, kMemoryDirectory) == 0;
}

void PutMemoryFile(const std::string& name, std::string_view bytes) {
  if (!IsMemoryName(name)) return;
  files()[KeyOf(name)] = std::make_shared<const std::string>(bytes);
}

// Only the map's references go; bytes a reader still holds through its shared_ptr live until it
// lets go.
void ForgetMemoryFiles() { files().clear(); }

std::shared_ptr<const std::string> MemoryFile(const std::string& name) {
  if (!IsMemoryName(name)) return nullptr;
  const auto found = files().find(KeyOf(name));
  return found == files().end() ? nullptr : found->second;
}

std::int64_t CopyFromMemory(const std::string& bytes, std::int64_t offset, void* out, std::int64_t size) {
  const auto length = static_cast<std::int64_t>(bytes.size());
  // After these checks length - offset is at least 1, and offset + size, which could overflow, is
  // never formed. With 10 bytes, offset 8 and size 5, the count is min(5, 2) = 2.
  if (offset < 0 || size <= 0 || offset >= length) return 0;
  const std::int64_t count = std::min(size, length - offset);
  std::memcpy(out, bytes.data() + offset, static_cast<std::size_t>(count));
  return count;
}

}  // namespace runtime
