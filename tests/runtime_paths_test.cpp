// DOS-style names on this platform: separators, components in any case,
// drive letters through --drive.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "rtlib/rtlib.h"
#include "runtime/base/paths.h"
#include "tests/runtime_files_support.h"

namespace {

using files_test::FilesTest;

class RuntimePaths : public FilesTest {
 protected:
  void SetUp() override {
    FilesTest::SetUp();
    std::filesystem::create_directories(Path("Docs/Sub"));
    std::filesystem::create_directories(Path("FAXDOC"));
    files_test::Spit(Path("Docs/Brief1.txt"), "x");
    files_test::Spit(Path("FAXDOC/a.TXT"), "x");
    files_test::Spit(Path("m\x81ller.txt"), "x");  // a name in code page 437 bytes
    // clang-format off
    files_test::Spit(Path("\xC3\x9C" "bersicht.txt"), "x");  // a name in UTF-8
    // clang-format on
    runtime::config().drives['F'] = Dir();
  }
};

TEST_F(RuntimePaths, NamesResolveToThePlatformFile) {
  struct Case {
    std::string name;  // below the test directory unless it has a drive
    std::string want;  // below the test directory
  };
  // clang-format off
  const Case cases[] = {
      {"Docs/Brief1.txt", "Docs/Brief1.txt"},
      {"DOCS\\BRIEF1.TXT", "Docs/Brief1.txt"},
      {"docs\\\\brief1.TXT", "Docs/Brief1.txt"},  // doubled separators count once
      {"docs/sub/", "Docs/Sub/"},                 // a trailing separator stays
      {"DOCS\\NEU.TXT", "Docs/NEU.TXT"},          // a new file keeps its name as written
      {"KEIN\\ORDNER\\X.TXT", "KEIN/ORDNER/X.TXT"},
      {"M\x9ALLER.TXT", "m\x81ller.txt"},         // umlauts fold as UpperCase folds them
      {"\x9A" "bersicht.txt", "\xC3\x9C" "bersicht.txt"},  // the program's Ü is the disk's UTF-8 Ü
      {"\x81" "BERSICHT.TXT", "\xC3\x9C" "bersicht.txt"},
      {"NEU\x84.TXT", "NEU\xC3\xA4.TXT"},              // new names are written in UTF-8
      {"F:\\FAXDOC\\A.TXT", "FAXDOC/a.TXT"},
      {"f:faxdoc\\a.txt", "FAXDOC/a.TXT"},         // lower-case drive, no leading separator
      {"F:\\", ""},
  };
  // clang-format on
  for (const auto& c : cases) {
    const bool drive = c.name.size() > 1 && c.name[1] == ':';
    const std::string name = drive ? c.name : Dir() + c.name;
    std::string host;
    ASSERT_EQ(runtime::ResolvePath(name, host), 0) << name;
    EXPECT_EQ(host, Dir() + c.want) << name;
    EXPECT_EQ(HostPath(name), Dir() + c.want) << name;
  }
}

// While listings are held they answer for every component of a name: each
// name comes out as the disk gives it without them.  Of two names alike but
// for case the one as written is taken, else the smaller.  A listing stands
// until the last hold ends; the next look-up reads the directory anew.
TEST_F(RuntimePaths, HeldListingsResolveAsTheDiskDoes) {
  files_test::Spit(Path("Docs/Zwei.txt"), "x");
  files_test::Spit(Path("Docs/zwei.txt"), "x");
  // clang-format off
  const std::vector<std::string> names = {
      "Docs/Brief1.txt", "DOCS\\BRIEF1.TXT", "docs/sub/", "DOCS\\NEU.TXT", "KEIN\\ORDNER\\X.TXT",
      "M\x9aLLER.TXT", "\x81" "BERSICHT.TXT", "NEU\x84.TXT", "docs/ZWEI.TXT", "docs/zwei.txt",
      "Docs/Zwei.txt", "docs/./sub/../brief1.txt", "F:\\FAXDOC\\A.TXT", "f:faxdoc\\a.txt", "F:\\",
      "Docs/BRIEF1.TXT", "Docs/zwei.TXT", "Docs\\Sub\\"};
  // clang-format on
  const auto resolved = [&] {
    std::vector<std::string> hosts;
    for (const auto& name : names) hosts.push_back(HostPath(name.size() > 1 && name[1] == ':' ? name : Dir() + name));
    return hosts;
  };
  const std::vector<std::string> fromTheDisk = resolved();
  EXPECT_EQ(fromTheDisk[8], Dir() + "Docs/Zwei.txt") << "the smaller of two";
  EXPECT_EQ(fromTheDisk[9], Dir() + "Docs/zwei.txt") << "the one as written";
  EXPECT_EQ(fromTheDisk[15], Dir() + "Docs/Brief1.txt") << "in a directory as written";
  HoldDirectoryListings();
  HoldDirectoryListings();
  EXPECT_EQ(resolved(), fromTheDisk);
  files_test::Spit(Path("Docs/Drei.txt"), "x");
  ReleaseDirectoryListings();
  EXPECT_EQ(HostPath(Dir() + "docs/drei.TXT"), Dir() + "Docs/drei.TXT") << "the listing still stands";
  ReleaseDirectoryListings();
  EXPECT_EQ(HostPath(Dir() + "docs/drei.TXT"), Dir() + "Docs/Drei.txt");
  EXPECT_EQ(resolved(), fromTheDisk);
}

TEST_F(RuntimePaths, BadNamesAndUnmappedDrivesAreRefused) {
  struct Case {
    std::string name;
    int error;
  };
  const Case cases[] = {
      {"", kErrBadFileName},
      // clang-format off
      {"A\x01" "B", kErrBadFileName},
      // clang-format on
      {"G:\\FAX\\X.FAX", kErrInvalidDrive},
      {"g:x", kErrInvalidDrive},
  };
  for (const auto& c : cases) {
    std::string host = "unchanged";
    EXPECT_EQ(runtime::ResolvePath(c.name, host), c.error) << c.name;
    EXPECT_EQ(host, "unchanged");
    EXPECT_EQ(HostPath(c.name), "");
  }
  Int16 number = 0;
  Int16 error = 0;
  OpenFile("G:\\FAX\\X.FAX", kModeBinary, 0, number, error);
  EXPECT_EQ(error, kErrInvalidDrive);
}

TEST_F(RuntimePaths, ListingsGiveNamesInTheProgramsCodePage) {
  std::vector<Text> names;
  ListFiles(Dir() + "*.txt", names);
  // clang-format off
  EXPECT_EQ(names, (std::vector<Text>{"m\x81ller.txt", "\x9A" "bersicht.txt"}));
  EXPECT_EQ(CountFiles(Dir() + "\x81" "*"), 1);
  // clang-format on
}

// ".." works on the name as written; at a drive's root it stays there, so a
// document named on a drive is never read or deleted outside its directory.
TEST_F(RuntimePaths, DotDotNeverLeavesADrive) {
  std::filesystem::create_directories(Path("Laufwerk/FAXDOC"));
  files_test::Spit(Path("Laufwerk/FAXDOC/a.TXT"), "x");
  files_test::Spit(Path("Opfer.txt"), "fremd");
  runtime::config().drives['D'] = Dir() + "Laufwerk";
  const std::string drive = Dir() + "Laufwerk/";
  struct Case {
    std::string name;
    std::string want;
  };
  const Case cases[] = {
      {"D:\\..\\..\\etc\\x", drive + "etc/x"},
      {"D:\\FAXDOC\\..\\..\\Opfer.txt", drive + "Opfer.txt"},
      {"D:..\\Opfer.txt", drive + "Opfer.txt"},  // no separator after the drive
      {"d:/faxdoc/../../../faxdoc/a.txt", drive + "FAXDOC/a.TXT"},
      {"D:\\FAXDOC\\.\\A.TXT", drive + "FAXDOC/a.TXT"},
      {"D:\\FAXDOC\\..", drive},
      {"D:\\..\\FAXDOC\\..\\", drive},
      {"D:\\FAXDOC\\NEU\\..\\A.TXT", drive + "FAXDOC/a.TXT"},  // taken back as written, existing or not
      {Dir() + "Laufwerk/FAXDOC/../../Docs/Brief1.txt", Dir() + "Docs/Brief1.txt"},
      {"\\..\\..\\tmp", "/tmp"},  // the platform's root has no parent either
      {"Neu/../KEINE-SOLCHE-DATEI.TXT", "KEINE-SOLCHE-DATEI.TXT"},
      {"../KEINE-SOLCHE-DATEI.TXT", "../KEINE-SOLCHE-DATEI.TXT"},  // relative: the current directory's parent
      {"./../Neu/..", "../"},
  };
  for (const auto& c : cases) {
    std::string host;
    ASSERT_EQ(runtime::ResolvePath(c.name, host), 0) << c.name;
    EXPECT_EQ(host, c.want) << c.name;
  }
  // Neither reading nor deleting reaches the file beside the drive's directory.
  for (const std::string name : {"D:\\..\\Opfer.txt", "D:\\FAXDOC\\..\\..\\OPFER.TXT"}) {
    Int16 number = 0;
    Int16 error = 0;
    OpenFile(name, kModeInput, 0, number, error);
    EXPECT_EQ(error, kErrFileNotFound) << name;
    EXPECT_EQ(DeleteFile(name), kErrFileNotFound) << name;
    EXPECT_EQ(files_test::Slurp(Path("Opfer.txt")), "fremd") << name;
  }
}

TEST_F(RuntimePaths, LeadingSeparatorStartsAtTheRoot) {
  EXPECT_EQ(HostPath("\\"), "/");
  EXPECT_EQ(HostPath("\\tmp"), "/tmp");
}

// A document named without a drive is on the current drive, as on DOS: the
// one set, else the drive holding the envelope directory (the innermost),
// else the first drive; the host's root only when set or nothing is mapped.
TEST_F(RuntimePaths, DocumentsWithoutADriveAreOnTheCurrentDrive) {
  struct Case {
    const char* what;
    std::map<char, std::string> drives;
    std::string envelopeDir, setting;
    char current;
    std::string onDrive;  // of "\\FAXDOC\\A.TXT"
  };
  // clang-format off
  const Case cases[] = {
      {"nothing mapped", {}, "/srv/fax/envelop/", "", '/', "\\FAXDOC\\A.TXT"},
      {"the envelope directory's drive", {{'C', "/srv/c/"}, {'F', "/srv/fax/"}}, "/srv/fax/envelop/", "", 'F',
       "F:\\FAXDOC\\A.TXT"},
      {"the innermost of nested drives", {{'F', "/srv/fax"}, {'G', "/srv/fax/envelop"}}, "/srv/fax/envelop/", "", 'G',
       "G:\\FAXDOC\\A.TXT"},
      {"a drive that merely begins alike: the first", {{'A', "/srv/x"}, {'F', "/srv/fa"}}, "/srv/fax/envelop/", "",
       'A', "A:\\FAXDOC\\A.TXT"},
      {"no drive holds the envelope directory: the first", {{'H', "/h/"}, {'D', "/d/"}}, "/srv/env/", "", 'D',
       "D:\\FAXDOC\\A.TXT"},
      {"set", {{'C', "/srv/c/"}, {'F', "/srv/fax/"}}, "/srv/fax/envelop/", "C", 'C', "C:\\FAXDOC\\A.TXT"},
      {"the host's root, set", {{'F', "/srv/fax/"}}, "/srv/fax/envelop/", "/", '/', "\\FAXDOC\\A.TXT"},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    runtime::config().drives = c.drives;
    runtime::config().envelopeDir = c.envelopeDir;
    runtime::config().currentDrive = c.setting;
    EXPECT_EQ(runtime::CurrentDrive(), c.current);
    EXPECT_EQ(OnCurrentDrive("\\FAXDOC\\A.TXT"), c.onDrive);
    const std::string drive = c.current == '/' ? "/" : c.drives.at(c.current);
    EXPECT_EQ(DriveDirectory("\\FAXDOC\\A.TXT"), drive.back() == '/' ? drive : drive + "/");
    // A name with its letter, and a host path, are names on a drive too.
    EXPECT_EQ(OnCurrentDrive("E:\\X.TXT"), "E:\\X.TXT");
    EXPECT_EQ(DriveDirectory("E:\\X.TXT"), "");
    EXPECT_EQ(OnCurrentDrive("/etc/passwd"), c.current == '/' ? "/etc/passwd" : std::string(1, c.current) + ":/etc/passwd");
    EXPECT_EQ(OnCurrentDrive("brief.txt"), c.current == '/' ? "brief.txt" : std::string(1, c.current) + ":brief.txt");
  }
  // On a drive, a host path and a relative name start at its directory.
  std::filesystem::create_directories(Path("etc"));
  files_test::Spit(Path("etc/passwd"), "x");
  files_test::Spit(Path("brief.txt"), "x");
  runtime::config().drives = {{'F', Dir()}};
  runtime::config().envelopeDir = Dir();
  runtime::config().currentDrive = "";
  EXPECT_EQ(HostPath(OnCurrentDrive("/etc/passwd")), Dir() + "etc/passwd");
  EXPECT_EQ(HostPath(OnCurrentDrive("BRIEF.TXT")), Dir() + "brief.txt");
}

TEST(RuntimePathParts, SeparatorsAndParts) {
  struct Case {
    std::string name, directory, last;
    bool endsWithSeparator;
  };
  const Case cases[] = {
      {"C:\\FAX\\", "C:\\FAX\\", "", true},
      {"/tmp/spool/", "/tmp/spool/", "", true},
      {"C:\\FAX\\A.FAX", "C:\\FAX\\", "A.FAX", false},
      {"C:*", "C:", "*", false},
      {"dir/sub\\x*", "dir/sub\\", "x*", false},
      {"NAME", "", "NAME", false},
      {"", "", "", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(runtime::DirectoryPart(c.name), c.directory) << c.name;
    EXPECT_EQ(runtime::LastComponent(c.name), c.last) << c.name;
    EXPECT_EQ(runtime::EndsWithSeparator(c.name), c.endsWithSeparator) << c.name;
  }
}

// The option's directories from the root, "." and ".." taken away by name,
// one separator at the end: as the C++ library's lexical normal form has it.
TEST(RuntimeAbsoluteDirectory, DirectoriesFromTheRootByName) {
  const std::string cwd = std::filesystem::current_path().string();
  struct Case {
    std::string dir, want;
  };
  const Case cases[] = {
      {"", cwd + "/"},
      {".", cwd + "/"},
      {"spool", cwd + "/spool/"},
      {"spool/./in/", cwd + "/spool/in/"},
      {"spool/../out", cwd + "/out/"},
      {"/", "/"},
      {"/..", "/"},
      {"/srv//fax/./envelop/..", "/srv/fax/"},
      {"/srv/fax/.", "/srv/fax/"},
      {"/a/b/../../../c", "/c/"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(runtime::AbsoluteDirectory(c.dir), c.want) << c.dir;
    std::string library = std::filesystem::absolute(c.dir.empty() ? "." : c.dir).lexically_normal().string();
    if (library.back() != '/') library += '/';
    EXPECT_EQ(runtime::AbsoluteDirectory(c.dir), library) << c.dir;
  }
  const std::string up = std::filesystem::path(cwd).parent_path().string();
  EXPECT_EQ(runtime::AbsoluteDirectory(".."), up == "/" ? "/" : up + "/");
}

}  // namespace
