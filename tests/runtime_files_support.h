// runtime_files_support.h - small fixtures for the library's file tests: a
// fresh directory, files as bytes, and the library's settings put back after
// each test.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "runtime/config.h"
#include "runtime/files.h"
#include "tests/harness.h"

namespace files_test {

inline std::string Slurp(const std::filesystem::path& file) { return harness::ReadFile(file); }
inline void Spit(const std::filesystem::path& file, const std::string& bytes) { harness::WriteFile(file, bytes); }

// True when another open file description holds a lock on the file: a claim
// of this process's library, or of another station.
inline bool LockedByOthers(const std::string& lockFile) {
  const int fd = ::open(lockFile.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return false;
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  const bool taken = ::fcntl(fd, F_OFD_SETLK, &lock) != 0;
  ::close(fd);  // also ends the probe's own lock
  return taken;
}

// Each test gets a new directory (also the envelope and data directory) and
// leaves no open file, claim or changed setting behind.
class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = runtime::config();
    std::string pattern = (std::filesystem::temp_directory_path() / "txjobq-files-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    runtime::config().envelopeDir = Dir();
    runtime::config().dataDir = Dir();
    runtime::config().drives.clear();
  }
  void TearDown() override {
    runtime::CloseAllFiles();
    runtime::ReleaseAllClaims();
    runtime::config() = saved_;
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  // The directory with a trailing "/".
  std::string Dir() const { return dir_.string() + "/"; }
  std::filesystem::path Path(const std::string& name) const { return dir_ / name; }

 private:
  runtime::Config saved_;
  std::filesystem::path dir_;
};

}  // namespace files_test
