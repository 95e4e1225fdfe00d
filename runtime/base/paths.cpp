// paths.cpp - DOS-style names to platform paths (see paths.h).
//
// Rules:
// - "C:" (any case) maps to the --drive directory of that letter; a letter
//   without one is an invalid drive.  "C:\X" and "C:X" both start there.
// - A leading separator without a drive starts at the platform's root; any
//   other name is relative to the current directory.  The library's own
//   directories are such host paths.  A document named without a drive is
//   put on the current drive first (OnCurrentDrive), as DOS would: where
//   drives are mapped, a line's "\X" or "/etc/x" never reaches past them.
// - "\" and "/" separate; doubled separators count once; a trailing one stays.
// - "." is dropped and ".." takes back the component before it, by the name
//   as written, as on DOS.  At the start of a drive or of the platform's root
//   ".." stays there: a name on a drive never leaves that drive's directory.
//   A relative name keeps its leading ".." (the current directory's parent).
// - The path as written is tried first (one stat when it exists).  Otherwise
//   each component that does not exist as written is looked for without
//   regard to case in its parent; the first that is found nowhere ends the
//   search and it and the rest stay as written (a file about to be created).
// - Such a look-up reads the whole directory.  While listings are held
//   (HoldDirectoryListings), each directory is read once, at its first
//   look-up, and its listing answers the later ones, for names as written
//   too (a directory that cannot be read is still asked name by name); a
//   name's directory that is there as written takes one stat per hold, and
//   the directories above it are not read.  The listings are dropped when
//   the last hold ends.  Nothing is kept beyond one operation: other
//   stations and programs change the directories in between.
// - Names are code page 437 inside the program and UTF-8 on this platform's
//   disks: a name with accented letters is found in either form, one about
//   to be created is written in UTF-8, and listings give code page 437.
#include "runtime/base/paths.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "rtlib/rtlib.h"
#include "runtime/base/config.h"
#include "runtime/base/cp437.h"

namespace runtime {
namespace {

constexpr std::int16_t kOk = 0;

bool Exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.empty() ? "." : path.c_str(), &st) == 0;
}

std::string WithSlash(const std::string& dir) { return dir.empty() || dir.back() != '/' ? dir + '/' : dir; }

bool HasDrive(const std::string& name) {
  return name.size() >= 2 && name[1] == ':' && std::isalpha(static_cast<unsigned char>(name[0]));
}

std::vector<std::string> SplitComponents(const std::string& rest) {
  std::vector<std::string> parts;
  std::string part;
  for (char ch : rest) {
    if (IsSeparator(ch)) {
      if (!part.empty()) parts.push_back(part);
      part.clear();
    } else {
      part += ch;
    }
  }
  if (!part.empty()) parts.push_back(part);
  return parts;
}

// The components with "." and ".." worked in; rooted: ".." at the start
// stays at the root instead of being kept.
std::vector<std::string> WithoutDots(const std::vector<std::string>& parts, bool rooted) {
  std::vector<std::string> kept;
  for (const std::string& part : parts) {
    if (part == ".") continue;
    if (part != "..") {
      kept.push_back(part);
    } else if (!kept.empty() && kept.back() != "..") {
      kept.pop_back();
    } else if (!rooted) {
      kept.push_back(part);
    }
  }
  return kept;
}

std::string Join(const std::string& root, const std::vector<std::string>& parts, std::size_t count) {
  std::string path = root;
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) path += '/';
    path += parts[i];
  }
  return path;
}

bool HasHighBytes(const std::string& text) {
  for (char ch : text) {
    if (static_cast<unsigned char>(ch) >= 0x80) return true;
  }
  return false;
}

// The component as this platform writes it.
std::string HostForm(const std::string& component) {
  return HasHighBytes(component) ? Cp437ToUtf8(component) : component;
}

// What one directory holds: its names as on the disk, and by their folded
// program names the smallest host name of those that fold alike.  A
// directory that cannot be read lists nothing.
struct Listing {
  bool read = false;
  std::unordered_set<std::string> names;
  std::unordered_map<std::string, std::string> folded;
};

Listing ReadListing(const std::string& dir) {
  Listing listing;
  DIR* handle = ::opendir(dir.empty() ? "." : dir.c_str());
  if (handle == nullptr) return listing;
  listing.read = true;
  while (const dirent* entry = ::readdir(handle)) {
    const std::string candidate = entry->d_name;
    listing.names.insert(candidate);
    auto [known, added] = listing.folded.try_emplace(UpperCase(ProgramName(candidate)), candidate);
    if (!added && candidate < known->second) known->second = candidate;
  }
  ::closedir(handle);
  return listing;
}

int listingHolds = 0;
std::unordered_map<std::string, Listing> heldListings;  // by the directory as the look-up names it
// While listings are held: whether a name's directory, as written, is there.
std::unordered_map<std::string, bool> heldParents;

// While listings are held, a name whose directory is there as written is
// looked up in that directory's listing alone, as without a hold: the
// directories above it are neither read nor asked again.
bool HeldParentExists(const std::string& parent) {
  const auto [known, added] = heldParents.try_emplace(parent, false);
  if (added) known->second = Exists(parent);
  return known->second;
}

// The held listing of dir, read at its first use; none while nothing is held.
const Listing* HeldListing(const std::string& dir) {
  if (listingHolds == 0) return nullptr;
  auto held = heldListings.find(dir);
  if (held == heldListings.end()) held = heldListings.emplace(dir, ReadListing(dir)).first;
  return &held->second;
}

// The entry of dir whose name equals want without regard to case; the
// smallest such name when the directory holds several.  Empty when none.
std::string FindNoCase(const Listing& listing, const std::string& want) {
  const auto found = listing.folded.find(UpperCase(want));
  return found == listing.folded.end() ? std::string() : found->second;
}

// True, with next set, when the part stands in the directory base as
// written or in this platform's form of it.  A held listing answers without
// a look at the disk, unless the directory could not be read (it may still
// be passed through).
bool ExistsAsWritten(const std::string& base, const std::string& part, const Listing* held, bool knownMissing,
                     std::string& next) {
  const std::string hostForm = HostForm(part);
  if (held != nullptr && held->read) {
    if (held->names.contains(part)) return (next = base + part), true;
    return hostForm != part && held->names.contains(hostForm) && ((next = base + hostForm), true);
  }
  if (!knownMissing && Exists(next = base + part)) return true;
  return hostForm != part && Exists(next = base + hostForm);
}

// Resolves parts[from..] below base (an existing directory, written with a
// trailing "/" or empty for the current directory); the part numbered
// missing is already known not to exist as written.
std::string ResolveBelow(std::string base, const std::vector<std::string>& parts, std::size_t from,
                         std::size_t missing = SIZE_MAX, bool* notFound = nullptr) {
  for (std::size_t i = from; i < parts.size(); ++i) {
    const std::string& part = parts[i];
    std::string next = base + part;
    const Listing* held = part == "." || part == ".." ? nullptr : HeldListing(base);
    if (part != "." && part != ".." && !ExistsAsWritten(base, part, held, i == missing, next)) {
      const std::string found = held != nullptr ? FindNoCase(*held, part) : FindNoCase(ReadListing(base), part);
      if (found.empty()) {
        // Nothing further down can exist: keep the rest as written.
        if (notFound != nullptr) *notFound = true;
        std::vector<std::string> rest;
        for (std::size_t k = i; k < parts.size(); ++k) rest.push_back(HostForm(parts[k]));
        return base + Join("", rest, rest.size());
      }
      next = base + found;
    }
    base = (i + 1 < parts.size()) ? next + "/" : next;
  }
  return base;
}

}  // namespace

bool IsSeparator(char ch) { return ch == '\\' || ch == '/'; }

bool EndsWithSeparator(const std::string& name) { return !name.empty() && IsSeparator(name.back()); }

std::string DirectoryPart(const std::string& name) {
  for (std::size_t i = name.size(); i > 0; --i) {
    if (IsSeparator(name[i - 1])) return name.substr(0, i);
  }
  return HasDrive(name) ? name.substr(0, 2) : std::string();
}

std::string LastComponent(const std::string& name) { return name.substr(DirectoryPart(name).size()); }

std::string ProgramName(const std::string& hostName) {
  if (!HasHighBytes(hostName)) return hostName;
  const std::string cp437 = Utf8ToCp437(hostName);
  // Only a name that is UTF-8 through and through was written that way.
  return Cp437ToUtf8(cp437) == hostName ? cp437 : hostName;
}

// The directory from the root, its "." and ".." taken away by name as the
// path reads (a link is not followed).  By hand rather than through
// std::filesystem, which would bring the C++ library's locales into every
// tool for this one call.  When the working directory is unknown, the name
// as given.
std::string AbsoluteDirectory(const std::string& dir) {
  std::string path = dir.empty() ? std::string(".") : dir;
  if (path.front() != '/') {
    char cwd[PATH_MAX];
    if (::getcwd(cwd, sizeof cwd) == nullptr) return dir.empty() || dir.back() != '/' ? dir + '/' : dir;
    path = std::string(cwd) + '/' + path;
  }
  std::vector<std::string> parts;
  for (std::size_t start = 0; start <= path.size();) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    const std::string part = path.substr(start, end - start);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  std::string normal = "/";
  for (const std::string& part : parts) normal += part + '/';
  return normal;
}

char CurrentDrive() {
  const Config& c = config();
  if (c.currentDrive == "/") return '/';
  if (c.currentDrive.size() == 1 && c.drives.contains(c.currentDrive[0])) return c.currentDrive[0];
  const std::string envelope = WithSlash(c.envelopeDir);
  char found = 0;
  std::size_t deepest = 0;
  for (const auto& [letter, dir] : c.drives) {
    if (dir.empty()) continue;
    const std::string root = WithSlash(dir);
    if (envelope.starts_with(root) && root.size() > deepest) {
      found = letter;
      deepest = root.size();
    }
  }
  if (found != 0) return found;
  for (const auto& [letter, dir] : c.drives) {
    if (!dir.empty()) return letter;
  }
  return '/';
}

std::string OnCurrentDrive(const std::string& name) {
  if (name.empty() || HasDrive(name)) return name;
  const char drive = CurrentDrive();
  return drive == '/' ? name : std::string(1, drive) + ':' + name;
}

std::string DriveDirectory(const std::string& name) {
  const std::string onDrive = OnCurrentDrive(name);
  if (!HasDrive(onDrive)) return "/";
  const auto& drives = config().drives;
  const auto mapping = drives.find(static_cast<char>(std::toupper(static_cast<unsigned char>(onDrive[0]))));
  return mapping == drives.end() || mapping->second.empty() ? std::string() : WithSlash(mapping->second);
}

std::int16_t ResolvePath(const std::string& name, std::string& hostPath) {
  bool missing = false;
  return ResolvePath(name, hostPath, missing);
}

std::int16_t ResolvePath(const std::string& name, std::string& hostPath, bool& missing) {
  missing = false;
  if (name.empty()) return kErrBadFileName;
  for (char ch : name) {
    if (static_cast<unsigned char>(ch) < 32) return kErrBadFileName;
  }
  std::string root;
  std::string rest = name;
  if (HasDrive(name)) {
    const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
    const auto& drives = config().drives;
    const auto mapping = drives.find(letter);
    if (mapping == drives.end() || mapping->second.empty()) return kErrInvalidDrive;
    root = mapping->second;
    if (root.back() != '/') root += '/';
    rest = name.substr(2);
  } else if (IsSeparator(name.front())) {
    root = "/";
  }
  const std::vector<std::string> written = SplitComponents(rest);
  const std::vector<std::string> parts = WithoutDots(written, !root.empty());
  // "X\.." names a directory as "X\" does.
  const bool namesDirectory =
      EndsWithSeparator(rest) || (!written.empty() && (written.back() == "." || written.back() == ".."));
  const std::string trailing = (namesDirectory && !parts.empty()) ? "/" : "";
  const std::string asWritten = Join(root, parts, parts.size());
  if (parts.empty()) {
    hostPath = root.empty() ? std::string("./") : root;
    return kOk;
  }
  // While listings are held they answer for every component, as written or
  // not: no look at the disk per name, one per directory.
  if (listingHolds > 0) {
    const std::string parent = Join(root, parts, parts.size() - 1);
    hostPath = (parts.size() > 1 && HeldParentExists(parent) ? ResolveBelow(parent + "/", parts, parts.size() - 1)
                                                             : ResolveBelow(root, parts, 0)) +
               trailing;
    return kOk;
  }
  if (Exists(asWritten)) {
    hostPath = asWritten + trailing;
    return kOk;
  }
  // A new file in an existing directory is the common case: one more stat.
  // No listing is held here: a name not found was looked for on the disk.
  const std::string parent = Join(root, parts, parts.size() - 1);
  if (parts.size() > 1 && Exists(parent)) {
    hostPath = ResolveBelow(parent + "/", parts, parts.size() - 1, parts.size() - 1, &missing) + trailing;
  } else {
    hostPath = ResolveBelow(root, parts, 0, SIZE_MAX, &missing) + trailing;
  }
  return kOk;
}

}  // namespace runtime

void HoldDirectoryListings() { ++runtime::listingHolds; }

void ReleaseDirectoryListings() {
  if (runtime::listingHolds > 0 && --runtime::listingHolds == 0) {
    runtime::heldListings.clear();
    runtime::heldParents.clear();
  }
}

std::string HostPath(const Text& name) {
  std::string host;
  return runtime::ResolvePath(name, host) == 0 ? host : std::string();
}

Text OnCurrentDrive(const Text& name) { return runtime::OnCurrentDrive(name); }

std::string DriveDirectory(const Text& name) { return runtime::DriveDirectory(name); }
