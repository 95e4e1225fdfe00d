// txjobq --version as a script or a package check reads it: the program's
// name and version alone on the first line, the module date on the second.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

std::string Output(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
  ::pclose(pipe);
  return out;
}

TEST(E2eVersion, NameAndVersionOnTheFirstLineTheModuleDateOnTheSecond) {
  EXPECT_EQ(Output(std::string("'") + TXJOBQ_BINARY + "' --version"), "txjobq 7.10\nmodule date 01.06.94\n");
}

}  // namespace
