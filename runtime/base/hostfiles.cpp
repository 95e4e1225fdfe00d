// hostfiles.cpp - the platform's file calls as the file parts of the library
// use them.
#include "runtime/base/hostfiles.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace runtime {

bool DirectoryExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.empty() ? "." : path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

namespace {

std::string HostParent(const std::string& hostPath) {
  std::string path = hostPath;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

}  // namespace

Int16 ErrorFromErrno(int err, const std::string& hostPath) {
  switch (err) {
    case 0: return 0;
    case ENOENT: return DirectoryExists(HostParent(hostPath)) ? kErrFileNotFound : kErrPathNotFound;
    case ENOTDIR: return kErrPathNotFound;
    // clang-format off
    case EACCES: case EPERM: case EROFS: case EISDIR: case ETXTBSY: case EBUSY: case EBADF:
    case ELOOP: case ENXIO:  // a refused link; a FIFO or device that nothing serves
      return kErrAccessDenied;
    case ENAMETOOLONG: case EINVAL: case EILSEQ: return kErrBadFileName;
    case EMFILE: case ENFILE: return kErrTooManyFiles;
    case ENOSPC: case EDQUOT: case EFBIG: return kErrDiskFull;
    // clang-format on
    default: return kErrDeviceIO;
  }
}

bool HasWildcard(const std::string& name) { return name.find_first_of("*?") != std::string::npos; }

// Full writes and reads at an offset, repeated over short transfers.
int WriteAll(int fd, const std::uint8_t* data, std::size_t size, std::int64_t offset) {
  while (size > 0) {
    const ssize_t done = ::pwrite(fd, data, size, static_cast<off_t>(offset));
    if (done < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (done == 0) return ENOSPC;
    data += done;
    size -= static_cast<std::size_t>(done);
    offset += done;
  }
  return 0;
}

ssize_t ReadSome(int fd, std::uint8_t* data, std::size_t size, std::int64_t offset) {
  std::size_t got = 0;
  while (got < size) {
    const ssize_t done = ::pread(fd, data + got, size - got, static_cast<off_t>(offset) + static_cast<off_t>(got));
    if (done < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (done == 0) break;
    got += static_cast<std::size_t>(done);
  }
  return static_cast<ssize_t>(got);
}

bool ExistsNoFollow(const std::string& host) {
  struct stat st {};
  return ::lstat(host.c_str(), &st) == 0;
}

void ShareWithTheDirectory(int fd, const std::string& host) {
  const std::string::size_type slash = host.find_last_of('/');
  const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : host.substr(0, slash);
  struct stat parent {};
  if (::stat(dir.c_str(), &parent) != 0) return;
  if ((parent.st_mode & S_IWOTH) != 0) {
    ::fchmod(fd, 0666);
    return;
  }
  if ((parent.st_mode & S_IWGRP) == 0) return;
  // A set-group-ID directory gave the file its group already; elsewhere a
  // creator in the group hands it over.  One outside the group cannot: the
  // file keeps the creator's group, as it would under any umask.
  struct stat made {};
  if (::fstat(fd, &made) == 0 && made.st_gid != parent.st_gid) {
    const int handedOver = ::fchown(fd, static_cast<uid_t>(-1), parent.st_gid);
    static_cast<void>(handedOver);
  }
  ::fchmod(fd, 0660);
}

}  // namespace runtime
