// scratch.h - the folder of one benchmark run: made with mkdtemp under
// $TMPDIR (or /tmp) on first use and removed when the run ends, so that two
// runs at the same time never share or remove each other's files.  It holds
// the configuration files of the run's own too: the machine's
// /etc/txjobq.conf and the user's file, a configured station's settings,
// stay out of every program the benchmark starts and so of its figures.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

namespace bench {

inline const std::filesystem::path& ScratchRoot() {
  struct Root {
    std::filesystem::path path;
    pid_t owner = ::getpid();
    Root() {
      std::string pattern = (std::filesystem::temp_directory_path() / "txjobq-bench-XXXXXX").string();
      if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make " + pattern);
      path = pattern;
      std::ofstream(path / "txjobq.conf");
      std::filesystem::create_directory(path / "xdg");
      ::setenv("TXJOBQ_SYSTEM_CONFIG", (path / "txjobq.conf").c_str(), 1);
      ::setenv("XDG_CONFIG_HOME", (path / "xdg").c_str(), 1);
    }
    // Only by the run that made it: a forked child that exits leaves it.
    ~Root() {
      std::error_code ignored;
      if (::getpid() == owner) std::filesystem::remove_all(path, ignored);
    }
  };
  static const Root root;
  return root.path;
}

}  // namespace bench
