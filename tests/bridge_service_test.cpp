// faxbridge as the administrator runs it, with stand-ins for the fax
// servers' submission commands found first on PATH: what each engine's
// default command is given, the exit statuses of a run with --once, and the
// watch that takes a file as soon as the hand-over has written it.
//
// mgetty-fax cannot be installed beside hylafax-client (which the tests of
// the real server need), so its faxspool is only ever a stand-in here.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/bridge_support.h"
#include "tests/harness.h"

namespace {

namespace fs = std::filesystem;
using bridge_test::Ended;
using bridge_test::Lines;
using bridge_test::RunBridge;
using bridge_test::Station;
using bridge_test::WaitUntil;

// A program on PATH that notes its arguments, one line a call, joined by
// "|", checks that its last one is PostScript and then runs body.
void WriteRecorder(const fs::path& bin, const std::string& program, const fs::path& record, const std::string& body) {
  // Made here each time because a test may have removed the folder between cases; a folder that is
  // already there is no error.
  fs::create_directories(bin);
  // The script builds its record by putting "|" before each argument and then dropping the first
  // one, so a call with -d 1 x.ps is noted as "-d|1|x.ps". It notes the call before it checks the
  // file, so a call that ends with status 9 for want of PostScript is still in the record.
  // Otherwise the status of body is the status of the program.
  const fs::path script = bin / program;
  // clang-format off
  harness::WriteFile(script, "#!/bin/sh\nline=''\nfor a in \"$@\"; do line=\"$line|$a\"; last=\"$a\"; done\n"
                             "echo \"${line#|}\" >> '" + record.string() +
                                 "'\n[ \"$(head -c 4 \"$last\")\" = '%!PS' ] || { echo 'no PostScript'; exit 9; }\n" +
                                 body + "\n");
  // clang-format on
  fs::permissions(script, fs::perms::owner_all);
}

class BridgeService : public ::testing::Test {
 protected:
  std::vector<std::string> Path() const { return {"PATH=" + (scratch_ / "bin").string() + ":/usr/bin:/bin"}; }
  // Runs the bridge to its end over what lies in the output directory. extra comes after the
  // station's own arguments, so a case can give --settings-dir or --output-dir a second time and
  // count on the later value.
  Ended Once(std::vector<std::string> extra = {}) {
    std::vector<std::string> args = station_.Args();
    args.insert(args.end(), {"--once", "--settle", "0"});
    args.insert(args.end(), extra.begin(), extra.end());
    return RunBridge(scratch_.path(), args, Path());
  }
  // Lines gives an empty list for a file that is not there, so this can be polled before the first
  // submission has been noted.
  std::vector<std::string> Record() const { return Lines(scratch_ / "record"); }

  harness::TempDir scratch_;
  Station station_;
};

TEST_F(BridgeService, EachEngineSubmitsWithItsServersCommand) {
  struct Case {
    std::vector<std::string> options;
    const char* program;
    const char* answer;     // what the stand-in prints
    std::string arguments;  // without the file, which is last
    // What the log line says after "1 page: ".
    std::string logged;
  };
  // The second case names no engine and still expects sendfax, which makes hylafax the default.
  // The faxspool answer holds no request id, so the log is expected to quote the answer itself
  // instead of a job number.
  const Case cases[] = {
      {{"--engine", "hylafax"},
       "sendfax",
       "request id is 42 (group id 42) for host localhost (1 file)",
       "-vv|-n|-N|-s|a4|-i|M\xC3\xBCller & S\xC3\xB6hne|-d|0221 44 55",
       "job 42"},
      {{"--host", "fax.example.org:4559"},
       "sendfax",
       "request id is 43 (group id 43) for host fax.example.org",
       "-h|fax.example.org:4559|-vv|-n|-N|-s|a4|-i|M\xC3\xBCller & S\xC3\xB6hne|-d|0221 44 55",
       "job 43"},
      {{"--engine", "mgetty"},
       "faxspool",
       "spooling to /var/spool/fax/outgoing/F000123.4711 (-> F000123)...",
       "-D|M\xC3\xBCller & S\xC3\xB6hne|0221 44 55",
       "answer \"spooling to /var/spool/fax/outgoing/F000123.4711"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options.back());
    fs::remove(scratch_ / "record");
    WriteRecorder(scratch_ / "bin", c.program, scratch_ / "record", std::string("echo '") + c.answer + "'");
    // The name is handed over in the bytes of the DOS code page, 0x81 for ü and 0x94 for ö. The
    // expected arguments and the log hold the same letters as UTF-8, C3 BC and C3 B6, so the case
    // also covers the conversion.
    station_.Hand("6601A2B3.FAX", "0221 44 55", "M\x81ller & S\x94hne");
    const Ended run = Once(c.options);
    ASSERT_EQ(run.status, 0) << run.log;
    const auto record = Record();
    ASSERT_EQ(record.size(), 1u);
    // The last argument is the path of the PostScript file, which the test cannot know beforehand.
    // Cutting at the last "|" leaves the fixed part: "-D|name|number|/dir/x.ps" becomes
    // "-D|name|number".
    EXPECT_EQ(record[0].substr(0, record[0].rfind('|')), c.arguments);
    EXPECT_EQ(fs::path(record[0].substr(record[0].rfind('|') + 1)).extension(), ".ps");
    EXPECT_NE(
        run.log.find("faxbridge: 6601A2B3.FAX: queued to \"0221 44 55\" (\"M\xC3\xBCller & S\xC3\xB6hne\"), 1 page: " +
                     c.logged),
        std::string::npos)
        << run.log;
    EXPECT_EQ(station_.Files("work"), std::vector<std::string>{}) << "the PostScript is gone";
    // Each case hands over the same file name, so the one sent before is cleared away first.
    fs::remove_all(station_.out() / "sent");
  }
}

TEST_F(BridgeService, ARunWithOnceEndsWithTheStatusOfWhatBecameOfTheFiles) {
  struct Case {
    const char* what;
    std::vector<std::string> files;  // the short names; "bad" is a file the templates cannot have made
    std::string answer;              // the stand-in sendfax's; "" names a command that is not installed
    int status;
    std::vector<const char*> inLog;
    // These count fax files, not directory entries: a sent or failed file lies beside its journal
    // and makes two entries.
    std::size_t sent, failed, waiting;
  };
  // clang-format off
  const Case cases[] = {
      {"nothing there", {}, "exit 0", 0, {}, 0, 0, 0},
      {"all sent", {"A", "B"}, "echo 'request id is 7'", 0, {"0000000A.FAX: queued", "0000000B.FAX: queued"}, 2, 0, 0},
      {"one file not made by these templates", {"A", "bad"}, "echo 'request id is 7'", 1,
       {"0000000A.FAX: queued", "00000BAD.FAX: failed: ", "does not begin with the control lines of FAXINST",
        "; the file is "},
       1, 1, 0},
      {"the server refuses", {"A"}, "echo 'Error, unknown destination'; exit 1", 1,
       {"0000000A.FAX: failed: the command ended with status 1: Error, unknown destination"}, 0, 1, 0},
      {"the server is down: the first file waits, the second is not tried", {"A", "B"},
       "echo 'Can not reach service hylafax at host \"localhost\".' >&2; exit 255", 75,
       {"0000000A.FAX: waiting: the fax server is not reachable: Can not reach service", "tried again by the next run"}, 0,
       0, 2},
      {"the command is not installed", {"A"}, "", 75, {"0000000A.FAX: waiting: cannot run faxnotthere: No such file or directory"}, 0, 0, 1},
      {"hfaxd up, faxq down: the first file waits", {"A", "B"},
       "echo '460 Failed to submit job 9: Unable to open scheduler FIFO: No such device or address.'; exit 255", 75,
       {"0000000A.FAX: waiting: the fax server cannot take the job now: 460 Failed to submit job 9: Unable to open scheduler FIFO"},
       0, 0, 2},
      {"the job handed in, the answer broken off: not sent again", {"A"},
       "printf -- '-> JSUBM\\nService not available, remote server closed connection\\n'; exit 255", 1,
       {"0000000A.FAX: failed: the connection broke off after the job was handed in", "may have the job"}, 0, 1, 0},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(scratch_ / "bin");
    // Takes sent/, failed/ and work/ with it. Files that an earlier case left waiting would
    // otherwise be tried again and spoil the counts.
    fs::remove_all(station_.out());
    fs::create_directory(station_.out());
    if (!c.answer.empty()) WriteRecorder(scratch_ / "bin", "sendfax", scratch_ / "record", c.answer);
    for (const auto& name : c.files) {
      // This file is written directly because Hand would put valid control lines at its head.
      if (name == "bad")
        harness::WriteFile(station_.out() / "00000BAD.FAX", "Sehr geehrte Damen\r\n");
      else
        station_.Hand("0000000" + name + ".FAX", "0221 1", name);
    }
    const Ended run = c.answer.empty() ? Once({"--command", "faxnotthere {number} {file}"}) : Once();
    EXPECT_EQ(run.status, c.status) << run.log;
    for (const char* text : c.inLog) EXPECT_NE(run.log.find(text), std::string::npos) << text << "\n" << run.log;
    EXPECT_EQ(station_.Files("sent").size(), 2 * c.sent) << "each with its journal";
    EXPECT_EQ(station_.Files("failed").size(), 2 * c.failed);
    // Files() lists the regular files directly in the output directory, so the folders sent/,
    // failed/ and work/ are not counted.
    EXPECT_EQ(station_.Files().size(), c.waiting);
    // One journal even when two files wait: the run stops at the first file the server cannot
    // take, so the second has not been started and has no journal yet.
    EXPECT_EQ(station_.Files("work").size(), c.waiting > 0 ? 1u : 0u) << "a waiting file's journal stays in work/";
  }
}

TEST_F(BridgeService, ADirectoryOfManyFilesIsTakenWholeInNameOrder) {
  // More files than the bridge reads from the directory at a time, handed
  // over out of order.
  constexpr int kFiles = 600;
  WriteRecorder(scratch_ / "bin", "sendfax", scratch_ / "record", "echo 'request id is 1'");
  // Handed over from the last name to the first, so that a bridge working in order of arrival
  // would fail the check below.
  for (int i = kFiles - 1; i >= 0; --i) {
    char name[16];
    // Eight hex digits with leading zeros make the order of names the order of numbers: i = 0
    // gives 00006600.FAX and i = 599 gives 00006857.FAX. Each name takes 12 characters and the
    // closing null, which fits the 16 bytes.
    std::snprintf(name, sizeof name, "%08X.FAX", 0x6600 + i);
    // The numbers run from 1000 to 1599, always four digits, which the check of the order relies
    // on when it cuts out four characters.
    station_.Hand(name, std::to_string(1000 + i), "K" + std::to_string(i));
  }
  // The run with --once must come first: the watching pass takes its input from the files that run
  // has sent.
  for (const bool once : {true, false}) {
    SCOPED_TRACE(once ? "--once" : "watching");
    fs::remove(scratch_ / "record");
    if (!once) {
      // Moves the whole folder aside, so that the watching bridge starts without a sent/ folder.
      // Only the .FAX files go back below; their journals stay behind, and the bridge meets the
      // files as new ones.
      fs::rename(station_.out() / "sent", scratch_ / "sent-once");
      for (const auto& entry : fs::directory_iterator(scratch_ / "sent-once")) {
        if (entry.path().extension() == ".FAX") fs::rename(entry.path(), station_.out() / entry.path().filename());
      }
    }
    if (once) {
      const Ended run = Once();
      ASSERT_EQ(run.status, 0) << run.log.substr(0, 2000);
    } else {
      std::vector<std::string> args = station_.Args();
      args.insert(args.end(), {"--settle", "0"});
      bridge_test::Bridge bridge(scratch_ / "bridge.log", args, Path());
      ASSERT_TRUE(WaitUntil([&] { return Record().size() == kFiles; }, std::chrono::seconds(60))) << Record().size();
      EXPECT_EQ(bridge.Stop(SIGTERM).status, 0);
    }
    const auto record = Record();
    ASSERT_EQ(record.size(), static_cast<std::size_t>(kFiles));
    for (int i = 0; i < kFiles; ++i) {
      EXPECT_EQ(record[i].substr(record[i].rfind("-d|") + 3, 4), std::to_string(1000 + i)) << record[i];
    }
    EXPECT_EQ(station_.Files(), std::vector<std::string>{});
  }
}

TEST_F(BridgeService, AWatchingBridgeReadsFilesWithTheTemplatesSavedLast) {
  WriteRecorder(scratch_ / "bin", "sendfax", scratch_ / "record", "echo 'request id is 5'");
  std::vector<std::string> args = station_.Args();
  args.insert(args.end(), {"--settle", "0"});
  bridge_test::Bridge bridge(scratch_ / "bridge.log", args, Path());
  station_.Hand("00000001.FAX", "1", "Alt");
  // Two entries are the file and its journal. The wait must come before the settings change, or
  // the first file could be read with the new control lines.
  ASSERT_TRUE(WaitUntil([&] { return station_.Files("sent").size() == 2; })) << bridge.Log();
  // The operator saves other control lines; the next file is made with
  // them, and the runner that read the first one must not read it.
  station_.WriteSettings({"TO: #KBEZ, #FAX"});
  // Publish and not Hand, which writes the @@ control lines. FAXINST is saved before the file
  // appears, so the new templates are in place by the time the bridge can see it.
  station_.Publish("00000002.FAX", "TO: Neu, 2\r\nText\r\n");
  ASSERT_TRUE(WaitUntil([&] { return station_.Files("sent").size() == 4; })) << bridge.Log();
  // Control lines without the number: the bridge keeps the ones it had and
  // says so as something to look at, not as a failure.
  station_.WriteSettings({"TO: #KBEZ"});
  // Made in the form of the control lines saved before, "TO: name, number". It can only reach
  // sent/ if the bridge has kept those after refusing the new ones.
  station_.Publish("00000003.FAX", "TO: Neu, 3\r\nText\r\n");
  ASSERT_TRUE(WaitUntil([&] { return station_.Files("sent").size() == 6; })) << bridge.Log();
  const Ended stopped = bridge.Stop(SIGTERM);
  EXPECT_NE(stopped.log.find("FAXINST read again"), std::string::npos) << stopped.log;
  // "<4>" is the prefix by which the system log takes a line on standard error as a warning; an
  // error would be "<3>".
  EXPECT_NE(stopped.log.find("<4>faxbridge: FAXINST changed but is not used: no control line of FAXINST holds #FAX"),
            std::string::npos)
      << stopped.log;
  EXPECT_NE(stopped.log.find("00000002.FAX: queued to \"2\" (\"Neu\"), 1 page: job 5"), std::string::npos)
      << stopped.log;
}

TEST_F(BridgeService, OptionsAndSettingsThatCannotWorkEndTheBridgeBeforeItTakesAFile) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    const char* message;
  };
  // Each row must be refused for its own reason, so apart from the fault it tests it is kept
  // valid. The last two rows repeat an option the station has already given and rely on the later
  // value being used.
  const Case cases[] = {
      {"an unknown engine", {"--engine", "capi"}, "--engine is hylafax or mgetty: capi"},
      {"an unknown option", {"--fast"}, "unknown option --fast"},
      {"a template without the file", {"--command", "sendfax -d {number}"}, "needs a command, {number} and {file}"},
      {"a host for an engine that is local",
       {"--engine", "mgetty", "--host", "faxhost"},
       "--engine mgetty submits to this machine only"},
      {"a host that would be an option", {"--host", "-oProxyCommand"}, "begins with \"-\""},
      {"a host that is no host name", {"--host", "fax host"}, "is no host name"},
      {"a host, but a command without it",
       {"--host", "faxhost", "--command", "sendfax -d {number} {file}"},
       "--host needs {host} in the command template"},
      {"{host}, but no host", {"--command", "sendfax -h {host} -d {number} {file}"}, "no --host is given"},
      {"an unknown placeholder", {"--command", "sendfax {number} {file} {tag}"}, "unknown placeholder"},
      {"no number of seconds", {"--retry-after", "soon"}, "--retry-after needs a number of seconds"},
      {"an output directory that is not there", {"--output-dir", "/nonexistent/out"}, "does not exist"},
      {"a settings directory without FAXINST", {"--settings-dir", "/nonexistent"}, "there is no FAXINST in"},
  };
  // One file lies ready during all the cases. A bridge that went to work before checking its
  // options would move it, and the check at the end of the loop would show it.
  station_.Hand("0000000A.FAX", "1", "A");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Ended run = Once(c.args);
    // Status 2 keeps wrong options and settings apart from the other outcomes tested here: 1 for a
    // file that failed and 75 for one that waits.
    EXPECT_EQ(run.status, 2) << run.log;
    EXPECT_NE(run.log.find(c.message), std::string::npos) << run.log;
    EXPECT_EQ(station_.Files(), std::vector<std::string>{"0000000A.FAX"});
  }
  // At the start there are no earlier control lines to fall back on, so settings without #FAX end
  // the run; a bridge that is already watching only warns and goes on.
  station_.WriteSettings({"@@NAME #KBEZ@@"});
  const Ended noNumber = Once();
  EXPECT_EQ(noNumber.status, 2);
  EXPECT_NE(noNumber.log.find("no control line of FAXINST holds #FAX"), std::string::npos) << noNumber.log;
}

TEST_F(BridgeService, AWatchingBridgeTakesEachFileOnceItIsCompleteAndStopsOnTerm) {
  WriteRecorder(scratch_ / "bin", "sendfax", scratch_ / "record", "echo 'request id is 9'");
  std::vector<std::string> args = station_.Args();
  // One second of settling, longer than the pause of 600 ms between the two writes below.
  args.insert(args.end(), {"--settle", "1"});
  bridge_test::Bridge bridge(scratch_ / "bridge.log", args, Path());
  // Nothing is handed over until the bridge says it is watching, so the files are found by the
  // watch and not by a first look at the directory.
  ASSERT_TRUE(WaitUntil([&] { return bridge.Log().find("watching") != std::string::npos; })) << bridge.Log();
  // Written elsewhere and renamed into place, as the spooler publishes its
  // files; and written in place in steps, as a program that appends the
  // next job to one number to the file it wrote.
  station_.Publish("00000001.FAX", "@@+FAX 1@@\r\n@@NAME Umbenannt@@\r\nText\r\n");
  // clang-format off
  const std::string collected = "@@+FAX 2@@\r\n@@NAME Erster@@\r\nEins\r\n--\r\n@@+FAX 2@@\r\n@@NAME Zweiter@@\r\nZwei\r\n";
  // clang-format on
  station_.WriteSettings(bridge_test::kControlLines, 0, "--");
  // The first "--" is the separator line between the two jobs, so the first part ends after "Eins"
  // and is a complete fax by itself. Nothing in its content tells the bridge that more will
  // follow.
  const auto half = collected.find("--");
  harness::WriteFile(station_.out() / "00000002.FAX", collected.substr(0, half));
  // Shorter than the settling time, so the file must still be left alone when the second part is
  // appended. If it were taken here, the log would not show 2 jobs and the copy in sent/ would be
  // too short.
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  {
    std::ofstream append(station_.out() / "00000002.FAX", std::ios::binary | std::ios::app);
    append << collected.substr(half);
  }
  // Four entries are two files with a journal each. The limit leaves room for the settling time on
  // top of the work.
  ASSERT_TRUE(WaitUntil([&] { return station_.Files("sent").size() == 4; }, std::chrono::seconds(10))) << bridge.Log();
  const Ended stopped = bridge.Stop(SIGTERM);
  EXPECT_EQ(stopped.status, 0);
  EXPECT_NE(stopped.log.find("00000002.FAX: queued to \"2\" (\"Erster\"), 2 jobs, 2 pages"), std::string::npos)
      << stopped.log;
  EXPECT_NE(stopped.log.find("faxbridge: stopped"), std::string::npos) << stopped.log;
  EXPECT_EQ(harness::ReadFile(station_.out() / "sent" / "00000002.FAX"), collected);
  const auto record = Record();
  // Two calls for three jobs: both jobs to number 2 go out in one submission, under the name of
  // the first.
  ASSERT_EQ(record.size(), 2u);
  EXPECT_NE(record[0].find("Umbenannt"), std::string::npos) << record[0];
  EXPECT_NE(record[1].find("Erster"), std::string::npos) << record[1];
}

}  // namespace
