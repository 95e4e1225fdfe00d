// keyedfiles.cpp - the keyed data files of the suite as the library reads
// them, and the key search, file lock state and number claims the program
// asks for.
//
// Number claims: a claim is a lock on one byte of the claims file beside the
// data file (name + ".KEY"), at an offset made from the key's bytes.  The
// locks are open file description locks held by this process, so a claim
// ends with the station however it ends.  Keys of up to seven bytes have an
// offset of their own; longer keys share offsets by a hash, where a clash
// only makes a free key look claimed, never a claimed one free.
#include "runtime/base/keyedfiles.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>

#include "runtime/base/config.h"
#include "runtime/base/events.h"
#include "runtime/base/files.h"
#include "runtime/base/hostfiles.h"
#include "runtime/base/paths.h"

namespace runtime {

namespace {

constexpr int kKeyPositionDigits = 4;
constexpr int kFileTagDigits = 3;
constexpr char kSortedArea = '6';
constexpr char kOverflowArea = '7';

// The decimal number in the text, blanks ignored.
Long DigitsValue(const std::string& text) {
  long long value = 0;
  for (const char ch : text) {
    if (ch == ' ') continue;
    if (ch < '0' || ch > '9') break;
    value = std::min<long long>(value * 10 + (ch - '0'), INT32_MAX);
  }
  return static_cast<Long>(value);
}

// Record n's key over the search key's length against the search key.
int CompareKeyAt(const KeyedFile& file, Long record, int keyPosition, const std::string& key) {
  return file.CompareKeyAt(record, keyPosition, key);
}

std::string UpperName(const std::string& name) { return UpperCase(Trim(name)); }

KeyedReadCount& readCount() {
  static KeyedReadCount count;
  return count;
}

// ---------------------------------------------------------------------------
// Claims of numbers.

std::map<std::string, int>& claimFiles() {
  static std::map<std::string, int> files;
  return files;
}

void ForgetClaimFilesInChild() {
  for (const auto& [path, fd] : claimFiles()) ::close(fd);
  claimFiles().clear();
}

const bool kForkHandled = (::pthread_atfork(nullptr, nullptr, &ForgetClaimFilesInChild), true);

int ClaimsDescriptor(const std::string& claimsPath) {
  const auto it = claimFiles().find(claimsPath);
  if (it != claimFiles().end()) return it->second;
  int fd = ::open(claimsPath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd >= 0) {
    ShareWithTheDirectory(fd, claimsPath);  // every station of the directory claims here
  } else if (errno == EEXIST) {
    fd = ::open(claimsPath.c_str(), O_RDWR | O_CLOEXEC);
  }
  if (fd >= 0) claimFiles()[claimsPath] = fd;
  return fd;
}

off_t ClaimOffset(const std::string& key) {
  std::uint64_t value = 0;
  if (key.size() <= 7) {
    for (const char ch : key) value = value * 256 + static_cast<std::uint8_t>(ch);
    return static_cast<off_t>((value << 3) | key.size());
  }
  value = 1469598103934665603ULL;
  for (const char ch : key) value = (value ^ static_cast<std::uint8_t>(ch)) * 1099511628211ULL;
  return static_cast<off_t>((value >> 2) | (std::uint64_t{1} << 60));
}

}  // namespace

// ---------------------------------------------------------------------------

KeyedFile::~KeyedFile() {
  if (owned_ && fd_ >= 0) ::close(fd_);
}

bool KeyedFile::OpenByName(const std::string& name, int recordLength) {
  recordLength_ = recordLength;
  if (recordLength_ <= 0) return false;
  const std::string path = DataFileHostPath(name);
  fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) return false;
  owned_ = true;
  struct stat st {};
  if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  return ReadHeader();
}

bool KeyedFile::UseNumber(Int16 number) {
  number_ = number;
  recordLength_ = static_cast<int>(RecordLengthOf(number));
  if (recordLength_ <= 0) return false;
  return ReadHeader();
}

// Bytes past the end of the file are zeros.
bool KeyedFile::ReadFromFile(std::int64_t offset, char* bytes, std::size_t size) const {
  ++readCount().systemReads;
  std::size_t got = 0;
  while (got < size) {
    const ssize_t done = ::pread(fd_, bytes + got, size - got, static_cast<off_t>(offset + got));
    if (done < 0 && errno == EINTR) continue;
    if (done < 0) return false;
    if (done == 0) break;
    got += static_cast<std::size_t>(done);
  }
  std::fill(bytes + got, bytes + size, '\0');
  return true;
}

// Runs may overlap: every run that begins at most a group before record is
// looked at.
const char* KeyedFile::Found(Long record) const {
  for (auto run = kept_.upper_bound(record); run != kept_.begin();) {
    --run;
    if (record < run->first + run->second.count)
      return run->second.bytes.get() +
             static_cast<std::size_t>(record - run->first) * static_cast<std::size_t>(recordLength_);
    if (record - run->first >= GroupLength()) break;
  }
  return nullptr;
}

bool KeyedFile::ReadRun(Long first, Long count) const {
  constexpr std::size_t kMostRuns = 256;
  if (kept_.size() >= kMostRuns) kept_.clear();
  const std::size_t size = static_cast<std::size_t>(count) * static_cast<std::size_t>(recordLength_);
  Run run{count, std::unique_ptr<char[]>(new char[size])};
  if (!ReadFromFile(static_cast<std::int64_t>(first - 1) * recordLength_, run.bytes.get(), size)) return false;
  kept_[first] = std::move(run);
  return true;
}

const char* KeyedFile::Kept(Long record) const {
  if (const char* found = Found(record); found != nullptr) return found;
  // Groups of records from record 2 on, each some 4 KiB.
  const Long group = groups_ ? GroupLength() : 1;
  const Long first = 2 + (record - 2) / group * group;
  if (!ReadRun(first, group)) return nullptr;
  return kept_[first].bytes.get() + static_cast<std::size_t>(record - first) * static_cast<std::size_t>(recordLength_);
}

std::map<std::string, KeyedFile::Anchor>* KeyedFile::Anchors(int keyPosition, std::size_t length) const {
  if (!owned_ || !keep_) return nullptr;
  constexpr std::size_t kMostAnchors = 4096;
  if (keyPosition != anchorPosition_ || length != anchorLength_ || anchors_.size() >= kMostAnchors) {
    anchors_.clear();
    anchorPosition_ = keyPosition;
    anchorLength_ = length;
  }
  return &anchors_;
}

void KeyedFile::ReadAround(Long record, Long& first, Long& last) const {
  if (!owned_ || !keep_ || record < 2) {
    first = last = record;
    return;
  }
  const Long areaFirst = record <= sortedLast_ ? 2 : sortedLast_ + 1;
  const Long areaLast = record <= sortedLast_ ? sortedLast_ : sortedLast_ + overflowCount_;
  // The whole run is read, so that the records the search is after, and
  // its neighbours, come with it; [first, last] is narrowed to it.  A guess
  // from the keys around it lands within or after the records of equal key
  // it looks for the first of, so two thirds of the run lie before it.
  const Long from = std::max(areaFirst, record - GroupLength() * 2 / 3);
  const Long to = std::min(areaLast, from + GroupLength() - 1);
  first = std::max(first, from);
  last = std::min(last, to);
  if (Found(first) == nullptr || Found(last) == nullptr) ReadRun(from, to - from + 1);
}

bool KeyedFile::Read(Long record, std::string& bytes) const {
  const auto length = static_cast<std::size_t>(recordLength_);
  if (record < 1) {
    bytes.assign(length, '\0');
    return false;
  }
  ++(record == 1 ? readCount().headers : record <= sortedLast_ ? readCount().sorted : readCount().overflow);
  const std::int64_t offset = static_cast<std::int64_t>(record - 1) * recordLength_;
  if (owned_ && keep_ && record > 1) {
    const char* kept = Kept(record);
    if (kept == nullptr) {
      bytes.assign(length, '\0');
      return false;
    }
    bytes.assign(kept, length);
    return true;
  }
  bytes.assign(length, '\0');
  if (!owned_) return GetRecord(number_, record, bytes.data()) == 0;
  return ReadFromFile(offset, bytes.data(), length);
}

int KeyedFile::CompareKeyAt(Long record, int keyPosition, const std::string& key) const {
  if (owned_ && keep_ && record > 1 && keyPosition >= 1) {
    ++(record <= sortedLast_ ? readCount().sorted : readCount().overflow);
    const char* kept = Kept(record);
    const auto at = static_cast<std::size_t>(keyPosition - 1);
    const auto length = static_cast<std::size_t>(recordLength_);
    // Bytes past the record are blanks, as FieldOf has them.
    for (std::size_t i = 0; i < key.size(); ++i) {
      const auto x = static_cast<std::uint8_t>(kept != nullptr && at + i < length ? kept[at + i] : ' ');
      const auto y = static_cast<std::uint8_t>(key[i]);
      if (x != y) return x < y ? -1 : 1;
    }
    return 0;
  }
  std::string bytes;
  Read(record, bytes);
  return CompareBytes(FieldOf(bytes, keyPosition, static_cast<int>(key.size())), key);
}

bool KeyedFile::ReadHeader() {
  Forget();
  anchors_.clear();
  std::string header;
  if (!Read(1, header)) return false;
  std::int64_t size = 0;
  if (owned_) {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return false;
    size = st.st_size;
  } else {
    size = FileLength(number_);
  }
  // A header that promises more records than the file holds is believed only
  // as far as the file goes.
  const Long records = static_cast<Long>(std::min<std::int64_t>(size / recordLength_, INT32_MAX));
  sortedLast_ = std::clamp<Long>(DigitsValue(header.substr(0, 6)), 1, std::max<Long>(records, 1));
  overflowCount_ = std::clamp<Long>(DigitsValue(header.substr(16, 6)), 0, std::max<Long>(records - sortedLast_, 0));
  return true;
}

KeyedReadCount KeyedReadsSoFar() { return readCount(); }

bool IsDeleted(const std::string& record) {
  return !record.empty() && static_cast<std::uint8_t>(record.back()) == kDeletedMark;
}

std::string FieldOf(const std::string& record, int position, int length) {
  std::string field(static_cast<std::size_t>(std::max(length, 0)), ' ');
  const auto from = static_cast<std::size_t>(std::max(position - 1, 0));
  for (std::size_t i = 0; i < field.size() && from + i < record.size(); ++i) field[i] = record[from + i];
  return field;
}

int CompareBytes(const std::string& a, const std::string& b) {
  const std::size_t common = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < common; ++i) {
    const auto x = static_cast<std::uint8_t>(a[i]);
    const auto y = static_cast<std::uint8_t>(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

Long SortedBound(const KeyedFile& file, int keyPosition, const std::string& key, bool after) {
  // No key is below the empty one: a list opened at its top reads nothing here.
  if (key.empty() && !after) return 2;
  Long low = 2;
  Long high = file.SortedLast() + 1;  // the answer lies in [low, high]
  while (low < high) {
    const Long middle = low + (high - low) / 2;
    const int order = CompareKeyAt(file, middle, keyPosition, key);
    if (order < 0 || (after && order == 0)) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return low;
}

namespace {

bool AllDigits(const std::string& key) {
  return !key.empty() && key.size() <= 18 && key.find_first_not_of("0123456789") == std::string::npos;
}

// A key as a number in the keys' order: keys of digits as the decimal number
// they write (so that numbers in sequence stand evenly apart), others by
// their first eight bytes.
long double KeyValue(const std::string& key, bool decimal) {
  long double value = 0;
  if (decimal) {
    for (const char ch : key) value = value * 10 + (ch - '0');
    return value;
  }
  for (std::size_t i = 0; i < 8; ++i) value = value * 256 + (i < key.size() ? static_cast<std::uint8_t>(key[i]) : 0U);
  return value;
}

}  // namespace

Long SortedBoundNear(const KeyedFile& file, int keyPosition, const std::string& key) {
  const Long first = 2;
  const Long last = file.SortedLast();
  if (key.empty() || last < first) return first;
  const auto keyAt = [&](Long record) {
    std::string bytes;
    file.Read(record, bytes);
    return FieldOf(bytes, keyPosition, static_cast<int>(key.size()));
  };
  auto* anchors = file.Anchors(keyPosition, key.size());
  const auto remember = [anchors](const std::string& at, Long record) {
    if (anchors == nullptr) return;
    const auto [anchor, fresh] = anchors->try_emplace(at, KeyedFile::Anchor{record, record});
    if (!fresh) {
      anchor->second.first = std::min(anchor->second.first, record);
      anchor->second.last = std::max(anchor->second.last, record);
    }
  };
  // key(below) < key <= key(above) throughout: the nearest keys known, else
  // the area's first and last.
  Long below = first, above = last;
  std::string low, high;
  const auto known = anchors == nullptr ? decltype(anchors->end()){} : anchors->lower_bound(key);
  if (anchors != nullptr && known != anchors->begin()) {
    low = std::prev(known)->first, below = std::prev(known)->second.last;
  } else {
    low = keyAt(first);
    remember(low, first);
    if (CompareBytes(low, key) >= 0) return first;
  }
  if (anchors != nullptr && known != anchors->end()) {
    high = known->first, above = known->second.first;
  } else {
    high = keyAt(last);
    remember(high, last);
    if (CompareBytes(high, key) < 0) return last + 1;
  }
  const bool decimal = AllDigits(low) && AllDigits(high) && AllDigits(key);
  const long double wanted = KeyValue(key, decimal);
  // Each round reads the records around a guess of where key stands
  // between the two (one read while the file keeps its reads) and looks at
  // all of them; after the first two, a round that does not halve the range
  // has the middle guessed next, so that keys spread unevenly cost at most
  // about twice the binary search's reads.
  long double belowValue = KeyValue(low, decimal), aboveValue = KeyValue(high, decimal);
  bool halve = false;
  int rounds = 0;
  while (above - below > 1) {
    const long double span = aboveValue - belowValue;
    const long double share = span <= 0 || halve ? 0.5L : std::clamp((wanted - belowValue) / span, 0.0L, 1.0L);
    const Long guess = std::clamp<Long>(below + static_cast<Long>(share * static_cast<long double>(above - below)),
                                        below + 1, above - 1);
    Long from = below + 1, to = above - 1;
    file.ReadAround(guess, from, to);
    const Long range = above - below;
    if (from == to) {
      // One record a read: it is read once.
      const std::string at = keyAt(guess);
      if (CompareBytes(at, key) < 0) {
        below = guess, belowValue = KeyValue(at, decimal);
      } else {
        above = guess, aboveValue = KeyValue(at, decimal);
      }
    } else {
      // The first record of [from, to] whose key is not below key, or to + 1.
      Long lo = from, hi = to + 1;
      while (lo < hi) {
        const Long middle = lo + (hi - lo) / 2;
        if (file.CompareKeyAt(middle, keyPosition, key) < 0) {
          lo = middle + 1;
        } else {
          hi = middle;
        }
      }
      if (lo > from) {
        below = lo - 1;
        low = keyAt(below);
        belowValue = KeyValue(low, decimal);
        remember(low, below);
      }
      if (lo <= to) {
        above = lo;
        high = keyAt(above);
        aboveValue = KeyValue(high, decimal);
        remember(high, above);
      }
    }
    // After the first two guesses, a round that did not halve the range
    // has the middle guessed next.
    halve = ++rounds >= 2 && (above - below) * 2 > range;
  }
  return above;
}

std::vector<OverflowEntry> ReadOverflow(const KeyedFile& file, int keyPosition, int keyLength) {
  std::vector<OverflowEntry> entries;
  std::string bytes;
  ++readCount().overflowScans;
  const Long first = file.SortedLast() + 1;
  for (Long record = first; record < first + file.OverflowCount(); ++record) {
    if (!file.Read(record, bytes) || IsDeleted(bytes)) continue;
    entries.push_back({FieldOf(bytes, keyPosition, keyLength), record});
  }
  std::stable_sort(entries.begin(), entries.end(),
                   [](const OverflowEntry& a, const OverflowEntry& b) { return CompareBytes(a.key, b.key) < 0; });
  return entries;
}

std::string DataFileHostPath(const std::string& name) {
  std::string host;
  if (ResolvePath(config().dataDir + Trim(name), host) != 0) return config().dataDir + Trim(name);
  return host;
}

std::string DataLockFile(const std::string& path) {
  return DirectoryPart(path) + UpperName(LastComponent(path)) + ".LCK";
}

std::string KeyClaimsFile(const std::string& path) {
  return DirectoryPart(path) + UpperName(LastComponent(path)) + ".KEY";
}

void ForgetBufferedDataFile(const std::string& name) { SyncFileForOutsideChange(DataFileHostPath(name)); }

}  // namespace runtime

using runtime::KeyedFile;

Text FileTag(Int16 fileNumber) {
  const int number = std::clamp<int>(fileNumber, 0, 999);
  const std::string digits = std::to_string(number);
  return std::string(runtime::kFileTagDigits - digits.size(), '0') + digits;
}

Int16 KeySearch() {
  Shared.KeyInsertRecord = 0;
  Shared.KeyFoundRecord = 0;
  const Text& command = Shared.ScreenCode;
  constexpr std::size_t kKeyStart = 1 + runtime::kFileTagDigits + runtime::kKeyPositionDigits;
  if (command.size() < kKeyStart) return kErrBadFileName;
  const char area = command[0];
  const Text tag = command.substr(1, runtime::kFileTagDigits);
  const Text position = command.substr(1 + runtime::kFileTagDigits, runtime::kKeyPositionDigits);
  if ((area != runtime::kSortedArea && area != runtime::kOverflowArea) ||
      tag.find_first_not_of("0123456789") != Text::npos || position.find_first_not_of("0123456789") != Text::npos) {
    return kErrBadFileName;
  }
  const Text key = command.substr(kKeyStart, command.find('\0', kKeyStart) - kKeyStart);
  const int keyPosition = std::max(std::stoi(position), 1);
  KeyedFile file;
  if (!file.UseNumber(static_cast<Int16>(std::stoi(tag)))) return kErrBadFileNumber;
  const Long first = area == runtime::kSortedArea ? 2 : file.SortedLast() + 1;
  const Long end = area == runtime::kSortedArea ? file.SortedLast() + 1 : first + file.OverflowCount();
  Long found = end;
  if (area == runtime::kSortedArea) {
    found = runtime::SortedBound(file, keyPosition, key, false);
  } else {
    // The record after the greatest key below the search key; keys equal
    // over the search key's length are told apart by what follows them.
    std::string best;
    bool below = false;
    found = first;
    std::string bytes;
    for (Long record = first; record < end; ++record) {
      file.Read(record, bytes);
      if (runtime::CompareBytes(runtime::FieldOf(bytes, keyPosition, static_cast<int>(key.size())), key) >= 0) continue;
      const std::string rest =
          bytes.substr(std::min<std::size_t>(static_cast<std::size_t>(keyPosition - 1), bytes.size()));
      if (!below || runtime::CompareBytes(rest, best) >= 0) {
        best = rest;
        below = true;
        found = record + 1;
      }
    }
  }
  if (found >= end) return 0;
  Shared.KeyInsertRecord = found;
  std::string bytes;
  file.Read(found, bytes);
  if (runtime::CompareBytes(runtime::FieldOf(bytes, keyPosition, static_cast<int>(key.size())), key) == 0) {
    Shared.KeyFoundRecord = found;
  }
  return 0;
}

Text DataFilePath(const Text& fileName) { return runtime::ProgramName(runtime::DataFileHostPath(fileName)); }

void FileLockState(const Text& path, Int16& heldHere, Int16& heldElsewhere, Int16& nothingToLock) {
  heldHere = heldElsewhere = nothingToLock = kFalse;
  const std::string host = HostPath(path);
  struct stat st {};
  if (host.empty() || ::stat(host.c_str(), &st) != 0) {
    nothingToLock = kTrue;
    return;
  }
  const std::string lockFile = runtime::DataLockFile(host);
  if (runtime::ClaimHeldHere(lockFile)) {
    heldHere = kTrue;
    return;
  }
  const int fd = ::open(lockFile.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  struct flock probe {};
  probe.l_type = F_WRLCK;
  probe.l_whence = SEEK_SET;
  if (::fcntl(fd, F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK) heldElsewhere = kTrue;
  ::close(fd);
}

Int16 KeyClaimed(const Text& path, const Text& key) {
  const std::string claims = runtime::KeyClaimsFile(HostPath(path));
  const int fd = runtime::ClaimsDescriptor(claims);
  if (fd >= 0) {
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = runtime::ClaimOffset(key);
    lock.l_len = 1;
    if (::fcntl(fd, F_OFD_SETLK, &lock) == 0) return 0;
    if (errno == EAGAIN || errno == EACCES) return -1;
  }
  runtime::RaiseLibraryMessage("Die Sperrdatei " + runtime::ProgramName(runtime::LastComponent(claims)) +
                               " kann nicht benutzt werden: die Nummer kann nicht vergeben werden.");
  runtime::DeliverLibraryMessages();
  return 1;
}

Text NumberKeyText(const Text& typed) {
  const Text digits = Trim(typed);
  if (digits.empty() || digits.size() > 5 || digits.find_first_not_of("0123456789") != Text::npos) return "";
  return Text(5 - digits.size(), '0') + digits;
}
