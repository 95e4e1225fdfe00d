// bench_spooler - whole-process benchmarks of the real binary through the
// scripted console, each beside the baseline an operator would otherwise
// script, at 1,000, 10,000 and 100,000 jobs.
//
//   intake/N        default selection sorted by short name, until the first
//                   screen of the list is drawn; each iteration also runs
//                   sort_baseline on the same file and reports its time as
//                   sort_ms and intake / sort as ratio
//   intake_fax/N    the same sorted by fax number
//   intake_none/N   the same in envelope order ("keine")
//   intake_own/N    by short name with the program's own record sort
//   intake_one_core/N   intake/N with the spooler and sort on one core
//   intake_busy_core/N  the same with a busy loop on that core all along
//   intake_busy_cores/N on two cores, each with a busy loop all along
//   sort_baseline/N LC_ALL=C sort -t, -k3,3 of the same envelope file, run
//                   directly, without a shell
//   startup         the intake of a one-line envelope file to the first
//                   screen of the list, beside sort of the same file run
//                   directly (no shell) in the same iteration; reports the
//                   medians as txjobq_ms and sort_ms and their ratio, and
//                   the processor time of each as txjobq_cpu_ms, sort_cpu_ms
//   writeback/N     delete every second job, leave the list: the write-back
//                   (the rewrite of ENVELOP.FAX and the deletion of N/2
//                   documents)
//   awk_baseline/N  awk dropping as many lines
//   awk_rm_baseline/N  the same awk, and rm of as many documents
//   paging/N        PgDn from the first to the last job, and Home, repeated
//                   until some 6,000 keys are sent; reported per key
//   collect/N       N jobs of 100 KB to one fax number handed over with
//                   "Sammel-Fax: Ja" (one file), beside the same jobs to N
//                   numbers (N files) in the same iteration; reports the
//                   baseline as plain_ms and collect / plain as ratio
//
// peak_rss_MiB is the largest resident set of the processes one benchmark
// started (the spooler, or the shell with sort or awk); the intake
// benchmarks give the spooler's as peak_rss_MiB and sort's as sort_rss_MiB.
//
// Run from the build directory: bench/bench_spooler [--benchmark_filter=...]
// TXJOBQ_BENCH_BINARY names another txjobq to measure (an older build);
// TXJOBQ_BENCH_CORES the two cores of the pinned benchmarks, as "13,14"
// (default: the last two the benchmark may run on; one core is the first).
#include <benchmark/benchmark.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "bench/envelope_generator.h"

namespace fs = std::filesystem;

namespace {

const fs::path kRoot = bench::BenchRoot();

std::string Binary() {
  const char* other = std::getenv("TXJOBQ_BENCH_BINARY");
  return other != nullptr && *other != '\0' ? other : TXJOBQ_BINARY;
}

// A working copy of a corpus: the envelope file and, when asked, the documents.
fs::path FreshCopy(long jobs, bool documents) {
  const fs::path from = bench::CachedCorpus(jobs), to = kRoot / ("work-" + std::to_string(jobs));
  fs::remove_all(to);
  fs::create_directories(to);
  fs::copy_file(from / "ENVELOP.FAX", to / "ENVELOP.FAX");
  if (documents) fs::copy(from / "FAXDOC", to / "FAXDOC", fs::copy_options::recursive);
  return to;
}

// Left alone when it holds these keys already: ext4 pushes a file that was
// cut to nothing and written again to the disk when it is closed, a
// millisecond before every run that was no part of it.
void WriteKeys(const fs::path& file, const std::vector<std::string>& keys) {
  std::string text;
  for (const auto& k : keys) text += k + '\n';
  std::ifstream in(file, std::ios::binary);
  const std::string before((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in && before == text) return;
  std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
}

long long g_peakKib = 0;  // largest resident set of any spooler run
double g_lastCpu = 0;     // user and system seconds of the last child run

// The cores the pinned benchmarks run on.
std::vector<int> BenchCores() {
  std::vector<int> cores;
  if (const char* named = std::getenv("TXJOBQ_BENCH_CORES"); named != nullptr && *named != '\0') {
    for (const char* at = named; *at != '\0';) {
      char* end = nullptr;
      cores.push_back(static_cast<int>(std::strtol(at, &end, 10)));
      at = *end == ',' ? end + 1 : end + std::strlen(end);
    }
  }
  cpu_set_t set;
  CPU_ZERO(&set);
  if (cores.empty() && sched_getaffinity(0, sizeof set, &set) == 0) {
    for (int c = CPU_SETSIZE - 1; c >= 0 && cores.size() < 2; --c) {
      if (CPU_ISSET(c, &set)) cores.insert(cores.begin(), c);
    }
  }
  while (cores.size() < 2) cores.push_back(cores.empty() ? 0 : cores.front());
  return cores;
}

// Where the spooler and sort run: where the system puts them, both on one
// core, on one core that a busy loop of the same priority shares with them
// (as another user's program would), or on two cores with a busy loop each.
enum class Cores { kAny, kOne, kBusy, kTwoBusy };

struct Pinning {
  bool pinned = false;
  cpu_set_t set{};
};

Pinning PinningFor(Cores cores) {
  Pinning pinning;
  if (cores == Cores::kAny) return pinning;
  const std::vector<int> all = BenchCores();
  pinning.pinned = true;
  CPU_ZERO(&pinning.set);
  CPU_SET(all[0], &pinning.set);
  if (cores == Cores::kTwoBusy) CPU_SET(all[1], &pinning.set);
  return pinning;
}

void StayOn(const Pinning& pinning) {
  if (pinning.pinned) sched_setaffinity(0, sizeof pinning.set, &pinning.set);
}

// A process that spins on a core for as long as it exists, and no longer
// than the benchmark, however that ends.
class BusyLoop {
 public:
  explicit BusyLoop(int core) : pid_(fork()) {
    if (pid_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (getppid() == 1) _exit(0);
      Pinning pinning;
      pinning.pinned = true;
      CPU_ZERO(&pinning.set);
      CPU_SET(core, &pinning.set);
      StayOn(pinning);
      for (;;) asm volatile("");
    }
  }
  ~BusyLoop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  BusyLoop(const BusyLoop&) = delete;
  BusyLoop& operator=(const BusyLoop&) = delete;

 private:
  pid_t pid_;
};

// A busy loop on each core of the pinning, for the busy benchmarks.
std::vector<std::unique_ptr<BusyLoop>> BusyLoopsFor(Cores cores) {
  std::vector<std::unique_ptr<BusyLoop>> loops;
  if (cores != Cores::kBusy && cores != Cores::kTwoBusy) return loops;
  const std::vector<int> all = BenchCores();
  loops.push_back(std::make_unique<BusyLoop>(all[0]));
  if (cores == Cores::kTwoBusy) loops.push_back(std::make_unique<BusyLoop>(all[1]));
  return loops;
}

// Runs a command line, on the cores of the pinning, returns its exit
// status; records the child's memory peak.
int Run(const std::vector<std::string>& args, const std::vector<std::string>& env = {}, const Pinning& pinning = {}) {
  std::vector<char*> argv;  // made before the fork: the child allocates nothing
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    StayOn(pinning);
    for (const auto& e : env) putenv(const_cast<char*>(e.c_str()));
    execvp(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  if (usage.ru_maxrss > g_peakKib) g_peakKib = usage.ru_maxrss;
  g_lastCpu = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
              double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

int Shell(const std::string& command) { return Run({"/bin/sh", "-c", command}); }

const std::vector<std::string> kConfirmDefaults = {"F10", "F10", "text:J"};
// Ten fields on to the sort order; each Space steps to the next choice.
std::vector<std::string> ConfirmSortedBy(int spaces) {
  std::vector<std::string> keys(10, "Enter");
  keys.insert(keys.end(), static_cast<std::size_t>(spaces), "Space");
  keys.insert(keys.end(), {"Enter", "text:J"});
  return keys;
}

// A spooler run ends by its keys: left in order (0) or with the script run
// out inside the list (3).  Any other end (a refused option or setting, a
// crash) measured nothing, and the benchmark stops with it.
int Ended(int status, const fs::path& dir) {
  if (status == 0 || status == 3) return status;
  std::fprintf(stderr, "txjobq in %s ended with status %d\n", dir.c_str(), status);
  std::exit(1);
}

int Spooler(const fs::path& dir, const std::vector<std::string>& keys, bool ownSort = false,
            const Pinning& pinning = {}) {
  WriteKeys(dir / "keys", keys);
  std::vector<std::string> env = {"TXJOBQ_NOW=2026-12-22T10:00:00"};
  if (ownSort) env.push_back("TXJOBQ_SORT_SERVICE=0");
  return Ended(Run({Binary(), "--keys", (dir / "keys").string(), "--envelope-dir", dir.string(), "--temp-dir",
                    dir.string(), "--drive", "F=" + dir.string()},
                   env, pinning),
               dir);
}

void ReportPeak(benchmark::State& state) { state.counters["peak_rss_MiB"] = double(g_peakKib) / 1024.0; }

template <typename Body>
void Timed(benchmark::State& state, Body body) {
  g_peakKib = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    body();
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  ReportPeak(state);
}

// sort started as the spooler is, without a shell.
int Sort(const fs::path& dir, const Pinning& pinning = {}) {
  return Run({"sort", "-t,", "-k3,3", (dir / "ENVELOP.FAX").string(), "-o", (dir / "sorted").string()}, {"LC_ALL=C"},
             pinning);
}

double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

// The spooler and sort in turn on the same file, in every iteration.  A run
// that ends inside the list leaves its store behind, which the next intake
// would take over as a killed station's: it is removed between the runs, as
// a list that ends in order removes it.
void Intake(benchmark::State& state, const std::vector<std::string>& keys, bool ownSort, Cores cores = Cores::kAny) {
  const long jobs = state.range(0);
  const fs::path dir = FreshCopy(jobs, false);
  const Pinning pinning = PinningFor(cores);
  double spooler = 0, baseline = 0;
  long long spoolerPeak = 0, sortPeak = 0;
  const auto busy = BusyLoopsFor(cores);
  for (auto _ : state) {
    fs::remove(dir / "FAXENVLP");
    g_peakKib = 0;
    const auto t0 = std::chrono::steady_clock::now();
    Spooler(dir, keys, ownSort, pinning);
    const auto t1 = std::chrono::steady_clock::now();
    spoolerPeak = std::max(spoolerPeak, g_peakKib);
    g_peakKib = 0;
    Sort(dir, pinning);
    const auto t2 = std::chrono::steady_clock::now();
    sortPeak = std::max(sortPeak, g_peakKib);
    spooler += Seconds(t1 - t0);
    baseline += Seconds(t2 - t1);
    state.SetIterationTime(Seconds(t1 - t0));
  }
  fs::remove(dir / "FAXENVLP");
  state.counters["sort_ms"] = 1000.0 * baseline / double(state.iterations());
  state.counters["ratio"] = spooler / baseline;
  state.counters["peak_rss_MiB"] = double(spoolerPeak) / 1024.0;
  state.counters["sort_rss_MiB"] = double(sortPeak) / 1024.0;
}

void BM_intake(benchmark::State& state) { Intake(state, kConfirmDefaults, false); }
void BM_intake_fax(benchmark::State& state) { Intake(state, ConfirmSortedBy(1), false); }
void BM_intake_none(benchmark::State& state) { Intake(state, ConfirmSortedBy(2), false); }
void BM_intake_own(benchmark::State& state) { Intake(state, kConfirmDefaults, true); }
void BM_intake_one_core(benchmark::State& state) { Intake(state, kConfirmDefaults, false, Cores::kOne); }
void BM_intake_busy_core(benchmark::State& state) { Intake(state, kConfirmDefaults, false, Cores::kBusy); }
void BM_intake_busy_cores(benchmark::State& state) { Intake(state, kConfirmDefaults, false, Cores::kTwoBusy); }

void BM_sort_baseline(benchmark::State& state) {
  const fs::path dir = FreshCopy(state.range(0), false);
  Timed(state, [&] { Sort(dir); });
}

// The process's start weighs most here: the loader, the libraries, the
// console and the claims, against sort's own start on the same one line.
// The store a run leaves is removed before the next, as in Intake: the next
// start would take it over as a killed station's.
void BM_startup(benchmark::State& state) {
  const fs::path dir = kRoot / "startup";
  fs::remove_all(dir);
  fs::create_directories(dir);
  std::ofstream(dir / "ENVELOP.FAX", std::ios::binary) << bench::EnvelopeLine(bench::MakeJob(1994, 1, "F:"));
  const std::vector<std::string> sort = {
      "sort", "-t,", "-k3,3", (dir / "ENVELOP.FAX").string(), "-o", (dir / "sorted").string()};
  WriteKeys(dir / "keys", kConfirmDefaults);
  const std::vector<std::string> spool = {Binary(),         "--keys",     (dir / "keys").string(),
                                          "--envelope-dir", dir.string(), "--temp-dir",
                                          dir.string(),     "--drive",    "F=" + dir.string()};
  std::vector<double> spooler, baseline, spoolerCpu, baselineCpu;
  g_peakKib = 0;
  for (auto _ : state) {
    fs::remove(dir / "FAXENVLP");
    const auto t0 = std::chrono::steady_clock::now();
    Run(sort, {"LC_ALL=C"});
    const auto t1 = std::chrono::steady_clock::now();
    baselineCpu.push_back(g_lastCpu);
    Ended(Run(spool, {"TXJOBQ_NOW=2026-12-22T10:00:00"}), dir);
    const auto t2 = std::chrono::steady_clock::now();
    spoolerCpu.push_back(g_lastCpu);
    baseline.push_back(std::chrono::duration<double>(t1 - t0).count());
    spooler.push_back(std::chrono::duration<double>(t2 - t1).count());
    state.SetIterationTime(spooler.back());
  }
  const auto median = [](std::vector<double> v) {
    std::nth_element(v.begin(), v.begin() + long(v.size() / 2), v.end());
    return v[v.size() / 2];
  };
  fs::remove(dir / "FAXENVLP");
  state.counters["txjobq_ms"] = 1000.0 * median(spooler);
  state.counters["sort_ms"] = 1000.0 * median(baseline);
  state.counters["ratio"] = median(spooler) / median(baseline);
  // Processor time, which a loaded machine changes less than wall time.
  state.counters["txjobq_cpu_ms"] = 1000.0 * median(spoolerCpu);
  state.counters["sort_cpu_ms"] = 1000.0 * median(baselineCpu);
  ReportPeak(state);
}

std::vector<std::string> DeleteEverySecond(long jobs) {
  std::vector<std::string> keys = kConfirmDefaults;
  for (long i = 1; i <= jobs; i += 2) {
    keys.insert(keys.end(), {"Esc", "text:5"});
    if (i + 1 <= jobs) keys.push_back("Down");
  }
  keys.insert(keys.end(), {"Esc", "text:1"});
  return keys;
}

void BM_writeback(benchmark::State& state) {
  const long jobs = state.range(0);
  const auto keys = DeleteEverySecond(jobs);
  // The deletions are the same in both runs; only the write-back differs.
  std::vector<std::string> withoutLeaving(keys.begin(), keys.end() - 2);
  g_peakKib = 0;
  for (auto _ : state) {
    state.PauseTiming();
    fs::path dir = FreshCopy(jobs, true);
    const auto t0 = std::chrono::steady_clock::now();
    Spooler(dir, withoutLeaving);
    const auto t1 = std::chrono::steady_clock::now();
    dir = FreshCopy(jobs, true);
    state.ResumeTiming();
    const auto t2 = std::chrono::steady_clock::now();
    Spooler(dir, keys);
    const auto t3 = std::chrono::steady_clock::now();
    state.SetIterationTime(std::chrono::duration<double>((t3 - t2) - (t1 - t0)).count());
  }
  ReportPeak(state);
}

void BM_awk_baseline(benchmark::State& state) {
  const fs::path dir = FreshCopy(state.range(0), false);
  const std::string cmd =
      "awk 'NR % 2 == 0' '" + (dir / "ENVELOP.FAX").string() + "' > '" + (dir / "kept").string() + "'";
  Timed(state, [&] { Shell(cmd); });
}

// The same lines dropped by awk, and as many documents deleted by rm, as a
// script would do the write-back's whole work.
void BM_awk_rm_baseline(benchmark::State& state) {
  const long jobs = state.range(0);
  g_peakKib = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const fs::path dir = FreshCopy(jobs, true);
    {
      std::ofstream list(dir / "deleted");
      for (long n = 1; n <= jobs; n += 2) {
        const std::string number = std::to_string(10000000 + n).substr(1);
        list << (dir / "FAXDOC" / ("D" + number + ".TXT")).string() << '\n';
      }
    }
    const std::string cmd = "awk 'NR % 2 == 0' '" + (dir / "ENVELOP.FAX").string() + "' > '" + (dir / "kept").string() +
                            "' && xargs rm -f < '" + (dir / "deleted").string() + "'";
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    Shell(cmd);
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  ReportPeak(state);
}

// Small lists are paged through several times, so that every size sends
// enough keys for the per-key figure to stand out of the start-up's noise.
void BM_paging(benchmark::State& state) {
  const long jobs = state.range(0);
  const fs::path dir = FreshCopy(jobs, false);
  const long pages = (jobs + 15) / 16;
  const long passes = std::max(1L, 6000 / pages);
  std::vector<std::string> keys = kConfirmDefaults;
  for (long pass = 0; pass < passes; ++pass) {
    keys.insert(keys.end(), std::size_t(pages), "PgDn");
    if (pass + 1 < passes) keys.push_back("Home");
  }
  const double sent = double(keys.size() - kConfirmDefaults.size());
  g_peakKib = 0;
  for (auto _ : state) {
    // Each run starts without the store the run before left in the list.
    fs::remove(dir / "FAXENVLP");
    const auto t0 = std::chrono::steady_clock::now();
    Spooler(dir, kConfirmDefaults);
    const auto t1 = std::chrono::steady_clock::now();
    fs::remove(dir / "FAXENVLP");
    const auto t1b = std::chrono::steady_clock::now();
    Spooler(dir, keys);
    const auto t2 = std::chrono::steady_clock::now();
    state.SetIterationTime(std::chrono::duration<double>((t2 - t1b) - (t1 - t0)).count() / sent);
  }
  state.counters["keys"] = sent;
  ReportPeak(state);
}

// A directory with N jobs of 100 KB documents, FAXINST collecting into
// F:\OUT\, and an envelope file naming one fax number or N numbers.
struct HandoverDir {
  fs::path dir;
  std::string envelope;
};

std::string FaxSettingsRecord() {
  std::string record(532, ' ');
  const std::string line = "#FAX #KBEZ", path = "F:\\OUT\\", separator = "--- #KBEZ ---";
  record.replace(0, line.size(), line);
  record.replace(420, path.size(), path);
  record[475] = record[476] = '\0';  // CollectFaxes 0: "Ja"
  record.replace(477, separator.size(), separator);
  return record;
}

HandoverDir MakeHandoverDir(long jobs, bool oneNumber) {
  HandoverDir made{kRoot / ((oneNumber ? "collect-one-" : "collect-many-") + std::to_string(jobs)), ""};
  fs::remove_all(made.dir);
  fs::create_directories(made.dir / "FAXDOC");
  std::string document;
  for (int line = 0; document.size() < 100 * 1024; ++line)
    document += "Position " + std::to_string(line) + ": Lieferung frei Haus, Zahlung 30 Tage netto.\r\n";
  document.resize(100 * 1024);
  for (long n = 1; n <= jobs; ++n) {
    bench::GeneratedJob job = bench::MakeJob(1994, n, "F:");
    job.fax = oneNumber ? "0721 555000" : "0721 " + std::to_string(100000 + n);
    made.envelope += bench::EnvelopeLine(job);
    std::ofstream(made.dir / "FAXDOC" / fs::path(job.document.substr(10)), std::ios::binary) << document;
  }
  std::ofstream(made.dir / "FAXINST", std::ios::binary) << FaxSettingsRecord();
  return made;
}

// Every job of the list handed over, "No" at the removal question; the
// envelope file and the output directory are made anew before each run.
double HandOverAll(const HandoverDir& made) {
  const std::vector<std::string> keys = {"F10", "F10", "text:J", "Esc", "text:2", "text:N"};
  fs::remove_all(made.dir / "OUT");
  fs::create_directories(made.dir / "OUT");
  std::ofstream(made.dir / "ENVELOP.FAX", std::ios::binary | std::ios::trunc) << made.envelope;
  const auto start = std::chrono::steady_clock::now();
  Spooler(made.dir, keys);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_collect(benchmark::State& state) {
  const long jobs = state.range(0);
  const HandoverDir one = MakeHandoverDir(jobs, true), many = MakeHandoverDir(jobs, false);
  double plain = 0, collect = 0;
  g_peakKib = 0;
  for (auto _ : state) {
    const double p = HandOverAll(many), c = HandOverAll(one);
    plain += p;
    collect += c;
    state.SetIterationTime(c);
  }
  const auto files = std::distance(fs::directory_iterator(one.dir / "OUT"), fs::directory_iterator());
  state.counters["plain_ms"] = 1000.0 * plain / double(state.iterations());
  state.counters["ratio"] = collect / plain;
  state.counters["files"] = double(files);  // 1: the jobs were collected
  ReportPeak(state);
}

// Sizes past the sort memory's limit (256 MiB: 1,398,101 stores of 192
// bytes, some 2.7 million jobs as the intake holds them): the envelope file
// alone, as make_envelope_dir writes it, without the documents, which the
// intake does not read.  Each iteration runs the spooler and then sort on
// the same file; the medians of the pairs are reported, their ratio the
// median of the pairs' ratios.
fs::path LargeCorpus(long jobs) {
  const fs::path to = kRoot / ("large-" + std::to_string(jobs));
  if (!fs::exists(to / "ENVELOP.FAX")) {
    fs::create_directories(to);
    std::ofstream envelope(to / "ENVELOP.FAX.part", std::ios::binary | std::ios::trunc);
    for (long n = 1; n <= jobs; ++n) envelope << bench::EnvelopeLine(bench::MakeJob(1994, n, "F:"));
    envelope.close();
    fs::rename(to / "ENVELOP.FAX.part", to / "ENVELOP.FAX");
  }
  return to;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n == 0 ? 0 : n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void IntakeLarge(benchmark::State& state, const std::vector<std::string>& keys) {
  const long jobs = state.range(0);
  const fs::path dir = LargeCorpus(jobs);
  std::vector<double> spooler, baseline, ratio;
  long long spoolerPeak = 0, sortPeak = 0;
  for (auto _ : state) {
    fs::remove(dir / "FAXENVLP");
    g_peakKib = 0;
    const auto t0 = std::chrono::steady_clock::now();
    Spooler(dir, keys);
    const auto t1 = std::chrono::steady_clock::now();
    spoolerPeak = std::max(spoolerPeak, g_peakKib);
    g_peakKib = 0;
    Sort(dir);
    const auto t2 = std::chrono::steady_clock::now();
    sortPeak = std::max(sortPeak, g_peakKib);
    spooler.push_back(Seconds(t1 - t0));
    baseline.push_back(Seconds(t2 - t1));
    ratio.push_back(spooler.back() / baseline.back());
    state.SetIterationTime(spooler.back());
  }
  fs::remove(dir / "FAXENVLP");
  fs::remove(dir / "sorted");
  state.counters["median_ms"] = 1000.0 * Median(spooler);
  state.counters["sort_ms"] = 1000.0 * Median(baseline);
  state.counters["ratio"] = Median(ratio);
  state.counters["ns_per_job"] = 1e9 * Median(spooler) / double(jobs);
  state.counters["peak_rss_MiB"] = double(spoolerPeak) / 1024.0;
  state.counters["sort_rss_MiB"] = double(sortPeak) / 1024.0;
}

// Only when TXJOBQ_BENCH_LARGE is set: the files take a minute each to make
// and up to 3 GB of disk beside the store.
[[maybe_unused]] const bool kLargeRegistered = [] {
  const char* large = std::getenv("TXJOBQ_BENCH_LARGE");
  if (large == nullptr || *large == '\0') return false;
  for (const long jobs : {100000L, 1390000L, 1410000L, 2500000L, 4000000L, 10000000L}) {
    benchmark::RegisterBenchmark("BM_intake_large", [](benchmark::State& st) { IntakeLarge(st, kConfirmDefaults); })
        ->Arg(jobs)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
  }
  for (const long jobs : {100000L, 4000000L}) {
    benchmark::RegisterBenchmark("BM_intake_large_fax",
                                 [](benchmark::State& st) { IntakeLarge(st, ConfirmSortedBy(1)); })
        ->Arg(jobs)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
  }
  return true;
}();

constexpr long kSmall = 1000, kMedium = 10000, kLarge = 100000;

// clang-format off
BENCHMARK(BM_intake)->Arg(kSmall)->Arg(kMedium)->Arg(kLarge)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_intake_fax)->Arg(kSmall)->Arg(kMedium)->Arg(kLarge)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_intake_none)->Arg(kSmall)->Arg(kMedium)->Arg(kLarge)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_intake_own)->Arg(kSmall)->Arg(kMedium)->Arg(kLarge)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_intake_one_core)->Arg(kSmall)->Arg(kMedium)->Arg(kLarge)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_intake_busy_core)->Arg(kSmall)->Arg(kMedium)->Arg(kLarge)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_intake_busy_cores)->Arg(kSmall)->Arg(kMedium)->Arg(kLarge)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_sort_baseline)->Arg(kSmall)->Arg(kMedium)->Arg(kLarge)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_startup)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(400);
BENCHMARK(BM_writeback)->Arg(kSmall)->Arg(kMedium)->Arg(kLarge)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_awk_baseline)->Arg(kSmall)->Arg(kMedium)->Arg(kLarge)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_awk_rm_baseline)->Arg(kSmall)->Arg(kMedium)->Arg(kLarge)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_collect)->Arg(300)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_paging)->Arg(kSmall)->Arg(kMedium)->Arg(kLarge)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(2);
// clang-format on

}  // namespace

BENCHMARK_MAIN();
