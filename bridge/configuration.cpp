// configuration.cpp - the stations' configuration files, read with the
// library's own reader.
#include "bridge/configuration.h"

#include <algorithm>
#include <iterator>

#include "bridge/log.h"
#include "bridge/service.h"

#include "runtime/configfile.h"

namespace bridge {
namespace {

// The spooler's settings that mean nothing to the bridge.
const std::string kSpoolerOnly[] = {"--temp-dir",   "--data-dir",   "--client",      "--keys",
                                    "--screen-log", "--multi-user", "--search-menu", "--no-sort-service"};
const std::string kSpoolerSwitches[] = {"--multi-user", "--search-menu", "--no-sort-service"};

template <std::size_t N>
bool Among(const std::string (&names)[N], const std::string& option) {
  return std::find(std::begin(names), std::end(names), option) != std::end(names);
}

bool IsSwitch(const std::string& option) { return IsBridgeSwitch(option) || Among(kSpoolerSwitches, option); }

}  // namespace

int ConfigurationFileArguments(int argc, char** argv, std::vector<std::string>& args) {
  args.clear();
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--help" || std::string(argv[i]) == "--version") return -1;
  }
  std::string file;
  if (!runtime::FindConfigOption(argc, argv, file)) {
    LogLine("missing value for --config", true);
    return kExitUsage;
  }
  std::vector<runtime::ConfigSetting> settings;
  std::string error;
  if (!runtime::ReadConfigFiles(file, &IsSwitch, settings, error)) {
    LogLine(error, true);
    return kExitUsage;
  }
  for (const auto& s : settings) {
    if (Among(kSpoolerOnly, s.option)) continue;
    if (!IsBridgeSwitch(s.option) && !IsBridgeValueOption(s.option)) {
      LogLine(s.where + ": unknown setting " + s.option.substr(2), true);
      return kExitUsage;
    }
    if (const std::string why = BridgeValueProblem(s.option, s.value); !why.empty()) {
      LogLine(s.where + ": " + why, true);
      return kExitUsage;
    }
    args.push_back(s.option);
    if (!IsBridgeSwitch(s.option)) args.push_back(s.value);
  }
  return -1;
}

}  // namespace bridge
