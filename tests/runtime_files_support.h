// runtime_files_support.h - small fixtures for the library's file tests: a
// fresh directory, files as bytes, and the library's settings put back after
// each test.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "runtime/base/config.h"
#include "runtime/base/files.h"
#include "runtime/testing/testing.h"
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

// Guards code that must never wait on a FIFO: should it still be waiting
// after far longer than any open takes, the watchdog opens both ends of each
// FIFO, which frees every reader and writer waiting there, and fired() tells
// the test, so a regression fails instead of hanging the suite.
class FifoWatchdog {
 public:
  explicit FifoWatchdog(std::vector<std::string> fifos) : fifos_(std::move(fifos)) {
    thread_ = std::thread([this] {
      std::unique_lock<std::mutex> lock(mutex_);
      if (done_.wait_for(lock, std::chrono::seconds(20), [this] { return stopped_; })) return;
      fired_ = true;
      for (const auto& fifo : fifos_) {
        ends_.push_back(::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
        ends_.push_back(::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
      }
    });
  }
  ~FifoWatchdog() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopped_ = true;
    }
    done_.notify_all();
    thread_.join();
    for (const int fd : ends_) {
      if (fd >= 0) ::close(fd);
    }
  }
  FifoWatchdog(const FifoWatchdog&) = delete;
  FifoWatchdog& operator=(const FifoWatchdog&) = delete;
  bool fired() {
    std::lock_guard<std::mutex> lock(mutex_);
    return fired_;
  }

 private:
  std::vector<std::string> fifos_;
  std::vector<int> ends_;
  std::mutex mutex_;
  std::condition_variable done_;
  bool stopped_ = false;
  bool fired_ = false;
  std::thread thread_;
};

// A real small tmpfs on a new directory, for a disk that fills up; it is
// unmounted with the object.  mounted() is false where this machine allows
// no mount, and the test then skips.
class SmallTmpfs {
 public:
  SmallTmpfs(const std::filesystem::path& where, const std::string& size) : where_(where) {
    std::filesystem::create_directories(where_);
    mounted_ = ::mount("tmpfs", where_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, ("size=" + size).c_str()) == 0;
  }
  ~SmallTmpfs() {
    if (mounted_) ::umount2(where_.c_str(), MNT_DETACH);
  }
  SmallTmpfs(const SmallTmpfs&) = delete;
  SmallTmpfs& operator=(const SmallTmpfs&) = delete;
  bool mounted() const { return mounted_; }

 private:
  std::filesystem::path where_;
  bool mounted_ = false;
};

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

// The same folder with the library started, for the program's modules that
// run on it.
class StartedLibraryTest : public FilesTest {
 protected:
  void SetUp() override {
    FilesTest::SetUp();
    runtime::StartForTest({});
  }
  void TearDown() override {
    runtime::StopForTest();
    FilesTest::TearDown();
  }
};

}  // namespace files_test
