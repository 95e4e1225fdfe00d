// main.cpp - the library's loader: reads the library's options, then hands
// control to the program, which ends through LibraryEnd.
#include "rtlib/rtlib.h"
#include "runtime/config.h"

int main(int argc, char** argv) {
  const int status = runtime::ParseOptions(argc, argv);
  if (status >= 0) return status;
  ProgramMain();
  LibraryEnd();
}
