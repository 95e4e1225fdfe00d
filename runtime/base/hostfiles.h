// hostfiles.h - the platform's file calls as the file parts of the library
// use them: error numbers for the platform's errors, and reads and writes at
// an offset that are repeated over short transfers.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "rtlib/rtlib.h"

namespace runtime {

inline constexpr Int16 kErrBadFileMode = 54;
inline constexpr Int16 kErrDeviceIO = 57;
inline constexpr Int16 kErrBadRecordNumber = 63;

bool DirectoryExists(const std::string& path);
// The error number for errno; a missing name is "path not found" when its
// directory is missing too.
Int16 ErrorFromErrno(int err, const std::string& hostPath);
bool HasWildcard(const std::string& name);
// 0 or the errno.
int WriteAll(int fd, const std::uint8_t* data, std::size_t size, std::int64_t offset);
// The bytes read, fewer only at the end of the file; -1 on an error.
ssize_t ReadSome(int fd, std::uint8_t* data, std::size_t size, std::int64_t offset);
bool ExistsNoFollow(const std::string& host);
// A file that every station of its directory opens for writing (a lock
// file), just made as fd: its mode follows the directory, whatever the
// creator's umask.  In a directory open to all (such as /tmp) it is 0666;
// in one its group may write (the stations' shared group, set-group-ID the
// Debian way) it is 0660 and belongs to the directory's group; in any other
// directory it keeps what the umask left.
void ShareWithTheDirectory(int fd, const std::string& host);

}  // namespace runtime
