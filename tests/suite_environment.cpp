// suite_environment.cpp - configuration files of the test binary's own: the
// machine's /etc/txjobq.conf and the user's ~/.config/txjobq/txjobq.conf,
// which an administrator may have filled with a station's settings, reach
// neither the tests nor the programs they start.  Set before main, for every
// test, whichever way the binary is started; a test that reads files of its
// own points the variables there itself.
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

namespace {

class OwnConfiguration {
 public:
  OwnConfiguration() {
    std::string pattern = (std::filesystem::temp_directory_path() / "txjobq-config-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make " + pattern);
    dir_ = pattern;
    // An empty system file and a user directory without one.
    std::ofstream(dir_ / "txjobq.conf");
    std::filesystem::create_directory(dir_ / "xdg");
    ::setenv("TXJOBQ_SYSTEM_CONFIG", (dir_ / "txjobq.conf").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (dir_ / "xdg").c_str(), 1);
  }
  // Only by the test process: a forked child that exits leaves it.
  ~OwnConfiguration() {
    std::error_code ignored;
    if (::getpid() == owner_) std::filesystem::remove_all(dir_, ignored);
  }

 private:
  std::filesystem::path dir_;
  pid_t owner_ = ::getpid();
};

const OwnConfiguration ownConfiguration;

}  // namespace
