// The library's text operations on code page 437 texts.
#include <gtest/gtest.h>

#include "rtlib/rtlib.h"

namespace {

TEST(RuntimeTexts, TrimRemovesOnlyOuterBlanks) {
  EXPECT_EQ(Trim("  a b  "), "a b");
  EXPECT_EQ(Trim("    "), "");
  EXPECT_EQ(Trim(""), "");
  EXPECT_EQ(Trim("\tx "), "\tx");  // blanks only
}

TEST(RuntimeTexts, UpperCaseFoldsLettersOfTheCodePage) {
  struct Case {
    Text in, out;
  };
  const Case cases[] = {
      {"abc xyz 09", "ABC XYZ 09"},
      {"M\x81ller", "M\x9ALLER"},                        // ü -> Ü
      {"\x84\x94\x81", "\x8E\x99\x9A"},                  // ä ö ü
      {"\x82\x86\x91\x87\xA4", "\x90\x8F\x92\x80\xA5"},  // é å æ ç ñ
                                                         // clang-format off
      {"Stra\xE1" "e", "STRA\xE1" "E"},                  // ß has no capital: unchanged
      {"\x8E\x99\x9A", "\x8E\x99\x9A"},                  // capitals stay
                                                         // clang-format on
  };
  for (const auto& c : cases) EXPECT_EQ(UpperCase(c.in), c.out) << c.in;
}

TEST(RuntimeTexts, PadTextPadsAndCuts) {
  EXPECT_EQ(PadText("ENVELOP", 8), "ENVELOP ");
  EXPECT_EQ(PadText("FAXENVLPX", 8), "FAXENVLP");
  EXPECT_EQ(PadText("", 3), "   ");
  EXPECT_EQ(PadText("abc", 0), "");
  EXPECT_EQ(PadText("abc", -4), "");
}

TEST(RuntimeTexts, LocateFindsFirstMatchAtOrAfterStart) {
  struct Case {
    Long start;
    Text text, pattern;
    Long want;
  };
  const Case cases[] = {
      {1, "abcabc", "bc", 2},  {3, "abcabc", "bc", 5},
      {6, "abcabc", "bc", 0},  {0, "abcabc", "ab", 1},   // a start below 1 counts as 1
      {-5, "abcabc", "ab", 1}, {1, "abcabc", "a?c", 1},  // "?" stands for any one character
      {2, "abcaXc", "a?c", 4}, {1, "ab", "???", 0},      // longer than the text
      {1, "abc", "", 0},                                 // nothing is found nowhere
      {1, "abc", "C", 0},                                // exact case
      {9, "abc", "a", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LocateText(c.start, c.text, c.pattern), c.want) << c.text << " / " << c.pattern << " from " << c.start;
  }
}

TEST(RuntimeTexts, LocateNoCaseFoldsBothSidesIncludingUmlauts) {
  EXPECT_EQ(LocateTextNoCase(1, "Hallo WELT", "welt"), 7);
  EXPECT_EQ(LocateTextNoCase(1, "M\x81LLER", "m\x9Aller"), 1);
  // clang-format off
  EXPECT_EQ(LocateTextNoCase(1, "Gr\x94\xE1" "e", "GR\x99?E"), 1);
  // clang-format on
  EXPECT_EQ(LocateTextNoCase(2, "abAB", "ab"), 3);
  EXPECT_EQ(LocateTextNoCase(1, "abc", "x"), 0);
}

TEST(RuntimeTexts, LocateBackwardFindsLastMatchBeginningAtOrBeforeStart) {
  struct Case {
    Long start;
    Text text, pattern;
    Long want;
  };
  const Case cases[] = {
      {6, "abcabc", "bc", 5}, {4, "abcabc", "bc", 2},   {5, "abcabc", "bc", 5},  // a match may begin exactly at start
      {1, "abcabc", "bc", 0}, {100, "abcabc", "ab", 4},                          // start beyond the text: from its end
      {6, "abcabc", "?c", 5}, {0, "abcabc", "a", 0},    {3, "abc", "", 0},      {3, "ab", "abc", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LocateTextBackward(c.start, c.text, c.pattern), c.want)
        << c.text << " / " << c.pattern << " from " << c.start;
  }
}

TEST(RuntimeTexts, SortTextsByUnsignedBytesOnlyTheCountedEntries) {
  std::vector<Text> texts = {"(010) B", "(002) A", "\x84rger", "zebra", "(001) C", "untouched"};
  SortTexts(texts, 5, 0);
  EXPECT_EQ(texts, (std::vector<Text>{"(001) C", "(002) A", "(010) B", "zebra", "\x84rger", "untouched"}));
  SortTexts(texts, 5, 1);
  EXPECT_EQ(texts, (std::vector<Text>{"\x84rger", "zebra", "(010) B", "(002) A", "(001) C", "untouched"}));
  std::vector<Text> few = {"b", "a"};
  SortTexts(few, 10, 0);  // a count beyond the array stops at its end
  EXPECT_EQ(few, (std::vector<Text>{"a", "b"}));
}

}  // namespace
