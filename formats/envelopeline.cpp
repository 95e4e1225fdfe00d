// envelopeline.cpp - the envelope file's name and the lines written into it.
#include "formats/envelopeline.h"

#include <cstddef>

namespace {

constexpr char kEndOfText = 0x1A;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }

}  // namespace

Text EnvelopePath() { return Trim(Shared.EnvelopeDir) + "ENVELOP" + ".FAX"; }

Text EnvelopeClaimName() { return PadText("ENVELOP", 8); }

// A field is written bare only when quotes would break it: it holds a double
// quote (no reader could find its end inside quotes) and nothing a bare
// field loses (a comma, a quote or blank at its start, a blank at its end).
// A field that holds both a quote and a comma cannot be written either way;
// its quotes become apostrophes.  A line end would split the job and an end
// mark would be passed over, so they become blanks.  None of this touches a
// field as the reader gives it: only a fax number the operator typed can
// need it.
Text EnvelopeFieldText(const Text& field) {
  Text clean = field;
  for (char& c : clean) {
    if (IsLineEnd(c) || c == kEndOfText) c = ' ';
  }
  if (clean.find('"') == Text::npos) return "\"" + clean + "\"";
  const bool bareKeepsIt =
      clean.find(',') == Text::npos && clean.front() != '"' && !IsBlank(clean.front()) && !IsBlank(clean.back());
  if (bareKeepsIt) return clean;
  for (char& c : clean) {
    if (c == '"') c = '\'';
  }
  return "\"" + clean + "\"";
}

Text EnvelopeLineText(const EnvelopeFields& fields) {
  Text line;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) line += ',';
    line += EnvelopeFieldText(fields[i]);
  }
  return line;
}

bool FaxNumberIsDialable(std::string_view number) {
  bool anyDigit = false;
  for (const char c : number) {
    if (c >= '0' && c <= '9') {
      anyDigit = true;
    } else if (c != ' ' && c != '+' && c != '-' && c != '/' && c != '(' && c != ')') {
      return false;
    }
  }
  return anyDigit;
}

bool FaxNumberHoldsADigit(std::string_view number) {
  for (const char c : number) {
    if (c >= '0' && c <= '9') return true;
  }
  return false;
}
