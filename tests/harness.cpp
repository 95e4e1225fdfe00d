// harness.cpp - runs the real txjobq binary through its scripted console and
// reads the frames it logged back.
#include "tests/harness.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "runtime/base/cp437.h"

// Runs the program under test in a child process, feeds it a key script and turns the screen log
// it writes into frames that tests can search. The SpoolerProcess constructor writes the script,
// builds arguments and environment and forks; WaitForKeyTaken and Signal act on the running child,
// and Finish reaps it and collects output and frames. The field child_ ties these together: it is
// positive while a child is unreaped and -1 after Finish, which tells the destructor whether there
// is something left to kill.
extern char** environ;

namespace harness {

namespace {

// A run that has not ended after this long is stuck; it is killed so that the
// test fails instead of hanging the suite.
constexpr auto kStuckAfter = std::chrono::seconds(120);

constexpr int kScreenRows = 25;

// All five conversions must succeed: "--- frame 3 key=Enter cursor=4,10 bells=0" gives number 3,
// row 4, column 10 and no bells. The width 255 leaves room for the terminating zero in key.
bool ParseHeader(const std::string& line, Frame& frame) {
  char key[256] = {0};
  return std::sscanf(line.c_str(), "--- frame %d key=%255s cursor=%d,%d bells=%d", &frame.number, key, &frame.cursorRow,
                     &frame.cursorCol, &frame.bells) == 5 &&
         (frame.key = key, true);
}

std::vector<Frame> ParseFrames(const std::string& log) {
  std::vector<Frame> frames;
  std::istringstream in(log);
  std::string line;
  while (std::getline(in, line)) {
    Frame frame;
    if (line.rfind("--- frame ", 0) != 0 || !ParseHeader(line, frame)) continue;
    // The rows are taken unseen, so screen text that looks like a header cannot start a new frame.
    for (int row = 0; row < kScreenRows && std::getline(in, line); ++row) frame.rows.push_back(line);
    // A log read while the program still writes may end inside a frame; its absent rows become
    // empty ones.
    frame.rows.resize(kScreenRows);
    frames.push_back(std::move(frame));
  }
  return frames;
}

bool NamesEnvelopeDir(const std::vector<std::string>& args) {
  for (const auto& arg : args) {
    if (arg == "--envelope-dir" || arg.rfind("--envelope-dir=", 0) == 0) return true;
  }
  return false;
}

// Later sources win: the inherited environment, then the fixed values, then the test's overrides.
// An override "NAME=" sets an empty value, it does not remove the name.
std::vector<std::string> Environment(const std::vector<std::string>& overrides, const std::string& tmpdir) {
  std::map<std::string, std::string> values;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    const auto eq = text.find('=');
    if (eq != std::string::npos) values[text.substr(0, eq)] = text.substr(eq + 1);
  }
  values["TXJOBQ_NOW"] = "2026-12-22T10:00:00";
  // Each run has a temp directory of its own, so that runs in parallel never
  // share a TXJOBQ.TMP; a test that looks at it names --temp-dir itself.
  values["TMPDIR"] = tmpdir;
  // The machine's and the user's configuration files stay out of the tests.
  values["TXJOBQ_SYSTEM_CONFIG"] = tmpdir + "/no-system.conf";
  values["XDG_CONFIG_HOME"] = tmpdir + "/no-config";
  for (const auto& text : overrides) {
    const auto eq = text.find('=');
    if (eq != std::string::npos) values[text.substr(0, eq)] = text.substr(eq + 1);
  }
  std::vector<std::string> list;
  for (const auto& [name, value] : values) list.push_back(name + "=" + value);
  return list;
}

// The pointers borrow the strings' own buffers, so texts must stay alive and unchanged until
// execve. The closing null is how execve finds the end.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (auto& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

int WaitWithWatchdog(pid_t child) {
  const auto deadline = std::chrono::steady_clock::now() + kStuckAfter;
  int status = 0;
  for (;;) {
    const pid_t done = waitpid(child, &status, WNOHANG);
    if (done == child) break;
    if (done < 0) return -1;
    if (std::chrono::steady_clock::now() > deadline) {
      kill(child, SIGKILL);
      // SIGKILL cannot be caught, so this blocking wait ends, and it leaves no zombie behind.
      waitpid(child, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // Follows the shell's convention: an end by SIGTERM, signal 15, gives 143. That keeps it apart
  // from -1, which means stuck or not waitable.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

}  // namespace

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "txjobq-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot create a temporary directory");
  // mkdtemp has replaced the X's in place, so pattern now holds the real name.
  path_ = pattern;
}

TempDir::~TempDir() {
  // With an error code remove_all reports failures instead of throwing them out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

// The fields A and 05 become "A","05" and a CR LF. Nothing is escaped: a quote inside a field goes
// out as it is.
std::string EnvelopeLine(const std::vector<std::string>& fields) {
  std::string line;
  for (std::size_t i = 0; i < fields.size(); ++i) line += (i ? ",\"" : "\"") + fields[i] + "\"";
  return line + "\r\n";
}

// Rows are joined by a newline, so a searched text may span two rows if it contains one.
std::string Frame::Text() const {
  std::string text;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (i > 0) text += "\n";
    text += rows[i];
  }
  return text;
}

bool Frame::Contains(const std::string& utf8) const { return Text().find(utf8) != std::string::npos; }

// Returns the first match in log order. The pointer leads into this Run's frames and is valid only
// as long as they are.
const Frame* Run::Find(const std::string& utf8) const {
  for (const auto& frame : frames) {
    if (frame.Contains(utf8)) return &frame;
  }
  return nullptr;
}

SpoolerProcess::SpoolerProcess(const std::filesystem::path& dir, const std::vector<std::string>& keys,
                               const std::vector<std::string>& extraArgs, const std::vector<std::string>& environment,
                               const std::vector<std::string>& launcher) {
  // The script, the log and the output live apart from dir, so that the
  // program sees in its directories only what the test put there.
  // A program run as another user reads the script and writes the log there.
  if (!launcher.empty()) std::filesystem::permissions(work_.path(), std::filesystem::perms::all);
  const auto keysFile = work_ / "keys.txt";
  const auto outputFile = work_ / "output.txt";
  std::string script;
  for (const auto& key : keys) script += key + "\n";
  WriteFile(keysFile, script);

  std::vector<std::string> args = {TXJOBQ_BINARY, "--keys", keysFile.string(), "--screen-log",
                                   (work_ / "screen.log").string()};
  if (!NamesEnvelopeDir(extraArgs)) {
    args.push_back("--envelope-dir");
    args.push_back(dir.string());
  }
  args.insert(args.end(), extraArgs.begin(), extraArgs.end());
  // The launcher goes in front of the finished command and becomes argv[0]. execve does not search
  // PATH, so it needs a full path there.
  args.insert(args.begin(), launcher.begin(), launcher.end());
  auto env = Environment(environment, work_.path().string());
  auto argv = Pointers(args);
  auto envp = Pointers(env);

  // Arguments and environment are built before the fork, so the child only makes system calls and
  // never needs an allocator lock another thread may have held.
  child_ = fork();
  if (child_ < 0) throw std::runtime_error("fork failed");
  if (child_ == 0) {
    const int out = open(outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int none = open("/dev/null", O_RDONLY);
    // _exit skips the exit handlers and stdio buffers copied from the parent. Finish reports the
    // failed start as status 127.
    if (out < 0 || none < 0 || chdir(dir.c_str()) != 0) _exit(127);
    dup2(none, 0);
    dup2(out, 1);
    dup2(out, 2);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
}

SpoolerProcess::~SpoolerProcess() {
  if (child_ <= 0) return;
  kill(child_, SIGKILL);
  waitpid(child_, nullptr, 0);
}

// Reads the whole log anew each round and accepts any frame logged so far, so a key used twice is
// already found at its first use. False means the child ended or the time ran out.
bool SpoolerProcess::WaitForKeyTaken(const std::string& key) {
  const auto deadline = std::chrono::steady_clock::now() + kStuckAfter;
  const auto logFile = work_ / "screen.log";
  while (std::chrono::steady_clock::now() < deadline) {
    if (std::filesystem::exists(logFile)) {
      for (const Frame& frame : ParseFrames(ReadFile(logFile))) {
        if (frame.key == key) return true;
      }
    }
    // Looked at without reaping it: Finish still reads how it ended.
    siginfo_t ended{};
    // With WNOHANG waitid also returns 0 when nothing has ended; only the process id in the zeroed
    // structure tells the two apart.
    if (child_ <= 0 || (waitid(P_PID, static_cast<id_t>(child_), &ended, WEXITED | WNOHANG | WNOWAIT) == 0 &&
                        ended.si_pid == child_)) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

void SpoolerProcess::Signal(int signal) {
  // After Finish child_ is -1, and kill with -1 would signal every process the test may reach.
  if (child_ > 0) kill(child_, signal);
}

// To be called once. The log is read after the child has ended, so it is complete; a run killed as
// stuck has status -1 but still brings its output and frames.
Run SpoolerProcess::Finish() {
  Run run;
  run.status = WaitWithWatchdog(child_);
  child_ = -1;
  const auto outputFile = work_ / "output.txt";
  const auto logFile = work_ / "screen.log";
  run.output = std::filesystem::exists(outputFile) ? ReadFile(outputFile) : "";
  if (std::filesystem::exists(logFile)) run.frames = ParseFrames(ReadFile(logFile));
  return run;
}

Run RunSpooler(const std::filesystem::path& dir, const std::vector<std::string>& keys,
               const std::vector<std::string>& extraArgs, const std::vector<std::string>& environment) {
  return SpoolerProcess(dir, keys, extraArgs, environment).Finish();
}

std::vector<std::string> AsUser(int id) {
  // The same number serves as user and group. The "--" ends setpriv's own options, so that the
  // program's options behind it are left alone.
  return {"/usr/bin/setpriv", "--reuid=" + std::to_string(id), "--regid=" + std::to_string(id), "--clear-groups", "--"};
}

bool CanRunAsAnotherUser() { return ::geteuid() == 0 && ::access("/usr/bin/setpriv", X_OK) == 0; }

// The child enters dir and opens its output file before setpriv changes the user; the script and
// the log are opened by the program afterwards, under the new id.
Run RunSpoolerAs(int id, const std::filesystem::path& dir, const std::vector<std::string>& keys,
                 const std::vector<std::string>& extraArgs, const std::vector<std::string>& environment) {
  return SpoolerProcess(dir, keys, extraArgs, environment, AsUser(id)).Finish();
}

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string ReadFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void WriteFile(const std::filesystem::path& file, const std::string& bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << bytes;
}

std::string Utf8(const std::string& cp437) { return runtime::Cp437ToUtf8(cp437); }

std::string Cp437(const std::string& utf8) { return runtime::Utf8ToCp437(utf8); }

Claim::Claim(const std::filesystem::path& lockFile) {
  fd_ = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  // Zeroed start and length cover the whole file, and an open file description lock requires a
  // zero process id.
  struct flock lock {};
  lock.l_type = F_WRLCK;
  // The lock belongs to this open file, not to the process, so it also conflicts with another open
  // of the file in the same test. F_OFD_SETLK does not wait: if someone else holds the lock, held_
  // is false.
  held_ = fd_ >= 0 && ::fcntl(fd_, F_OFD_SETLK, &lock) == 0;
}

void Claim::Release() {
  // Closing the descriptor gives up the lock; setting it to -1 makes a second call harmless.
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

}  // namespace harness
