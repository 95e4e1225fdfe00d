// bench_submit - concurrent submissions: faxsubmit run by one writer and by
// several at once, beside `flock` + `dd conv=fsync` appending the same lines
// in the same run, and the waits for the envelope claim itself.
//
//   bench_submit [--jobs N] [--writers W] [--dir DIR] [--once]
//
// Each writer appends N jobs, one process a job, one after the other; the
// writers run side by side.  Rows:
//   faxsubmit 1 x N / W x N   the real tool, a job a process
//   flock+dd 1 x N / W x N    flock ENVELOP.LCK dd oflag=append conv=notrunc,fsync
//   claim W x N               W processes, each N times: the library's claim
//                             of ENVELOP.FAX, the line appended and pushed to
//                             the disk, the release; "wait" is the claim alone
//   claim held 5 ms, 1 waiter one process holds the claim for 5 ms, another
//                             asks for it meanwhile (up to 200 rounds); its
//                             wait, and how soon after the release it has it
// For the processes "wait" is the whole call (start to exit).  Every run is
// checked: each job's line is in the file exactly once.  --once runs N = 10
// with the default writers, so that the benchmark keeps working; its figures
// mean nothing.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/scratch.h"
#include "rtlib/rtlib.h"
#include "runtime/base/config.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

struct Options {
  int jobs = 1000;
  int writers = 8;
  fs::path dir = bench::ScratchRoot() / "submit";
};

struct Result {
  double seconds = 0;
  std::vector<double> waitsMs;  // one per call
  std::vector<double> holdsMs;  // claim runs: how long each call held the claim
  std::vector<double> wokenMs;  // wake run: from the holder's release to the grant
  bool complete = false;        // every job in the file once
};

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

std::string JobName(int writer, int job) { return "W" + std::to_string(writer) + "-" + std::to_string(job); }

std::string JobLine(const fs::path& document, int writer, int job) {
  return "\"" + document.string() + "\",\"0721 " + std::to_string(writer) + "\",\"" + JobName(writer, job) +
         "\",\"01.06.26\",\"10:00\",\"0\",\"0\"\r\n";
}

// Starts the command with stdin from the given descriptor (-1: as ours),
// stdout and stderr to /dev/null, and waits for it.
int Spawn(const std::vector<std::string>& args, int input) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (input >= 0) posix_spawn_file_actions_adddup2(&actions, input, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return 127;
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

int RunFaxsubmit(const fs::path& dir, int writer, int job) {
  return Spawn(
      {TXJOBQ_FAXSUBMIT, "--envelope-dir", dir.string(), "--document", (dir / "DOC.TXT").string(), "--fax",
       "0721 " + std::to_string(writer), "--name", JobName(writer, job), "--date", "01.06.26", "--time", "10:00"},
      -1);
}

int RunFlockDd(const fs::path& dir, int writer, int job) {
  int channel[2];
  if (::pipe2(channel, O_CLOEXEC) != 0) return 127;
  const std::string line = JobLine(dir / "DOC.TXT", writer, job);
  const bool written = ::write(channel[1], line.data(), line.size()) == static_cast<ssize_t>(line.size());
  ::close(channel[1]);
  const int status =
      written ? Spawn({"/usr/bin/flock", (dir / "ENVELOP.LCK").string(), "/usr/bin/dd",
                       "of=" + (dir / "ENVELOP.FAX").string(), "oflag=append", "conv=notrunc,fsync", "status=none"},
                      channel[0])
              : 127;
  ::close(channel[0]);
  return status;
}

// The envelope directory of one run: an empty ENVELOP.FAX and one document.
void Prepare(const fs::path& dir) {
  fs::remove_all(dir);
  fs::create_directories(dir);
  std::ofstream(dir / "DOC.TXT") << "Fax\r\n";
  std::ofstream(dir / "ENVELOP.FAX");
}

// Each job's name once among the lines of the file, and nothing else.
bool Complete(const fs::path& dir, int writers, int jobs) {
  std::ifstream in(dir / "ENVELOP.FAX", std::ios::binary);
  std::multiset<std::string> names;
  for (std::string line; std::getline(in, line);) {
    const auto start = line.find("\",\"", line.find("\",\"") + 3) + 3;
    names.insert(line.substr(start, line.find('"', start) - start));
  }
  if (names.size() != static_cast<std::size_t>(writers * jobs)) return false;
  for (int w = 0; w < writers; ++w)
    for (int j = 0; j < jobs; ++j)
      if (names.count(JobName(w, j)) != 1) return false;
  return true;
}

// Writers side by side, each calling the tool N times one after the other.
Result RunProcesses(const fs::path& dir, int writers, int jobs, int (*call)(const fs::path&, int, int)) {
  Prepare(dir);
  Result result;
  std::vector<std::vector<double>> waits(writers);
  bool failed = false;
  const auto start = Clock::now();
  std::vector<std::thread> threads;
  for (int w = 0; w < writers; ++w) {
    threads.emplace_back([&, w] {
      for (int j = 0; j < jobs; ++j) {
        const auto t0 = Clock::now();
        if (call(dir, w, j) != 0) failed = true;
        waits[w].push_back(Ms(Clock::now() - t0));
      }
    });
  }
  for (auto& t : threads) t.join();
  result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  for (const auto& w : waits) result.waitsMs.insert(result.waitsMs.end(), w.begin(), w.end());
  result.complete = !failed && Complete(dir, writers, jobs);
  return result;
}

void SetEnvelopeDir(const fs::path& dir) {
  std::string envelopeDir = dir.string();
  std::vector<std::string> args = {"bench_submit", "--envelope-dir", envelopeDir};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  if (runtime::ParseOptions(static_cast<int>(argv.size()), argv.data()) >= 0) std::_Exit(2);
}

const Text kClaim = "5" + PadText("ENVELOP", 8), kRelease = "6" + PadText("ENVELOP", 8);

bool TakeClaim() {
  Long r1 = 0, r2 = 0, r3 = 0;
  LockRequest(kClaim, r1, r2, r3);
  return r1 == 1;
}

void LetGo() {
  Long r1 = 0, r2 = 0, r3 = 0;
  LockRequest(kRelease, r1, r2, r3);
}

long Micros(Clock::duration d) {
  return static_cast<long>(std::chrono::duration_cast<std::chrono::microseconds>(d).count());
}

// One writer process of the claim run: its waits for the claim and how long
// it held it, in microseconds, a pair a line in its file.
[[noreturn]] void ClaimWriter(const fs::path& dir, int writer, int jobs) {
  SetEnvelopeDir(dir);
  std::ofstream log(dir / ("waits-" + std::to_string(writer)));
  const std::string envelope = (dir / "ENVELOP.FAX").string();
  for (int j = 0; j < jobs; ++j) {
    const auto t0 = Clock::now();
    if (!TakeClaim()) std::_Exit(1);
    const auto t1 = Clock::now();
    const std::string line = JobLine(dir / "DOC.TXT", writer, j);
    const int fd = ::open(envelope.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0 || ::write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size()) || ::fsync(fd) != 0)
      std::_Exit(1);
    ::close(fd);
    const auto t2 = Clock::now();
    LetGo();
    log << Micros(t1 - t0) << ' ' << Micros(t2 - t1) << '\n';
  }
  log.close();
  std::_Exit(0);
}

bool Reap(const std::vector<pid_t>& children) {
  bool ok = true;
  for (const pid_t pid : children) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) ok = false;
  }
  return ok;
}

Result RunClaims(const fs::path& dir, int writers, int jobs) {
  Prepare(dir);
  Result result;
  const auto start = Clock::now();
  std::vector<pid_t> children;
  for (int w = 0; w < writers; ++w) {
    const pid_t pid = ::fork();
    if (pid == 0) ClaimWriter(dir, w, jobs);
    children.push_back(pid);
  }
  const bool ok = Reap(children);
  result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  for (int w = 0; w < writers; ++w) {
    std::ifstream in(dir / ("waits-" + std::to_string(w)));
    for (long wait = 0, hold = 0; in >> wait >> hold;) {
      result.waitsMs.push_back(static_cast<double>(wait) / 1000.0);
      result.holdsMs.push_back(static_cast<double>(hold) / 1000.0);
    }
  }
  result.complete = ok && Complete(dir, writers, jobs);
  return result;
}

// One holder takes the claim, keeps it for holdMs and lets go; one waiter
// asks for it as soon as it is taken.  The waiter's wait, and the time from
// the release to its grant, in microseconds, a pair a line.
Result RunWake(const fs::path& dir, int rounds, int holdMs) {
  Prepare(dir);
  int taken[2], done[2], released[2];
  if (::pipe(taken) != 0 || ::pipe(done) != 0 || ::pipe(released) != 0) return {};
  const auto start = Clock::now();
  std::vector<pid_t> children;
  children.push_back(::fork());
  if (children.back() == 0) {
    // Each end with one process only, so that either one's end ends the other's reads.
    for (int unused : {taken[0], done[1], released[0]}) ::close(unused);
    SetEnvelopeDir(dir);
    for (int r = 0; r < rounds; ++r) {
      if (!TakeClaim()) std::_Exit(1);
      (void)!::write(taken[1], "t", 1);
      std::this_thread::sleep_for(std::chrono::milliseconds(holdMs));
      const long at = Micros(Clock::now().time_since_epoch());
      LetGo();
      (void)!::write(released[1], &at, sizeof at);
      char byte = 0;
      if (::read(done[0], &byte, 1) != 1) std::_Exit(1);
    }
    std::_Exit(0);
  }
  children.push_back(::fork());
  if (children.back() == 0) {
    for (int unused : {taken[1], done[0], released[1]}) ::close(unused);
    SetEnvelopeDir(dir);
    std::ofstream log(dir / "waits-wake");
    for (int r = 0; r < rounds; ++r) {
      char byte = 0;
      if (::read(taken[0], &byte, 1) != 1) std::_Exit(1);
      const auto t0 = Clock::now();
      if (!TakeClaim()) std::_Exit(1);
      const auto t1 = Clock::now();
      LetGo();
      long at = 0;
      if (::read(released[0], &at, sizeof at) != static_cast<ssize_t>(sizeof at)) std::_Exit(1);
      log << Micros(t1 - t0) << ' ' << Micros(t1.time_since_epoch()) - at << '\n';
      (void)!::write(done[1], "d", 1);
    }
    log.close();
    std::_Exit(0);
  }
  for (int* p : {taken, done, released}) ::close(p[0]), ::close(p[1]);
  Result result;
  result.complete = Reap(children);
  result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  std::ifstream in(dir / "waits-wake");
  for (long wait = 0, woken = 0; in >> wait >> woken;) {
    result.waitsMs.push_back(static_cast<double>(wait) / 1000.0);
    result.wokenMs.push_back(static_cast<double>(woken) / 1000.0);
  }
  result.complete = result.complete && result.waitsMs.size() == static_cast<std::size_t>(rounds);
  return result;
}

double Quantile(std::vector<double> values, double q) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, static_cast<std::size_t>(q * static_cast<double>(values.size())))];
}

void PrintRow(const std::string& what, int writers, int jobs, const Result& r, double baselineRate) {
  const double rate = writers * jobs / r.seconds;
  const auto slow = std::count_if(r.waitsMs.begin(), r.waitsMs.end(), [](double ms) { return ms >= 50.0; });
  char ratio[16] = "-";
  if (baselineRate > 0) std::snprintf(ratio, sizeof ratio, "%.2f", rate / baselineRate);
  std::printf("| %-26s | %8.0f | %5s | %6.1f | %6.1f | %7.1f | %5ld of %-6zu | %-3s |\n", what.c_str(), rate, ratio,
              Quantile(r.waitsMs, 0.5), Quantile(r.waitsMs, 0.99),
              r.waitsMs.empty() ? 0.0 : *std::max_element(r.waitsMs.begin(), r.waitsMs.end()), static_cast<long>(slow),
              r.waitsMs.size(), r.complete ? "yes" : "NO");
}

Options ParseArguments(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const char* value = i + 1 < argc ? argv[i + 1] : "";
    if (arg == "--once")
      options.jobs = 10;
    else if (arg == "--jobs")
      options.jobs = std::atoi(value), ++i;
    else if (arg == "--writers")
      options.writers = std::atoi(value), ++i;
    else if (arg == "--dir")
      options.dir = value, ++i;
    else {
      std::fprintf(stderr, "usage: bench_submit [--jobs N] [--writers W] [--dir DIR] [--once]\n");
      std::exit(2);
    }
  }
  options.jobs = std::max(options.jobs, 1);
  options.writers = std::max(options.writers, 1);
  return options;
}

}  // namespace

int main(int argc, char** argv) {
  const Options o = ParseArguments(argc, argv);
  const std::string n = std::to_string(o.jobs), w = std::to_string(o.writers);
  // clang-format off
  std::printf("%d writers x %d jobs in %s; ratio = jobs/s against the row named in brackets\n\n", o.writers,
              o.jobs, o.dir.c_str());
  std::printf("| %-26s | %8s | %5s | %6s | %6s | %7s | %-15s | %-3s |\n", "run", "jobs/s", "ratio", "median",
              "p99", "max ms", "waits >= 50 ms", "all");
  std::printf("|----------------------------|---------:|------:|-------:|-------:|--------:|-----------------|-----|\n");
  // clang-format on
  const Result ddOne = RunProcesses(o.dir, 1, o.jobs, RunFlockDd);
  const Result ddMany = RunProcesses(o.dir, o.writers, o.jobs, RunFlockDd);
  const Result oneWriter = RunProcesses(o.dir, 1, o.jobs, RunFaxsubmit);
  const Result manyWriters = RunProcesses(o.dir, o.writers, o.jobs, RunFaxsubmit);
  const Result claims = RunClaims(o.dir, o.writers, o.jobs);
  const int wakeRounds = std::min(o.jobs, 200), holdMs = 5;
  const Result wake = RunWake(o.dir, wakeRounds, holdMs);
  const double ddOneRate = o.jobs / ddOne.seconds, ddManyRate = o.writers * o.jobs / ddMany.seconds;
  const double oneRate = o.jobs / oneWriter.seconds;
  const double manyRate = o.writers * o.jobs / manyWriters.seconds;
  PrintRow("flock+dd 1 x " + n + " [d1]", 1, o.jobs, ddOne, 0);
  PrintRow("flock+dd " + w + " x " + n + " [dW]", o.writers, o.jobs, ddMany, ddOneRate);
  PrintRow("faxsubmit 1 x " + n + " [f1]", 1, o.jobs, oneWriter, ddOneRate);
  PrintRow("faxsubmit " + w + " x " + n + " [fW]", o.writers, o.jobs, manyWriters, oneRate);
  PrintRow("claim " + w + " x " + n, o.writers, o.jobs, claims, 0);
  PrintRow("claim held " + std::to_string(holdMs) + " ms, 1 waiter", 1, wakeRounds, wake, 0);
  const auto atLeast = [](const std::vector<double>& v, double ms) {
    return static_cast<long>(std::count_if(v.begin(), v.end(), [ms](double x) { return x >= ms; }));
  };
  const auto most = [](const std::vector<double>& v) {
    return v.empty() ? 0.0 : *std::max_element(v.begin(), v.end());
  };
  std::printf("\nratio: dW / d1, f1 / d1, fW / f1 (jobs/s); median, p99, max: ms per call (claim: the claim alone)\n");
  std::printf("claim %s x %s held the claim: median %.2f ms, max %.1f ms, %ld holds >= 10 ms\n", w.c_str(), n.c_str(),
              Quantile(claims.holdsMs, 0.5), most(claims.holdsMs), atLeast(claims.holdsMs, 10));
  std::printf("claim held %d ms: the waiter had it %.2f ms (median) / %.1f ms (max) after the release\n", holdMs,
              Quantile(wake.wokenMs, 0.5), most(wake.wokenMs));
  std::printf("goal fW >= f1: %.2f, %s\n", manyRate / oneRate, manyRate >= oneRate ? "met" : "NOT met");
  std::printf("goal no wait >= 50 ms behind a claim held %d ms: %ld of %zu, %s\n", holdMs, atLeast(wake.waitsMs, 50),
              wake.waitsMs.size(), atLeast(wake.waitsMs, 50) == 0 ? "met" : "NOT met");
  std::printf("claim waits >= 50 ms with %s writers: %ld of %zu\n", w.c_str(), atLeast(claims.waitsMs, 50),
              claims.waitsMs.size());
  std::printf("fW / dW: %.2f\n", manyRate / ddManyRate);
  const bool allComplete = ddOne.complete && ddMany.complete && oneWriter.complete && manyWriters.complete &&
                           claims.complete && wake.complete;
  return allComplete ? 0 : 1;
}
