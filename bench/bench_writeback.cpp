// bench_writeback - the write-back of ENVELOP.FAX on its own, in this
// process: the envelope directory is taken in as the spooler takes it (the
// default selection, sorted by short name), the store is changed as the
// operator's list would leave it, and only WriteBackEnvelope is timed.  In
// the same iteration, on a copy of the same directory, runs what an operator
// would script for the same work; each benchmark prints the medians of both
// and their ratio, and at the end all of them as the table of
// bench/README.md.
//
//   edit/N    one fax number edited: the rewrite alone.  Baseline awk + mv
//             (awk_mv_ms); awk_sync_mv_ms also pushes the new file to the
//             disk before the mv, as the write-back does.
//   delete/N  every second job deleted, its document too.  Baseline awk +
//             mv + xargs rm -f of as many documents.
//   case/N    delete/N with the documents' names on the disk in small
//             letters, the envelope's in capitals (each name found without
//             regard to case).  Baseline: delete/N with the names as written.
//
// The directories lie in a fresh folder of the run under $TMPDIR (a real disk: the documents'
// deletion is file system work).  Run from the build directory:
//   bench/bench_writeback [--benchmark_filter=edit/100000]
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/envelope_generator.h"
#include "core/intake.h"
#include "core/jobstore.h"
#include "core/selection.h"
#include "core/writeback.h"
#include "runtime/base/config.h"
#include "runtime/testing/testing.h"
#include "util/daynumbers.h"

namespace fs = std::filesystem;

namespace {

const fs::path kRoot = bench::BenchRoot();

// A working copy of a corpus under name: the envelope file, and the
// documents when asked, in small letters when asked.
enum class Documents { None, AsWritten, SmallLetters };

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

fs::path FreshCopy(long jobs, const std::string& name, Documents documents) {
  const fs::path from = bench::CachedCorpus(jobs), to = kRoot / (name + "-" + std::to_string(jobs));
  fs::remove_all(to);
  fs::create_directories(to);
  fs::copy_file(from / "ENVELOP.FAX", to / "ENVELOP.FAX");
  if (documents == Documents::AsWritten) fs::copy(from / "FAXDOC", to / "FAXDOC", fs::copy_options::recursive);
  if (documents == Documents::SmallLetters) {
    fs::create_directories(to / "faxdoc");
    for (const auto& entry : fs::directory_iterator(from / "FAXDOC")) {
      fs::copy_file(entry.path(), to / "faxdoc" / Lower(entry.path().filename().string()));
    }
  }
  // On the disk before the work begins, as documents made long before are:
  // the write-back's push of the envelope file to the disk must not carry
  // the copy's thousands of new files with it.
  ::sync();
  return to;
}

int Shell(const std::string& command) { return std::system(command.c_str()); }

double Seconds(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n == 0 ? 0 : (n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2);
}

// The store of dir as the intake leaves it; the library's state is this
// process's for the time of one write-back.
class TakenIn {
 public:
  explicit TakenIn(const fs::path& dir) {
    runtime::Config& config = runtime::config();
    config.envelopeDir = config.tempDir = config.settingsDir = config.dataDir = dir.string() + "/";
    config.drives['F'] = dir.string();
    config.now = "2026-12-22T10:00:00";
    runtime::StartForTest({});
    EnvelopeDeletions = EnvelopeEdits = kFalse;
    InitSelection();
    if (!ImportJobs()) throw std::runtime_error("no jobs taken in from " + dir.string());
  }
  ~TakenIn() {
    DiscardStore();
    runtime::StopForTest();
  }
  TakenIn(const TakenIn&) = delete;
  TakenIn& operator=(const TakenIn&) = delete;
};

Long LineOf(const JobRecord& job) { return static_cast<Long>(NumericValue(TextOf(job.EnvelopeLine))); }

// The first job of the list gets a new number; the line it stands on.
Long EditFirstJob() {
  Long record = 1;
  ReadJob(record);
  AssignText(JobBuffer.FaxNumber, "0409999");
  JobBuffer.NumberEdited = 1;
  WriteJob();
  EnvelopeEdits = kTrue;
  return LineOf(JobBuffer);
}

// Jobs on odd lines are deleted: awk 'NR % 2 == 0' keeps the same lines.
void DeleteOddLines() {
  for (Long record = 1; record <= JobCount; ++record) {
    Long number = record;
    ReadJob(number);
    if (LineOf(JobBuffer) % 2 == 1) {
      JobBuffer.RemovalMark = 1;
      WriteJob();
    }
  }
  EnvelopeDeletions = kTrue;
}

double TimedWriteBack() {
  return Seconds([] { WriteBackEnvelope(); });
}

std::string Quoted(const fs::path& path) { return "'" + path.string() + "'"; }

// One row of the table printed at the end: medians in milliseconds.
struct Row {
  std::string work;
  long jobs;
  double writeBack;
  std::string baseline;
  double baselineTime;
};
std::vector<Row> rows;

void Report(benchmark::State& state, const std::vector<double>& spooler, const char* counter,
            const std::vector<double>& baseline, const std::string& work, const std::string& baselineText) {
  state.counters["writeback_ms"] = 1000 * Median(spooler);
  state.counters[counter] = 1000 * Median(baseline);
  state.counters["ratio"] = Median(spooler) / Median(baseline);
  rows.push_back(
      {work, static_cast<long>(state.range(0)), 1000 * Median(spooler), baselineText, 1000 * Median(baseline)});
}

void PrintTable() {
  std::printf("\n| Work | Jobs | write-back ms | baseline | baseline ms | ratio |\n|---|---:|---:|---|---:|---:|\n");
  for (const Row& row : rows) {
    std::printf("| %s | %ld | %.1f | %s | %.1f | %.2f |\n", row.work.c_str(), row.jobs, row.writeBack,
                row.baseline.c_str(), row.baselineTime, row.writeBack / row.baselineTime);
  }
}

void BM_edit(benchmark::State& state) {
  const long jobs = state.range(0);
  std::vector<double> spooler, awkMv, awkSyncMv;
  for (auto _ : state) {
    state.PauseTiming();
    const fs::path dir = FreshCopy(jobs, "edit", Documents::None);
    Long line = 0;
    double seconds = 0;
    {
      TakenIn store(dir);
      line = EditFirstJob();
      seconds = TimedWriteBack();
    }
    const fs::path script = FreshCopy(jobs, "edit-awk", Documents::None);
    const std::string awk = "awk -F, -v OFS=, 'NR == " + std::to_string(line) + " { $2 = \"\\\"0409999\\\"\" } 1' " +
                            Quoted(script / "ENVELOP.FAX") + " > " + Quoted(script / "NEW");
    const std::string mv = "mv " + Quoted(script / "NEW") + " " + Quoted(script / "ENVELOP.FAX");
    awkMv.push_back(Seconds([&] { Shell(awk + " && " + mv); }));
    awkSyncMv.push_back(Seconds([&] { Shell(awk + " && sync " + Quoted(script / "NEW") + " && " + mv); }));
    state.ResumeTiming();
    state.SetIterationTime(seconds);
    spooler.push_back(seconds);
  }
  Report(state, spooler, "awk_mv_ms", awkMv, "one number edited", "awk + mv");
  Report(state, spooler, "awk_sync_mv_ms", awkSyncMv, "one number edited", "awk + sync + mv");
  state.counters["ratio"] = Median(spooler) / Median(awkMv);
}

// The write-back deleting every second job of dir's copy.
double DeletingWriteBack(const fs::path& dir) {
  TakenIn store(dir);
  DeleteOddLines();
  return TimedWriteBack();
}

// The baseline's documents, as the write-back deletes them: odd lines.
double DeletingScript(long jobs) {
  const fs::path dir = FreshCopy(jobs, "delete-awk", Documents::AsWritten);
  {
    std::ofstream list(dir / "deleted");
    for (long n = 1; n <= jobs; n += 2) {
      list << (dir / "FAXDOC" / ("D" + std::to_string(10000000 + n).substr(1) + ".TXT")).string() << '\n';
    }
  }
  const std::string command = "awk 'NR % 2 == 0' " + Quoted(dir / "ENVELOP.FAX") + " > " + Quoted(dir / "NEW") +
                              " && mv " + Quoted(dir / "NEW") + " " + Quoted(dir / "ENVELOP.FAX") +
                              " && xargs rm -f < " + Quoted(dir / "deleted");
  return Seconds([&] { Shell(command); });
}

// The two runs of an iteration take turns at going first: what the disk
// still does for the one before must not always fall on the same side.
template <typename First, typename Second>
void InTurn(std::size_t iteration, First first, Second second) {
  if (iteration % 2 == 0) {
    first();
    second();
  } else {
    second();
    first();
  }
}

void BM_delete(benchmark::State& state) {
  const long jobs = state.range(0);
  std::vector<double> spooler, script;
  for (auto _ : state) {
    state.PauseTiming();
    InTurn(
        spooler.size(), [&] { spooler.push_back(DeletingWriteBack(FreshCopy(jobs, "delete", Documents::AsWritten))); },
        [&] { script.push_back(DeletingScript(jobs)); });
    state.ResumeTiming();
    state.SetIterationTime(spooler.back());
  }
  Report(state, spooler, "awk_mv_rm_ms", script, "every second job deleted", "awk + mv + rm");
}

void BM_case(benchmark::State& state) {
  const long jobs = state.range(0);
  std::vector<double> differing, asWritten;
  for (auto _ : state) {
    state.PauseTiming();
    InTurn(
        differing.size(),
        [&] { differing.push_back(DeletingWriteBack(FreshCopy(jobs, "case", Documents::SmallLetters))); },
        [&] { asWritten.push_back(DeletingWriteBack(FreshCopy(jobs, "case-as-written", Documents::AsWritten))); });
    state.ResumeTiming();
    state.SetIterationTime(differing.back());
  }
  Report(state, differing, "as_written_ms", asWritten, "deleted, names in other letters", "names as written");
}

BENCHMARK(BM_edit)->Arg(1000)->Arg(10000)->Arg(100000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(7);
BENCHMARK(BM_delete)->Arg(1000)->Arg(10000)->Arg(100000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(4);
BENCHMARK(BM_case)
    ->Arg(1000)
    ->Arg(5000)
    ->Arg(10000)
    ->Arg(20000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(4);

}  // namespace

// The benchmarks, then their table in the form of bench/README.md.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  PrintTable();
  return 0;
}
