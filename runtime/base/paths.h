// paths.h - the suite's DOS-style names on this platform.
//
// The suite's files and the settings name files the MS-DOS way: "C:\FAX\",
// "\" between components, any case.  Here "\" and "/" both separate, a drive
// letter maps through --drive C=DIR, and a component that does not exist as
// written is looked up without regard to case in its (existing) parent.  This
// is the one place where such names become platform paths.
#pragma once

#include <cstdint>
#include <string>

namespace runtime {

// The platform path behind a DOS-style name.  Result 0, or 64 (bad name:
// empty, control characters) or 77 (a drive letter without a mapping); the
// path is set only on success.  A name ending with a separator keeps it.
std::int16_t ResolvePath(const std::string& name, std::string& hostPath);
// The same; missing is set when the disk was asked and holds nothing under
// the name, as written or in any case (the caller need not ask again).
std::int16_t ResolvePath(const std::string& name, std::string& hostPath, bool& missing);

// The current drive, on which a document named without a drive letter
// stands, as on DOS: its letter, or '/' for the host's root.  It is the
// --current-drive setting; without one the drive whose directory holds the
// envelope directory (the innermost), else the first drive mapped, and the
// host's root only when no drive is mapped.
char CurrentDrive();
// A document's name as the station looks for it: one without a drive letter
// gets the current drive's ("\FAXDOC\A.TXT" is "F:\FAXDOC\A.TXT", "brief.txt"
// "F:brief.txt", at the drive's root as on DOS); on the host's root, and for
// a name with its letter, the name as it is.
std::string OnCurrentDrive(const std::string& name);
// The host directory of the drive a name is on (its letter's mapping, the
// current drive's for one without, "/" for the host's root), ending with
// "/"; empty for a letter without a mapping.  Links are not resolved.
std::string DriveDirectory(const std::string& name);

// True for "\" and "/".
bool IsSeparator(char ch);
// True when the name ends with "\" or "/" (or is a bare drive "C:").
bool EndsWithSeparator(const std::string& name);
// The part of a name up to and including its last separator (or drive), and
// the last component after it.
std::string DirectoryPart(const std::string& name);
std::string LastComponent(const std::string& name);

// A host directory made absolute, lexically tidied and ending with "/".
std::string AbsoluteDirectory(const std::string& dir);

// A name as it stands on the disk, in the program's code page 437.
std::string ProgramName(const std::string& hostName);

}  // namespace runtime
