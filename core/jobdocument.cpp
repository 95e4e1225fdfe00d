// jobdocument.cpp - the current job's document, for the hand-over and the
// fax view alike, so that both look in the same place and name it alike.
#include "core/jobdocument.h"

#include "core/jobstore.h"

Text DocumentOfJob() { return OnCurrentDrive(Trim(TextOf(JobBuffer.DocumentPath))); }

void ShowDocumentNotOpened(const Text& document) {
  // clang-format off
  ShowMessageAt("Fehler beim \x99" "ffnen der FAX - Eingabedatei#" + document, 0, 0, -1);
  // clang-format on
}
