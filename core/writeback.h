// writeback.h - ENVELOP.FAX brought up to date from the job store when the
// job list ends (writeback.cpp); the takeover of a killed station's store
// uses it too.
#pragma once

#include "rtlib/rtlib.h"

// Raised (-1) once a job was deleted, or a fax number edited or a job
// transmitted; they stay raised for the program run and make the end of
// every later job list rewrite the envelope file.
extern Int16 EnvelopeDeletions;
extern Int16 EnvelopeEdits;

// True when ENVELOP.FAX holds what the store changed: written back, or
// nothing to write back; false when the file was left as it was.
Int16 WriteBackEnvelope();
// After a WriteBackEnvelope that wrote nothing: true when that was because
// the store no longer matches the file (another program took lines out or
// put them in), so that writing it back later would change nothing either;
// false when something stood in the way (a claim, a read, a write, the copy).
bool WriteBackFoundFileChanged();
