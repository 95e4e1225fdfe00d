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
const std::string kFaxcustomers = std::string(TXJOBQ_TOOLS_DIR) + "/faxcustomers";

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
  // The test's own settings come first and are the only ones of their names.
  std::vector<std::string> settings = environment;
  const auto named = [&settings](const std::string& entry) {
    const std::string name = entry.substr(0, entry.find('=') + 1);
    for (const std::string& setting : settings) {
      if (setting.starts_with(name)) return true;
    }
    return false;
  };
  const std::vector<std::string> fallbacks = {"TXJOBQ_SYSTEM_CONFIG=/nonexistent/txjobq.conf", "HOME=" + home.string(),
                                             "XDG_CONFIG_HOME=" + (home / ".config").string()};
  for (const std::string& fallback : fallbacks) {
    if (!named(fallback)) settings.push_back(fallback);
  }
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (!named(*entry) && !std::string(*entry).starts_with("TXJOBQ_ENVELOPE_DIR=")) settings.emplace_back(*entry);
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

// A station set up in its configuration files, and scripts run from some
// other folder: faxsubmit appends where the station reads, and faxcustomers
// writes where its customer search reads, with the files read exactly as
// txjobq reads them (the user's file, or --config, over the system's; the
// environment and the command line over both).
TEST(Faxsubmit, TheStationsConfigurationFilesSayWhereJobsAndCustomersGo) {
  harness::TempDir dir;
  for (const char* name : {"one", "two", "three", "four", "xdg/txjobq", "scripts"}) {
    fs::create_directories(dir / name);
  }
  harness::WriteFile(dir / "BRIEF.TXT", "Brief\r\n");
  const fs::path system = dir / "system.conf", user = dir / "xdg/txjobq/txjobq.conf", named = dir / "named.conf";
  const auto envelopeIn = [&dir](const char* folder) { return "envelope-dir = " + (dir / folder).string() + "\n"; };
  const std::vector<std::string> files = {"TXJOBQ_SYSTEM_CONFIG=" + system.string(),
                                          "XDG_CONFIG_HOME=" + (dir / "xdg").string()};
  struct Case {
    const char* what;
    std::string system, user;  // "" for no file
    std::vector<std::string> options, environment;
    const char* folder;        // where the job goes; nullptr: nowhere, status 2
    std::string message;       // in faxsubmit's errors
  };
  const std::string drive = "drive = F=" + dir.path().string() + "\n";
  const Case cases[] = {
      {"the system's file", envelopeIn("one"), "", {}, {}, "one", ""},
      {"the user's file over the system's", envelopeIn("one"), envelopeIn("two"), {}, {}, "two", ""},
      {"--config instead of the user's file", envelopeIn("one"), envelopeIn("two"),
       {"--config", named.string()}, {}, "three", ""},
      {"TXJOBQ_ENVELOPE_DIR over the files", envelopeIn("one"), envelopeIn("two"), {},
       {"TXJOBQ_ENVELOPE_DIR=" + (dir / "four").string()}, "four", ""},
      {"--envelope-dir over everything", envelopeIn("one"), "", {"--envelope-dir", (dir / "two").string()},
       {"TXJOBQ_ENVELOPE_DIR=" + (dir / "four").string()}, "two", ""},
      {"a drive of the files", envelopeIn("one") + drive, "", {}, {}, "one", ""},
      {"a bad line", "# the station\nenvelope-dir\n", "", {}, {}, nullptr, system.string() + ":2"},
      {"a missing --config file", envelopeIn("one"), "", {"--config", (dir / "none.conf").string()}, {}, nullptr,
       (dir / "none.conf").string()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* folder : {"one", "two", "three", "four", "scripts"}) fs::remove(dir / folder / "ENVELOP.FAX");
    fs::remove(system);
    fs::remove(user);
    if (!c.system.empty()) harness::WriteFile(system, c.system);
    if (!c.user.empty()) harness::WriteFile(user, c.user);
    harness::WriteFile(named, envelopeIn("three"));
    std::vector<std::string> environment = files;
    environment.insert(environment.end(), c.environment.begin(), c.environment.end());
    const std::string document = c.system.find("drive") != std::string::npos ? "F:\\BRIEF.TXT"
                                                                              : (dir / "BRIEF.TXT").string();
    std::vector<std::string> args = Submit(document, "0221 1", "Neu", c.options);
    const ToolRun tool = RunTool(args, dir / "scripts", environment);
    for (const char* folder : {"one", "two", "three", "four", "scripts"}) {
      const bool there = c.folder != nullptr && std::string(folder) == c.folder;
      EXPECT_EQ(fs::exists(dir / folder / "ENVELOP.FAX"), there) << folder << "\n" << tool.errors;
      if (there) {
        EXPECT_EQ(harness::ReadFile(dir / folder / "ENVELOP.FAX"), SubmittedLine(document, "0221 1", "Neu"));
      }
    }
    EXPECT_EQ(tool.status, c.folder != nullptr ? 0 : 2) << tool.errors;
    EXPECT_NE(tool.errors.find(c.message), std::string::npos) << tool.errors;
    if (c.folder == nullptr) {
      EXPECT_TRUE(tool.errors.starts_with("faxsubmit: ")) << tool.errors;
    }
  }

  // faxcustomers: data-dir, else the envelope directory, as the search has it.
  struct Customers {
    const char* what;
    std::string system;
    std::vector<std::string> options;
    const char* folder;
  };
  const Customers customers[] = {
      {"data-dir of the system's file", envelopeIn("one") + "data-dir = " + (dir / "two").string() + "\n", {}, "two"},
      {"the envelope directory without data-dir", envelopeIn("one"), {}, "one"},
      {"--config", envelopeIn("one"), {"--config", named.string()}, "three"},
      {"--data-dir over the files", envelopeIn("one"), {"--data-dir", (dir / "four").string()}, "four"},
  };
  for (const Customers& c : customers) {
    SCOPED_TRACE(c.what);
    for (const char* folder : {"one", "two", "three", "four", "scripts"}) fs::remove(dir / folder / "A10110");
    harness::WriteFile(system, c.system);
    fs::remove(user);
    std::vector<std::string> args = {kFaxcustomers, "add", "--number", "12", "--name", "Neu GmbH"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const ToolRun tool = RunTool(args, dir / "scripts", files);
    EXPECT_EQ(tool.status, 0) << tool.errors;
    for (const char* folder : {"one", "two", "three", "four", "scripts"}) {
      EXPECT_EQ(fs::exists(dir / folder / "A10110"), std::string(folder) == c.folder) << folder;
    }
  }
}

// A link in ENVELOP.FAX's place, to another file or to nothing: faxsubmit
// writes through neither, makes no file where a dangling one points, and
// leaves the link as it is.
TEST(Faxsubmit, ALinkInTheEnvelopeFilesPlaceIsNeverWrittenThrough) {
  struct Case {
    const char* what;
    bool targetExists;
  };
  for (const Case& c : {Case{"a link to a file", true}, Case{"a dangling link", false}}) {
    SCOPED_TRACE(c.what);
    harness::TempDir dir;
    fs::create_directory(dir / "elsewhere");
    harness::WriteFile(dir / "BRIEF.TXT", "Brief\r\n");
    const fs::path target = dir / "elsewhere" / "jobs.txt";
    const std::string before = SubmittedLine(dir / "BRIEF.TXT", "0221 1", "Alt");
    if (c.targetExists) harness::WriteFile(target, before);
    fs::create_symlink(target, dir / "ENVELOP.FAX");
    const ToolRun tool = RunTool(Submit(dir / "BRIEF.TXT", "0221 2", "Neu", {"--envelope-dir", dir.path().string()}),
                                 dir.path());
    EXPECT_EQ(tool.status, 1) << tool.errors;
    EXPECT_NE(tool.errors.find("ENVELOP.FAX is not a regular file; nothing was written (a symbolic link"),
              std::string::npos)
        << tool.errors;
    EXPECT_TRUE(fs::is_symlink(dir / "ENVELOP.FAX"));
    EXPECT_EQ(fs::exists(target), c.targetExists);
    if (c.targetExists) {
      EXPECT_EQ(harness::ReadFile(target), before);
    }
  }
}

}  // namespace
