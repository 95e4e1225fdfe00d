// faxsubmit and faxcustomers as scripts run them, beside the real spooler:
// a damaged last line of ENVELOP.FAX hides none of the jobs appended after
// it and is kept.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/harness.h"

namespace {

namespace fs = std::filesystem;

const std::string kFaxsubmit = std::string(TXJOBQ_TOOLS_DIR) + "/faxsubmit";

struct ToolRun {
  int status = -1;
  std::string errors;
};

// Runs a tool in the folder cwd with the environment the test gives: none of
// the machine's or the user's configuration files reach it unless named.
ToolRun RunTool(const std::vector<std::string>& args, const fs::path& cwd,
                const std::vector<std::string>& environment = {}) {
  harness::TempDir work;
  const fs::path errors = work / "errors.txt";
  const fs::path home = work / "home";
  fs::create_directories(home);
  // Everything the child needs is made before the fork.
  std::vector<std::string> copy = args;
  std::vector<char*> argv;
  for (auto& arg : copy) argv.push_back(arg.data());
  argv.push_back(nullptr);
  std::vector<std::string> settings = {"TXJOBQ_SYSTEM_CONFIG=/nonexistent/txjobq.conf", "HOME=" + home.string(),
                                       "XDG_CONFIG_HOME=" + (home / ".config").string()};
  settings.insert(settings.end(), environment.begin(), environment.end());
  const auto named = [&settings](const std::string& entry) {
    const std::string name = entry.substr(0, entry.find('=') + 1);
    if (name == "TXJOBQ_ENVELOPE_DIR=") return true;
    for (const std::string& setting : settings) {
      if (setting.starts_with(name)) return true;
    }
    return false;
  };
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (!named(*entry)) settings.emplace_back(*entry);
  }
  std::vector<char*> envp;
  for (auto& setting : settings) envp.push_back(setting.data());
  envp.push_back(nullptr);
  const pid_t child = ::fork();
  if (child == 0) {
    const int out = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(out, 1);
    ::dup2(out, 2);
    if (::chdir(cwd.c_str()) != 0) ::_exit(126);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ToolRun run;
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.errors = harness::ReadFile(errors);
  return run;
}

std::vector<std::string> Submit(const fs::path& document, const std::string& fax, const std::string& name,
                                const std::vector<std::string>& more = {}) {
  std::vector<std::string> args = {kFaxsubmit, "--document", document.string(), "--fax", fax, "--name", name,
                                   "--date",   "24.12.26",   "--time",          "10:00"};
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

// What faxsubmit appends for such a job.
std::string SubmittedLine(const fs::path& document, const std::string& fax, const std::string& name) {
  return harness::EnvelopeLine({document.string(), fax, name, "24.12.26", "10:00", "0", "0"});
}

// A writer killed inside a quoted field; five scripts append after it.  The
// spooler lists the five, and when one is deleted the file keeps the damaged
// line byte for byte and the other four.
TEST(Faxsubmit, JobsAppendedAfterADamagedLineAreListedAndTheLineIsKept) {
  harness::TempDir dir;
  harness::WriteFile(dir / "BRIEF.TXT", "Brief\r\n");
  const std::string damaged = "\"" + (dir / "BRIEF.TXT").string() + "\",\"0221 44\",\"Halbe Zei";
  harness::WriteFile(dir / "ENVELOP.FAX", damaged);
  std::vector<std::string> lines;
  for (int n = 1; n <= 5; ++n) {
    const std::string name = "Neu " + std::to_string(n);
    const ToolRun tool =
        RunTool(Submit(dir / "BRIEF.TXT", "0221 10" + std::to_string(n), name, {"--envelope-dir", dir.path().string()}),
                dir.path());
    ASSERT_EQ(tool.status, 0) << tool.errors;
    lines.push_back(SubmittedLine(dir / "BRIEF.TXT", "0221 10" + std::to_string(n), name));
  }
  std::string appended;
  for (const std::string& line : lines) appended += line;
  ASSERT_EQ(harness::ReadFile(dir / "ENVELOP.FAX"), damaged + "\r\n" + appended) << "the damaged line ended first";

  const harness::Run run =
      harness::RunSpooler(dir.path(), {"Enter", "F10", "text:j", "Esc", "text:5", "Esc", "text:1"},
                          {"--temp-dir", dir.path().string()});
  ASSERT_EQ(run.status, 3) << run.output;
  EXPECT_EQ(run.Find("Keine S\xC3\xA4tze"), nullptr) << run.Last().Text();
  const harness::Frame* list = run.Find("Neu 5");
  ASSERT_NE(list, nullptr) << run.Last().Text();
  for (int n = 1; n <= 5; ++n) EXPECT_TRUE(list->Contains("Neu " + std::to_string(n))) << list->Text();
  EXPECT_FALSE(list->Contains("Halbe")) << "the damaged job is not listed";
  EXPECT_EQ(harness::ReadFile(dir / "ENVELOP.FAX"), damaged + "\r\n" + lines[1] + lines[2] + lines[3] + lines[4]);
}

}  // namespace
