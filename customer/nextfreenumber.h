// nextfreenumber.h - APP000, the next free value of a numeric key of a keyed
// data file: the highest existing number that begins with the typed digits,
// plus one, or the next after it that no record holds.
#pragma once

#include "rtlib/rtlib.h"

// prefix + the number right-aligned with leading zeros to keyLength
// characters: after the highest number that begins with the typed digits,
// else the lowest free one that begins with them; never one a live record
// holds or another station has claimed.  "" when the file cannot be read, its
// lock cannot be taken, no number can be claimed or every number that begins
// with the typed digits is taken (a message said why).  fileNumber 0: the
// file is opened (and closed) here by its name in the data directory.
Text NextFreeNumber(Int16 keyPosition, Int16 keyLength, const Text& fileName, Int16 recordLength, Int16 fileNumber,
                    const Text& prefix, const Text& typedText);
