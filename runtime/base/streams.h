// streams.h - the buffers of the sequential numbers: input (2) reads 64 KiB
// at a time, output (3) collects 64 KiB before writing.
#pragma once

#include "rtlib/rtlib.h"
#include "runtime/base/filetable.h"

namespace runtime {

// Writes what a sequential output has collected.  0 or an error number.
Int16 FlushOutput(OpenEntry& entry);
// Gives up the read-ahead of a sequential input; the next read fetches anew.
void DropInput(OpenEntry& entry);

}  // namespace runtime
