// killpoint.h - moments at which a test build can be made to die outright.
//
// What a station killed at a given moment leaves behind is only known once
// it has been killed there.  A build with the test suite stops the program
// with SIGKILL at the moment that TXJOBQ_KILL_AT names; other builds have no
// such moments and read nothing.
#pragma once

#if defined(TXJOBQ_KILL_POINTS)
void KillPoint(const char* name);
#else
inline void KillPoint(const char* /*name*/) {}
#endif
