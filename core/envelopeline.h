// envelopeline.h - the envelope file's name, its claim and the form of the
// lines written into it.  The spooler's write-back and faxsubmit write jobs
// through these and nothing else, so that a line appended from a script
// reads back exactly as one the spooler wrote; faxsubmit links this module
// without the rest of the program.
#pragma once

#include <array>
#include <string_view>

#include "rtlib/rtlib.h"

using EnvelopeFields = std::array<Text, 7>;  // document, fax, short name, date, time, subscriber, client

Text EnvelopePath();       // trimmed EnvelopeDir + "ENVELOP" + ".FAX"
Text EnvelopeClaimName();  // "ENVELOP" padded to 8

// One line as the write-back writes it: each field quoted, single commas, no
// CR LF (the caller adds it).
Text EnvelopeLineText(const EnvelopeFields& fields);
// One field of such a line.
Text EnvelopeFieldText(const Text& field);

// Whether a fax number can be dialled as it stands: digits, blanks and the
// separators + - / ( ), with at least one digit.  Anything else (a letter,
// the "@" after which sendfax dials something else, a comma) makes it a
// number no fax program should be given.  The number without the sent mark:
// a caller holding the envelope field drops its one leading "!" first, as
// the intake does; a "!" anywhere else is not dialable.
bool FaxNumberIsDialable(std::string_view number);

// The station's own rule, for the numbers the operator edits in the job list
// and the jobs it hands over: at least one digit.  The fax program that
// takes the station's output files may know dial strings of its own (pauses,
// a line's prefix), so that nothing more is asked of a number there; one
// without any digit reaches no one.
bool FaxNumberHoldsADigit(std::string_view number);
