// Bad files get a clear answer: a FIFO, a device or a directory where the
// spooler or faxsubmit expects ENVELOP.FAX, FAXINST or a document is refused
// with a message, nothing is changed, and nothing ever waits on it.  A FIFO
// that held the program would leave the run to the harness's watchdog.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/harness.h"

namespace {

namespace fs = std::filesystem;

const std::vector<std::string> kConfirm = {"Enter", "F10", "text:j"};
const std::string kAcknowledge = "Enter";
const std::string kFaxsubmit = std::string(TXJOBQ_TOOLS_DIR) + "/faxsubmit";

enum class Bad { Fifo, Device, Directory };

struct BadCase {
  const char* what;
  Bad kind;
};

const BadCase kBadCases[] = {{"a FIFO", Bad::Fifo}, {"a device", Bad::Device}, {"a directory", Bad::Directory}};

// The device is reached through a link, as an administrator might have set
// one up; only documents are refused for the link itself.
void MakeBad(const fs::path& path, Bad kind) {
  switch (kind) {
    case Bad::Fifo: ASSERT_EQ(::mkfifo(path.c_str(), 0666), 0); break;
    case Bad::Device: fs::create_symlink("/dev/null", path); break;
    case Bad::Directory: fs::create_directory(path); break;
  }
}

std::string Line(const std::string& document) {
  return harness::EnvelopeLine({document, "0301234", "Meier GmbH", "01.06.94", "10:00", "001", "001"});
}

std::vector<std::string> Keys(std::initializer_list<std::vector<std::string>> groups) {
  std::vector<std::string> keys;
  for (const auto& group : groups) keys.insert(keys.end(), group.begin(), group.end());
  return keys;
}

struct ToolRun {
  int status = -1;  // -1: still running long after any append is done, killed
  std::string errors;
};

ToolRun RunFaxsubmit(const fs::path& dir, const std::string& document) {
  harness::TempDir work;
  const fs::path errors = work / "errors.txt";
  std::vector<std::string> args = {kFaxsubmit, "--envelope-dir", dir.string(), "--document", document,
                                   "--fax",    "0721 100",       "--name",     "Neu"};
  std::vector<char*> argv;  // made before the fork: the child allocates nothing
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  const pid_t child = ::fork();
  if (child == 0) {
    const int out = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(out, 2);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ToolRun run;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  int status = 0;
  while (::waitpid(child, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(child, SIGKILL);
      ::waitpid(child, &status, 0);
      run.errors = "killed: faxsubmit waited";
      return run;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.errors = harness::ReadFile(errors);
  return run;
}

// The station says why, keeps nothing and is back at the selection; then
// faxsubmit, with the claim the station let go, refuses to write there.
TEST(BadFiles, AnEnvelopeFileThatIsNoRegularFileIsRefusedAndNothingWaits) {
  for (const auto& c : kBadCases) {
    SCOPED_TRACE(c.what);
    harness::TempDir dir;
    harness::WriteFile(dir / "BRIEF.TXT", "Brief\r\n");
    MakeBad(dir / "ENVELOP.FAX", c.kind);
    const harness::Run run = harness::RunSpooler(dir.path(), Keys({kConfirm, {kAcknowledge}}));
    ASSERT_EQ(run.status, 3) << run.output;
    const harness::Frame* message = run.Find("Die Auftragsdatei ENVELOP.FAX ist keine gew\xC3\xB6hnliche Datei");
    ASSERT_NE(message, nullptr) << run.Last().Text();
    EXPECT_TRUE(
        message->Contains("Es wurden keine Auftr\xC3\xA4ge \xC3\xBC"
                          "bernommen."))
        << message->Text();
    EXPECT_EQ(run.Find("Keine S\xC3\xA4tze"), nullptr);
    EXPECT_TRUE(run.Last().Contains("Faxspooler - Selektion")) << run.Last().Text();
    EXPECT_FALSE(fs::exists(dir / "FAXENVLP"));

    const int reader = c.kind == Bad::Fifo ? ::open((dir / "ENVELOP.FAX").c_str(), O_RDONLY | O_NONBLOCK) : -1;
    const ToolRun tool = RunFaxsubmit(dir.path(), (dir / "BRIEF.TXT").string());
    EXPECT_EQ(tool.status, 1) << tool.errors;
    EXPECT_NE(tool.errors.find("ENVELOP.FAX is not a regular file; nothing was written"), std::string::npos)
        << tool.errors;
    if (reader >= 0) {
      char byte = 0;
      EXPECT_LE(::read(reader, &byte, 1), 0) << "faxsubmit wrote into the FIFO";
      ::close(reader);
    }
  }
}

// FAXINST that is no file is not read: the operator is told, and the
// settings screen shows the defaults, as it does when FAXINST is missing.
TEST(BadFiles, ASettingsFileThatIsNoRegularFileIsNamedAndTheDefaultsApply) {
  for (const auto& c : kBadCases) {
    SCOPED_TRACE(c.what);
    harness::TempDir dir;
    harness::WriteFile(dir / "BRIEF.TXT", "Brief\r\n");
    harness::WriteFile(dir / "ENVELOP.FAX", Line((dir / "BRIEF.TXT").string()));
    MakeBad(dir / "FAXINST", c.kind);
    const harness::Run run =
        harness::RunSpooler(dir.path(), Keys({kConfirm, {"Esc", "text:7"}, {kAcknowledge}, {"Esc"}}));
    ASSERT_EQ(run.status, 3) << run.output;
    const harness::Frame* message = run.Find("ist keine gew\xC3\xB6hnliche Datei und kann nicht gelesen werden!");
    ASSERT_NE(message, nullptr) << run.Last().Text();
    EXPECT_TRUE(message->Contains("FAXINST\xC2\xAB")) << message->Text();
    const harness::Frame* settings = run.Find("Faxspooler - Grundeinstellungen");
    ASSERT_NE(settings, nullptr);
    EXPECT_TRUE(run.frames.back().Contains("Faxspooler - Job Bearbeitung")) << run.Last().Text();
    EXPECT_EQ(fs::is_directory(dir / "FAXINST"), c.kind == Bad::Directory);
  }
}

// The fax view of such a document says so and shows nothing; the list stays.
TEST(BadFiles, TheFaxViewOfADocumentThatIsNoRegularFileSaysSo) {
  for (const auto& c : kBadCases) {
    SCOPED_TRACE(c.what);
    harness::TempDir dir;
    MakeBad(dir / "BRIEF.TXT", c.kind);
    harness::WriteFile(dir / "ENVELOP.FAX", Line((dir / "BRIEF.TXT").string()));
    const harness::Run run = harness::RunSpooler(dir.path(), Keys({kConfirm, {"F7", kAcknowledge}}));
    ASSERT_EQ(run.status, 3) << run.output;
    const harness::Frame* message = run.Find("ist keine gew\xC3\xB6hnliche Datei und kann nicht angezeigt werden!");
    ASSERT_NE(message, nullptr) << run.Last().Text();
    EXPECT_TRUE(message->Contains("BRIEF.TXT")) << message->Text();
    EXPECT_EQ(run.Find("Fax Ansicht"), nullptr);
    EXPECT_TRUE(run.Last().Contains("Faxspooler - Job Bearbeitung")) << run.Last().Text();
  }
}

// faxsubmit takes no job whose document the hand-over would refuse: a link
// as the last component (here to a file only its owner may read), a FIFO, a
// device or a directory.
TEST(BadFiles, FaxsubmitRefusesADocumentTheHandOverWouldNotRead) {
  harness::TempDir dir;
  harness::WriteFile(dir / "geheim", "root:secret");
  fs::permissions(dir / "geheim", fs::perms::owner_read);
  fs::create_symlink(dir / "geheim", dir / "link");
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0666), 0);
  fs::create_directory(dir / "ordner");
  struct Case {
    std::string document;
    std::string why;
  };
  const Case cases[] = {
      {(dir / "link").string(), "the document is a symbolic link"},
      {(dir / "LINK").string(), "the document is a symbolic link"},
      {(dir / "fifo").string(), "the document is not a regular file"},
      {"/dev/null", "the document is not a regular file"},
      {(dir / "ordner").string(), "the document is not a regular file"},
  };
  for (const auto& c : cases) {
    const ToolRun tool = RunFaxsubmit(dir.path(), c.document);
    EXPECT_EQ(tool.status, 2) << c.document << ": " << tool.errors;
    EXPECT_NE(tool.errors.find(c.why), std::string::npos) << c.document << ": " << tool.errors;
    EXPECT_FALSE(fs::exists(dir / "ENVELOP.FAX")) << c.document;
  }
}

}  // namespace
