// scratch.h - the folder of one benchmark run: made with mkdtemp under
// $TMPDIR (or /tmp) on first use and removed when the run ends, so that two
// runs at the same time never share or remove each other's files.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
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
