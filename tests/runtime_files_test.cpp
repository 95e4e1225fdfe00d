// The library's file table and name services: modes and their errors,
// records beyond the end, the block cache seen from every side, unique names
// between processes, publishing without replacing, directory listings.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "rtlib/rtlib.h"
#include "tests/runtime_files_support.h"

namespace {

using files_test::FilesTest;
using files_test::Slurp;
using files_test::Spit;

// Drives the file table, the block cache and the name services on real files in a directory made
// anew for each test. A file is opened to get a number, records or bytes move through that number,
// and Slurp then reads the disk past the library to see what has arrived. Written bytes may stay
// in memory until a flush, a close, a request for the descriptor, a truncation or the end of the
// process, so the order of those calls decides what Slurp can see. Names are often given in
// another case or with backslashes and must still find the same file. Numbers a test leaves open
// are closed by the fixture's TearDown.
class RuntimeFiles : public FilesTest {
 protected:
  // Expects success. The error starts at -1, so an OpenFile that never sets it fails too. The
  // check is an EXPECT because a gtest ASSERT can't be used in a function that returns a value.
  Int16 Open(const std::string& name, Int16 mode, Int16 recordLength = 0) {
    Int16 number = 0;
    Int16 error = -1;
    OpenFile(name, mode, recordLength, number, error);
    EXPECT_EQ(error, 0) << name;
    return number;
  }
  // For opens that should fail. If one succeeds, the result is 0 and its number stays taken until
  // TearDown.
  Int16 OpenError(const std::string& name, Int16 mode) {
    Int16 number = 99;
    Int16 error = 0;
    OpenFile(name, mode, 16, number, error);
    return error;
  }
  static std::string Record(char fill, std::size_t length) { return std::string(length, fill); }
};

TEST_F(RuntimeFiles, OpenErrorsNameTheirCause) {
  std::filesystem::create_directories(Path("sub"));
  Spit(Path("plain"), "x");
  struct Case {
    std::string name;
    Int16 mode;
    Int16 error;
  };
  // A missing last component and a missing directory give different errors, also when the mode
  // would create the file: "missing.txt" against "nodir/new.tmp".
  const Case cases[] = {
      {"missing.txt", kModeInput, kErrFileNotFound},
      {"nodir/missing.txt", kModeInput, kErrPathNotFound},
      {"nodir\\new.dat", kModeRandom, kErrPathNotFound},
      {"nodir/new.fax", kModeBinary, kErrPathNotFound},
      {"nodir/new.tmp", kModeOutput, kErrPathNotFound},
      {"plain/x", kModeRandom, kErrPathNotFound},  // a file where a directory should be
      {"sub", kModeInput, kErrAccessDenied},       // a directory is no file
      {"sub", kModeOutput, kErrAccessDenied},
      {"sub/", kModeRandom, kErrAccessDenied},
      {"*.fax", kModeBinary, kErrBadFileName},
      {"a?c", kModeInput, kErrBadFileName},
      {"plain", 9, 54},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(OpenError(Dir() + c.name, c.mode), c.error) << c.name << " mode " << c.mode;
  }
  // Passed without Dir(), since with it the empty name would become the name of the directory.
  EXPECT_EQ(OpenError("", kModeInput), kErrBadFileName);
  // Starts at 99 to show that a failed open sets the number to 0 rather than leaving it.
  Int16 number = 99;
  Int16 error = 0;
  OpenFile(Dir() + "missing.txt", kModeInput, 0, number, error);
  EXPECT_EQ(number, 0);
  EXPECT_EQ(FreeFileNumber(), 1);  // failed opens take no number
}

// A FIFO without a writer, a device or a directory under a file's name is
// refused at once in every mode that reads, and opening it never waits.
TEST_F(RuntimeFiles, OnlyRegularFilesOpenAndNoOpenWaits) {
  ASSERT_EQ(::mkfifo(Path("fifo").c_str(), 0666), 0);
  std::filesystem::create_directories(Path("sub"));
  files_test::FifoWatchdog watchdog({Path("fifo").string()});
  // The upper-case spelling makes sure that a name found by the search without regard to case is
  // refused as well.
  for (const std::string& name : {Dir() + "fifo", Dir() + "FIFO", std::string("/dev/null"), Dir() + "sub"}) {
    for (const Int16 mode :
         {kModeInput, kModeRandom, kModeBinary, kModeReadNoLink, kModeRandomNoLink, kModeRandomNew}) {
      EXPECT_EQ(OpenError(name, mode), kErrAccessDenied) << name << " mode " << mode;
    }
    // FileExists answers for regular files only, EntryExists for anything that stands under the
    // name.
    EXPECT_EQ(FileExists(name), kFalse) << name;
    EXPECT_EQ(EntryExists(name), kTrue) << name;
  }
  // Has to be asked separately: once the watchdog has freed a waiting open, the loop goes on and
  // could still see the expected error.
  EXPECT_FALSE(watchdog.fired()) << "an open waited on the FIFO";
  EXPECT_EQ(FreeFileNumber(), 1);
  EXPECT_EQ(EntryExists(Dir() + "none"), kFalse);

  // A regular file reads as always: its descriptor waits for the disk again.
  Spit(Path("plain"), "abc");
  for (const Int16 mode : {kModeInput, kModeReadNoLink}) {
    const Int16 n = Open(Dir() + "PLAIN", mode);
    EXPECT_EQ(::fcntl(OsHandle(n), F_GETFL) & O_NONBLOCK, 0) << mode;
    char bytes[3] = {};
    EXPECT_EQ(ReadBytes(n, 0, bytes, 3), 3);
    EXPECT_EQ(std::string(bytes, 3), "abc");
    CloseFile(n);
  }
}

// The mode for files named by others reads a regular file, creates nothing
// and never goes through a symbolic link as the last component.
TEST_F(RuntimeFiles, ReadingWithoutLinksRefusesALinkAsTheLastComponent) {
  std::filesystem::create_directories(Path("real"));
  Spit(Path("real/geheim"), "secret");
  std::filesystem::create_symlink(Path("real/geheim"), Path("link"));
  // Points at a file that does not exist. Following the link would give "file not found", so the
  // access error shows that the link itself was refused.
  std::filesystem::create_symlink(Path("real/fehlt"), Path("dangling"));
  std::filesystem::create_directory_symlink(Path("real"), Path("dirlink"));
  EXPECT_EQ(OpenError(Dir() + "link", kModeReadNoLink), kErrAccessDenied);
  EXPECT_EQ(OpenError(Dir() + "LINK", kModeReadNoLink), kErrAccessDenied);
  EXPECT_EQ(OpenError(Dir() + "dangling", kModeReadNoLink), kErrAccessDenied);
  EXPECT_EQ(OpenError(Dir() + "new.txt", kModeReadNoLink), kErrFileNotFound);
  EXPECT_FALSE(std::filesystem::exists(Path("new.txt")));
  // A link among the directories is the suite's own business.
  const Int16 n = Open(Dir() + "dirlink/geheim", kModeReadNoLink);
  EXPECT_EQ(FileLength(n), 6);
  // The mode only reads; the write must fail and the file behind the directory link keep its six
  // bytes.
  EXPECT_EQ(WriteBytes(n, 0, "x", 1), kErrAccessDenied);
  CloseFile(n);
  EXPECT_EQ(Slurp(Path("real/geheim")), "secret");
}

// The record modes for a shared work file never go through a link as the
// last component: the one for a file that exists creates nothing, the one
// for a new file creates it exclusively and opens nothing that stands
// under its name.
TEST_F(RuntimeFiles, RecordModesWithoutLinksNeverWriteThroughALink) {
  Spit(Path("own.dat"), "operator");
  std::filesystem::create_symlink(Path("own.dat"), Path("link"));
  // Creating a file through this link would make "made.dat", which is why its absence is checked
  // below.
  std::filesystem::create_symlink(Path("made.dat"), Path("dangling"));
  struct Case {
    const char* name;
    Int16 mode;
    Int16 error;
  };
  // kModeRandomNew refuses a regular file too, as "own.dat" shows, while kModeRandomNoLink reports
  // a missing name instead of creating it.
  const Case cases[] = {
      {"link", kModeRandomNoLink, kErrAccessDenied},    {"dangling", kModeRandomNoLink, kErrAccessDenied},
      {"new.dat", kModeRandomNoLink, kErrFileNotFound}, {"link", kModeRandomNew, kErrAccessDenied},
      {"dangling", kModeRandomNew, kErrAccessDenied},   {"own.dat", kModeRandomNew, kErrAccessDenied},
  };
  for (const Case& c : cases) EXPECT_EQ(OpenError(Dir() + c.name, c.mode), c.error) << c.name << " " << c.mode;
  EXPECT_EQ(Slurp(Path("own.dat")), "operator");
  EXPECT_FALSE(std::filesystem::exists(Path("made.dat")));
  EXPECT_FALSE(std::filesystem::exists(Path("new.dat")));

  Int16 n = Open(Dir() + "new.dat", kModeRandomNew, 4);
  EXPECT_EQ(FileLength(n), 0);
  // Record 2 of length 4 starts at offset 4, so the new file begins with a gap that record 1 fills
  // after the second open.
  EXPECT_EQ(PutRecord(n, 2, "abcd"), 0);
  CloseFile(n);
  n = Open(Dir() + "NEW.DAT", kModeRandomNoLink, 4);
  char record[4] = {};
  EXPECT_EQ(GetRecord(n, 2, record), 0);
  EXPECT_EQ(std::string(record, 4), "abcd");
  EXPECT_EQ(PutRecord(n, 1, "wxyz"), 0);
  CloseFile(n);
  EXPECT_EQ(Slurp(Path("new.dat")), std::string("wxyzabcd"));
}

TEST_F(RuntimeFiles, ReadOnlyFileOpensForReadingButRefusesWrites) {
  // Permission bits don't bind root, and the opens below would succeed for it.
  if (::geteuid() == 0) GTEST_SKIP() << "file modes do not stop root";
  Spit(Path("ro.dat"), std::string(16, 'r'));
  std::filesystem::permissions(Path("ro.dat"), std::filesystem::perms::owner_read);
  EXPECT_EQ(OpenError(Dir() + "ro.dat", kModeOutput), kErrAccessDenied);
  // Random mode opens a read-only file without an error; the refusal comes only with the first
  // write. Output mode is refused at the open.
  const Int16 n = Open(Dir() + "ro.dat", kModeRandom, 16);
  char record[16];
  EXPECT_EQ(GetRecord(n, 1, record), 0);
  EXPECT_EQ(std::string(record, 16), std::string(16, 'r'));
  EXPECT_EQ(PutRecord(n, 1, record), kErrAccessDenied);
}

TEST_F(RuntimeFiles, FileNumbersAreTheLowestFreeAndLimited) {
  Spit(Path("f"), "");
  const Int16 a = Open(Dir() + "f", kModeBinary);
  const Int16 b = Open(Dir() + "f", kModeBinary);
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 2);
  Long r1 = 0, r2 = 0, r3 = 0;
  // This request gives up the file with the number in its text: FileLength then answers -1 for it,
  // and 1 is the lowest free number again.
  LockRequest("2" + PadText("F", 8) + " " + FileNumberText(a), r1, r2, r3);
  EXPECT_EQ(FileLength(a), -1);
  EXPECT_EQ(FreeFileNumber(), 1);
  EXPECT_EQ(Open(Dir() + "f", kModeBinary), 1);

  Int16 error = 0;
  // A number chosen by the caller must be free and lie between 1 and 255; both 0 and 256 are
  // refused.
  OpenFileAs(Dir() + "f", kModeBinary, 0, b, error);
  EXPECT_EQ(error, kErrFileAlreadyOpen);
  OpenFileAs(Dir() + "f", kModeBinary, 0, 0, error);
  EXPECT_EQ(error, kErrBadFileNumber);
  OpenFileAs(Dir() + "f", kModeBinary, 0, 256, error);
  EXPECT_EQ(error, kErrBadFileNumber);
  // Taken out of order, so the loop below, which fills the table until FreeFileNumber answers 0,
  // has to pass over it.
  OpenFileAs(Dir() + "f", kModeBinary, 0, 200, error);
  EXPECT_EQ(error, 0);
  while (FreeFileNumber() != 0) Open(Dir() + "f", kModeRandom, 8);
  EXPECT_EQ(OpenError(Dir() + "f", kModeBinary), kErrTooManyFiles);
  EXPECT_EQ(FileNumberText(7), "7");
  EXPECT_EQ(FileNumberText(200), "200");
}

TEST_F(RuntimeFiles, RecordsBeyondTheEndReadAsZerosAndGapsFillWithZeros) {
  const Int16 n = Open(Dir() + "store", kModeRandom, 10);
  char record[10];
  // Filled with something other than zeros, so that the zeros checked next must come from
  // GetRecord.
  std::memset(record, 'x', sizeof record);
  EXPECT_EQ(GetRecord(n, 5, record), 0);
  EXPECT_EQ(std::string(record, 10), std::string(10, '\0'));
  EXPECT_EQ(FileLength(n), 0);  // reading beyond the end makes the file no longer

  // Record 3 of length 10 starts at offset 20 and ends at 30; the 20 bytes before it were never
  // written and must be zeros on the disk.
  EXPECT_EQ(PutRecord(n, 3, Record('c', 10).data()), 0);
  EXPECT_EQ(FileLength(n), 30);  // unflushed writes count
  EXPECT_EQ(GetRecord(n, 3, record), 0);
  EXPECT_EQ(std::string(record, 10), Record('c', 10));
  // Records count from 1, so 0 is an error and not the start of the file.
  EXPECT_EQ(GetRecord(n, 0, record), 63);
  CloseFile(n);
  EXPECT_EQ(Slurp(Path("store")), std::string(20, '\0') + Record('c', 10));
}

// The pages of a closed file's blocks serve the next file: what that file
// does not hold reads as zeros, never as the bytes the first file left there.
TEST_F(RuntimeFiles, BlocksOfAClosedFileShowNothingOfItToTheNext) {
  const Int16 first = Open(Dir() + "long", kModeRandom, 1000);
  // 70 records of 1000 bytes put an "x" at every offset up to 70000, which covers all offsets read
  // from the next files.
  for (Long r = 1; r <= 70; ++r) ASSERT_EQ(PutRecord(first, r, Record('x', 1000).data()), 0);
  CloseFile(first);

  // Record 2 covers offsets 10 to 19 and the file ends at 15, so half of the record comes from the
  // file and half must be zeros.
  Spit(Path("partial"), std::string(15, 'p'));
  const Int16 partial = Open(Dir() + "partial", kModeRandom, 10);
  const Int16 fresh = Open(Dir() + "fresh", kModeRandom, 10);
  char record[10];
  ASSERT_EQ(GetRecord(partial, 2, record), 0);
  EXPECT_EQ(std::string(record, 10), std::string(5, 'p') + std::string(5, '\0'));
  ASSERT_EQ(PutRecord(fresh, 2, Record('c', 10).data()), 0);
  // Records 6600 and 6560 start at offsets 65990 and 65590, far beyond the 20 bytes of this file
  // but inside the range the first file had filled.
  const struct {
    Long record;
    std::string bytes;
  } cases[] = {{1, std::string(10, '\0')},
               {2, Record('c', 10)},
               {100, std::string(10, '\0')},
               {6600, std::string(10, '\0')},
               {6560, std::string(10, '\0')}};
  for (const auto& c : cases) {
    ASSERT_EQ(GetRecord(fresh, c.record, record), 0);
    EXPECT_EQ(std::string(record, 10), c.bytes) << "record " << c.record;
  }
  CloseFile(fresh);
  CloseFile(partial);
  // The size shows that reading beyond the end added nothing, in this file or in the partial one.
  EXPECT_EQ(Slurp(Path("fresh")), std::string(10, '\0') + Record('c', 10));
  EXPECT_EQ(Slurp(Path("partial")), std::string(15, 'p'));
}

TEST_F(RuntimeFiles, CacheIsCoherentAcrossNumbersAndModes) {
  Spit(Path("shared.dat"), Record('a', 8) + Record('b', 8));
  const Int16 one = Open(Dir() + "shared.dat", kModeRandom, 8);
  // The other spelling leads to the same file, so both numbers have to share one view of its
  // contents.
  const Int16 two = Open(Dir() + "SHARED.DAT", kModeRandom, 8);
  char record[8];
  ASSERT_EQ(GetRecord(two, 1, record), 0);  // caches the block under the second number
  ASSERT_EQ(PutRecord(one, 1, Record('z', 8).data()), 0);
  ASSERT_EQ(GetRecord(two, 1, record), 0);
  EXPECT_EQ(std::string(record, 8), Record('z', 8));

  ASSERT_EQ(FlushFile(one), 0);
  EXPECT_EQ(Slurp(Path("shared.dat")), Record('z', 8) + Record('b', 8));

  // Record 3 ends at 24, and the other number must see that length before anything has been
  // flushed.
  ASSERT_EQ(PutRecord(one, 3, Record('c', 8).data()), 0);
  EXPECT_EQ(FileLength(two), 24);
  // A sequential reader opened now sees what is still cached.
  const Int16 reader = Open(Dir() + "shared.dat", kModeInput);
  std::string read;
  for (int ch = ReadByte(reader); ch >= 0; ch = ReadByte(reader)) read += static_cast<char>(ch);
  EXPECT_EQ(read, Record('z', 8) + Record('b', 8) + Record('c', 8));
  // The descriptor handed out for direct reads holds every byte written.
  ASSERT_EQ(PutRecord(two, 2, Record('y', 8).data()), 0);
  char direct[8];
  // Reads record 2 at offset 8 past the library. The record was written under the other number, so
  // handing out the descriptor has to write back the whole file's blocks, not just those of its
  // own number.
  ASSERT_EQ(::pread(OsHandle(one), direct, 8, 8), 8);
  EXPECT_EQ(std::string(direct, 8), Record('y', 8));
}

// Records written past the cache in one go are what every number reads
// afterwards, over blocks cached before and beyond the old end alike; the
// cache's own unwritten bytes outside them still reach the disk.
TEST_F(RuntimeFiles, RecordsWrittenInOneGoAreSeenThroughTheCache) {
  constexpr Int16 kLength = 8;
  const Int16 one = Open(Dir() + "FAXENVLP", kModeRandom, kLength);
  const Int16 two = Open(Dir() + "faxenvlp", kModeRandom, kLength);
  ASSERT_EQ(PutRecord(one, 1, Record('a', kLength).data()), 0);     // cached, not yet on the disk
  // Starts at offset 71992, far enough from record 1 to lie in another block.
  ASSERT_EQ(PutRecord(one, 9000, Record('e', kLength).data()), 0);  // another block, cached
  // Eight records filled with "p" to "w", which become records 2 to 9; record 9 is therefore all
  // "w".
  std::string run;
  for (char c = 'p'; c <= 'w'; ++c) run += Record(c, kLength);
  ASSERT_EQ(PutRecords(two, 2, 8, run.data()), 0);
  char record[kLength];
  ASSERT_EQ(GetRecord(one, 9, record), 0);
  EXPECT_EQ(std::string(record, kLength), Record('w', kLength));
  // Overwrites record 9000, which is still cached with "e" and not yet written. If the cached copy
  // survived, the next read or the later write-back would bring the old bytes back.
  ASSERT_EQ(PutRecords(one, 8999, 2, (Record('x', kLength) + Record('y', kLength)).data()), 0);
  ASSERT_EQ(GetRecord(two, 9000, record), 0);
  EXPECT_EQ(std::string(record, kLength), Record('y', kLength)) << "a cached block takes the new bytes";
  EXPECT_EQ(FileLength(one), 9000 * kLength);
  CloseFile(one);
  CloseFile(two);
  const std::string bytes = Slurp(Path("FAXENVLP"));
  ASSERT_EQ(bytes.size(), 9000u * kLength);
  // Record 1 existed only in the cache when the run went to the disk beside it, so this proves
  // that its block was neither dropped nor written over the run.
  EXPECT_EQ(bytes.substr(0, 9 * kLength), Record('a', kLength) + run);
  EXPECT_EQ(bytes.substr(8998 * kLength), Record('x', kLength) + Record('y', kLength));
  EXPECT_EQ(PutRecords(77, 1, 1, run.data()), kErrBadFileNumber);
  // The first record has to be at least 1, as for PutRecord.
  EXPECT_NE(PutRecords(Open(Dir() + "FAXENVLP", kModeRandom, kLength), 0, 1, run.data()), 0);
}

// Blocks from the read position: first what the read-ahead holds, then the
// platform's bytes; the byte-wise reads go on after them.
TEST_F(RuntimeFiles, SequentialBlocksFollowTheReadPosition) {
  std::string bytes;
  // The pattern repeats every 23 bytes, so a block taken from an offset wrong by a power of two
  // does not match.
  for (int i = 0; i < 200000; ++i) bytes += static_cast<char>('a' + i % 23);
  Spit(Path("in.txt"), bytes);
  const Int16 in = Open(Dir() + "in.txt", kModeInput);
  ASSERT_EQ(ReadByte(in), 'a');  // fills the read-ahead
  std::string read = "a";
  std::vector<char> block(70000);
  for (Long got = 0; (got = ReadBlock(in, block.data(), 70000)) > 0;) {
    read.append(block.data(), static_cast<std::size_t>(got));
    // Mixes in single bytes to check that both kinds of read share one position. The limit keeps
    // this well away from the end, where ReadByte's -1 would be added as a character.
    if (read.size() < 150000) read += static_cast<char>(ReadByte(in));
  }
  EXPECT_EQ(read, bytes);
  // The end gives 0 for a block and -1 for a byte; -2 is kept for a number that is no sequential
  // input.
  EXPECT_EQ(ReadBlock(in, block.data(), 10), 0);
  EXPECT_EQ(ReadByte(in), -1);
  EXPECT_EQ(ReadBlock(Open(Dir() + "in.txt", kModeRandom, 8), block.data(), 10), -2) << "no sequential input";
}

TEST_F(RuntimeFiles, ManyRecordsInARowArriveIntactAfterClose) {
  constexpr Long kRecords = 100000;
  constexpr Int16 kLength = 192;
  const Int16 n = Open(Dir() + "FAXENVLP", kModeRandom, kLength);
  std::string record(kLength, ' ');
  for (Long i = 1; i <= kRecords; ++i) {
    const std::string tag = std::to_string(i);
    // The letter changes with each record and the number stands at its start, so both a shifted
    // and a swapped record are noticed. Record 100000 ends in "E", since 100000 % 26 is 4.
    std::fill(record.begin(), record.end(), static_cast<char>('A' + i % 26));
    record.replace(0, tag.size(), tag);
    ASSERT_EQ(PutRecord(n, i, record.data()), 0);
  }
  EXPECT_EQ(FileLength(n), kRecords * kLength);
  CloseFile(n);
  // Asks the file system and not the library, whose own length also counts bytes still in memory.
  EXPECT_EQ(std::filesystem::file_size(Path("FAXENVLP")), static_cast<std::uintmax_t>(kRecords * kLength));

  const Int16 again = Open(Dir() + "FAXENVLP", kModeRandom, kLength);
  // Goes backwards in steps of 997, about a hundred records spread over the file, so the reads are
  // not helped by being in order.
  for (Long i = kRecords; i >= 1; i -= 997) {
    ASSERT_EQ(GetRecord(again, i, record.data()), 0);
    EXPECT_EQ(record.substr(0, std::to_string(i).size()), std::to_string(i));
    EXPECT_EQ(record.back(), static_cast<char>('A' + i % 26)) << i;
  }
}

TEST_F(RuntimeFiles, SequentialOutputAndInputAcrossBufferBoundaries) {
  // Output mode has to empty an existing file: the text below does not contain these words.
  Spit(Path("out.txt"), "old content that must go");
  const Int16 out = Open(Dir() + "out.txt", kModeOutput);
  std::string expected;
  for (int i = 0; i < 20000; ++i) {
    const std::string line = "\"line\",\"" + std::to_string(i) + "\"\r\n";
    ASSERT_EQ(WriteText(out, line), 0);
    expected += line;
  }
  // Counts text that is still in the output buffer.
  EXPECT_EQ(FileLength(out), static_cast<Long>(expected.size()));
  EXPECT_EQ(ReadByte(out), -2);  // not an input
  CloseFile(out);
  ASSERT_EQ(Slurp(Path("out.txt")), expected);

  const Int16 in = Open(Dir() + "OUT.TXT", kModeInput);
  // Peeking must not move the position: the quote is expected again as the first byte of the text
  // read below.
  EXPECT_EQ(PeekByte(in), '"');
  std::string read;
  while (AtEndOfFile(in) == kFalse) read += static_cast<char>(ReadByte(in));
  EXPECT_EQ(read, expected);
  // -1 means the end of the input, -2 that the number is not open for sequential reading, as with
  // 77 below.
  EXPECT_EQ(ReadByte(in), -1);
  EXPECT_EQ(PeekByte(in), -1);
  EXPECT_EQ(WriteText(in, "x"), 54);
  EXPECT_EQ(ReadByte(77), -2);
}

TEST_F(RuntimeFiles, BinaryFilesReadAndWriteAtOffsetsAndAppendText) {
  const Int16 n = Open(Dir() + "doc.fax", kModeBinary);
  // WriteText appends in binary mode, so the two texts follow each other without an offset.
  EXPECT_EQ(WriteText(n, "HEAD\r\n"), 0);
  EXPECT_EQ(WriteText(n, "BODY"), 0);
  EXPECT_EQ(WriteBytes(n, 0, "h", 1), 0);
  char buffer[32] = {};
  EXPECT_EQ(ReadBytes(n, 0, buffer, sizeof buffer), 10);  // less at the end of the file
  EXPECT_EQ(std::string(buffer, 10), "hEAD\r\nBODY");
  EXPECT_EQ(ReadBytes(n, 50, buffer, 4), 0);
  // Byte-wise reading has its own position: it starts at offset 0 although reads and writes at
  // other offsets came before.
  EXPECT_EQ(ReadByte(n), 'h');
  EXPECT_EQ(ReadByte(n), 'E');
  ASSERT_EQ(FlushFile(n), 0);
  EXPECT_EQ(Slurp(Path("doc.fax")), "hEAD\r\nBODY");
  EXPECT_EQ(FlushFile(123), kErrBadFileNumber);
  EXPECT_EQ(OsHandle(123), -1);
}

// Cut at a length: bytes beyond it, on the disk or still in the cache, are
// gone; the file grows again from there.
TEST_F(RuntimeFiles, TruncationGivesUpWhatWasWrittenBeyondTheLength) {
  const Int16 n = Open(Dir() + "group.tmp", kModeBinary);
  // 70000 bytes are kept and 140000 more are flushed after them, up to offset 210000, where the
  // unflushed text starts. The cut thus meets both bytes on the disk and bytes only in the cache.
  const std::string kept(70000, 'k');  // more than one cached block
  ASSERT_EQ(WriteBytes(n, 0, kept.data(), static_cast<Long>(kept.size())), 0);
  ASSERT_EQ(FlushFile(n), 0);
  const std::string dropped(140000, 'd');
  ASSERT_EQ(WriteBytes(n, 70000, dropped.data(), static_cast<Long>(dropped.size())), 0);
  ASSERT_EQ(FlushFile(n), 0);
  ASSERT_EQ(WriteBytes(n, 210000, "still cached", 12), 0);
  ASSERT_EQ(TruncateFile(n, 70000), 0);
  EXPECT_EQ(FileLength(n), 70000);
  // Holds without another flush. A cached block written back later must not bring the dropped
  // bytes back either, which the check after CloseFile covers.
  EXPECT_EQ(Slurp(Path("group.tmp")), kept);
  ASSERT_EQ(WriteBytes(n, 70000, "next", 4), 0);
  CloseFile(n);
  EXPECT_EQ(Slurp(Path("group.tmp")), kept + "next");

  const Int16 in = Open(Dir() + "group.tmp", kModeInput);
  // A file opened for input can't be cut; a number that is not open gives its own error.
  EXPECT_EQ(TruncateFile(in, 0), 54);
  EXPECT_EQ(TruncateFile(123, 0), kErrBadFileNumber);
}

TEST_F(RuntimeFiles, BuffersReachTheDiskWhenTheProcessEnds) {
  // The child ends inside the test body and never reaches TearDown, so CloseAllFiles there can't
  // be what saves its buffers.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // No gtest checks in the child, whose failures would be lost with it; the parent judges by the
  // files.
  if (child == 0) {
    Int16 number = 0;
    Int16 error = 0;
    OpenFile(Dir() + "exit.dat", kModeRandom, 4, number, error);
    PutRecord(number, 2, "abcd");
    OpenFile(Dir() + "exit.txt", kModeOutput, 0, number, error);
    WriteText(number, "line\r\n");
    std::exit(0);  // no close: the end of the process writes back
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  // Record 2 of length 4 leaves a gap of four zero bytes before it.
  EXPECT_EQ(Slurp(Path("exit.dat")), std::string(4, '\0') + "abcd");
  EXPECT_EQ(Slurp(Path("exit.txt")), "line\r\n");
}

// A file size limit stands in for a full disk: the write-back fails with 61
// and nothing written is given up, so it succeeds once there is room again.
TEST_F(RuntimeFiles, FullDiskIsReportedAndBufferedBytesAreKept) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    // The old limit is kept for the second half. SIGXFSZ is ignored because its default action
    // would end the child, whereas an ignored signal lets the write fail with an error.
    rlimit limit{};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    // Lowers only the soft limit. The hard one stays, so an unprivileged process may raise the
    // soft limit again.
    const rlimit small{4096, limit.rlim_max};
    ::setrlimit(RLIMIT_FSIZE, &small);
    Int16 random = 0, output = 0, error = 0;
    OpenFile(Dir() + "full.dat", kModeRandom, 100, random, error);
    OpenFile(Dir() + "full.txt", kModeOutput, 0, output, error);
    const std::string record(100, 'r');
    int failures = 0;
    // 100 records of 100 bytes go well past the limit of 4096, yet each call must succeed because
    // the bytes are only buffered here.
    for (Long i = 1; i <= 100; ++i) failures += PutRecord(random, i, record.data()) != 0;
    failures += WriteText(output, std::string(10000, 't')) != 0;
    // The error has to come from the flush, for the block cache and for the sequential output
    // alike.
    const bool reported = FlushFile(random) == kErrDiskFull && FlushFile(output) == kErrDiskFull;
    ::setrlimit(RLIMIT_FSIZE, &limit);
    // The same bytes are flushed again with nothing written anew, so a buffer emptied by the
    // failed attempt would leave a hole. _exit then skips the write-back at the end of the
    // process, so the files show what these two flushes did.
    const bool recovered = FlushFile(random) == 0 && FlushFile(output) == 0;
    ::_exit(failures == 0 && reported && recovered ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(Slurp(Path("full.dat")), std::string(10000, 'r'));
  EXPECT_EQ(Slurp(Path("full.txt")), std::string(10000, 't'));
}

TEST_F(RuntimeFiles, ExistsDeleteRenameAndPrecheck) {
  std::filesystem::create_directories(Path("Dir"));
  Spit(Path("Dir/Data.txt"), "data");
  Spit(Path("other.txt"), "other");
  // A second name for the same file, which a comparison of names alone would take for another one.
  std::filesystem::create_hard_link(Path("other.txt"), Path("link.txt"));
  EXPECT_EQ(FileExists(Dir() + "DIR\\DATA.TXT"), kTrue);
  EXPECT_EQ(FileExists(Dir() + "Dir"), kFalse);  // a directory is no file
  EXPECT_EQ(FileExists(Dir() + "none.txt"), kFalse);
  // SetUp has cleared the drive table, so Q: leads nowhere; the answer is a plain no.
  EXPECT_EQ(FileExists("Q:\\X"), kFalse);

  struct Precheck {
    std::string a, b;
    Int16 want;
  };
  const Precheck prechecks[] = {
      {"dir/data.txt", "DIR\\DATA.TXT", 0},  // one file under two spellings: no copy
      {"other.txt", "link.txt", 0},
      {"other.txt", "dir/data.txt", -1},
      {"other.txt", "new.txt", -1},
  };
  for (const auto& c : prechecks) {
    // Starts at 5, which is neither answer: 0 says that both names mean one file, -1 that they do
    // not, also when the second does not exist yet.
    Int16 result = 5;
    CopyPrecheck(Dir() + c.a, Dir() + c.b, result);
    EXPECT_EQ(result, c.want) << c.a << " " << c.b;
  }

  // The target keeps the spelling it has on the disk, "Dir/Data.txt", and only its content
  // changes.
  EXPECT_EQ(RenameFile(Dir() + "other.txt", Dir() + "dir/DATA.TXT"), 0);  // replaces the target
  EXPECT_EQ(Slurp(Path("Dir/Data.txt")), "other");
  EXPECT_FALSE(std::filesystem::exists(Path("other.txt")));
  EXPECT_EQ(RenameFile(Dir() + "other.txt", Dir() + "x.txt"), kErrFileNotFound);

  EXPECT_EQ(DeleteFile(Dir() + "DIR/data.TXT"), 0);
  EXPECT_FALSE(std::filesystem::exists(Path("Dir/Data.txt")));
  EXPECT_EQ(DeleteFile(Dir() + "DIR/data.TXT"), kErrFileNotFound);
  // A missing directory, a missing file and a directory in place of a file each give a different
  // error.
  EXPECT_EQ(DeleteFile(Dir() + "nodir/x"), kErrPathNotFound);
  EXPECT_EQ(DeleteFile(Dir() + "Dir"), kErrAccessDenied);
}

TEST_F(RuntimeFiles, ListingsMatchCaseInsensitivelyInNameOrder) {
  for (const char* name : {"002", "001", "ABC.TXT", "abd.txt", ".hidden", "README"}) Spit(Path(name), "");
  std::filesystem::create_directories(Path("010"));
  struct Case {
    std::string pattern;
    std::vector<Text> names;
  };
  // Directories such as "010" are listed, names with a leading dot are not, and "*.*" also takes
  // names without a dot. The order goes by character code, so "README" comes before "abd.txt".
  const Case cases[] = {
      {"*", {"001", "002", "010", "ABC.TXT", "README", "abd.txt"}},
      {"*.*", {"001", "002", "010", "ABC.TXT", "README", "abd.txt"}},
      {"*.txt", {"ABC.TXT", "abd.txt"}},
      {"0?1", {"001"}},
      {"0?0*", {"010"}},
      {"a*d.TXT", {"abd.txt"}},
      {"readme", {"README"}},
      {"nothing*", {}},
      {"nodir/*", {}},
  };
  for (const auto& c : cases) {
    // The old entry must be gone afterwards, also when nothing matches.
    std::vector<Text> names = {"stale"};
    ListFiles(Dir() + c.pattern, names);
    EXPECT_EQ(names, c.names) << c.pattern;
    EXPECT_EQ(CountFiles(Dir() + c.pattern), static_cast<Int16>(c.names.size())) << c.pattern;
  }
  // The letter is entered in upper case and used in lower case; the pattern then finds "001",
  // "002" and "010".
  runtime::config().drives['E'] = Dir();
  EXPECT_EQ(CountFiles("e:\\0*"), 3);
}

// Names already handed out or lying in the directory are never handed out.
TEST_F(RuntimeFiles, UniqueNamesAreNewFilesInTheGivenSpelling) {
  std::filesystem::create_directories(Path("Out"));
  // The directory is called "Out" on the disk, but the returned name has to begin with the text
  // given here.
  const Text dir = Dir() + "OUT\\";
  const Text first = UniqueFileName(dir, "FAX");
  // Eight digits, the dot and a three-letter extension make 12 characters.
  ASSERT_EQ(first.size(), dir.size() + 12) << first;
  EXPECT_EQ(first.substr(0, dir.size()), dir);
  const std::string name = first.substr(dir.size());
  // The first character that is no upper-case hex digit stands at position 8, which is the dot.
  EXPECT_EQ(name.find_first_not_of("0123456789ABCDEF"), 8u) << name;
  EXPECT_EQ(name.substr(8), ".FAX");
  EXPECT_TRUE(std::filesystem::exists(Path("Out/" + name)));
  // The name comes with an empty file already created, which is what keeps another process from
  // getting it.
  EXPECT_EQ(std::filesystem::file_size(Path("Out/" + name)), 0u);

  // Occupy the next names, some in lower case.
  const unsigned long value = std::stoul(name.substr(0, 8), nullptr, 16);
  std::set<std::string> occupied;
  for (unsigned long v = value + 1; v <= value + 8; ++v) {
    char buffer[16];
    // Odd values are written in lower case, since a name that differs only in case counts as
    // taken.
    std::snprintf(buffer, sizeof buffer, v % 2 != 0 ? "%08lx.fax" : "%08lX.FAX", v);
    Spit(Path("Out/" + std::string(buffer)), "taken");
    occupied.insert(UpperCase(buffer));
  }
  const Text next = UniqueFileName(Dir() + "Out", ".FAX");  // no separator given: one is added
  ASSERT_FALSE(next.empty());
  // The four extra characters are "Out/", the directory with the separator that was added.
  EXPECT_EQ(next.substr(0, Dir().size() + 4), Dir() + "Out/");
  EXPECT_EQ(occupied.count(next.substr(Dir().size() + 4)), 0u) << next;
  // Without a directory the result is an empty text, so callers have to test for it.
  EXPECT_EQ(UniqueFileName(Dir() + "missing\\", "FAX"), "");
}

TEST_F(RuntimeFiles, UniqueNamesFromSeveralProcessesNeverCollide) {
  constexpr int kChildren = 4;
  constexpr int kNamesEach = 40;
  int pipes[kChildren][2];
  pid_t children[kChildren];
  for (int c = 0; c < kChildren; ++c) {
    ASSERT_EQ(::pipe(pipes[c]), 0);
    // Each child starts with a copy of the parent's state, so all processes would try the same
    // next names if nothing on the disk kept them apart.
    children[c] = ::fork();
    ASSERT_GE(children[c], 0);
    if (children[c] == 0) {
      ::close(pipes[c][0]);
      std::string all;
      for (int i = 0; i < kNamesEach; ++i) all += UniqueFileName(Dir(), "FAX") + "\n";
      (void)!::write(pipes[c][1], all.data(), all.size());
      ::_exit(0);
    }
    ::close(pipes[c][1]);
  }
  std::vector<std::string> names;
  // The parent draws its own names while the children may still be running, which makes it the
  // fifth competitor.
  for (int i = 0; i < kNamesEach; ++i) names.push_back(UniqueFileName(Dir(), "FAX"));
  for (int c = 0; c < kChildren; ++c) {
    std::string all;
    char buffer[4096];
    // Reads until the pipe ends, and waits for the child only after that, so a child with a full
    // pipe can't block for ever. The end does come, because the parent closed its writing end
    // before it forked the next child.
    for (ssize_t got; (got = ::read(pipes[c][0], buffer, sizeof buffer)) > 0;)
      all.append(buffer, static_cast<std::size_t>(got));
    ::close(pipes[c][0]);
    int status = 0;
    ::waitpid(children[c], &status, 0);
    for (std::size_t at = 0, end; (end = all.find('\n', at)) != std::string::npos; at = end + 1) {
      names.push_back(all.substr(at, end - at));
    }
  }
  // Five processes with 40 names each make 200.
  ASSERT_EQ(names.size(), static_cast<std::size_t>(kChildren + 1) * kNamesEach);
  // A failed draw gives an empty text; it is counted apart so that a failure is not reported as a
  // collision.
  EXPECT_EQ(std::count(names.begin(), names.end(), ""), 0);
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size());
  EXPECT_EQ(CountFiles(Dir() + "*.FAX"), static_cast<Int16>(names.size()));
}

TEST_F(RuntimeFiles, PublishingNeverReplacesAndLeavesNoTemporaryName) {
  std::filesystem::create_directories(Path("out"));
  // Learn where the names stand, then occupy the following ones.
  const Text probe = UniqueFileName(Dir() + "out/", "FAX");
  // The last 12 characters are the file name, and the first eight of them its number in hex.
  const unsigned long value = std::stoul(probe.substr(probe.size() - 12, 8), nullptr, 16);
  for (unsigned long v = value + 1; v <= value + 5; ++v) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%08lX.FAX", v);
    Spit(Path("out/" + std::string(buffer)), "older job");
  }
  Spit(Path("out/JOB.TMP"), "complete job");
  Text name;
  // The source is given in lower case although it lies there as "JOB.TMP", and the directory in
  // upper case although it is "out".
  ASSERT_EQ(PublishFile(Dir() + "OUT\\job.tmp", Dir() + "OUT\\", "FAX", name), 0);
  EXPECT_EQ(name.substr(0, Dir().size() + 4), Dir() + "OUT\\");
  EXPECT_EQ(name.substr(name.size() - 4), ".FAX");
  // The returned name keeps the caller's spelling, so HostPath has to translate it before the disk
  // can be read.
  EXPECT_EQ(Slurp(HostPath(name)), "complete job");
  EXPECT_FALSE(std::filesystem::exists(Path("out/JOB.TMP")));
  int older = 0;
  for (const auto& entry : std::filesystem::directory_iterator(Path("out"))) {
    const std::string content = Slurp(entry.path());
    older += content == "older job";
    // The file made by the probe is empty and therefore allowed by its name. Anything else, such
    // as a leftover temporary file, fails here.
    EXPECT_TRUE(content == "older job" || content == "complete job" ||
                entry.path().filename() == probe.substr(probe.size() - 12))
        << entry.path();
  }
  EXPECT_EQ(older, 5);

  // A failed publish must not touch the caller's name, whether the source or the target directory
  // is missing.
  Text unchanged = "kept";
  EXPECT_EQ(PublishFile(Dir() + "out/none.tmp", Dir() + "out/", "FAX", unchanged), kErrFileNotFound);
  EXPECT_EQ(unchanged, "kept");
  Spit(Path("out/B.TMP"), "b");
  EXPECT_EQ(PublishFile(Dir() + "out/B.TMP", Dir() + "nodir/", "FAX", unchanged), kErrPathNotFound);
  // The finished file stays under its temporary name after the failure, so its content is not
  // lost.
  EXPECT_TRUE(std::filesystem::exists(Path("out/B.TMP")));
}

}  // namespace
