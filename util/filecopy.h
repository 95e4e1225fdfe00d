// filecopy.h - FILECOPY: copies a file, with the platform's failures turned
// into the program's error numbers and a retry question.
#pragma once

#include "rtlib/rtlib.h"

void CopyFile(const Text& source, const Text& destination, Int16 quiet, Int16& errorNumber);
// status out: 0 nothing attempted, 1 stopped at the source, 2 the destination stage was reached.
void CopyFileData(const Text& source, const Text& destination, Text& buffer, Int16& status);
Int16 DosErrorOccurred();
Int16 DosErrorNumber();

// Test seam: when not negative, the copy's writes come up short once this
// many bytes of the destination have been written, as on a full disk; for
// machines where a small file system cannot be mounted for the test.
extern long long CopyShortWriteAfter;
