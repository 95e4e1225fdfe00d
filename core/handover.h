// handover.h - jobs become output files for the fax program, and the envelope
// file is brought up to date when the job list ends.
#pragma once

#include "rtlib/rtlib.h"

// Raised (-1) once a job was deleted, or a fax number edited or a job
// transmitted; they stay raised for the program run and make the end of
// every later job list rewrite the envelope file.
extern Int16 EnvelopeDeletions;
extern Int16 EnvelopeEdits;

// Kept for the program run by WriteFaxFile.
extern Text LastGroupKey;
extern Text LastFaxFile;

void ReplaceAll(Text& text, const Text& search, const Text& replacement);
Text ExpandMacros(const Text& text);
Int16 WriteFaxFile(const Text& groupKey);
void WriteBackEnvelope();
