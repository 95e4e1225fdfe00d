// jobdocument.h - the document of the current job as the station looks for
// it, and the message that names one it cannot open.
#pragma once

#include "rtlib/rtlib.h"

// The document of the job in JobBuffer as the station looks for it: its
// trimmed path, on the current drive when it names no drive.
Text DocumentOfJob();

// "Fehler beim Öffnen der FAX - Eingabedatei" with the document's name on
// the line below, waiting for the operator.
void ShowDocumentNotOpened(const Text& document);
