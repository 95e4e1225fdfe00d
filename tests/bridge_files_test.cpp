// faxbridge among files it must not touch, as an attacker and a full disk
// would have it: links planted under the names it makes, folders that are
// links or another user's, the envelope file in the output directory, the
// spooler's unfinished files; numbers and names that are no numbers or
// would be options; and log lines that nothing in a file can forge.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/bridge_support.h"
#include "tests/harness.h"
#include "tests/runtime_files_support.h"

namespace {

namespace fs = std::filesystem;
using bridge_test::Ended;
using bridge_test::Lines;
using bridge_test::Station;

std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  // The search goes on one character after each hit, so overlapping hits count too: "aa" is found
  // twice in "aaa".
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

class BridgeFiles : public ::testing::Test {
 protected:
  void SetUp() override { standIn_ = bridge_test::WriteStandIn(scratch_.path(), "standin", Record()); }
  fs::path Record() const { return scratch_ / "record"; }
  std::vector<std::string> Command(const std::string& words = "{id} {number} {file}") const {
    return {"--command", "/bin/sh " + standIn_.string() + " " + words};
  }
  Ended Once(std::vector<std::string> extra = {}) {
    std::vector<std::string> args = station_.Args();
    args.insert(args.end(), {"--once", "--settle", "0"});
    // The default command is added only when the caller brings none, so that a test's own template
    // replaces it and --command is not given twice.
    if (std::find(extra.begin(), extra.end(), "--command") == extra.end()) {
      const auto command = Command();
      args.insert(args.end(), command.begin(), command.end());
    }
    args.insert(args.end(), extra.begin(), extra.end());
    return bridge_test::RunBridge(scratch_.path(), args);
  }

  harness::TempDir scratch_;
  Station station_;
  fs::path standIn_;
};

TEST_F(BridgeFiles, OnlyTheSpoolersNamesAreTakenNeverTheEnvelopeFile) {
  // The output path may be the envelope directory, and another program may
  // keep its own files there.
  for (const char* name : {"ENVELOP.FAX", "NOTIZ.FAX", "1234567.FAX", "123456789.FAX", ".0000000A.FAX"}) {
    station_.Hand(name, "0221 1", "Fremd");
  }
  // Eight hexadecimal digits and .FAX, in either case, make a name the bridge takes. The names
  // above miss that by a digit too few or too many, by other letters or by a leading dot.
  station_.Hand("0000abcd.fax", "0221 2", "Klein");
  station_.Hand("6601A2B3.FAX", "0221 3", "Gross");
  const Ended run = Once();
  EXPECT_EQ(run.status, 0) << run.log;
  EXPECT_EQ(station_.Files(),
            (std::vector<std::string>{".0000000A.FAX", "1234567.FAX", "123456789.FAX", "ENVELOP.FAX", "NOTIZ.FAX"}));
  EXPECT_EQ(Lines(Record()), (std::vector<std::string>{"0000abcd.fax|0221 2", "6601A2B3.FAX|0221 3"}));
}

TEST_F(BridgeFiles, LinksPlantedUnderTheNamesTheBridgeMakesAreNeverFollowed) {
  for (const char* made : {".ps", ".log"}) {
    SCOPED_TRACE(made);
    // The round before leaves a file of the same name in sent/ and may leave its link in work/;
    // both folders go, so that each round meets only its own link.
    fs::remove_all(station_.out() / "work");
    fs::remove_all(station_.out() / "sent");
    fs::create_directories(station_.out() / "work");
    const fs::path victim = scratch_ / "victim";
    harness::WriteFile(victim, "wertvoll\n");
    fs::create_symlink(victim, station_.out() / "work" / (std::string("6601A2B3.FAX") + made));
    station_.Hand("6601A2B3.FAX", "0221 445566", "Meier");
    const Ended run = Once();
    EXPECT_EQ(run.status, 0) << run.log;
    EXPECT_EQ(harness::ReadFile(victim), "wertvoll\n") << "the file behind the link is untouched";
    // The link must not stop the job either: the fax is still queued, and only the file the link
    // points to has to stay as it was.
    EXPECT_NE(run.log.find("queued to \"0221 445566\""), std::string::npos) << run.log;
    EXPECT_EQ(station_.Files(), std::vector<std::string>{});
  }
}

TEST_F(BridgeFiles, FoldersThatAreLinksOrAnotherUsersAreRefusedAtStart) {
  struct Case {
    const char* what;
    const char* folder;
    bool link;  // else: another user's folder
    const char* message;
  };
  const Case cases[] = {
      {"work/ a link", "work", true, "work is a symbolic link"},
      {"sent/ a link", "sent", true, "sent is a symbolic link"},
      {"failed/ another user's", "failed", false, "failed/ belongs to user 65534"},
  };
  // Handed over once for all cases: a bridge that refuses to start takes nothing, so the file is
  // still there for the next case.
  station_.Hand("6601A2B3.FAX", "0221 445566", "Meier");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // For a link, remove_all deletes the link and not the folder it points to.
    for (const char* folder : {"work", "sent", "failed"}) fs::remove_all(station_.out() / folder);
    const fs::path folder = station_.out() / c.folder;
    if (c.link) {
      // In the second link case the folder is already there; create_directory then returns false
      // and does not throw.
      fs::create_directory(scratch_ / "elsewhere");
      fs::create_directory_symlink(scratch_ / "elsewhere", folder);
    } else {
      fs::create_directory(folder);
      // Giving a folder to another user needs root; without it the test ends here.
      ASSERT_EQ(chown(folder.c_str(), harness::kOtherUser, harness::kOtherUser), 0);
    }
    const Ended run = Once();
    EXPECT_EQ(run.status, 2) << run.log;
    EXPECT_NE(run.log.find(c.message), std::string::npos) << run.log;
    EXPECT_NE(run.log.find("the bridge works only in folders of its own"), std::string::npos) << run.log;
    EXPECT_EQ(station_.Files(), std::vector<std::string>{"6601A2B3.FAX"}) << "nothing is taken";
  }
}

TEST_F(BridgeFiles, OnlyNumbersThatCanBeDialledAndNoOptionsReachTheCommand) {
  struct Case {
    const char* number;
    const char* shortName;
    const char* words;   // the command template's words after the stand-in
    const char* reason;  // "" when it is queued
  };
  // Spaces, brackets, "+", "-" and "/" may stand in a number, but "@", "," and letters may not. A
  // leading "-" is refused in the number and in the short name, wherever {name} stands in the
  // template, while "Meier-" with its hyphen at the end passes.
  const Case cases[] = {
      {"+49 (221) 44-5/6", "Meier", "{id} {number} {file}", ""},
      {"0221 44@0900 123", "Meier", "{id} {number} {file}", "holds what cannot be dialled"},
      {"0221,44", "Meier", "{id} {number} {file}", "holds what cannot be dialled"},
      {"Meier", "Meier", "{id} {number} {file}", "holds what cannot be dialled"},
      {"-1234", "Meier", "{id} {number} {file}", "begins with \"-\""},
      {"0221 1", "-rf", "{name} {number} {file}", "the value of {name} \"-rf\" begins with \"-\""},
      {"0221 1", "-rf", "{id} {number} {file} -i {name}", "the value of {name} \"-rf\" begins with \"-\""},
      {"0221 1", "Meier-", "{name} {number} {file}", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number + std::string(" ") + c.shortName);
    // Without this, the record of a queued case would still be there when a later case checks that
    // the command was not run.
    fs::remove(Record());
    fs::remove_all(station_.out());
    fs::create_directory(station_.out());
    station_.Hand("6601A2B3.FAX", c.number, c.shortName);
    const Ended run = Once(Command(c.words));
    if (*c.reason == '\0') {
      EXPECT_EQ(run.status, 0) << run.log;
      EXPECT_EQ(Lines(Record()).size(), 1u);
      EXPECT_NE(run.log.find(std::string("queued to \"") + c.number + "\""), std::string::npos) << run.log;
    } else {
      EXPECT_EQ(run.status, 1) << run.log;
      EXPECT_FALSE(fs::exists(Record())) << "the command is not run";
      EXPECT_NE(run.log.find(c.reason), std::string::npos) << run.log;
      // A refused file is set aside together with its journal, and does not stay in the output
      // directory to be tried again.
      EXPECT_EQ(station_.Files("failed"), (std::vector<std::string>{"6601A2B3.FAX", "6601A2B3.FAX.log"}));
    }
  }
}

// The number in angle brackets is the syslog priority: 6 for a queued file, 4 for a waiting one, 3
// for a failed one. The test checks that text from a short name, a file name or a command's answer
// cannot begin a line of its own.
TEST_F(BridgeFiles, EachLogLineCarriesItsPriorityAndNoFileCanForgeOne) {
  // A line feed alone is no line end of the control lines: the short name holds it.
  station_.Hand("00000001.FAX", "0221 1", "X\nfaxbridge: 2.FAX: queued");
  harness::WriteFile(station_.out() / "00000002.FAX", "Sehr geehrte Damen\r\n");
  // A name with a line feed is none of the spooler's: not taken, never named.
  const std::string forged = "0000000E.FAX\n<6>faxbridge: 0000000F.FAX: queued to \"0221 9\".FAX";
  station_.Hand(forged, "0221 9", "Falsch");
  Ended run = Once();
  EXPECT_EQ(run.status, 1) << run.log;
  const auto lines = Lines(scratch_ / "bridge.log");
  // One line for each of the two files taken. Had the line feed in the short name reached the log
  // as it is, there would be a third, looking like a message about 2.FAX.
  ASSERT_EQ(lines.size(), 2u) << run.log;
  EXPECT_EQ(station_.Files(), std::vector<std::string>{forged});
  // The line feed is code page 437's sign for it.
  EXPECT_EQ(lines[0].rfind("<6>faxbridge: 00000001.FAX: queued to \"0221 1\" (\"X\xE2\x97\x99"
                           "faxbridge: 2.FAX",
                           0),
            0u)
      << lines[0];
  EXPECT_EQ(lines[1].rfind("<3>faxbridge: 00000002.FAX: failed: ", 0), 0u) << lines[1];

  // What a command answers comes with its control characters escaped.
  bridge_test::WriteStandIn(scratch_.path(), "standin", Record(), "printf 'Fehler\\033[2J\\n'; exit 3");
  station_.Hand("00000004.FAX", "0221 4", "Abgelehnt");
  run = Once();
  EXPECT_EQ(run.status, 1) << run.log;
  // The escape character arrives as the four characters \x1B, so a terminal showing the log does
  // not carry out the command to clear its screen.
  EXPECT_EQ(run.log.rfind("<3>faxbridge: 00000004.FAX: failed: the command ended with status 3: Fehler\\x1B[2J;", 0),
            0u)
      << run.log;

  bridge_test::WriteStandIn(scratch_.path(), "standin", Record(), "echo 'Can not reach service hylafax'; exit 1");
  station_.Hand("00000003.FAX", "0221 3", "Warten");
  // The text given to --retry-on is found in the command's answer, which turns the failure into
  // waiting: status 75 and priority 4, where the status 3 above sent the file to failed/.
  run = Once({"--retry-on", "Can not reach service"});
  EXPECT_EQ(run.status, 75) << run.log;
  EXPECT_EQ(run.log.rfind("<4>faxbridge: 00000003.FAX: waiting: the fax server is not reachable", 0), 0u) << run.log;

  if (fs::exists("/dev/log")) GTEST_SKIP() << "this machine has a syslog socket; --syslog without one is not shown";
  run = Once({"--retry-on", "Can not reach service", "--syslog"});
  // The file still waits from the run before, so this run has something to log; the missing socket
  // is reported once and not again with each message.
  EXPECT_EQ(Count(run.log, "--syslog: there is no syslog socket /dev/log"), 1u) << run.log;
}

// The bridge's user may not write sent/ for a while: the queued file says so
// and waits in work/, and the next run moves it on without submitting it again.
TEST_F(BridgeFiles, AQueuedFileThatCannotBeFiledSaysSoAndIsMovedOnLater) {
  // Root may write to a folder whatever its permissions say, so the move to sent/ would succeed
  // and nothing would be tested.
  if (!harness::CanRunAsAnotherUser()) GTEST_SKIP() << "needs root and setpriv for a second user";
  station_.Hand("6601A2B3.FAX", "0221 445566", "Meier");
  for (const char* folder : {"work", "sent", "failed"}) fs::create_directory(station_.out() / folder);
  // The iterator does not yield the directory it starts from, hence the separate chown after each
  // loop. lchown changes a link itself and not its target.
  for (const auto& entry : fs::recursive_directory_iterator(scratch_.path())) {
    ASSERT_EQ(lchown(entry.path().c_str(), harness::kOtherUser, harness::kOtherUser), 0);
  }
  ASSERT_EQ(chown(scratch_.path().c_str(), harness::kOtherUser, harness::kOtherUser), 0);
  for (const auto& entry : fs::recursive_directory_iterator(station_.dir())) {
    ASSERT_EQ(lchown(entry.path().c_str(), harness::kOtherUser, harness::kOtherUser), 0);
  }
  ASSERT_EQ(chown(station_.dir().c_str(), harness::kOtherUser, harness::kOtherUser), 0);
  // Without write permission no entry can be created in sent/, though the bridge can still list
  // and enter it.
  fs::permissions(station_.out() / "sent", fs::perms::owner_read | fs::perms::owner_exec);
  // Started by hand and not through Once(), as the command line has to begin with the switch to
  // the other user. The two variables point nowhere, which keeps this machine's own configuration
  // out of the test.
  const auto run = [&] {
    std::vector<std::string> argv = harness::AsUser(harness::kOtherUser);
    argv.push_back(std::string(TXJOBQ_TOOLS_DIR) + "/faxbridge");
    for (const auto& a : station_.Args()) argv.push_back(a);
    for (const auto& a : Command()) argv.push_back(a);
    argv.insert(argv.end(), {"--once", "--settle", "0"});
    return bridge_test::RunProgram(argv, {"TXJOBQ_SYSTEM_CONFIG=/nonexistent", "XDG_CONFIG_HOME=/nonexistent"});
  };
  Ended first = run();
  // The fax has been queued, so the run counts as a success even though the file could not be
  // filed.
  EXPECT_EQ(first.status, 0) << first.log;
  EXPECT_NE(first.log.find("queued to \"0221 445566\""), std::string::npos) << first.log;
  EXPECT_NE(first.log.find("it stays in " + (station_.out() / "work").string() + "/ as it cannot be moved to"),
            std::string::npos)
      << first.log;
  EXPECT_EQ(first.log.find("stopped bridge"), std::string::npos) << first.log;
  EXPECT_EQ(station_.Files("work").size(), 2u) << "the file and its journal";

  fs::permissions(station_.out() / "sent", fs::perms::owner_all);
  Ended second = run();
  EXPECT_EQ(second.status, 0) << second.log;
  EXPECT_NE(second.log.find("queued to \"0221 445566\""), std::string::npos) << second.log;
  EXPECT_NE(second.log.find("moved on now, as it cannot be moved to"), std::string::npos) << second.log;
  EXPECT_EQ(second.log.find("stopped bridge"), std::string::npos) << second.log;
  EXPECT_EQ(station_.Files("sent"), (std::vector<std::string>{"6601A2B3.FAX", "6601A2B3.FAX.log"}));
  EXPECT_EQ(Lines(Record()).size(), 1u) << "submitted once";
}

TEST_F(BridgeFiles, AFullDiskLeavesNoPostScriptOfTheBridgeBehind) {
  files_test::SmallTmpfs disk(scratch_ / "disk", "256k");
  if (!disk.mounted()) GTEST_SKIP() << "this machine allows no tmpfs mount";
  const fs::path out = scratch_ / "disk" / "out";
  fs::create_directory(out);
  // The folders and the fax file are made before the disk is filled, as there would be no room for
  // them afterwards.
  for (const char* folder : {"work", "sent", "failed"}) fs::create_directory(out / folder);
  harness::WriteFile(out / "6601A2B3.FAX", "@@+FAX 0221 1@@\r\n@@NAME Meier@@\r\nText\r\n");
  // The disk full but for one page, which the journal takes.
  {
    FILE* filler = std::fopen((scratch_ / "disk" / "filler").c_str(), "wb");
    ASSERT_NE(filler, nullptr);
    const std::string page(4096, 'x');
    // Flushing after each page brings the error up where the disk runs full; otherwise the data
    // would sit in the buffer and the write would seem to succeed.
    while (std::fwrite(page.data(), 1, page.size(), filler) == page.size() && std::fflush(filler) == 0) {
    }
    std::fclose(filler);
    // Rounds down to whole pages and gives one back: 205000 bytes become 204800, then 200704. The
    // file is closed before this, so that no buffered rest is written after the cut.
    fs::resize_file(scratch_ / "disk" / "filler", fs::file_size(scratch_ / "disk" / "filler") / 4096 * 4096 - 4096);
  }
  std::vector<std::string> args = {
      "--settings-dir", station_.dir().string(), "--output-dir", out.string(), "--once", "--settle", "0"};
  for (const auto& a : Command()) args.push_back(a);
  const Ended run = bridge_test::RunBridge(scratch_.path(), args);
  // A full disk is a state that passes: the file has to wait and must not end in failed/.
  EXPECT_EQ(run.status, 75) << run.log;
  EXPECT_NE(run.log.find("waiting: cannot write"), std::string::npos) << run.log;
  EXPECT_NE(run.log.find("No space left on device"), std::string::npos) << run.log;
  EXPECT_FALSE(fs::exists(out / "work" / "6601A2B3.FAX.ps")) << "the bridge's own PostScript is gone";
  EXPECT_TRUE(fs::exists(out / "6601A2B3.FAX")) << "the file waits";
}

// A bridge before this one left its PostScript in work/ after a full disk:
// the next look at the folder removes what is the bridge's own, a link
// under such a name without following it, and leaves the rest.
TEST_F(BridgeFiles, PostScriptAnEarlierBridgeLeftInWorkIsRemovedByTheNextLook) {
  const fs::path work = station_.out() / "work";
  for (const char* folder : {"work", "sent", "failed"}) fs::create_directory(station_.out() / folder);
  const fs::path victim = scratch_ / "victim";
  harness::WriteFile(victim, "wertvoll\n");
  // Both forms count as the bridge's own: eight hexadecimal digits before .FAX.ps, and the same
  // with a number in between.
  for (const char* left : {"0000000A.FAX.ps", "0000000B.1.FAX.ps"}) harness::WriteFile(work / left, "%!PS\n");
  fs::create_symlink(victim, work / "0000000C.FAX.ps");
  // Each of these differs in one part only: the digits, the .FAX or the .ps.
  for (const char* other : {"NOTIZ.FAX.ps", "0000000D.TXT.ps", "0000000E.FAX.pdf"}) {
    harness::WriteFile(work / other, "fremd\n");
  }
  station_.Hand("00000001.FAX", "0221 1", "Meier");
  const Ended run = Once();
  EXPECT_EQ(run.status, 0) << run.log;
  EXPECT_EQ(station_.Files("work"), (std::vector<std::string>{"0000000D.TXT.ps", "0000000E.FAX.pdf", "NOTIZ.FAX.ps"}));
  // is_symlink looks at the entry itself and not at its target; together with the next check it
  // shows that the link is gone and the file behind it is not.
  EXPECT_FALSE(fs::is_symlink(work / "0000000C.FAX.ps"));
  EXPECT_EQ(harness::ReadFile(victim), "wertvoll\n");
  EXPECT_EQ(station_.Files("sent"), (std::vector<std::string>{"00000001.FAX", "00000001.FAX.log"}));
}

TEST_F(BridgeFiles, TheSpoolersUnfinishedFilesAreItsOwnAndNamedOnceADayOld) {
  harness::WriteFile(station_.out() / "0000AAAA.TMP", "halb");
  harness::WriteFile(station_.out() / "0000BBBB.TMP", "neu");
  // Has to come after the writing, which sets the time to now. 25 hours is just past the day after
  // which a file is named; 0000BBBB.TMP keeps its fresh time and must go unmentioned.
  fs::last_write_time(station_.out() / "0000AAAA.TMP", fs::file_time_type::clock::now() - std::chrono::hours(25));
  std::vector<std::string> args = station_.Args();
  // There is no --once here, so the bridge keeps running until Stop(); Once() cannot be used for
  // that.
  args.insert(args.end(), {"--settle", "0"});
  const auto command = Command();
  args.insert(args.end(), command.begin(), command.end());
  bridge_test::Bridge bridge(scratch_ / "watch.log", args);
  // The fax is handed over only when the bridge reports that it is watching, so it arrives as a
  // new file in a running bridge and not as one found at the start.
  ASSERT_TRUE(bridge_test::WaitUntil([&] { return bridge.Log().find("watching") != std::string::npos; }));
  station_.Hand("00000001.FAX", "0221 1", "Meier");
  ASSERT_TRUE(bridge_test::WaitUntil([&] { return !station_.Files("sent").empty(); })) << bridge.Log();
  const Ended stopped = bridge.Stop();
  // Named a single time, although the bridge has gone on to handle another file in the same
  // folder.
  EXPECT_EQ(Count(stopped.log, "0000AAAA.TMP: an unfinished file of the spooler, unchanged since"), 1u) << stopped.log;
  EXPECT_EQ(stopped.log.find("0000BBBB.TMP"), std::string::npos) << stopped.log;
  EXPECT_EQ(station_.Files(), (std::vector<std::string>{"0000AAAA.TMP", "0000BBBB.TMP"}));
}

}  // namespace
