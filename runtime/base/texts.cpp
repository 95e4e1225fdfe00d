// texts.cpp - the library's text operations on code page 437 texts: trimming,
// upper case (with the accented letters the code page has in both cases),
// padding, searching with "?" as a one-character wildcard, sorting.
#include <algorithm>
#include <array>
#include <cstdint>

#include "rtlib/rtlib.h"

namespace {

// Upper case for every byte: a-z, and the code page's lower-case letters
// that have an upper-case partner in it (ä ö ü é å æ ç ñ).  Letters without
// one (ß, â, ê, ...) stay as they are.
constexpr std::array<std::uint8_t, 256> MakeUpperTable() {
  std::array<std::uint8_t, 256> table{};
  for (int i = 0; i < 256; ++i) table[i] = static_cast<std::uint8_t>(i);
  for (int c = 'a'; c <= 'z'; ++c) table[c] = static_cast<std::uint8_t>(c - 'a' + 'A');
  table[0x84] = 0x8E;  // ä
  table[0x94] = 0x99;  // ö
  table[0x81] = 0x9A;  // ü
  table[0x82] = 0x90;  // é
  table[0x86] = 0x8F;  // å
  table[0x91] = 0x92;  // æ
  table[0x87] = 0x80;  // ç
  table[0xA4] = 0xA5;  // ñ
  return table;
}

constexpr std::array<std::uint8_t, 256> kUpper = MakeUpperTable();

}  // namespace

char UpperChar(char ch) { return static_cast<char>(kUpper[static_cast<std::uint8_t>(ch)]); }

namespace {

bool MatchesAt(const Text& text, std::size_t at, const Text& pattern) {
  for (std::size_t k = 0; k < pattern.size(); ++k) {
    if (pattern[k] != '?' && pattern[k] != text[at + k]) return false;
  }
  return true;
}

// First position (from 1) at or after start where pattern stands; 0 if none.
// An empty pattern is found nowhere: a search for nothing must not report a
// hit that a caller would step over forever.
Long FindForward(Long start, const Text& text, const Text& pattern) {
  if (pattern.empty() || pattern.size() > text.size()) return 0;
  const std::size_t lastStart = text.size() - pattern.size();
  std::size_t at = start < 1 ? 0 : static_cast<std::size_t>(start) - 1;
  for (; at <= lastStart; ++at) {
    if (MatchesAt(text, at, pattern)) return static_cast<Long>(at + 1);
  }
  return 0;
}

}  // namespace

Text Trim(const Text& text) {
  const auto first = text.find_first_not_of(' ');
  if (first == Text::npos) return {};
  const auto last = text.find_last_not_of(' ');
  return text.substr(first, last - first + 1);
}

Text UpperCase(const Text& text) {
  Text result = text;
  for (char& ch : result) ch = UpperChar(ch);
  return result;
}

Text PadText(const Text& text, Int16 width) {
  const std::size_t size = width < 0 ? 0 : static_cast<std::size_t>(width);
  Text result = text.substr(0, size);
  result.resize(size, ' ');
  return result;
}

Long LocateText(Long start, const Text& text, const Text& pattern) { return FindForward(start, text, pattern); }

Long LocateTextNoCase(Long start, const Text& text, const Text& pattern) {
  return FindForward(start, UpperCase(text), UpperCase(pattern));
}

Long LocateTextBackward(Long start, const Text& text, const Text& pattern) {
  if (start < 1 || pattern.empty() || pattern.size() > text.size()) return 0;
  std::size_t at = std::min(static_cast<std::size_t>(start) - 1, text.size() - pattern.size());
  for (;; --at) {
    if (MatchesAt(text, at, pattern)) return static_cast<Long>(at + 1);
    if (at == 0) return 0;
  }
}

void SortTexts(std::vector<Text>& texts, Int16 count, Int16 mode) {
  if (count < 2) return;
  const auto end = texts.begin() + std::min<std::size_t>(static_cast<std::size_t>(count), texts.size());
  // std::string compares its bytes as unsigned characters: umlauts after z.
  if (mode == 0) {
    std::stable_sort(texts.begin(), end);
  } else {
    std::stable_sort(texts.begin(), end, [](const Text& a, const Text& b) { return b < a; });
  }
}
