// configuration.cpp - the stations' configuration files read with the
// library's own reader; a build without it reads none.
#include "bridge/configuration.h"

#include <algorithm>
#include <iterator>

#include "bridge/log.h"
#include "bridge/service.h"

#if __has_include("runtime/configfile.h")
#include "runtime/configfile.h"
#define FAXBRIDGE_CONFIG_FILES 1
#endif

namespace bridge {
namespace {

// The spooler's settings that mean nothing to the bridge.
const std::string kSpoolerOnly[] = {"--temp-dir", "--data-dir",      "--client",     "--keys",
                                    "--screen-log", "--multi-user", "--search-menu", "--no-sort-service"};
const std::string kSpoolerSwitches[] = {"--multi-user", "--search-menu", "--no-sort-service"};

template <std::size_t N>
bool Among(const std::string (&names)[N], const std::string& option) {
  return std::find(std::begin(names), std::end(names), option) != std::end(names);
}

[[maybe_unused]] bool IsSwitch(const std::string& option) {
  return IsBridgeSwitch(option) || Among(kSpoolerSwitches, option);
}

// --config's value on the command line; false when it has none.
bool ConfigOption(const std::vector<std::string>& commandLine, std::string& file) {
  for (std::size_t i = 0; i < commandLine.size(); ++i) {
    if (commandLine[i] != "--config") continue;
    if (i + 1 >= commandLine.size()) return false;
    file = commandLine[i + 1];
  }
  return true;
}

}  // namespace

bool ReadsConfigurationFiles() {
#ifdef FAXBRIDGE_CONFIG_FILES
  return true;
#else
  return false;
#endif
}

int ConfigurationFileArguments(const std::vector<std::string>& commandLine, std::vector<std::string>& args) {
  args.clear();
  if (std::find_if(commandLine.begin(), commandLine.end(),
                   [](const std::string& a) { return a == "--help" || a == "--version"; }) != commandLine.end()) {
    return -1;
  }
  std::string file;
  if (!ConfigOption(commandLine, file)) {
    LogLine("missing value for --config", true);
    return kExitUsage;
  }
#ifdef FAXBRIDGE_CONFIG_FILES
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
    args.push_back(s.option);
    if (!IsBridgeSwitch(s.option)) args.push_back(s.value);
  }
#else
  if (!file.empty()) {
    LogLine("--config: this build of faxbridge reads no configuration files", true);
    return kExitUsage;
  }
#endif
  return -1;
}

}  // namespace bridge
