// runtime_files_support.h - small fixtures for the library's file tests: a
// fresh directory, files as bytes, and the library's settings put back after
// each test.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "runtime/config.h"
#include "runtime/files.h"

namespace files_test {

inline std::string Slurp(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void Spit(const std::filesystem::path& file, const std::string& bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << bytes;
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
