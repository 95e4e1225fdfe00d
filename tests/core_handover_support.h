// core_handover_support.h - fixtures for the settings and hand-over tests: a
// fresh directory with the settings and output directories, a job in
// JobBuffer, files as bytes, and the state of the run put back afterwards.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "core/handover.h"
#include "core/jobstore.h"
#include "core/settings.h"
#include "runtime/base/config.h"
#include "runtime/console/console.h"
#include "runtime/base/files.h"
#include "runtime/console/script.h"

namespace handover_test {

namespace fs = std::filesystem;

inline std::string Slurp(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void Spit(const fs::path& file, const std::string& bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// Bytes that differ from block to block, so a misplaced block shows.
inline std::string Document(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 1024) % 251);
  return bytes;
}

// A FAXINST record as bytes, built from its documented offsets.
inline std::string SettingsRecord(const std::vector<std::string>& lines, const std::string& path, int collect,
                                  const std::string& separator) {
  std::string bytes(532, ' ');
  for (std::size_t k = 0; k < lines.size(); ++k) bytes.replace(k * 70, lines[k].size(), lines[k]);
  bytes.replace(420, path.size(), path);
  bytes[475] = static_cast<char>(collect & 0xFF);
  bytes[476] = static_cast<char>((collect >> 8) & 0xFF);
  bytes.replace(477, separator.size(), separator);
  return bytes;
}

// A console that notes the screen each time the program waits for a key and
// answers Enter: what a message box showed can be read after it is gone.
class NotingConsole : public runtime::Backend {
 public:
  explicit NotingConsole(std::vector<std::string>& screens) : screens_(screens) {}
  void Present(const runtime::Screen&) override {}
  runtime::Key WaitKey(const runtime::Screen& screen) override {
    std::string text;
    for (int row = 0; row < runtime::kRows; ++row) text += runtime::RowUtf8(screen, row) + "\n";
    screens_.push_back(text);
    return runtime::Key{runtime::KeyCode::Enter, 0};
  }
  void Bell() override {}
  void Shutdown() override {}

 private:
  std::vector<std::string>& screens_;
};

struct Job {
  std::string fax = "12345";
  std::string shortName = "Meier GmbH";
  std::string date = "010694";
  std::string time = "10:00";
  std::string subscriber = "001";
  std::string client = "007";
  std::string document;  // file name in the fixture directory; empty: none

  // clang-format off
  Job& Fax(std::string value) { fax = std::move(value); return *this; }
  Job& Name(std::string value) { shortName = std::move(value); return *this; }
  Job& Date(std::string value) { date = std::move(value); return *this; }
  Job& Time(std::string value) { time = std::move(value); return *this; }
  Job& Subscriber(std::string value) { subscriber = std::move(value); return *this; }
  Job& Client(std::string value) { client = std::move(value); return *this; }
  Job& Doc(std::string value) { document = std::move(value); return *this; }
  // clang-format on
};

class HandoverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = runtime::config();
    std::string pattern = (fs::temp_directory_path() / "txjobq-handover-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    fs::create_directory(dir_ / "out");
    runtime::config().envelopeDir = dir_.string() + "/";
    runtime::config().drives.clear();
    Shared.SettingsDir = dir_.string() + "/";
    LastGroupKey.clear();
    LastFaxFile.clear();
    SetDefaultSettings();
    AssignText(Settings.OutputPath, OutDir());
  }
  void TearDown() override {
    PublishFaxFile();  // a group a test left open does not reach the next test
    runtime::CloseAllFiles();
    runtime::config() = saved_;
    LastGroupKey.clear();
    LastFaxFile.clear();
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  std::string OutDir() const { return (dir_ / "out").string() + "/"; }
  fs::path Path(const std::string& name) const { return dir_ / name; }

  void SetControlLines(const std::vector<std::string>& lines) {
    for (std::size_t k = 0; k < 6; ++k) AssignText(Settings.ControlLines[k], k < lines.size() ? lines[k] : "");
  }

  // Puts the job into JobBuffer; its document, when named, holds the bytes.
  void LoadJob(const Job& job, const std::string& documentBytes = "") {
    AssignText(JobBuffer.FaxNumber, job.fax);
    AssignText(JobBuffer.ShortName, job.shortName);
    AssignText(JobBuffer.JobDate, job.date);
    AssignText(JobBuffer.JobTime, job.time);
    AssignText(JobBuffer.SubscriberNo, job.subscriber);
    AssignText(JobBuffer.ClientNo, job.client);
    AssignText(JobBuffer.DocumentPath, job.document.empty() ? "" : Path(job.document).string());
    if (!job.document.empty()) Spit(Path(job.document), documentBytes);
  }

  // The files of the output directory by name, which follows their creation;
  // the job files beside the output files are JobFileNames'.
  std::vector<std::string> OutputNames() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_ / "out")) {
      if (entry.path().extension() != ".JOB") names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  std::vector<std::string> JobFileNames() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_ / "out")) {
      if (entry.path().extension() == ".JOB") names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  std::vector<std::string> OutputContents() const {
    std::vector<std::string> contents;
    for (const auto& name : OutputNames()) contents.push_back(Slurp(dir_ / "out" / name));
    return contents;
  }

 private:
  runtime::Config saved_;
  fs::path dir_;
};

}  // namespace handover_test
