/*
 * Runs CopyFileData and CopyFile on real files in temporary directories and checks the error
 * number, the file contents and the names left behind. The tests of CopyFileData go through Copy,
 * which supplies the buffer and turns the global DOS error state into a plain number. The tests of
 * CopyFile use a fixture that must script the operator's answers with Start before the call; the
 * screens it collects show what was asked, and TearDown stops the runtime. Tests that need a full
 * or read-only disk mount a small tmpfs where that is allowed, and otherwise skip or simulate.
 */
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>

#include "runtime/testing/testing.h"
#include "tests/util_answering_console.h"
#include "util/filecopy.h"

namespace fs = std::filesystem;

namespace {

std::string Slurp(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void Spill(const fs::path& file, const std::string& bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// The term i * 7 alone repeats every 256 bytes; i / 251 shifts it slowly, so blocks at round
// offsets differ. Byte 0 is 0, while byte 4096 is 28672 + 16, masked to 16, so a repeated or
// swapped buffer load shows up in the comparison.
std::string Pattern(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  return bytes;
}

std::set<std::string> NamesIn(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
  return names;
}

struct ScratchDir {
  fs::path path;
  ScratchDir() {
    // mkdtemp replaces the X's in place, so it needs a writable string of its own rather than a
    // literal.
    std::string pattern = (fs::temp_directory_path() / "filecopy-XXXXXX").string();
    path = ::mkdtemp(pattern.data());
  }
  ~ScratchDir() {
    // The error_code overload keeps the destructor from throwing when something in the tree cannot
    // be removed.
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
};

// A small file system of its own, where the machine lets the test mount one.
struct SmallMount {
  fs::path path;
  bool mounted = false;
  // Mounting needs privileges, so a failure is an ordinary outcome kept in mounted. The directory
  // exists either way and can still be used as a plain one. Declare this after the ScratchDir that
  // holds it: it is then destroyed first, and the mount is gone before the tree is removed.
  SmallMount(const fs::path& where, const char* options) : path(where) {
    fs::create_directories(path);
    mounted = ::mount("tmpfs", path.c_str(), "tmpfs", 0, options) == 0;
  }
  // A remount changes the flags and keeps the contents, so files must be put there beforehand.
  bool RemountReadOnly() { return ::mount("tmpfs", path.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) == 0; }
  ~SmallMount() {
    if (mounted) ::umount2(path.c_str(), MNT_DETACH);
  }
};

struct CopyResult {
  // No test expects -1, so a status that is never set fails its comparison.
  Int16 status = -1;
  Int16 error = -1;
};

// The error state is global and belongs to the latest attempt, so it is read right after the call,
// before another copy can replace it. No error is reported as 0.
CopyResult Copy(const std::string& source, const std::string& destination, std::size_t bufferSize = 4096) {
  Text buffer(bufferSize, ' ');
  CopyResult result;
  CopyFileData(source, destination, buffer, result.status);
  result.error = DosErrorOccurred() ? DosErrorNumber() : Int16{0};
  return result;
}

TEST(CopyFileData, CopiesEveryByteOverWhateverStoodThere) {
  struct Case {
    std::size_t size;
    const char* before;  // nullptr: no destination yet
  };
  // The sizes surround Copy's default buffer of 4096 bytes: exactly full, one byte over, and 10000
  // for more than two loads. The 3 bytes over a longer text would show an old tail that was not
  // cut off.
  const Case cases[] = {{0, nullptr},  {1, nullptr},   {4096, nullptr},
                        {4097, "old"}, {10000, "old"}, {3, "a much longer old content"},
                        {0, "old"}};
  for (const auto& c : cases) {
    ScratchDir dir;
    const std::string bytes = Pattern(c.size);
    Spill(dir.path / "src", bytes);
    // A time stamp far in the past cannot be mistaken for the moment the destination was written.
    struct timespec stamp[2] = {{1000000000, 0}, {1000000000, 0}};
    ::utimensat(AT_FDCWD, (dir.path / "src").c_str(), stamp, 0);
    if (c.before != nullptr) Spill(dir.path / "dst", c.before);

    const CopyResult result = Copy((dir.path / "src").string(), (dir.path / "dst").string());

    const std::string label = std::to_string(c.size) + (c.before ? " over old" : " new");
    EXPECT_EQ(result.error, 0) << label;
    EXPECT_EQ(result.status, 2) << label;
    EXPECT_EQ(Slurp(dir.path / "dst"), bytes) << label;
    struct stat st {};
    ::stat((dir.path / "dst").c_str(), &st);
    EXPECT_EQ(st.st_mtim.tv_sec, 1000000000) << label << ": the source's time stamp";
    EXPECT_EQ(NamesIn(dir.path), (std::set<std::string>{"dst", "src"})) << label;
  }
}

TEST(CopyFileData, ReplacedFileKeepsItsPermissionsAndLinksAreFollowed) {
  ScratchDir dir;
  Spill(dir.path / "src", "new");
  Spill(dir.path / "real", "old");
  ::chmod((dir.path / "real").c_str(), 0640);
  // The link target is relative and resolves from the link's own directory.
  fs::create_symlink("real", dir.path / "link");

  EXPECT_EQ(Copy((dir.path / "src").string(), (dir.path / "link").string()).error, 0);

  // Replacing the name link itself, instead of the file it points to, would turn it into a regular
  // file.
  EXPECT_TRUE(fs::is_symlink(dir.path / "link"));
  EXPECT_EQ(Slurp(dir.path / "real"), "new");
  struct stat st {};
  ::stat((dir.path / "real").c_str(), &st);
  // The mask drops the file type bits, so a mode of 0100640 compares as 0640.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// Every failure: the program's error number, how far the copy came, and the
// destination exactly as before with nothing left beside it.
TEST(CopyFileData, FailuresGiveTheirErrorNumberAndLeaveTheDestinationAlone) {
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> setUp;
    std::string source;  // relative to the directory unless absolute
    std::string destination;
    Int16 error;
    // 1 where the source stops the copy, 2 where the destination does. A successful copy also ends
    // at 2, so only the error number tells those two apart.
    Int16 status;
  };
  // 300 bytes exceed the usual limit of 255 for one name, and 5000 exceed Linux's 4096 for a whole
  // path.
  const std::string longComponent(300, 'N');
  const std::string overLimit = "/" + std::string(5000, 'x');
  const auto readOnly = [](const fs::path& d) { ::chmod((d / "dst").c_str(), 0444); };
  const auto directoryDestination = [](const fs::path& d) { fs::create_directory(d / "sub"); };
  const Case cases[] = {
      {"missing source", nullptr, "nothere", "dst", 53, 1},
      {"source in a missing directory", nullptr, "nodir/src", "dst", 76, 1},
      {"source is a directory", directoryDestination, "sub", "dst", 75, 1},
      {"empty source name", nullptr, "", "dst", 64, 1},
      {"source name over the path limit", nullptr, overLimit, "dst", 64, 1},
      {"destination in a missing directory", nullptr, "src", "nodir/dst", 76, 2},
      {"destination name too long", nullptr, "src", longComponent, 64, 2},
      {"destination name over the path limit", nullptr, "src", overLimit, 64, 2},
      {"destination is a directory", directoryDestination, "src", "sub", 75, 2},
      {"destination read-only", readOnly, "src", "dst", 87, 2},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    Spill(dir.path / "src", Pattern(5000));
    Spill(dir.path / "dst", "the old destination");
    // Runs after both files are written, because readOnly changes the mode of an existing dst. The
    // names are listed only afterwards, so that a directory made here counts as already present.
    if (c.setUp) c.setUp(dir.path);
    const auto before = NamesIn(dir.path);
    // An empty name has to stay empty: joined to the directory it would name the directory itself
    // and test another error.
    const auto full = [&](const std::string& name) {
      return name.empty() || name[0] == '/' ? name : (dir.path / name).string();
    };

    const CopyResult result = Copy(full(c.source), full(c.destination));

    EXPECT_EQ(result.error, c.error) << c.what;
    EXPECT_EQ(result.status, c.status) << c.what;
    EXPECT_EQ(Slurp(dir.path / "dst"), "the old destination") << c.what;
    EXPECT_EQ(NamesIn(dir.path), before) << c.what;
  }
}

TEST(CopyFileData, BufferTooSmallAttemptsNothing) {
  ScratchDir dir;
  Spill(dir.path / "src", "x");
  const CopyResult result = Copy((dir.path / "src").string(), (dir.path / "dst").string(), 64);
  EXPECT_EQ(result.error, 83);
  // 0 differs from both 1 and 2: the attempt ended before either file was involved.
  EXPECT_EQ(result.status, 0);
  EXPECT_FALSE(fs::exists(dir.path / "dst"));
}

TEST(CopyFileData, ImmutableDestinationCountsAsReadOnly) {
  ScratchDir dir;
  Spill(dir.path / "src", "new");
  Spill(dir.path / "dst", "old");
  const std::string lock = "chattr +i '" + (dir.path / "dst").string() + "' 2>/dev/null";
  // A nonzero result covers a missing chattr and missing privileges as well as a file system
  // without the attribute.
  if (std::system(lock.c_str()) != 0) GTEST_SKIP() << "this file system has no immutable attribute";

  const CopyResult result = Copy((dir.path / "src").string(), (dir.path / "dst").string());

  // The attribute must come off before ScratchDir cleans up, since an immutable file cannot be
  // deleted, even by root.
  std::system(("chattr -i '" + (dir.path / "dst").string() + "'").c_str());
  EXPECT_EQ(result.error, 87);
  EXPECT_EQ(Slurp(dir.path / "dst"), "old");
  EXPECT_EQ(NamesIn(dir.path), (std::set<std::string>{"dst", "src"}));
}

TEST(CopyFileData, ReadOnlyFileSystemIsAWriteProtectedDisk) {
  ScratchDir dir;
  SmallMount disk(dir.path / "disk", "size=64k");
  if (!disk.mounted) GTEST_SKIP() << "mounting a small file system is not allowed here";
  Spill(dir.path / "src", "new");
  Spill(disk.path / "dst", "old");
  ASSERT_TRUE(disk.RemountReadOnly());

  const CopyResult result = Copy((dir.path / "src").string(), (disk.path / "dst").string());

  // A read-only file system gives 70, unlike the 87 for a single read-only file.
  EXPECT_EQ(result.error, 70);
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(Slurp(disk.path / "dst"), "old");
}

// A full disk: 61, and the old destination is still whole afterwards.  On a
// machine that cannot mount a small file system the short write is simulated.
TEST(CopyFileData, FullDiskLeavesTheOldDestinationWhole) {
  ScratchDir dir;
  SmallMount disk(dir.path / "disk", "size=64k");
  // Without a mount this is the plain directory that SmallMount created.
  const fs::path target = disk.mounted ? disk.path : dir.path / "disk";
  // The old 20000 bytes fit on the 64k disk; the new 200000 cannot.
  const std::string old = Pattern(20000);
  Spill(dir.path / "src", Pattern(200000));
  Spill(target / "dst", old);
  if (!disk.mounted) CopyShortWriteAfter = 10000;

  const CopyResult result = Copy((dir.path / "src").string(), (target / "dst").string());
  // The setting is global and would cut short the copies of later tests, so it is put back before
  // anything is checked.
  CopyShortWriteAfter = -1;

  EXPECT_EQ(result.error, 61);
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(Slurp(target / "dst"), old);
  EXPECT_EQ(NamesIn(target), (std::set<std::string>{"dst"}));
}

TEST(CopyFileData, EachAttemptStartsWithoutTheLastError) {
  ScratchDir dir;
  Spill(dir.path / "src", "x");
  // This failure leaves 53 behind, which the successful copy after it has to clear.
  EXPECT_EQ(Copy((dir.path / "missing").string(), (dir.path / "dst").string()).error, 53);
  EXPECT_EQ(Copy((dir.path / "src").string(), (dir.path / "dst").string()).error, 0);
  EXPECT_FALSE(DosErrorOccurred());
}

// ---------------------------------------------------------------------------
// CopyFile with the operator.

class CopyFileTest : public ::testing::Test {
 protected:
  void Start(std::vector<testconsole::Answer> answers) { testconsole::StartAnswering(std::move(answers), screens); }
  // Stops the runtime while screens, which the answering console fills, still exists.
  void TearDown() override { runtime::StopForTest(); }
  std::string In(const std::string& name) const { return (dir.path / name).string(); }

  ScratchDir dir;
  std::vector<std::string> screens;  // one per question
};

// Every answer is given to a question of its own: yes repeats the attempt.
TEST_F(CopyFileTest, AsksAgainUntilTheOperatorDeclines) {
  struct Case {
    std::vector<std::string> keys;
  };
  const Case cases[] = {
      {{"text:N"}},
      {{"Esc"}},
      {{"text:J", "text:n"}},
      {{"text:j", "text:J", "text:N"}},
  };
  for (const auto& c : cases) {
    std::vector<testconsole::Answer> answers;
    for (const auto& key : c.keys) answers.push_back({key, nullptr});
    screens.clear();
    Start(answers);
    // A starting value that no expected outcome shares proves that CopyFile set the number.
    Int16 error = -5;
    // The source never appears, so every yes leads to another 53 and another question: j, J, N
    // makes three attempts and three screens.
    CopyFile(In("missing"), In("dst"), kTrue, error);
    EXPECT_EQ(error, 53) << c.keys.front();
    EXPECT_EQ(screens.size(), c.keys.size()) << c.keys.front();
    std::size_t asked = 0;
    for (const auto& shown : screens) {
      if (shown.find("Fehler 53 beim Kopieren.  Neuer Versuch ?") != std::string::npos) ++asked;
    }
    EXPECT_EQ(asked, c.keys.size()) << c.keys.front();
    EXPECT_FALSE(fs::exists(dir.path / "dst"));
  }
}

TEST_F(CopyFileTest, TheQuestionNamesTheErrorOfThisAttempt) {
  Spill(dir.path / "src", "new");
  Spill(dir.path / "dst", "old");
  ::chmod((dir.path / "dst").c_str(), 0444);
  Start({{"text:N", nullptr}});
  Int16 error = 0;
  CopyFile(In("src"), In("dst"), kTrue, error);
  EXPECT_EQ(error, 87);
  ASSERT_EQ(screens.size(), 1u);
  EXPECT_NE(screens[0].find("Fehler 87 beim Kopieren.  Neuer Versuch ?"), std::string::npos) << screens[0];
  EXPECT_EQ(Slurp(dir.path / "dst"), "old");
}

TEST_F(CopyFileTest, ARetryAfterTheCauseIsGoneSucceeds) {
  Spill(dir.path / "dst", "old");
  // The action attached to the answer creates the source between the two attempts, so the first
  // fails and the second finds it.
  Start({{"text:J", [this] { Spill(dir.path / "src", "new content"); }}});
  Int16 error = -5;
  CopyFile(In("src"), In("dst"), kTrue, error);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(screens.size(), 1u);
  EXPECT_EQ(Slurp(dir.path / "dst"), "new content");
}

TEST_F(CopyFileTest, StatusWindowOnRow23UnlessQuiet) {
  struct Case {
    // Only kTrue silences the window; 1 still shows it.
    Int16 quiet;
    std::string row23;
  };
  const Case cases[] = {
      {0, " Kopiere " + In("missing") + "..."}, {1, " Kopiere " + In("missing") + "..."}, {kTrue, ""}};
  for (const auto& c : cases) {
    screens.clear();
    Start({{"text:N", nullptr}});
    Int16 error = 0;
    CopyFile(In("missing"), In("dst"), c.quiet, error);
    ASSERT_EQ(screens.size(), 1u);
    // The stored screen dates from the question, while the window was open; the next check reads
    // the live screen after CopyFile has returned.
    EXPECT_EQ(testconsole::RowOf(screens[0], 23), c.row23) << c.quiet;
    EXPECT_EQ(runtime::ScreenRowUtf8(23), "") << c.quiet << ": the window is closed again";
  }
}

TEST_F(CopyFileTest, SuccessAsksNothing) {
  Spill(dir.path / "src", "bytes");
  Start({});
  Int16 error = -5;
  CopyFile(In("src"), In("dst"), 0, error);
  EXPECT_EQ(error, 0);
  EXPECT_TRUE(screens.empty());
  EXPECT_EQ(Slurp(dir.path / "dst"), "bytes");
}

// The library rules out copying a file onto itself; the caller's number stands.
TEST_F(CopyFileTest, NoCopyOntoItselfLeavesTheNumberAsSet) {
  Spill(dir.path / "src", "bytes");
  Start({});
  Int16 error = 99;
  CopyFile(In("src"), In("src"), kTrue, error);
  EXPECT_EQ(error, 99);
  EXPECT_TRUE(screens.empty());
  EXPECT_EQ(Slurp(dir.path / "src"), "bytes");
}

}  // namespace
