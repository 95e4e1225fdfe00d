// harness.h - end-to-end runs of the real txjobq binary through the scripted
// console, in a fresh temporary directory, and reading the frames back.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace harness {

// A fresh directory under the system's temp dir, removed with the object.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// One screen as the frame log shows it: the key about to be delivered, the
// cursor, the bells rung so far, 25 rows of UTF-8 without trailing blanks.
struct Frame {
  int number = 0;
  std::string key;
  int cursorRow = 0;
  int cursorCol = 0;
  int bells = 0;
  std::vector<std::string> rows;
  std::string Text() const;  // rows joined with "\n"
  bool Contains(const std::string& utf8) const;
};

struct Run {
  int status = -1;  // exit status; 3 when the script ran out
  std::vector<Frame> frames;
  std::string output;  // what the binary wrote to stdout and stderr
  const Frame& Last() const { return frames.back(); }
  // The first frame whose screen contains the text, or nullptr.
  const Frame* Find(const std::string& utf8) const;
};

// Runs txjobq with --keys (the given key lines) and --screen-log in dir, with
// --envelope-dir dir unless extraArgs name one, TXJOBQ_NOW fixed to
// 2026-12-22T10:00:00, and the extra arguments and environment (NAME=VALUE).
Run RunSpooler(const std::filesystem::path& dir, const std::vector<std::string>& keys,
               const std::vector<std::string>& extraArgs = {}, const std::vector<std::string>& environment = {});

// Another user for the tests that need one (nobody), when the machine allows it.
inline constexpr int kOtherUser = 65534;
bool CanRunAsAnotherUser();  // root with setpriv
// The command that runs a program as that user (user and group id), followed by the program.
std::vector<std::string> AsUser(int id);
// RunSpooler as that user; dir and everything the run needs must be open to it.
Run RunSpoolerAs(int id, const std::filesystem::path& dir, const std::vector<std::string>& keys,
                 const std::vector<std::string>& extraArgs = {}, const std::vector<std::string>& environment = {});

// A run in the background, for tests that send it signals while it waits.
// The destructor kills a run that is still going.
class SpoolerProcess {
 public:
  SpoolerProcess(const std::filesystem::path& dir, const std::vector<std::string>& keys,
                 const std::vector<std::string>& extraArgs = {}, const std::vector<std::string>& environment = {},
                 const std::vector<std::string>& launcher = {});  // e.g. AsUser(id)
  ~SpoolerProcess();
  SpoolerProcess(const SpoolerProcess&) = delete;
  SpoolerProcess& operator=(const SpoolerProcess&) = delete;

  // Waits until the program has taken the key (its frame is logged): it is
  // then done with the keys before and on its way to the next wait.  False
  // when the run ended or took too long.
  bool WaitForKeyTaken(const std::string& key);
  void Signal(int signal);
  // Waits for the end of the run and reads what it left.
  Run Finish();

 private:
  TempDir work_;
  int child_ = -1;
};

// One envelope line in the quoted form the suite's programs write, with CR LF.
std::string EnvelopeLine(const std::vector<std::string>& fields);

// Files as bytes.
std::string ReadFile(const std::filesystem::path& file);
void WriteFile(const std::filesystem::path& file, const std::string& bytes);

// Code page 437 bytes to UTF-8 and back, for building fixtures and reading frames.
std::string Utf8(const std::string& cp437);
std::string Cp437(const std::string& utf8);

// Holds a claim from this test process, as another station would.
class Claim {
 public:
  explicit Claim(const std::filesystem::path& lockFile);
  ~Claim() { Release(); }
  Claim(const Claim&) = delete;
  Claim& operator=(const Claim&) = delete;
  bool held() const { return held_; }
  void Release();

 private:
  int fd_ = -1;
  bool held_ = false;
};

}  // namespace harness
