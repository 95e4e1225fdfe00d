// library.cpp - the start and end of the library: choosing the console,
// publishing the library's values in the shared block, and putting the
// terminal back at the end.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "rtlib/rtlib.h"
#include "runtime/console/backends.h"
#include "runtime/base/config.h"
#include "runtime/console/console.h"
#include "runtime/console/consoleops.h"
#include "runtime/base/shutdown.h"

namespace runtime {

namespace {

struct Today {
  int year = 0;
  unsigned month = 0;
  unsigned day = 0;
};

bool ParseIsoDate(const std::string& iso, Today& today) {
  // "YYYY-MM-DD", optionally followed by a time, which does not matter here.
  if (iso.size() < 10 || iso[4] != '-' || iso[7] != '-') return false;
  for (int i : {0, 1, 2, 3, 5, 6, 8, 9}) {
    if (iso[i] < '0' || iso[i] > '9') return false;
  }
  today.year = std::stoi(iso.substr(0, 4));
  today.month = static_cast<unsigned>(std::stoi(iso.substr(5, 2)));
  today.day = static_cast<unsigned>(std::stoi(iso.substr(8, 2)));
  const std::chrono::year_month_day date{std::chrono::year{today.year}, std::chrono::month{today.month},
                                         std::chrono::day{today.day}};
  return date.ok();
}

Today ClockToday() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return Today{local.tm_year + 1900, static_cast<unsigned>(local.tm_mon + 1), static_cast<unsigned>(local.tm_mday)};
}

Today TodayOfRun() {
  Today today;
  // TXJOBQ_NOW fixes "today" for tests; a value that is no date is ignored
  // rather than shown as nonsense in every title.
  if (!config().now.empty() && ParseIsoDate(config().now, today)) return today;
  return ClockToday();
}

std::string WeekdayText(const Today& today) {
  static const char* const kNames[] = {"So", "Mo", "Di", "Mi", "Do", "Fr", "Sa"};
  const std::chrono::sys_days days{std::chrono::year_month_day{
      std::chrono::year{today.year}, std::chrono::month{today.month}, std::chrono::day{today.day}}};
  return kNames[std::chrono::weekday{days}.c_encoding()];
}

std::string DateText(const Today& today) {
  char text[16];
  std::snprintf(text, sizeof text, "%02u.%02u.%04d", today.day, today.month, today.year);
  return text;
}

void InstallConfiguredBackend() {
  std::string why;
  std::unique_ptr<Backend> chosen;
  if (!config().keysFile.empty()) {
    chosen = MakeScriptBackend(config().keysFile, config().screenLog, why);
  } else {
    chosen = MakeTerminalBackend(why);
  }
  if (!chosen) {
    std::fprintf(stderr, "txjobq: %s\n", why.c_str());
    if (config().keysFile.empty()) {
      std::fprintf(stderr, "txjobq needs a terminal (80 x 25), or --keys FILE for a scripted run.\n");
    }
    std::exit(2);
  }
  SetBackend(std::move(chosen));
}

}  // namespace

void PublishLibraryValues() {
  const Config& settings = config();
  Shared.EnvelopeDir = settings.envelopeDir;
  Shared.SettingsDir = settings.settingsDir;
  Shared.TempDir = settings.tempDir;
  Shared.MultiUserMode = settings.multiUser ? kTrue : kFalse;
  Shared.CurrentClient = static_cast<Int16>(settings.client);
  Shared.SearchMenuEnabled = settings.searchMenu ? kTrue : kFalse;
  Shared.BellText = "\a";
  const Today today = TodayOfRun();
  Shared.DateText1 = WeekdayText(today);
  Shared.DateText2 = DateText(today);
}

}  // namespace runtime

void LibraryStart(Int16 mode) {
  (void)mode;  // the program starts the library one way only
  // A test that runs the program in its own process has installed its
  // scripted console already; the configuration chooses only when none is.
  // The signals are taken before the console is made, so that the terminal
  // leaves them to the orderly end.
  if (!runtime::BackendInstalled()) {
    runtime::InstallEndingSignals();
    runtime::InstallConfiguredBackend();
  }
  runtime::PublishLibraryValues();
  ClearScreen(1);
}

void LibraryEnd() {
  runtime::backend().Shutdown();
  std::exit(0);
}
