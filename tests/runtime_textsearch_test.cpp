// The library's search through the text of an open file (LocateInText) and
// how far that text reaches (TextReach): places across the pieces the file
// is read in, a place that ends with the text, letters folded as UpperCase
// folds them, the text's end at its first Ctrl-Z wherever it stands, and the
// same answers as the text searches on the whole text in a string.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "rtlib/rtlib.h"
#include "runtime/testing/testing.h"
#include "tests/harness.h"

namespace {

// The file is read in pieces of some 64 KiB; the cases put places near their seams.
constexpr std::size_t kPiece = 64 * 1024;

class TextSearch : public ::testing::Test {
 protected:
  void SetUp() override { runtime::StartForTest({}); }
  void TearDown() override { runtime::StopForTest(); }

  Int16 Open(const std::string& bytes) {
    runtime::StopForTest();
    runtime::StartForTest({});
    harness::WriteFile(dir_ / "TEXT.TXT", bytes);
    Int16 file = 0;
    Int16 error = 0;
    OpenFile((dir_ / "TEXT.TXT").string(), kModeBinary, 0, file, error);
    EXPECT_EQ(error, 0);
    return file;
  }

  harness::TempDir dir_;
};

const std::string kDelimiters = " -";

TEST_F(TextSearch, FindsTheFirstPlaceInsideTheText) {
  struct Case {
    const char* name;
    std::string text;
    Long offset;
    std::string pattern;
    bool noCase;
    std::string edges;
    Long found;
  };
  const std::string x(kPiece, 'x');
  const std::vector<Case> cases = {
      {"as written", "ein Fax kommt", 0, "Fax", false, "", 4},
      {"at the offset", "Fax Fax", 4, "Fax", false, "", 4},
      {"after the offset", "Fax Fax", 1, "Fax", false, "", 4},
      {"case asked", "FAX fax", 0, "fax", false, "", 4},
      {"case folded", "ein FAX", 0, "fax", true, "", 4},
      // clang-format off
      {"umlauts folded both ways", "Gr\x81\xE1" "e an M\x9Aller", 0, "m\x81LLER", true, "", 9},
      // clang-format on
      {"umlauts with case", "M\x9Aller M\x81ller", 0, "M\x81ller", false, "", 7},
      // clang-format off
      {"a letter without capital stays itself", "STRASSE Stra\xE1" "e", 0, "STRA\xE1" "E", true, "", 8},
      // clang-format on
      {"? is any byte", "F-x Fax", 0, "F?x", false, "", 0},
      {"? inside and outside", "aXbY", 0, "?X?Y", false, "", 0},
      {"only ?", "abc", 1, "??", false, "", 1},
      {"edges asked", "Faxe Fax-", 0, "?Fax?", false, kDelimiters, 4},
      {"edges at the text's ends do not count", "Fax", 0, "?Fax?", false, kDelimiters, -1},
      {"a place ending with the text", "abc Fax", 0, "Fax", false, "", 4},
      {"a place one byte too long", "abc Fa", 0, "Fax", false, "", -1},
      {"a pattern longer than the text", "Fa", 0, "Fax", false, "", -1},
      {"an offset beyond the text", "Fax", 4, "Fax", false, "", -1},
      {"an offset before the file", "Fax", -5, "Fax", false, "", 0},
      {"an empty pattern", "Fax", 0, "", false, "", -1},
      {"64 KiB in", x.substr(2) + "Fax" + x, 0, "Fax", false, "", Long(kPiece - 2)},
      {"128 KiB in", x + x.substr(1) + "Fax", 0, "fax", true, "", Long(2 * kPiece - 1)},
      {"edges across a seam", x.substr(1) + " Fax " + x, 0, "?Fax?", true, kDelimiters, Long(kPiece - 1)},
      {"at the very end of a long text", x + x + "Fax", 0, "Fax", false, "", Long(2 * kPiece)},
      {"from an offset deep in the text", "Fax" + x + "Fax", 1, "Fax", false, "", Long(kPiece + 3)},
      // clang-format off
      {"before a Ctrl-Z", "Fax\x1A" "Fax", 1, "Fax", false, "", -1},
      // clang-format on
      {"across a Ctrl-Z", "Fa\x1Ax", 0, "Fa?", false, "", -1},
      {"ending at a Ctrl-Z", "Fax\x1A", 0, "Fax", false, "", 0},
      {"after a Ctrl-Z in an earlier piece", x + "\x1A" + x + "Fax", Long(kPiece + 10), "Fax", false, "", -1},
      // clang-format off
      {"a Ctrl-Z as the first byte", "\x1A" "Fax", 0, "Fax", false, "", -1},
      // clang-format on
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Int16 file = Open(c.text);
    EXPECT_EQ(LocateInText(file, c.offset, c.pattern, c.noCase ? kTrue : kFalse, c.edges), c.found);
  }
}

TEST_F(TextSearch, TheTextReachesToItsFirstCtrlZOrTheFilesEnd) {
  struct Case {
    const char* name;
    std::string bytes;
    Long upTo;
    Long reach;
  };
  const std::string x(kPiece, 'x');
  // clang-format off
  const std::vector<Case> cases = {
      {"no Ctrl-Z", "abc", 100, 3},
      {"only as far as asked", "abcdef", 2, 2},
      {"a Ctrl-Z", "ab\x1A" "cd", 100, 2},
      {"a Ctrl-Z further than asked", "ab\x1A" "cd", 2, 2},
      {"the first of several", "a\x1A" "b\x1A", 100, 1},
      {"a Ctrl-Z in a later piece", x + x + "\x1A" + x, 1 << 30, Long(2 * kPiece)},
      {"an empty file", "", 10, 0},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Int16 file = Open(c.bytes);
    EXPECT_EQ(TextReach(file, c.upTo), c.reach);
    EXPECT_EQ(TextReach(file, c.upTo), c.reach) << "asked again";
  }
}

TEST_F(TextSearch, AFileThatChangesWhileOpenIsLookedAtAnew) {
  const Int16 file = Open("Fax Fax Fax");
  EXPECT_EQ(TextReach(file, 100), 11);
  // Written through another number of the same file: the library sees it.
  Int16 other = 0;
  Int16 error = 0;
  OpenFile((dir_ / "TEXT.TXT").string(), kModeBinary, 0, other, error);
  ASSERT_EQ(error, 0);
  ASSERT_EQ(WriteBytes(other, 11, "\x1A tail", 6), 0);
  EXPECT_EQ(LocateInText(file, 9, "ta", kFalse, ""), -1);
  EXPECT_EQ(TextReach(file, 100), 11);
  ASSERT_EQ(WriteBytes(other, 11, " ", 1), 0);
  EXPECT_EQ(LocateInText(file, 9, "ta", kFalse, ""), 13);
  EXPECT_EQ(TextReach(file, 100), 17);
}

TEST_F(TextSearch, APlaceAcrossTheSeamOfTwoPiecesIsFound) {
  // The pieces are read from the offset on, so moving the offset byte by
  // byte moves the seams across the place.
  const Long place = Long(3 * kPiece);
  std::string text = std::string(place - 1, 'x') + " fAx " + std::string(100, 'x');
  const Int16 file = Open(text);
  for (const Long before : {Long(kPiece), Long(2 * kPiece)}) {
    for (Long shift = -40; shift <= 40; ++shift) {
      const Long offset = place - before + shift;
      SCOPED_TRACE("from " + std::to_string(offset));
      ASSERT_EQ(LocateInText(file, offset, "fAx", kFalse, ""), place);
      ASSERT_EQ(LocateInText(file, offset, "FaX", kTrue, ""), place);
      ASSERT_EQ(LocateInText(file, offset, "?Fax?", kTrue, kDelimiters), place - 1);
    }
  }
}

// The text in a string up to its first Ctrl-Z, searched with the string
// searches, candidate by candidate as the viewer did it block by block.
Long Expected(const std::string& bytes, Long offset, const std::string& pattern, bool noCase,
              const std::string& edges) {
  const Text text = bytes.substr(0, bytes.find('\x1A'));
  // LocateTextNoCase is LocateText on both in capitals; the text is put in
  // capitals once, not once per candidate.
  const Text capitals = noCase ? UpperCase(text) : text;
  const Text wanted = noCase ? UpperCase(pattern) : pattern;
  const auto isEdge = [&](char ch) { return edges.find(ch) != std::string::npos; };
  for (Long from = std::max<Long>(offset, 0) + 1;;) {
    const Long found = LocateText(from, capitals, wanted);
    if (found == 0) return -1;
    if (edges.empty() || (isEdge(text[found - 1]) && isEdge(text[found + pattern.size() - 2]))) return found - 1;
    from = found + 1;
  }
}

TEST_F(TextSearch, GivesWhatTheStringSearchesGiveOnTheWholeText) {
  // Letters in both cases, umlauts, delimiters and "?" in text and pattern;
  // the pattern is also put somewhere behind the offset in another case,
  // often near a seam, and now and then a Ctrl-Z ends the text early.
  const std::string alphabet = "abcdefghAB\x84\x8E\x81\x9A? -\n";
  std::mt19937 random(1994);
  const auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
  int found = 0;
  for (int round = 0; round < 24; ++round) {
    std::string bytes(1 + pick(3 * kPiece), ' ');
    for (char& ch : bytes) ch = alphabet[pick(alphabet.size())];
    if (round % 4 == 3) bytes[pick(bytes.size())] = '\x1A';
    std::vector<std::pair<std::string, Long>> searches;
    for (int search = 0; search < 8; ++search) {
      std::string pattern(1 + pick(8), ' ');
      for (char& ch : pattern) ch = alphabet[pick(alphabet.size())];
      const Long at = static_cast<Long>(pick(bytes.size()));
      if (at + pattern.size() <= bytes.size()) {
        for (std::size_t k = 0; k < pattern.size(); ++k)
          bytes[at + k] = pick(2) == 0 ? pattern[k] : UpperCase(pattern.substr(k, 1))[0];
      }
      const Long toSeam = static_cast<Long>(pick(3) * kPiece) + static_cast<Long>(pick(80)) - 40;
      searches.emplace_back(pattern, pick(2) == 0 ? at - toSeam : static_cast<Long>(pick(bytes.size() + 2)) - 1);
    }
    const Int16 file = Open(bytes);
    for (const auto& [pattern, offset] : searches) {
      const bool noCase = pick(2) == 0;
      const std::string edges = pick(3) == 0 ? kDelimiters : "";
      const Long want = Expected(bytes, offset, pattern, noCase, edges);
      SCOPED_TRACE("round " + std::to_string(round) + " pattern \"" + pattern + "\" from " + std::to_string(offset));
      ASSERT_EQ(LocateInText(file, offset, pattern, noCase ? kTrue : kFalse, edges), want);
      if (want >= 0) ++found;
    }
  }
  EXPECT_GT(found, 80) << "the cases find something";
}

}  // namespace
