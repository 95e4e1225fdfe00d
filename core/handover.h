// handover.h - jobs become output files for the fax program.
#pragma once

#include <functional>

#include "rtlib/rtlib.h"

// Kept for the program run by WriteFaxFile.
extern Text LastGroupKey;
extern Text LastFaxFile;

// The job in JobBuffer goes into the file of its group, which the fax program
// does not see until PublishFaxFile gives it its FAX name; a job to another
// number publishes the group before it.  made, when given, is called with the
// name of a new group's unfinished file once it exists and before anything
// goes into it: the job notes it on the disk, so that the file of a station
// killed while it is written is removed by the next intake.  true when the
// job was written.
Int16 WriteFaxFile(const Text& groupKey, const std::function<void(const Text& unfinished)>& made = {});
// true when a job with this key would join the group being built.
Int16 JoinsFaxGroup(const Text& groupKey);
// What the caller does at two moments of a group's publishing.  before:
// the group's jobs note the names of its unfinished file and of the earlier
// file taken back for it (empty when none), on the disk, before anything the
// fax program could see changes; false stops the publishing.  givenUp: the
// group's file is about to go unpublished after all: the notes are cleared.
// The file keeps its unfinished name to the end, even when only this run's
// jobs are kept in it.
// A station killed in between is settled by the next intake from the output
// path (recovery.cpp).
struct PublishNotes {
  std::function<bool(const Text& unfinished, const Text& takenBack)> before;
  std::function<void()> givenUp;
};
// Ends the group: its file gets its FAX name.  true when done or when no
// group is being built; false after the message, with the group's file gone
// (its jobs were not handed over) and an earlier file it joined as it was.
Int16 PublishFaxFile(const PublishNotes& notes = {});
