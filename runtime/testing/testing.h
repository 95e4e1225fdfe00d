// testing.h - runs the library inside a test process: a scripted console fed
// from a list of key names, a screen to read back, no terminal, no exit.
#pragma once

#include <string>
#include <vector>

#include "runtime/console/script.h"

namespace runtime {

// Points every directory of the library (envelope, settings, temporary and
// data directory) at one folder; dir ends with "/".
void UseDirectoryForTest(const std::string& dir);

// Resets the shared block, the screen, the window stack, the open files and
// claims, and installs a scripted console with these keys (names as in key
// scripts: "Enter", "Esc", "text:abc", ...).  Directories: envelopeDir etc.
// are taken from config(), which the test sets before.
void StartForTest(const std::vector<std::string>& keys);
// Appends more keys to the running script.
void QueueKeys(const std::vector<std::string>& keys);
// The screen as UTF-8, one row, trailing blanks removed.
std::string ScreenRowUtf8(int row);
// All 25 rows as UTF-8 joined with "\n" (trailing blanks removed per row).
std::string ScreenUtf8();
int BellCount();
// Closes every file, releases every claim, leaves the screen as it is.
void StopForTest();

}  // namespace runtime
