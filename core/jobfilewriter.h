// jobfilewriter.h - the hand-over's side of the job file NNNNNNNN.JOB
// (formats/jobfile.h): the jobs of each group noted as they are written into
// its file, and the job file given its name beside the output file before
// that gets its FAX name, replaced together with it when a later run joins
// that file.
#pragma once

#include "formats/jobfile.h"
#include "formats/jobrecord.h"
#include "rtlib/rtlib.h"

// A job was written completely into the group's file (its unfinished
// name): its lead (separator and control lines) from leadStart, its
// document from documentStart up to end.  A job in a file of
// another name begins a new group.
void NoteJobInFile(const JobRecord& job, const Text& file, Long leadStart, Long documentStart, Long end);
// Gives the finished group file tempName its FAX name in dir, the job file
// beside it first; 0 or an error number, with nothing published then.
Int16 PublishWithJobFile(const Text& tempName, const Text& dir, const Text& extension, Text& name);
// The group's file takes the place of the earlier file of its group, which
// the caller has taken away under a name of its own: the job file is
// replaced first.  0 or an error number, with the earlier job file back.
Int16 ReplaceWithJobFile(const Text& tempName, const Text& name);
