// The key search on byte fixtures and the next free number: the backward
// scan past deletion marks, the overflow area, numbers in use passed over,
// the free numbers of the typed range, a full range, a header that promises
// more than the file holds, the claims of stations in other processes, the
// number key in a customer-number field.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "customer/customersearch.h"
#include "customer/nextfreenumber.h"
#include "rtlib/rtlib.h"
#include "runtime/console/console.h"
#include "runtime/base/keyedfilebytes.h"
#include "runtime/testing/testing.h"
#include "tests/customer_files_support.h"
#include "tests/harness.h"

namespace {

using runtime::KeyedFileBytes;

// A master file of 288-byte records holding only their numbers; a number
// written with a trailing "x" is deleted.
std::string MasterWith(const std::vector<std::string>& sorted, const std::vector<std::string>& overflow) {
  // The caller gives the sorted numbers in ascending order, since they are laid out here as they
  // come. Overflow numbers may stand in any order.
  const auto records = [](const std::vector<std::string>& numbers) {
    std::vector<std::string> out;
    for (const auto& n : numbers) {
      std::string r(288, ' ');
      r.replace(0, 5, n.substr(0, 5));
      // A sixth character in the list entry is what marks deletion: "12350x" gives the key 12350
      // and 0x7F in the record's last byte. The key itself stays readable, so a scan still meets
      // it.
      if (n.size() > 5) r.back() = '\x7F';
      out.push_back(r);
    }
    return out;
  };
  return KeyedFileBytes(288, 5, records(sorted), records(overflow));
}

// A console that answers every wait with Enter and keeps the screen it
// waited on: the messages the operator was shown.
class MessageWatch : public runtime::Backend {
 public:
  // The screens go into the caller's vector, because the backend itself is handed over to the
  // runtime and the test keeps no pointer to it.
  explicit MessageWatch(std::vector<std::string>& shown) : shown_(shown) {}
  void Present(const runtime::Screen&) override {}
  runtime::Key WaitKey(const runtime::Screen& screen) override {
    std::string text;
    for (int row = 0; row < runtime::kRows; ++row) text += harness::Utf8(screen.RowText(row)) + "\n";
    shown_.push_back(text);
    // Answering at once with Enter ends the wait, so a test with this backend needs no queued keys
    // and each wait adds one entry to the list.
    return {runtime::KeyCode::Enter, 0};
  }
  void Bell() override {}
  void Shutdown() override {}

 private:
  std::vector<std::string>& shown_;
};

// Each test gets a folder and console of its own from the base fixture; the master file in it is
// written by the test itself.
class NextFreeNumberTest : public customer_files::LibraryInFolder {
 protected:
  // Writes the bytes as A10110 and opens them, replacing an earlier file of that name. A test that
  // loops over cases therefore closes the number it got before the next call.
  Int16 OpenMaster(const std::string& bytes) {
    harness::WriteFile(dir_ / "A10110", bytes);
    Int16 number = 0, error = 0;
    OpenFile(DataFilePath("A10110"), kModeRandom, 288, number, error);
    EXPECT_EQ(error, 0);
    return number;
  }
};

TEST_F(NextFreeNumberTest, KeySearchPointsIntoEachArea) {
  // Records 2-4 sorted, 5 and 6 overflow in no order.
  const Int16 file = OpenMaster(MasterWith({"00012", "00015", "00020"}, {"00031", "00028"}));
  struct Case {
    std::string command;
    Long insert;
    Long found;
  };
  // The command is the area's digit (6 sorted, 7 overflow), the file's tag, 0001 and then the key,
  // which may be shorter than five characters or empty.
  const std::string tag = FileTag(file) + "0001";
  // Record 1 is the header, so 00012 is record 2. In the sorted area the insert record is the
  // first one not below the key: 00016 gives 4, where 00020 stands. An ending of 0xFE sorts after
  // every digit, so "0001" with it passes 00012 and 00015 and also gives 4. Zero means behind the
  // area's last record. The unsorted overflow area instead gives the record after the greatest key
  // below the one sought.
  const Case cases[] = {
      {"6" + tag + "00015", 3, 3},    {"6" + tag + "00016", 4, 0}, {"6" + tag + "", 2, 2}, {"6" + tag + "0\xFE", 0, 0},
      {"6" + tag + "0001\xFE", 4, 0}, {"7" + tag + "00020", 5, 0},  // nothing below: the area's first record
      {"7" + tag + "00032", 6, 0},  // after 00031, the greatest below, though not the last record
      {"7" + tag + "00029", 0, 0},  // after 00028, the area's last record
      {"7" + tag + "0002\xFE", 0, 0},
  };
  for (const Case& c : cases) {
    // Command and results both pass through Shared, so the two record numbers have to be read
    // before the next search overwrites them.
    Shared.ScreenCode = c.command + '\0';
    EXPECT_EQ(KeySearch(), 0) << c.command;
    EXPECT_EQ(Shared.KeyInsertRecord, c.insert) << c.command;
    EXPECT_EQ(Shared.KeyFoundRecord, c.found) << c.command;
  }
  // Here an insert record of 0 does not mean behind the last record; the return value tells the
  // two apart and has to be looked at first.
  Shared.ScreenCode = "6" + FileTag(static_cast<Int16>(file + 1)) + "000112" + '\0';
  EXPECT_NE(KeySearch(), 0) << "a number that is not open";
  EXPECT_EQ(Shared.KeyInsertRecord, 0);
}

TEST_F(NextFreeNumberTest, APrefixStandsBeforeTheNumberAndAFileNumberZeroIsOpenedByName) {
  std::vector<std::string> keys;
  for (const char* k : {"K0007", "K0012", "L0500"}) {
    std::string r(288, ' ');
    r.replace(0, 5, k);
    keys.push_back(r);
  }
  // The name on disk is in small letters while the calls ask for A10110, so opening by name must
  // also find it when the case differs.
  harness::WriteFile(dir_ / "a10110", KeyedFileBytes(288, 5, keys, {}));
  EXPECT_EQ(NextFreeNumber(1, 5, "A10110", 288, 0, "K", ""), "K0013") << "prefix K, nothing typed: typed gives 1";
  EXPECT_EQ(NextFreeNumber(1, 5, "A10110", 288, 0, "K", "00"), "K0013");
  // No key begins with M1, so the typed digit is filled up with zeros. The width of 5 includes the
  // prefix, which leaves four digits: 1000.
  EXPECT_EQ(NextFreeNumber(1, 5, "A10110", 288, 0, "M", "1"), "M1000");
  std::filesystem::remove(dir_ / "a10110");
  // The missing file brings up a message that waits for a key; the queued Enter answers it.
  runtime::QueueKeys({"Enter"});
  EXPECT_EQ(NextFreeNumber(1, 5, "A10110", 288, 0, "", "1"), "") << "a missing file gives no number";
}

// Claims a number in a child process, which then waits to be killed.
pid_t ClaimInChild(const Text& path, const Text& key) {
  int channel[2];
  if (::pipe(channel) != 0) return -1;
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(channel[0]);
    // The claim is made in a child because a process is not refused a number it has claimed
    // itself; it takes another process to stand for another station.
    const Int16 result = KeyClaimed(path, key);
    (void)!::write(channel[1], &result, sizeof result);
    // The claim lasts as long as its process, so the child must not return or exit.
    for (;;) ::pause();
  }
  ::close(channel[1]);
  // The read blocks until the child has its answer, so the claim stands when this function
  // returns. The 99 is no result of a claim: it stays if the child dies without writing, and the
  // check below then fails.
  Int16 result = 99;
  (void)!::read(channel[0], &result, sizeof result);
  ::close(channel[0]);
  EXPECT_EQ(result, 0);
  // The caller has to kill and reap this process; until then the number stays taken.
  return child;
}

// Stations in processes of their own, started together, each asking for the
// next number; they stay until all have answered, so that no claim ends
// before the last station has asked.
std::vector<std::string> ProposalsOfStations(int stations, const Text& typed) {
  // One pipe shared by all stations serves as the starting signal: each child blocks reading one
  // byte, and the parent writes as many bytes as there are children once all are forked.
  int go[2];
  if (::pipe(go) != 0) return {};
  std::vector<pid_t> children;
  std::vector<int> answers;
  for (int i = 0; i < stations; ++i) {
    // Each station answers on a pipe of its own. The parent closes its writing end before the next
    // fork, so no later child inherits it and the station's own close gives end of file.
    int answer[2];
    if (::pipe(answer) != 0) break;
    const pid_t child = ::fork();
    if (child == 0) {
      ::close(go[1]);
      ::close(answer[0]);
      char start = 0;
      (void)!::read(go[0], &start, 1);
      runtime::QueueKeys({"Enter"});  // for a message
      // File number 0 makes each station open the file by name for itself instead of using a
      // number inherited over the fork.
      const Text proposal = NextFreeNumber(1, 5, "A10110", 288, 0, "", typed);
      (void)!::write(answer[1], proposal.data(), proposal.size());
      ::close(answer[1]);
      // Staying alive keeps the claim. If a station left after answering, a slower one could be
      // given the same number.
      for (;;) ::pause();
    }
    ::close(answer[1]);
    children.push_back(child);
    answers.push_back(answer[0]);
  }
  ::close(go[0]);
  (void)!::write(go[1], std::string(children.size(), 'g').data(), children.size());
  ::close(go[1]);
  std::vector<std::string> proposals;
  for (const int fd : answers) {
    // The zero fill and the byte held back keep the text terminated. A station that found no free
    // number writes nothing, and its read ends at end of file with an empty string.
    char got[16] = {0};
    (void)!::read(fd, got, sizeof got - 1);
    ::close(fd);
    proposals.emplace_back(got);
  }
  for (const pid_t child : children) {
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
  }
  // Which station gets which number depends on timing, so the answers are compared as a sorted
  // list.
  std::sort(proposals.begin(), proposals.end());
  return proposals;
}

TEST_F(NextFreeNumberTest, ProposesTheNumberAfterTheHighestThatBeginsWithTheTypedDigits) {
  struct Case {
    const char* what;
    std::vector<std::string> sorted, overflow;
    std::string typed;
    // In a multi-user case the length of this list is also the number of stations started, and its
    // entries must be in ascending order. An empty string stands for no free number.
    std::vector<std::string> proposals;  // one per station
    std::vector<std::string> claimedElsewhere = {};
    bool multiUser = false;
  };
  // The usual answer is the highest matching number plus one, moved on past numbers in use: with
  // 12999 and 13000 used, typed 12 gives 13001, outside the typed digits. Past 99999 the search
  // starts again at the typed digits filled with zeros, so 9 goes on from 90000. That is why three
  // stations after 99998 get 99999, 00001 and 00002. A deleted record is skipped at the end of the
  // sorted area, but at the end of the overflow area it still counts as the highest: 12600 deleted
  // gives 12601.
  const Case cases[] = {
      {"the scan skips the deleted 12350", {"12000", "12345", "12350x"}, {}, "12", {"12346"}},
      {"no key begins with 12", {"11000", "13000"}, {}, "12", {"12000"}},
      {"nothing typed: after the highest of both areas", {"00100", "00234"}, {"00240"}, "", {"00241"}},
      {"nothing typed: the overflow area in no order", {"00100", "00234"}, {"00240", "00100"}, "", {"00241"}},
      {"empty file, nothing typed", {}, {}, "", {"00001"}},
      {"typed 99999, which is used: none is free", {"99999"}, {}, "99999", {""}},
      {"the overflow area's higher number", {"12000"}, {"12500", "12400"}, "12", {"12501"}},
      {"a deleted last overflow record still counts", {"12000"}, {"12600x"}, "12", {"12601"}},
      {"typed digits of a longer number", {"12000", "12345"}, {}, "123", {"12346"}},
      {"the number after the highest is in use", {"12000", "12999", "13000"}, {}, "12", {"13001"}},
      {"the number after the highest is in use in the overflow area", {"12999"}, {"13001", "13000"}, "12", {"13002"}},
      {"a deleted number is free", {"12999", "13000x"}, {}, "12", {"13000"}},
      {"past 99999: the lowest free number from the typed 9", {"99999"}, {}, "9", {"90000"}},
      {"past 99999: the free numbers from 9, the used passed over",
       {"90000", "90001", "99999"},
       {"90003", "90002"},
       "9",
       {"90004"}},
      {"past 99999 with nothing typed: the lowest free number", {"00001", "99999"}, {}, "", {"00002"}},
      // clang-format off
      {"every number from 9999 in use", {"99990", "99991", "99992", "99993", "99994", "99995", "99996", "99997",
       "99998"}, {"99999"}, "9999", {""}},
      {"multi-user, 99998 used, three stations at once", {"99998"}, {}, "", {"00001", "00002", "99999"}, {}, true},
      {"multi-user, 99999 used, typed 9, two stations at once", {"99999"}, {}, "9", {"90000", "90001"}, {}, true},
      {"multi-user, the last free number from 9999 claimed by another station", {"99990", "99991", "99992",
       "99993", "99994", "99995", "99996", "99997", "99998"}, {}, "9999", {""}, {"99999"}, true},
      // clang-format on
      {"multi-user, 12346 claimed by another station", {"12000", "12345"}, {}, "12", {"12347"}, {"12346"}, true},
      {"multi-user, two stations at once", {"12000", "12345"}, {}, "12", {"12346", "12347"}, {}, true},
      // clang-format off
      {"multi-user, three stations at once, 12347 claimed", {"12000", "12345"}, {}, "12", {"12346", "12348", "12349"},
       {"12347"}, true},
      // clang-format on
  };
  for (const Case& c : cases) {
    const Int16 file = OpenMaster(MasterWith(c.sorted, c.overflow));
    if (!c.multiUser) {
      // Enter is queued just for the cases that end in a message; in the others nothing would take
      // it and it would be left for a later case.
      if (c.proposals[0].empty()) runtime::QueueKeys({"Enter"});  // the message
      EXPECT_EQ(std::vector<std::string>{NextFreeNumber(1, 5, "A10110", 288, file, "", c.typed)}, c.proposals)
          << c.what;
    } else {
      // Set before any fork, so that the children inherit multi-user mode with their copy of
      // Shared.
      Shared.MultiUserMode = kTrue;
      std::vector<pid_t> others;
      // These claims are complete before the first station starts, since ClaimInChild waits for
      // each of them.
      for (const auto& number : c.claimedElsewhere) others.push_back(ClaimInChild(DataFilePath("A10110"), number));
      EXPECT_EQ(ProposalsOfStations(static_cast<int>(c.proposals.size()), c.typed), c.proposals) << c.what;
      for (const pid_t other : others) {
        ::kill(other, SIGKILL);
        ::waitpid(other, nullptr, 0);
      }
      Shared.MultiUserMode = kFalse;
    }
    CloseFile(file);
  }
  // This sees the messages of the test's own process. What a forked station is told lands in that
  // child's copy of the list.
  EXPECT_TRUE(customer_files::LibraryMessages().empty()) << ::testing::PrintToString(customer_files::LibraryMessages());
}

TEST_F(NextFreeNumberTest, MultiUserSkipsNumbersOtherStationsClaimedAndClaimsItsOwn) {
  Shared.MultiUserMode = kTrue;
  const Int16 file = OpenMaster(MasterWith({"12000", "12345"}, {}));
  const Text path = DataFilePath("A10110");
  const pid_t other = ClaimInChild(path, "12346");
  ASSERT_GT(other, 0);
  EXPECT_EQ(NextFreeNumber(1, 5, "A10110", 288, file, "", "12"), "12347");
  EXPECT_EQ(NextFreeNumber(1, 5, "A10110", 288, file, "", "12"), "12347") << "its own claim stays its own";
  // A result of -1 means another process holds the number, 0 that the caller now has it. The
  // question is itself an attempt to claim.
  EXPECT_EQ(KeyClaimed(path, "12346"), -1);

  // A second station asks now: both 12346 and 12347 are taken.
  int channel[2];
  ASSERT_EQ(::pipe(channel), 0);
  // This process still holds 12347 and the other child 12346, so the second station has to go on
  // to 12348. The child leaves by _exit so that it does not run the rest of the test or its
  // teardown.
  const pid_t second = ::fork();
  if (second == 0) {
    ::close(channel[0]);
    // A new process has no open files: the station finds the file by name.
    const Text proposal = NextFreeNumber(1, 5, "A10110", 288, 0, "", "12");
    (void)!::write(channel[1], proposal.data(), proposal.size());
    ::_exit(0);
  }
  ::close(channel[1]);
  char got[16] = {0};
  (void)!::read(channel[0], got, sizeof got - 1);
  ::close(channel[0]);
  ::waitpid(second, nullptr, 0);
  EXPECT_STREQ(got, "12348");

  // A station that ended leaves no claim behind.
  ::kill(other, SIGKILL);
  ::waitpid(other, nullptr, 0);
  EXPECT_EQ(KeyClaimed(path, "12346"), 0);
  EXPECT_TRUE(std::filesystem::exists(dir_ / "A10110.KEY"));
  EXPECT_TRUE(std::filesystem::exists(dir_ / "A10110.LCK")) << "the scan ran under the file lock";
  EXPECT_TRUE(customer_files::LibraryMessages().empty()) << ::testing::PrintToString(customer_files::LibraryMessages());
}

TEST_F(NextFreeNumberTest, TheScanReadsWhatAnotherStationWroteUnderTheLock) {
  Shared.MultiUserMode = kTrue;
  const Int16 file = OpenMaster(MasterWith({"12000", "12345"}, {}));
  // This claims 12346 for the test's own process, which would be offered it again. The 12347 below
  // can therefore come just from reading the new record, not from the claim.
  EXPECT_EQ(NextFreeNumber(1, 5, "A10110", 288, file, "", "12"), "12346");
  // The suite adds 12346 to the overflow area meanwhile.
  harness::WriteFile(dir_ / "A10110", MasterWith({"12000", "12345"}, {"12346"}));
  EXPECT_EQ(NextFreeNumber(1, 5, "A10110", 288, file, "", "12"), "12347");
}

TEST_F(NextFreeNumberTest, WhenEveryNumberThatBeginsWithTheTypedDigitsIsTakenTheOperatorIsTold) {
  std::vector<std::string> shown;
  // Replaces the console the fixture set up, so that the text of each message can be compared.
  runtime::SetBackend(std::make_unique<MessageWatch>(shown));
  struct Case {
    std::vector<std::string> sorted;
    std::string typed;
    std::string message;
  };
  // The range named in the message is the typed digits filled up to five places with 0 and with 9:
  // 9999 gives 99990 to 99999, and a full number gives a range of one.
  const Case cases[] = {
      {{"99999"}, "99999", "Die Nummern 99999 bis 99999 sind vergeben: keine freie Nummer."},
      {{"99990", "99991", "99992", "99993", "99994", "99995", "99996", "99997", "99998", "99999"},
       "9999",
       "Die Nummern 99990 bis 99999 sind vergeben: keine freie Nummer."},
  };
  for (const Case& c : cases) {
    shown.clear();
    const Int16 file = OpenMaster(MasterWith(c.sorted, {}));
    EXPECT_EQ(NextFreeNumber(1, 5, "A10110", 288, file, "", c.typed), "") << c.typed;
    // Exactly one wait is expected. This has to stop the test on failure, because the next line
    // reads the first entry.
    ASSERT_EQ(shown.size(), 1U) << c.typed;
    EXPECT_NE(shown[0].find(c.message), std::string::npos) << shown[0];
    CloseFile(file);
  }
  shown.clear();
  const Int16 file = OpenMaster(MasterWith({"99998"}, {}));
  EXPECT_EQ(NextFreeNumber(1, 5, "A10110", 288, file, "", "99999"), "99999") << "the last free number";
  EXPECT_TRUE(shown.empty());
}

// The header's counts are believed only as far as the file goes: records
// beyond its end are not there to scan.
TEST_F(NextFreeNumberTest, AHeaderThatPromisesMoreRecordsThanTheFileHoldsIsBelievedAsFarAsTheFileGoes) {
  struct Case {
    const char* what;
    std::vector<std::string> sorted, overflow;
    // The first is a record number, not a count: with the header as record 1, a single sorted
    // record gives 2. The second is a count of records.
    long sortedLast, overflowCount;  // what the header says
    std::string typed;
    std::string proposal;
  };
  // In the last case the sorted area claims to reach record 900000, so 00052 in record 3 falls
  // inside it instead of in the overflow area; the answer must still be 00053.
  const Case cases[] = {
      {"a sorted area beyond the end", {"00050", "00052"}, {}, 9, 0, "0005", "00053"},
      {"an overflow area beyond the end", {"00050"}, {"00052"}, 2, 5, "", "00053"},
      {"both beyond the end", {"00050"}, {"00052"}, 900000, 900000, "0005", "00053"},
  };
  for (const Case& c : cases) {
    std::string bytes = MasterWith(c.sorted, c.overflow);
    // The header takes up the first record, 288 bytes, so replacing it leaves the data records
    // where they were.
    bytes.replace(0, 288, runtime::KeyedHeader(288, c.sortedLast, c.overflowCount));
    const Int16 file = OpenMaster(bytes);
    EXPECT_EQ(NextFreeNumber(1, 5, "A10110", 288, file, "", c.typed), c.proposal) << c.what;
    CloseFile(file);
  }
}

TEST_F(NextFreeNumberTest, TheNumberKeyOfACustomerNumberFieldFillsItIn) {
  const Int16 file = OpenMaster(MasterWith({"12000", "12345"}, {}));
  struct Case {
    Int16 fieldKind;
    std::vector<std::string> keys;
    Text result;
  };
  // Each field starts with the content 7. Typing 12 replaces it, so F4 looks for numbers from 12;
  // F4 alone takes the 7, which no key begins with, and gives 70000. In both cases F4 also
  // finishes the field without Enter. In the name field it fills in no number, the field ends with
  // its first content, and Enter is needed to leave it.
  const Case cases[] = {
      {kCustomerNumberField, {"text:12", "F4"}, "12346"},
      {kCustomerNumberField, {"F4"}, "70000"},  // the content counts as typed
      {kNameField, {"text:12", "F4", "Enter"}, "7"},
  };
  for (const Case& c : cases) {
    runtime::QueueKeys(c.keys);
    // Set anew for each case, so that no case starts with what the one before it left in the
    // field.
    Shared.ScreenCode = "200500500" + Text("7");
    Text result;
    CustomerSearchField(result, file, 0, 0, 0, c.fieldKind, 0);
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(Shared.ExitKey, kKeyAccept);
    EXPECT_EQ(Shared.FormDone, 0);
  }
  EXPECT_EQ(runtime::ScreenRowUtf8(5), std::string(20, ' ') + "7") << "the last field kept its content";
}

}  // namespace
