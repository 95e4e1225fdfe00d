// events.h - library messages raised inside the library.  A raised message is
// kept pending and the program's registered handler is called once the
// operation that raised it returns (DeliverLibraryMessages at its end).
#pragma once

#include <string>

namespace runtime {

void RaiseLibraryMessage(const std::string& cp437Text);
// Calls the registered handler for every pending message; operations that can
// raise messages call this just before they return to the program.
void DeliverLibraryMessages();

}  // namespace runtime
