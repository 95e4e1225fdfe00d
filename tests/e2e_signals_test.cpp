// A station that is ended while its job list is open, through the real
// binary and real signals: SIGTERM, SIGHUP and SIGINT (and Ctrl-C typed) end
// the list in order, so what the operator did reaches ENVELOP.FAX before the
// run ends; a station killed outright leaves its job store, and the next
// intake writes that store's marks back, or, when it cannot, keeps the store
// for the intake after it.  The same session every time, on the list sorted
// by short name: job 1 handed over alone and kept in the file ("No" at the
// question), job 2's fax number edited, job 3 deleted.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/core_handover_support.h"
#include "tests/harness.h"
#include "tests/runtime_files_support.h"
#include "tests/tmux_session.h"

namespace {

namespace fs = std::filesystem;
using harness::Frame;
using harness::ReadFile;
using Outcome = harness::Run;
using harness::WriteFile;

const std::vector<std::string> kConfirmSelection = {"Enter", "F10", "text:j"};
// Accepting the edited number moves the bar on to job 3.
const std::vector<std::string> kSession = {"F6", "text:n", "Esc", "text:4", "text:0409999", "Enter", "Esc", "text:5"};
const std::vector<std::string> kLeaveList = {"Esc", "text:1"};
// A key the list does nothing with: once the program has taken it, every key
// before it has done its work and the program is at its next wait.
const std::string kMarker = "F8";
// The station then waits for its next key for as long as the test needs.
const std::string kWaitLong = "sleep:600000";

// clang-format off
const char kTakenOver[] = "\xC3\x84nderungen einer abgebrochenen Sitzung wurden \xC3\xBC" "bernommen.";
const char kNotTakenOver[] = "\xC3\x84nderungen einer abgebrochenen Sitzung konnten nicht \xC3\xBC" "bernommen werden.";
// clang-format on

std::vector<std::string> Keys(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> keys;
  for (const auto& part : parts) keys.insert(keys.end(), part.begin(), part.end());
  return keys;
}

std::string Line(int n, const std::string& fax) {
  const std::string number = std::to_string(n);
  return "\"C:\\DOC" + number + ".TXT\",\"" + fax + "\",\"Job " + number +
         "\",\"01.06.94\",\"10:00\",\"001\",\"001\"\r\n";
}

const std::string kEnvelope = Line(1, "0301 111") + Line(2, "0301 222") + Line(3, "0301 333");
const std::string kAfterSession = Line(1, "!0301 111") + Line(2, "0409999");

// What keeps the next intake from writing a killed station's store back, the
// answers to what the write-back says about it, and how it goes away again.
struct Obstacle {
  const char* what;
  bool fullDisk;  // the whole directory on a small tmpfs, filled up
  std::vector<std::string> answers;
  std::function<void()> put, remove;
};

class EndedStation : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::remove_all(dir_ / "out");
    fs::remove_all(dir_ / "tmp");
    fs::remove(dir_ / "FAXENVLP");
    fs::create_directory(dir_ / "out");
    fs::create_directory(dir_ / "tmp");
    for (int n = 1; n <= 3; ++n) WriteFile(Document(n), "Fax " + std::to_string(n) + "\r\n");
    WriteFile(dir_ / "ENVELOP.FAX", kEnvelope);
    WriteFile(dir_ / "FAXINST", handover_test::SettingsRecord({"#FAX"}, "C:\\OUT\\", 1, ""));
  }

  fs::path Document(int n) const { return dir_ / ("DOC" + std::to_string(n) + ".TXT"); }
  std::vector<std::string> Args() const {
    return {"--drive", "C=" + dir_.path().string(), "--temp-dir", (dir_ / "tmp").string()};
  }
  std::string EnvelopeNow() const { return ReadFile(dir_ / "ENVELOP.FAX"); }

  // A station that has done the session and waits for its next key.
  harness::SpoolerProcess StationAfterSession(const std::vector<std::string>& more = {}) {
    return harness::SpoolerProcess(dir_.path(), Keys({kConfirmSelection, kSession, {kMarker}, more, {kWaitLong}}),
                                   Args());
  }

  // The station killed outright while it waits after the session: its job
  // store stays, ENVELOP.FAX is as it was.
  void KillStationAfterSession() {
    harness::SpoolerProcess station = StationAfterSession();
    ASSERT_TRUE(station.WaitForKeyTaken(kMarker));
    station.Signal(SIGKILL);
    EXPECT_EQ(station.Finish().status, 128 + SIGKILL);
    ASSERT_TRUE(fs::exists(dir_ / "FAXENVLP"));
    ASSERT_EQ(EnvelopeNow(), kEnvelope);
  }

  std::vector<Obstacle> Obstacles();

  // Fills the disk under the directory to its last page.
  void FillDisk() const {
    const int fd = ::open((dir_ / "FILLER").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    const std::string page(4096, 'x');
    while (::write(fd, page.data(), page.size()) > 0) {
    }
    ::close(fd);
  }

  void ExpectNothingLeftHeld() const {
    EXPECT_FALSE(fs::exists(dir_ / "FAXENVLP"));
    for (const fs::path& lock : {dir_ / "ENVELOP.LCK", dir_ / "FAXENVLP.LCK", dir_ / "tmp" / "TXJOBQ.LCK"}) {
      EXPECT_FALSE(files_test::LockedByOthers(lock.string())) << lock;
    }
  }

  harness::TempDir dir_;
};

TEST_F(EndedStation, SignalOrCtrlCInTheListWritesTheSessionBack) {
  struct Ending {
    const char* what;
    int signal;
    bool typed;  // Ctrl-C as a key: a terminal in raw mode sends no signal
  };
  const Ending endings[] = {
      {"SIGTERM", SIGTERM, false},
      {"SIGHUP", SIGHUP, false},
      {"SIGINT", SIGINT, false},
      {"Ctrl-C", SIGINT, true},
  };
  for (const Ending& ending : endings) {
    SCOPED_TRACE(ending.what);
    SetUp();
    harness::SpoolerProcess station =
        StationAfterSession(ending.typed ? std::vector<std::string>{"Interrupt"} : std::vector<std::string>{});
    if (!ending.typed) {
      ASSERT_TRUE(station.WaitForKeyTaken(kMarker));
      station.Signal(ending.signal);
    }
    const Outcome run = station.Finish();
    EXPECT_EQ(run.status, 128 + ending.signal) << run.output;
    EXPECT_EQ(EnvelopeNow(), kAfterSession);
    EXPECT_FALSE(fs::exists(Document(3)));
    // The list was left as by its menu: the run ended at the selection.
    ASSERT_FALSE(run.frames.empty());
    EXPECT_TRUE(run.Last().Contains("Faxspooler - Selektion")) << run.Last().Text();
    ExpectNothingLeftHeld();
  }
}

// The copy over a read-only ENVELOP.FAX fails while the run ends: its
// question "Neuer Versuch ?" is answered No without waiting, and the new
// content stays in TXJOBQ.TMP; nothing that holds data is removed: the job
// store stays, unclaimed, for the next intake to write back.
TEST_F(EndedStation, QuestionsOnTheWayOutAreAnsweredNo) {
  ::chmod((dir_ / "ENVELOP.FAX").c_str(), 0444);
  harness::SpoolerProcess station = StationAfterSession();
  ASSERT_TRUE(station.WaitForKeyTaken(kMarker));
  station.Signal(SIGTERM);
  const Outcome run = station.Finish();
  EXPECT_EQ(run.status, 128 + SIGTERM) << run.output;
  const Frame* asked = run.Find("Neuer Versuch ?");
  ASSERT_NE(asked, nullptr);
  EXPECT_EQ(asked->key, "Interrupt");
  EXPECT_EQ(EnvelopeNow(), kEnvelope);
  EXPECT_EQ(ReadFile(dir_ / "tmp" / "TXJOBQ.TMP"), kAfterSession);
  EXPECT_TRUE(fs::exists(Document(3)));
  ASSERT_TRUE(fs::exists(dir_ / "FAXENVLP"));
  fs::remove(dir_ / "FAXENVLP");
  ExpectNothingLeftHeld();
}

TEST_F(EndedStation, NextIntakeTakesOverTheStoreOfAKilledStation) {
  KillStationAfterSession();
  // A power loss may leave the last slot written only in part.
  std::ofstream(dir_ / "FAXENVLP", std::ios::binary | std::ios::app) << std::string(100, '\x01');

  const Outcome next = harness::RunSpooler(dir_.path(), Keys({kConfirmSelection, {"Enter"}, kLeaveList}), Args());
  EXPECT_EQ(next.status, 3) << next.output;
  const Frame* told = next.Find(kTakenOver);
  ASSERT_NE(told, nullptr);
  EXPECT_EQ(EnvelopeNow(), kAfterSession);
  EXPECT_FALSE(fs::exists(Document(3)));
  // The intake after it lists the jobs as the file now has them.
  const Frame* list = next.Find("Faxspooler - Job Bearbeitung");
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->rows[5], " Job 1                         0301 111          01.06.94  10:00  001  001*");
  EXPECT_EQ(list->rows[6], " Job 2                         0409999           01.06.94  10:00  001  001");
  EXPECT_EQ(list->rows[7], "");
  ExpectNothingLeftHeld();
}

// Another program took job 1's line out after the kill: the store no longer
// matches the file, the write-back changes nothing, and the operator is told.
TEST_F(EndedStation, KilledStationsStoreAgainstAChangedFileChangesNothing) {
  KillStationAfterSession();
  const std::string changed = Line(2, "0301 222") + Line(3, "0301 333");
  WriteFile(dir_ / "ENVELOP.FAX", changed);

  const Outcome next =
      harness::RunSpooler(dir_.path(), Keys({kConfirmSelection, {"Enter", "Enter"}, kLeaveList}), Args());
  EXPECT_EQ(next.status, 3) << next.output;
  EXPECT_NE(next.Find("Die Auftragsdatei ENVELOP.FAX wurde von einem anderen Programm ge\xC3\xA4ndert."), nullptr);
  EXPECT_NE(next.Find(kNotTakenOver), nullptr);
  EXPECT_EQ(next.Find(kTakenOver), nullptr);
  EXPECT_EQ(EnvelopeNow(), changed);
  EXPECT_TRUE(fs::exists(Document(3)));
  ExpectNothingLeftHeld();
}

// The settings' output path names no directory, so its field cannot be left;
// the leaving keys do not get the run out of it.  The run ends after a
// while where it stands, and the store it leaves is taken over next time.
TEST_F(EndedStation, ADialogueThatWillNotLetGoStillEnds) {
  WriteFile(dir_ / "FAXINST", handover_test::SettingsRecord({"#FAX"}, "C:\\MISSING\\", 1, ""));
  harness::SpoolerProcess station(dir_.path(),
                                  Keys({kConfirmSelection,
                                        {"Down", "Down", "Esc", "text:5", "F9"},
                                        std::vector<std::string>(6, "Enter"),
                                        {kMarker, kWaitLong}}),
                                  Args());
  ASSERT_TRUE(station.WaitForKeyTaken(kMarker));
  station.Signal(SIGTERM);
  const Outcome run = station.Finish();
  EXPECT_EQ(run.status, 128 + SIGTERM) << run.output;
  EXPECT_TRUE(run.Last().Contains("Faxspooler - Grundeinstellungen")) << run.Last().Text();
  EXPECT_GT(run.frames.size(), 200u) << "the field was offered the leaving key again and again";
  EXPECT_EQ(EnvelopeNow(), kEnvelope);

  const Outcome next = harness::RunSpooler(dir_.path(), Keys({kConfirmSelection, {"Enter"}, kLeaveList}), Args());
  EXPECT_NE(next.Find(kTakenOver), nullptr);
  EXPECT_EQ(EnvelopeNow(), Line(1, "0301 111") + Line(2, "0301 222"));
  EXPECT_FALSE(fs::exists(Document(3)));
  ExpectNothingLeftHeld();
}

// The answers: to the library's message and the write-back's; to the copy's
// "Neuer Versuch ?"; to the write-back's message.
std::vector<Obstacle> EndedStation::Obstacles() {
  const fs::path claim = dir_ / "ENVELOP.LCK";
  const fs::path envelope = dir_ / "ENVELOP.FAX";
  const auto refuseClaim = [=] {
    fs::remove(claim);
    fs::create_directory(claim);
  };
  const auto readOnly = [=] { ::chmod(envelope.c_str(), 0444); };
  const auto writable = [=] { ::chmod(envelope.c_str(), 0644); };
  return {
      {"the envelope claim refused", false, {"Enter", "Enter"}, refuseClaim, [=] { fs::remove(claim); }},
      {"the copy over a read-only ENVELOP.FAX", false, {"text:n"}, readOnly, writable},
      {"a full disk", true, {"Enter"}, [this] { FillDisk(); }, [this] { fs::remove(dir_ / "FILLER"); }},
  };
}

// The store is kept byte for byte and left unclaimed, the intake goes no
// further, and the station is back at the selection; the next intake, once
// the obstacle is gone, writes the marks back while that station still
// runs, and the station's own end afterwards adds nothing.
TEST_F(EndedStation, AStoreThatCannotBeTakenOverIsKeptForTheNextIntake) {
  for (const Obstacle& obstacle : Obstacles()) {
    SCOPED_TRACE(obstacle.what);
    std::optional<files_test::SmallTmpfs> disk;
    if (obstacle.fullDisk) {
      disk.emplace(dir_.path(), "256k");
      // The last case: those before it have run.
      if (!disk->mounted()) GTEST_SKIP() << "this machine allows no tmpfs mount";
    }
    SetUp();
    KillStationAfterSession();
    const std::string store = ReadFile(dir_ / "FAXENVLP");
    obstacle.put();

    harness::SpoolerProcess failed(dir_.path(),
                                   Keys({kConfirmSelection, obstacle.answers, {"Enter", kMarker, kWaitLong}}), Args());
    ASSERT_TRUE(failed.WaitForKeyTaken(kMarker));
    EXPECT_EQ(ReadFile(dir_ / "FAXENVLP"), store);
    EXPECT_FALSE(files_test::LockedByOthers((dir_ / "FAXENVLP.LCK").string()));
    EXPECT_TRUE(fs::exists(Document(3)));
    obstacle.remove();
    EXPECT_EQ(EnvelopeNow(), kEnvelope);

    const Outcome next = harness::RunSpooler(dir_.path(), Keys({kConfirmSelection, {"Enter"}, kLeaveList}), Args());
    EXPECT_EQ(next.status, 3) << next.output;
    EXPECT_NE(next.Find(kTakenOver), nullptr);
    EXPECT_NE(next.Find("Faxspooler - Job Bearbeitung"), nullptr);
    EXPECT_EQ(EnvelopeNow(), kAfterSession);
    EXPECT_FALSE(fs::exists(Document(3)));

    failed.Signal(SIGTERM);
    const Outcome run = failed.Finish();
    EXPECT_EQ(run.status, 128 + SIGTERM) << run.output;
    EXPECT_NE(run.Find(kNotTakenOver), nullptr);
    EXPECT_EQ(run.Find("Keine S\xC3\xA4tze"), nullptr) << "the reason alone is shown";
    EXPECT_EQ(run.Find("Faxspooler - Job Bearbeitung"), nullptr);
    EXPECT_TRUE(run.Last().Contains("Faxspooler - Selektion")) << run.Last().Text();
    EXPECT_EQ(EnvelopeNow(), kAfterSession);
    ExpectNothingLeftHeld();
  }
}

// The run ends (a signal) while the operator reads that the store could not
// be taken over: the store stays as it was, nothing is written back.
TEST_F(EndedStation, ARunEndedAtTheMessageKeepsTheStore) {
  KillStationAfterSession();
  const std::string store = ReadFile(dir_ / "FAXENVLP");
  ::chmod((dir_ / "ENVELOP.FAX").c_str(), 0444);
  harness::SpoolerProcess failed(dir_.path(), Keys({kConfirmSelection, {"text:n", kWaitLong}}), Args());
  ASSERT_TRUE(failed.WaitForKeyTaken("text:n"));
  failed.Signal(SIGTERM);
  const Outcome run = failed.Finish();
  EXPECT_EQ(run.status, 128 + SIGTERM) << run.output;
  ASSERT_FALSE(run.frames.empty());
  EXPECT_TRUE(run.Last().Contains(kNotTakenOver)) << run.Last().Text();
  EXPECT_EQ(run.Last().key, "Interrupt");
  EXPECT_EQ(ReadFile(dir_ / "FAXENVLP"), store);
  EXPECT_EQ(EnvelopeNow(), kEnvelope);
  EXPECT_TRUE(fs::exists(Document(3)));
  EXPECT_FALSE(files_test::LockedByOthers((dir_ / "FAXENVLP.LCK").string()));
}

// A directory open to all with the sticky bit, as /tmp: the next station,
// another user's, takes the store over but may not delete it, as it is the
// killed station's user's file.  It empties the file, so that nothing of it
// is applied again, and makes no store of its own in a file another user
// holds: the intake stops, naming the file and why, every time, until the
// file is gone; then the station works again.
TEST_F(EndedStation, AStoreThatCannotBeDeletedAfterItsTakeOverIsEmptiedAndNeverUsed) {
  if (!harness::CanRunAsAnotherUser()) GTEST_SKIP() << "needs root and setpriv for a second user";
  // Open to all from the start: the killed station's lock files are made
  // for every station.
  ::chmod(dir_.path().c_str(), 01777);
  KillStationAfterSession();
  for (const fs::path& file : {dir_ / "ENVELOP.FAX", dir_ / "FAXENVLP", dir_ / "FAXINST"}) ::chmod(file.c_str(), 0666);
  ASSERT_EQ(::chown((dir_ / "ENVELOP.FAX").c_str(), harness::kOtherUser, harness::kOtherUser), 0);
  ::chmod((dir_ / "tmp").c_str(), 0777);
  const Outcome next =
      harness::RunSpoolerAs(harness::kOtherUser, dir_.path(),
                            Keys({kConfirmSelection, {"Enter", "Enter"}, kConfirmSelection, {"Enter"}}), Args());
  EXPECT_EQ(next.status, 3) << next.output;
  EXPECT_NE(next.Find(kTakenOver), nullptr) << (next.frames.empty() ? next.output : next.Last().Text());
  EXPECT_EQ(EnvelopeNow(), kAfterSession);
  ASSERT_TRUE(fs::exists(dir_ / "FAXENVLP"));
  EXPECT_EQ(fs::file_size(dir_ / "FAXENVLP"), 0u) << "records of the killed station's store stayed";
  int told = 0;
  for (const Frame& frame : next.frames) {
    told += frame.Contains("Der Job-Speicher kann nicht angelegt werden:") &&
                    frame.Contains("ist eine Datei eines anderen Benutzers (Nr. 0),") && frame.key == "Enter"
                ? 1
                : 0;
  }
  EXPECT_EQ(told, 2) << "each intake says which file and why";
  EXPECT_EQ(next.Find("Faxspooler - Job Bearbeitung"), nullptr);

  fs::remove(dir_ / "FAXENVLP");  // by its owner
  const Outcome then =
      harness::RunSpoolerAs(harness::kOtherUser, dir_.path(), Keys({kConfirmSelection, kLeaveList}), Args());
  ::chmod(dir_.path().c_str(), 0700);
  EXPECT_NE(then.Find("Faxspooler - Job Bearbeitung"), nullptr)
      << (then.frames.empty() ? then.output : then.Last().Text());
  EXPECT_EQ(EnvelopeNow(), kAfterSession);
}

TEST_F(EndedStation, StoreWithoutAWholeRecordGoesQuietly) {
  for (const std::string& store : {std::string(), std::string(100, '\x01')}) {
    SCOPED_TRACE(store.size());
    SetUp();
    WriteFile(dir_ / "FAXENVLP", store);
    const Outcome next = harness::RunSpooler(dir_.path(), Keys({kConfirmSelection, kLeaveList}), Args());
    EXPECT_EQ(next.status, 3) << next.output;
    EXPECT_EQ(next.Find("abgebrochenen Sitzung"), nullptr);
    EXPECT_NE(next.Find("Job 3"), nullptr);
    EXPECT_EQ(EnvelopeNow(), kEnvelope);
    ExpectNothingLeftHeld();
  }
}

// ---------------------------------------------------------------------------
// The same in a real terminal: Ctrl-C typed, a signal sent, the window closed.

bool EndsSoon(pid_t pid) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < limit) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string pidText, name, state;
    // A child nobody reaps stays a zombie; it has ended all the same.
    if (!(stat >> pidText >> name >> state) || state == "Z") return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

TEST_F(EndedStation, InATerminalCtrlCSignalsAndAClosedWindowWriteTheHandOverBack) {
  if (!tmux::TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
  struct Ending {
    const char* what;
    const char* key;     // typed through tmux, or nullptr
    int signal;          // sent to the program, or 0
    const char* status;  // as the shell shows it; nullptr: the window is closed
  };
  const Ending endings[] = {
      {"Ctrl-C", "C-c", 0, "130"},
      {"SIGTERM", nullptr, SIGTERM, "143"},
      {"SIGHUP", nullptr, SIGHUP, "129"},
      {"window closed", nullptr, 0, nullptr},
  };
  for (const Ending& ending : endings) {
    SCOPED_TRACE(ending.what);
    SetUp();
    const std::string command = "env LANG=C.UTF-8 TXJOBQ_NOW=2026-12-22T10:00:00 " + tmux::Quoted(TXJOBQ_BINARY) +
                                " --envelope-dir " + tmux::Quoted(dir_.path().string()) + " --drive " +
                                tmux::Quoted("C=" + dir_.path().string()) + " --temp-dir " +
                                tmux::Quoted((dir_ / "tmp").string()) + "; echo \"status=$?\"";
    tmux::TmuxSession session(command, 80, 25, "tmux-256color");
    ASSERT_TRUE(session.WaitForText("Faxspooler - Selektion")) << session.Screen();
    session.SendKey("F10");
    session.SendKey("F10");
    ASSERT_TRUE(session.WaitForText("Korrekt")) << session.Screen();
    session.SendText("J");
    ASSERT_TRUE(session.WaitForText("Faxspooler - Job Bearbeitung")) << session.Screen();
    session.SendKey("F6");
    ASSERT_TRUE(session.WaitForText("entfernen ?")) << session.Screen();
    session.SendText("n");
    // Job 1 has left the list: the list waits for the next key.
    ASSERT_TRUE(session.WaitFor([](tmux::TmuxSession& s) {
      const auto rows = s.Rows();
      return rows.size() > 5 && rows[5].find("Job 2") != std::string::npos;
    })) << session.Screen();

    const pid_t program = session.ProgramPid();
    if (ending.key != nullptr) session.SendKey(ending.key);
    if (ending.signal != 0) {
      ASSERT_EQ(kill(program, ending.signal), 0);
    }
    if (ending.status != nullptr) {
      EXPECT_TRUE(session.WaitForText(std::string("status=") + ending.status)) << session.Screen();
    } else {
      session.CloseWindow();
      EXPECT_TRUE(EndsSoon(program));
    }
    EXPECT_EQ(EnvelopeNow(), Line(1, "!0301 111") + Line(2, "0301 222") + Line(3, "0301 333"));
    ExpectNothingLeftHeld();
  }
}

}  // namespace
