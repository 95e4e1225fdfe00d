// documents.cpp - the documents of deleted jobs, deleted only where that
// loses nothing else.
//
// A line's first field may name anything: a device, a link, the envelope
// file itself, the document of a circular letter that other jobs still
// send.  Files are told apart by what they are on the disk (device and
// inode), not by how a line spells them, so neither another spelling, a
// drive mapping nor a link gets round the checks:
// - only a regular file is deleted; a symbolic link is not (neither it nor
//   what it leads to: such an arrangement is someone else's);
// - the spooler's own files, the lock files (*.LCK) in the envelope, the
//   settings and the temporary directory, and every file in an output
//   directory (the one of the settings file and the one in memory, which the
//   last transmission run used) stay;
// - so does a file that a line of the new envelope file still leads to,
//   through whatever name.
// Deleting a name never removes the file behind another name (a hard link),
// so only the name itself needs to be checked.
#include "core/documents.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <unordered_set>

#include "core/intake.h"
#include "core/jobstore.h"
#include "core/settings.h"

namespace {

struct FileId {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const FileId&) const = default;
};

struct FileIdHash {
  std::size_t operator()(const FileId& id) const { return std::hash<ino_t>()(id.inode) ^ id.device; }
};

using FileIds = std::unordered_set<FileId, FileIdHash>;

std::optional<FileId> IdOfHost(const std::string& host) {
  struct stat st {};
  if (host.empty() || ::stat(host.c_str(), &st) != 0) return std::nullopt;
  return FileId{st.st_dev, st.st_ino};
}

// What a name of the suite leads to; nothing when it leads nowhere.
std::optional<FileId> IdOfName(const Text& name) { return IdOfHost(HostPath(name)); }

// A directory text of the library or the settings: empty is the current
// directory, as for the files made in it.
std::optional<FileId> IdOfDirectory(const Text& dir) {
  const Text trimmed = Trim(dir);
  return IdOfName(trimmed.empty() ? Text(".") : trimmed);
}

void Add(FileIds& ids, const std::optional<FileId>& id) {
  if (id) ids.insert(*id);
}

std::string ParentOf(const std::string& host) {
  const std::size_t slash = host.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : host.substr(0, slash);
}

bool IsLockFileName(const std::string& host) {
  const Text name = UpperCase(host.substr(host.find_last_of('/') + 1));
  return name.size() > 4 && name.ends_with(".LCK");
}

// The output path of the settings file, read without disturbing the
// settings in memory; only a regular file is read, a FIFO would block.
Text OutputPathOfSettingsFile() {
  struct stat st {};
  const std::string host = HostPath(SettingsPath());
  if (host.empty() || ::lstat(host.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
  const FaxSettings inMemory = Settings;
  ReadSettings();
  const Text path = TextOf(Settings.OutputPath);
  Settings = inMemory;
  return path;
}

struct OwnFiles {
  FileIds files;
  FileIds lockDirectories;
  FileIds outputDirectories;
};

OwnFiles SpoolersOwnFiles(const Text& tempCopy) {
  OwnFiles own;
  for (const Text& name : {EnvelopePath(), StorePath(), SettingsPath(), tempCopy}) Add(own.files, IdOfName(name));
  for (const Text& dir : {Shared.EnvelopeDir, Shared.SettingsDir, Shared.TempDir}) {
    Add(own.lockDirectories, IdOfDirectory(dir));
  }
  Add(own.outputDirectories, IdOfDirectory(OutputPathOfSettingsFile()));
  // Never loaded in this run, the record holds no path at all.
  const Text inMemory = TextOf(Settings.OutputPath);
  if (std::find(inMemory.begin(), inMemory.end(), '\0') == inMemory.end()) {
    Add(own.outputDirectories, IdOfDirectory(inMemory));
  }
  return own;
}

// The host path of a document that is a regular file of no one else's
// arrangement; empty otherwise.
std::string DeletableCandidate(const Text& document, const OwnFiles& own) {
  const std::string host = HostPath(Trim(document));
  struct stat st {};
  if (host.empty() || ::lstat(host.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
  if (own.files.contains(FileId{st.st_dev, st.st_ino})) return {};
  const std::optional<FileId> parent = IdOfHost(ParentOf(host));
  if (!parent || own.outputDirectories.contains(*parent)) return {};
  if (own.lockDirectories.contains(*parent) && IsLockFileName(host)) return {};
  return host;
}

FileIds IdsOfNames(const std::vector<Text>& names) {
  std::unordered_set<Text> distinct;
  for (const Text& name : names) distinct.insert(Trim(name));
  FileIds ids;
  for (const Text& name : distinct) Add(ids, IdOfName(name));
  return ids;
}

}  // namespace

void DeleteDocumentsOfDeletedJobs(const std::vector<Text>& documents, const std::vector<Text>& stillNamed,
                                  const Text& tempCopy) {
  if (documents.empty()) return;
  const OwnFiles own = SpoolersOwnFiles(tempCopy);
  std::vector<std::string> candidates;
  for (const Text& document : documents) {
    if (std::string host = DeletableCandidate(document, own); !host.empty()) candidates.push_back(std::move(host));
  }
  if (candidates.empty()) return;
  // A name per line of the new file: looked up only when something is to go.
  const FileIds named = IdsOfNames(stillNamed);
  for (const std::string& host : candidates) {
    const std::optional<FileId> id = IdOfHost(host);
    if (id && !named.contains(*id)) ::unlink(host.c_str());
  }
}
