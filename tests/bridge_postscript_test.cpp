// Documents set as PostScript pages: where pages end, and, where
// Ghostscript is installed, what the pages show: the text with its umlauts
// and signs, and the box and block characters as lines and areas.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "bridge/postscript.h"
#include "tests/harness.h"

namespace {

std::vector<bridge::FaxPart> Whole(const std::string& document) { return {{{}, 0, document.size()}}; }

int PagesOf(const std::string& document) {
  int pages = 0;
  bridge::PostScriptOf(document, Whole(document), pages);
  return pages;
}

std::string Lines(int n) {
  std::string text;
  for (int i = 0; i < n; ++i) text += "line\r\n";
  return text;
}

TEST(PostScriptPages, APageMarkLineOrAFormFeedOrAFullPageStartsTheNext) {
  struct Case {
    const char* what;
    std::string document;
    int pages;
  };
  const Case cases[] = {
      {"one line", "Hallo\r\n", 1},
      {"a page mark line between", "Seite 1\r\n\xF9\r\nSeite 2\r\n", 2},
      {"text before the page mark stays on its page", "Seite 1\xF9\r\nSeite 2\r\n", 2},
      {"a page mark at the end adds no empty page", "Seite 1\r\n\xF9\r\n", 1},
      // clang-format off
      {"249 inside a line is no page mark", "a\xF9" "b\r\n", 1},
      // clang-format on
      {"a form feed", "Seite 1\r\n\fSeite 2\r\n", 2},
      {"a page full of lines", Lines(bridge::kLinesPerPage), 1},
      {"one line more", Lines(bridge::kLinesPerPage + 1), 2},
      {"a long line goes on in the next line", Lines(bridge::kLinesPerPage - 1) + std::string(81, 'x'), 2},
      {"the end mark ends the document", "Seite 1\r\n\x1A\xF9\r\nSeite 2\r\n", 1},
      {"nothing", "", 0},
      {"only an end mark", "\x1A", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(PagesOf(c.document), c.pages) << c.what;

  const std::string file = "Eins\r\nZwei\r\n";
  int pages = 0;
  bridge::PostScriptOf(file, {{{}, 0, 6}, {{}, 6, file.size()}}, pages);
  EXPECT_EQ(pages, 2) << "each job of a collected file starts a page";
}

// Ghostscript renders the pages: as text, and as a bitmap of 2 pixels per point.
class PostScriptRendered : public ::testing::Test {
 protected:
  void SetUp() override {
    if (system("command -v gs >/dev/null 2>&1") != 0) GTEST_SKIP() << "Ghostscript (gs) is not installed";
  }
  std::string Render(const std::string& document, const std::string& device, const std::string& extra = "") {
    int pages = 0;
    harness::WriteFile(dir_ / "in.ps", bridge::PostScriptOf(document, Whole(document), pages));
    const std::string out = (dir_ / "out").string();
    const std::string command = "gs -q -dSAFER -dNOPAUSE -dBATCH -sDEVICE=" + device + " " + extra +
                                " -sOutputFile=" + out + " " + (dir_ / "in.ps").string() + " 2>&1";
    EXPECT_EQ(system(command.c_str()), 0) << command;
    return harness::ReadFile(out);
  }
  harness::TempDir dir_;
};

TEST_F(PostScriptRendered, TheTextShowsItsUmlautsAndSigns) {
  // clang-format off
  const std::string text = Render("Gr\x81\xE1" "e aus K\x94ln: \x84\x94\x81 \x8E\x99\x9A \xE0\xE3\xF8 \xAB\r\n", "txtwrite");
  // clang-format on
  EXPECT_NE(text.find("Grüße aus Köln: äöü ÄÖÜ απ° ½"), std::string::npos) << text;
}

TEST_F(PostScriptRendered, BoxAndBlockCharactersAreDrawnInTheirCells) {
  // Line 1: single and double horizontal, a full block, a blank; line 2:
  // single and double vertical.
  const std::string bitmap = Render("\xC4\xCD\xDB \r\n\xB3\xBA\r\n", "pbmraw", "-r144");
  // "P4", comment lines, "1190 1684", then the rows of 149 bytes.
  std::size_t header = bitmap.find('\n') + 1;
  while (bitmap[header] == '#') header = bitmap.find('\n', header) + 1;
  ASSERT_EQ(bitmap.compare(header, 10, "1190 1684\n"), 0);
  header += 10;
  // x and y in points from the page's lower left corner.
  const auto black = [&](double x, double y) {
    const int px = static_cast<int>(x * 2), py = static_cast<int>((842 - y) * 2);
    const auto byte =
        static_cast<unsigned char>(bitmap[header + static_cast<std::size_t>(py) * (1190 / 8 + 1) + px / 8]);
    return (byte >> (7 - px % 8)) & 1;
  };
  // The middle of cell (column, line): 6 points wide, 11.6 high.
  const auto mx = [](int column) { return 57.5 + column * 6 + 3; };
  const auto my = [](int line) { return 793.3 - 2.9 + 5.8 - line * 11.6; };
  EXPECT_TRUE(black(mx(0), my(0)));                                     // ─
  EXPECT_TRUE(black(mx(0) - 2.5, my(0)) && black(mx(0) + 2.5, my(0)));  // to both edges
  EXPECT_TRUE(black(mx(1), my(0) + 1) && black(mx(1), my(0) - 1));      // ═
  EXPECT_FALSE(black(mx(1), my(0)));
  EXPECT_TRUE(black(mx(2) - 2, my(0) + 4) && black(mx(2) + 2, my(0) - 4));  // █
  EXPECT_FALSE(black(mx(3), my(0)));
  EXPECT_TRUE(black(mx(0), my(1) + 5) && black(mx(0), my(1) - 5));  // │ from edge to edge
  EXPECT_TRUE(black(mx(1) - 1, my(1)) && black(mx(1) + 1, my(1)));  // ║
  EXPECT_FALSE(black(mx(1), my(1)));
}

}  // namespace
