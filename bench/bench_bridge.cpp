// bench_bridge - faxbridge's own cost per file.  N output files of two pages
// each are taken by `faxbridge --once` and submitted with a fast stand-in
// command (this program itself, which reads the PostScript and notes the
// call, as a submission would); the baseline is the same stand-in started N
// times directly by this program, on the same PostScript.  The difference
// per file is what the bridge adds: the claim, the journal, the reading back,
// the PostScript, the hand-over to its runner process and the moves.  The
// peak resident sets of the bridge and of its runner are sampled from /proc
// while they run, for each N, to show that they do not grow with the files.
//
//   bench_bridge [--files N]... [--rounds R] [--dir DIR] [--durable]
//   (default: --files 250 --files 1000 --files 4000 --rounds 3, DIR a fresh folder under $TMPDIR;
//   --durable runs the bridge with its journal pushed to the disk)
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/scratch.h"
#include "tests/childprocess.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The stand-in: argv = --stand-in RECORD NUMBER FILE.
int StandIn(char** argv) {
  const int fd = open(argv[4], O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 2;
  char buffer[65536];
  std::size_t bytes = 0;
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) bytes += static_cast<std::size_t>(n);
  close(fd);
  const int record = open(argv[2], O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (record < 0) return 2;
  char line[256];
  const int length = std::snprintf(line, sizeof line, "%s %zu\n", argv[3], bytes);
  const bool written = write(record, line, static_cast<std::size_t>(length)) == length;
  close(record);
  std::printf("request id is %d (group id %d) for host localhost (1 file)\n", getpid(), getpid());
  return written ? 0 : 2;
}

void WriteFile(const fs::path& file, const std::string& bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// FAXINST: the control lines of a fax program's output files, nothing collected.
std::string Settings() {
  std::string bytes(532, ' ');
  const std::string lines[] = {"@@+FAX #FAX@@", "@@NAME #KBEZ@@", "@@DATE #DAT #ZEIT@@"};
  for (std::size_t k = 0; k < 3; ++k) bytes.replace(k * 70, lines[k].size(), lines[k]);
  bytes[475] = 1;
  bytes[476] = 0;
  return bytes;
}

// Two pages of a letter in code page 437, split by a page mark line.
std::string Document(int n) {
  std::string text = "Sehr geehrte Damen und Herren,\r\n\r\n";
  for (int line = 0; line < 40; ++line) {
    text += "Position " + std::to_string(line + 1) + " der Rechnung " + std::to_string(n) +
            // clang-format off
            ": Gr\x81\xE1" "e aus K\x94ln, \xC9\xCD\xCD\xBB Betrag 1.234,56\r\n";
    // clang-format on
  }
  text += "\xF9\r\n";
  for (int line = 0; line < 30; ++line) text += "Seite 2, Zeile " + std::to_string(line + 1) + "\r\n";
  // clang-format off
  return text + "Mit freundlichen Gr\x81\xE1" "en\r\n";
  // clang-format on
}

void MakeFiles(const fs::path& out, int files) {
  fs::remove_all(out);
  fs::create_directories(out);
  for (int i = 0; i < files; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "%08X.FAX", 0x66000000 + i);
    WriteFile(out / name, "@@+FAX 0221 " + std::to_string(100000 + i) + "@@\r\n@@NAME Kunde " + std::to_string(i) +
                              "@@\r\n@@DATE 221226 10:00@@\r\n" + Document(i));
  }
}

double CpuSeconds(const rusage& r) {
  return static_cast<double>(r.ru_utime.tv_sec + r.ru_stime.tv_sec) +
         static_cast<double>(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
}

// The exit status; cpu receives the processor time of the process and of
// every process below it that was waited for.
int WaitFor(pid_t pid, double* cpu = nullptr) {
  int status = 0;
  rusage usage{};
  while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  if (cpu != nullptr) *cpu = CpuSeconds(usage);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// VmHWM of a running process in KiB, 0 once it is gone.
long PeakKiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return 0;
}

// The direct children of a process: the bridge's runner.
std::vector<pid_t> Children(pid_t pid) {
  std::vector<pid_t> children;
  std::ifstream list("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
  for (pid_t child = 0; list >> child;) children.push_back(child);
  return children;
}

struct Measured {
  double seconds = 0;
  double cpu = 0;
  long peakKiB = 0;        // the bridge
  long runnerPeakKiB = 0;  // its runner
};

Measured RunBridge(const std::string& bridge, const std::string& self, const fs::path& dir, int files, bool durable) {
  MakeFiles(dir / "out", files);
  fs::remove(dir / "record");
  std::vector<std::string> argv = {
      bridge,           "--once",
      "--settle",       "0",
      "--settings-dir", dir.string(),
      "--output-dir",   (dir / "out").string(),
      "--command",      self + " --stand-in " + (dir / "record").string() + " {number} {file}"};
  if (durable) argv.push_back("--durable");
  const auto start = Clock::now();
  child_process::Options options;
  options.appendToLog = true;
  const pid_t pid = child_process::Start(argv, dir / "bridge.log", options);
  std::atomic<bool> done{false};
  long peak = 0, runnerPeak = 0;
  std::thread sampler([&] {
    while (!done) {
      peak = std::max(peak, PeakKiB(pid));
      for (const pid_t child : Children(pid)) runnerPeak = std::max(runnerPeak, PeakKiB(child));
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  double cpu = 0;
  const int status = WaitFor(pid, &cpu);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  done = true;
  sampler.join();
  std::size_t sent = 0;
  for (const auto& entry : fs::directory_iterator(dir / "out" / "sent")) sent += entry.path().extension() == ".FAX";
  std::ifstream record(dir / "record");
  std::size_t calls = 0;
  for (std::string line; std::getline(record, line);) ++calls;
  if (status != 0 || sent != static_cast<std::size_t>(files) || calls != sent) {
    std::fprintf(stderr, "bench_bridge: faxbridge ended with %d, %zu of %d files sent, %zu calls; see %s\n", status,
                 sent, files, calls, (dir / "bridge.log").c_str());
    std::exit(1);
  }
  return {seconds, cpu, peak, runnerPeak};
}

// The stand-in alone, started as the bridge starts it (fork, exec, its
// output read through a pipe here as there), on a PostScript file of the
// same size as the bridge makes.
Measured RunStandInAlone(const std::string& self, const fs::path& dir, int files) {
  const fs::path ps = dir / "sample.ps";
  WriteFile(ps, std::string(12000, 'x'));
  fs::remove(dir / "record");
  rusage before{}, after{};
  getrusage(RUSAGE_CHILDREN, &before);
  const auto start = Clock::now();
  for (int i = 0; i < files; ++i) {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) std::exit(1);
    const std::string number = "0221 " + std::to_string(100000 + i);
    const std::string record = (dir / "record").string();
    const pid_t pid = fork();
    if (pid == 0) {
      dup2(out[1], 1);
      dup2(out[1], 2);
      execl(self.c_str(), self.c_str(), "--stand-in", record.c_str(), number.c_str(), ps.c_str(),
            static_cast<char*>(nullptr));
      _exit(127);
    }
    close(out[1]);
    char buffer[4096];
    while (read(out[0], buffer, sizeof buffer) > 0) {
    }
    close(out[0]);
    if (WaitFor(pid) != 0) std::exit(1);
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  getrusage(RUSAGE_CHILDREN, &after);
  return {seconds, CpuSeconds(after) - CpuSeconds(before), 0, 0};
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::strcmp(argv[1], "--stand-in") == 0) return StandIn(argv);
  std::vector<int> sizes;
  int rounds = 3;
  bool durable = false;
  fs::path dir = bench::ScratchRoot() / "bridge";
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--durable") == 0) {
      durable = true;
      continue;
    }
    if (i + 1 >= argc) break;
    if (std::strcmp(argv[i], "--files") == 0)
      sizes.push_back(std::atoi(argv[i + 1]));
    else if (std::strcmp(argv[i], "--rounds") == 0)
      rounds = std::max(1, std::atoi(argv[i + 1]));
    else if (std::strcmp(argv[i], "--dir") == 0)
      dir = argv[i + 1];
    ++i;
  }
  if (sizes.empty()) sizes = {250, 1000, 4000};
  const std::string self = fs::canonical("/proc/self/exe").string();
  const std::string bridge = FAXBRIDGE_BINARY;
  fs::create_directories(dir);
  WriteFile(dir / "FAXINST", Settings());
  // The machine's configuration files stay out of the measurement.
  setenv("TXJOBQ_SYSTEM_CONFIG", "/nonexistent/txjobq.conf", 1);
  setenv("XDG_CONFIG_HOME", "/nonexistent", 1);

  // Wall time is what a queue of files waits; processor time (of every
  // process involved) is what the machine spends, and is less disturbed by
  // the other work on it.
  std::printf("%7s | %10s %10s %9s %6s | %10s %10s %9s %6s | %10s %10s\n", "files", "bridge ms", "alone ms", "own us",
              "ratio", "bridge cpu", "alone cpu", "own us", "ratio", "bridge KiB", "runner KiB");
  for (const int files : sizes) {
    std::vector<double> wallBridge, wallAlone, cpuBridge, cpuAlone;
    long peak = 0, runnerPeak = 0;
    for (int r = 0; r < rounds; ++r) {
      const Measured m = RunBridge(bridge, self, dir, files, durable);
      const Measured a = RunStandInAlone(self, dir, files);
      wallBridge.push_back(m.seconds);
      cpuBridge.push_back(m.cpu);
      peak = std::max(peak, m.peakKiB);
      runnerPeak = std::max(runnerPeak, m.runnerPeakKiB);
      wallAlone.push_back(a.seconds);
      cpuAlone.push_back(a.cpu);
    }
    const double wb = Median(wallBridge), wa = Median(wallAlone), cb = Median(cpuBridge), ca = Median(cpuAlone);
    std::printf("%7d | %10.1f %10.1f %9.1f %6.2f | %10.1f %10.1f %9.1f %6.2f | %10ld %10ld\n", files, wb * 1e3,
                wa * 1e3, (wb - wa) / files * 1e6, wb / wa, cb * 1e3, ca * 1e3, (cb - ca) / files * 1e6, cb / ca, peak,
                runnerPeak);
  }
  fs::remove_all(dir / "out");
  return 0;
}
