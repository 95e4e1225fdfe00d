// bench_customer_browse - the pick list of the customer search (the name
// search from a name field, as F2 in "Kurzbez von" starts it) on customer
// files of N customers, beside the same at 1,000 customers measured in the
// same run:
//
//   browse_open/N   the search from "MEI" until the first frame of the list
//                   is drawn (then Esc); ratio_instructions and ratio_reads
//                   are N against 1,000
//   browse_typed/N  each of ten typed letters repositioning the list and
//                   drawing it, per letter (the run with the letters minus
//                   the run without them); ratio_* as above
//   browse_paging/N the list opened, ten letters, 40 PgDn, 40 PgUp: how
//                   often each overflow area of the chain was read whole
//                   (1: once per browse), and the overflow records read in
//                   all (the scans and the overflow entries drawn)
//
// Instructions are counted with the processor's counter (perf_event_open)
// where the machine gives it, otherwise with callgrind in a child process
// (this program with --probe) when valgrind is installed, otherwise not at
// all (instructions 0).  Records read are counted by the library itself.
//
// Run from the build directory: bench/bench_customer_browse [--benchmark_filter=...]
#include <benchmark/benchmark.h>
#include <linux/perf_event.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "bench/customer_generator.h"
#include "customer/customersearch.h"
#include "rtlib/rtlib.h"
#include "runtime/keyedfiles.h"
#include "runtime/testing.h"

namespace fs = std::filesystem;

namespace {

const fs::path kRoot = fs::temp_directory_path() / "txjobq-bench";
constexpr long kBaseline = 1000;
constexpr long kOverflow = 40;  // customers in the overflow areas, at every size
constexpr int kTyped = 10;

// Made beside its place and renamed into it, so that two runs at the same
// time (the test suite's and another) never read a half-written set.
fs::path CustomerDir(long customers) {
  const fs::path dir = kRoot / ("customers-" + std::to_string(customers));
  if (!fs::exists(dir / "done")) {
    const fs::path part = dir.string() + ".part-" + std::to_string(::getpid());
    fs::remove_all(part);
    bench::GenerateCustomerFiles(part, customers, kOverflow);
    std::ofstream(part / "done") << "ok";
    if (!fs::exists(dir / "done")) fs::remove_all(dir);
    std::error_code taken;
    fs::rename(part, dir, taken);
    if (taken) fs::remove_all(part);  // another run was quicker
  }
  return dir;
}

// The keys of each scenario, ending with Esc in the list.
std::vector<std::string> Keys(const std::string& scenario) {
  std::vector<std::string> keys;
  if (scenario != "open") keys.push_back("text:MEISENBACH");  // ten letters
  if (scenario == "paging") {
    keys.insert(keys.end(), 40, "PgDn");
    keys.insert(keys.end(), 40, "PgUp");
  }
  keys.push_back("Esc");
  return keys;
}

// ---------------------------------------------------------------------------
// Instructions.

class InstructionCounter {
 public:
  InstructionCounter() {
    perf_event_attr attr{};
    attr.type = PERF_TYPE_HARDWARE;
    attr.size = sizeof attr;
    attr.config = PERF_COUNT_HW_INSTRUCTIONS;
    attr.disabled = 1;
    attr.exclude_hv = 1;
    fd_ = static_cast<int>(::syscall(SYS_perf_event_open, &attr, 0, -1, -1, 0));
  }
  ~InstructionCounter() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool Works() const { return fd_ >= 0; }
  void Start() {
    ::ioctl(fd_, PERF_EVENT_IOC_RESET, 0);
    ::ioctl(fd_, PERF_EVENT_IOC_ENABLE, 0);
  }
  double Stop() {
    ::ioctl(fd_, PERF_EVENT_IOC_DISABLE, 0);
    long long count = 0;
    return ::read(fd_, &count, sizeof count) == sizeof count ? double(count) : 0.0;
  }

 private:
  int fd_ = -1;
};

InstructionCounter& counter() {
  static InstructionCounter c;
  return c;
}

// ---------------------------------------------------------------------------
// One search in this process.

struct Cost {
  double instructions = 0;
  double sortedReads = 0;
  double overflowReads = 0;
  double overflowScans = 0;
  double seconds = 0;
};

Cost SearchOnce(const fs::path& dir, const std::string& scenario) {
  runtime::UseDirectoryForTest(dir.string() + "/");
  runtime::StartForTest(Keys(scenario));
  Text searchText = "MEI";
  Text result;
  const runtime::KeyedReadCount before = runtime::KeyedReadsSoFar();
  const bool counting = counter().Works();
  const auto start = std::chrono::steady_clock::now();
  if (counting) counter().Start();
  CustomerSearch(0, 0, 0, 0, kNameField, searchText, kNameField, result);
  Cost cost;
  if (counting) cost.instructions = counter().Stop();
  cost.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const runtime::KeyedReadCount after = runtime::KeyedReadsSoFar();
  cost.sortedReads = double(after.sorted - before.sorted);
  cost.overflowReads = double(after.overflow - before.overflow);
  cost.overflowScans = double(after.overflowScans - before.overflowScans);
  runtime::StopForTest();
  return cost;
}

// The same search under callgrind, counting from the entry into
// CustomerSearch to its return.
std::optional<double> CallgrindInstructions(const fs::path& dir, const std::string& scenario) {
  static const bool present = std::system("valgrind --version >/dev/null 2>&1") == 0;
  if (!present) return std::nullopt;
  const fs::path out = kRoot / ("callgrind-" + std::to_string(::getpid()) + ".out");
  const pid_t pid = ::fork();
  if (pid == 0) {
    const std::string file = "--callgrind-out-file=" + out.string();
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    ::execlp("valgrind", "valgrind", "--tool=callgrind", "--quiet", "--collect-atstart=no",
             "--toggle-collect=CustomerSearch(*", file.c_str(), self.c_str(), "--probe", dir.c_str(), scenario.c_str(),
             static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  std::ifstream in(out);
  std::string line;
  std::optional<double> total;
  while (std::getline(in, line)) {
    if (line.rfind("summary:", 0) == 0 || line.rfind("totals:", 0) == 0)
      total = std::stod(line.substr(line.find(':') + 1));
  }
  fs::remove(out);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return total;
}

// Instructions and reads of a scenario at a size; the same figures for the
// same files within a run, so each is measured once.
Cost Measured(long customers, const std::string& scenario) {
  static std::map<std::pair<long, std::string>, Cost> known;
  const auto key = std::make_pair(customers, scenario);
  if (const auto it = known.find(key); it != known.end()) return it->second;
  const fs::path dir = CustomerDir(customers);
  Cost cost = SearchOnce(dir, scenario);
  if (!counter().Works()) {
    if (const auto instructions = CallgrindInstructions(dir, scenario)) cost.instructions = *instructions;
  }
  return known[key] = cost;
}

double Ratio(double a, double b) { return b > 0 ? a / b : 0.0; }

void Report(benchmark::State& state, const Cost& size, const Cost& base) {
  state.counters["instructions"] = size.instructions;
  state.counters["sorted_reads"] = size.sortedReads;
  state.counters["base_instructions"] = base.instructions;
  state.counters["base_sorted_reads"] = base.sortedReads;
  state.counters["ratio_instructions"] = Ratio(size.instructions, base.instructions);
  state.counters["ratio_reads"] = Ratio(size.sortedReads, base.sortedReads);
}

void TimedSearches(benchmark::State& state, const fs::path& dir, const std::string& scenario) {
  for (auto _ : state) state.SetIterationTime(SearchOnce(dir, scenario).seconds);
}

void BM_browse_open(benchmark::State& state) {
  const long customers = state.range(0);
  const Cost size = Measured(customers, "open"), base = Measured(kBaseline, "open");
  TimedSearches(state, CustomerDir(customers), "open");
  Report(state, size, base);
}

// Per letter: the run with the letters minus the run without them.
Cost PerLetter(long customers) {
  const Cost typed = Measured(customers, "typed"), open = Measured(customers, "open");
  return {(typed.instructions - open.instructions) / kTyped, (typed.sortedReads - open.sortedReads) / kTyped,
          (typed.overflowReads - open.overflowReads) / kTyped, (typed.overflowScans - open.overflowScans) / kTyped, 0};
}

void BM_browse_typed(benchmark::State& state) {
  const long customers = state.range(0);
  const fs::path dir = CustomerDir(customers);
  for (auto _ : state) {
    const double typed = SearchOnce(dir, "typed").seconds, open = SearchOnce(dir, "open").seconds;
    state.SetIterationTime(std::max(typed - open, 0.0) / kTyped);
  }
  Report(state, PerLetter(customers), PerLetter(kBaseline));
}

void BM_browse_paging(benchmark::State& state) {
  const long customers = state.range(0);
  const Cost paging = Measured(customers, "paging");
  TimedSearches(state, CustomerDir(customers), "paging");
  // The chain of the name search: the name index and the master file, each
  // with kOverflow records in its overflow area.  Beyond the one scan of
  // each area, the overflow records read are those drawn in the window.
  state.counters["overflow_scans_per_file"] = paging.overflowScans / 2.0;
  state.counters["overflow_reads"] = paging.overflowReads;
  state.counters["overflow_records"] = 2.0 * kOverflow;
  state.counters["sorted_reads"] = paging.sortedReads;
}

// The child that callgrind runs: one search, nothing else.
int Probe(const char* dir, const char* scenario) {
  SearchOnce(dir, scenario);
  return 0;
}

BENCHMARK(BM_browse_open)->Arg(10000)->Arg(1000000)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(20);
BENCHMARK(BM_browse_typed)->Arg(10000)->Arg(1000000)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(20);
BENCHMARK(BM_browse_paging)->Arg(10000)->Arg(1000000)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--probe") == 0) return Probe(argv[2], argv[3]);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
