// intake.h - the envelope file ENVELOP.FAX and the intake of its jobs into
// the job store.  This module owns the reading of envelope lines; the form
// they are written in is envelopeline.h's, and the reader accepts more than
// the writer produces.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "core/envelopereader.h"
#include "core/jobstore.h"
#include "formats/envelopeline.h"
#include "rtlib/rtlib.h"

// EnvelopeSpan, where a job's fields stand in the file, comes with the
// reading rules (envelopereader.h); EnvelopeFields with the line form
// (envelopeline.h).

extern Int16 EnvelopeFile;

Int16 ImportJobs();
// True after an intake that failed and has told the operator why: the main
// loop then adds no message of its own.
bool IntakeFailureShown();
Int16 ReadEnvelopeLine(JobRecord& record);
// The next job's seven fields from the open envelope file, by the reading
// rules; false at the end of the file, on a read error, or when the file ends
// inside a job's fields (the fields it has are filled, and so is the span).
bool ReadEnvelopeFields(EnvelopeFields& fields);
bool ReadEnvelopeFields(EnvelopeFields& fields, EnvelopeSpan& span);
// After ReadEnvelopeFields said false: true when a read error stopped it,
// false at the end of the file.
bool EnvelopeReadFailed();
Int16 OpenEnvelope();
// True when the last OpenEnvelope failed because the envelope file's claim
// was refused; the library's message has told the operator why.
Int16 EnvelopeClaimRefused();
void CloseEnvelope();
