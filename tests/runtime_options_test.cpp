// The library's options: directories made absolute with a trailing "/",
// both option forms, the environment, and refused options.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "runtime/base/config.h"
#include "tests/harness.h"

namespace {

// Runs ParseOptions on the arguments with a clean environment for the
// variables it reads, and configuration files of the test's own (there are
// none): the machine's and the user's stay out.  The settings of the test
// binary are put back after.
class RuntimeOptions : public ::testing::Test {
 protected:
  // Settings and environment are saved before anything is changed. The two configuration paths set
  // at the end point into the test's own folder, and both variables are in kVariables, so TearDown
  // restores them too.
  void SetUp() override {
    saved_ = runtime::config();
    for (const char* name : kVariables) {
      const char* value = ::getenv(name);
      // "\x01" stands for a variable that was not set, which keeps it apart from one set to an
      // empty text; TearDown then unsets it instead of setting it.
      env_.push_back(value == nullptr ? std::string("\x01") : std::string(value));
      ::unsetenv(name);
    }
    ::setenv("TXJOBQ_SYSTEM_CONFIG", (own_ / "txjobq.conf").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (own_ / "xdg").c_str(), 1);
  }
  void TearDown() override {
    // env_ runs parallel to kVariables: entry i holds the old value of name i.
    for (std::size_t i = 0; i < env_.size(); ++i) {
      if (env_[i] == "\x01") {
        ::unsetenv(kVariables[i]);
      } else {
        ::setenv(kVariables[i], env_[i].c_str(), 1);
      }
    }
    runtime::config() = saved_;
  }
  // The arguments are taken by value because argv points into their characters, which must live
  // until ParseOptions returns. The program name goes first, and the closing null pointer is not
  // counted in argc. A result of -1 means the options were accepted; 0 and 2 are the statuses to
  // end with.
  int Parse(std::vector<std::string> args) {
    args.insert(args.begin(), "txjobq");
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    return runtime::ParseOptions(static_cast<int>(args.size()), argv.data());
  }
  static std::string Cwd() { return std::filesystem::current_path().string() + "/"; }

  // A variable that a test sets must be listed here, or its value would stay set for the tests
  // that follow.
  static constexpr const char* kVariables[] = {"TXJOBQ_ENVELOPE_DIR", "TMPDIR",     "TXJOBQ_SORT_SERVICE",
                                               "TXJOBQ_SORT_MEMORY",  "TXJOBQ_NOW", "TXJOBQ_SYSTEM_CONFIG",
                                               "XDG_CONFIG_HOME",     "HOME"};

 private:
  harness::TempDir own_;
  runtime::Config saved_;
  std::vector<std::string> env_;
};

TEST_F(RuntimeOptions, DefaultsFollowTheEnvelopeDirectory) {
  ASSERT_EQ(Parse({}), -1);
  // A reference to the live settings, so the checks after the second Parse see its results through
  // the same name.
  const auto& c = runtime::config();
  EXPECT_EQ(c.envelopeDir, Cwd());
  EXPECT_EQ(c.settingsDir, Cwd());
  EXPECT_EQ(c.dataDir, Cwd());
  EXPECT_EQ(c.tempDir, "/tmp/");
  EXPECT_TRUE(c.sortService);
  EXPECT_FALSE(c.multiUser);

  ::setenv("TXJOBQ_ENVELOPE_DIR", "/srv/fax", 1);
  ::setenv("TMPDIR", "/var/tmp", 1);
  // Only the settings directory is given, so the data directory still follows the envelope
  // directory from the environment. "/srv/fax" gains a slash, while "/etc/fax/" keeps its single
  // one.
  ASSERT_EQ(Parse({"--settings-dir", "/etc/fax/"}), -1);
  EXPECT_EQ(c.envelopeDir, "/srv/fax/");
  EXPECT_EQ(c.settingsDir, "/etc/fax/");
  EXPECT_EQ(c.dataDir, "/srv/fax/");
  EXPECT_EQ(c.tempDir, "/var/tmp/");
}

TEST_F(RuntimeOptions, BothFormsAndEveryOption) {
  // Values come both as the next argument and after "=". In "--drive=F=/mnt/f/" the first "=" ends
  // the option name and the second separates the letter from its directory. "/a/./b" loses its dot
  // step, "t" is taken from the current directory, and the drive letter "c" is stored as 'C'.
  ASSERT_EQ(Parse({"--envelope-dir=/a/./b", "--temp-dir", "t", "--data-dir=/d", "--client", "12", "--multi-user",
                   "--search-menu", "--drive", "c=/mnt/c", "--drive=F=/mnt/f/", "--keys", "k.txt", "--screen-log=s.log",
                   "--no-sort-service"}),
            -1);
  const auto& c = runtime::config();
  EXPECT_EQ(c.envelopeDir, "/a/b/");
  EXPECT_EQ(c.settingsDir, "/a/b/");
  EXPECT_EQ(c.tempDir, Cwd() + "t/");
  EXPECT_EQ(c.dataDir, "/d/");
  EXPECT_EQ(c.client, 12);
  EXPECT_TRUE(c.multiUser);
  EXPECT_TRUE(c.searchMenu);
  EXPECT_EQ(c.drives.at('C'), "/mnt/c/");
  EXPECT_EQ(c.drives.at('F'), "/mnt/f/");
  EXPECT_EQ(c.keysFile, "k.txt");
  EXPECT_EQ(c.screenLog, "s.log");
  EXPECT_FALSE(c.sortService);
}

TEST_F(RuntimeOptions, EnvironmentSwitches) {
  ::setenv("TXJOBQ_SORT_SERVICE", "0", 1);
  ::setenv("TXJOBQ_SORT_MEMORY", "4096", 1);
  ::setenv("TXJOBQ_NOW", "2026-12-22T10:00:00", 1);
  ASSERT_EQ(Parse({}), -1);
  EXPECT_FALSE(runtime::config().sortService);
  EXPECT_EQ(runtime::config().sortMemoryLimit, 4096);
  EXPECT_EQ(runtime::config().now, "2026-12-22T10:00:00");
}

TEST_F(RuntimeOptions, HelpAndVersionEndWithStatusZero) {
  testing::internal::CaptureStdout();
  EXPECT_EQ(Parse({"--version"}), 0);
  // The whole output is compared, so a change to the version or module date must be made here as
  // well.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "txjobq 7.10\nmodule date 01.06.94\n");
  testing::internal::CaptureStdout();
  EXPECT_EQ(Parse({"--help"}), 0);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("--envelope-dir"), std::string::npos);
}

TEST_F(RuntimeOptions, BadOptionsEndWithStatusTwoAndChangeNothing) {
  // In order: an unknown option, a word that is no option, a missing value, a client that is no
  // number, a negative one, a drive without a directory, a drive that is no letter, a value for a
  // switch, and an empty directory.
  const std::vector<std::vector<std::string>> cases = {
      {"--bogus"},      {"stray"},        {"--keys"},           {"--client", "x"},   {"--client=-1"},
      {"--drive", "C"}, {"--drive=1=/x"}, {"--multi-user=yes"}, {"--envelope-dir="},
  };
  // A marker value: if a refused call had already changed the client, the 42 would be gone.
  runtime::config().client = 42;
  for (const auto& args : cases) {
    // Capturing starts anew for each case, so every refusal must print a message of its own.
    testing::internal::CaptureStderr();
    EXPECT_EQ(Parse(args), 2) << args[0];
    EXPECT_NE(testing::internal::GetCapturedStderr(), "") << args[0];
    EXPECT_EQ(runtime::config().client, 42);
  }
  ::setenv("TXJOBQ_SORT_MEMORY", "lots", 1);
  // Here the bad value comes from the environment and no argument is wrong. The message is
  // captured only to keep it out of the test output; the status alone is checked.
  testing::internal::CaptureStderr();
  EXPECT_EQ(Parse({}), 2);
  testing::internal::GetCapturedStderr();
}

}  // namespace
