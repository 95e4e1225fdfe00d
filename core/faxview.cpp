// faxview.cpp - the fax view: the document of the job in JobBuffer, shown
// full-screen in the text viewer under the job's short name.  Viewing never
// changes the job.
#include "core/jobdocument.h"
#include "core/jobstore.h"
#include "core/transmit.h"
#include "screen/textviewer.h"

void ViewFax() {
  const Text title = "Fax Ansicht - " + Trim(TextOf(JobBuffer.ShortName));
  const Text fileName = DocumentOfJob();
  // A document that is not there at all is named, as the hand-over names
  // it; the viewer itself tells why it shows anything else that is no file.
  if (!EntryExists(fileName)) {
    ShowDocumentNotOpened(fileName);
    return;
  }
  Int16 top = 0;
  Int16 left = 0;
  Int16 bottom = 24;
  Int16 right = 79;
  Int16 foreground = ClassForeground(1);
  Int16 background = ClassBackground(1);
  ViewTextFile(fileName, top, left, bottom, right, foreground, background, title);
}
