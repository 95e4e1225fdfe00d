// shared.cpp - the one shared block of the run.
#include "rtlib/rtlib.h"

SharedBlock Shared;
