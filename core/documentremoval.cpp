// documentremoval.cpp - the documents of deleted jobs, deleted only where that
// loses nothing else.
//
// A line's first field may name anything: a device, a link, the envelope
// file itself, the document of a circular letter that other jobs still
// send.  Files and directories are told apart by what they are on the disk
// (device and inode), not by how a line spells them, so neither another
// spelling, a drive mapping, ".." nor a link gets round the checks:
// - only a regular file is deleted; a symbolic link is not (neither it nor
//   what it leads to: such an arrangement is someone else's);
// - and only one that lies, every link on its way resolved, inside the
//   directory of the drive its name is on (a name without a drive is on the
//   current drive): "C:\LINK\X.TXT" with LINK a link out of C:'s directory
//   names someone else's file; it is deleted by the path it really has;
// - the spooler's own files, the lock files (*.LCK) in the envelope, the
//   settings and the temporary directory, and every file directly in an
//   output directory (the one of the settings file and the one in memory,
//   which the last transmission run used) stay;
// - so does a file that a line of the new envelope file still leads to:
//   through the same directory entry, or through a symbolic link.
// Deleting a name never removes the file behind another name (a hard link):
// a job that names its document through one keeps it.  Each line of the new
// file costs one look-up of its name; only a link costs a second.
#include "core/documentremoval.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <optional>
#include <unordered_map>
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

// The directories of the documents, each looked at once: most documents
// share one or two of them.
class Directories {
 public:
  std::optional<FileId> IdOf(const std::string& dir) {
    const auto known = ids_.find(dir);
    if (known != ids_.end()) return known->second;
    return ids_[dir] = IdOfHost(dir);
  }

  // True when the file, every link on its way resolved, lies inside the
  // directory of the drive its name is on; real receives its path then.
  bool OnItsDrive(const Text& name, const std::string& host, std::string& real) {
    const std::string drive = DriveDirectory(name);
    if (drive.empty() || !RealPath(host, real)) return false;
    if (drive == "/") return true;
    auto known = driveRoots_.find(drive);
    if (known == driveRoots_.end()) {
      std::string root;
      if (RealPath(drive, root) && root != "/") root += '/';
      known = driveRoots_.emplace(drive, root).first;
    }
    return !known->second.empty() && real.starts_with(known->second);
  }

  // True when the entry of dir may be a symbolic link (the listing does not
  // always tell).
  bool MayBeLink(const std::string& dir, const std::string& name) {
    auto known = links_.find(dir);
    if (known == links_.end()) known = links_.emplace(dir, LinksIn(dir)).first;
    return known->second.contains(name);
  }

 private:
  static bool RealPath(const std::string& path, std::string& real) {
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved) == nullptr) return false;
    real = resolved;
    return true;
  }

  static std::unordered_set<std::string> LinksIn(const std::string& dir) {
    std::unordered_set<std::string> links;
    DIR* listing = ::opendir(dir.c_str());
    if (listing == nullptr) return links;
    while (const dirent* entry = ::readdir(listing)) {
      if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) links.insert(entry->d_name);
    }
    ::closedir(listing);
    return links;
  }

  std::unordered_map<std::string, std::optional<FileId>> ids_;
  std::unordered_map<std::string, std::unordered_set<std::string>> links_;
  std::unordered_map<std::string, std::string> driveRoots_;  // real, with "/"; empty: none
};

// An entry of a directory, whatever the path that names it.
struct Entry {
  FileId directory;
  std::string name;
  bool operator==(const Entry&) const = default;
};

struct EntryHash {
  std::size_t operator()(const Entry& entry) const {
    return FileIdHash()(entry.directory) ^ std::hash<std::string>()(entry.name);
  }
};

std::string LastOf(const std::string& host) { return host.substr(host.find_last_of('/') + 1); }

std::optional<Entry> EntryOf(const std::string& host, Directories& directories) {
  const std::optional<FileId> parent = directories.IdOf(ParentOf(host));
  if (!parent) return std::nullopt;
  return Entry{*parent, LastOf(host)};
}

// The documents that may go, unless a line of the new file still leads to
// them.
class Candidates {
 public:
  // A regular file of no one else's arrangement.
  void Offer(const Text& document, const OwnFiles& own, Directories& directories) {
    const Text name = OnCurrentDrive(Trim(document));
    const std::string host = HostPath(name);
    struct stat st {};
    std::string real;
    if (host.empty() || ::lstat(host.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
    if (!directories.OnItsDrive(name, host, real)) return;
    const FileId id{st.st_dev, st.st_ino};
    const std::optional<Entry> entry = EntryOf(host, directories);
    if (own.files.contains(id) || !entry || own.outputDirectories.contains(entry->directory)) return;
    if (own.lockDirectories.contains(entry->directory) && IsLockFileName(host)) return;
    if (entries_.emplace(*entry, hosts_.size()).second) hosts_.push_back(real);
    ids_.emplace(id, *entry);
  }

  bool Empty() const { return entries_.empty(); }

  // The name leads to a candidate: it stays.  Only a link costs a look at
  // the file itself.
  void KeepWhatLeadsTo(const Text& name, Directories& directories) {
    const std::string host = HostPath(OnCurrentDrive(Trim(name)));
    if (host.empty()) return;
    const std::optional<Entry> entry = EntryOf(host, directories);
    if (!entry) return;
    entries_.erase(*entry);
    if (directories.MayBeLink(ParentOf(host), entry->name)) {
      const std::optional<FileId> id = IdOfHost(host);
      if (const auto target = id ? ids_.find(*id) : ids_.end(); target != ids_.end()) entries_.erase(target->second);
    }
  }

  // In the order of the lines: mostly the order the files were made in,
  // which the file system deletes fastest.
  void DeleteTheRest() const {
    std::vector<std::size_t> rest;
    rest.reserve(entries_.size());
    for (const auto& [entry, index] : entries_) rest.push_back(index);
    std::sort(rest.begin(), rest.end());
    for (const std::size_t index : rest) ::unlink(hosts_[index].c_str());
  }

 private:
  std::unordered_map<Entry, std::size_t, EntryHash> entries_;  // into hosts_
  std::vector<std::string> hosts_;                             // real host paths, as offered
  std::unordered_map<FileId, Entry, FileIdHash> ids_;
};

}  // namespace

void DeleteDocumentsOfDeletedJobs(const std::vector<Text>& documents, const std::vector<Text>& stillNamed,
                                  const Text& tempCopy) {
  if (documents.empty()) return;
  const OwnFiles own = SpoolersOwnFiles(tempCopy);
  Directories directories;
  Candidates candidates;
  for (const Text& document : documents) candidates.Offer(document, own, directories);
  // The lines of the new file are looked at only when something is to go.
  if (candidates.Empty()) return;
  std::unordered_set<Text> names(stillNamed.begin(), stillNamed.end());
  for (const Text& name : names) candidates.KeepWhatLeadsTo(name, directories);
  candidates.DeleteTheRest();
}
