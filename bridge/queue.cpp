// queue.cpp - claims, submissions and the journal of each file.
//
// A file is taken by whoever holds the lock (flock) of its inode: the bridge
// locks it in the output directory and keeps the lock while it renames the
// file into the work folder and works on it, so a second bridge and the
// start-up recovery leave it alone.  The work itself is done by the runner,
// a process of its own to which the bridge passes the locked file: a bridge
// killed meanwhile does not stop a submission half way, the runner still
// records the result and moves the file.
//
// Beside each claimed file its journal NAME.log collects one line per step:
// "claim PID TIME NAME" (written before the rename, NAME the file's name in
// the output directory), "submit" (pushed to the disk before the command
// starts), "result KIND TEXT", and "kept TEXT" when the file could not be
// moved on.  The spooler's job file NNNNNNNN.JOB goes with its file from the
// output directory on.  A file found unlocked in the work folder is judged
// by the lines after its last claim:
//   - no "submit": nothing reached the server, the file goes back;
//   - a result: the step after it is done again;
//   - "submit" without a result: the command may have reached the server.
//     Submitting it again could send the fax twice, so it goes to failed/
//     with a reason that says how to look for it and send it again.
// The journal travels with the file into sent/ or failed/.
//
// Every file the bridge makes in the work folder is created anew, never
// through a link someone put under its name, and the journal is only ever
// appended to as the bridge's own file.
#include "bridge/queue.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <optional>
#include <queue>
#include <set>

#include "bridge/command.h"
#include "bridge/log.h"
#include "bridge/postscript.h"
#include "formats/envelopeline.h"
#include "formats/jobfile.h"
#include "runtime/base/cp437.h"
#include "runtime/base/hostfiles.h"

namespace bridge {
namespace {

constexpr int kMaxAlternatives = 1000;
constexpr std::size_t kStemDigits = 8;
constexpr long kSpoolerFileNamedAfter = 24 * 60 * 60;  // seconds: an unfinished file left behind

const char* const kJournal = ".log";
const char* const kPostScript = ".ps";

std::string Now() {
  const std::time_t t = std::time(nullptr);
  std::tm local{};
  localtime_r(&t, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
  return text;
}

std::string ErrorText(int error) { return std::strerror(error); }

}  // namespace

namespace {

bool IsHexStem(const std::string& name) {
  return name.size() > kStemDigits && std::all_of(name.begin(), name.begin() + kStemDigits,
                                                  [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
}

bool HasExtension(const std::string& name, const char* ext) {
  if (name.size() < 4) return false;
  std::string tail = name.substr(name.size() - 4);
  for (char& c : tail) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return tail == ext;
}

// NNNNNNNN.FAX, or NNNNNNNN.N.FAX when the bridge had to choose another name.
bool IsWorkFileName(const std::string& name) {
  if (!IsHexStem(name) || !HasExtension(name, ".FAX")) return false;
  const std::string middle = name.substr(kStemDigits, name.size() - kStemDigits - 4);
  return middle.empty() ||
         (middle.size() > 1 && middle[0] == '.' && middle.find_first_not_of("0123456789", 1) == std::string::npos);
}

}  // namespace

bool IsFaxFileName(const std::string& name) {
  return name.size() == kStemDigits + 4 && IsHexStem(name) && HasExtension(name, ".FAX");
}

namespace {

// At most limit names of the FAX files in dir that sort after `after`, the
// smallest first: a directory of any size is taken in batches of bounded
// memory.
std::vector<std::string> FaxFilesIn(const std::string& dir, bool (*isName)(const std::string&),
                                    const std::string& after = "", std::size_t limit = SIZE_MAX) {
  std::priority_queue<std::string> smallest;  // the greatest on top, to be dropped
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return {};
  while (const dirent* e = readdir(d)) {
    if ((e->d_type != DT_REG && e->d_type != DT_UNKNOWN) || !isName(e->d_name) || e->d_name <= after) continue;
    smallest.emplace(e->d_name);
    if (smallest.size() > limit) smallest.pop();
  }
  closedir(d);
  std::vector<std::string> names(smallest.size());
  for (auto it = names.rbegin(); it != names.rend(); ++it) {
    *it = smallest.top();
    smallest.pop();
  }
  return names;
}

// The open, locked file behind path; -1 when it is no regular file or
// another process holds its lock.
int OpenLocked(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return -1;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || flock(fd, LOCK_EX | LOCK_NB) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

bool SameFile(int fd, const std::string& path) {
  struct stat a {
  }, b{};
  return fstat(fd, &a) == 0 && lstat(path.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// name, then name with ".1", ".2", ... before its extension.
std::string Alternative(const std::string& name, int n) {
  if (n == 0) return name;
  const auto dot = name.rfind('.');
  const std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
  const std::string ext = dot == std::string::npos ? "" : name.substr(dot);
  return stem + "." + std::to_string(n) + ext;
}

bool Exists(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0;
}

// Renames without ever replacing a file: another name of the same scheme
// when the name is taken.  0 or the errno; moved receives the name in dir.
int MoveNoReplace(const std::string& from, const std::string& dir, const std::string& name, std::string& moved) {
  for (int n = 0; n < kMaxAlternatives; ++n) {
    const std::string candidate = Alternative(name, n);
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, (dir + candidate).c_str(), RENAME_NOREPLACE) == 0) {
      moved = candidate;
      return 0;
    }
    if (errno == EEXIST) continue;
    if (errno != EINVAL) return errno;
    // A file system without the flag: a link cannot replace either.
    if (link(from.c_str(), (dir + candidate).c_str()) == 0) {
      unlink(from.c_str());
      moved = candidate;
      return 0;
    }
    if (errno != EEXIST) return errno;
  }
  return EEXIST;
}

void SyncDirectory(const std::string& dir) {
  const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

// The bridge's own file behind fd: a regular file of this user with no other
// name, not one that someone linked into the work folder.
bool OwnFile(int fd) {
  struct stat st {};
  return fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() && st.st_nlink == 1;
}

// The journal of one claimed file.
class Journal {
 public:
  explicit Journal(std::string path) : path_(std::move(path)) {}
  // A new journal, or the one an earlier claim of this name left; false
  // when something else stands under its name.
  bool Claim(const std::string& line, bool& created) const {
    const int fd = open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    created = fd >= 0;
    if (fd < 0 && errno == EEXIST) return Add(line);
    if (fd < 0) return false;
    return Write(fd, line, false);
  }
  bool Add(const std::string& line, bool sync = false) const {
    const int fd = open(path_.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    if (!OwnFile(fd)) {
      close(fd);
      return false;
    }
    return Write(fd, line, sync);
  }
  // The lines after the last claim.
  std::vector<std::string> LastClaim() const {
    std::vector<std::string> lines;
    const int fd = open(path_.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return lines;
    if (!OwnFile(fd)) {
      close(fd);
      return lines;
    }
    FILE* f = fdopen(fd, "r");
    if (f == nullptr) {
      close(fd);
      return lines;
    }
    char* line = nullptr;
    size_t size = 0;
    ssize_t n = 0;
    while ((n = getline(&line, &size, f)) > 0) {
      std::string text(line, static_cast<std::size_t>(n));
      if (!text.empty() && text.back() == '\n') text.pop_back();
      if (text.rfind("claim ", 0) == 0) lines.clear();
      lines.push_back(text);
    }
    free(line);
    fclose(f);
    return lines;
  }

 private:
  static bool Write(int fd, const std::string& line, bool sync) {
    // A line of the journal is one line, whatever a text in it holds.
    const std::string text = OneLine(line) + "\n";
    bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    if (ok && sync) ok = fdatasync(fd) == 0;
    close(fd);
    return ok;
  }
  std::string path_;
};

std::string Utf8(const std::string& cp437) { return runtime::Cp437ToUtf8(cp437); }

struct Outcome {
  Result result = Result::Failed;
  std::string text;  // the log line's text after the file's name
};

Priority PriorityOf(Result r) {
  switch (r) {
    case Result::Sent: return Priority::Info;
    case Result::Failed: return Priority::Failure;
    default: return Priority::Wait;
  }
}

std::string JobPathOf(const std::string& dir, const std::string& faxName) { return dir + JobFileNameOf(faxName); }

// The name the spooler gave a file: the work folder's name without the
// number the bridge may have put before its extension.
std::string SpoolerNameOf(const std::string& workName) {
  return workName.substr(0, kStemDigits) + workName.substr(workName.size() - 4);
}

// A name of the spooler's form in the output directory under which neither
// the file nor its job file stands: its own, else the next free number.
std::string FreeOutputName(const std::string& output, const std::string& workName) {
  const std::string original = SpoolerNameOf(workName);
  const std::string ext = original.substr(kStemDigits);
  std::uint32_t number = static_cast<std::uint32_t>(std::stoul(original.substr(0, kStemDigits), nullptr, 16));
  for (int n = 0; n < kMaxAlternatives; ++n, ++number) {
    char stem[16];
    std::snprintf(stem, sizeof stem, "%08X", static_cast<unsigned>(number));
    const std::string name = n == 0 ? original : stem + ext;
    if (!Exists(output + name) && !Exists(JobPathOf(output, name))) return name;
  }
  return "";
}

// The file and its job file back in the output directory, the job file
// first: whoever takes the file finds it.  0 or the errno.
int MoveBack(const Folders& f, const std::string& workName, std::string& moved) {
  moved = FreeOutputName(f.output, workName);
  if (moved.empty()) return EEXIST;
  const std::string job = JobPathOf(f.work, workName);
  const bool hasJob = Exists(job);
  if (hasJob && renameat2(AT_FDCWD, job.c_str(), AT_FDCWD, JobPathOf(f.output, moved).c_str(), RENAME_NOREPLACE) != 0)
    return errno;
  if (renameat2(AT_FDCWD, (f.work + workName).c_str(), AT_FDCWD, (f.output + moved).c_str(), RENAME_NOREPLACE) == 0)
    return 0;
  const int error = errno;
  if (hasJob) renameat2(AT_FDCWD, JobPathOf(f.output, moved).c_str(), AT_FDCWD, job.c_str(), RENAME_NOREPLACE);
  return error;
}

// Moves the file (then its job file and its journal) where the outcome
// sends it and logs it.  A file that cannot be moved stays in the work
// folder with its result and is moved on by the next look at the folder.
Result Finish(const Bridge& b, const std::string& workName, const Outcome& outcome) {
  const Folders& f = b.folders;
  const std::string from = f.work + workName;
  const bool back = outcome.result != Result::Sent && outcome.result != Result::Failed;
  const std::string& dir = outcome.result == Result::Sent     ? f.sent
                           : outcome.result == Result::Failed ? f.failed
                                                              : f.output;
  std::string moved;
  const int error = back ? MoveBack(f, workName, moved) : MoveNoReplace(from, dir, workName, moved);
  if (error != 0) {
    const std::string why = "cannot be moved to " + dir + ": " + ErrorText(error);
    Journal(from + kJournal).Add("kept " + why);
    LogFile(
        workName,
        outcome.text + "; it stays in " + f.work + " as it " + why + "; the next look at " + f.work + " moves it on",
        outcome.result == Result::Sent ? Priority::Wait : PriorityOf(outcome.result));
    return outcome.result == Result::Sent ? Result::Sent : back ? Result::Waiting : Result::Failed;
  }
  std::string ignored;
  if (!back) {
    if (Exists(JobPathOf(f.work, workName)))
      MoveNoReplace(JobPathOf(f.work, workName), dir, JobFileNameOf(moved), ignored);
    MoveNoReplace(from + kJournal, dir, moved + kJournal, ignored);
  }
  std::string where;
  switch (outcome.result) {
    case Result::Sent: where = ""; break;
    case Result::Failed: where = "; the file is " + dir + moved; break;
    default: where = "; the file is back as " + dir + moved; break;
  }
  LogFile(workName, outcome.text + where, PriorityOf(outcome.result));
  return outcome.result;
}

// The command's answer as the engine's rules read it.
Outcome Judge(const Bridge& b, const CommandResult& r, const std::string& summary) {
  const Submission& s = b.submission;
  const std::string retry = b.retryAfterSeconds > 0 ? "; tried again in " + std::to_string(b.retryAfterSeconds) + " s"
                                                    : "; tried again by the next run";
  const Reading reading = ReadAnswer(r, {s.hylafax, s.retryOn, s.jobIdAfter});
  switch (reading.verdict) {
    case Verdict::Queued: return {Result::Sent, "queued " + summary + ": " + reading.why};
    case Verdict::Wait: return {Result::Waiting, "waiting: " + reading.why + retry};
    case Verdict::Refused:
    case Verdict::MayHaveJob: break;
  }
  return {Result::Failed, "failed: " + reading.why};
}

const char* KindWord(Result r) {
  switch (r) {
    case Result::Sent: return "queued";
    case Result::Failed: return "failed";
    default: return "waiting";
  }
}

bool ReadAll(int fd, std::string& bytes) {
  struct stat st {};
  if (fstat(fd, &st) != 0) return false;
  bytes.resize(static_cast<std::size_t>(st.st_size));
  std::size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = pread(fd, bytes.data() + got, bytes.size() - got, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    got += static_cast<std::size_t>(n);
  }
  return true;
}

// A new file of the bridge's own: an entry under its name (a link someone
// put there, a file a killed runner left) is removed, never followed or
// truncated.  Nothing stays behind when it cannot be written whole.
bool WriteWhole(const std::string& path, const std::string& bytes, std::string& why) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0 && errno == EEXIST && unlink(path.c_str()) == 0)
    fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) {
    why = ErrorText(errno);
    return false;
  }
  if (const int error = runtime::WriteAll(fd, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), 0)) {
    why = ErrorText(error);
    close(fd);
    unlink(path.c_str());
    return false;
  }
  if (close(fd) != 0) {
    why = ErrorText(errno);
    unlink(path.c_str());
    return false;
  }
  return true;
}

// A number the server dials as it stands: made of digits, blanks and
// + - / ( ) alone, and not beginning with "-", where a command would read an
// option.  "@" or a comma would make sendfax dial something else.
bool NumberUsable(const std::string& number, std::string& why) {
  if (number.empty())
    why = "the file gives no fax number";
  else if (number[0] == '-')
    why = "the fax number " + Quoted(number) + " begins with \"-\", which the command would read as an option";
  else if (!FaxNumberIsDialable(number))
    why = "the fax number " + Quoted(number) + " holds what cannot be dialled (only digits, blanks and + - / ( ) can)";
  return why.empty();
}

// A value that begins a word of the command and begins with "-" would be
// read as an option.
bool NoValueIsAnOption(const std::vector<std::string>& words, const Placeholders& v, std::string& why) {
  const std::pair<const char*, const std::string*> values[] = {
      {"{number}", &v.number}, {"{name}", &v.name}, {"{file}", &v.file}, {"{id}", &v.id}};
  for (const auto& word : words) {
    for (const auto& [key, value] : values) {
      if (word.rfind(key, 0) == 0 && !value->empty() && (*value)[0] == '-') {
        why = std::string("the value of ") + key + " " + Quoted(*value) +
              " begins with \"-\" and would reach the command as an option";
        return false;
      }
    }
  }
  return true;
}

std::string Summary(const std::vector<FaxPart>& parts, int pages) {
  std::string s = "to " + Quoted(Utf8(parts.front().fields[kFax]));
  if (!parts.front().fields[kShortName].empty()) s += " (" + Quoted(Utf8(parts.front().fields[kShortName])) + ")";
  if (parts.size() > 1) s += ", " + std::to_string(parts.size()) + " jobs";
  return s + ", " + std::to_string(pages) + (pages == 1 ? " page" : " pages");
}

// The job file beside a claimed file; false with the reason when one is
// there but cannot be read (or is no regular file), found tells whether
// there is one.
bool ReadJobFile(const std::string& path, std::string& text, bool& found, std::string& why) {
  found = false;
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT) return true;
  found = true;
  struct stat st {};
  const bool ok = fd >= 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ReadAll(fd, text);
  if (!ok) why = "its job file " + path + " cannot be read" + (fd < 0 ? ": " + ErrorText(errno) : "");
  if (fd >= 0) close(fd);
  return ok;
}

// The jobs of a claimed file: as its job file gives them, else read through
// the templates.  The jobs of one file go to one number.
bool PartsOf(const Bridge& b, const std::string& workName, const std::string& bytes, std::vector<FaxPart>& parts,
             std::string& why) {
  std::string jobText;
  bool found = false;
  if (!ReadJobFile(JobPathOf(b.folders.work, workName), jobText, found, why)) return false;
  if (found ? !ReadFaxFileWithJobFile(bytes, jobText, parts, why) : !ReadFaxFile(bytes, b.templates, parts, why))
    return false;
  for (const FaxPart& part : parts) {
    if (part.fields[kFax] != parts.front().fields[kFax]) {
      why = "the jobs of the file go to different numbers (" + Quoted(parts.front().fields[kFax]) + " and " +
            Quoted(part.fields[kFax]) + ")";
      return false;
    }
  }
  return NumberUsable(parts.front().fields[kFax], why);
}

// The whole work on a claimed file; the result is also the runner's exit status.
Outcome Submit(const Bridge& b, const std::string& workName, int fd, const Journal& journal) {
  const Folders& f = b.folders;
  std::string bytes;
  if (!ReadAll(fd, bytes)) return {Result::Waiting, "waiting: the file cannot be read: " + ErrorText(errno)};
  std::vector<FaxPart> parts;
  std::string why;
  if (!PartsOf(b, workName, bytes, parts, why)) return {Result::Failed, "failed: " + Utf8(why)};
  int pages = 0;
  const std::string postscript = PostScriptOf(bytes, parts, pages);
  if (pages == 0) return {Result::Failed, "failed: the document is empty"};
  const std::string psPath = f.work + workName + kPostScript;
  const Placeholders values{Utf8(parts.front().fields[kFax]), Utf8(parts.front().fields[kShortName]), psPath, workName,
                            b.submission.host};
  if (!NoValueIsAnOption(b.submission.command, values, why)) return {Result::Failed, "failed: " + why};
  if (!WriteWhole(psPath, postscript, why)) return {Result::Waiting, "waiting: cannot write " + psPath + ": " + why};

  // Without durable, the line is where any later process reads it, which
  // is all a killed bridge needs; with it, it is on the disk as well, for a
  // machine that loses its power while the command runs.
  const bool durable = b.submission.durable;
  if (!journal.Add("submit " + Now(), durable)) {
    unlink(psPath.c_str());
    return {Result::Waiting, "waiting: cannot write the journal " + f.work + workName + kJournal};
  }
  if (durable) SyncDirectory(f.work);
  const CommandResult run = RunCommand(ArgumentsOf(b.submission.command, values), b.submission.timeoutSeconds);
  unlink(psPath.c_str());  // the bridge's own conversion, no longer needed
  return Judge(b, run, Summary(parts, pages));
}

constexpr char kReplySent = 'S';
constexpr char kReplyFailed = 'F';
constexpr char kReplyWaiting = 'W';

char ReplyOf(Result r) {
  switch (r) {
    case Result::Sent: return kReplySent;
    case Result::Failed: return kReplyFailed;
    default: return kReplyWaiting;
  }
}

Result ResultOfReply(char reply) {
  switch (reply) {
    case kReplySent: return Result::Sent;
    case kReplyFailed: return Result::Failed;
    case kReplyWaiting: return Result::Waiting;
    default: return Result::NotTaken;
  }
}

// A claimed file's name and its locked descriptor, which carries the lock
// with it.
bool SendFile(int sock, const std::string& name, int fd) {
  iovec data{const_cast<char*>(name.data()), name.size()};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  msghdr message{};
  message.msg_iov = &data;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  cmsghdr* header = CMSG_FIRSTHDR(&message);
  header->cmsg_level = SOL_SOCKET;
  header->cmsg_type = SCM_RIGHTS;
  header->cmsg_len = CMSG_LEN(sizeof(int));
  std::memcpy(CMSG_DATA(header), &fd, sizeof fd);
  ssize_t sent = 0;
  do sent = sendmsg(sock, &message, MSG_NOSIGNAL);
  while (sent < 0 && errno == EINTR);
  return sent == static_cast<ssize_t>(name.size());
}

// False at the end of the socket.
bool ReceiveFile(int sock, std::string& name, int& fd) {
  char buffer[NAME_MAX + 1];
  iovec data{buffer, sizeof buffer};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  msghdr message{};
  message.msg_iov = &data;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  ssize_t got = 0;
  do got = recvmsg(sock, &message, MSG_CMSG_CLOEXEC);
  while (got < 0 && errno == EINTR);
  const cmsghdr* header = got > 0 ? CMSG_FIRSTHDR(&message) : nullptr;
  if (header == nullptr || header->cmsg_type != SCM_RIGHTS) return false;
  std::memcpy(&fd, CMSG_DATA(header), sizeof fd);
  name.assign(buffer, static_cast<std::size_t>(got));
  return true;
}

// The runner: one process that works on every file the bridge claims, each
// passed to it with its lock.  It has a process group of its own and is deaf
// to the signals that stop the bridge, so that Ctrl-C, a stop of the service
// or the death of the bridge let it finish the file at hand; then it finds
// the socket closed and ends.  It is forked once, not once a file, and again
// when the bridge's settings change (FAXINST read again).
class Runner {
 public:
  // Works on the claimed file and closes fd; NotTaken when the runner was
  // lost or could not be started, leaving the file to the recovery.
  Result Run(const Bridge& b, const std::string& workName, int fd) {
    if (pid_ > 0 && !(bridge_ == b)) Stop();
    if (pid_ <= 0 && !Start(b)) {
      LogFile(workName, "waiting: cannot start a process: " + ErrorText(errno), Priority::Wait);
      close(fd);
      return Result::NotTaken;
    }
    const bool sent = SendFile(sock_, workName, fd);
    close(fd);
    char reply = 0;
    ssize_t got = 0;
    if (sent) {
      do got = read(sock_, &reply, 1);
      while (got < 0 && errno == EINTR);
    }
    if (got != 1) {
      Stop();
      return Result::NotTaken;
    }
    return ResultOfReply(reply);
  }

  // An idle runner ends as soon as its socket closes.
  void Stop() {
    if (pid_ <= 0) return;
    close(sock_);
    while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    sock_ = -1;
  }

 private:
  bool Start(const Bridge& b) {
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) return false;
    const pid_t pid = fork();
    if (pid == 0) {
      close(ends[0]);
      Serve(b, ends[1]);
    }
    close(ends[1]);
    if (pid < 0) {
      close(ends[0]);
      return false;
    }
    pid_ = pid;
    sock_ = ends[0];
    bridge_ = b;
    return true;
  }

  [[noreturn]] static void Serve(const Bridge& b, int sock) {
    // Of what the bridge had open only the socket stays: a copy of a file's
    // descriptor would hold its lock for as long as the runner lives.
    if (sock != 3) {
      dup2(sock, 3);
      sock = 3;
    }
    fcntl(sock, F_SETFD, FD_CLOEXEC);
    close_range(4, ~0U, 0);
    setpgid(0, 0);
    signal(SIGINT, SIG_IGN);
    signal(SIGTERM, SIG_IGN);
    signal(SIGHUP, SIG_IGN);
    std::string workName;
    int fd = -1;
    while (ReceiveFile(sock, workName, fd)) {
      const Journal journal(b.folders.work + workName + kJournal);
      const Outcome outcome = Submit(b, workName, fd, journal);
      journal.Add("result " + std::string(KindWord(outcome.result)) + " " + outcome.text);
      const char reply = ReplyOf(Finish(b, workName, outcome));
      close(fd);
      if (send(sock, &reply, 1, MSG_NOSIGNAL) != 1) break;
    }
    _exit(0);
  }

  Bridge bridge_;
  pid_t pid_ = -1;
  int sock_ = -1;
};

Runner& TheRunner() {
  static Runner runner;
  return runner;
}

// The result the journal's lines after the last claim give; kept receives
// why the file could not be moved on then, when that was so.
Outcome OutcomeOfJournal(const std::vector<std::string>& lines, std::string& kept) {
  bool submitted = false;
  std::optional<Outcome> result;
  for (const auto& line : lines) {
    // "sent" is what bridges wrote before they said "queued".
    for (const char* word : {"queued", "sent", "failed", "waiting"}) {
      const std::string head = std::string("result ") + word + " ";
      if (line.rfind(head, 0) == 0 && !result) {
        const Result r = word[0] == 'f' ? Result::Failed : word[0] == 'w' ? Result::Waiting : Result::Sent;
        result = Outcome{r, line.substr(head.size())};
      }
    }
    if (line.rfind("submit ", 0) == 0) submitted = true;
    if (line.rfind("kept ", 0) == 0) kept = line.substr(5);
  }
  if (result) return *result;
  if (submitted) {
    return {Result::Failed,
            "failed: the bridge was stopped while the command ran, so the fax server may have the job; look for it "
            "(faxstat) before moving the file back into the output directory to send it again"};
  }
  return {Result::Returned, "returned: a stopped bridge had claimed it, nothing was submitted"};
}

// The output file's name in the claim line "claim PID TIME NAME".
std::string ClaimedName(const std::vector<std::string>& lines) {
  if (lines.empty() || lines.front().rfind("claim ", 0) != 0) return "";
  const std::string name = lines.front().substr(lines.front().rfind(' ') + 1);
  return IsFaxFileName(name) ? name : "";
}

Result RecoverEntry(const Bridge& b, const std::string& workName) {
  const Folders& f = b.folders;
  const int fd = OpenLocked(f.work + workName);
  if (fd < 0) return Result::NotTaken;
  const Journal journal(f.work + workName + kJournal);
  const std::vector<std::string> lines = journal.LastClaim();
  // A bridge stopped between the file's rename and its job file's left the
  // job file in the output directory, where no file of its name is now.
  const std::string claimed = ClaimedName(lines);
  if (!claimed.empty() && !Exists(JobPathOf(f.work, workName)) && !Exists(f.output + claimed)) {
    renameat2(AT_FDCWD, JobPathOf(f.output, claimed).c_str(), AT_FDCWD, JobPathOf(f.work, workName).c_str(),
              RENAME_NOREPLACE);
  }
  std::string kept;
  Outcome outcome = OutcomeOfJournal(lines, kept);
  unlink((f.work + workName + kPostScript).c_str());
  if (!kept.empty()) {
    outcome.text += "; moved on now, as it " + kept + " then";
  } else if (outcome.result != Result::Returned) {
    outcome.text += " (finished after a stopped bridge)";
  }
  journal.Add("result " + std::string(KindWord(outcome.result)) + " " + outcome.text);
  const Result r = Finish(b, workName, outcome);
  close(fd);
  return r;
}

// The bridge's folders are its own: a link could send its files (and the
// PostScript it writes) anywhere, a folder of another user could hold
// anything under the names the bridge makes.
bool MakeDirectory(const std::string& path, std::string& why) {
  if (mkdir(path.c_str(), 0775) != 0 && errno != EEXIST) {
    why = "cannot make " + path + ": " + ErrorText(errno);
    return false;
  }
  std::string dir = path;
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  struct stat st {};
  if (lstat(dir.c_str(), &st) != 0) {
    why = "cannot look at " + path + ": " + ErrorText(errno);
    return false;
  }
  if (S_ISLNK(st.st_mode)) {
    why = dir + " is a symbolic link; the bridge works only in folders of its own";
    return false;
  }
  if (!S_ISDIR(st.st_mode)) {
    why = path + " is no directory";
    return false;
  }
  if (st.st_uid != geteuid()) {
    why = path + " belongs to user " + std::to_string(st.st_uid) + ", not to the bridge's user " +
          std::to_string(geteuid()) + "; the bridge works only in folders of its own";
    return false;
  }
  return true;
}

}  // namespace

bool MakeFolders(const std::string& output, const std::string& base, Folders& folders, std::string& why) {
  const auto slash = [](std::string d) { return d.empty() || d.back() != '/' ? d + "/" : d; };
  folders = {slash(output), slash(base) + "work/", slash(base) + "sent/", slash(base) + "failed/"};
  struct stat out {};
  if (stat(folders.output.c_str(), &out) != 0 || !S_ISDIR(out.st_mode)) {
    why = "the output directory " + folders.output + " does not exist";
    return false;
  }
  for (const std::string* dir : {&folders.work, &folders.sent, &folders.failed}) {
    if (!MakeDirectory(*dir, why)) return false;
    struct stat st {};
    if (stat(dir->c_str(), &st) != 0 || st.st_dev != out.st_dev) {
      why = *dir + " is not on the file system of the output directory " + folders.output;
      return false;
    }
  }
  return true;
}

std::vector<std::string> FilesToTake(const Folders& folders, const std::string& after, std::size_t limit) {
  return FaxFilesIn(folders.output, IsFaxFileName, after, limit);
}

void NameLeftSpoolerFiles(const Folders& folders) {
  static std::set<std::string> named;
  DIR* d = opendir(folders.output.c_str());
  if (d == nullptr) return;
  const std::time_t now = std::time(nullptr);
  while (const dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (name.size() != kStemDigits + 4 || !IsHexStem(name) || !HasExtension(name, ".TMP") || named.count(name))
      continue;
    struct stat st {};
    if (lstat((folders.output + name).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if (now - st.st_mtime < kSpoolerFileNamedAfter) continue;
    named.insert(name);
    char since[32];
    std::tm local{};
    localtime_r(&st.st_mtime, &local);
    std::strftime(since, sizeof since, "%Y-%m-%d %H:%M", &local);
    LogFile(name,
            std::string("an unfinished file of the spooler, unchanged since ") + since +
                "; left to the spooler (a station stopped while it handed jobs over leaves one; those jobs were "
                "not marked as handed over)",
            Priority::Wait);
  }
  closedir(d);
}

Result TakeFile(const Bridge& b, const std::string& name) {
  const Folders& f = b.folders;
  int fd = OpenLocked(f.output + name);
  if (fd < 0) return Result::NotTaken;
  // The claim is written down before the rename, so that no line of an
  // earlier file of the same name can speak for this one.  A name whose
  // journal is not the bridge's own is passed over.
  std::string workName;
  bool created = false;
  const std::string claim = "claim " + std::to_string(getpid()) + " " + Now() + " " + name;
  for (int n = 0; n < kMaxAlternatives && workName.empty(); ++n) {
    const std::string candidate = Alternative(name, n);
    if (Exists(f.work + candidate) || Exists(JobPathOf(f.work, candidate))) continue;
    const Journal journal(f.work + candidate + kJournal);
    if (journal.Claim(claim, created)) workName = candidate;
  }
  if (workName.empty()) {
    LogFile(name, "waiting: cannot write a journal in " + f.work, Priority::Wait);
    close(fd);
    return Result::Waiting;
  }
  // The lock may be that of a file another bridge has finished meanwhile,
  // and the name already a new file's.
  if (!SameFile(fd, f.output + name) ||
      renameat2(AT_FDCWD, (f.output + name).c_str(), AT_FDCWD, (f.work + workName).c_str(), RENAME_NOREPLACE) != 0) {
    if (created) unlink((f.work + workName + kJournal).c_str());
    close(fd);
    return Result::NotTaken;
  }
  // The job file follows its file; the spooler replaces it only together
  // with a file still in the output directory.
  const std::string job = JobPathOf(f.output, name);
  if (renameat2(AT_FDCWD, job.c_str(), AT_FDCWD, JobPathOf(f.work, workName).c_str(), RENAME_NOREPLACE) != 0 &&
      errno != ENOENT) {
    const std::string why = "failed: its job file " + job + " cannot be moved into " + f.work + ": " + ErrorText(errno);
    Journal(f.work + workName + kJournal).Add("result failed " + why);
    const Result r = Finish(b, workName, {Result::Failed, why});
    close(fd);
    return r;
  }
  if (!SameFile(fd, f.work + workName)) {
    close(fd);
    fd = OpenLocked(f.work + workName);
    if (fd < 0) return Result::NotTaken;  // its own claimer or the recovery has it
  }
  const Result r = TheRunner().Run(b, workName, fd);
  return r == Result::NotTaken ? RecoverEntry(b, workName) : r;
}

void StopRunner() { TheRunner().Stop(); }

namespace {

bool SameEntry(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The bridge's PostScript whose file is no longer in the work folder: a
// bridge before this one left it there after a full disk.  One that a
// bridge made meanwhile for a file it has just claimed is another entry
// under the name and stays.
void RemoveLeftPostScript(const Folders& f) {
  DIR* d = opendir(f.work.c_str());
  if (d == nullptr) return;
  std::vector<std::string> left;
  while (const dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    const std::size_t ext = std::strlen(kPostScript);
    if (name.size() > ext && name.compare(name.size() - ext, ext, kPostScript) == 0 &&
        IsWorkFileName(name.substr(0, name.size() - ext))) {
      left.push_back(name);
    }
  }
  closedir(d);
  for (const auto& name : left) {
    const std::string path = f.work + name;
    struct stat before {}, after{};
    if (lstat(path.c_str(), &before) != 0) continue;
    if (Exists(f.work + name.substr(0, name.size() - std::strlen(kPostScript)))) continue;
    if (lstat(path.c_str(), &after) == 0 && SameEntry(before, after)) unlink(path.c_str());
  }
}

}  // namespace

std::vector<Result> RecoverWorkFolder(const Bridge& b) {
  std::vector<Result> results;
  for (const auto& name : FaxFilesIn(b.folders.work, IsWorkFileName)) {
    const Result r = RecoverEntry(b, name);
    if (r != Result::NotTaken) results.push_back(r);
  }
  RemoveLeftPostScript(b.folders);
  return results;
}

}  // namespace bridge
