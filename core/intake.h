// intake.h - the envelope file ENVELOP.FAX and the intake of its jobs into
// the job store.  This module owns the envelope line format: the reader
// accepts more than the writer produces.
#pragma once

#include <array>

#include "core/jobstore.h"
#include "rtlib/rtlib.h"

using EnvelopeFields = std::array<Text, 7>;  // document, fax, short name, date, time, subscriber, client

extern Int16 EnvelopeFile;

Text EnvelopePath();           // trimmed EnvelopeDir + "ENVELOP" + ".FAX"
Text EnvelopeClaimName();      // "ENVELOP" padded to 8

Int16 ImportJobs();
// True after an intake that failed and has told the operator why: the main
// loop then adds no message of its own.
bool IntakeFailureShown();
Int16 ReadEnvelopeLine(JobRecord& record);
// The next job's seven fields from the open envelope file, by the reading
// rules; false at the end of the file, on a read error, or when the file ends
// inside a job's fields.
bool ReadEnvelopeFields(EnvelopeFields& fields);
// One line as the write-back writes it: each field quoted, single commas, no
// CR LF (the caller adds it).
Text EnvelopeLineText(const EnvelopeFields& fields);
Int16 OpenEnvelope();
// True when the last OpenEnvelope failed because the envelope file's claim
// was refused; the library's message has told the operator why.
Int16 EnvelopeClaimRefused();
void CloseEnvelope();
