// envelopeline.h - the envelope file's name, its claim and the form of the
// lines written into it.  The spooler's write-back and faxsubmit write jobs
// through these and nothing else, so that a line appended from a script
// reads back exactly as one the spooler wrote; faxsubmit links this module
// without the rest of the program.
#pragma once

#include <array>

#include "rtlib/rtlib.h"

using EnvelopeFields = std::array<Text, 7>;  // document, fax, short name, date, time, subscriber, client

Text EnvelopePath();       // trimmed EnvelopeDir + "ENVELOP" + ".FAX"
Text EnvelopeClaimName();  // "ENVELOP" padded to 8

// One line as the write-back writes it: each field quoted, single commas, no
// CR LF (the caller adds it).
Text EnvelopeLineText(const EnvelopeFields& fields);
// One field of such a line.
Text EnvelopeFieldText(const Text& field);
