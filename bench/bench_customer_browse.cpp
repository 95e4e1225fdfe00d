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
//   browse_pgdn/N   the list opened at its first entry, then 40 PgDn: per
//                   key (the run with the keys minus the run without them),
//                   the time, the instructions and the records read, beside
//                   the same at 1,000 customers; the times of both sizes are
//                   measured in turn in each iteration, and ratio_time is the
//                   median of the iterations' ratios
//   browse_paging/N the list opened, ten letters, 40 PgDn, 40 PgUp: how
//                   often each overflow area of the chain was read whole
//                   (1: once per browse), and the overflow records read in
//                   all (the scans and the overflow entries drawn)
//   words_open/N    the contact-person search "hans ziel" over N contacts
//                   that all begin with HANS, three of them (at a quarter,
//                   half and three quarters of the list) with ZIEL, until
//                   the first frame is drawn (then Esc, Esc at the prompt).
//                   The first frame must look at all N entries (the arrows
//                   of the frame tell whether one lies above the first and
//                   below the last), so the baseline is what that takes at
//                   the least, in the same run over the same files: one
//                   sweep over the N index entries, each with its master
//                   record found and read and its contact tested for the
//                   word.  ratio_* is the search against the sweep
//   words_key/N     the same list, each of eight keys (arrows, Home, End,
//                   PgDn, PgUp) per key: the run with the keys minus the run
//                   without them; ratio_* against the same sweep, about how
//                   often a key crosses the entries without the word
//
// Instructions are counted with the processor's counter (perf_event_open)
// where the machine gives it, otherwise with callgrind in a child process
// (this program with --probe) when valgrind is installed, otherwise not at
// all (instructions 0).  Records read are counted by the library itself.
//
// Run from the build directory: bench/bench_customer_browse [--benchmark_filter=...]
// bench/bench_customer_browse --write DIR N writes the files of N customers
// to DIR; --probe DIR SCENARIO runs one search over them (for callgrind).
#include <benchmark/benchmark.h>
#include <linux/perf_event.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "bench/scratch.h"
#include "bench/customer_generator.h"
#include "customer/customerfiles.h"
#include "customer/customersearch.h"
#include "rtlib/rtlib.h"
#include "runtime/base/keyedfilebytes.h"
#include "runtime/base/keyedfiles.h"
#include "runtime/testing/testing.h"

namespace fs = std::filesystem;

namespace {

const fs::path kRoot = bench::ScratchRoot();
constexpr long kBaseline = 1000;
constexpr long kOverflow = 40;  // customers in the overflow areas, at every size
constexpr int kTyped = 10;
constexpr int kPageKeys = 40;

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

std::string SixDigits(long n) {
  std::string digits = std::to_string(n);
  return std::string(6 - std::min<std::size_t>(digits.size(), 6), '0') + digits;
}

// Customers 1..count, numbers in sequence, every contact "Hans <n> Bock"
// (so in number order in the contact index) but three "Hans <n> Ziel".
fs::path ContactDir(long customers) {
  const fs::path dir = kRoot / ("contacts-" + std::to_string(customers));
  if (fs::exists(dir / "done")) return dir;
  const fs::path part = dir.string() + ".part-" + std::to_string(::getpid());
  fs::remove_all(part);
  fs::create_directories(part);
  for (const CustomerFile& file : kCustomerFiles) {
    std::vector<std::string> records;
    records.reserve(static_cast<std::size_t>(customers));
    for (long n = 1; n <= customers; ++n) {
      const bool target = n == customers / 4 || n == customers / 2 || n == customers * 3 / 4;
      const std::string number = std::to_string(n + 100000).substr(1);
      const CustomerValues values = {
          number, "Firma " + std::to_string(n), "Hans " + SixDigits(n) + (target ? " Ziel" : " Bock"), "", "", 0};
      records.push_back(CustomerRecord(file, values));
    }
    std::ofstream(part / file.name, std::ios::binary)
        << runtime::KeyedFileBytes(file.recordLength, file.keyLength, std::move(records), {});
  }
  std::ofstream(part / "done") << "ok";
  if (!fs::exists(dir / "done")) fs::remove_all(dir);
  std::error_code taken;
  fs::rename(part, dir, taken);
  if (taken) fs::remove_all(part);
  return dir;
}

constexpr const char* kWordKeys[] = {"Down", "Down", "Up", "End", "Home", "PgDn", "PgUp", "Up"};
constexpr int kWordKeyCount = static_cast<int>(std::size(kWordKeys));

bool IsWordScenario(const std::string& scenario) { return scenario.rfind("words", 0) == 0; }

// The keys of each scenario, ending with Esc in the list (and, for the
// contact search, Esc at its prompt, which asks again).
std::vector<std::string> Keys(const std::string& scenario) {
  std::vector<std::string> keys;
  if (IsWordScenario(scenario)) {
    keys = {"text:hans ziel", "Enter"};
    if (scenario == "words_keys") keys.insert(keys.end(), std::begin(kWordKeys), std::end(kWordKeys));
    keys.insert(keys.end(), {"Esc", "Esc"});
    return keys;
  }
  if (scenario == "pgdn") keys.insert(keys.end(), kPageKeys, "PgDn");
  if (scenario != "open" && scenario != "top" && scenario != "pgdn") keys.push_back("text:MEISENBACH");  // ten letters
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

// The least a key of the word search must do: every HANS entry of the
// contact index read, its master record found and read, its contact tested.
// Not inlined, so that callgrind can count it on its own.
[[gnu::noinline]] long SweepOnce() {
  runtime::KeyedFile index;
  runtime::KeyedFile master;
  if (!index.OpenByName(kContactIndex.name, kContactIndex.recordLength) ||
      !master.OpenByName(kCustomerMaster.name, kCustomerMaster.recordLength))
    return 0;
  long found = 0;
  std::string entry;
  std::string record;
  for (Long r = runtime::SortedBound(index, 1, "HANS", false); r <= index.SortedLast(); ++r) {
    index.Read(r, entry);
    if (entry.compare(0, 4, "HANS") != 0) break;
    const std::string number = runtime::FieldOf(entry, kContactIndex.numberPosition, 5);
    master.Read(runtime::SortedBoundNear(master, 1, number), record);
    std::string contact = runtime::FieldOf(record, 165, 16);
    for (char& c : contact) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (contact.find("ZIEL") != std::string::npos) ++found;
  }
  return found;
}

struct Cost {
  double instructions = 0;
  double sortedReads = 0;
  double overflowReads = 0;
  double overflowScans = 0;
  double seconds = 0;
  double systemReads = 0;
};

Cost SearchOnce(const fs::path& dir, const std::string& scenario) {
  runtime::UseDirectoryForTest(dir.string() + "/");
  runtime::StartForTest(Keys(scenario));
  const bool words = IsWordScenario(scenario);
  Text searchText = words || scenario == "top" || scenario == "pgdn" ? "" : "MEI";
  Text result;
  const runtime::KeyedReadCount before = runtime::KeyedReadsSoFar();
  const bool counting = counter().Works();
  const auto start = std::chrono::steady_clock::now();
  if (counting) counter().Start();
  if (scenario == "words_sweep") {
    SweepOnce();
  } else {
    CustomerSearch(0, 0, 0, 0, words ? kContactField : kNameField, searchText, kNameField, result);
  }
  Cost cost;
  if (counting) cost.instructions = counter().Stop();
  cost.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const runtime::KeyedReadCount after = runtime::KeyedReadsSoFar();
  cost.sortedReads = double(after.sorted - before.sorted);
  cost.overflowReads = double(after.overflow - before.overflow);
  cost.overflowScans = double(after.overflowScans - before.overflowScans);
  cost.systemReads = double(after.systemReads - before.systemReads);
  runtime::StopForTest();
  return cost;
}

// The same search under callgrind, counting from the entry into
// CustomerSearch to its return.
std::optional<double> CallgrindInstructions(const fs::path& dir, const std::string& scenario) {
  static const bool present = std::system("valgrind --version >/dev/null 2>&1") == 0;
  if (!present) return std::nullopt;
  const fs::path out = kRoot / ("callgrind-" + std::to_string(::getpid()) + ".out");
  const std::string file = "--callgrind-out-file=" + out.string();
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  const std::string toggle =
      std::string("--toggle-collect=") + (scenario == "words_sweep" ? "*SweepOnce(*" : "CustomerSearch(*");
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::execlp("valgrind", "valgrind", "--tool=callgrind", "--quiet", "--collect-atstart=no", toggle.c_str(),
             file.c_str(), self.c_str(), "--probe", dir.c_str(), scenario.c_str(), static_cast<char*>(nullptr));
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
  const fs::path dir = IsWordScenario(scenario) ? ContactDir(customers) : CustomerDir(customers);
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

// Each iteration's time: the run of scenario `with` minus the run of
// `without`, per key of the difference.
void TimeDifference(benchmark::State& state, const fs::path& dir, const char* with, const char* without, double keys) {
  for (auto _ : state) {
    const double more = SearchOnce(dir, with).seconds, less = SearchOnce(dir, without).seconds;
    state.SetIterationTime(std::max(more - less, 0.0) / keys);
  }
}

void BM_browse_typed(benchmark::State& state) {
  const long customers = state.range(0);
  TimeDifference(state, CustomerDir(customers), "typed", "open", kTyped);
  Report(state, PerLetter(customers), PerLetter(kBaseline));
}

// Per PgDn from the top of the list: instructions and reads from one run
// each, the time as the median of pairs of runs at both sizes in turn.
void BM_browse_pgdn(benchmark::State& state) {
  const long customers = state.range(0);
  const auto perKey = [](long size) {
    const Cost with = Measured(size, "pgdn"), without = Measured(size, "top");
    Cost cost{(with.instructions - without.instructions) / kPageKeys,
              (with.sortedReads - without.sortedReads) / kPageKeys, 0, 0, 0};
    cost.systemReads = (with.systemReads - without.systemReads) / kPageKeys;
    return cost;
  };
  const fs::path dirs[2] = {CustomerDir(customers), CustomerDir(kBaseline)};
  std::vector<double> times[2], ratios;
  int turn = 0;
  for (auto _ : state) {
    double perKeyTime[2] = {};
    for (int k = 0; k < 2; ++k) {
      const int size = (k + turn) % 2;
      const double with = SearchOnce(dirs[size], "pgdn").seconds, without = SearchOnce(dirs[size], "top").seconds;
      perKeyTime[size] = std::max(with - without, 0.0) / kPageKeys;
    }
    ++turn;
    times[0].push_back(perKeyTime[0]), times[1].push_back(perKeyTime[1]);
    ratios.push_back(perKeyTime[1] > 0 ? perKeyTime[0] / perKeyTime[1] : 0.0);
    state.SetIterationTime(perKeyTime[0]);
  }
  const auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
  };
  const Cost size = perKey(customers), base = perKey(kBaseline);
  Report(state, size, base);
  state.counters["system_reads"] = size.systemReads;
  state.counters["base_system_reads"] = base.systemReads;
  state.counters["us_per_key"] = median(times[0]) * 1e6;
  state.counters["base_us_per_key"] = median(times[1]) * 1e6;
  state.counters["ratio_time"] = median(ratios);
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

// Per key of the word search: the run with the keys minus the run without.
Cost PerWordKey(long customers) {
  const Cost keys = Measured(customers, "words_keys"), open = Measured(customers, "words_open");
  return {(keys.instructions - open.instructions) / kWordKeyCount,
          (keys.sortedReads - open.sortedReads) / kWordKeyCount, 0, 0, 0};
}

void BM_words_open(benchmark::State& state) {
  const long customers = state.range(0);
  const Cost open = Measured(customers, "words_open"), sweep = Measured(customers, "words_sweep");
  TimedSearches(state, ContactDir(customers), "words_open");
  Report(state, open, sweep);
}

void BM_words_key(benchmark::State& state) {
  const long customers = state.range(0);
  const fs::path dir = ContactDir(customers);
  TimeDifference(state, dir, "words_keys", "words_open", kWordKeyCount);
  Report(state, PerWordKey(customers), Measured(customers, "words_sweep"));
  state.counters["sweep_seconds"] = SearchOnce(dir, "words_sweep").seconds;
}

// The child that callgrind runs: one search, nothing else.
int Probe(const char* dir, const char* scenario) {
  SearchOnce(dir, scenario);
  return 0;
}

BENCHMARK(BM_browse_open)->Arg(10000)->Arg(1000000)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(20);
BENCHMARK(BM_browse_typed)->Arg(10000)->Arg(1000000)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(20);
BENCHMARK(BM_browse_pgdn)->Arg(10000)->Arg(1000000)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(21);
BENCHMARK(BM_browse_paging)->Arg(10000)->Arg(1000000)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(5);
BENCHMARK(BM_words_open)->Arg(1000)->Arg(20000)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(3);
BENCHMARK(BM_words_key)->Arg(1000)->Arg(20000)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--probe") == 0) return Probe(argv[2], argv[3]);
  if (argc == 4 && std::strcmp(argv[1], "--write") == 0) {  // --write DIR N: the customer files of a size
    bench::GenerateCustomerFiles(argv[2], std::atol(argv[3]), kOverflow);
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
