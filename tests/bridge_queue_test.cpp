// Taking files in the bridge's own process: a claimed file is submitted with
// a stand-in command and ends in sent/, failed/ or back in the output
// directory; what a stopped bridge left in the work folder is finished,
// returned or set aside by its journal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "bridge/queue.h"
#include "tests/harness.h"

namespace {

namespace fs = std::filesystem;
using bridge::Result;

// The journal and the PostScript file take their names from this one, as kName + ".log" and kName
// + ".ps".
const std::string kName = "6601A2B3.FAX";
// The byte \x81 is the ü of the DOS code page; the tests expect it in the command's arguments and
// in the journal as the ü of "Müller".
const std::string kFile = "@@+FAX 0221445566@@\r\n@@NAME M\x81ller@@\r\nSehr geehrte Damen,\r\n";

// The stand-in notes each call as "id|number|name" and checks that it was
// given PostScript; body is what it does then.
std::string StandIn(const fs::path& record, const std::string& body) {
  // The call is noted before the PostScript check, so a call that ends with status 9 still leaves
  // its line in the record.
  return "#!/bin/sh\nprintf '%s|%s|%s\\n' \"$1\" \"$2\" \"$3\" >> '" + record.string() +
         "'\n[ \"$(head -c 4 \"$4\")\" = '%!PS' ] || exit 9\n" + body + "\n";
}

// gtest builds a new fixture for each test, so b_ and the temporary directory start fresh; only
// the tests that loop over cases must clean up between them.
class BridgeQueue : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directory(dir_ / "out");
    std::string why;
    ASSERT_TRUE(bridge::MakeFolders((dir_ / "out").string(), (dir_ / "out").string(), b_.folders, why)) << why;
    // TakeFile reads number and name through these templates: the first line of kFile gives
    // 0221445566 for #FAX, the second gives the name for #KBEZ.
    b_.templates.controlLines = {"@@+FAX #FAX@@", "@@NAME #KBEZ@@", "", "", "", ""};
    // This text in the output of a failed command makes the file wait instead of being set aside.
    b_.submission.retryOn = {"Can not reach service"};
    // The job number is what follows this text: "request id is 17 (group id 17)" gives job 17 in
    // the journal.
    b_.submission.jobIdAfter = "request id is ";
    Script("echo 'request id is 17 (group id 17)'");
  }
  void Script(const std::string& body) {
    harness::WriteFile(dir_ / "standin", StandIn(dir_ / "record", body));
    // The whole command is assigned anew, so a change a test made to it is lost with the next
    // call. The script sees id, number, name and file as $1 to $4.
    b_.submission.command = {"/bin/sh", (dir_ / "standin").string(), "{id}", "{number}", "{name}", "{file}"};
  }
  void Hand(const std::string& bytes, const std::string& name = kName) {
    harness::WriteFile(dir_ / "out" / name, bytes);
  }
  // No record file means the command was not called; that reads as an empty string.
  std::string Record() const { return fs::exists(dir_ / "record") ? harness::ReadFile(dir_ / "record") : ""; }
  // An empty folder name means the output directory itself.
  bool In(const std::string& folder, const std::string& name = kName) const {
    return fs::exists(dir_ / "out" / folder / name);
  }
  std::string Journal(const std::string& folder) const {
    return harness::ReadFile(dir_ / "out" / folder / (kName + ".log"));
  }

  harness::TempDir dir_;
  bridge::Bridge b_;
};

TEST_F(BridgeQueue, ASubmittedFileGoesToSentWithItsJournal) {
  Hand(kFile);
  EXPECT_EQ(bridge::TakeFile(b_, kName), Result::Sent);
  EXPECT_TRUE(In("sent"));
  EXPECT_FALSE(In("") || In("work") || In("work", kName + ".ps"));
  EXPECT_EQ(Record(), kName + "|0221445566|Müller\n");
  const std::string journal = Journal("sent");
  EXPECT_NE(journal.find("\nsubmit "), std::string::npos) << journal;
  EXPECT_NE(journal.find("result queued queued to \"0221445566\" (\"Müller\"), 1 page: job 17"), std::string::npos)
      << journal;
  // The file now lies in sent/, so the second call finds nothing under that name to claim.
  EXPECT_EQ(bridge::TakeFile(b_, kName), Result::NotTaken) << "a file is taken once";
}

TEST_F(BridgeQueue, ShortNamesAndNumbersAreOneArgumentEachAndNeverCode) {
  const std::string name = "$(touch pwned);`touch pwned`";  // 28 characters, a whole short name
  Hand("@@+FAX 0221 / 44 55@@\r\n@@NAME " + name + "@@\r\nText\r\n");
  EXPECT_EQ(bridge::TakeFile(b_, kName), Result::Sent);
  // Had the number been split at its blanks, $2 would be "0221" and $3 "/", and this line would
  // differ.
  EXPECT_EQ(Record(), kName + "|0221 / 44 55|" + name + "\n");
  EXPECT_FALSE(fs::exists("pwned") || fs::exists(dir_ / "pwned"));
}

TEST_F(BridgeQueue, AFileThatCannotBeSentIsSetAsideAndOneTheServerCannotTakeYetWaits) {
  struct Case {
    const char* what;
    std::string file;
    std::string script;  // empty: the command does not exist
    Result result;
    const char* folder;  // where the file is then, "" the output directory
    const char* reason;  // in the journal and the log
    bool commandRan;
  };
  const Case cases[] = {
      {"a file the templates cannot have made", "Sehr geehrte Damen\r\n", "exit 0", Result::Failed, "failed",
       "does not begin with the control lines of FAXINST", false},
      {"a number the command would take for an option", "@@+FAX -f@@\r\n@@NAME M@@\r\nText\r\n", "exit 0",
       Result::Failed, "failed", "begins with \"-\"", false},
      {"an empty document", "@@+FAX 1@@\r\n@@NAME M@@\r\n\x1A", "exit 0", Result::Failed, "failed",
       "the document is empty", false},
      {"a command that refuses the job", kFile, "echo 'number rejected'; exit 3", Result::Failed, "failed",
       "the command ended with status 3: number rejected", true},
      {"a server that is not running", kFile, "echo 'Can not reach service hylafax at host \"localhost\".'; exit 255",
       Result::Waiting, "", "the fax server is not reachable: Can not reach service", true},
      {"a command that is not installed", kFile, "", Result::Waiting, "", "cannot run /nonexistent/sendfax", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The cases share one file name, so the folders, journals and record of the case before must
    // go first.
    fs::remove_all(dir_ / "out");
    fs::remove(dir_ / "record");
    fs::create_directory(dir_ / "out");
    std::string why;
    ASSERT_TRUE(bridge::MakeFolders((dir_ / "out").string(), (dir_ / "out").string(), b_.folders, why)) << why;
    Script(c.script);
    // This must follow Script(), which sets the command back to /bin/sh.
    if (c.script.empty()) b_.submission.command[0] = "/nonexistent/sendfax";
    Hand(c.file);
    EXPECT_EQ(bridge::TakeFile(b_, kName), c.result);
    EXPECT_TRUE(In(c.folder));
    EXPECT_FALSE(In("work"));
    EXPECT_EQ(Record().empty(), !c.commandRan) << Record();
    // A waiting file goes back to the output directory, but its journal stays in work/.
    const std::string journal = Journal(c.result == Result::Failed ? "failed" : "work");
    EXPECT_NE(journal.find(c.reason), std::string::npos) << journal;
  }
}

TEST_F(BridgeQueue, WhatAStoppedBridgeLeftIsFinishedReturnedOrSetAsideByItsJournal) {
  struct Case {
    const char* what;
    std::string journal;  // "-": none
    Result result;
    const char* folder;
  };
  // What counts is what follows the last claim: in the last case "claim 2" comes after "result
  // sent", so the file is returned as one not yet submitted.
  const Case cases[] = {
      {"claimed, no journal yet", "-", Result::Returned, ""},
      {"claimed, never submitted", "claim 1 T\n", Result::Returned, ""},
      {"submitted, no result: the server may have it", "claim 1 T\nsubmit T\n", Result::Failed, "failed"},
      {"the result was written, the move not done", "claim 1 T\nsubmit T\nresult sent sent to 1: job 5\n", Result::Sent,
       "sent"},
      {"a server that was down", "claim 1 T\nsubmit T\nresult waiting waiting: down\n", Result::Waiting, ""},
      {"a result of an earlier file of that name", "claim 1 T\nsubmit T\nresult sent sent\nclaim 2 T\n",
       Result::Returned, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    harness::WriteFile(dir_ / "out" / "work" / kName, kFile);
    harness::WriteFile(dir_ / "out" / "work" / (kName + ".ps"), "%!PS");
    if (c.journal != "-") harness::WriteFile(dir_ / "out" / "work" / (kName + ".log"), c.journal);
    // One result is expected, although up to three files lie in work/: the journal and the
    // PostScript file belong to the claimed file and yield none of their own.
    EXPECT_EQ(bridge::RecoverWorkFolder(b_), std::vector<Result>{c.result});
    EXPECT_TRUE(In(c.folder));
    EXPECT_FALSE(In("work") || In("work", kName + ".ps"));
    EXPECT_EQ(Record(), "") << "recovery submits nothing";
    if (c.result == Result::Failed) {
      EXPECT_NE(Journal("failed").find("may have the job"), std::string::npos);
    }
    // The next case uses the same names; removing a file that is not there does no harm.
    for (const char* folder : {"", "sent", "failed"}) fs::remove(dir_ / "out" / folder / kName);
    for (const char* folder : {"work", "sent", "failed"}) fs::remove(dir_ / "out" / folder / (kName + ".log"));
  }

  // A file another bridge holds is left to it.
  harness::WriteFile(dir_ / "out" / "work" / kName, kFile);
  // flock() ties the lock to this open file, not to the process, so it also shuts out a second
  // open() made by the bridge code in this same process.
  const int held = open((dir_ / "out" / "work" / kName).c_str(), O_RDONLY);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  // Without the lock this file, which has no journal, would be returned as in the first case; an
  // empty list shows that it was passed over.
  EXPECT_TRUE(bridge::RecoverWorkFolder(b_).empty());
  EXPECT_TRUE(In("work"));
  close(held);
}

}  // namespace
