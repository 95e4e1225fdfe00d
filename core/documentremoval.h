// documentremoval.h - which documents of deleted jobs the write-back may delete.
#pragma once

#include <vector>

#include "rtlib/rtlib.h"

// Deletes each of documents (names as the envelope lines give them, one
// without a drive letter on the current drive) that is a regular file of its
// own, inside its drive's directory with every link resolved: not a symbolic
// link, none of the spooler's own files (ENVELOP.FAX, FAXENVLP, FAXINST,
// tempCopy, the lock files of their directories), not in an output directory
// of the settings, and not the file any name of stillNamed leads to.  Every
// other document stays, without a word.
void DeleteDocumentsOfDeletedJobs(const std::vector<Text>& documents, const std::vector<Text>& stillNamed,
                                  const Text& tempCopy);
