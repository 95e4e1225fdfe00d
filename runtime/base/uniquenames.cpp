// uniquenames.cpp - new files under names no file has: eight hexadecimal
// digits from the clock, counted up past every name that is taken, so that
// names also follow the order of creation.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>

#include "rtlib/rtlib.h"
#include "runtime/base/hostfiles.h"
#include "runtime/base/paths.h"

namespace runtime {
namespace {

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

}  // namespace
}  // namespace runtime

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

Int16 PublishFileWithCompanion(const Text& tempName, const Text& companionTemp, const Text& companionExtension,
                               const Text& dir, const Text& extension, Text& name) {
  std::string hostTemp, hostCompanion;
  if (const Int16 error = runtime::ResolvePath(tempName, hostTemp); error != 0) return error;
  if (const Int16 error = runtime::ResolvePath(companionTemp, hostCompanion); error != 0) return error;
  struct stat st {};
  for (const std::string* file : {&hostTemp, &hostCompanion}) {
    if (::lstat(file->c_str(), &st) != 0) return runtime::ErrorFromErrno(errno, *file);
    if (!S_ISREG(st.st_mode)) return kErrAccessDenied;
  }
  std::string hostDir;
  if (const Int16 error = runtime::HostDirectory(dir, hostDir); error != 0) return error;
  const std::string ext = runtime::CleanExtension(extension);
  const std::string companionExt = runtime::CleanExtension(companionExtension);
  for (int attempt = 0; attempt < runtime::kMaxNameAttempts; ++attempt) {
    const std::string candidate = runtime::CandidateName(ext);
    const std::string companion = candidate.substr(0, candidate.size() - ext.size()) + companionExt;
    if (runtime::NameTaken(hostDir, candidate) || runtime::NameTaken(hostDir, companion)) continue;
    int err = runtime::LinkWithoutReplacing(hostCompanion, hostDir + companion);
    if (err == EEXIST) continue;
    if (err != 0) return runtime::ErrorFromErrno(err, hostDir + companion);
    const int dirFd = ::open(hostDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    err = dirFd >= 0 && ::fsync(dirFd) == 0 ? 0 : errno;
    if (dirFd >= 0) ::close(dirFd);
    if (err == 0) err = runtime::LinkWithoutReplacing(hostTemp, hostDir + candidate);
    if (err == 0) {
      name = runtime::JoinDosName(dir, candidate);
      return 0;
    }
    // The companion goes back under its own name, for the next name or the caller.
    ::rename((hostDir + companion).c_str(), hostCompanion.c_str());
    if (err != EEXIST) return runtime::ErrorFromErrno(err, hostDir + candidate);
  }
  return kErrTooManyFiles;
}
