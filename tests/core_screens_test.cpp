// The program's screens as they hand the library their keys and help: the
// job list's function keys give the codes the list acts on, and each help
// page lists its keys in one column and their meanings in a second.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/joblist.h"
#include "core/screens.h"
#include "core/selection.h"
#include "core/settings.h"
#include "rtlib/rtlib.h"
#include "runtime/console/consoleops.h"
#include "runtime/testing/testing.h"
#include "tests/listkeys_support.h"

namespace {

class Screens : public ::testing::Test {
 protected:
  void TearDown() override { runtime::StopForTest(); }

  static void Run(const std::string& code) {
    Shared.ScreenCode = code;
    Int16 mode = 0;
    RunScreenCode(mode);
  }
};

using listkeys_test::ListKeyCase;

// The job list's bar and its fax-number field answer the same movement and
// command keys; Home, End and Del are commands on the bar only.
TEST_F(Screens, JobListKeysGiveTheirCodesOnTheBarAndInTheFaxNumber) {
  const ListKeyCase both[] = {
      {"Enter", kKeyAccept, 0},  {"Up", kKeyUp, 0},          {"Down", kKeyDown, 0},      {"PgUp", kKeyPageUp, 0},
      {"PgDn", kKeyPageDown, 0}, {"C-Home", kKeyFirst, 0},   {"C-End", kKeyLast, 0},     {"Esc", kKeyBack, 1},
      {"F10", kKeyBack, 1},      {"F5", kKeyTransmitAll, 0}, {"F6", kKeyTransmitOne, 0}, {"F7", kKeyViewFax, 0},
      {"F9", kKeySettings, 0},
  };
  const ListKeyCase barOnly[] = {{"Home", kKeyFirst, 0}, {"End", kKeyLast, 0}, {"Del", kKeyDelete, 0}};
  auto start = [](const std::vector<std::string>& keys) {
    runtime::StartForTest(keys);
    RegisterJobListScreen();
    Shared.ScreenContext = kJobListScreen;
    Shared.InputContext = 2;
    Shared.KeyFlags = "1001111111";
    Shared.FormDone = 1;
    Shared.FieldText = "before";
  };
  listkeys_test::ExpectListKeys(start, both, barOnly);
  start({"Left", "Tab", "F4", "F2", "F8", "Enter"});
  Run("01 51280NMeier GmbH");
  EXPECT_EQ(Shared.ExitKey, kKeyAccept);
  EXPECT_EQ(runtime::BellCount(), 5);
}

// Each page lists its keys in one column and what they do in a second one,
// which begins at the same column on every row.
TEST_F(Screens, HelpPagesSetTheKeysMeaningsInOneColumn) {
  RegisterSelectionScreen();
  RegisterJobListScreen();
  RegisterSettingsScreen();
  for (const Int16 context : {kSelectionScreen, kJobListScreen, kSettingsScreen}) {
    SCOPED_TRACE(context);
    const std::vector<std::string> page = runtime::HelpPageLines(kHelpName, context);
    ASSERT_FALSE(page.empty());
    EXPECT_EQ(page[0].rfind("Faxspooler - ", 0), 0u) << page[0];
    std::size_t column = 0;
    for (const std::string& line : page) {
      const auto gap = line.find("  ");
      if (gap == std::string::npos || gap == 0) continue;
      const auto meaning = line.find_first_not_of(' ', gap);
      if (column == 0) column = meaning;
      EXPECT_EQ(meaning, column) << line;
    }
    EXPECT_GT(column, 0u);
  }
}

}  // namespace
