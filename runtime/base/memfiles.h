// memfiles.h - files held in memory, for the tests and the fuzz targets: a
// reader is fed thousands of inputs a second without a write, an open and a
// close on the disk for each.
//
// A memory file has a name below kMemoryDirectory.  The file table opens such
// a name for reading (sequential input, random and binary access) from
// memory and never looks at the disk; writing to it is refused.  The
// directory lies below /dev/null, where no file can exist, so a memory file
// can never stand in for a real one, and a name there that no test put in
// memory is simply not found.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace runtime {

inline constexpr char kMemoryDirectory[] = "/dev/null/txjobq-memory/";

// Puts the bytes in memory under the name (kMemoryDirectory + a file name),
// replacing what stood there; numbers still open keep the old bytes.
void PutMemoryFile(const std::string& name, std::string_view bytes);
void ForgetMemoryFiles();

// For the file table.  Names are compared without regard to case, as DOS
// names are.
bool IsMemoryName(const std::string& name);
std::shared_ptr<const std::string> MemoryFile(const std::string& name);
// Copies up to size bytes from offset; the count copied.
std::int64_t CopyFromMemory(const std::string& bytes, std::int64_t offset, void* out, std::int64_t size);

}  // namespace runtime
