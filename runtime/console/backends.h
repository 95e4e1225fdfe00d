// backends.h - the two consoles the library can run on.
#pragma once

#include <memory>
#include <string>

#include "runtime/console/console.h"

namespace runtime {

// The terminal through ncursesw (code page 437 shown as Unicode on a UTF-8
// terminal).  Returns nullptr, with a reason in why, when there is no terminal.
std::unique_ptr<Backend> MakeTerminalBackend(std::string& why);

// The scripted console: keys from a file (one a line), frames appended to the
// screen log each time the program waits for a key.  When the script is
// exhausted the last frame is written and the process exits with status 3.
// Returns nullptr, with a reason in why, when the key file cannot be read.
std::unique_ptr<Backend> MakeScriptBackend(const std::string& keysFile, const std::string& screenLog, std::string& why);

}  // namespace runtime
