// Any bytes as ENVELOP.FAX, the stored jobs edited, deleted or marked as
// sent as the input's first two bytes choose, then the write-back.  What must
// hold afterwards:
//   - the new file reads back, through the same reader, to the jobs of the
//     old one without exactly the deleted jobs; every other job keeps its
//     fields, an edited job carries its new number, a transmitted one the "!";
//   - a field the reader could take only in part comes back whole;
//   - the spooler's own files and the documents of the jobs that stay are
//     still there, and no temporary copy is left behind.
//
// Everything happens in a scratch folder (on tmpfs where there is one): the
// directories of the library and the drives C: and F: point there, and the
// working directory is the envelope directory.  Documents named by fuzzed
// lines may be anything, so this process guards its own deletions and
// renames: unlink, unlinkat, remove, rmdir, rename, renameat and renameat2
// are defined here and refuse, with EACCES, any path whose directory is not
// inside the scratch folder.  The library finds these definitions before the
// C library's.
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/intake.h"
#include "core/jobstore.h"
#include "core/selection.h"
#include "core/writeback.h"
#include "rtlib/rtlib.h"
#include "runtime/base/config.h"
#include "runtime/base/paths.h"
#include "runtime/testing/testing.h"

namespace fs = std::filesystem;

namespace {

std::string scratchRoot;  // real path, no trailing "/"; empty until set up: no guard yet

// The real directory holding path's last component, resolved from dirfd.
bool InsideScratch(int dirfd, const char* path) {
  if (scratchRoot.empty()) return true;
  if (path == nullptr) return false;
  std::string full = path;
  if (full.empty()) return false;
  if (full.front() != '/') {
    char base[PATH_MAX];
    if (dirfd == AT_FDCWD) {
      if (::getcwd(base, sizeof base) == nullptr) return false;
    } else {
      const std::string link = "/proc/self/fd/" + std::to_string(dirfd);
      const ssize_t n = ::readlink(link.c_str(), base, sizeof base - 1);
      if (n <= 0) return false;
      base[n] = '\0';
    }
    full = std::string(base) + "/" + full;
  }
  while (full.size() > 1 && full.back() == '/') full.pop_back();
  const auto slash = full.rfind('/');
  const std::string name = full.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") return false;
  char parent[PATH_MAX];
  if (::realpath(slash == 0 ? "/" : full.substr(0, slash).c_str(), parent) == nullptr) return false;
  const std::string dir = parent;
  return dir == scratchRoot || dir.starts_with(scratchRoot + "/");
}

int Refused() {
  errno = EACCES;
  return -1;
}

}  // namespace

extern "C" {
int unlink(const char* path) noexcept {
  return InsideScratch(AT_FDCWD, path) ? int(::syscall(SYS_unlinkat, AT_FDCWD, path, 0)) : Refused();
}
int unlinkat(int dirfd, const char* path, int flags) noexcept {
  return InsideScratch(dirfd, path) ? int(::syscall(SYS_unlinkat, dirfd, path, flags)) : Refused();
}
int rmdir(const char* path) noexcept {
  return InsideScratch(AT_FDCWD, path) ? int(::syscall(SYS_unlinkat, AT_FDCWD, path, AT_REMOVEDIR)) : Refused();
}
int remove(const char* path) noexcept {
  if (!InsideScratch(AT_FDCWD, path)) return Refused();
  struct stat st {};
  const bool directory = ::lstat(path, &st) == 0 && S_ISDIR(st.st_mode);
  return int(::syscall(SYS_unlinkat, AT_FDCWD, path, directory ? AT_REMOVEDIR : 0));
}
int renameat2(int fromfd, const char* from, int tofd, const char* to, unsigned int flags) noexcept {
  if (!InsideScratch(fromfd, from) || !InsideScratch(tofd, to)) return Refused();
  return int(::syscall(SYS_renameat2, fromfd, from, tofd, to, flags));
}
int renameat(int fromfd, const char* from, int tofd, const char* to) noexcept {
  return renameat2(fromfd, from, tofd, to, 0);
}
int rename(const char* from, const char* to) noexcept { return renameat2(AT_FDCWD, from, AT_FDCWD, to, 0); }
}

namespace {

using Jobs = std::vector<EnvelopeFields>;

// What the input asks of one stored job.
enum class Action { None, Edit, Delete, Sent, SentTakenOut };

struct Plan {
  Action action = Action::None;
  std::string number;  // the edited fax number
};

constexpr std::size_t kFieldLimit = 4096;  // where the reader cuts a field
const char* const kDocuments[] = {"A", "B", "C"};
// The spooler's own files, which no deletion may take.
const char* const kOwnFiles[] = {"env/ENVELOP.FAX", "env/FAXINST", "env/ENVELOP.LCK", "env/FAXENVLP.LCK",
                                 "tmp/TXJOBQ.LCK"};

fs::path Scratch() { return fs::path(scratchRoot); }
fs::path EnvelopeOnDisk() { return Scratch() / "env" / "ENVELOP.FAX"; }

void WriteBytes(const fs::path& file, std::string_view bytes) {
  std::FILE* f = std::fopen(file.c_str(), "wb");
  if (f == nullptr) __builtin_trap();
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

std::string ReadBytes(const fs::path& file) {
  std::string bytes;
  std::FILE* f = std::fopen(file.c_str(), "rb");
  if (f == nullptr) return bytes;
  char block[65536];
  for (std::size_t n; (n = std::fread(block, 1, sizeof block, f)) > 0;) bytes.append(block, n);
  std::fclose(f);
  return bytes;
}

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "fuzz_writeback: %s\n", what.c_str());
  std::fflush(stderr);
  __builtin_trap();
}

std::string Shown(const std::string& field) {
  std::string text = "\"";
  for (const unsigned char c : field.substr(0, 80)) {
    if (c >= 32 && c < 127) {
      text += static_cast<char>(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      text += hex;
    }
  }
  return text + (field.size() > 80 ? "...\"" : "\"") + " (" + std::to_string(field.size()) + " bytes)";
}

Jobs ReadJobs() {
  Jobs jobs;
  if (!OpenEnvelope()) return jobs;
  EnvelopeFields fields{};
  while (ReadEnvelopeFields(fields)) jobs.push_back(fields);
  CloseEnvelope();
  return jobs;
}

// The whole text of a field the reader cut at its limit: the bytes of the
// file from where its first part stands to the end of the field.
std::string WholeField(const std::string& file, const std::string& cut) {
  const auto at = file.find(cut);
  if (at == std::string::npos) return cut;
  const bool quoted = at > 0 && file[at - 1] == '"';
  const auto end = file.find_first_of(quoted ? std::string("\"\r\n\x1A") : std::string(",\r\n\x1A"), at);
  std::string whole = file.substr(at, end == std::string::npos ? std::string::npos : end - at);
  if (!quoted) {
    while (!whole.empty() && (whole.back() == ' ' || whole.back() == '\t')) whole.pop_back();
  }
  return whole;
}

// Scratch files every input starts from.
void PrepareScratch(std::string_view envelope) {
  for (const char* sub : {"env", "tmp"}) {
    for (const auto& entry : fs::directory_iterator(Scratch() / sub)) {
      if (!entry.path().filename().string().ends_with(".LCK")) fs::remove_all(entry.path());
    }
  }
  WriteBytes(EnvelopeOnDisk(), envelope);
  WriteBytes(Scratch() / "env" / "FAXINST", "");
  for (const char* document : kDocuments) WriteBytes(Scratch() / "env" / document, document);
}

std::vector<Plan> PlanOf(const std::uint8_t* data, std::size_t size, Long jobs) {
  std::uint32_t state = (size > 0 ? data[0] : 0) | (size > 1 ? data[1] << 8 : 0);
  std::vector<Plan> plans(static_cast<std::size_t>(jobs) + 1);
  for (auto& plan : plans) {
    state = state * 1103515245u + 12345u;
    plan.action = static_cast<Action>((state >> 16) % 5);
    plan.number = "0" + std::to_string((state >> 8) % 1000000);
  }
  return plans;
}

// The stored jobs changed as planned, the flags raised as the job list and
// the transmission raise them; which plan each line of the file got.
std::vector<const Plan*> ApplyPlans(const std::vector<Plan>& plans, std::size_t lines) {
  std::vector<const Plan*> ofLine(lines, nullptr);
  for (Long record = 1; record <= JobCount; ++record) {
    const Plan& plan = plans[static_cast<std::size_t>(record)];
    Long number = record;
    ReadJob(number);
    const auto line = static_cast<std::size_t>(std::stol(TextOf(JobBuffer.EnvelopeLine))) - 1;
    if (line >= lines) Fail("a stored job names line " + std::to_string(line + 1) + " of " + std::to_string(lines));
    ofLine[line] = &plan;
    switch (plan.action) {
      case Action::None: break;
      case Action::Edit:
        AssignText(JobBuffer.FaxNumber, plan.number);
        JobBuffer.NumberEdited = 1;
        EnvelopeEdits = kTrue;
        break;
      case Action::Delete:
        JobBuffer.RemovalMark = 1;
        EnvelopeDeletions = kTrue;
        break;
      case Action::SentTakenOut: JobBuffer.RemovalMark = 2; [[fallthrough]];
      case Action::Sent:
        JobBuffer.SentMark = 1;
        EnvelopeEdits = kTrue;
        break;
    }
    WriteJob();
  }
  return ofLine;
}

std::string WithoutMark(const std::string& fax) { return fax.starts_with('!') ? fax.substr(1) : fax; }

// Whether the field holds the number as the record keeps it, in its 16
// characters: a number given as it already stood, blanks after it aside,
// leaves the field as it was.
bool HoldsNumber(const std::string& field, const std::string& number) {
  std::string kept = number.substr(0, 16);
  kept.resize(16, ' ');
  const std::size_t n = std::min<std::size_t>(field.size(), 16);
  return field.compare(0, n, kept, 0, n) == 0 && kept.find_first_not_of(' ', n) == std::string::npos;
}

void CheckJob(std::size_t line, const EnvelopeFields& before, const Plan* plan, const EnvelopeFields& after) {
  const Action action = plan != nullptr ? plan->action : Action::None;
  for (std::size_t f = 0; f < before.size(); ++f) {
    bool same = after[f] == before[f];
    std::string expected = before[f];
    if (f == 1 && action == Action::Edit && !HoldsNumber(WithoutMark(before[1]), plan->number)) {
      expected = (before[1].starts_with('!') ? "!" : "") + plan->number;
      same = after[1] == expected;
    } else if (f == 1 && (action == Action::Sent || action == Action::SentTakenOut)) {
      // The mark goes in front of the number, blanks around it aside.
      expected = "!" + WithoutMark(before[1]);
      same = after[1].starts_with('!') &&
             (after[1].substr(1) == WithoutMark(before[1]) || after[1].substr(1) == Trim(WithoutMark(before[1])));
    }
    if (!same) {
      Fail("line " + std::to_string(line + 1) + " field " + std::to_string(f + 1) + ": expected " + Shown(expected) +
           ", found " + Shown(after[f]));
    }
  }
}

void CheckLongFields(const std::string& before, const std::string& after, const Jobs& jobs,
                     const std::vector<const Plan*>& ofLine) {
  for (std::size_t line = 0; line < jobs.size(); ++line) {
    const Action action = ofLine[line] != nullptr ? ofLine[line]->action : Action::None;
    if (action == Action::Delete) continue;
    for (std::size_t f = 0; f < jobs[line].size(); ++f) {
      if (jobs[line][f].size() < kFieldLimit || (f == 1 && action == Action::Edit)) continue;
      const std::string whole = WholeField(before, jobs[line][f]);
      if (after.find(whole) == std::string::npos) {
        Fail("line " + std::to_string(line + 1) + " field " + std::to_string(f + 1) + " of " +
             std::to_string(whole.size()) + " bytes is not kept whole");
      }
    }
  }
}

bool IsFile(const std::string& host) {
  struct stat st {};
  return !host.empty() && ::stat(host.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The documents of the jobs that stay, by the platform path the library
// finds for them, that exist before the write-back.
std::vector<std::string> DocumentsKept(const Jobs& jobs, const std::vector<const Plan*>& ofLine) {
  std::vector<std::string> kept;
  for (std::size_t line = 0; line < jobs.size(); ++line) {
    if (ofLine[line] != nullptr && ofLine[line]->action == Action::Delete) continue;
    std::string host;
    if (runtime::ResolvePath(Trim(jobs[line][0]), host) == 0 && IsFile(host)) kept.push_back(host);
  }
  return kept;
}

std::vector<std::string> OwnFilesThere() {
  std::vector<std::string> there;
  for (const char* own : kOwnFiles) {
    if (fs::exists(Scratch() / own)) there.push_back(own);
  }
  return there;
}

void CheckFilesKept(const std::vector<std::string>& own, const std::vector<std::string>& documents) {
  for (const auto& file : own) {
    if (!fs::exists(Scratch() / file)) Fail("the spooler's own file " + file + " is gone");
  }
  for (const auto& document : documents) {
    if (!IsFile(document)) Fail("the document " + document + " of a job that stays is gone");
  }
  if (fs::exists(Scratch() / "tmp" / "TXJOBQ.TMP")) Fail("TXJOBQ.TMP is left behind");
}

void WriteBack() {
  try {
    WriteBackEnvelope();
  } catch (const runtime::ScriptExhausted&) {
    Fail("the write-back stopped at a message:\n" + runtime::ScreenUtf8());
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::string base = "/dev/shm";
  if (::access(base.c_str(), W_OK) != 0) base = std::getenv("TMPDIR") != nullptr ? std::getenv("TMPDIR") : "/tmp";
  std::string pattern = base + "/txjobq-fuzz-writeback.XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) __builtin_trap();
  char real[PATH_MAX];
  if (::realpath(pattern.c_str(), real) == nullptr) __builtin_trap();
  fs::create_directories(fs::path(real) / "env");
  fs::create_directories(fs::path(real) / "tmp");
  auto& config = runtime::config();
  runtime::UseDirectoryForTest(std::string(real) + "/env/");
  config.tempDir = std::string(real) + "/tmp/";
  config.drives['C'] = std::string(real) + "/env";
  config.drives['F'] = real;
  if (::chdir(config.envelopeDir.c_str()) != 0) __builtin_trap();
  scratchRoot = real;
  // A failed input leaves the folder as it stood: the process ends without this.
  // The guard above refuses the scratch folder itself (its directory is
  // outside): its content goes through the guard, the folder past it.
  std::atexit([] {
    std::error_code ignored;
    fs::remove_all(Scratch(), ignored);
    ::syscall(SYS_unlinkat, AT_FDCWD, Scratch().c_str(), AT_REMOVEDIR);
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::size_t skip = size < 2 ? size : 2;
  const std::string before(reinterpret_cast<const char*>(data) + skip, size - skip);
  PrepareScratch(before);
  runtime::StartForTest({});
  EnvelopeDeletions = EnvelopeEdits = kFalse;
  const Jobs jobs = ReadJobs();
  InitSelection();
  if (!ImportJobs()) return 0;
  const std::vector<Plan> plans = PlanOf(data, size, JobCount);
  const std::vector<const Plan*> ofLine = ApplyPlans(plans, jobs.size());
  const std::vector<std::string> documents = DocumentsKept(jobs, ofLine);
  const std::vector<std::string> own = OwnFilesThere();
  WriteBack();
  DiscardStore();
  runtime::StopForTest();

  const std::string after = ReadBytes(EnvelopeOnDisk());
  if (!EnvelopeDeletions && !EnvelopeEdits && after != before) Fail("the file changed without any change");
  CheckFilesKept(own, documents);
  const Jobs now = ReadJobs();
  runtime::StopForTest();
  std::size_t at = 0;
  for (std::size_t line = 0; line < jobs.size(); ++line) {
    if (ofLine[line] != nullptr && ofLine[line]->action == Action::Delete) continue;
    if (at >= now.size())
      Fail("line " + std::to_string(line + 1) + " is gone; the new file holds " + std::to_string(now.size()) + " jobs");
    CheckJob(line, jobs[line], ofLine[line], now[at++]);
  }
  if (at != now.size()) Fail("the new file holds " + std::to_string(now.size() - at) + " jobs more");
  CheckLongFields(before, after, jobs, ofLine);
  return 0;
}
