// faxfile.h - an output file of the hand-over read back: its control lines
// give the job's fields, what follows them is the document.  A collected file
// holds several jobs to one number, each after the expanded separator line.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "formats/macros.h"

struct FaxSettings;

namespace bridge {

// The fields in the order of the macros (kMacroOrder); code page 437,
// trimmed as the hand-over put them in.
using JobFields = MacroValues;
inline constexpr std::size_t kFieldCount = kMacroCount;
inline constexpr std::size_t kFax = MacroPlace(kFaxField);
inline constexpr std::size_t kShortName = MacroPlace(kShortNameField);

struct Templates {
  std::array<std::string, 6> controlLines;  // trimmed
  std::string separator;                    // trimmed
  bool collect = false;
  bool operator==(const Templates&) const = default;
};

Templates TemplatesOf(const FaxSettings& settings);
// True when some control line names #FAX: without it no number can be read.
bool NamesTheNumber(const Templates& templates);

// One job of a file: its fields and its document, bytes [begin, end).
struct FaxPart {
  JobFields fields;
  std::size_t begin = 0;
  std::size_t end = 0;
};

// The jobs of a file read through the templates; false with the reason
// when it does not begin with control lines that the templates can have
// made, or when they can have made it from more than one set of fields.
bool ReadFaxFile(const std::string& bytes, const Templates& templates, std::vector<FaxPart>& parts, std::string& why);

// The jobs of a file as its job file (the text of NNNNNNNN.JOB) gives them;
// false with the reason when the job file does not describe this file.
bool ReadFaxFileWithJobFile(const std::string& bytes, const std::string& jobFile, std::vector<FaxPart>& parts,
                            std::string& why);

}  // namespace bridge
