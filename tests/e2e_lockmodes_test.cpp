// The lock files a station makes, ENVELOP.LCK and FAXENVLP.LCK, under the
// strictest umask: in an envelope directory of the stations' shared group
// they are the group's to write (and another station of the group claims
// through them), open to all only in a directory open to all, and in a
// directory of the station's own what the umask leaves.
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/harness.h"

namespace fs = std::filesystem;
using harness::TempDir;
using harness::WriteFile;

namespace {

const char kJobList[] = "Faxspooler - Job Bearbeitung";
// Confirm the selection, leave the list, leave the program.
const std::vector<std::string> kListAndLeave = {"F10", "F10", "text:J", "Esc", "text:1", "Esc"};
// Two stations' users in Debian's group fax, neither of them its own group's.
constexpr int kStationA = 65534;
constexpr int kStationB = 65533;

// The station's command: the user, in the group fax, with the umask.
std::vector<std::string> AsStationOf(int user, gid_t group, const char* umask) {
  return {"/bin/sh", "-c", std::string("umask ") + umask + " && exec \"$@\"", "station",
          "/usr/bin/setpriv", "--reuid=" + std::to_string(user), "--regid=" + std::to_string(user),
          "--groups=" + std::to_string(group), "--"};
}

struct Case {
  const char* what;
  mode_t dirMode;
  bool faxGroup;       // the directory belongs to the group fax (else to station A)
  mode_t lockMode;     // the lock files' mode
  bool lockOfFax;      // the lock files belong to the group fax
  bool otherStation;   // station B, of the group fax, may enter the directory
};

const Case kCases[] = {
    {"set-group-ID directory of the stations' group", 02770, true, 0660, true, true},
    {"directory its group may write, without set-group-ID", 0770, true, 0660, true, true},
    {"directory open to all", 0777, false, 0666, false, true},
    {"directory open to all, sticky, as /tmp", 01777, false, 0666, false, true},
    {"the station's own directory", 0700, false, 0600, false, false},
};

TEST(LockModes, FollowTheEnvelopeDirectoryWhateverTheUmask) {
  if (!harness::CanRunAsAnotherUser()) GTEST_SKIP() << "needs root and setpriv for other users";
  const group* fax = ::getgrnam("fax");
  if (fax == nullptr) GTEST_SKIP() << "the machine has no group fax";
  const gid_t faxGid = fax->gr_gid;

  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    TempDir top;
    ::chmod(top.path().c_str(), 0755);
    const fs::path dir = top / "envelop";
    fs::create_directory(dir);
    WriteFile(dir / "DOC1.TXT", "Fax 1\r\n");
    WriteFile(dir / "ENVELOP.FAX",
              harness::EnvelopeLine({(dir / "DOC1.TXT").string(), "0721 1", "Alpha", "01.06.26", "10:00", "001", "001"}));
    for (const char* file : {"DOC1.TXT", "ENVELOP.FAX"}) {
      ASSERT_EQ(::chown((dir / file).c_str(), kStationA, faxGid), 0);
      ::chmod((dir / file).c_str(), 0666);
    }
    ASSERT_EQ(::chown(dir.c_str(), c.faxGroup ? 0 : kStationA, c.faxGroup ? faxGid : kStationA), 0);
    ASSERT_EQ(::chmod(dir.c_str(), c.dirMode), 0);

    const auto made = harness::SpoolerProcess(dir, kListAndLeave, {}, {}, AsStationOf(kStationA, faxGid, "077")).Finish();
    ASSERT_NE(made.Find(kJobList), nullptr) << made.output;
    for (const char* name : {"ENVELOP.LCK", "FAXENVLP.LCK"}) {
      SCOPED_TRACE(name);
      struct stat lock {};
      ASSERT_EQ(::lstat((dir / name).c_str(), &lock), 0);
      EXPECT_EQ(lock.st_mode & 07777, c.lockMode);
      EXPECT_EQ(lock.st_uid, static_cast<uid_t>(kStationA));
      if (c.lockOfFax) {
        EXPECT_EQ(lock.st_gid, faxGid);
      }
    }
    if (c.otherStation) {
      // The job store's own file went with the list; its lock file stays.
      const auto run = harness::SpoolerProcess(dir, kListAndLeave, {}, {}, AsStationOf(kStationB, faxGid, "022")).Finish();
      EXPECT_NE(run.Find(kJobList), nullptr) << "station B could not claim: " << run.output;
      EXPECT_EQ(run.Find("Sperrdatei"), nullptr);
    }
  }
}

}  // namespace
