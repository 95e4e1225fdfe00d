// queue.h - taking the output files: claimed by renaming them into the work
// folder with their job files, submitted, then moved to sent/ (the server
// queued them) or failed/, or given back to the output directory while the
// fax server cannot be reached.  Nothing is ever deleted but the PostScript
// the bridge made itself.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bridge/faxfile.h"

namespace bridge {

// Host directories, each ending with "/".
struct Folders {
  std::string output;
  std::string work;
  std::string sent;
  std::string failed;
  bool operator==(const Folders&) const = default;
};

// work/, sent/ and failed/ in base (made when missing), which must lie on
// the file system of the output directory so that a rename moves a file.
bool MakeFolders(const std::string& output, const std::string& base, Folders& folders, std::string& why);

struct Submission {
  std::vector<std::string> command;  // the template's words
  std::vector<std::string> retryOn;  // texts of the command's output meaning "the server is not reachable"
  std::string jobIdAfter;            // the text in front of the server's job id in its output
  bool hylafax = false;              // the answer read as sendfax's (reply codes, protocol trace)
  std::string host;                  // for {host}
  int timeoutSeconds = 300;
  bool durable = false;  // the journal pushed to the disk before the command starts
  bool operator==(const Submission&) const = default;
};

struct Bridge {
  Folders folders;
  Templates templates;
  Submission submission;
  int retryAfterSeconds = 60;  // only for the log line of a file given back
  bool operator==(const Bridge&) const = default;
};

// Sent: the fax server took the job into its queue (the log says
// "queued"); what becomes of it there the server's queue tells.
enum class Result { Sent, Failed, Waiting, Returned, NotTaken };

// A name the spooler gives its output files: eight hexadecimal digits and
// .FAX, in either case.  Nothing else in the output directory is taken (the
// envelope file ENVELOP.FAX may stand there too).
bool IsFaxFileName(const std::string& name);

// Names in the log, once each, the spooler's unfinished files NNNNNNNN.TMP
// in the output directory that have not changed for a day: they are the
// spooler's, and the bridge leaves them alone.
void NameLeftSpoolerFiles(const Folders& folders);

// The names of the spooler's files NNNNNNNN.FAX in the output directory that sort after
// `after`, in name order (the order the hand-over made them in), at most
// limit of them.
std::vector<std::string> FilesToTake(const Folders& folders, const std::string& after = "",
                                     std::size_t limit = SIZE_MAX);

// Takes one file: claims it and has the runner, a process of its own that
// finishes the file even when this one is stopped, submit it; waits for it.
// NotTaken when another bridge has the file.
Result TakeFile(const Bridge& bridge, const std::string& name);

// Ends the runner that TakeFile started, once it is idle; the bridge calls
// it before it ends.
void StopRunner();

// What a stopped bridge left in the work folder: a file whose command ended
// is finished; one that was never submitted goes back to the output
// directory; one whose command may have reached the server goes to failed/.
// Files another bridge is working on are left alone; PostScript of the
// bridge's whose file is gone from the folder is removed.
std::vector<Result> RecoverWorkFolder(const Bridge& bridge);

}  // namespace bridge
