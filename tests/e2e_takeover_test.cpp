// The job store of a station that was ended before it was gone, through the
// real binary, real files and, where the case has one, a real second user in
// a directory open to all with the sticky bit: a store is written back at
// most once and only into the envelope file it was read from; a store this
// station may not empty is never applied; a write-back that cannot be made
// keeps the store; the store's name is never followed as a link.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/core_handover_support.h"
#include "tests/harness.h"
#include "tests/runtime_files_support.h"

namespace {

namespace fs = std::filesystem;
using harness::ReadFile;
using harness::WriteFile;
using Outcome = harness::Run;

const std::vector<std::string> kConfirmSelection = {"Enter", "F10", "text:j"};
const std::vector<std::string> kLeaveList = {"Esc", "text:1"};
const std::vector<std::string> kDeleteFirstJob = {"Esc", "text:5"};
const std::vector<std::string> kHandOverFirstJobAndKeepIt = {"F6", "text:n"};
const std::string kMarker = "F8";
const std::string kWaitLong = "sleep:600000";

// clang-format off
const char kTakenOver[] = "\xC3\x84nderungen einer abgebrochenen Sitzung wurden \xC3\xBC" "bernommen.";
const char kNotTakenOver[] = "\xC3\x84nderungen einer abgebrochenen Sitzung konnten nicht \xC3\xBC" "bernommen";
// clang-format on

std::vector<std::string> Keys(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> keys;
  for (const auto& part : parts) keys.insert(keys.end(), part.begin(), part.end());
  return keys;
}

// One customer, one document, one time: only the fax number and the date
// tell the jobs apart.
std::string Line(const std::string& fax, const std::string& date = "01.06.94") {
  return "\"C:\\BRIEF.TXT\",\"" + fax + "\",\"Kunde\",\"" + date + "\",\"10:00\",\"001\",\"001\"\r\n";
}

const std::string kOther = "\"C:\\ANDERER.TXT\",\"0301 999\",\"Zweiter\",\"01.06.94\",\"11:00\",\"001\",\"001\"\r\n";

class StoreTakeOver : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directory(dir_ / "out");
    fs::create_directory(dir_ / "tmp");
    WriteFile(Document(), "Brief\r\n");
    WriteFile(dir_ / "FAXINST", handover_test::SettingsRecord({"#FAX"}, "C:\\OUT\\", 1, ""));
  }

  fs::path Document() const { return dir_ / "BRIEF.TXT"; }
  fs::path Store() const { return dir_ / "FAXENVLP"; }
  std::vector<std::string> Args() const {
    return {"--drive", "C=" + dir_.path().string(), "--temp-dir", (dir_ / "tmp").string()};
  }
  std::string EnvelopeNow() const { return ReadFile(dir_ / "ENVELOP.FAX"); }

  // A station that has done the session and waits, its store on the disk.
  harness::SpoolerProcess Station(const std::vector<std::string>& session) {
    return harness::SpoolerProcess(dir_.path(), Keys({kConfirmSelection, session, {kMarker}, {kWaitLong}}), Args());
  }

  // A directory open to all with the sticky bit, as /tmp, for the second
  // user; made so before the first station runs, so that its lock files are
  // made for every station.
  void OpenToAll() {
    for (const fs::path& file : {dir_ / "ENVELOP.FAX", dir_ / "FAXINST", Document()}) ::chmod(file.c_str(), 0666);
    ::chmod((dir_ / "tmp").c_str(), 0777);
    ::chmod((dir_ / "out").c_str(), 0777);
    ::chmod(dir_.path().c_str(), 01777);
  }

  harness::TempDir dir_;
};

// The station is killed after its write-back has put the new ENVELOP.FAX in
// place and before its store is gone: the store then still holds the
// deletion of job 1, whose line number the job to another fax number now
// has.  The next intake must not apply it a second time.
TEST_F(StoreTakeOver, AStoreWrittenBackAlreadyIsNotAppliedAgain) {
  WriteFile(dir_ / "ENVELOP.FAX", Line("0301 111") + Line("0301 222"));
  harness::SpoolerProcess station(dir_.path(), Keys({kConfirmSelection, kDeleteFirstJob, kLeaveList}), Args(),
                                  {"TXJOBQ_KILL_AT=replaced"});
  EXPECT_EQ(station.Finish().status, 128 + SIGKILL);
  ASSERT_EQ(EnvelopeNow(), Line("0301 222"));
  ASSERT_TRUE(fs::exists(Store()));
  const std::string store = ReadFile(Store());

  const Outcome next =
      harness::RunSpooler(dir_.path(), Keys({kConfirmSelection, {"Enter", "Enter"}, kLeaveList}), Args());
  EXPECT_EQ(next.status, 3) << next.output;
  EXPECT_EQ(EnvelopeNow(), Line("0301 222")) << "the job that moved up into line 1 stays";
  EXPECT_TRUE(fs::exists(Document()));
  EXPECT_EQ(next.Find(kTakenOver), nullptr);
  EXPECT_NE(next.Find("ist nicht mehr die Datei, aus der die"), nullptr);
  const harness::Frame* told = next.Find(kNotTakenOver);
  ASSERT_NE(told, nullptr);
  EXPECT_TRUE(told->Contains("FAXENVLP.001 im Auftragsverzeichnis aufbewahrt")) << told->Text();
  EXPECT_EQ(ReadFile(dir_ / "FAXENVLP.001"), store) << "kept aside as it was";
  EXPECT_NE(next.Find("0301 222"), nullptr) << "the list of the file as it stands";
  EXPECT_FALSE(fs::exists(Store()));
}

// Yesterday's store, of a station killed after deleting the job, against
// today's file written into the same file: the same customer, document,
// time and number, another day.
TEST_F(StoreTakeOver, AStoreOfAnotherDayDeletesNothing) {
  WriteFile(dir_ / "ENVELOP.FAX", Line("0301 111", "21.12.26") + kOther);
  harness::SpoolerProcess station = Station(kDeleteFirstJob);
  ASSERT_TRUE(station.WaitForKeyTaken(kMarker));
  station.Signal(SIGKILL);
  EXPECT_EQ(station.Finish().status, 128 + SIGKILL);
  ASSERT_TRUE(fs::exists(Store()));
  const ino_t inode = fs::status(dir_ / "ENVELOP.FAX").type() == fs::file_type::regular
                          ? [&] {
                              struct stat st {};
                              ::stat((dir_ / "ENVELOP.FAX").c_str(), &st);
                              return st.st_ino;
                            }()
                          : 0;
  const std::string today = Line("0301 111", "22.12.26") + kOther;
  std::ofstream(dir_ / "ENVELOP.FAX", std::ios::binary | std::ios::trunc) << today;
  struct stat st {};
  ASSERT_EQ(::stat((dir_ / "ENVELOP.FAX").c_str(), &st), 0);
  ASSERT_EQ(st.st_ino, inode) << "the same file, written anew";

  const Outcome next =
      harness::RunSpooler(dir_.path(), Keys({kConfirmSelection, {"Enter", "Enter"}, kLeaveList}), Args());
  EXPECT_EQ(next.status, 3) << next.output;
  EXPECT_EQ(EnvelopeNow(), today);
  EXPECT_TRUE(fs::exists(Document()));
  EXPECT_NE(next.Find("von einem anderen Programm ge\xC3\xA4ndert."), nullptr);
  EXPECT_NE(next.Find(kNotTakenOver), nullptr);
  EXPECT_TRUE(fs::exists(dir_ / "FAXENVLP.001"));
  EXPECT_FALSE(fs::exists(Store()));
}

// The envelope file of a killed station's store is gone: the store is kept
// aside, and the file is not made anew from it.
TEST_F(StoreTakeOver, AStoreWhoseFileIsGoneIsKeptAside) {
  WriteFile(dir_ / "ENVELOP.FAX", Line("0301 111") + kOther);
  harness::SpoolerProcess station = Station(kDeleteFirstJob);
  ASSERT_TRUE(station.WaitForKeyTaken(kMarker));
  station.Signal(SIGKILL);
  EXPECT_EQ(station.Finish().status, 128 + SIGKILL);
  const std::string store = ReadFile(Store());
  fs::remove(dir_ / "ENVELOP.FAX");

  const Outcome next = harness::RunSpooler(dir_.path(), Keys({kConfirmSelection, {"Enter", "Enter", "Enter"}}), Args());
  EXPECT_EQ(next.status, 3) << next.output;
  EXPECT_NE(next.Find("Die Auftragsdatei ENVELOP.FAX fehlt."), nullptr);
  EXPECT_NE(next.Find("FAXENVLP.001 im Auftragsverzeichnis aufbewahrt"), nullptr);
  EXPECT_EQ(ReadFile(dir_ / "FAXENVLP.001"), store);
  EXPECT_FALSE(fs::exists(dir_ / "ENVELOP.FAX"));
  EXPECT_FALSE(fs::exists(Store()));
  EXPECT_TRUE(fs::exists(Document()));
}

// Another user's store, which this station may neither delete nor empty, is
// never applied: every intake says which file stands in the way and why,
// and returns to the selection, and the envelope file stays as it is.
TEST_F(StoreTakeOver, AStoreThisStationMayNotEmptyIsNeverApplied) {
  if (!harness::CanRunAsAnotherUser()) GTEST_SKIP() << "needs root and setpriv for a second user";
  const std::string envelope = Line("0301 111") + Line("0301 222") + Line("0301 333");
  WriteFile(dir_ / "ENVELOP.FAX", envelope);
  OpenToAll();
  harness::SpoolerProcess station = Station(kDeleteFirstJob);
  ASSERT_TRUE(station.WaitForKeyTaken(kMarker));
  station.Signal(SIGKILL);
  EXPECT_EQ(station.Finish().status, 128 + SIGKILL);
  const std::string store = ReadFile(Store());
  ::chmod(Store().c_str(), 0644);
  ASSERT_EQ(::chown((dir_ / "ENVELOP.FAX").c_str(), harness::kOtherUser, harness::kOtherUser), 0);

  const Outcome next = harness::RunSpoolerAs(
      harness::kOtherUser, dir_.path(), Keys({kConfirmSelection, {"Enter"}, kConfirmSelection, {"Enter"}}), Args());
  EXPECT_EQ(next.status, 3) << next.output;
  int told = 0;
  for (const harness::Frame& frame : next.frames) {
    if (frame.Contains("FAXENVLP") && frame.Contains("geh\xC3\xB6rt einem anderen Benutzer (Nr. 0)") &&
        frame.Contains("weder gel\xC3\xB6scht noch geleert werden.") && frame.key == "Enter") {
      ++told;
    }
  }
  EXPECT_EQ(told, 2) << "each intake says why";
  EXPECT_NE(next.Find("Eine Station dieses Benutzers \xC3\xBC"
                      "bernimmt sie;"),
            nullptr);
  EXPECT_EQ(next.Find("Faxspooler - Job Bearbeitung"), nullptr);
  EXPECT_TRUE(next.Last().Contains("Faxspooler - Selektion")) << next.Last().Text();
  EXPECT_EQ(EnvelopeNow(), envelope);
  EXPECT_EQ(ReadFile(Store()), store);
  EXPECT_TRUE(fs::exists(Document()));

  // The owner's station takes it over, once; the other station then works.
  const Outcome owners = harness::RunSpooler(dir_.path(), Keys({kConfirmSelection, {"Enter"}, kLeaveList}), Args());
  EXPECT_NE(owners.Find(kTakenOver), nullptr) << (owners.frames.empty() ? owners.output : owners.Last().Text());
  EXPECT_EQ(EnvelopeNow(), Line("0301 222") + Line("0301 333"));
  const Outcome after =
      harness::RunSpoolerAs(harness::kOtherUser, dir_.path(), Keys({kConfirmSelection, kLeaveList}), Args());
  ::chmod(dir_.path().c_str(), 0700);
  EXPECT_EQ(after.Find("abgebrochenen Sitzung"), nullptr);
  EXPECT_NE(after.Find("Faxspooler - Job Bearbeitung"), nullptr)
      << (after.frames.empty() ? after.output : after.Last().Text());
  EXPECT_EQ(EnvelopeNow(), Line("0301 222") + Line("0301 333"));
}

// Another user's store that this station may not write but may remove, in
// a directory without the sticky bit: it becomes a copy of this station's
// own, is taken over once, and goes.
TEST_F(StoreTakeOver, AStoreThisStationMayRemoveButNotWriteIsTakenOver) {
  if (!harness::CanRunAsAnotherUser()) GTEST_SKIP() << "needs root and setpriv for a second user";
  WriteFile(dir_ / "ENVELOP.FAX", Line("0301 111") + Line("0301 222"));
  OpenToAll();
  ::chmod(dir_.path().c_str(), 0777);
  harness::SpoolerProcess station = Station(kDeleteFirstJob);
  ASSERT_TRUE(station.WaitForKeyTaken(kMarker));
  station.Signal(SIGKILL);
  EXPECT_EQ(station.Finish().status, 128 + SIGKILL);
  ::chmod(Store().c_str(), 0644);

  const Outcome next =
      harness::RunSpoolerAs(harness::kOtherUser, dir_.path(), Keys({kConfirmSelection, {"Enter"}, kLeaveList}), Args());
  ::chmod(dir_.path().c_str(), 0700);
  EXPECT_EQ(next.status, 3) << next.output;
  EXPECT_NE(next.Find(kTakenOver), nullptr) << (next.frames.empty() ? next.output : next.Last().Text());
  EXPECT_NE(next.Find("Faxspooler - Job Bearbeitung"), nullptr);
  EXPECT_EQ(EnvelopeNow(), Line("0301 222"));
  EXPECT_FALSE(fs::exists(Store()));
  EXPECT_FALSE(fs::exists(dir_ / "FAXENVLP.TMP"));
}

// ENVELOP.FAX is root's file, open to all, in a directory with the sticky
// bit: another user's station can rename nothing over it, and the copy fails
// too.  The hand-over's sent mark stays in the store, which the next intake
// of a station that may replace the file writes back.
TEST_F(StoreTakeOver, AWriteBackThatCannotBeMadeKeepsTheStore) {
  if (!harness::CanRunAsAnotherUser()) GTEST_SKIP() << "needs root and setpriv for a second user";
  WriteFile(dir_ / "ENVELOP.FAX", Line("0301 111") + Line("0301 222", "02.06.94"));
  OpenToAll();
  const Outcome run =
      harness::RunSpoolerAs(harness::kOtherUser, dir_.path(),
                            Keys({kConfirmSelection, kHandOverFirstJobAndKeepIt, kLeaveList, {"text:n"}}), Args());
  EXPECT_EQ(run.status, 3) << run.output;
  EXPECT_NE(run.Find("Neuer Versuch ?"), nullptr) << (run.frames.empty() ? run.output : run.Last().Text());
  EXPECT_TRUE(run.Last().Contains("Faxspooler - Selektion")) << run.Last().Text();
  EXPECT_EQ(EnvelopeNow(), Line("0301 111") + Line("0301 222", "02.06.94"));
  ASSERT_TRUE(fs::exists(Store())) << "the sent mark is kept";
  EXPECT_FALSE(files_test::LockedByOthers((dir_ / "FAXENVLP.LCK").string()));
  ::chmod(dir_.path().c_str(), 0700);

  const Outcome next = harness::RunSpooler(dir_.path(), Keys({kConfirmSelection, {"Enter"}, kLeaveList}), Args());
  EXPECT_EQ(next.status, 3) << next.output;
  EXPECT_NE(next.Find(kTakenOver), nullptr);
  EXPECT_EQ(EnvelopeNow(), Line("!0301 111") + Line("0301 222", "02.06.94"));
  EXPECT_FALSE(fs::exists(Store()));
}

// A link under the store's name is never followed: a dangling one does not
// get its target made with the jobs in it, and another user's link in a
// directory with the sticky bit, which the station cannot remove, does not
// get the operator's own file emptied: the intake says what is in the way.
TEST_F(StoreTakeOver, TheStoreIsNeverOpenedThroughALink) {
  WriteFile(dir_ / "ENVELOP.FAX", Line("0301 111"));
  OpenToAll();
  fs::create_symlink(dir_ / "elsewhere", Store());
  const Outcome run = harness::RunSpooler(dir_.path(), Keys({kConfirmSelection}), Args());
  EXPECT_EQ(run.status, 3) << run.output;
  EXPECT_TRUE(run.Last().Contains("Faxspooler - Job Bearbeitung")) << run.Last().Text();
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir_ / "elsewhere")));
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(Store())));
  fs::remove(Store());

  if (!harness::CanRunAsAnotherUser()) GTEST_SKIP() << "needs root and setpriv for a second user";
  const fs::path own = dir_ / "own.txt";
  WriteFile(own, "the operator's own file\r\n");
  ASSERT_EQ(::chown(own.c_str(), harness::kOtherUser, harness::kOtherUser), 0);
  fs::create_symlink(own, Store());  // root's link
  const Outcome theirs =
      harness::RunSpoolerAs(harness::kOtherUser, dir_.path(), Keys({kConfirmSelection, {"Enter"}}), Args());
  ::chmod(dir_.path().c_str(), 0700);
  EXPECT_EQ(theirs.status, 3) << theirs.output;
  EXPECT_EQ(ReadFile(own), "the operator's own file\r\n");
  const harness::Frame* told = theirs.Find("Der Job-Speicher kann nicht angelegt werden:");
  ASSERT_NE(told, nullptr) << (theirs.frames.empty() ? theirs.output : theirs.Last().Text());
  EXPECT_TRUE(told->Contains("FAXENVLP")) << told->Text();
  EXPECT_TRUE(told->Contains("ist eine Verkn\xC3\xBCpfung eines anderen Benutzers (Nr. 0),")) << told->Text();
  EXPECT_TRUE(told->Contains("die diese Station nicht entfernen darf.")) << told->Text();
  EXPECT_EQ(theirs.Find("Faxspooler - Job Bearbeitung"), nullptr);
  EXPECT_TRUE(theirs.Last().Contains("Faxspooler - Selektion")) << theirs.Last().Text();
}

}  // namespace

namespace {

std::vector<std::string> FilesIn(const fs::path& dir, const std::string& extension) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.path().extension() == extension) names.push_back(entry.path().filename().string());
  }
  return names;
}

// A station killed while it hands a job over: while the job's output file
// is written, just before the file gets its FAX name, and just after it.
// The next intake looks at the output path and settles the job.  Published,
// it counts as sent ("!" in ENVELOP.FAX, one file for the fax program); not
// published, its unfinished file goes with the job file made for it, and the
// job stays to be handed over, once.  Another station's unfinished file
// stays where it is.
TEST_F(StoreTakeOver, AKillWhileAJobIsHandedOverLosesNoMarkSendsNothingTwiceAndLeavesNoFile) {
  struct Case {
    const char* at;
    std::size_t faxFiles;
    std::string afterwards;
  };
  const Case cases[] = {
      {"written", 0, Line("0301 111") + kOther},
      {"noted", 0, Line("0301 111") + kOther},
      {"published", 1, Line("!0301 111") + kOther},
  };
  const std::string strangers = "00000001.TMP";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.at);
    fs::remove_all(dir_ / "out");
    fs::create_directory(dir_ / "out");
    fs::remove(Store());
    WriteFile(dir_ / "ENVELOP.FAX", Line("0301 111") + kOther);
    harness::SpoolerProcess station(dir_.path(), Keys({kConfirmSelection, kHandOverFirstJobAndKeepIt, kLeaveList}),
                                    Args(), {std::string("TXJOBQ_KILL_AT=") + c.at});
    EXPECT_EQ(station.Finish().status, 128 + SIGKILL);
    ASSERT_TRUE(fs::exists(Store()));
    const std::vector<std::string> unfinished = FilesIn(dir_ / "out", ".TMP");
    ASSERT_EQ(FilesIn(dir_ / "out", ".FAX").size() + unfinished.size(), 1u);
    // The job file as a station killed before it got its name leaves it.
    if (!unfinished.empty()) WriteFile(dir_ / "out" / (unfinished[0].substr(0, 8) + ".JTM"), "size 1\r\n");
    WriteFile(dir_ / "out" / strangers, "another station's\r\n");

    const Outcome next = harness::RunSpooler(dir_.path(), Keys({kConfirmSelection, {"Enter"}, kLeaveList}), Args());
    EXPECT_EQ(next.status, 3) << next.output;
    EXPECT_NE(next.Find(kTakenOver), nullptr) << (next.frames.empty() ? next.output : next.Last().Text());
    EXPECT_EQ(EnvelopeNow(), c.afterwards);
    EXPECT_EQ(FilesIn(dir_ / "out", ".FAX").size(), c.faxFiles);
    EXPECT_EQ(FilesIn(dir_ / "out", ".JOB").size(), c.faxFiles);
    EXPECT_EQ(FilesIn(dir_ / "out", ".TMP"), std::vector<std::string>{strangers})
        << "the killed station's unfinished file is gone";
    EXPECT_TRUE(FilesIn(dir_ / "out", ".JTM").empty());
    EXPECT_FALSE(fs::exists(Store()));
  }
}

}  // namespace
