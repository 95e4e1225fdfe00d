// linefile.h - a small text file read whole, as its lines.
#pragma once

#include <string>
#include <vector>

namespace runtime {

// The lines of the file, each without its LF (a CR before it stays); a last
// line without LF counts.  False when the file cannot be opened, with the
// error number in openError, or cannot be read to its end (openError 0).
// Read with the system's calls, not through streams: a tool that reads its
// configuration needs no locale machinery for it.
bool ReadFileLines(const std::string& path, std::vector<std::string>& lines, int& openError);

}  // namespace runtime
