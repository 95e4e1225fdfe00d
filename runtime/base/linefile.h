// linefile.h - a small file read whole, as its bytes or its lines.
#pragma once

#include <string>
#include <vector>

namespace runtime {

// The bytes of the file.  False when it cannot be opened, with the error
// number in openError, or cannot be read to its end (openError 0).
bool ReadWholeFile(const std::string& path, std::string& bytes, int& openError);

// The lines of the file, each without its LF (a CR before it stays); a last
// line without LF counts; false as ReadWholeFile.  Read with the system's calls, not through streams: a tool that reads
// its configuration needs no locale machinery for it.
bool ReadFileLines(const std::string& path, std::vector<std::string>& lines, int& openError);

}  // namespace runtime
