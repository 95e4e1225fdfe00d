// The client choice through the real binary: F2 in the client field of the
// selection screen lists the clients of the envelope directory, and the one
// chosen stands in the field.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tests/harness.h"

namespace {

using harness::RunSpooler;
using harness::TempDir;
using harness::Utf8;
using harness::WriteFile;

// A parameter file of 128-byte records with the name in characters 46 to 85
// of record 50.
void Client(const std::filesystem::path& envelopeDir, const std::string& number, const std::string& name) {
  std::string bytes(50 * 128, '\0');
  bytes.replace(49 * 128 + 45, name.size(), name);
  std::filesystem::create_directories(envelopeDir / number);
  WriteFile(envelopeDir / number / "0PARA", bytes);
}

TEST(E2eSelectionClients, F2InTheClientFieldChoosesFromTheClientsOnDisk) {
  TempDir dir;
  Client(dir.path(), "1", "Erste Handels GmbH");
  Client(dir.path(), "7", "M\x81ller & S\x94hne KG");
  // Six fields lead to "04 Mandant von"; the menu opens on the current
  // client; the chosen number is accepted, then the bis field too.
  const std::vector<std::string> keys = {"Enter", "Enter", "Enter", "Enter", "Enter",
                                         "Enter", "F2",    "Enter", "Enter", "Enter"};
  const auto run = RunSpooler(dir.path(), keys, {"--client", "7"});
  EXPECT_EQ(run.status, 3) << run.output;

  const harness::Frame* menu = run.Find("Mandantenauswahl");
  ASSERT_NE(menu, nullptr) << run.Last().Text();
  EXPECT_TRUE(menu->Contains("(001) Erste Handels GmbH")) << menu->Text();
  EXPECT_TRUE(menu->Contains(Utf8("(007) M\x81ller & S\x94hne KG"))) << menu->Text();

  const auto next = static_cast<std::size_t>(menu - run.frames.data()) + 1;
  ASSERT_LT(next, run.frames.size());
  const harness::Frame& chosen = run.frames[next];
  EXPECT_FALSE(chosen.Contains("Mandantenauswahl")) << chosen.Text();
  EXPECT_EQ(chosen.rows[11], "  04 Mandant von 7        bis 999") << chosen.Text();
  EXPECT_EQ(std::make_pair(chosen.cursorRow, chosen.cursorCol), std::make_pair(11, 17))
      << "the field waits for the operator to accept the number";
  EXPECT_TRUE(chosen.Contains("F2 Auswahl")) << chosen.rows[24];

  const harness::Frame& last = run.Last();
  EXPECT_EQ(last.rows[11], "  04 Mandant von 7        bis 999") << last.Text();
  EXPECT_EQ(std::make_pair(last.cursorRow, last.cursorCol), std::make_pair(13, 17)) << "in the subscriber field";
  EXPECT_FALSE(last.Contains("F2 Auswahl")) << "F2 is withdrawn with the client fields: " << last.rows[24];
}

}  // namespace
