// ReadUntil: a run of bytes up to a stop byte in one call, with the same
// bytes, the same position afterwards and the same cut as a byte-by-byte
// reader, across the read-ahead and in every readable mode.
#include <gtest/gtest.h>

#include <string>

#include "rtlib/rtlib.h"
#include "tests/runtime_files_support.h"

namespace {

using files_test::FilesTest;
using files_test::Spit;

// Runs ReadUntil on files that the tests write into the fixture's temporary directory and open by
// number. A call is judged by three results together: the count it returns, the text it appends
// to, and the byte that PeekByte or ReadByte gives next. The table test writes and opens the file
// anew for each case and mode. The second test mixes ReadUntil with ReadByte on one number, so
// both must share one read position, and the last one uses numbers that yield no bytes.
class RuntimeReadUntil : public FilesTest {
 protected:
  // The error starts at -1, so an OpenFile that leaves it unset fails the check too. EXPECT rather
  // than ASSERT, because a fatal check cannot leave a function that returns a value.
  Int16 Open(const std::string& name, Int16 mode) {
    Int16 number = 0;
    Int16 error = -1;
    OpenFile(Dir() + name, mode, 0, number, error);
    EXPECT_EQ(error, 0) << name;
    return number;
  }
};

TEST_F(RuntimeReadUntil, TakesTheRunBeforeTheStopAndLeavesTheStop) {
  const std::string wide(70000, 'x');  // beyond one read-ahead
  struct Case {
    const char* what;
    std::string bytes;
    std::string stops;
    std::string textBefore;
    // The limit for the whole text, textBefore included, not for the bytes one call adds: with
    // "ab" present and a keep of 2, "cd," adds nothing, yet 2 bytes are consumed.
    Long keep;
    std::string text;
    Long consumed;
    // Bytes count as 0 to 255, so 0x81 must not come back negative, where it could be taken for
    // the -1 at the end.
    int next;  // PeekByte afterwards
  };
  const Case cases[] = {
      {"a run and its stop", "abc,def", ",", "", 100, "abc", 3, ','},
      {"the first of several stops", "ab\r\n,", ",\n\r", "", 100, "ab", 2, '\r'},
      {"a stop at once", ",abc", ",", "", 100, "", 0, ','},
      {"no stop: up to the end", "abcdef", ",", "", 100, "abcdef", 6, -1},
      {"an empty file", "", ",", "", 100, "", 0, -1},
      {"cut at keep, still consumed", "abcdef,", ",", "", 2, "ab", 6, ','},
      {"appended to what the text holds", "cd,", ",", "ab", 100, "abcd", 2, ','},
      {"a text already at keep takes nothing", "cd,", ",", "ab", 2, "ab", 2, ','},
      {"a negative keep takes nothing", "cd,", ",", "", -5, "", 2, ','},
      {"NUL is an ordinary byte", std::string("a\0b\r", 4), "\r", "", 100, std::string("a\0b", 3), 3, '\r'},
      {"NUL as a stop", std::string("a\0b", 3), std::string("\0", 1), "", 100, "a", 1, 0},
      {"bytes above 127 as stops", "M\x81ller\x1A", "\x1A\x81", "", 100, "M", 1, 0x81},
      {"no stops at all", "a,b", "", "", 100, "a,b", 3, -1},
      {"a run across the read-ahead", wide + ",", ",", "", 100000, wide, 70000, ','},
      {"a long run cut", wide + "\r", "\r", "", 4096, std::string(4096, 'x'), 70000, '\r'},
  };
  for (const Int16 mode : {kModeInput, kModeBinary}) {
    for (const auto& c : cases) {
      Spit(Path("in.txt"), c.bytes);
      const Int16 n = Open("in.txt", mode);
      Text text = c.textBefore;
      EXPECT_EQ(ReadUntil(n, c.stops, text, c.keep), c.consumed) << c.what << " mode " << mode;
      EXPECT_EQ(text, c.text) << c.what << " mode " << mode;
      EXPECT_EQ(PeekByte(n), c.next) << c.what << " mode " << mode;
      CloseFile(n);
    }
  }
}

TEST_F(RuntimeReadUntil, ReadsOnFromWhereTheBytewiseReadsStopped) {
  Spit(Path("in.txt"), "\"Abel\",\"0221\"\r\n");
  const Int16 n = Open("in.txt", kModeInput);
  EXPECT_EQ(ReadByte(n), '"');
  Text field;
  EXPECT_EQ(ReadUntil(n, "\"", field, 100), 4);
  EXPECT_EQ(ReadByte(n), '"');
  EXPECT_EQ(ReadUntil(n, "\"", field, 100), 1);  // the comma
  EXPECT_EQ(field, "Abel,");
  EXPECT_EQ(ReadByte(n), '"');
  EXPECT_EQ(ReadUntil(n, "\r\n", field, 100), 5);
  EXPECT_EQ(field, "Abel,0221\"");
  EXPECT_EQ(ReadByte(n), '\r');
  EXPECT_EQ(ReadByte(n), '\n');
  // At the end of the file ReadUntil returns 0, just as it does in front of a stop; only the
  // ReadByte after it tells the two apart.
  EXPECT_EQ(ReadUntil(n, "\r\n", field, 100), 0);
  EXPECT_EQ(ReadByte(n), -1);
  CloseFile(n);
}

TEST_F(RuntimeReadUntil, NumbersThatCannotBeReadGiveMinusTwo) {
  Text text = "kept";
  EXPECT_EQ(ReadUntil(77, ",", text, 100), -2);
  Spit(Path("out.txt"), "");
  const Int16 out = Open("out.txt", kModeOutput);
  // The successful write proves that the number is open, so the -2 below comes from its mode.
  ASSERT_EQ(WriteText(out, "abc"), 0);
  EXPECT_EQ(ReadUntil(out, ",", text, 100), -2);
  EXPECT_EQ(text, "kept");
  CloseFile(out);
  // The first bytes of the process's own memory are never mapped: reading
  // them fails.
  Int16 memory = 0;
  Int16 error = -1;
  OpenFile("/proc/self/mem", kModeInput, 0, memory, error);
  if (error != 0) GTEST_SKIP() << "no /proc/self/mem";
  EXPECT_EQ(ReadUntil(memory, ",", text, 100), -2);
  EXPECT_EQ(text, "kept");
  CloseFile(memory);
}

}  // namespace
