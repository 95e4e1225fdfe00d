// intakeparts.h - a large envelope file read in parts, each by a thread of
// its own, with the reading rules unchanged: a part's start is only a guess
// (just past a line end), and a part that did not begin where the one before
// it ended is read again from there, so the jobs and their line numbers are
// the ones one reading finds.
#pragma once

#include <cstddef>
#include <optional>

#include "rtlib/rtlib.h"

// How the intake shares a large envelope file among threads, each reading a
// part of it; a test seam, and what the last intakes did.
struct IntakePartsSetting {
  Long from = 2 * 1024 * 1024;  // the file size from which it is read in parts
  std::size_t parts = 0;        // how many; 0: one per core, at most four
  long readInParts = 0;         // intakes that read their file in parts
  long readAgain = 0;           // parts read a second time, from where the part before ended
};
extern IntakePartsSetting IntakeParts;

// The open envelope file's jobs in parts, handed to the store build, when
// the build takes parts and the file is large enough: 0 or the store's error
// number; nothing when the jobs must be read one after the other (then
// nothing of the file or the store has changed).
std::optional<Int16> ReadMatchingJobsInParts();
