// nextfreenumber.h - APP000, the next free value of a numeric key of a keyed
// data file: the highest existing number that begins with the typed digits,
// plus one.
#pragma once

#include "rtlib/rtlib.h"

// prefix + the number right-aligned with leading zeros to keyLength
// characters; prefix + "9..." when no number fits; "" when the file cannot be
// read, its lock cannot be taken or no number can be claimed (a message
// said why).  fileNumber 0: the file is opened (and closed) here by its name
// in the data directory.
Text NextFreeNumber(Int16 keyPosition, Int16 keyLength, const Text& fileName, Int16 recordLength, Int16 fileNumber,
                    const Text& prefix, const Text& typedText);
