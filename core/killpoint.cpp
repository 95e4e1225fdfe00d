// killpoint.cpp - see killpoint.h.
#include "core/killpoint.h"

#if defined(TXJOBQ_KILL_POINTS)
#include <signal.h>

#include <cstdlib>
#include <cstring>

void KillPoint(const char* name) {
  const char* const wanted = std::getenv("TXJOBQ_KILL_AT");
  // SIGKILL cannot be caught, so no destructor, exit handler or buffer flush runs; an unset
  // variable kills nothing.
  if (wanted != nullptr && std::strcmp(wanted, name) == 0) ::raise(SIGKILL);
}
#endif
