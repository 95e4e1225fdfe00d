// filecopy.h - FILECOPY: copies a file, with the platform's failures turned
// into the program's error numbers and a retry question.
#pragma once

#include <cstddef>

#include "rtlib/rtlib.h"

void CopyFile(const Text& source, const Text& destination, Int16 quiet, Int16& errorNumber);
// status out: 0 nothing attempted, 1 stopped at the source, 2 the destination stage was reached.
void CopyFileData(const Text& source, const Text& destination, Text& buffer, Int16& status);
// Removes the temporary files that copies to destination's directory left
// when they were killed (regular files named ~CPYxxxxxxxx.TMP only).  The
// caller holds the claim under which every such copy runs, so none is live.
void RemoveStaleCopies(const Text& destination);
// The copy of a file that is being written: the bytes go straight into the
// new file beside destination as they are made, and FinishReplacement puts it
// in destination's place as CopyFile would have put a copy of source there
// (same checks, permissions, owner, source's time stamp, pushed to the disk,
// one rename).  Quiet: on any failure the new file is removed and false
// returned, and the caller copies source with CopyFile, which reports what
// went wrong.  Nothing is begun when CopyPrecheck rules the copy out.  One
// replacement at a time.
bool BeginReplacement(const Text& source, const Text& destination);
bool WriteReplacement(const char* data, std::size_t size);
bool FinishReplacement(const Text& source);
void AbandonReplacement();
Int16 DosErrorOccurred();
Int16 DosErrorNumber();

// Test seam: when not negative, the copy's writes come up short once this
// many bytes of the destination have been written, as on a full disk; for
// machines where a small file system cannot be mounted for the test.
extern long long CopyShortWriteAfter;
