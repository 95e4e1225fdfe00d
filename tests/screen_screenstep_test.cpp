// The screen step: one library call for a plain code; a note blanked and
// written where the library says, in the colours of the last window; a
// field offered again with its initial text while the check rejects it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rtlib/rtlib.h"
#include "runtime/console/console.h"
#include "runtime/testing/testing.h"
#include "screen/screenstep.h"

namespace {

// What the stand-in library asks for after each code it runs.
struct Request {
  Int16 notePending = 0;
  Int16 checkMode = 0;
};

std::vector<Request> requests;
std::vector<std::string> codesRun;

void StandInRunner(Int16& mode) {
  codesRun.push_back(Shared.ScreenCode);
  RunScreenCode(mode);
  const std::size_t call = codesRun.size() - 1;
  const Request r = call < requests.size() ? requests[call] : Request{};
  Shared.NotePending = r.notePending;
  Shared.CheckMode = r.checkMode;
}

class ScreenStepTest : public ::testing::Test {
 protected:
  void Start(const std::vector<std::string>& keys, std::vector<Request> asked) {
    runtime::StartForTest(keys);
    requests = std::move(asked);
    codesRun.clear();
    ScreenStepRunner = &StandInRunner;
  }
  void TearDown() override {
    ScreenStepRunner = &RunScreenCode;
    runtime::StopForTest();
  }
  static std::string Row(int row) { return runtime::ScreenRowUtf8(row); }
};

TEST_F(ScreenStepTest, PlainCodeIsOneLibraryCall) {
  Start({}, {});
  ShowCode("05038Kopf");
  EXPECT_EQ(codesRun, (std::vector<std::string>{"05038Kopf"}));
  EXPECT_EQ(Row(3), "     Kopf");
}

TEST_F(ScreenStepTest, NoteIsBlankedThenWrittenInTheWindowColours) {
  Start({}, {});
  ShowCode("00108" + std::string(40, 'x'));
  Shared.NoteRow = 10;
  Shared.NoteColumn = 4;
  Shared.NoteWidth = 20;
  Shared.NoteText = "Hinweis";
  Shared.WindowBlock[9] = 20;  // beyond the colours: the library's attribute call clamps it
  Shared.WindowBlock[10] = 1;
  requests = {{.notePending = 1}};
  codesRun.clear();
  ShowCode("00008");
  EXPECT_EQ(Row(10), std::string(4, 'x') + "Hinweis" + std::string(13, ' ') + std::string(16, 'x'));
  EXPECT_EQ(runtime::screen().at(10, 4).attr, 0x1F);
  EXPECT_EQ(runtime::screen().at(10, 23).attr, 0x1F);
  EXPECT_EQ(Shared.WindowBlock[9], 15) << "the colour pair goes back as the library left it";
  EXPECT_EQ(codesRun.size(), 1u);
}

TEST_F(ScreenStepTest, CheckDecidesWhetherTheFieldRunsAgain) {
  struct Case {
    const char* what;
    std::vector<std::string> keys;
    std::vector<Request> asked;
    std::size_t runs;
    Int16 exitKey;
    std::string fieldText;
    int bells;
  };
  const Case cases[] = {
      {"no check asked for", {"text:neu", "Esc"}, {}, 1, kKeyBack, "neu", 0},
      // clang-format off
      {"check of accepted input only: left backwards, no check", {"text:neu", "Esc"}, {{.checkMode = 1}}, 1,
       kKeyBack, "neu", 0},
      // clang-format on
      {"check of accepted input: passes", {"text:neu", "Enter"}, {{.checkMode = 1}}, 1, kKeyAccept, "neu", 0},
      // clang-format off
      {"check of every input: the field again, with its initial text", {"text:neu", "Esc", "Enter"},
       {{.checkMode = 2}, {.checkMode = 2}}, 2, kKeyAccept, "alt", 1},
      // clang-format on
  };
  for (const auto& c : cases) {
    Start(c.keys, c.asked);
    ShowCode("101011000alt");
    EXPECT_EQ(codesRun.size(), c.runs) << c.what;
    for (const auto& code : codesRun) EXPECT_EQ(code, "101011000alt") << c.what;
    EXPECT_EQ(Shared.ExitKey, c.exitKey) << c.what;
    EXPECT_EQ(Shared.FieldText, c.fieldText) << c.what;
    EXPECT_EQ(runtime::BellCount(), c.bells) << c.what;
  }
}

}  // namespace
