// dirlisting.cpp - directory listings: the names in a directory that match a
// DOS mask, sorted.
#include <dirent.h>

#include <algorithm>
#include <vector>

#include "rtlib/rtlib.h"
#include "runtime/base/paths.h"

namespace runtime {
namespace {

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
}  // namespace runtime

Int16 CountFiles(const Text& pattern) {
  const auto names = runtime::MatchingNames(pattern);
  return static_cast<Int16>(std::min<std::size_t>(names.size(), INT16_MAX));
}

void ListFiles(const Text& pattern, std::vector<Text>& names) {
  names = runtime::MatchingNames(pattern);
  if (names.size() > INT16_MAX) names.resize(INT16_MAX);
}
