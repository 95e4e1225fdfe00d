// filecopy.cpp - FILECOPY: copies one file over another name, shows what it
// does on row 23 unless told to be quiet, and when the copy fails gives the
// operator the program's error number and the question whether to try again.
//
// The copy never leaves the destination half-written: the bytes go into a new
// file beside the destination (a unique name in its directory, ending .TMP so
// that no program watching for its own extension picks it up), which is
// flushed to the disk and only then renamed over the destination.  On every
// failure the destination stays exactly as it was and the new file is
// removed.  A full disk during the write-back of the envelope file would
// otherwise destroy the only complete copy of the jobs.  A copy that is
// killed cannot remove its new file; RemoveStaleCopies does, for the caller
// that holds the claim under which such copies run.
//
// A caller that makes the source itself can have the copy made while it
// writes (BeginReplacement): the same new file with the same checks, filled
// as the source is, then finished as a copy is.  The bytes are not read back
// from the source, and the disk starts on them while the rest is made.
//
// This platform has no critical-error interrupt; its failures are turned into
// the same internal error codes and program error numbers by their meaning:
//   source missing 53, directory missing 76, access denied or a directory
//   where a file belongs 75, destination read-only (no write permission bit,
//   or refused for writing although the directory allows it) 87, read-only
//   file system 70 (a write-protected disk), full disk or short write 61,
//   name too long 64, too many open files 78, not the same device 74, file
//   in use 86, lock refused 85, device error 57, anything else 127.
// The file name limit is the platform's path limit instead of 64 characters:
// real directories here are longer than that.
#include "util/filecopy.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <random>

long long CopyShortWriteAfter = -1;

namespace {

// Internal error codes of the copy, as the code table numbers them.
constexpr int kCodeAccessDenied = 5;
constexpr int kCodeInvalidDrive = 15;
constexpr int kCodeBadName = 19;
constexpr int kCodeDirectoryFull = 22;
constexpr int kCodeShortWrite = 21;
constexpr int kCodeBufferTooSmall = 27;
constexpr int kCodeReadOnlyFile = 32;

// Critical errors are numbered by their own table.
constexpr int kCriticalWriteProtected = 0;
constexpr int kCriticalGeneralFailure = 12;

constexpr std::size_t kNameLimit = PATH_MAX - 1;
constexpr std::size_t kMinimumBuffer = 64;
constexpr int kTempNameAttempts = 100;

// Status of one attempt.
constexpr Int16 kStatusNone = 0;
constexpr Int16 kStatusSource = 1;
constexpr Int16 kStatusDestination = 2;

// The error capture: the program error number of the attempt under way.
Int16 recordedError = 0;

Int16 ErrorNumberOfCode(int code) {
  static const Int16 numbers[34] = {0,  127, 53, 76, 78, 75, 52, 127, 127, 127, 127, 127, 127, 127, 127, 77, 75,
                                    74, 53,  64, 58, 61, 67, 62, 80,  81,  82,  83,  84,  73,  85,  86,  87, 127};
  return code >= 0 && code < 34 ? numbers[code] : Int16{127};
}

Int16 ErrorNumberOfCritical(int critical) {
  static const Int16 numbers[13] = {70, 68, 71, 57, 57, 57, 57, 72, 57, 27, 25, 57, 57};
  return critical >= 0 && critical < 13 ? numbers[critical] : Int16{127};
}

void ResetCapture() { recordedError = 0; }
void RecordCode(int code) { recordedError = ErrorNumberOfCode(code); }
void RecordCritical(int critical) { recordedError = ErrorNumberOfCritical(critical); }

bool DirectoryExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string ParentOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// A platform failure on path, recorded by its meaning.
void RecordErrno(int err, const std::string& path) {
  switch (err) {
    case ENOENT: RecordCode(DirectoryExists(ParentOf(path)) ? 2 : 3); break;
    case ENOTDIR: RecordCode(3); break;
    case EMFILE:
    case ENFILE: RecordCode(4); break;
    case EACCES:
    case EPERM:
    case EISDIR: RecordCode(kCodeAccessDenied); break;
    case EBADF: RecordCode(6); break;
    case ENODEV:
    case ENXIO: RecordCode(kCodeInvalidDrive); break;
    case EXDEV: RecordCode(17); break;
    case ENAMETOOLONG: RecordCode(kCodeBadName); break;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: RecordCode(kCodeShortWrite); break;
    case EAGAIN:
    case EDEADLK:
    case ENOLCK: RecordCode(30); break;
    case EBUSY:
    case ETXTBSY: RecordCode(31); break;
    case EROFS: RecordCritical(kCriticalWriteProtected); break;
    case EIO: RecordCritical(kCriticalGeneralFailure); break;
    default: RecordCode(33); break;
  }
}

// A write the platform refused: a full disk unless the device itself failed.
void RecordWriteErrno(int err, const std::string& path) {
  if (err == EIO || err == EROFS) {
    RecordErrno(err, path);
  } else {
    RecordCode(kCodeShortWrite);
  }
}

// The platform path of a name, or false with the error recorded.
bool HostNameOf(const Text& name, std::string& host) {
  if (name.empty() || name.size() > kNameLimit) {
    RecordCode(kCodeBadName);
    return false;
  }
  host = HostPath(name);
  if (host.empty()) {
    const bool driveLetter = name.size() >= 2 && name[1] == ':';
    RecordCode(driveLetter ? kCodeInvalidDrive : kCodeBadName);
    return false;
  }
  if (host.size() > kNameLimit) {
    RecordCode(kCodeBadName);
    return false;
  }
  return true;
}

struct CopyAttempt {
  Int16 status = kStatusNone;
  int source = -1;
  int temp = -1;
  struct stat sourceStat {};
  std::string sourcePath;
  std::string destinationPath;  // the file that is finally replaced
  std::string tempPath;
  bool destinationExists = false;
  mode_t destinationMode = 0;
};

bool OpenSource(CopyAttempt& copy, const Text& source) {
  if (!HostNameOf(source, copy.sourcePath)) return false;
  copy.source = ::open(copy.sourcePath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (copy.source < 0) {
    RecordErrno(errno, copy.sourcePath);
    return false;
  }
  if (::fstat(copy.source, &copy.sourceStat) != 0) {
    RecordErrno(errno, copy.sourcePath);
    return false;
  }
  // Only files are copied: a directory, a pipe or a device is refused.
  if (!S_ISREG(copy.sourceStat.st_mode)) {
    RecordCode(kCodeAccessDenied);
    return false;
  }
  return true;
}

// A destination that exists must be a file the operator may write: a link
// is followed to the file it names, a directory or device is refused rather
// than replaced, and a read-only file stays read-only.
bool CheckDestination(CopyAttempt& copy) {
  struct stat st {};
  if (::lstat(copy.destinationPath.c_str(), &st) != 0) {
    if (errno == ENOENT && DirectoryExists(ParentOf(copy.destinationPath))) return true;
    RecordErrno(errno, copy.destinationPath);
    return false;
  }
  if (S_ISLNK(st.st_mode)) {
    char resolved[PATH_MAX];
    if (::realpath(copy.destinationPath.c_str(), resolved) == nullptr) {
      RecordErrno(errno, copy.destinationPath);
      return false;
    }
    copy.destinationPath = resolved;
    return CheckDestination(copy);
  }
  if (S_ISDIR(st.st_mode) || !S_ISREG(st.st_mode)) {
    RecordCode(kCodeAccessDenied);
    return false;
  }
  copy.destinationExists = true;
  copy.destinationMode = st.st_mode & 07777;
  if ((st.st_mode & 0222) == 0) {
    RecordCode(kCodeReadOnlyFile);
    return false;
  }
  const int probe = ::open(copy.destinationPath.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (probe < 0) {
    if (errno == EACCES || errno == EPERM) {
      RecordCode(kCodeReadOnlyFile);
    } else {
      RecordErrno(errno, copy.destinationPath);
    }
    return false;
  }
  ::close(probe);
  return true;
}

const char kTempPrefix[] = "~CPY";
const char kTempExtension[] = ".TMP";
constexpr std::size_t kTempDigits = 8;

// "~CPY", eight digits as TempCandidate writes them, ".TMP".
bool IsTempName(const std::string& name) {
  const std::size_t prefix = sizeof kTempPrefix - 1;
  const std::size_t extension = sizeof kTempExtension - 1;
  if (name.size() != prefix + kTempDigits + extension) return false;
  if (name.compare(0, prefix, kTempPrefix) != 0 || name.compare(prefix + kTempDigits, extension, kTempExtension) != 0) {
    return false;
  }
  return name.find_first_not_of("0123456789ABCDEF", prefix) == prefix + kTempDigits;
}

std::string TempCandidate(const std::string& directory) {
  static std::mt19937 generator{std::random_device{}()};
  static const char digits[] = "0123456789ABCDEF";
  std::string name = kTempPrefix;
  const auto value = static_cast<std::uint32_t>(generator()) ^ static_cast<std::uint32_t>(::getpid());
  for (int shift = 28; shift >= 0; shift -= 4) name += digits[(value >> shift) & 0xF];
  return directory + "/" + name + kTempExtension;
}

bool CreateTemp(CopyAttempt& copy) {
  const std::string directory = ParentOf(copy.destinationPath);
  const mode_t mode = copy.destinationExists ? copy.destinationMode : 0666;
  for (int attempt = 0; attempt < kTempNameAttempts; ++attempt) {
    const std::string candidate = TempCandidate(directory);
    copy.temp = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (copy.temp >= 0) {
      copy.tempPath = candidate;
      // The replaced file keeps its permissions and, where allowed, its owner.
      if (copy.destinationExists) {
        struct stat st {};
        if (::stat(copy.destinationPath.c_str(), &st) == 0) {
          [[maybe_unused]] const int ignored = ::fchown(copy.temp, st.st_uid, st.st_gid);
        }
        ::fchmod(copy.temp, copy.destinationMode);
      }
      return true;
    }
    if (errno != EEXIST) {
      RecordErrno(errno, candidate);
      return false;
    }
  }
  RecordCode(kCodeDirectoryFull);
  return false;
}

bool OpenDestination(CopyAttempt& copy, const Text& destination) {
  if (!HostNameOf(destination, copy.destinationPath)) return false;
  if (!copy.destinationPath.empty() && copy.destinationPath.back() == '/') {
    RecordCode(kCodeAccessDenied);
    return false;
  }
  return CheckDestination(copy) && CreateTemp(copy);
}

// Writes all of data, or records why not.
bool WriteAll(CopyAttempt& copy, const char* data, std::size_t size, long long& written) {
  while (size > 0) {
    std::size_t allowed = size;
    if (CopyShortWriteAfter >= 0) {
      const long long room = CopyShortWriteAfter > written ? CopyShortWriteAfter - written : 0;
      if (static_cast<long long>(allowed) > room) allowed = static_cast<std::size_t>(room);
      if (allowed == 0) {
        RecordCode(kCodeShortWrite);
        return false;
      }
    }
    const ssize_t n = ::write(copy.temp, data, allowed);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      RecordWriteErrno(errno, copy.tempPath);
      return false;
    }
    if (n == 0) {
      RecordCode(kCodeShortWrite);
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
    written += n;
  }
  return true;
}

bool CopyBytes(CopyAttempt& copy, Text& buffer) {
  long long written = 0;
  for (;;) {
    const ssize_t n = ::read(copy.source, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      RecordErrno(errno, copy.sourcePath);
      return false;
    }
    if (n == 0) return true;
    if (!WriteAll(copy, buffer.data(), static_cast<std::size_t>(n), written)) return false;
  }
}

// The new file reaches the disk with the source's time stamp, then takes
// the destination's name in one step.
bool FinishDestination(CopyAttempt& copy) {
  const struct timespec times[2] = {copy.sourceStat.st_atim, copy.sourceStat.st_mtim};
  ::futimens(copy.temp, times);
  if (::fsync(copy.temp) != 0) {
    RecordWriteErrno(errno, copy.tempPath);
    return false;
  }
  const int temp = copy.temp;
  copy.temp = -1;
  if (::close(temp) != 0 && errno != EINTR) {
    RecordWriteErrno(errno, copy.tempPath);
    return false;
  }
  if (::rename(copy.tempPath.c_str(), copy.destinationPath.c_str()) != 0) {
    RecordErrno(errno, copy.destinationPath);
    return false;
  }
  copy.tempPath.clear();
  const int directory = ::open(ParentOf(copy.destinationPath).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directory >= 0) {
    ::fsync(directory);
    ::close(directory);
  }
  return true;
}

void CleanUp(CopyAttempt& copy) {
  if (copy.temp >= 0) ::close(copy.temp);
  if (!copy.tempPath.empty()) ::unlink(copy.tempPath.c_str());
  if (copy.source >= 0) ::close(copy.source);
  copy.temp = copy.source = -1;
}

// The replacement under way, if any.
CopyAttempt replacement;
bool replacing = false;
long long replacementWritten = 0;

}  // namespace

bool BeginReplacement(const Text& source, const Text& destination) {
  AbandonReplacement();
  Int16 result = 0;
  CopyPrecheck(source, destination, result);
  if (result == 0) return false;
  replacement = CopyAttempt{};
  replacement.status = kStatusDestination;
  replacementWritten = 0;
  replacing = OpenDestination(replacement, destination);
  if (!replacing) CleanUp(replacement);
  // Whatever failed here, the copy that takes over finds and reports anew.
  ResetCapture();
  return replacing;
}

bool WriteReplacement(const char* data, std::size_t size) {
  if (!replacing) return false;
  const long long from = replacementWritten;
  if (!WriteAll(replacement, data, size, replacementWritten)) {
    AbandonReplacement();
    return false;
  }
#if defined(__linux__)
  // The disk starts on what is written while the rest is still being made:
  // the push to the disk at the end then waits for little more than the
  // last piece.
  ::sync_file_range(replacement.temp, static_cast<off_t>(from), static_cast<off_t>(replacementWritten - from),
                    SYNC_FILE_RANGE_WRITE);
#endif
  return true;
}

bool FinishReplacement(const Text& source) {
  if (!replacing) return false;
  std::string sourcePath;
  const bool done = HostNameOf(source, sourcePath) && ::stat(sourcePath.c_str(), &replacement.sourceStat) == 0 &&
                    S_ISREG(replacement.sourceStat.st_mode) && FinishDestination(replacement);
  CleanUp(replacement);
  replacing = false;
  ResetCapture();
  return done;
}

void AbandonReplacement() {
  if (replacing) CleanUp(replacement);
  replacing = false;
  ResetCapture();
}

void RemoveStaleCopies(const Text& destination) {
  const std::string host = HostPath(destination);
  if (host.empty()) return;
  DIR* listing = ::opendir(ParentOf(host).c_str());
  if (listing == nullptr) return;
  const int directory = ::dirfd(listing);
  while (const dirent* entry = ::readdir(listing)) {
    if (!IsTempName(entry->d_name)) continue;
    // Only files: a link of that name is someone else's, and removing the
    // entry never touches what it points at anyway.
    struct stat st {};
    if (::fstatat(directory, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)) {
      ::unlinkat(directory, entry->d_name, 0);
    }
  }
  ::closedir(listing);
}

Int16 DosErrorOccurred() { return recordedError != 0 ? kTrue : kFalse; }
Int16 DosErrorNumber() { return recordedError; }

void CopyFileData(const Text& source, const Text& destination, Text& buffer, Int16& status) {
  ResetCapture();
  CopyAttempt copy;
  if (buffer.size() <= kMinimumBuffer) {
    RecordCode(kCodeBufferTooSmall);
  } else {
    copy.status = kStatusSource;
    if (OpenSource(copy, source)) {
      copy.status = kStatusDestination;
      if (OpenDestination(copy, destination) && CopyBytes(copy, buffer)) FinishDestination(copy);
    }
  }
  CleanUp(copy);
  status = copy.status;
}

void CopyFile(const Text& source, const Text& destination, Int16 quiet, Int16& errorNumber) {
  if (quiet != kTrue) {
    OpenWindow(23, 1, 23, 78, ClassForeground(2), ClassBackground(2), 0, "");
    ShowStatusText("Kopiere " + source + "...");
  }
  Int16 result = 0;
  CopyPrecheck(source, destination, result);
  if (result != 0) {
    for (;;) {
      Text buffer(4096, ' ');
      Int16 status = kStatusNone;
      CopyFileData(source, destination, buffer, status);
      errorNumber = 0;
      if (status <= kStatusNone || !DosErrorOccurred()) break;
      errorNumber = DosErrorNumber();
      const Text question = "Fehler " + std::to_string(errorNumber) + " beim Kopieren.  Neuer Versuch ?";
      if (!AskYesNo(question)) break;
    }
  }
  if (quiet != kTrue) CloseWindow();
}
