// files.h - what the library's other parts need of the file table and the
// claims: the test reset, and the sort service's view of cached files.
#pragma once

#include <string>

namespace runtime {

// Writes back and closes every open file number (the end of a run or a test).
void CloseAllFiles();
// Releases every claim this process holds.
void ReleaseAllClaims();
// Writes back every buffered byte of the open numbers on this platform file
// and forgets their cached blocks, so that a change made to the file behind
// the table's back is seen by the next read.  Result 0 or an error number.
int SyncFileForOutsideChange(const std::string& hostPath);
// The record length of a number open for random access, 0 for any other.
long RecordLengthOf(short fileNumber);
// True when this process holds the claim on the lock file.
bool ClaimHeldHere(const std::string& lockPath);

// What a claim shows while it waits for another station's to end: the text,
// then "" when the wait is over.  The console installs the status line for it
// when it gets its backend; a tool without a console waits silently.
using ClaimWaitNotice = void (*)(const std::string& text);
void SetClaimWaitNotice(ClaimWaitNotice notice);

}  // namespace runtime
