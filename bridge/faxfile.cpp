// faxfile.cpp - an output file read back through the templates that made it.
//
// A template's macros become fields, its other characters must stand in the
// line as written; a template whose expansion can be empty may have left no
// line at all.  Where a line allows several readings (a short name with a
// comma before ", #FAX") every reading is tried.  Every reading is checked by
// expanding the templates again with the hand-over's own expansion: a file
// is only read as what the hand-over can have written, and only when it can
// have written it from one set of fields alone.  "#FAX #KBEZ" with a short
// name that begins with a digit has several: the bridge does not choose.
#include "bridge/faxfile.h"

#include <algorithm>
#include <string_view>

#include "bridge/log.h"
#include "formats/faxinst.h"
#include "formats/fixedtexts.h"
#include "formats/jobfile.h"

namespace bridge {
namespace {

// Control lines are at most 70 characters with a few fields put in; a line
// end further away than this is no control line's.
constexpr std::size_t kLongestControlLine = 1024;
constexpr char kEndMark = 0x1A;

// A macro of the templates: the field it stands for (its place in
// JobFields) and the most the record held of it.
struct Macro {
  const char* name;
  std::size_t field;
  std::size_t width;
};
const std::array<Macro, kFieldCount> kMacros = [] {
  std::array<Macro, kFieldCount> macros{};
  for (std::size_t f = 0; f < kFieldCount; ++f) {
    const EnvelopeFieldSpec& spec = kEnvelopeFields[kMacroOrder[f]];
    macros[f] = {spec.macro, f, spec.width};
  }
  return macros;
}();

struct Token {
  const Macro* macro = nullptr;  // null: literal text
  std::string text;
};
using Tokens = std::vector<Token>;

Tokens Tokenise(const std::string& line) {
  Tokens tokens;
  for (std::size_t at = 0; at < line.size();) {
    const Macro* found = nullptr;
    for (const Macro& m : kMacros) {
      if (line.compare(at, std::char_traits<char>::length(m.name), m.name) == 0) found = &m;
    }
    if (found != nullptr) {
      tokens.push_back({found, {}});
      at += std::char_traits<char>::length(found->name);
      continue;
    }
    if (tokens.empty() || tokens.back().macro != nullptr) tokens.push_back({});
    tokens.back().text += line[at++];
  }
  return tokens;
}

// Only macros and blanks: the line is left out when the fields are empty.
bool CanBeEmpty(const Tokens& tokens) {
  for (const Token& t : tokens) {
    if (t.macro == nullptr && t.text.find_first_not_of(' ') != std::string::npos) return false;
  }
  return true;
}

struct Binding {
  JobFields value;
  std::array<bool, kFieldCount> bound{};
};

// The line from pos to its CR LF, and where the next one begins.
bool LineAt(std::string_view bytes, std::size_t pos, std::string_view& line, std::size_t& next) {
  const std::string_view rest = bytes.substr(pos, kLongestControlLine);
  const auto end = rest.find("\r\n");
  if (end == std::string_view::npos) return false;
  line = rest.substr(0, end);
  next = pos + end + 2;
  return true;
}

// Matches tokens[ti] from its character ci on against line[pos..]; the
// blanks that trimming took off the line's ends are passed over.
template <class Next>
bool MatchFrom(const Tokens& tokens, std::size_t ti, std::size_t ci, std::string_view line, std::size_t pos, Binding& b,
               Next&& next) {
  if (ti == tokens.size()) return pos == line.size() && next(b);
  const Token& token = tokens[ti];
  if (token.macro == nullptr) {
    if (ci == token.text.size()) return MatchFrom(tokens, ti + 1, 0, line, pos, b, next);
    const char ch = token.text[ci];
    if (ch == ' ' && (pos == 0 || pos == line.size())) return MatchFrom(tokens, ti, ci + 1, line, pos, b, next);
    return pos < line.size() && line[pos] == ch && MatchFrom(tokens, ti, ci + 1, line, pos + 1, b, next);
  }
  const std::size_t f = token.macro->field;
  if (b.bound[f]) {
    const std::string& v = b.value[f];
    return line.substr(pos, v.size()) == v && MatchFrom(tokens, ti + 1, 0, line, pos + v.size(), b, next);
  }
  const std::size_t longest = std::min(token.macro->width, line.size() - pos);
  for (std::size_t len = longest + 1; len-- > 0;) {
    const std::string_view v = line.substr(pos, len);
    if (len > 0 && (v.front() == ' ' || v.back() == ' ')) continue;
    b.bound[f] = true;
    b.value[f] = std::string(v);
    if (MatchFrom(tokens, ti + 1, 0, line, pos + len, b, next)) return true;
  }
  b.bound[f] = false;
  b.value[f].clear();
  return false;
}

// The macros of a line that was left out are all empty.
template <class Next>
bool MatchLeftOut(const Tokens& tokens, Binding& b, Next&& next) {
  std::array<bool, kFieldCount> bound = b.bound;
  for (const Token& t : tokens) {
    if (t.macro == nullptr) continue;
    const std::size_t f = t.macro->field;
    if (b.bound[f] && !b.value[f].empty()) return false;
    b.bound[f] = true;
  }
  if (next(b)) return true;
  b.bound = bound;
  return false;
}

// One way to read a job's lead: its fields and where its document begins.
struct Reading {
  JobFields fields;
  std::size_t end = 0;
  bool operator==(const Reading&) const = default;
};

class Reader {
 public:
  Reader(std::string_view bytes, const Templates& templates) : bytes_(bytes), templates_(templates) {
    for (std::size_t k = 0; k < templates.controlLines.size(); ++k) {
      lines_[k] = Tokenise(templates.controlLines[k]);
      leftOut_[k] = CanBeEmpty(lines_[k]);
    }
    separator_ = Tokenise(templates.separator);
    separatorLeftOut_ = CanBeEmpty(separator_);
  }

  // The readings of a job's lead at pos, with withSeparator the separator
  // line first; the search stops at the second.
  std::vector<Reading> JobAt(std::size_t pos, bool withSeparator, Binding& b) {
    start_ = pos;
    withSeparator_ = withSeparator;
    readings_.clear();
    if (!withSeparator) {
      BlockFrom(0, pos, b);
      return readings_;
    }
    std::string_view line;
    std::size_t next = 0;
    const auto rest = [&](Binding& bb) { return BlockFrom(0, next, bb); };
    if (LineAt(bytes_, pos, line, next) && MatchFrom(separator_, 0, 0, line, 0, b, rest)) return readings_;
    next = pos;
    if (separatorLeftOut_) MatchLeftOut(separator_, b, rest);
    return readings_;
  }

 private:
  // true once two readings are found.
  bool BlockFrom(std::size_t k, std::size_t pos, Binding& b) {
    if (k == lines_.size()) {
      if (Expands(b.value, pos)) {
        const Reading r{b.value, pos};
        if (std::find(readings_.begin(), readings_.end(), r) == readings_.end()) readings_.push_back(r);
      }
      return readings_.size() > 1;
    }
    const auto rest = [&](std::size_t from) { return [&, from](Binding& bb) { return BlockFrom(k + 1, from, bb); }; };
    if (lines_[k].empty()) return BlockFrom(k + 1, pos, b);
    std::string_view line;
    std::size_t next = 0;
    if (LineAt(bytes_, pos, line, next) && MatchFrom(lines_[k], 0, 0, line, 0, b, rest(next))) return true;
    return leftOut_[k] && MatchLeftOut(lines_[k], b, rest(pos));
  }

  // The hand-over's expansion with these fields gives exactly the bytes
  // from the start of the lead to end.
  bool Expands(const JobFields& fields, std::size_t end) const {
    std::string lead;
    const auto add = [&](const std::string& templateLine) {
      const Text line = ExpandMacros(templateLine, fields);
      if (!line.empty()) lead += line + "\r\n";
    };
    if (withSeparator_) add(templates_.separator);
    for (const auto& line : templates_.controlLines) add(line);
    return bytes_.substr(start_, end - start_) == lead;
  }

  std::string_view bytes_;
  const Templates& templates_;
  std::array<Tokens, 6> lines_;
  std::array<bool, 6> leftOut_{};
  Tokens separator_;
  bool separatorLeftOut_ = false;
  std::size_t start_ = 0;
  bool withSeparator_ = false;
  std::vector<Reading> readings_;
};

const char* FieldName(std::size_t f) {
  switch (kMacroOrder[f]) {
    case kFaxField: return "number";
    case kSubscriberField: return "subscriber";
    case kDateField: return "date";
    case kShortNameField: return "short name";
    case kClientField: return "client";
    case kTimeField: return "time";
    case kDocumentField: break;
  }
  return "document";
}

// The fields in which two readings differ, each as the first and the second has it.
std::string Difference(const Reading& a, const Reading& b) {
  std::string one, other;
  for (std::size_t f = 0; f < kFieldCount; ++f) {
    if (a.fields[f] == b.fields[f]) continue;
    const std::string sep = one.empty() ? "" : " and ";
    one += sep + FieldName(f) + " " + Quoted(a.fields[f]);
    other += sep + FieldName(f) + " " + Quoted(b.fields[f]);
  }
  if (one.empty()) return "the document beginning at byte " + std::to_string(a.end) + " or " + std::to_string(b.end);
  return one + ", or " + other;
}

std::string Ambiguous(const std::vector<Reading>& readings) {
  return "the control lines can be read in more than one way (" + Difference(readings[0], readings[1]) +
         ") and no job file tells which the spooler wrote";
}

std::string FirstLine(std::string_view bytes) {
  const auto end = bytes.find_first_of("\r\n");
  return std::string(bytes.substr(0, std::min<std::size_t>(end, 60)));
}

}  // namespace

Templates TemplatesOf(const FaxSettings& settings) {
  Templates t;
  for (std::size_t k = 0; k < t.controlLines.size(); ++k) t.controlLines[k] = Trim(TextOf(settings.ControlLines[k]));
  t.separator = Trim(TextOf(settings.JobSeparator));
  t.collect = settings.CollectFaxes == 0;
  return t;
}

bool NamesTheNumber(const Templates& templates) {
  for (const auto& line : templates.controlLines) {
    if (line.find(kEnvelopeFields[kFaxField].macro) != std::string::npos) return true;
  }
  return false;
}

// The next job of a collected file begins at the start of a line (after a
// line feed, or after the end mark of a document that ends with one), to the
// same number.
bool ReadFaxFile(const std::string& bytes, const Templates& templates, std::vector<FaxPart>& parts, std::string& why) {
  parts.clear();
  Reader reader(bytes, templates);
  Binding first;
  const std::vector<Reading> leads = reader.JobAt(0, false, first);
  if (leads.empty()) {
    why =
        "the file does not begin with the control lines of FAXINST (its first line: " + Quoted(FirstLine(bytes)) + ")";
    return false;
  }
  if (leads.size() > 1) {
    why = Ambiguous(leads);
    return false;
  }
  parts.push_back({leads[0].fields, leads[0].end, bytes.size()});
  if (!templates.collect) return true;
  const bool sameNumber = NamesTheNumber(templates);
  for (std::size_t at = leads[0].end; at < bytes.size();) {
    Binding next;
    if (sameNumber) {
      next.value[kFax] = parts.front().fields[kFax];
      next.bound[kFax] = true;
    }
    const std::vector<Reading> lead = reader.JobAt(at, true, next);
    if (lead.size() > 1) {
      why = Ambiguous(lead);
      return false;
    }
    if (lead.size() == 1 && lead[0].end > at) {
      parts.back().end = at;
      parts.push_back({lead[0].fields, lead[0].end, bytes.size()});
      at = lead[0].end;
      continue;
    }
    const auto lineEnd = bytes.find_first_of(std::string("\n") + kEndMark, at);
    if (lineEnd == std::string::npos) break;
    at = lineEnd + 1;
  }
  return true;
}

bool ReadFaxFileWithJobFile(const std::string& bytes, const std::string& jobFile, std::vector<FaxPart>& parts,
                            std::string& why) {
  parts.clear();
  JobFileContent content;
  if (!ReadJobFileText(jobFile, content, why)) return false;
  if (content.size != static_cast<Long>(bytes.size())) {
    why = "the job file describes a file of " + std::to_string(content.size) + " bytes, the file has " +
          std::to_string(bytes.size());
    return false;
  }
  for (const JobFileJob& job : content.jobs) {
    FaxPart part;
    for (std::size_t f = 0; f < kFieldCount; ++f) part.fields[f] = job.fields[f];
    part.begin = static_cast<std::size_t>(job.document);
    part.end = static_cast<std::size_t>(job.end);
    parts.push_back(part);
  }
  return true;
}

}  // namespace bridge
