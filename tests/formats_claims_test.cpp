// The claim guard: a claim it was granted is held on the file's lock file
// until the guard ends, however its owner is left; a refused one holds
// nothing and lets go of nothing; a moved claim is released once.
#include "formats/claims.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <utility>

#include "tests/runtime_files_support.h"

namespace {

using files_test::FilesTest;
using files_test::LockedByOthers;

class ClaimGuard : public FilesTest {};

struct Case {
  ClaimedFile file;
  const char* name;
  const char* lockFile;
};
// The envelope file and the job store in the envelope directory, a keyed
// file in the data directory (the same folder here).
const Case kCases[] = {
    {ClaimedFile::Envelope, "ENVELOP", "ENVELOP.LCK"},
    {ClaimedFile::Store, "FAXENVLP", "FAXENVLP.LCK"},
    {ClaimedFile::KeyedFile, "A10110", "A10110.LCK"},
};

enum class Leave { AtTheEnd, ByAnEarlyReturn, ByAnException };

bool HeldWhileInside(const Case& c, const std::string& lockFile, Leave leave) {
  bool heldInside = false;
  auto owner = [&](bool early) {
    Claim claim(c.file, c.name);
    heldInside = claim.Held() && LockedByOthers(lockFile);
    if (early) return;
    if (leave == Leave::ByAnException) throw std::runtime_error("left");
  };
  try {
    owner(leave == Leave::ByAnEarlyReturn);
  } catch (const std::runtime_error&) {
  }
  return heldInside;
}

TEST_F(ClaimGuard, AGrantedClaimIsHeldUntilItsGuardEndsOnEveryWayOut) {
  for (const Case& c : kCases) {
    for (Leave leave : {Leave::AtTheEnd, Leave::ByAnEarlyReturn, Leave::ByAnException}) {
      SCOPED_TRACE(std::string(c.name) + " " + std::to_string(static_cast<int>(leave)));
      const std::string lockFile = Dir() + c.lockFile;
      EXPECT_TRUE(HeldWhileInside(c, lockFile, leave));
      EXPECT_FALSE(LockedByOthers(lockFile));
    }
  }
}

TEST_F(ClaimGuard, AMovedClaimIsReleasedOnceByItsLastOwner) {
  const std::string lockFile = Dir() + "FAXENVLP.LCK";
  Claim last;
  {
    Claim first(ClaimedFile::Store, "FAXENVLP");
    last = std::move(first);
  }
  EXPECT_TRUE(last.Held());
  EXPECT_TRUE(LockedByOthers(lockFile));
  last.Release();
  EXPECT_FALSE(last.Held());
  EXPECT_FALSE(LockedByOthers(lockFile));
  last.Release();  // nothing held: nothing happens
  EXPECT_TRUE(TakeClaim(ClaimedFile::Store, "FAXENVLP"));
  ReleaseClaim(ClaimedFile::Store, "FAXENVLP");
  EXPECT_FALSE(LockedByOthers(lockFile));
}

TEST_F(ClaimGuard, ARefusedClaimHoldsNothingAndLeavesTheHoldersClaim) {
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t holder = ::fork();
  if (holder == 0) {
    ::close(ready[0]);
    const bool granted = TakeClaim(ClaimedFile::Store, "FAXENVLP");
    (void)!::write(ready[1], granted ? "1" : "0", 1);
    for (;;) ::pause();
  }
  ::close(ready[1]);
  char granted = 0;
  ASSERT_EQ(::read(ready[0], &granted, 1), 1);
  ::close(ready[0]);
  ASSERT_EQ(granted, '1');
  {
    Claim refused(ClaimedFile::Store, "FAXENVLP");
    EXPECT_FALSE(refused.Held());
  }
  EXPECT_TRUE(LockedByOthers(Dir() + "FAXENVLP.LCK"));
  ::kill(holder, SIGKILL);
  ::waitpid(holder, nullptr, 0);
  EXPECT_FALSE(LockedByOthers(Dir() + "FAXENVLP.LCK"));
}

}  // namespace
