// bench_viewer - the fax view of one job whose document is 1 MB or 100 MB,
// through the real binary and the scripted console, beside what an operator
// would type instead: cat of the document, grep for the term.
//
//   view_open/MB     F7 on the job: the viewer opens and shows the first page;
//                    20 times F7 and Esc minus the run without, per opening
//   view_end/MB      the first End after an opening: 20 times F7, End, Esc
//                    minus 20 times F7, Esc, per End
//   view_tab/MB      Tab and Shift-Tab, 400 keys, per key
//   view_scroll/MB   End Home PgDn PgUp Down Up Down Up, 400 keys after a
//                    first End, per key
//   view_search/MB   F2, the term in small letters, "Gross/Klein: nein": a
//                    search hit 2 % before the document's end; beside
//                    grep -F -i -b -m1 in the same iteration
//   view_search_case/MB  the term as it stands, "Gross/Klein: ja"; beside
//                    grep -F -b -m1
//
// Each benchmark reports baseline_ms (cat of the document for the keys, grep
// for the searches, whole processes) and ratio = txjobq / baseline.  After
// the runs the medians are printed as the table of bench/README.md.
//
//   bench/bench_viewer [--benchmark_filter=...]   1 MB and 100 MB
//   bench/bench_viewer --once                     1 MB, one iteration each, in
//                                                 a fresh directory (CI)
// TXJOBQ_BENCH_BINARY names another txjobq to measure (an older build).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "bench/scratch.h"
#include "bench/envelope_generator.h"

namespace fs = std::filesystem;

namespace {

// In the document the term stands in capitals; the searches look for it in
// small letters without case and as it stands with case.
const std::string kTermAsWritten = "RUECKLAUF-4711";
const std::string kTermSmall = "ruecklauf-4711";
const std::vector<std::string> kConfirmDefaults = {"F10", "F10", "text:J"};

fs::path g_root;
bool g_once = false;
bool g_failed = false;

std::string Binary() {
  const char* other = std::getenv("TXJOBQ_BENCH_BINARY");
  return other != nullptr && *other != '\0' ? other : TXJOBQ_BINARY;
}

// Code page 437 text of some 70 bytes a line, umlauts in it, a page mark
// every 60 lines, and the line with the term 2 % before the end.  No Ctrl-Z:
// the text runs to the file's end.
std::string Document(long bytes) {
  std::string text;
  text.reserve(static_cast<std::size_t>(bytes) + 128);
  const long termAt = bytes - bytes / 50;
  bool termWritten = false;
  char line[128];
  for (long n = 1; static_cast<long>(text.size()) < bytes; ++n) {
    if (!termWritten && static_cast<long>(text.size()) >= termAt) {
      // clang-format off
      text += "Vorgang " + kTermAsWritten + " abgeschlossen, Gr\x81\xE1" "e aus K\x94ln.\r\n";
      // clang-format on
      termWritten = true;
    }
    std::snprintf(line, sizeof line, "Pos. %07ld  Lieferung frei Haus, Zahlung 30 Tage netto. M\x81ller%s\r\n", n,
                  n % 60 == 0 ? " \xF9" : "");
    text += line;
  }
  return text;
}

fs::path ViewDir(long megabytes) {
  const fs::path dir = g_root / ("view-" + std::to_string(megabytes));
  if (fs::exists(dir / "done")) return dir;
  fs::remove_all(dir);
  fs::create_directories(dir);
  std::ofstream(dir / "DOC.TXT", std::ios::binary) << Document(megabytes * 1000 * 1000);
  bench::GeneratedJob job = bench::MakeJob(1994, 1, "F:");
  job.document = "F:\\DOC.TXT";
  std::ofstream(dir / "ENVELOP.FAX", std::ios::binary) << bench::EnvelopeLine(job);
  std::ofstream(dir / "done") << "ok";
  return dir;
}

// Runs a command with its output into outFile (or nowhere); its exit status.
int Run(const std::vector<std::string>& args, const std::string& outFile = "/dev/null") {
  // Made before the fork: the child allocates nothing.
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  static char now[] = "TXJOBQ_NOW=2026-12-22T10:00:00";
  const pid_t pid = fork();
  if (pid == 0) {
    const int out = ::open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out >= 0) ::dup2(out, 1);
    ::putenv(now);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

std::vector<std::string> SpoolerArgs(const fs::path& dir, const std::vector<std::string>& keys,
                                     const std::string& screenLog = "") {
  {
    std::ofstream out(dir / "keys");
    for (const auto& k : keys) out << k << '\n';
  }
  std::vector<std::string> args = {Binary(),         "--keys",     (dir / "keys").string(),
                                   "--envelope-dir", dir.string(), "--temp-dir",
                                   dir.string(),     "--drive",    "F=" + dir.string()};
  if (!screenLog.empty()) args.insert(args.end(), {"--screen-log", screenLog});
  return args;
}

double Seconds(const std::function<void()>& body) {
  const auto start = std::chrono::steady_clock::now();
  body();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double Spooler(const fs::path& dir, const std::vector<std::string>& keys) {
  const auto args = SpoolerArgs(dir, keys);
  return Seconds([&] { Run(args); });
}

std::vector<std::string> Then(std::vector<std::string> keys, const std::vector<std::string>& more) {
  keys.insert(keys.end(), more.begin(), more.end());
  return keys;
}

// The last frame of a run with these keys, as the screen log gives it.
std::string LastFrame(const fs::path& dir, const std::vector<std::string>& keys) {
  const std::string log = (dir / "screen.log").string();
  Run(SpoolerArgs(dir, keys, log));
  std::ifstream in(log, std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  const std::string text = all.str();
  const auto last = text.rfind("--- frame ");
  return last == std::string::npos ? std::string() : text.substr(last);
}

// A benchmark that measures nothing says so instead of giving a figure.
bool Shows(benchmark::State& state, const fs::path& dir, const std::vector<std::string>& keys,
           const std::string& wanted) {
  const std::string frame = LastFrame(dir, keys);
  if (frame.find("Fax Ansicht") != std::string::npos && frame.find(wanted) != std::string::npos &&
      frame.find("nicht gefunden") == std::string::npos)
    return true;
  state.SkipWithError(("the viewer did not show " + wanted).c_str());
  g_failed = true;
  return false;
}

struct Figure {
  std::vector<double> txjobq;  // seconds (per key where keys are counted)
  std::vector<double> baseline;
};
// In the order the benchmarks ran.
std::vector<std::pair<std::string, std::map<long, Figure>>> g_figures;

Figure& FigureOf(const std::string& name, long megabytes) {
  auto found = std::find_if(g_figures.begin(), g_figures.end(), [&](const auto& f) { return f.first == name; });
  if (found == g_figures.end()) found = g_figures.insert(g_figures.end(), {name, {}});
  return found->second[megabytes];
}

double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// with minus without, per key; the baseline's whole process beside it.
void Measure(benchmark::State& state, const std::string& name, const std::vector<std::string>& without,
             const std::vector<std::string>& with, double keys, const std::vector<std::string>& baseline) {
  const long megabytes = state.range(0);
  const fs::path dir = ViewDir(megabytes);
  Figure& figure = FigureOf(name, megabytes);
  for (auto _ : state) {
    const double base = Spooler(dir, without);
    const double all = Spooler(dir, with);
    const double cost = (all - base) / keys;  // noise may make it negative: shown as measured
    const double other = Seconds([&] { Run(baseline); });
    figure.txjobq.push_back(cost);
    figure.baseline.push_back(other);
    state.SetIterationTime(cost);
  }
  state.counters["baseline_ms"] = 1000.0 * Median(figure.baseline);
  state.counters["ratio"] = Median(figure.txjobq) / Median(figure.baseline);
}

std::string DocumentPath(const benchmark::State& state) { return (ViewDir(state.range(0)) / "DOC.TXT").string(); }
std::vector<std::string> Cat(const benchmark::State& state) { return {"cat", DocumentPath(state)}; }

// "Pos. nnnnnnn" of the document's last line.
std::string LastPosition(const benchmark::State& state) {
  std::ifstream in(DocumentPath(state), std::ios::binary);
  in.seekg(-200, std::ios::end);
  std::string tail(200, '\0');
  in.read(tail.data(), 200);
  const auto at = tail.rfind("Pos. ");
  return at == std::string::npos ? "Pos. " : tail.substr(at, 12);
}

const std::vector<std::string> kList = kConfirmDefaults;
const std::vector<std::string> kViewing = Then(kConfirmDefaults, {"F7"});

std::vector<std::string> Repeated(const std::vector<std::string>& keys, std::size_t count) {
  std::vector<std::string> sent;
  while (sent.size() < count) sent.push_back(keys[sent.size() % keys.size()]);
  return sent;
}

// Each opening and each first End is a view of its own: F7, Esc, F7, ...
constexpr std::size_t kViews = 20;

void BM_view_open(benchmark::State& state) {
  if (!Shows(state, ViewDir(state.range(0)), kViewing, "Pos. 0000001")) return;
  Measure(state, "open", kList, Then(kList, Repeated({"F7", "Esc"}, 2 * kViews)), kViews, Cat(state));
}

void BM_view_end(benchmark::State& state) {
  if (!Shows(state, ViewDir(state.range(0)), Then(kViewing, {"End"}), LastPosition(state))) return;
  Measure(state, "first End", Then(kList, Repeated({"F7", "Esc"}, 2 * kViews)),
          Then(kList, Repeated({"F7", "End", "Esc"}, 3 * kViews)), kViews, Cat(state));
}

constexpr std::size_t kKeys = 400;

void BM_view_tab(benchmark::State& state) {
  Measure(state, "Tab, Shift-Tab", kViewing, Then(kViewing, Repeated({"Tab", "S-Tab"}, kKeys)), kKeys, Cat(state));
}

void BM_view_scroll(benchmark::State& state) {
  const auto ended = Then(kViewing, {"End"});
  const auto keys = Repeated({"End", "Home", "PgDn", "PgUp", "Down", "Up", "Down", "Up"}, kKeys);
  Measure(state, "scroll keys", ended, Then(ended, keys), kKeys, Cat(state));
}

std::vector<std::string> Searching(const std::string& term, bool exactCase) {
  return Then(kViewing, {"F2", "text:" + term, "Enter", exactCase ? "text:j" : "text:n", "Enter", "Enter"});
}

void BM_view_search(benchmark::State& state) {
  const auto keys = Searching(kTermSmall, false);
  if (!Shows(state, ViewDir(state.range(0)), keys, kTermAsWritten)) return;
  Measure(state, "search", kViewing, keys, 1, {"grep", "-F", "-i", "-b", "-m1", kTermSmall, DocumentPath(state)});
}

void BM_view_search_case(benchmark::State& state) {
  const auto keys = Searching(kTermAsWritten, true);
  if (!Shows(state, ViewDir(state.range(0)), keys, kTermAsWritten)) return;
  Measure(state, "search, Gross/Klein: ja", kViewing, keys, 1,
          {"grep", "-F", "-b", "-m1", kTermAsWritten, DocumentPath(state)});
}

void Register(const char* name, void (*body)(benchmark::State&), bool perKey) {
  auto* b = benchmark::RegisterBenchmark(name, body)->UseManualTime();
  b->Unit(perKey ? benchmark::kMicrosecond : benchmark::kMillisecond);
  if (g_once) {
    b->Arg(1)->Iterations(1);
  } else {
    b->Arg(1)->Arg(100)->Iterations(7);
  }
}

// The medians as the table of bench/README.md.
void PrintTable() {
  std::printf("\n| Work | 1 MB | 100 MB | 100 MB / 1 MB | baseline 1 MB | baseline 100 MB | ratio 100 MB |\n");
  std::printf("|---|---:|---:|---:|---:|---:|---:|\n");
  for (const auto& [name, sizes] : g_figures) {
    const auto at = [&](long mb, bool base) {
      const auto found = sizes.find(mb);
      return found == sizes.end() ? 0.0 : 1000.0 * Median(base ? found->second.baseline : found->second.txjobq);
    };
    const double small = at(1, false), large = at(100, false);
    std::printf("| %s | %.3f ms | %.3f ms | %.2f | %.1f ms | %.1f ms | %.3f |\n", name.c_str(), small, large,
                small > 0 ? large / small : 0.0, at(1, true), at(100, true),
                at(100, true) > 0 ? large / at(100, true) : 0.0);
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i) {
    if (std::strcmp(argv[i], "--once") == 0) {
      g_once = true;
    } else {
      args.push_back(argv[i]);
    }
  }
  int count = static_cast<int>(args.size());
  g_root = bench::ScratchRoot();
  benchmark::Initialize(&count, args.data());
  Register("view_open", BM_view_open, false);
  Register("view_end", BM_view_end, false);
  Register("view_tab", BM_view_tab, true);
  Register("view_scroll", BM_view_scroll, true);
  Register("view_search", BM_view_search, false);
  Register("view_search_case", BM_view_search_case, false);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  PrintTable();
  return g_failed ? 1 : 0;
}
