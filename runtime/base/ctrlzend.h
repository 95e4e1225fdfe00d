// ctrlzend.h - where the text of an open file ends: at its first Ctrl-Z (a
// DOS end-of-text mark) or with the file.  What has been seen of a file is
// remembered while it stays open and unchanged, so that the browse engine
// and the viewer's searches never read the file to its end again for a key.
#pragma once

#include <cstdint>

#include "rtlib/rtlib.h"

namespace runtime {

// [0, reach) is text; ends: the text ends at reach (a Ctrl-Z stands there or
// the file ends there).  Otherwise more text may follow.
struct TextExtent {
  Long reach = 0;
  bool ends = false;
};

// How far the text of the file behind fd is known to reach, after looking at
// least as far as atLeast (the bytes before it are read only once per open).
TextExtent TextExtentOf(int fd, Long atLeast);

// Bytes of the file behind fd read at offset, cut at the text's end; the
// number of text bytes, -1 on a read error.  What the read shows of the text
// is remembered.
Long ReadTextAt(int fd, Long offset, std::uint8_t* data, Long size);

// The descriptor is about to be closed, or the library has written to its
// file: what is known of the file is dropped.
void ForgetTextOf(int fd);

}  // namespace runtime
