// txjobq - the spooler's entry: the library reads its options, then hands
// control to the program, which ends through LibraryEnd.
#include "rtlib/rtlib.h"
#include "runtime/base/config.h"

int main(int argc, char** argv) {
  const int status = runtime::ParseOptions(argc, argv);
  if (status >= 0) return status;
  ProgramMain();
  LibraryEnd();
}
