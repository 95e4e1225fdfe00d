// Files held in memory for the fuzz targets: read through the file table as
// a file on the disk is, never written, and never standing in for a real file.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "rtlib/rtlib.h"
#include "runtime/base/memfiles.h"
#include "runtime/testing/testing.h"

namespace {

// The upper-case spelling matters: the first test registers this name and opens the same file in
// lower case.
const std::string kName = std::string(runtime::kMemoryDirectory) + "ENVELOP.FAX";

class MemoryFiles : public ::testing::Test {
 protected:
  void SetUp() override { runtime::StartForTest({}); }
  void TearDown() override {
    runtime::StopForTest();
    // Drops the registered files so that none reaches the next test;
    // NamesNoTestPutInMemoryAreNotFound needs kName to be absent when it starts.
    runtime::ForgetMemoryFiles();
  }
  Int16 Open(const std::string& name, Int16 mode, Int16 recordLength, Int16& error) {
    Int16 number = 0;
    OpenFile(name, mode, recordLength, number, error);
    return number;
  }
};

TEST_F(MemoryFiles, SequentialInputReadsTheBytesToTheEnd) {
  // The length is given because the data holds a zero byte, at which a plain literal would end: 7
  // bytes of quoted fields, 2 of line end and 6 of "rest\0x" make 15.
  runtime::PutMemoryFile(kName, std::string("\"A\",\"B\"\r\nrest\0x", 15));
  Int16 error = -1;
  const Int16 file = Open(std::string(runtime::kMemoryDirectory) + "envelop.fax", kModeInput, 0, error);
  ASSERT_EQ(error, 0) << "found without regard to case";
  EXPECT_EQ(FileLength(file), 15);
  EXPECT_EQ(ReadByte(file), '"');
  Text field;
  EXPECT_EQ(ReadUntil(file, "\"", field, 10), 1);
  EXPECT_EQ(field, "A");
  char bytes[32] = {};
  // Reads at offset 9 counted from zero, so 15 - 9 = 6 bytes are left although the buffer holds
  // 32.
  EXPECT_EQ(ReadBytes(file, 9, bytes, sizeof bytes), 6);
  EXPECT_EQ(std::string(bytes, 6), std::string("rest\0x", 6));
  Text rest;
  ReadUntil(file, "", rest, 100);
  // The text starts at the quote that ended the field: the terminator stays unread, and the read
  // at offset 9 did not move the position. Two bytes were consumed, so 15 - 2 = 13 remain.
  EXPECT_EQ(rest, std::string("\",\"B\"\r\nrest\0x", 13));
  EXPECT_EQ(PeekByte(file), -1);
  EXPECT_EQ(AtEndOfFile(file), kTrue);
  CloseFile(file);
}

TEST_F(MemoryFiles, RecordsBeyondTheEndReadAsZerosAndWritesAreRefused) {
  runtime::PutMemoryFile(kName, "abcdef");
  Int16 error = -1;
  const Int16 file = Open(kName, kModeRandom, 4, error);
  ASSERT_EQ(error, 0);
  char record[4];
  // Record 2 of length 4 covers bytes 4 to 7; the file ends after "ef", and the read still reports
  // success.
  EXPECT_EQ(GetRecord(file, 2, record), 0);
  EXPECT_EQ(std::string(record, 4), std::string("ef\0\0", 4));
  EXPECT_NE(PutRecord(file, 1, "wxyz"), 0);
  EXPECT_NE(WriteText(file, "more"), 0);
  EXPECT_EQ(GetRecord(file, 1, record), 0);
  EXPECT_EQ(std::string(record, 4), "abcd");
  CloseFile(file);
  Open(kName, kModeOutput, 0, error);
  EXPECT_NE(error, 0) << "no memory file is opened for output";
}

TEST_F(MemoryFiles, NamesNoTestPutInMemoryAreNotFound) {
  EXPECT_EQ(FileExists(kName), kFalse);
  Int16 error = 0;
  Open(kName, kModeInput, 0, error);
  EXPECT_EQ(error, kErrFileNotFound);
  runtime::PutMemoryFile(kName, "");
  EXPECT_EQ(FileExists(kName), kTrue);
  runtime::PutMemoryFile("/tmp/ENVELOP.FAX", "not in memory");
  EXPECT_EQ(runtime::MemoryFile("/tmp/ENVELOP.FAX"), nullptr) << "only names below the memory directory";
}

}  // namespace
