// rtlib.h - what txjobq sees of its run-time library.
//
// The program and the library talk through one block of shared named values
// (the program puts a screen code into ScreenCode and asks the library to run
// it; the library leaves the key in ExitKey and the typed text in FieldText)
// and through the operations declared below.  Texts are code page 437 bytes
// held in std::string; UTF-8 exists only at the terminal.  Truth values are
// 16-bit: -1 true, 0 false, any nonzero value counts as true.  Record numbers
// are signed 32-bit and counted from 1.
//
// This header is the one door between the program (core/, screen/, util/,
// customer/) and the library behind it (runtime/).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

using Text = std::string;
using Int16 = std::int16_t;
using Long = std::int32_t;

inline constexpr Int16 kTrue = -1;
inline constexpr Int16 kFalse = 0;

// ---------------------------------------------------------------------------
// The shared block, one instance for the run, in the order the block keeps it.
struct SharedBlock {
  Int16 MultiUserMode = 0;           // library: data files shared between stations
  Int16 CurrentClient = 0;           // library: the client the operator works for
  Text EnvelopeDir;                  // library: ends with a separator when not empty
  Text SettingsDir;                  // library: directory of FAXINST
  Text TempDir;                      // library: directory of TXJOBQ.TMP
  std::vector<Text> ChoiceList{""};  // program: permitted values of a choice field
  Int16 ChoiceListActive = 0;        // program: -1 = the next field input is a choice
  Text BellText;                     // library: written to signal a rejected input
  Int16 SearchMenuEnabled = 0;       // library: customer search offers a menu
  Long KeyFoundRecord = 0;           // library: results of KeySearch
  Long KeyInsertRecord = 0;
  Text LibraryMessage;           // library: pending library message
  Text KeyFlags = "1000000000";  // program: position n is "1" when Fn is offered
  Int16 ListActive = 0;          // program: -1 while the job list runs
  Int16 PromptMode = 0;          // program: 1 before the list bar and prompts
  Text FieldText;                // library: text of the last field input
  Text ScreenCode;               // program: the screen code to run next
  Int16 FormDone = 0;            // library: 1 = the operator asked to finish the form
  Int16 InputContext = 1;        // program: 2 while the job list runs, 1 in forms
  Text HelpKey;                  // program: help name, read by the library
  Int16 ScreenContext = 0;       // program: 0 selection, 1 job list, 2 settings
  Int16 NotePending = 0;         // library: a note is to be shown
  Int16 CheckMode = 0;           // library: 1 check accepted input, 2 check every input
  Int16 MainLoopStarted = 0;     // program: 1 once the main loop begins
  Int16 FieldChoice = 0;         // library: field number typed at a confirmation prompt
  Text NoteText;                 // library: the note
  Int16 ExitKey = 0;             // library: key code that ended the last field input
  Text EditText;                 // library: text standing in the field at its end
  Int16 NoteWidth = 0;           // library: note placement
  Int16 NoteColumn = 0;
  Int16 ColourClass = 1;  // program: 1 values, 2 windows, 3 mask texts
  Int16 NoteRow = 0;
  Text DateText1;                       // library: weekday of today
  Text DateText2;                       // library: today's date
  Text VersionText;                     // program: read by the library only
  Int16 StartupMode = 0;                // program: set to 0 at start-up
  Int16 ScreenMode = 0;                 // program: 1 before a full-screen mask is cleared
  std::array<Int16, 20> WindowBlock{};  // program and library: window service block
  std::vector<Text> LibraryTexts1;      // reserved for the library (21 entries)
  std::vector<Text> LibraryTexts2;      // reserved for the library (26 entries)
};

extern SharedBlock Shared;

// ExitKey values.
inline constexpr Int16 kKeyAccept = 1;
inline constexpr Int16 kKeyNo = 2;
inline constexpr Int16 kKeyBack = 3;
inline constexpr Int16 kKeySearch = 4;
inline constexpr Int16 kKeyDelete = 6;  // job list: take the job out
inline constexpr Int16 kKeyUp = 7;
inline constexpr Int16 kKeyDown = 8;
inline constexpr Int16 kKeyPageUp = 9;
inline constexpr Int16 kKeyPageDown = 10;
inline constexpr Int16 kKeyFirst = 11;
inline constexpr Int16 kKeyLast = 12;  // also the number key of customer fields
inline constexpr Int16 kKeyTransmitAll = 91;
inline constexpr Int16 kKeyTransmitOne = 92;
inline constexpr Int16 kKeyViewFax = 94;
inline constexpr Int16 kKeySettings = 95;
inline constexpr Int16 kKeyNextLine = 98;
inline constexpr Int16 kKeyLeaveList = 99;

// ---------------------------------------------------------------------------
// Program entry.  The spooler's main (tools/txjobq.cpp) reads the library's
// options, then calls the program's entry; the program ends through LibraryEnd.
void ProgramMain();

// Start, end and events.
using LibraryHandler = void (*)();
void RegisterLibraryHandler(LibraryHandler handler);
void LibraryStart(Int16 mode);
[[noreturn]] void LibraryEnd();
// Moves the pending library message into Shared.LibraryMessage.  The library
// calls the registered handler synchronously, when the operation that raised
// the message returns.
void FetchLibraryMessage();

// ---------------------------------------------------------------------------
// Messages.
void ShowMessage(const Text& message);  // waits for Enter or Esc
void ShowMessageAt(const Text& message, Int16 row, Int16 column,
                   Int16 wait);         // "#" breaks lines; 0,0 centres; wait -1 waits
void ShowStatusText(const Text& text);  // row 23; "" clears
// The caller's help page ("#" breaks lines, the first is its heading) in the
// help box; waits for Esc, Enter or F1.
void ShowHelpText(const Text& page);
Int16 AskYesNo(const Text& question);   // J -1, N or Esc 0

// Screen codes.
void RunScreenCode(Int16& mode);
void ClearScreen(Int16 mode);

// What a screen hands the library for the inputs it runs there, registered
// under the ScreenContext the screen sets (a later registration for the same
// screen replaces the earlier one).  The library knows no screen of its own.
// The help page F1 shows while HelpKey names helpKey (blanks around it and
// case aside); its first line is the heading.  Where none is registered the
// page says that there is no help.
void RegisterHelpPage(const Text& helpKey, Int16 screenContext, const std::vector<Text>& page);
// A function key of a list's inputs (InputContext 2, no window open): named
// on the key bar after "F1 Hilfe" while KeyFlags offers it, it ends the bar
// or the field with exitKey, and with FormDone 1 when formDone.
struct ListKey {
  Int16 functionKey = 0;  // n of Fn
  Text label;
  Int16 exitKey = 0;
  bool formDone = false;
};
void RegisterListKeys(Int16 screenContext, const std::vector<ListKey>& keys);

// Windows and colours.  Window and screen-code coordinates count rows 0..24
// and columns 0..79; PrintAt counts both from 1.
void OpenWindow(Int16 top, Int16 left, Int16 bottom, Int16 right, Int16 foreground, Int16 background, Int16 frame,
                const Text& title);  // frame 0 none, 1 single line
void CloseWindow();
void WindowService(Int16& result);  // function in WindowBlock[1]: 18 area, 6 clear, 8 scroll
Int16 ClassForeground(Int16 colourClass);
Int16 ClassBackground(Int16 colourClass);
Int16 ColourAttribute(Int16& foreground, Int16& background);
void PrintAt(const Text& text, Int16 row, Int16 column, Int16 attribute);
void PrintText(const Text& text);  // writes at the screen cursor, no line break (BellText)
void Beep();

// Menus.  entries[0..count-1]; row and column 0,0 centre the menu.  selection
// in: the entry highlighted first (1-based, 0 = the first); out and result: the
// chosen entry, 0 when the menu was cancelled.  Entries made of "─" alone are
// separators and cannot be chosen.
Int16 PopupMenu(Int16 row, Int16 column, const std::vector<Text>& entries, Int16 count, const Text& title,
                Int16& selection);

// ---------------------------------------------------------------------------
// Texts.  Positions count from 1; 0 means not found.
Text Trim(const Text& text);
Text UpperCase(const Text& text);                                    // a-z and the accented letters of code page 437
char UpperChar(char ch);                                             // one character as UpperCase changes it
Text PadText(const Text& text, Int16 width);                         // blanks on the right, cut at width
Long LocateText(Long start, const Text& text, const Text& pattern);  // "?" matches any one character
Long LocateTextNoCase(Long start, const Text& text, const Text& pattern);
Long LocateTextBackward(Long start, const Text& text, const Text& pattern);
void SortTexts(std::vector<Text>& texts, Int16 count, Int16 mode);  // mode 0 ascending, else descending

// ---------------------------------------------------------------------------
// Files.  Names are the suite's DOS-style paths: "\" and "/" both separate,
// components are found without regard to case, drive letters map through the
// library's --drive settings.  The library chooses file numbers (1..255).
inline constexpr Int16 kModeRandom = 1;  // records of the given length, read and write
inline constexpr Int16 kModeInput = 2;   // sequential input, the file must exist
inline constexpr Int16 kModeOutput = 3;  // sequential output, always a new file (below)
inline constexpr Int16 kModeBinary = 4;  // bytes, read and write, created when missing
// Bytes, read only, of a file that must exist; a symbolic link as the name's
// last component is refused (access denied) wherever it points, so a file
// another user may have replaced by a link is never read through it.
inline constexpr Int16 kModeReadNoLink = 5;
// Records as kModeRandom, of a file that must exist, never through a
// symbolic link as the name's last component (refused: access denied).
inline constexpr Int16 kModeRandomNoLink = 6;
// Records as kModeRandom, of a new file created exclusively: anything under
// the name, a link included, refuses the open (access denied) and is never
// followed.  For a shared work file whose stale entry the caller removes first.
inline constexpr Int16 kModeRandomNew = 7;
// Only regular files open.  A directory, a FIFO or a device is refused with
// kErrAccessDenied, and opening one never waits (a FIFO without a writer).

// Error numbers the file operations report (0 = success).
inline constexpr Int16 kErrBadFileNumber = 52;
inline constexpr Int16 kErrFileNotFound = 53;
inline constexpr Int16 kErrFileAlreadyOpen = 55;
inline constexpr Int16 kErrDiskFull = 61;
inline constexpr Int16 kErrBadFileName = 64;
inline constexpr Int16 kErrTooManyFiles = 67;
inline constexpr Int16 kErrAccessDenied = 75;
inline constexpr Int16 kErrPathNotFound = 76;
inline constexpr Int16 kErrInvalidDrive = 77;

// Sequential output creates the file anew: an entry of that name (a file
// left over, or someone else's link) is removed first, never followed or
// truncated, and the new file is created exclusively.  An entry that cannot
// be removed, or a file that may not be written, means the file cannot be
// created: access denied, nothing written.
void OpenFile(const Text& name, Int16 mode, Int16 recordLength, Int16& fileNumber, Int16& error);
// OPEN under a number the caller chose (FreeFileNumber, or the record sort's).
void OpenFileAs(const Text& name, Int16 mode, Int16 recordLength, Int16 fileNumber, Int16& error);
Int16 FreeFileNumber();
void CloseFile(Int16 fileNumber);
Long FileLength(Int16 fileNumber);  // bytes; -1 for a number that is not open
// Random access: record n (from 1) of the file's record length.  A record
// beyond the end reads as zeros.  Result: 0 or an error number.
Int16 GetRecord(Int16 fileNumber, Long record, void* data);
Int16 PutRecord(Int16 fileNumber, Long record, const void* data);
// count records from record first on, side by side in data, written to the
// platform at once instead of through the block cache: a file written in one
// go does not pass through the cache's blocks.  Result: 0 or an error number.
Int16 PutRecords(Int16 fileNumber, Long first, Long count, const void* data);
// Binary files: bytes at a file offset counted from 0.  ReadBytes gives the
// number of bytes read (less at the end of the file), -1 on error.
Long ReadBytes(Int16 fileNumber, Long offset, void* data, Long size);
Int16 WriteBytes(Int16 fileNumber, Long offset, const void* data, Long size);
// The text of a file ends at its first Ctrl-Z (26) or with the file.  The
// library remembers how far it has seen the text of an open file while the
// file stays as it is, so asking again costs no second reading.
// TextReach: the text's length when the text ends before upTo, else upTo.
Long TextReach(Int16 fileNumber, Long upTo);
// The offset (from 0) of the first place at or after offset where pattern
// stands wholly inside the text of the file, -1 if none.  "?" matches any one
// byte; noCase compares the letters as UpperCase gives them; a non-empty
// edges asks the place's first and last byte to be among its bytes.
Long LocateInText(Int16 fileNumber, Long offset, const Text& pattern, Int16 noCase, const Text& edges);
// Sequential input: the next byte (0..255), -1 at the end of the file, -2 on a read error.
int ReadByte(Int16 fileNumber);
int PeekByte(Int16 fileNumber);
// Sequential input: consumes the bytes up to the next one that is among
// stops, which is left unread, or up to the end of the file, and appends
// them to text as long as text is shorter than keep.  Result: the number of
// bytes consumed, -2 on a read error or a number that is not open.
Long ReadUntil(Int16 fileNumber, const Text& stops, Text& text, Long keep);
Int16 AtEndOfFile(Int16 fileNumber);
// Sequential input: the next bytes from the read position, up to size of
// them, consumed.  Result: the number of bytes read, 0 at the end of the
// file, -2 on a read error or a number that is no sequential input.
Long ReadBlock(Int16 fileNumber, void* data, Long size);
// Sequential input: up to size bytes from offset on, the read position left
// where it is.  Result as ReadBlock.
Long ReadBlockAt(Int16 fileNumber, std::int64_t offset, void* data, Long size);
// Sequential output and binary append: result 0 or an error number.
Int16 WriteText(Int16 fileNumber, const Text& text);
// Pushes what was written to the disk itself (fsync); 0 or an error number.
Int16 FlushFile(Int16 fileNumber);
// Hands what the library still buffers of the file to the platform, without
// waiting for the disk itself; 0 or an error number (a full disk shows here).
Int16 WriteBuffers(Int16 fileNumber);
// Binary files: cuts the file at length bytes, giving up what was written beyond.
Int16 TruncateFile(Int16 fileNumber, Long length);
int OsHandle(Int16 fileNumber);  // the platform's descriptor, -1 when not open

Int16 FileExists(const Text& name);                  // a regular file (through links) stands under the name
Int16 EntryExists(const Text& name);                 // anything does: a file, a directory, a FIFO, a device
Int16 DeleteFile(const Text& name);                  // 0 or an error number
Int16 RenameFile(const Text& from, const Text& to);  // replaces an existing target atomically
Text FileNumberText(Int16 fileNumber);
// A name in dir with the extension that no file has yet; the file is created
// (empty) before the name is returned, so two stations never get one name.
Text UniqueFileName(const Text& dir, const Text& extension);
// Gives the finished file tempName a new name of the same scheme in dir with
// the extension, never replacing an existing file and never letting the name
// exist before the whole content does.  name receives it (dir + the new name).
// Result: 0 or an error number.
Int16 PublishFile(const Text& tempName, const Text& dir, const Text& extension, Text& name);
// As PublishFile, with a companion file that gets the same new name with
// companionExtension first, its name pushed to the disk before the file's
// appears: whoever sees the file finds its companion.  Only a name free with
// both extensions is chosen.  0 or an error number, nothing published then.
Int16 PublishFileWithCompanion(const Text& tempName, const Text& companionTemp, const Text& companionExtension,
                               const Text& dir, const Text& extension, Text& name);
Int16 CountFiles(const Text& pattern);                          // "*" and "?" in the last component
void ListFiles(const Text& pattern, std::vector<Text>& names);  // names only, same order as CountFiles
// Claims and closes: "2" close, "3"/"4" keyed file, "5"/"6" envelope file,
// "7"/"8" job store, "9"/"0" a work file of the temporary directory.  After
// a claim r1 is 1 when it is granted and 0 when it is refused: "7" is
// refused at once while another station holds the store, "3", "5" and "9"
// wait while the claim is taken; every claim is refused when its lock file
// cannot be used, and the library's message names the lock file.  A refused
// claim is not held: the operation that needed it must not start.
void LockRequest(const Text& command, Long& r1, Long& r2, Long& r3);
void CopyPrecheck(const Text& source, const Text& destination, Int16& result);  // 0 = no copy
// The platform path behind a DOS-style name, for the few modules that call
// the operating system themselves (the file copy).
std::string HostPath(const Text& name);
// A document's name as the station looks for it: one without a drive letter
// stands on the current drive (the library's --current-drive, by default
// the drive of the envelope directory), as on DOS; the name as it is on the
// host's root or when it has its letter.
Text OnCurrentDrive(const Text& name);
// The host directory of the drive a name is on, ending with "/" ("/" on the
// host's root); empty for a drive without a mapping.
std::string DriveDirectory(const Text& name);
// A name not found as written is looked for in its directory without regard
// to case, which reads the directory.  Between these two calls every
// directory is read once and its listing answers each later look-up; an
// operation on many names holds them for itself alone, as other stations
// change the directories between operations.  Holds nest.
void HoldDirectoryListings();
void ReleaseDirectoryListings();

// ---------------------------------------------------------------------------
// Memory for the program's large work tables: zeros, its pages made at once
// rather than each at its first use; nullptr when there is none.  Given back
// with ReleaseWorkMemory and the same size.
void* TakeWorkMemory(std::size_t bytes);
// The same with the pages of only its first `made` bytes made: a table that
// may stay nearly empty has the rest made with MakeWorkPages as it fills.
void* TakeWorkMemory(std::size_t bytes, std::size_t made);
void MakeWorkPages(void* memory, std::size_t from, std::size_t to);
void ReleaseWorkMemory(void* memory, std::size_t bytes);

// ---------------------------------------------------------------------------
// Sorting record files.
struct SortParameters {
  Int16 reserved = 0;
  Int16 keyLength = 0;    // with its sign
  Int16 keyPosition = 0;  // from 1
  Int16 recordLength = 0;
  Int16 openMode = 0;
  Int16 order = 1;  // 1 ascending, else descending
  Long first = 0;
  Long last = 0;
  std::array<Long, 4> spare{};
};
// 0 or more: the service can sort the file; negative: the caller sorts itself
// (the file is too large for memory, or the service is switched off).
Int16 SortServiceQuery(const Text& path);
// The largest file in bytes that the service takes (SortServiceQuery answers
// 0 or more for a regular file of that size or less); negative when the
// service is switched off.  A program that orders records in memory itself
// asks this before it holds more than the service would.
std::int64_t SortServiceLimit();
void SortService(Int16 answer, const Text& path, SortParameters& parameters);

// ---------------------------------------------------------------------------
// Text browsing.  BrowseText shows a text file in the text area of a viewer
// and handles the ordinary scrolling keys itself (Up, Down, PgUp, PgDn, Home,
// End).  It reads the file through its OS handle into the viewer's buffer and
// keeps topLine and base so that buffer offset k holds the file byte at
// offset base - 4096 + k when base > 0, else the byte at offset k.  At least
// the 4096 bytes from the top line on are in the buffer when the file has them.
//
// Line model: a line ends with its line feed; carriage returns take no
// column; a tab advances to the next multiple of kBrowseTabWidth columns;
// every other byte, the page mark 249 too, is shown as it is; lines are cut
// at the right edge of the text area after `shift` columns; the first byte
// 26 (Ctrl-Z) ends the text.
inline constexpr int kBrowseBufferSize = 8192;
inline constexpr int kBrowseTabWidth = 8;
using TextViewBuffer = std::array<std::uint8_t, kBrowseBufferSize>;

// What the engine remembers between calls; the viewer leaves it alone.
struct BrowseEngineState {
  Long shownTop = 0;  // file offset of the top line last drawn
  Int16 shownShift = 0;
  Int16 marks = 0;  // the last call drew and returned at once
};
static_assert(sizeof(BrowseEngineState) == 8);

struct TextViewState {
  Int16 attribute = 0;  // ColourAttribute(foreground, background) of the text
  Int16 top = 0;        // text area in PrintAt coordinates (from 1)
  Int16 left = 0;
  Int16 bottom = 0;
  Int16 right = 0;
  Int16 shift = 0;    // columns the text is shifted to the left
  Int16 topLine = 0;  // buffer offset of the top screen line's first byte
  Int16 handle = 0;   // OS handle of the open file
  BrowseEngineState engine;
  Long target = 0;  // file offset whose line command 3 brings to the top
  Long base = 0;    // file offset held at buffer offset 4096; <= 0: buffer from byte 0
};

// Key codes the engine hands back to the viewer.
inline constexpr Int16 kBrowseTab = 9;
inline constexpr Int16 kBrowseEsc = 27;
inline constexpr Int16 kBrowseShiftTab = -15;
inline constexpr Int16 kBrowseF1 = -59;
inline constexpr Int16 kBrowseF2 = -60;
inline constexpr Int16 kBrowseF3 = -61;
inline constexpr Int16 kBrowseCtrlPgDn = -118;
inline constexpr Int16 kBrowseCtrlPgUp = -132;

// Commands: 1 show from the beginning, 2 show again at the current position,
// 3 show with the line holding file offset target at the top.  With a file
// name the engine then waits for keys until one of the keys above, which it
// leaves in key; with the empty file name it draws and returns at once (key
// 0), for a viewer that draws over the text before the operator's next key.
// A following call that would draw the same top line and shift leaves that
// drawing on the screen.
void BrowseText(const Text& fileName, Int16& key, Int16& command, TextViewState& state, TextViewBuffer& buffer);

// ---------------------------------------------------------------------------
// Keyed data files of the suite: random files of fixed-length records.  Record
// 1 is the header (characters 1-6: the last record of the sorted area, 1 when
// it is empty; 17-22: the number of overflow records), then the sorted area
// in key order, then the overflow area in any order.  A record whose last
// byte is 127 is deleted.  Files named with file number 0 are found in the
// data directory under their trimmed names, without regard to case.

// One file of a browse chain.  An index file (linkFlag -1) points to the next
// file of the chain by the key held at linkPosition; the result field is
// taken from the file that has a resultLength.
struct SearchFileSpec {
  Int16 fileNumber = 0;  // 0: the library opens the file by its name
  Text fileName;         // 8 characters
  Int16 recordLength = 0;
  Int16 keyPosition = 1;
  Int16 keyLength = 0;
  Int16 linkFlag = 0;
  Int16 linkPosition = 0;
  Int16 linkLength = 0;
  Int16 resultPosition = 0;
  Int16 resultLength = 0;
};

// One column of a pick list: a field of the chain's file fileIndex (0 the
// first).  Type 0 text, 1 a 16-bit little-endian number shown right-aligned.
struct ListColumnSpec {
  Text title;  // 30 characters
  Int16 fileIndex = 0;
  Int16 position = 0;
  Int16 length = 0;
  Int16 type = 0;
  Int16 width = 0;
  Int16 spare = 0;
};

// A further word an entry must hold.  Code 6: the entry's first column
// contains the text, without regard to case.
struct MatchCondition {
  Text text;  // 40 characters
  Int16 length = 0;
  Int16 code = 6;
  Int16 spare = 0;
};

// Runs the key-search command in ScreenCode: operation "6" (sorted area) or
// "7" (overflow area), FileTag of the file, the key position as four digits,
// the search key, character 0.  KeyInsertRecord: the first record of the area
// whose key is not below the search key, 0 when there is none; KeyFoundRecord:
// that record when its key equals the search key, else 0.  In the overflow
// area, which keeps no order, "first" is the record after the one holding the
// greatest key below the search key (the area's first record when none is
// below), which is the same record for an area that happens to be in order.
// Result 0, or an error number (KeyInsertRecord and KeyFoundRecord 0).
Int16 KeySearch();
// The text that names an open file number in key-search commands (3 digits).
Text FileTag(Int16 fileNumber);
// The path of a keyed data file of the data directory, found without regard
// to case (the directory and the name as given when there is none).
Text DataFilePath(const Text& fileName);
// heldHere: this station holds the file lock already; heldElsewhere: another
// station holds it now; nothingToLock: the file does not exist.
void FileLockState(const Text& path, Int16& heldHere, Int16& heldElsewhere, Int16& nothingToLock);
// -1 when another running station has claimed the key of the file; otherwise
// the key is claimed for this station until it ends and the result is 0.  1
// when no claim can be made (the claims file cannot be used; a library
// message says so).
Int16 KeyClaimed(const Text& path, const Text& key);

// The pick list of a chain: entries of both areas in key order, positioned at
// the first entry whose key is not below startKey; result: the chosen
// entry's result field, or "" when the operator left the list or there was
// nothing to show (a library message says which file is missing).
void BrowseByKey(const std::vector<SearchFileSpec>& files, Int16 fileCount, const Text& startKey, const Text& keyTitle,
                 Int16 entryLength, const std::vector<ListColumnSpec>& columns, Int16 columnCount,
                 const std::vector<MatchCondition>& conditions, Int16 conditionCount,
                 const std::vector<MatchCondition>& moreConditions, Int16 moreCount, Text& result);
// The same for the entries that meet every condition, positioned at the
// first entry whose key is not below firstWord (startKey when firstWord is
// empty).  The list leaves row 23 free, where the operator's words stand
// from textColumn on.
void BrowseByWords(const std::vector<SearchFileSpec>& files, Int16 fileCount, const Text& startKey,
                   const Text& firstWord, Int16 textColumn, const std::vector<ListColumnSpec>& columns,
                   Int16 columnCount, const std::vector<MatchCondition>& conditions, Int16 conditionCount,
                   const std::vector<MatchCondition>& moreConditions, Int16 moreCount, Text& result);
// Between these two, files the browses open by name stay open.
void BrowseSessionBegin();
void BrowseSessionEnd();
// The start key of a number search: the typed digits right-aligned in five
// characters with leading zeros ("12" -> "00012"); "" for a text that is not
// one to five digits.
Text NumberKeyText(const Text& typed);
