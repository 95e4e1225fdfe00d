// The bundled demo as an operator meets it: its faxes stay inside its own
// folder, and faxbridge reads every field of them back.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/bridge_support.h"
#include "tests/harness.h"

namespace {

namespace fs = std::filesystem;

// Looks at one level and leaves out directories. The order is whatever the file system gives, so
// callers must not depend on it.
std::vector<fs::path> FilesIn(const fs::path& dir) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(dir))
    if (entry.is_regular_file()) files.push_back(entry.path());
  return files;
}

TEST(Demo, AFaxHandedOverLandsInTheDemoFolderAndTheBridgeReadsItsFields) {
  harness::TempDir dir;
  // The run works on a copy, so the faxes and changed files do not land in the source tree.
  fs::copy(fs::path(TXJOBQ_SOURCE_DIR) / "demo", dir.path(), fs::copy_options::recursive);
  fs::create_directory(dir / "AUSGANG");
  // Drive F leads into the copy, so a path on F: in the demo's settings ends up below the test's
  // directory.
  const auto run = harness::RunSpooler(dir.path(), {"Enter", "F10", "text:j", "Esc", "text:3", "text:n"},
                                       {"--drive", "F=" + dir.path().string(), "--temp-dir", dir.path().string()});
  ASSERT_EQ(run.status, 3) << run.output;
  auto faxes = FilesIn(dir / "AUSGANG");
  std::erase_if(faxes, [](const fs::path& file) { return file.extension() == ".JOB"; });  // the job file beside it
  ASSERT_EQ(faxes.size(), 1u) << run.Last().Text();
  // ENVELOP.FAX is the one .FAX file allowed here; another would be a fax that missed AUSGANG.
  for (const auto& file : FilesIn(dir.path()))  // the run's current directory
    EXPECT_TRUE(file.extension() != ".FAX" || file.filename() == "ENVELOP.FAX") << file;
  const std::string fax = "\r\n" + harness::ReadFile(faxes[0]);  // every control line after a line end
  // Byte 0x84 is ä in code page 437, the encoding of the fax file.
  for (const char* line : {"Fax-Nummer: ", "Empf\x84nger: ", "Teilnehmer: ", "Mandant: ", "Datum: "})
    EXPECT_NE(fax.find("\r\n" + std::string(line)), std::string::npos) << line << "\n" << fax.substr(0, 400);

  harness::TempDir scratch;
  const fs::path record = scratch / "calls";
  const fs::path standIn = bridge_test::WriteStandIn(scratch.path(), "standin", record);
  const auto bridged = bridge_test::RunBridge(
      scratch.path(), {"--once", "--settle", "0", "--settings-dir", dir.path().string(), "--drive",
                       "F=" + dir.path().string(), "--command", standIn.string() + " {name} {number} {file}"});
  EXPECT_EQ(bridged.status, 0) << bridged.log;
  const auto calls = bridge_test::Lines(record);
  ASSERT_EQ(calls.size(), 1u) << bridged.log;
  // The line end is part of the search, so a number cut short by the bridge does not pass as the
  // start of the right one.
  EXPECT_NE(fax.find("Fax-Nummer: " + calls[0].substr(calls[0].find('|') + 1) + "\r\n"), std::string::npos) << calls[0];
  // The name is turned back into code page 437 before it is compared with the bytes of the fax.
  EXPECT_NE(fax.find("Empf\x84nger: " + harness::Cp437(calls[0].substr(0, calls[0].find('|'))) + "\r\n"),
            std::string::npos)
      << calls[0];
}

}  // namespace
