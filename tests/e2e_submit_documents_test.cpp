// faxsubmit's --document as the station will find it: a host path becomes
// the DOS name on the station's drive that holds it, a relative name the
// absolute one, and a document on none of the drives is refused.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/childprocess.h"
#include "tests/harness.h"

namespace {

namespace fs = std::filesystem;

// Runs the real faxsubmit binary and checks, from its exit status, its output and the envelope
// file, which document name it stores. Submit starts the tool once and returns its status and
// output as a ToolRun, and StoredDocument then reads the name back from the file. The first test
// works through a table of paths over one directory tree, removing the envelope file before each
// run. The second passes the written file on to a spooler and expects the document's text on its
// screen.
const std::string kFaxsubmit = std::string(TXJOBQ_TOOLS_DIR) + "/faxsubmit";

struct ToolRun {
  // Stays distinct from the statuses the tests expect, 0 and 2, so a run that did not exit
  // normally matches neither.
  int status = -1;
  std::string output;
};

// faxsubmit in the working directory, with the options and a system
// configuration file holding config (none when empty).
ToolRun Submit(const fs::path& scratch, const fs::path& workingDirectory, const std::vector<std::string>& options,
               const std::string& config = "") {
  const fs::path configFile = scratch / "txjobq.conf";
  // The scratch directory is shared by all runs of a test, so a configuration left by an earlier
  // case would otherwise apply to the next one. The environment names this path even when no file
  // is there.
  fs::remove(configFile);
  if (!config.empty()) harness::WriteFile(configFile, config);
  std::vector<std::string> argv = {kFaxsubmit, "--fax", "0721 100", "--name", "Neu"};
  argv.insert(argv.end(), options.begin(), options.end());
  child_process::Options how;
  how.workingDirectory = workingDirectory.string();
  // Both settings keep the machine's own configuration out of the result: the user's directory
  // points to a name that is not created here.
  how.environment = {"TXJOBQ_SYSTEM_CONFIG=" + configFile.string(), "XDG_CONFIG_HOME=" + (scratch / "none").string()};
  const fs::path log = scratch / "faxsubmit.log";
  const pid_t pid = child_process::Start(argv, log, how);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // The log is read only after waitpid has returned, when the child has finished writing. A child
  // ended by a signal gives -1.
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, harness::ReadFile(log)};
}

// The first field of the envelope file's only line.
std::string StoredDocument(const fs::path& envelope) {
  const std::string text = harness::ReadFile(envelope);
  // The raw text is returned in parentheses, so a failed comparison shows what the file held.
  if (text.size() < 2 || text[0] != '"') return "(no line: " + text + ")";
  // The search starts behind the opening quote, and the closing quote's index less one is the
  // length: in "F:\X.TXT", it is found at 9, giving 8 characters.
  return text.substr(1, text.find('"', 1) - 1);
}

// F: is fax/, G: fax/archiv/ inside it; other/ lies beside them and
// fax/link leads there.
TEST(SubmitDocuments, TheDocumentIsStoredAsTheStationFindsItOrRefused) {
  harness::TempDir root, scratch;
  // Expected names are built from the resolved path; a temporary directory reached through a link
  // could otherwise differ from the working directory the tool sees.
  const fs::path real = fs::canonical(root.path());
  for (const char* sub : {"fax/envelop", "fax/FAXDOC", "fax/archiv", "other"}) fs::create_directories(real / sub);
  harness::WriteFile(real / "fax/FAXDOC/BRIEF.TXT", "Brief");
  harness::WriteFile(real / "fax/archiv/ALT.TXT", "Alt");
  harness::WriteFile(real / "other/X.TXT", "fremd");
  // By its spelling fax/link/X.TXT lies on F:, but the file itself is in other/, so the case fails
  // if only the path's beginning is compared.
  fs::create_directory_symlink(real / "other", real / "fax/link");
  // ALT.TXT lies under both drives; the table expects G:\ALT.TXT, the deeper root, and not a name
  // on F:.
  const std::vector<std::string> drives = {"--drive", "F=" + (real / "fax").string(), "--drive",
                                           "G=" + (real / "fax/archiv").string()};
  struct Case {
    const char* what;
    std::string document;
    fs::path workingDirectory;
    bool mapped;
    std::string config;  // the system's configuration file
    std::string stored;  // empty: refused with the message below
    std::string why = "";
  };
  // A host path gets the letters of the names on the disk, while a DOS name keeps its lower case.
  // other/X.TXT is refused with the drives alone but stored as a host path once current-drive is
  // set to /.
  const Case cases[] = {
      {"a host path on a drive", (real / "fax/FAXDOC/BRIEF.TXT").string(), real, true, "", "F:\\FAXDOC\\BRIEF.TXT"},
      {"in other letters", (real / "fax/faxdoc/brief.txt").string(), real, true, "", "F:\\FAXDOC\\BRIEF.TXT"},
      {"on the inner of two nested drives", (real / "fax/archiv/ALT.TXT").string(), real, true, "", "G:\\ALT.TXT"},
      {"a relative name", "BRIEF.TXT", real / "fax/FAXDOC", true, "", "F:\\FAXDOC\\BRIEF.TXT"},
      {"a relative name with ..", "../FAXDOC/BRIEF.TXT", real / "fax/archiv", true, "", "F:\\FAXDOC\\BRIEF.TXT"},
      {"a DOS name as given", "F:\\faxdoc\\brief.txt", real, true, "", "F:\\faxdoc\\brief.txt"},
      {"a relative name without drives", "X.TXT", real / "other", false, "", (real / "other/X.TXT").string()},
      {"beside the drives", (real / "other/X.TXT").string(), real, true, "", "",
       "the document lies on none of the station's drives"},
      {"through a link out of a drive", (real / "fax/link/X.TXT").string(), real, true, "", "",
       "the document lies on none of the station's drives"},
      {"beside the drives, the host's root set", (real / "other/X.TXT").string(), real, true, "current-drive = /\n",
       (real / "other/X.TXT").string()},
      {"a relative name that is not there", "FEHLT.TXT", real, true, "", "", "the document does not exist"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path envelope = real / "fax/envelop/ENVELOP.FAX";
    // Without this, a refused case would find the file of the case before it, and StoredDocument
    // would read an older first line.
    fs::remove(envelope);
    std::vector<std::string> options = {"--envelope-dir", envelope.parent_path().string(), "--document", c.document};
    if (c.mapped) options.insert(options.end(), drives.begin(), drives.end());
    const ToolRun run = Submit(scratch.path(), c.workingDirectory, options, c.config);
    if (c.stored.empty()) {
      // A refusal needs all three: status 2, the stated reason in the output, and no envelope file
      // created.
      EXPECT_EQ(run.status, 2) << run.output;
      EXPECT_NE(run.output.find(c.why), std::string::npos) << run.output;
      EXPECT_FALSE(fs::exists(envelope));
    } else {
      EXPECT_EQ(run.status, 0) << run.output;
      EXPECT_EQ(StoredDocument(envelope), c.stored);
    }
  }
}

// A relative name given in one directory is found by a station started in
// another: the fax view shows it.
TEST(SubmitDocuments, AStationFindsADocumentSubmittedByARelativeName) {
  harness::TempDir work, station, scratch;
  harness::WriteFile(work / "brief.txt", "Sehr geehrte Damen und Herren,\r\n");
  // The unmapped round relies on an absolute host path, the mapped one on a name on F:.
  for (const bool mapped : {false, true}) {
    SCOPED_TRACE(mapped ? "drive F: mapped" : "no drive mapped");
    fs::remove(station / "ENVELOP.FAX");
    std::vector<std::string> drive;
    if (mapped) drive = {"--drive", "F=" + work.path().string()};
    std::vector<std::string> options = {"--envelope-dir", station.path().string(), "--document", "brief.txt"};
    options.insert(options.end(), drive.begin(), drive.end());
    const ToolRun submitted = Submit(scratch.path(), work.path(), options);
    ASSERT_EQ(submitted.status, 0) << submitted.output;
    // The station gets the same drive list as the submission, since a stored F: name means nothing
    // without that mapping.
    const harness::Run run = harness::RunSpooler(station.path(), {"Enter", "F10", "text:j", "F7", "Esc", "Esc", "text:1"},
                                                 drive);
    ASSERT_EQ(run.status, 3) << run.output;
    // Index 4 needs at least five frames; the assertion ends the test before a shorter run is read
    // past its end.
    ASSERT_GT(run.frames.size(), 4u);
    EXPECT_TRUE(run.frames[4].Contains("Fax Ansicht - Neu")) << run.frames[4].Text();
    EXPECT_TRUE(run.frames[4].Contains("Sehr geehrte Damen und Herren,")) << run.frames[4].Text();
  }
}

}  // namespace
