// filenames.cpp - files by name: existence, deletion, renaming, and whether
// two names are the same file.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "rtlib/rtlib.h"
#include "runtime/base/hostfiles.h"
#include "runtime/base/memfiles.h"
#include "runtime/base/paths.h"

// True only for a regular file or a name held in memory; stat follows links, so a link to a
// regular file counts, while a directory or a dangling link does not.
Int16 FileExists(const Text& name) {
  if (runtime::IsMemoryName(name)) return runtime::MemoryFile(name) ? kTrue : kFalse;
  std::string host;
  bool missing = false;
  if (runtime::ResolvePath(name, host, missing) != 0 || missing) return kFalse;
  struct stat st {};
  return ::stat(host.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? kTrue : kFalse;
}

// Unlike FileExists, this accepts whatever stat can reach, directories and devices included.
Int16 EntryExists(const Text& name) {
  std::string host;
  bool missing = false;
  if (runtime::ResolvePath(name, host, missing) != 0 || missing) return kFalse;
  struct stat st {};
  return ::stat(host.c_str(), &st) == 0 ? kTrue : kFalse;
}

Int16 DeleteFile(const Text& name) {
  // A pattern is refused before it is resolved, so one call removes at most one entry.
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
  // The source is checked first so that its absence is judged by its own directory; a later ENOENT
  // from rename is then judged by the target's. lstat lets a dangling link be renamed too.
  if (!runtime::ExistsNoFollow(hostFrom)) return runtime::ErrorFromErrno(ENOENT, hostFrom);
  return ::rename(hostFrom.c_str(), hostTo.c_str()) == 0 ? Int16{0} : runtime::ErrorFromErrno(errno, hostTo);
}

void CopyPrecheck(const Text& source, const Text& destination, Int16& result) {
  std::string hostSource;
  std::string hostDestination;
  // -1 stands unless both names prove to be one file, so an unresolved or absent name also leaves
  // -1.
  result = -1;
  if (runtime::ResolvePath(source, hostSource) != 0 || runtime::ResolvePath(destination, hostDestination) != 0) {
    return;
  }
  struct stat a {};
  struct stat b {};
  // Inode numbers are unique only within one device, so both must match; hard links and symbolic
  // links to one file give 0.
  if (::stat(hostSource.c_str(), &a) == 0 && ::stat(hostDestination.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
      a.st_ino == b.st_ino) {
    result = 0;
  }
}
