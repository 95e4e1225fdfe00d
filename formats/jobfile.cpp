// jobfile.cpp - the job file's form.
#include "formats/jobfile.h"

#include <cstdlib>

namespace {

// Converts JobFileContent to the job file's text and back, and derives the file names. JobFileText
// writes what it is given without checking it; ReadJobFileText first takes the lines apart and
// then checks that the jobs' byte ranges fit the size. Both take the field keys from KeyOf, so a
// field renamed in kEnvelopeFields is written and recognised under the new name alike.
const Text kLineEnd = "\r\n";

// A field's key: its name in the fields' table.
const char* KeyOf(std::size_t macroPlace) { return kEnvelopeFields[kMacroOrder[macroPlace]].name; }

// At most ten digits keep strtoll clear of overflow, and the test after it refuses anything above
// 2147483647. A sign or blank fails too, and value then keeps what it held.
bool ParseNumber(const Text& text, Long& value) {
  if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != Text::npos) return false;
  const long long v = std::strtoll(text.c_str(), nullptr, 10);
  if (v > 0x7FFFFFFF) return false;
  value = static_cast<Long>(v);
  return true;
}

}  // namespace

Text JobFileNameOf(const Text& faxName) {
  const auto dot = faxName.rfind('.');
  const auto separator = faxName.find_last_of("\\/:");
  // A dot before the last separator belongs to a directory: "A.B\X" has no extension and keeps its
  // whole name as stem.
  const bool hasExtension = dot != Text::npos && (separator == Text::npos || dot > separator);
  const Text stem = hasExtension ? faxName.substr(0, dot) : faxName;
  const Text ext = hasExtension ? faxName.substr(dot + 1) : Text();
  // One small letter is enough: "x.Fax" gives "x.job".
  const bool small = !ext.empty() && ext.find_first_of("abcdefghijklmnopqrstuvwxyz") != Text::npos;
  Text job = kJobFileExtension;
  if (small) {
    for (char& c : job) c = static_cast<char>(c - 'A' + 'a');
  }
  return stem + "." + job;
}

Text UnfinishedJobFileNameOf(const Text& groupFile) {
  const auto dot = groupFile.rfind('.');
  const auto separator = groupFile.find_last_of("\\/:");
  const bool hasExtension = dot != Text::npos && (separator == Text::npos || dot > separator);
  return (hasExtension ? groupFile.substr(0, dot) : groupFile) + "." + kUnfinishedJobFileExtension;
}

Text JobFileText(const JobFileContent& content) {
  Text text = "size " + std::to_string(content.size) + kLineEnd;
  for (const JobFileJob& job : content.jobs) {
    text += "job" + kLineEnd;
    for (std::size_t f = 0; f < kMacroCount; ++f) text += KeyOf(f) + (" " + job.fields[f]) + kLineEnd;
    text += "document " + std::to_string(job.document) + " " + std::to_string(job.end) + kLineEnd;
  }
  return text;
}

bool ReadJobFileText(const Text& text, JobFileContent& content, Text& why) {
  content = JobFileContent{};
  bool sized = false;
  // Runs beside content.jobs, one flag a job, so a job without a document line is caught below.
  std::vector<bool> placed;
  for (std::size_t at = 0; at < text.size();) {
    auto end = text.find('\n', at);
    if (end == Text::npos) end = text.size();
    Text line = text.substr(at, end - at);
    at = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    const auto blank = line.find(' ');
    const Text key = line.substr(0, blank);
    const Text value = blank == Text::npos ? Text() : line.substr(blank + 1);
    if (key == "size") {
      sized = ParseNumber(value, content.size);
      // Leaves sized false, so the check after the loop refuses the text even when an earlier size
      // line was good.
      if (!sized) break;
    } else if (key == "job") {
      content.jobs.emplace_back();
      placed.push_back(false);
    } else if (key == "document") {
      const auto space = value.find(' ');
      if (content.jobs.empty() || space == Text::npos ||
          !ParseNumber(value.substr(0, space), content.jobs.back().document) ||
          !ParseNumber(value.substr(space + 1), content.jobs.back().end)) {
        why = "the job file has a bad line \"" + line + "\"";
        return false;
      }
      placed.back() = true;
    } else {
      for (std::size_t f = 0; f < kMacroCount; ++f) {
        if (key == KeyOf(f) && !content.jobs.empty()) content.jobs.back().fields[f] = value;
      }
    }
  }
  if (!sized) {
    why = "the job file gives no size";
    return false;
  }
  if (content.jobs.empty()) {
    why = "the job file names no job";
    return false;
  }
  Long previousEnd = 0;
  for (std::size_t i = 0; i < content.jobs.size(); ++i) {
    const JobFileJob& job = content.jobs[i];
    // Bytes between one job's end and the next document may stand, an overlap may not: after an
    // end of 1234 a document at 1291 passes, one at 1200 fails.
    if (!placed[i] || job.document < previousEnd || job.end < job.document || job.end > content.size) {
      why = "the job file does not place job " + std::to_string(i + 1) + " in the file";
      return false;
    }
    previousEnd = job.end;
  }
  if (previousEnd != content.size) {
    why = "the job file's jobs end at byte " + std::to_string(previousEnd) + " of " + std::to_string(content.size);
    return false;
  }
  return true;
}
