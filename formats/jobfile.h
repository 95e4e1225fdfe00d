// jobfile.h - the job file NNNNNNNN.JOB beside an output file NNNNNNNN.FAX:
// every field of each job the output file holds and where its document
// lies, so that the fax program need not read them back from the control
// lines, where a short name that begins with digits cannot be told from the
// end of the number.  The output file itself stays as it was.
//
// The file is text in code page 437, lines ended by CR LF, one "key value"
// each; a reader passes over keys it does not know:
//   size 1234            the output file's length in bytes
//   job                  begins the next job, in the order of the file
//   fax 0221 445566      the fields as the macros gave them, trimmed, in the
//   tln 002              order of the macros (macros.h), each under its
//   dat 221226           field's name (envelopeline.h)
//   kbez 4 Pfoten Tierarzt
//   mdt 001
//   zeit 10:00
//   document 57 1234     the job's document: the bytes from 57 up to 1234
//
// The hand-over writes it, pushes it to the disk and gives it its name
// before the output file gets its FAX name, and replaces it together with
// the output file when a later run joins that file; the fax program reads
// it.
#pragma once

#include <vector>

#include "formats/macros.h"
#include "rtlib/rtlib.h"

// The fields as the macros give them, in kMacroOrder.
using JobFileFields = MacroValues;

struct JobFileJob {
  JobFileFields fields;
  Long document = 0;  // the first byte of the job's document
  Long end = 0;       // the byte after its last
  bool operator==(const JobFileJob&) const = default;
};

struct JobFileContent {
  Long size = 0;
  std::vector<JobFileJob> jobs;
  bool operator==(const JobFileContent&) const = default;
};

inline const Text kJobFileExtension = "JOB";
// The job file until it gets its name: the group's unfinished file's name
// with this extension, which the fax program never takes.
inline const Text kUnfinishedJobFileExtension = "JTM";
Text UnfinishedJobFileNameOf(const Text& groupFile);

// The job file's name for an output file's name: its extension replaced by
// JOB, in the letter case the extension has ("x.fax" gives "x.job").
Text JobFileNameOf(const Text& faxName);

Text JobFileText(const JobFileContent& content);
// false with the reason when the text is no job file or does not describe
// a file of whole jobs one after the other.
bool ReadJobFileText(const Text& text, JobFileContent& content, Text& why);
