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
//   fax 0221 445566      the fields as the macros gave them, trimmed:
//   tln 002              #FAX, #TLN, #DAT, #KBEZ, #MDT, #ZEIT
//   dat 221226
//   kbez 4 Pfoten Tierarzt
//   mdt 001
//   zeit 10:00
//   document 57 1234     the job's document: the bytes from 57 up to 1234
//
// The hand-over writes it, pushes it to the disk and gives it its name
// before the output file gets its FAX name, and replaces it together with
// the output file when a later run joins that file.  This module needs only
// the library's files and texts, so the fax program links it alone.
#pragma once

#include <array>
#include <vector>

#include "rtlib/rtlib.h"

struct JobRecord;

// The fields in the order of the macros #FAX, #TLN, #DAT, #KBEZ, #MDT, #ZEIT.
inline constexpr std::size_t kJobFileFields = 6;
using JobFileFields = std::array<Text, kJobFileFields>;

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

// The hand-over's side.  A job was written completely into the group's file
// (its unfinished name): its lead (separator and control lines) from
// leadStart, its document from documentStart up to end.  A job in a file of
// another name begins a new group.
void NoteJobInFile(const JobRecord& job, const Text& file, Long leadStart, Long documentStart, Long end);
// Gives the finished group file tempName its FAX name in dir, the job file
// beside it first; 0 or an error number, with nothing published then.
Int16 PublishWithJobFile(const Text& tempName, const Text& dir, const Text& extension, Text& name);
// The group's file takes the place of the earlier file of its group, which
// the caller has taken away under a name of its own: the job file is
// replaced first.  0 or an error number, with the earlier job file back.
Int16 ReplaceWithJobFile(const Text& tempName, const Text& name);
