// What the bridge makes of the fax server's answers: sendfax's (Debian's
// hylafax-client 6.0.7) output, captured from the real server in each state
// it was put in (faxq and hfaxd stopped, frozen or refusing the client, the
// link to it cut with nftables, a document or a number it refuses), each with
// the verdict it must give.  sendfax -vv traces the protocol; the bridge's
// own command asks for it, so that an answer that breaks off tells whether
// the job was handed in (JSUBM) before.  The long traces are put together
// from the pieces that every session repeats, cut from the same captures;
// only the job ids and data ports differ between them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bridge/command.h"

namespace {

using bridge::AnswerRules;
using bridge::CommandResult;
using bridge::Reading;
using bridge::Verdict;

// The dial rules sendfax reads first and traces with -v.
const std::string kDialRules =
    "/etc/hylafax/dialrules: line 16: Define Area = \"\"\n"
    "/etc/hylafax/dialrules: line 17: Define Country = \"\"\n"
    "/etc/hylafax/dialrules: line 18: Define IDPrefix = \"\"\n"
    "/etc/hylafax/dialrules: line 19: Define LDPrefix = \"\"\n"
    "/etc/hylafax/dialrules: line 21: Define WS = \" \t\"\n"
    "/etc/hylafax/dialrules: line 30: CanonicalNumber := [\n"
    "/etc/hylafax/dialrules: line 31:   \"%.*\" = \"\"\n"
    "/etc/hylafax/dialrules: line 32:   \"[abcABC]\" = \"2\"\n"
    "/etc/hylafax/dialrules: line 33:   \"[defDEF]\" = \"3\"\n"
    "/etc/hylafax/dialrules: line 34:   \"[ghiGHI]\" = \"4\"\n"
    "/etc/hylafax/dialrules: line 35:   \"[jklJKL]\" = \"5\"\n"
    "/etc/hylafax/dialrules: line 36:   \"[mnoMNO]\" = \"6\"\n"
    "/etc/hylafax/dialrules: line 37:   \"[prsPRS]\" = \"7\"\n"
    "/etc/hylafax/dialrules: line 38:   \"[tuvTUV]\" = \"8\"\n"
    "/etc/hylafax/dialrules: line 39:   \"[wxyWXY]\" = \"9\"\n"
    "/etc/hylafax/dialrules: line 40:   \"[^+0-9]+\" = \"\"\n"
    "/etc/hylafax/dialrules: line 41:   \"^\" = \"+\"\n"
    "/etc/hylafax/dialrules: line 42:   \"^\" = \"+\"\n"
    "/etc/hylafax/dialrules: line 43:   \"^[^+]\" = \"+&\"\n"
    "/etc/hylafax/dialrules: line 44: ]\n"
    "/etc/hylafax/dialrules: line 50: DialString := [\n"
    "/etc/hylafax/dialrules: line 51:   \"[- \t.]+\" = \"\"\n"
    "/etc/hylafax/dialrules: line 52:   \"[abcABC]\" = \"2\"\n"
    "/etc/hylafax/dialrules: line 53:   \"[defDEF]\" = \"3\"\n"
    "/etc/hylafax/dialrules: line 54:   \"[ghiGHI]\" = \"4\"\n"
    "/etc/hylafax/dialrules: line 55:   \"[jklJKL]\" = \"5\"\n"
    "/etc/hylafax/dialrules: line 56:   \"[mnoMNO]\" = \"6\"\n"
    "/etc/hylafax/dialrules: line 57:   \"[prsPRS]\" = \"7\"\n"
    "/etc/hylafax/dialrules: line 58:   \"[tuvTUV]\" = \"8\"\n"
    "/etc/hylafax/dialrules: line 59:   \"[wxyWXY]\" = \"9\"\n"
    "/etc/hylafax/dialrules: line 60:   \"^[+]\" = \"\"\n"
    "/etc/hylafax/dialrules: line 61:   \"^[+]\" = \"\"\n"
    "/etc/hylafax/dialrules: line 62: ]\n"
    ;
const std::string kNoTypeRuleMatched =
    "match against (..., 512)\n"
    "rule: offset 0 string = \"%!\" -- failed (comparison)\n"
    "rule: offset 0 short = 0x4d4d -- failed (comparison)\n"
    "rule: offset 0 short = 0x4949 -- failed (comparison)\n"
    "rule: offset 0 short = 0x1da -- failed (comparison)\n"
    "rule: offset 0 short = 0x1f1e -- failed (comparison)\n"
    "rule: offset 0 short = 0x1f9d -- failed (comparison)\n"
    "rule: offset 0 short = 0x506 -- failed (comparison)\n"
    "rule: offset 0 short = 0x5343 -- failed (comparison)\n"
    "rule: offset 0 short = 0xf702 -- failed (comparison)\n"
    "rule: offset 0 string = \"GIF\" -- failed (comparison)\n"
    "rule: offset 0 byte = 0x89 -- failed (comparison)\n"
    "rule: offset 0 long = 0x59a66a95 -- failed (comparison)\n"
    "rule: offset 0 short = 0x1b45 -- failed (comparison)\n"
    "rule: offset 0 short = 0x1b25 -- failed (comparison)\n"
    "rule: offset 0 short = 0x1b26 -- failed (comparison)\n"
    "rule: offset 0 short = 0x1b2a -- failed (comparison)\n"
    "rule: offset 0 string = \"%PDF\" -- failed (comparison)\n"
    "rule: offset 0 string = \"x T psc\" -- failed (comparison)\n"
    "rule: offset 0 string = \"begin\" -- failed (comparison)\n"
    "rule: offset 0 string = \"xbtoa\" -- failed (comparison)\n"
    "rule: offset 0 string = \"P1\" -- failed (comparison)\n"
    "rule: offset 0 string = \"P2\" -- failed (comparison)\n"
    "rule: offset 0 string = \"P3\" -- failed (comparison)\n"
    "rule: offset 0 string = \"P4\" -- failed (comparison)\n"
    "rule: offset 0 string = \"P5\" -- failed (comparison)\n"
    "rule: offset 0 string = \"P5\" -- failed (comparison)\n"
    "rule: offset 0 string = \"P6\" -- failed (comparison)\n"
    "rule: offset 0 string = \"WNGZWZSS\" -- failed (comparison)\n"
    "rule: offset 0 string = \"#Inventor V\" -- failed (comparison)\n"
    "rule: offset 0 short = 0xffd8 -- failed (comparison)\n"
    "rule: offset 0 short = 0xd8ff -- failed (comparison)\n"
    "rule: offset 0 string = \"#FIG\" -- failed (comparison)\n"
    "rule: offset 0 ascii = -- failed (unprintable char 0xe0)\n"
    "no match\n"
    ;

// The session up to the point where the document goes, after the greeting.
const std::string kConnected =
    "Trying localhost [2] (127.0.0.1) at port 4559...\n"
    "Connected to localhost.\n";
const std::string kLoggedIn =
    "220 vm server (HylaFAX (tm) Version 6.0.7) ready.\n"
    "-> USER root\n"
    "230 User root logged in.\n"
    "-> TZONE LOCAL\n"
    "200 Using time values in UTC.\n";

std::string Typed(const std::string& number) {
  return "match against (..., 80)\n"
         "rule: offset 0 string = \"%!\" -- success (result postscript, rule \"\")\n"
         "Apply DisplayNumber rules to \"" + number + "\"\n"
         "--> return result \"" + number + "\"\n";
}

// The document sent, the job made with its parameters and handed in.
std::string HandedIn(const std::string& job, const std::string& port, const std::string& number) {
  const std::string doc = "/tmp/doc" + job + ".ps";
  return "-> FORM PS\n200 Format set to PS.\n-> TYPE I\n200 Type set to Image.\nSEND compressed data, 80 bytes\n"
         "-> EPRT |1|127.0.0.1|" + port + "|\n200 EPRT command successful.\n-> MODE Z\n200 Mode set to ZIP.\n"
         "-> STOT\n150 FILE: " + doc + " (Opening new data connection).\n"
         "SEND 76 bytes transmitted (1.1x compression)\n226 Transfer complete (FILE: " + doc + ").\n"
         "-> JNEW\n200 New job created: jobid: " + job + " groupid: " + job + ".\n"
         "-> JPARM FROMUSER \"root\"\n213 FROMUSER set to \"root\".\n"
         "-> JPARM LASTTIME 000259\n213 LASTTIME set to 000259.\n"
         "-> JPARM MAXDIALS 12\n213 MAXDIALS set to 12.\n-> JPARM MAXTRIES 3\n213 MAXTRIES set to 3.\n"
         "-> JPARM SCHEDPRI 127\n213 SCHEDPRI set to 127.\n"
         "-> JPARM DIALSTRING \"" + number + "\"\n213 DIALSTRING set to \"" + number + "\".\n"
         "-> JPARM NOTIFYADDR \"root@vm\"\n213 NOTIFYADDR set to \"root@vm\".\n"
         "-> JPARM JOBINFO \"Tag\"\n213 JOBINFO set to \"Tag\".\n-> JPARM VRES 98\n213 VRES set to 98.\n"
         "-> JPARM PAGEWIDTH 209\n213 PAGEWIDTH set to 209.\n-> JPARM PAGELENGTH 296\n213 PAGELENGTH set to 296.\n"
         "-> JPARM NOTIFY \"none\"\n213 NOTIFY set to \"none\".\n"
         "-> JPARM PAGECHOP \"default\"\n213 PAGECHOP set to \"default\".\n"
         "-> JPARM CHOPTHRESHOLD 3\n213 CHOPTHRESHOLD set to 3.\n"
         "-> JPARM DOCUMENT " + doc + "\n200 Added document " + doc + " as docq/doc" + job + ".ps." + job + ".\n"
         "-> JSUBM\n";
}

std::string Traced(const std::string& job, const std::string& port, const std::string& rest,
                   const std::string& number = "0221445566") {
  return kConnected + kLoggedIn + kDialRules + Typed(number) + HandedIn(job, port, number) + rest;
}

struct Answer {
  const char* state;  // the server's, when sendfax gave this answer
  std::string output;
  int status;
  bool timedOut;  // stopped by the bridge after the time allowed
  Verdict verdict;
  const char* why;  // part of the reading's words
};

const AnswerRules kHylafax{true, {"Can not reach service"}, "request id is "};

void Check(const std::vector<Answer>& answers, const AnswerRules& rules) {
  for (const Answer& a : answers) {
    SCOPED_TRACE(a.state);
    CommandResult r;
    r.started = true;
    r.status = a.timedOut ? -1 : a.status;
    r.timedOut = a.timedOut;
    r.timeoutSeconds = 300;
    r.output = a.output;
    const Reading reading = bridge::ReadAnswer(r, rules);
    EXPECT_EQ(static_cast<int>(reading.verdict), static_cast<int>(a.verdict)) << reading.why;
    EXPECT_NE(reading.why.find(a.why), std::string::npos) << reading.why;
  }
}

TEST(BridgeAnswers, SendfaxAnswersAreReadAsQueuedWaitRefusedOrPossiblyTheServers) {
  // clang-format off
  const std::vector<Answer> answers = {
      // The job is the server's.
      {"both daemons running", "request id is 5 (group id 5) for host localhost (1 file)\n", 0, false,
       Verdict::Queued, "job 5"},
      {"both daemons running, traced",
       Traced("8", "40293", "200 Job 8 submitted.\nrequest id is 8 (group id 8) for host localhost (1 file)\n"), 0,
       false, Verdict::Queued, "job 8"},

      // The server cannot take a job now: the file waits.
      {"faxq stopped, hfaxd running",
       "460 Failed to submit job 13: Unable to open scheduler FIFO: No such device or address.\n", 255, false,
       Verdict::Wait, "cannot take the job now: 460 Failed to submit job 13: Unable to open scheduler FIFO"},
      {"faxq stopped, hfaxd running, traced",
       Traced("14", "57091",
              "460 Failed to submit job 14: Unable to open scheduler FIFO: No such device or address.\n"
              "460 Failed to submit job 14: Unable to open scheduler FIFO: No such device or address.\n"),
       255, false, Verdict::Wait, "460 Failed to submit job 14"},
      // hfaxd's reply to a job whose number it lost (taken from a session
      // with the real hfaxd; sendfax passes such a reply on as it passes the
      // 460).  The bridge never submits a number without a digit and
      // sendfax refuses an empty one itself (below), so the number it was
      // given cannot be what is missing: a fault of the server's.
      {"hfaxd without the job's number", "504 Cannot submit job 5; null or missing DIALSTRING parameter.\n", 255,
       false, Verdict::Wait, "504 Cannot submit job 5; null or missing DIALSTRING parameter."},
      {"hfaxd without the job's number, traced",
       Traced("5", "40293",
              "504 Cannot submit job 5; null or missing DIALSTRING parameter.\n"
              "504 Cannot submit job 5; null or missing DIALSTRING parameter.\n"),
       255, false, Verdict::Wait, "504 Cannot submit job 5"},
      // faxq's refusal of a number of blanks: a reply of class 4 like the
      // others; the bridge never submits such a number.
      {"a number of blanks, traced",
       Traced("9", "50179",
              "460 Failed to submit job 9: Unspecified reason (scheduler NAK'd request).\n"
              "460 Failed to submit job 9: Unspecified reason (scheduler NAK'd request).\n", " "),
       255, false, Verdict::Wait, "scheduler NAK'd request"},
      {"hfaxd stopped", "Can not reach service hylafax at host \"localhost\".\n", 255, false, Verdict::Wait,
       "not reachable: Can not reach service hylafax at host \"localhost\"."},
      {"hfaxd stopped, traced",
       "Trying localhost [2] (127.0.0.1) at port 4559...\nCan not reach service hylafax at host \"localhost\".\n",
       255, false, Verdict::Wait, "not reachable: Can not reach service hylafax"},
      {"the link refused by nftables (tcp reset), traced",
       "Trying localhost [2] (127.0.0.1) at port 4559...\nCan not reach service hylafax at host \"localhost\".\n",
       255, false, Verdict::Wait, "not reachable"},
      {"a port nobody listens on, traced",
       "Trying localhost [2] (127.0.0.1) at port 4999...\nCan not reach service 4999 at host \"localhost\".\n", 255,
       false, Verdict::Wait, "not reachable: Can not reach service 4999"},
      {"a host name that cannot be looked up",
       "Warning, getaddrinfo failed with -3: Temporary failure in name resolution\n\n", 255, false, Verdict::Wait,
       "getaddrinfo failed"},
      {"hosts.hfaxd does not name the client", "Password:Login failed: 500 'PASS ': Syntax error, expecting password.\n",
       255, false, Verdict::Wait, "Login failed"},
      {"hosts.hfaxd does not name the client, traced",
       kConnected +
           "220 vm server (HylaFAX (tm) Version 6.0.7) ready.\n-> USER root\n331 Password required for root.\n"
           "Password:-> PASS XXXX\n500 'PASS ': Syntax error, expecting password.\n"
           "Login failed: 500 'PASS ': Syntax error, expecting password.\n",
       255, false, Verdict::Wait, "Login failed"},
      {"hfaxd frozen: connected, no greeting, stopped, traced", kConnected, 255, true, Verdict::Wait,
       "before the job was handed in"},
      {"the link cut by nftables (dropped) before the connection, stopped, traced",
       "Trying localhost [2] (127.0.0.1) at port 4559...\n", 255, true, Verdict::Wait,
       "before the job was handed in"},
      {"sendfax cannot open the bridge's PostScript, traced",
       kConnected + kLoggedIn + kDialRules + "missing.ps: Can not open file\n", 255, false, Verdict::Wait,
       "missing.ps: Can not open file"},
      {"sendfax cannot open the bridge's PostScript", "missing.ps: Can not open file\n", 255, false, Verdict::Wait,
       "missing.ps: Can not open file"},

      // The job handed in and the answer broke off: the server may have
      // it; never submitted again.  (In the capture hfaxd dropped the job
      // when sendfax went; had faxq read its FIFO first it would have kept
      // it.)
      {"faxq frozen: JSUBM without a reply, stopped, traced", Traced("12", "50167", ""), 255, true,
       Verdict::MayHaveJob, "may have the job"},
      {"faxq frozen: no answer, stopped", "", 255, true, Verdict::MayHaveJob, "may have the job"},
      {"hfaxd frozen: no answer, stopped", "", 255, true, Verdict::MayHaveJob, "did not end within 300 s"},
      {"the connection lost after JSUBM, traced",
       Traced("12", "50167", "Service not available, remote server closed connection\n"), 255, false,
       Verdict::MayHaveJob, "broke off after the job was handed in"},

      // This job is refused: failed/.
      {"a document sendfax cannot type", "bin.dat: Can not determine file type\n", 255, false, Verdict::Refused,
       "status 255: bin.dat: Can not determine file type"},
      {"a document sendfax cannot type, traced",
       kConnected + kLoggedIn + kDialRules + kNoTypeRuleMatched + "bin.dat: Can not determine file type\n", 255,
       false, Verdict::Refused, "bin.dat: Can not determine file type"},
      {"an empty number", "sendfax: Null destination for \"\".\n", 255, false, Verdict::Refused,
       "Null destination"},
  };
  // clang-format on
  Check(answers, kHylafax);
}

TEST(BridgeAnswers, OtherEnginesAreReadByStatusAndTheirRetryTexts) {
  // clang-format off
  const std::vector<Answer> answers = {
      {"spooled", "spooling to /var/spool/fax/outgoing/F000123.4711 (-> F000123)...\n", 0, false, Verdict::Queued,
       "answer \"spooling to /var/spool/fax/outgoing/F000123.4711"},
      {"a text of --retry-on", "faxspool: queue locked, try later\n", 1, false, Verdict::Wait, "queue locked"},
      {"any other failure", "faxspool: cannot read file\n", 1, false, Verdict::Refused,
       "status 1: faxspool: cannot read file"},
      {"a 4xx means nothing to another engine", "460 whatever\n", 1, false, Verdict::Refused, "status 1"},
      {"stopped", "", -1, true, Verdict::MayHaveJob, "may have the job"},
  };
  // clang-format on
  Check(answers, {false, {"queue locked"}, ""});
}

TEST(BridgeAnswers, ARetryTextNeverHasAJobHandedInSubmittedAgain) {
  const std::vector<Answer> answers = {
      {"retry text after JSUBM", Traced("12", "50167", "try later\n"), 255, false, Verdict::MayHaveJob,
       "may have the job"},
      {"retry text before", kConnected + "try later\n", 255, false, Verdict::Wait, "try later"},
  };
  Check(answers, {true, {"try later"}, "request id is "});
}

TEST(BridgeAnswers, ACommandThatCannotBeStartedWaits) {
  CommandResult r;
  r.why = "cannot run sendfax: No such file or directory";
  const Reading reading = bridge::ReadAnswer(r, kHylafax);
  EXPECT_EQ(static_cast<int>(reading.verdict), static_cast<int>(Verdict::Wait));
  EXPECT_EQ(reading.why, r.why);
}

}  // namespace
