// Output files for the fax program: macro expansion and the files' bytes.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <memory>

#include "core/handover.h"
#include "core/jobstore.h"
#include "core/settings.h"
#include "runtime/testing/testing.h"
#include "tests/core_handover_support.h"
#include "tests/runtime_files_support.h"

namespace {

using handover_test::Document;
using handover_test::HandoverTest;
using handover_test::Job;
using handover_test::Slurp;

struct ReplaceCase {
  const char* text;
  const char* search;
  const char* replacement;
  const char* expected;
};

TEST(ReplaceAll, ReplacesEveryOccurrenceAndNeverSearchesWhatItInserted) {
  const ReplaceCase cases[] = {
      {"aXbXc", "X", "YY", "aYYbYYc"},
      {"XX", "X", "XX", "XXXX"},  // the inserted text is not searched again
      {"aaa", "aa", "b", "ba"},   // occurrences do not overlap
      {"abcb", "b", "", "ac"},    // an empty replacement removes
      {"abc", "B", "x", "abc"},   // letter case counts
      {"", "x", "y", ""},
      {"#FAX#FAX", "#FAX", "1", "11"},
      {"abc", "", "x", "abc"},  // nothing to look for
  };
  for (const auto& c : cases) {
    Text text = c.text;
    ReplaceAll(text, c.search, c.replacement);
    EXPECT_EQ(text, c.expected) << c.text << " / " << c.search << " / " << c.replacement;
  }
}

struct ExpandCase {
  const char* line;
  const char* expected;
};

class ExpandMacrosTest : public HandoverTest {};

TEST_F(ExpandMacrosTest, PutsTheJobsFieldsInPlaceOfTheSixMacros) {
  LoadJob(Job().Fax("12345").Name("  Meier  GmbH").Date("010694").Time("10:00").Subscriber("1").Client("007"));
  const ExpandCase cases[] = {
      {"#FAX,#DAT", "12345,010694"},
      {"#TLN|#KBEZ|#MDT|#ZEIT", "1|Meier  GmbH|007|10:00"},
      {"   @F #FAX  X   ", "@F 12345  X"},  // blanks around go, blanks inside stay
      {"#fax #Fax", "#fax #Fax"},           // only capitals make a macro
      {"##FAX#DATE", "#12345010694E"},
      {"", ""},
      {"      ", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ExpandMacros(c.line, MacroValuesOf(JobBuffer)), c.expected) << c.line;
}

TEST_F(ExpandMacrosTest, AFieldHoldingALaterMacroIsExpandedAgainButNotItsOwnOrAnEarlierOne) {
  struct FieldCase {
    Job job;
    const char* line;
    const char* expected;
  };
  const FieldCase cases[] = {
      {Job().Name("#MDT"), "#KBEZ", "007"},                                            // #MDT comes after #KBEZ
      {Job().Fax("#TLN"), "#FAX", "001"},      {Job().Name("#FAX"), "#KBEZ", "#FAX"},  // #FAX came before
      {Job().Fax("#FAX"), "#FAX", "#FAX"},                                             // its own macro stays
      {Job().Time("#ZEIT"), "#ZEIT", "#ZEIT"}, {Job().Fax(" #DAT "), "[#FAX]", "[010694]"},
      {Job().Client(""), "  #MDT  ", ""},  // nothing left of the line
  };
  for (const auto& c : cases) {
    LoadJob(c.job);
    EXPECT_EQ(ExpandMacros(c.line, MacroValuesOf(JobBuffer)), c.expected) << c.line;
  }
}

class WriteFaxFileTest : public HandoverTest {
 protected:
  // Writes one job of a run and expects it to succeed.
  void Hand(const Job& job, const std::string& document, const std::string& key) {
    LoadJob(job, document);
    ASSERT_TRUE(WriteFaxFile(key)) << job.fax;
  }
  // The end of a run: the last group's file gets its FAX name.
  void EndRun() { ASSERT_TRUE(PublishFaxFile()); }
  // A run of this one job.
  void HandAlone(const Job& job, const std::string& document, const std::string& key) {
    Hand(job, document, key);
    EndRun();
  }
  // What the fax program can take: the FAX files, in the order they were made.
  std::vector<std::string> Published() const {
    std::vector<std::string> contents;
    for (const auto& name : OutputNames()) {
      if (name.ends_with(".FAX")) contents.push_back(Slurp(Path("out") / name));
    }
    return contents;
  }
  ino_t InodeOf(const std::string& name) const {
    struct stat st {};
    return ::stat((Path("out") / name).c_str(), &st) == 0 ? st.st_ino : 0;
  }
};

// The bytes this process has handed to write calls so far; -1 where the
// system does not tell.
long long BytesWritten() {
  std::ifstream io("/proc/self/io");
  std::string field;
  long long value = 0;
  while (io >> field >> value) {
    if (field == "wchar:") return value;
  }
  return -1;
}

TEST_F(WriteFaxFileTest, FileHoldsTheExpandedControlLinesThenTheDocumentByteForByte) {
  struct FileCase {
    const char* what;
    std::vector<std::string> lines;
    std::size_t documentSize;
    std::string head;  // everything before the document
  };
  const FileCase cases[] = {
      {"macros", {"#FAX,#DAT"}, 100, "12345,010694\r\n"},
      {"no control lines", {}, 100, ""},
      {"empty lines leave no line", {"", "  #FAX  ", "", "#TLN", "   ", "#ZEIT"}, 10, "12345\r\n001\r\n10:00\r\n"},
      {"two whole blocks", {"A"}, 2048, "A\r\n"},
      {"a block and a rest", {"A"}, 1025, "A\r\n"},
      {"an empty document", {"X #KBEZ"}, 0, "X Meier GmbH\r\n"},
  };
  for (const auto& c : cases) {
    SetControlLines(c.lines);
    LastGroupKey.clear();
    const auto before = OutputNames().size();
    const std::string document = Document(c.documentSize);
    HandAlone(Job().Doc("doc.txt"), document, "12345");
    const auto names = OutputNames();
    ASSERT_EQ(names.size(), before + 1) << c.what;
    EXPECT_EQ(Slurp(Path("out") / names.back()), c.head + document) << c.what;
    EXPECT_EQ(names.back().substr(names.back().size() - 4), ".FAX") << c.what;
  }
}

TEST_F(WriteFaxFileTest, JobsToOneNumberInARowAreCollectedOnlyWhenCollectingIsOn) {
  SetControlLines({"TO #FAX", "#KBEZ"});
  AssignText(Settings.JobSeparator, "  --- #KBEZ ---  ");
  const std::string doc1 = "first\r\n", doc2 = Document(1500), doc3 = "third";
  const std::string expectedCollected =
      "TO 30\r\nA\r\n" + doc1 + "--- B ---\r\nTO 30\r\nB\r\n" + doc2 + "--- C ---\r\nTO 30\r\nC\r\n" + doc3;
  for (const Int16 collect : {Int16{0}, Int16{1}}) {
    for (const auto& name : OutputNames()) std::filesystem::remove(Path("out") / name);
    LastGroupKey.clear();
    Settings.CollectFaxes = collect;
    Hand(Job().Fax("30").Name("A").Doc("a"), doc1, "30");
    Hand(Job().Fax("30").Name("B").Doc("b"), doc2, " 30 ");
    Hand(Job().Fax("30").Name("C").Doc("c"), doc3, "30");
    EndRun();
    if (collect == 0) {
      EXPECT_EQ(OutputContents(), std::vector<std::string>{expectedCollected});
    } else {
      EXPECT_EQ(OutputContents(),
                (std::vector<std::string>{"TO 30\r\nA\r\n" + doc1, "TO 30\r\nB\r\n" + doc2, "TO 30\r\nC\r\n" + doc3}));
    }
  }
}

TEST_F(WriteFaxFileTest, OnlyConsecutiveJobsWithANonEmptyKeyAreCollected) {
  Settings.CollectFaxes = 0;
  AssignText(Settings.JobSeparator, "SEP");
  struct Step {
    const char* key;
    const char* document;
  };
  struct KeyCase {
    const char* what;
    std::vector<Step> steps;
    std::vector<std::string> files;
  };
  const KeyCase cases[] = {
      {"empty key", {{"", "1"}, {"", "2"}, {"  ", "3"}}, {"1", "2", "3"}},
      {"other number between", {{"10", "1"}, {"20", "2"}, {"10", "3"}}, {"1", "2", "3"}},
      {"pairs", {{"10", "1"}, {"10", "2"}, {"20", "3"}, {"20", "4"}}, {"1SEP\r\n2", "3SEP\r\n4"}},
  };
  for (const auto& c : cases) {
    for (const auto& name : OutputNames()) std::filesystem::remove(Path("out") / name);
    LastGroupKey.clear();
    for (const auto& step : c.steps) Hand(Job().Fax(step.key).Doc("d"), step.document, step.key);
    EndRun();
    EXPECT_EQ(OutputContents(), c.files) << c.what;
  }
}

TEST_F(WriteFaxFileTest, CollectingGoesOnAcrossRunsUntilTheFaxProgramTakesTheFile) {
  Settings.CollectFaxes = 0;
  AssignText(Settings.JobSeparator, "SEP #KBEZ");
  HandAlone(Job().Fax("30").Name("A").Doc("d"), "one", "30");
  const std::string firstName = OutputNames().at(0);
  EXPECT_EQ(LastGroupKey, "30");
  EXPECT_EQ(LastFaxFile, OutDir() + firstName);

  // A later run whose first job has the number of the last one joins its file.
  HandAlone(Job().Fax("30").Name("B").Doc("d"), "two", "30");
  EXPECT_EQ(OutputNames(), std::vector<std::string>{firstName});
  EXPECT_EQ(OutputContents(), std::vector<std::string>{"oneSEP B\r\ntwo"});

  // Once the fax program has taken the file away, the next job starts a new
  // one, without a separator line.
  std::filesystem::remove(Path("out") / firstName);
  HandAlone(Job().Fax("30").Name("C").Doc("d"), "three", "30");
  EXPECT_EQ(OutputContents(), std::vector<std::string>{"three"});
  EXPECT_NE(OutputNames().at(0), firstName);
}

TEST_F(WriteFaxFileTest, ASingleJobHandOverNeverJoinsAndEndsTheGroup) {
  Settings.CollectFaxes = 0;
  HandAlone(Job().Fax("30").Doc("d"), "1", "30");
  HandAlone(Job().Fax("30").Doc("d"), "2", "");
  EXPECT_EQ(LastGroupKey, "");
  HandAlone(Job().Fax("30").Doc("d"), "3", "30");
  EXPECT_EQ(OutputContents(), (std::vector<std::string>{"1", "2", "3"}));
}

TEST_F(WriteFaxFileTest, NothingButFinishedFaxFilesIsLeftInTheOutputPath) {
  Settings.CollectFaxes = 0;
  AssignText(Settings.JobSeparator, "SEP");
  for (int i = 0; i < 3; ++i) Hand(Job().Fax("30").Doc("d"), Document(3000), "30");
  Hand(Job().Fax("40").Doc("d"), "x", "40");
  EndRun();
  const auto names = OutputNames();
  ASSERT_EQ(names.size(), 2u);
  for (const auto& name : names) EXPECT_EQ(name.substr(8), ".FAX") << name;
}

// The group's file is one file from its first job on, under a name the fax
// program does not take; every job is written into it once, where the file
// used to be copied whole for each job that joined it.
TEST_F(WriteFaxFileTest, ACollectedGroupGrowsInOneFileThatIsWrittenOnce) {
  if (BytesWritten() < 0) GTEST_SKIP() << "/proc/self/io does not count this process's writes";
  Settings.CollectFaxes = 0;
  AssignText(Settings.JobSeparator, "SEP #KBEZ");
  const std::string document = Document(64 * 1024);
  std::string expected;
  long long written = 0;
  ino_t inode = 0;
  for (int i = 0; i < 30; ++i) {
    const std::string name = "J" + std::to_string(i);
    LoadJob(Job().Fax("30").Name(name).Doc("d"), document);
    const long long before = BytesWritten();
    ASSERT_TRUE(WriteFaxFile("30"));
    written += BytesWritten() - before;
    expected += (i == 0 ? "" : "SEP " + name + "\r\n") + document;
    const auto names = OutputNames();
    ASSERT_EQ(names.size(), 1u) << i;
    EXPECT_TRUE(names[0].ends_with(".TMP")) << names[0];
    if (i == 0) inode = InodeOf(names[0]);
    EXPECT_EQ(InodeOf(names[0]), inode) << i;
  }
  const long long before = BytesWritten();
  EndRun();
  written += BytesWritten() - before;
  const auto published = Published();
  ASSERT_EQ(published.size(), 1u);
  EXPECT_EQ(published[0].size(), expected.size());
  EXPECT_TRUE(published[0] == expected);  // not printed: two megabytes
  EXPECT_EQ(OutputNames().size(), 1u);
  EXPECT_EQ(InodeOf(OutputNames().at(0)), inode);
  EXPECT_EQ(LastFaxFile, OutDir() + OutputNames().at(0));
  EXPECT_LT(written, 2 * static_cast<long long>(expected.size()));
}

TEST_F(WriteFaxFileTest, AGroupGetsItsFaxNameWhenTheNextJobGoesToAnotherNumber) {
  Settings.CollectFaxes = 0;
  AssignText(Settings.JobSeparator, "SEP");
  Hand(Job().Fax("10").Doc("d"), "a", "10");
  Hand(Job().Fax("10").Doc("d"), "b", "10");
  EXPECT_TRUE(Published().empty());
  Hand(Job().Fax("20").Doc("d"), "c", "20");
  EXPECT_EQ(Published(), std::vector<std::string>{"aSEP\r\nb"});
  EXPECT_EQ(LastFaxFile, "");  // the new group's file has no FAX name yet
  EndRun();
  EXPECT_EQ(OutputContents(), (std::vector<std::string>{"aSEP\r\nb", "c"}));
  EXPECT_EQ(LastFaxFile, OutDir() + OutputNames().at(1));
}

// The earlier file stays with the fax program until the run that joined it
// ends; then it is taken back before the new file is published, so that the
// fax program gets the earlier jobs once, whichever of the two it took.
TEST_F(WriteFaxFileTest, ARunJoiningThePreviousRunsFileSendsItsJobsOnceWhoeverTookIt) {
  Settings.CollectFaxes = 0;
  AssignText(Settings.JobSeparator, "SEP #KBEZ");
  for (const bool takenMeanwhile : {false, true}) {
    for (const auto& name : OutputNames()) std::filesystem::remove(Path("out") / name);
    LastGroupKey.clear();
    HandAlone(Job().Fax("30").Name("A").Doc("d"), "one", "30");
    const std::string earlier = OutputNames().at(0);
    Hand(Job().Fax("30").Name("B").Doc("d"), "two", "30");
    Hand(Job().Fax("30").Name("C").Doc("d"), "three", "30");
    EXPECT_EQ(Published(), std::vector<std::string>{"one"}) << takenMeanwhile;
    if (takenMeanwhile) std::filesystem::remove(Path("out") / earlier);
    EndRun();
    const auto names = OutputNames();
    ASSERT_EQ(names.size(), 1u) << takenMeanwhile;
    // clang-format off
    EXPECT_EQ(Published(), std::vector<std::string>{takenMeanwhile ? "two" "SEP C\r\nthree"
                                                                  : "one" "SEP B\r\ntwo" "SEP C\r\nthree"})
        // clang-format on
        << takenMeanwhile;
    EXPECT_EQ(names[0] == earlier, !takenMeanwhile);
    EXPECT_EQ(LastFaxFile, OutDir() + names[0]);
  }
}

// Failures: the message is on the screen when the console waits for its
// acknowledgement; the script has no key for it.
// Failures: the screens while the hand-over waits for the message to be
// acknowledged.
class WriteFaxFileFailureTest : public WriteFaxFileTest {
 protected:
  void SetUp() override {
    WriteFaxFileTest::SetUp();
    runtime::StartForTest({});
    runtime::SetBackend(std::make_unique<handover_test::NotingConsole>(screens_));
  }
  void TearDown() override {
    PublishFaxFile();
    runtime::StopForTest();
    WriteFaxFileTest::TearDown();
  }
  // The one message the failed hand-over showed; the run stops there.
  std::string FailedHandOver(const Job& job, const std::string& key) {
    LoadJob(job, "doc");
    if (job.document == "missing") std::filesystem::remove(Path("missing"));
    screens_.clear();
    EXPECT_FALSE(WriteFaxFile(key));
    EXPECT_TRUE(PublishFaxFile());
    EXPECT_EQ(screens_.size(), 1u);
    return screens_.empty() ? std::string() : screens_.back();
  }

  std::vector<std::string> screens_;
};

// clang-format off
const char kInputMessage[] = "Fehler beim \xC3\x96" "ffnen der FAX - Eingabedatei";
const char kOutputMessage[] = "Fehler beim \xC3\x96" "ffnen der FAX - Ausgabedatei";
// clang-format on

TEST_F(WriteFaxFileFailureTest, AMissingDocumentLeavesNoFileAndTheNextJobStartsANewOne) {
  Settings.CollectFaxes = 0;
  AssignText(Settings.JobSeparator, "SEP");
  EXPECT_NE(FailedHandOver(Job().Fax("10").Doc("missing"), "10").find(kInputMessage), std::string::npos);
  EXPECT_TRUE(OutputNames().empty());
  EXPECT_EQ(LastGroupKey, "10");
  EXPECT_EQ(LastFaxFile, "");
  HandAlone(Job().Fax("10").Doc("d"), "next", "10");
  EXPECT_EQ(OutputContents(), std::vector<std::string>{"next"});
}

TEST_F(WriteFaxFileFailureTest, AFailedCollectedJobLeavesTheFileItWouldJoinAsItWas) {
  Settings.CollectFaxes = 0;
  AssignText(Settings.JobSeparator, "SEP");
  HandAlone(Job().Fax("10").Doc("d"), "first", "10");
  const std::string joined = LastFaxFile;
  EXPECT_NE(FailedHandOver(Job().Fax("10").Doc("missing"), "10").find(kInputMessage), std::string::npos);
  EXPECT_EQ(OutputContents(), std::vector<std::string>{"first"});
  EXPECT_EQ(LastFaxFile, joined);
  HandAlone(Job().Fax("10").Doc("d"), "third", "10");
  EXPECT_EQ(OutputContents(), std::vector<std::string>{"firstSEP\r\nthird"});
}

TEST_F(WriteFaxFileFailureTest, AJobFailingInsideAGroupLeavesTheEarlierJobsPublishedWhole) {
  Settings.CollectFaxes = 0;
  AssignText(Settings.JobSeparator, "SEP");
  Hand(Job().Fax("10").Doc("d"), "a", "10");
  Hand(Job().Fax("10").Doc("d"), "b", "10");
  EXPECT_NE(FailedHandOver(Job().Fax("10").Doc("missing"), "10").find(kInputMessage), std::string::npos);
  EXPECT_EQ(OutputContents(), std::vector<std::string>{"aSEP\r\nb"});
  EXPECT_TRUE(OutputNames().at(0).ends_with(".FAX"));
  EXPECT_EQ(LastFaxFile, OutDir() + OutputNames().at(0));
}

// A file size limit stands in for a full disk: the third job breaks off
// halfway through its document and is cut off again.
TEST_F(WriteFaxFileFailureTest, AJobBreakingOffHalfWrittenIsCutOffAndTheGroupPublishedWithout) {
  Settings.CollectFaxes = 0;
  AssignText(Settings.JobSeparator, "SEP");
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    LoadJob(Job().Fax("10").Doc("d1"), "a");
    bool ok = WriteFaxFile("10") != 0;
    LoadJob(Job().Fax("10").Doc("d2"), "b");
    ok = ok && WriteFaxFile("10") != 0;
    LoadJob(Job().Fax("10").Doc("d3"), Document(200 * 1024));
    rlimit limit{};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    const rlimit small{100 * 1024, limit.rlim_max};
    ::setrlimit(RLIMIT_FSIZE, &small);
    ok = ok && WriteFaxFile("10") == 0;
    ::setrlimit(RLIMIT_FSIZE, &limit);
    ok = ok && PublishFaxFile() != 0;
    const bool told =
        screens_.size() == 1 && screens_[0].find("Fehler beim Schreiben der FAX - Ausgabedatei") != std::string::npos;
    ::_exit(ok && told ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  const auto contents = OutputContents();
  ASSERT_EQ(contents.size(), 1u);
  ASSERT_EQ(contents[0].size(), 7u);
  EXPECT_EQ(contents[0], "aSEP\r\nb");
  EXPECT_TRUE(OutputNames().at(0).ends_with(".FAX"));
}

TEST_F(WriteFaxFileFailureTest, AnOutputPathThatDoesNotExistCreatesNothing) {
  AssignText(Settings.OutputPath, Path("gone").string() + "/");
  EXPECT_NE(FailedHandOver(Job().Fax("10").Doc("d"), "10").find(kOutputMessage), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(Path("gone")));
  EXPECT_EQ(LastGroupKey, "10");
}

}  // namespace

// A document that is a link (here to a file only its owner may read), a FIFO,
// a device or a directory stops the hand-over as a missing one does, and
// nothing of it reaches the output path.
TEST_F(WriteFaxFileFailureTest, OnlyARegularFileNotReachedThroughALinkIsHandedOver) {
  handover_test::Spit(Path("geheim"), "root:secret");
  std::filesystem::permissions(Path("geheim"), std::filesystem::perms::owner_read);
  std::filesystem::create_symlink(Path("geheim"), Path("link"));
  ASSERT_EQ(::mkfifo(Path("fifo").c_str(), 0666), 0);
  std::filesystem::create_directories(Path("ordner"));
  files_test::FifoWatchdog watchdog({Path("fifo").string()});
  for (const std::string& document : {Path("link").string(), Path("LINK").string(), Path("fifo").string(),
                                      std::string("/dev/null"), Path("ordner").string()}) {
    LoadJob(Job().Fax("10"));
    AssignText(JobBuffer.DocumentPath, document);
    screens_.clear();
    EXPECT_FALSE(WriteFaxFile("10")) << document;
    ASSERT_EQ(screens_.size(), 1u) << document;
    EXPECT_NE(screens_.back().find(kInputMessage), std::string::npos) << document;
    EXPECT_TRUE(OutputNames().empty()) << document;
  }
  EXPECT_FALSE(watchdog.fired()) << "the hand-over waited on the FIFO";
}
