// The job store written in one pass against the store built the old way:
// every record written as it was read through the library, the store sorted
// by the record sort and relinked.  For many random envelope files (lines of
// the suite's programs, and lines with odd fields, ends and separators), each
// with random ranges and every sort order, the FAXENVLP bytes and the state
// the store leaves (JobCount, FirstJob, LastJob, JobBuffer, BufferedRecord,
// the rewritten date texts) must be the same.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bench/envelope_generator.h"
#include "core/intake.h"
#include "core/jobstore.h"
#include "core/selection.h"
#include "core/storebuild.h"
#include "rtlib/rtlib.h"
#include "runtime/base/config.h"
#include "runtime/testing/testing.h"
#include "tests/runtime_files_support.h"
#include "tests/storebuild_support.h"
#include "util/recordsort.h"

namespace storebuild_test {

// How gtest shows a store: its state, its size and the buffer.
std::ostream& operator<<(std::ostream& out, const BuiltStore& s) {
  return out << "{ready " << s.ready << ", kept " << s.kept << ", " << s.bytes.size() << " bytes, JobCount "
             << s.jobCount << ", First " << s.firstJob << ", Last " << s.lastJob << ", Buffered " << s.bufferedRecord
             << ", dates " << s.dateFrom << "-" << s.dateTo << ", buffer "
             << ::testing::PrintToString(std::string(reinterpret_cast<const char*>(&s.buffer), sizeof s.buffer)) << "}";
}

}  // namespace storebuild_test

namespace {

using files_test::FilesTest;
using files_test::LockedByOthers;
using files_test::Slurp;
using files_test::Spit;

using storebuild_test::BuiltStore;

class StoreBuildTest : public files_test::StartedLibraryTest {
 protected:
  BuiltStore OldWay(const SelectionCriteria& criteria) { return storebuild_test::OldWay(criteria, Path("FAXENVLP")); }
  BuiltStore OnePass(const SelectionCriteria& criteria) { return storebuild_test::OnePass(criteria, Path("FAXENVLP")); }

  // Both ways on the same file, criteria and library settings.
  void ExpectSameStore(const std::string& envelope, const SelectionCriteria& criteria, const std::string& what) {
    Spit(Path("ENVELOP.FAX"), envelope);
    const BuiltStore old = OldWay(criteria);
    const BuiltStore now = OnePass(criteria);
    EXPECT_TRUE(old.ready) << what;
    if (now.bytes != old.bytes) {
      std::size_t at = 0;
      while (at < now.bytes.size() && at < old.bytes.size() && now.bytes[at] == old.bytes[at]) ++at;
      ADD_FAILURE() << what << ": the store's bytes differ from byte " << at << " on (record " << at / 192 + 1
                    << ", offset " << at % 192 << ")";
    }
    EXPECT_EQ(now, old) << what << ", sort " << criteria.SortChoice << ", service " << runtime::config().sortService
                        << ", memory " << runtime::config().sortMemoryLimit;
    ++compared_;
    if (old.kept) ++withJobs_;
  }

  int compared_ = 0;
  int withJobs_ = 0;
};

// Envelope lines as the suite writes them and as damaged files hold them.
class EnvelopeDice {
 public:
  explicit EnvelopeDice(std::uint64_t seed) : rng_(seed) {}

  int Roll(int sides) { return static_cast<int>(rng_() % static_cast<std::uint64_t>(sides)); }
  bool OneIn(int sides) { return Roll(sides) == 0; }
  std::uint64_t Seed() { return rng_(); }

  // A few names and numbers only, so that equal keys are common.
  std::string ShortName() {
    // clang-format off
    static const char* names[] = {"Abel", "abel", "M\x81ller GmbH", "Beck, Stuttgart", "\x8E" "rzte", "Zahn",
                                  "Beck", "", " Beck", "Abel & Co Hamburg Nord Lagerhalle 7", "\xFF" "x"};
    // clang-format on
    return names[Roll(11)];
  }
  std::string Fax() {
    static const char* faxes[] = {"0221 1", "0221 1", "089", "!089", "!", "", "01234567890123456789", "0 5", "05"};
    return faxes[Roll(9)];
  }
  std::string Date() {
    static const char* dates[] = {"24.12.26", "01.02.2025", "",     "3.4.5", "31.12.49",   "01.01.50",
                                  "x",        "24.12.26 ",  "1.12", "241",   "2412262026", "24.12.2"};
    return dates[Roll(12)];
  }
  std::string Number() {
    static const char* numbers[] = {"1", "2", "127", "128", " 12", "abc", "", "3", "0"};
    return numbers[Roll(9)];
  }

  std::string OddText() {
    switch (Roll(11)) {
      case 8: return "line\r\nend";
      case 9: return "lone\nfeed";
      case 10: return OneIn(10) ? "end\x1Amark" : "cr\rx";
      case 0: return std::string(120 + Roll(10), 'L');
      case 1: return std::string(4094, 'V') + "ABCDEF";  // cut, its last two are not the field's
      case 2: return std::string("a\0b", 3);
      case 3: return "with, comma";
      case 4: return "  blanks  ";
      case 5: return "\t";
      case 6: return "\x84\x94\x81";
      default: return "";
    }
  }

  // One field as it may stand in a line.
  std::string Field(const std::string& text) {
    if (!OneIn(6)) return "\"" + text + "\"";
    switch (Roll(6)) {
      case 0: return text;                     // bare
      case 1: return "  \t" + text + " ";      // bare with blanks
      case 2: return "\"" + text;              // quote left open
      case 3: return "\"" + text + "\" tail";  // text after the quote
      case 4: return " \"" + text + "\"";      // blank before the quote
      default: return "\"" + OddText() + "\"";
    }
  }

  std::string LineEnd() {
    switch (Roll(12)) {
      case 0: return "\n";
      case 1: return "\r";
      case 2: return "\r\n\r\n";
      case 3: return "\r\n  \t\r\n";
      default: return "\r\n";
    }
  }

  std::string OddLine() {
    const std::string texts[7] = {"F:\\FAXDOC\\D" + std::to_string(Roll(50)) + ".TXT",
                                  Fax(),
                                  ShortName(),
                                  Date(),
                                  "10:0" + std::to_string(Roll(10)),
                                  Number(),
                                  Number()};
    int fields = 7;
    if (OneIn(15)) fields = 3 + Roll(8);  // short and long lines
    // A job spread over two lines, the second not in the writer's form, so
    // that it goes on there.
    const int split = OneIn(8) ? 1 + Roll(6) : 0;
    std::string line;
    for (int i = 0; i < fields; ++i) {
      if (i > 0 && i == split) {
        line += "\r\n" + texts[i % 7];
        continue;
      }
      if (i > 0) line += OneIn(40) ? " ," : ",";
      line += Field(texts[i % 7]);
    }
    return line + LineEnd();
  }

  // A writer of bare fields that puts too few on every line: each job takes
  // fields of the lines after it, as far as the run goes.
  std::string ShortBareLines(int count) {
    std::string bytes;
    for (int n = 0; n < count; ++n) {
      const int fields = 1 + Roll(6);
      for (int i = 0; i < fields; ++i) bytes += (i > 0 ? "," : "") + std::to_string(Roll(1000));
      bytes += "\r\n";
    }
    return bytes;
  }

  std::string WrittenLine(long number) {
    bench::GeneratedJob job = bench::MakeJob(Seed(), number, "F:");
    if (OneIn(4)) job.shortName = ShortName();  // equal keys across the file
    if (OneIn(4)) job.fax = Fax();
    return bench::EnvelopeLine(job);
  }

  // Lines of both kinds; now and then an end mark or an unfinished job at
  // the end.
  std::string Envelope(long lines, int oddPercent) {
    std::string bytes;
    for (long n = 1; n <= lines; ++n) {
      bytes += Roll(100) < oddPercent ? OddLine() : WrittenLine(n);
      if (oddPercent > 0 && OneIn(200)) bytes += ShortBareLines(1 + Roll(30));
    }
    if (OneIn(20)) bytes += "\x1A" + WrittenLine(1);
    if (OneIn(10)) bytes += "\"half\",\"a job";
    return bytes;
  }

  SelectionCriteria Criteria() {
    SelectionCriteria c;
    static const char* nameFrom[] = {"", "", "B", "m", "\x8E"};
    static const char* nameTo[] = {"", "", "S", "z", "Beck"};
    static const char* faxFrom[] = {"", "", "02", "1"};
    static const char* faxTo[] = {"", "", "08", "0221 1"};
    c.ShortNameFrom = nameFrom[Roll(5)];
    c.ShortNameTo = nameTo[Roll(5)];
    c.FaxFrom = faxFrom[Roll(4)];
    c.FaxTo = faxTo[Roll(4)];
    // "0": jobs with any date, none or a damaged one, pass.
    c.DateFrom = OneIn(3) ? "0101" : OneIn(2) ? "0" : "010150";
    c.DateTo = OneIn(3) ? "311226" : "010149";
    c.ClientFrom = OneIn(3) ? "2" : "0";
    c.ClientTo = OneIn(3) ? "2" : "999";
    c.SubscriberFrom = "0";
    c.SubscriberTo = OneIn(3) ? "64" : "127";
    c.SortChoice = static_cast<Int16>(Roll(4));
    return c;
  }

  // The library as the intake may find it: the sort service on, off, or
  // with room for only part of the store.
  void Library() {
    runtime::config().sortService = !OneIn(4);
    const long long limits[] = {256LL << 20, 0, 192 * 7, 192 * 40, 192 * 1000};
    runtime::config().sortMemoryLimit = limits[Roll(5)];
  }

 private:
  std::mt19937_64 rng_;
};

TEST_F(StoreBuildTest, ManySmallFilesGiveTheOldStore) {
  EnvelopeDice dice(20261222);
  for (int file = 0; file < 400; ++file) {
    const std::string envelope = dice.Envelope(dice.Roll(120), dice.OneIn(3) ? 0 : 5 + dice.Roll(60));
    const SelectionCriteria criteria = dice.Criteria();
    dice.Library();
    ExpectSameStore(envelope, criteria, "file " + std::to_string(file));
    if (HasFailure()) return;
  }
  EXPECT_GT(withJobs_, 200) << "most files keep jobs";
}

// Files of more than one read block, with the block's end at every place of
// a line: inside a field, between CR and LF, before and after a separator.
TEST_F(StoreBuildTest, LinesAcrossTheReadBlocksGiveTheOldStore) {
  EnvelopeDice dice(1994);
  const std::string body = dice.Envelope(3000, 0);
  for (int shift = 0; shift < 100; shift += 3) {
    const std::string envelope =
        "\"" + std::string(static_cast<std::size_t>(shift), 'p') + "\",1,n,24.12.26,t,1,1\r\n" + body;
    SelectionCriteria criteria;
    InitSelection();
    criteria = Selection;
    criteria.SortChoice = static_cast<Int16>(shift % 3);
    runtime::config().sortService = true;
    runtime::config().sortMemoryLimit = 256LL << 20;
    ExpectSameStore(envelope, criteria, "shift " + std::to_string(shift));
    if (HasFailure()) return;
  }
}

TEST_F(StoreBuildTest, LargeMixedFilesGiveTheOldStore) {
  EnvelopeDice dice(7);
  for (int file = 0; file < 8; ++file) {
    const std::string envelope = dice.Envelope(2500 + dice.Roll(3000), 2 + dice.Roll(20));
    SelectionCriteria criteria = dice.Criteria();
    criteria.SortChoice = static_cast<Int16>(file % 4);
    dice.Library();
    if (file % 2 == 0) runtime::config().sortMemoryLimit = 256LL << 20;
    ExpectSameStore(envelope, criteria, "large file " + std::to_string(file));
    if (HasFailure()) return;
  }
}

// Lines at the edges of the writer's form, each between lines in it: the
// intake's fast reading of written lines must leave each of them to the rules.
// Held and sorted by a key: jobs spread over lines, blank lines and end
// marks among written lines, files with no job, and stores beyond the
// service's limit.
TEST_F(StoreBuildTest, FilesSortedByAKeyGiveTheOldStore) {
  EnvelopeDice dice(2412);
  for (int file = 0; file < 160; ++file) {
    const int oddPercent = file % 4 == 0 ? 0 : 1 + dice.Roll(file % 4 == 1 ? 5 : 60);
    const std::string envelope = dice.Envelope(dice.Roll(file % 8 == 0 ? 3 : 400), oddPercent);
    SelectionCriteria criteria = dice.Criteria();
    criteria.SortChoice = static_cast<Int16>(dice.Roll(2));
    dice.Library();
    if (!dice.OneIn(5)) runtime::config().sortService = true;
    ExpectSameStore(envelope, criteria, "file " + std::to_string(file));
    if (HasFailure()) break;
  }
}

TEST_F(StoreBuildTest, LinesAtTheEdgesOfTheWrittenFormGiveTheOldStore) {
  const std::string before = harness::EnvelopeLine({"d1", "0221", "Abel", "24.12.26", "10:00", "1", "1"});
  const std::string after = harness::EnvelopeLine({"d2", "089", "Zahn", "25.12.26", "11:00", "2", "2"});
  const std::string longDate = std::string(4094, '1') + "ABCDEF";
  const std::string cases[] = {
      "\"d\",\"1\",\"n\",\"" + longDate + "\",\"t\",\"1\",\"1\"\r\n",  // cut: the last two are the kept text's
      "\"d\",\"!" + std::string(5000, '7') + "\",\"n\",\"24.12.26\",\"t\",\"1\",\"1\"\r\n",
      "\"d\",\"1\",\"n\",\"24.12.26\",\"t\",\"1\",\"1\"\r",  // a lone CR
      "\"d\",\"1\",\"n\",\"24.\x1A"
      "12.26\",\"t\",\"1\",\"1\"\r\n",  // an end mark inside
      "\"d\",\"1\",\"n\",\"24.12.26\",\"t\",\"1\",\"1\"\x1A\r\n",
      "\"d\",\"1\",\"n\",\"24.12.26\",\"t\",\"1\",\"1\" \r\n",       // a blank after the last quote
      "\"d\",\"1\",\"n\",\"24.12.26\",\"t\",\"1\",\"1\",\"8\"\r\n",  // an eighth field
      "\"d\",\"1\",\"n\",\"24.12\r\n.26\",\"t\",\"1\",\"1\"\r\n",    // a line end inside quotes
      "\"d\",\"1\",\"n\", \"24.12.26\",\"t\",\"1\",\"1\"\r\n",
      "\"d\",\"1\",\"n\",\"24.12.26\",\"t\",\"1\",\"1\"\n\n",
      "\"d\",\"1\",\"\",\"\",\"\",\"\",\"\"\r\n",
  };
  for (const auto& line : cases) {
    for (Int16 choice = 0; choice < 3; ++choice) {
      InitSelection();
      SelectionCriteria criteria = Selection;
      criteria.DateFrom = "0";
      criteria.SortChoice = choice;
      ExpectSameStore(before + line + after, criteria, ::testing::PrintToString(line.substr(0, 60)));
    }
  }
}

// At the service's limit and one record past it: there the record sort, which
// does not keep equal keys in their order, takes over.
TEST_F(StoreBuildTest, StoresAtTheServiceLimitGiveTheOldStore) {
  std::string envelope;
  for (int i = 0; i < 30; ++i)
    envelope += harness::EnvelopeLine({"d" + std::to_string(i), "0221", "Abel", "24.12.26", "t", "1", "1"});
  for (const long long limit : {192LL * 30, 192LL * 29, 192LL * 31}) {
    for (Int16 choice = 0; choice < 2; ++choice) {
      InitSelection();
      SelectionCriteria criteria = Selection;
      criteria.SortChoice = choice;
      runtime::config().sortMemoryLimit = limit;
      ExpectSameStore(envelope, criteria, "limit " + std::to_string(limit));
    }
  }
}

// Past the service's limit the record sort sorts the store on the file by
// itself, leaving equal keys in an order of its own.  Where the jobs fit the
// memory as they are held, that order is found there and the store written
// once: the same bytes, no record sorted on the file.  Where they do not,
// the record sort does it on the file as before.
TEST_F(StoreBuildTest, StoresPastTheServiceLimitGetTheRecordSortsOrderInMemory) {
  EnvelopeDice dice(31);
  const std::string envelope = dice.Envelope(3000, 0);
  struct Case {
    const char* what;
    long long limit;
    bool onFile;
  };
  const Case cases[] = {
      {"3,000 jobs held in 400,000 bytes", 400000, false},
      {"the jobs do not fit 200,000 bytes", 200000, true},
  };
  for (const auto& c : cases) {
    for (Int16 choice = 0; choice < 2; ++choice) {
      InitSelection();
      SelectionCriteria criteria = Selection;
      criteria.DateFrom = "0";
      criteria.SortChoice = choice;
      runtime::config().sortService = true;
      runtime::config().sortMemoryLimit = c.limit;
      const std::string what = std::string(c.what) + ", sort " + std::to_string(choice);
      ExpectSameStore(envelope, criteria, what);
      EXPECT_TRUE(LastOwnSort.windowOpened) << what;
      EXPECT_EQ(LastOwnSort.recordsWritten > 0, c.onFile) << what;
    }
  }
  EXPECT_GT(withJobs_, 0);
}

// A store the disk cannot take, however it is being written (held and
// written at the end, written as read, written for the record sort): the
// intake says so and leaves nothing behind.
TEST_F(StoreBuildTest, AFullDiskEndsEveryWayOfBuildingWithNothingLeft) {
  files_test::SmallTmpfs disk(Path("voll"), "64k");
  if (!disk.mounted()) GTEST_SKIP() << "this machine allows no tmpfs mount";
  std::string bytes;
  for (int i = 0; i < 400; ++i)
    bytes += harness::EnvelopeLine({"d", std::to_string(i), "n", "24.12.26", "t", "1", "1"});
  const std::string dir = Path("voll").string() + "/";
  struct Case {
    const char* what;
    Int16 choice;
    bool service;
  };
  const Case cases[] = {{"held in memory", 0, true}, {"as read", 2, true}, {"for the record sort", 1, false}};
  for (const auto& c : cases) {
    Spit(dir + "ENVELOP.FAX", bytes);
    runtime::config().envelopeDir = dir;
    runtime::config().sortService = c.service;
    runtime::StartForTest({"Enter"});
    InitSelection();
    Selection.SortChoice = c.choice;
    EXPECT_FALSE(ImportJobs()) << c.what;
    EXPECT_TRUE(IntakeFailureShown()) << c.what;
    EXPECT_EQ(JobCount, 0) << c.what;
    EXPECT_FALSE(std::filesystem::exists(dir + "FAXENVLP")) << c.what;
    EXPECT_EQ(Slurp(dir + "ENVELOP.FAX"), bytes) << c.what;
    EXPECT_FALSE(LockedByOthers(dir + "FAXENVLP.LCK")) << c.what;
    EXPECT_FALSE(LockedByOthers(dir + "ENVELOP.LCK")) << c.what;
    runtime::StopForTest();
  }
  runtime::StartForTest({});
}

TEST_F(StoreBuildTest, FuzzCorporaGiveTheOldStore) {
  const std::filesystem::path corpus = std::filesystem::path(TXJOBQ_SOURCE_DIR) / "tests/fuzz/corpus/envelope";
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
    for (Int16 choice = 0; choice < 4; ++choice) {
      InitSelection();
      SelectionCriteria criteria = Selection;
      criteria.DateFrom = "0";  // dateless lines pass too
      criteria.SortChoice = choice;
      ExpectSameStore(Slurp(entry.path()), criteria, entry.path().filename().string());
    }
    ++files;
  }
  EXPECT_GE(files, 2);
}

}  // namespace
