// picklist.cpp - the pick list of a keyed-file chain (BrowseByKey,
// BrowseByWords).
//
// The entries are the live records of the chain's first file, of its sorted
// and its overflow area together, in key order (equal keys: the sorted area's
// first); an index entry whose customer has no live record is left out.  A
// search by words opens at its first word and lists the entries that hold
// the further words.  An index entry's other columns come from the record
// of the next file that its link field names, found from a guess of where
// its number stands between the numbers found before in the same browse
// (customer numbers are given in sequence, so the guess is close), with the
// records around the guess in one read.
// Nothing of the sorted area's contents is kept: every step and every
// drawing reads the records it needs, so a record another station changes
// shows its new content at the next drawing, and opening the list or moving
// it to a typed key costs a binary search, whatever the size of the file.
// Between two keys a record is read once, however often the steps of one
// drawing look at it, the first file's with its neighbours in one read;
// every key forgets them and keeps only where the numbers stood.  A search
// by words crosses the entries without its words once per key, however
// often that key's steps pass them.  The overflow area, which keeps no
// order, is read once per browse and held sorted by key.
#include <algorithm>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "rtlib/rtlib.h"
#include "runtime/base/config.h"
#include "runtime/console/consoleops.h"
#include "runtime/base/events.h"
#include "runtime/base/keyedfiles.h"
#include "runtime/console/listbox.h"
#include "runtime/base/paths.h"

namespace runtime {

namespace {

constexpr int kMostLines = 16;
constexpr std::size_t kMostKept = 4096;  // records kept between two keys
constexpr std::int64_t kSortedArea = 0;
constexpr std::int64_t kOverflowArea = 1;

const char kKeyBar[] = "Enter W\x84hlen  Esc Abbruch  Buchstaben Suchbegriff  F1 Hilfe";

// Texts, not strings, which would be built at every start of the program.
constexpr const char* kHelpPage[] = {
    "Auswahlliste", "", "\x18 \x19              Eintrag w\x84hlen", "Bild \x18 Bild \x19    Seite bl\x84ttern",
    "Pos1 Ende        erster / letzter Eintrag", "Buchstaben       Suchbegriff: die Liste geht zum ersten",
    "                 Eintrag ab diesem Begriff", "Bksp             Suchbegriff k\x81rzen",
    // clang-format off
    ("Enter            Eintrag \x81" "bernehmen"),
    ("Esc              zur\x81" "ck ohne Auswahl"),
    // clang-format on
};

// The files a browse opens by name stay open between BrowseSessionBegin and
// BrowseSessionEnd; their headers are read anew by every browse.
struct Session {
  bool active = false;
  std::map<std::string, std::shared_ptr<KeyedFile>> files;
};

Session& session() {
  static Session state;
  return state;
}

std::shared_ptr<KeyedFile> OpenChainFile(const SearchFileSpec& spec) {
  const std::string name = Trim(spec.fileName);
  const std::string key = name + "/" + std::to_string(spec.recordLength);
  if (spec.fileNumber == 0 && session().active) {
    const auto kept = session().files.find(key);
    if (kept != session().files.end() && kept->second->Refresh()) return kept->second;
  }
  auto file = std::make_shared<KeyedFile>();
  const bool ok = spec.fileNumber != 0 ? file->UseNumber(spec.fileNumber) : file->OpenByName(name, spec.recordLength);
  if (!ok) return nullptr;
  if (session().active && spec.fileNumber == 0) session().files[key] = file;
  return file;
}

std::string Printable(std::string text) {
  std::replace(text.begin(), text.end(), '\0', ' ');
  return text;
}

std::string Cell(const std::string& record, const ListColumnSpec& column) {
  const int width = std::max<int>(column.width, 0);
  std::string cell;
  if (column.type == 1) {
    const std::string bytes = FieldOf(record, column.position, 2);
    const auto value =
        static_cast<std::int16_t>(static_cast<std::uint8_t>(bytes[0]) | (static_cast<std::uint8_t>(bytes[1]) << 8));
    cell = std::to_string(value);
    if (static_cast<int>(cell.size()) < width) cell.insert(0, static_cast<std::size_t>(width) - cell.size(), ' ');
  } else {
    cell = Printable(FieldOf(record, column.position, column.length));
  }
  cell.resize(static_cast<std::size_t>(width), ' ');
  return cell;
}

// The browse's chain as a list box source.  A cursor is (area, record) for
// the sorted area and (area, index into the overflow entries) for the other.
class ChainEntries : public ListSource {
 public:
  ChainEntries(std::vector<SearchFileSpec> specs, std::vector<ListColumnSpec> columns)
      : specs_(std::move(specs)), columns_(std::move(columns)) {}

  // Opens the chain; false after a library message naming the file.
  bool Open() {
    for (const SearchFileSpec& spec : specs_) {
      auto file = OpenChainFile(spec);
      if (!file) {
        // clang-format off
        RaiseLibraryMessage("Die Datei " + Trim(spec.fileName) + " fehlt oder kann nicht gelesen werden (Datenverzeichnis " +
                            ProgramName(config().dataDir) + ").");
        // clang-format on
        return false;
      }
      // The first file's entries are read in sequence; the linked records
      // one by one, each looked for around where its number stands.
      file->KeepReads(true, files_.empty());
      files_.push_back(file);
      overflow_.push_back(ReadOverflow(*file, Spec(files_.size() - 1).keyPosition, Spec(files_.size() - 1).keyLength));
    }
    return !files_.empty();
  }

  // Entries whose first column holds every word.
  void Restrict(std::vector<std::string> words) { words_ = std::move(words); }

  bool First(ListCursor& at) override { return Seek("", at); }

  bool Last(ListCursor& at) override {
    ListCursor sorted{kSortedArea, File(0).SortedLast()};
    const bool hasSorted = LiveSorted(sorted, -1);
    ListCursor overflow{kOverflowArea, static_cast<std::int64_t>(overflow_[0].size()) - 1};
    const bool hasOverflow = LiveOverflow(overflow, -1);
    if (!hasSorted && !hasOverflow) return false;
    at = !hasOverflow || (hasSorted && Compare(sorted, overflow) > 0) ? sorted : overflow;
    return PassesKept(at) || Step(at, -1);
  }

  bool Step(ListCursor& at, int direction) override {
    if (!words_.empty()) return StepOverGaps(at, direction);
    return RawStep(at, direction);
  }

  int Compare(const ListCursor& a, const ListCursor& b) override {
    if (const int order = CompareBytes(KeyOf(a), KeyOf(b)); order != 0) return order;
    if (a.first != b.first) return a.first < b.first ? -1 : 1;
    if (a.second != b.second) return a.second < b.second ? -1 : 1;
    return 0;
  }

  void KeyCame() override {
    for (const auto& file : files_) file->Forget();
    read_.clear();
    links_.clear();
    verdicts_.clear();
    jumps_[0].clear();
    jumps_[1].clear();
  }

  std::string Line(const ListCursor& at, int width) override {
    std::vector<std::string> records(files_.size());
    records[0] = RecordOf(at);
    for (std::size_t i = 1; i < files_.size(); ++i) records[i] = Linked(i, records[i - 1]);
    std::string line;
    for (const ListColumnSpec& column : columns_) {
      const auto file = static_cast<std::size_t>(std::max<int>(column.fileIndex, 0));
      line += " " + Cell(file < records.size() ? records[file] : std::string(), column);
    }
    line.resize(static_cast<std::size_t>(std::max(width, 0)), ' ');
    return line;
  }

  // The first entry whose key is not below key (upper-cased), or the last
  // entry when none is; false when there is no entry.
  bool Seek(const std::string& key, ListCursor& at) {
    const std::string wanted = UpperCase(key).substr(0, static_cast<std::size_t>(std::max<int>(Spec(0).keyLength, 0)));
    ListCursor sorted{kSortedArea, SortedBound(File(0), Spec(0).keyPosition, wanted, false)};
    const bool hasSorted = LiveSorted(sorted, +1);
    const auto& over = overflow_[0];
    const auto from =
        std::lower_bound(over.begin(), over.end(), wanted, [&wanted](const OverflowEntry& e, const std::string& k) {
          return CompareBytes(e.key.substr(0, wanted.size()), k) < 0;
        });
    ListCursor overflow{kOverflowArea, static_cast<std::int64_t>(from - over.begin())};
    const bool hasOverflow = LiveOverflow(overflow, +1);
    if (hasSorted || hasOverflow) {
      at = !hasOverflow || (hasSorted && Compare(sorted, overflow) < 0) ? sorted : overflow;
      if (PassesKept(at) || Step(at, +1)) return true;
    }
    return Last(at);
  }

  // The result field of the chosen entry; "" when its record is gone.
  std::string Result(const ListCursor& at) {
    std::string record = RecordOf(at);
    for (std::size_t i = 0; i < files_.size(); ++i) {
      if (i > 0) record = Linked(i, record);
      if (record.empty()) return "";
      if (Spec(i).resultLength > 0) return Printable(FieldOf(record, Spec(i).resultPosition, Spec(i).resultLength));
    }
    return "";
  }

 private:
  const SearchFileSpec& Spec(std::size_t i) const { return specs_[i]; }
  const KeyedFile& File(std::size_t i) const { return *files_[i]; }

  // Record n of file i, read once until the next key.  A search by words
  // may step over many entries for one key: past a few thousand records the
  // kept ones are let go (no caller holds one across the next read).
  const std::string& Record(std::size_t i, Long record) const {
    if (read_.size() >= kMostKept) read_.clear();
    const auto [kept, fresh] = read_.try_emplace({i, record});
    if (fresh) File(i).Read(record, kept->second);
    return kept->second;
  }

  const std::string& RecordOf(const ListCursor& at) const {
    const Long record = at.first == kSortedArea ? static_cast<Long>(at.second)
                                                : overflow_[0][static_cast<std::size_t>(at.second)].record;
    return Record(0, record);
  }

  std::string KeyOf(const ListCursor& at) const {
    if (at.first == kOverflowArea) return overflow_[0][static_cast<std::size_t>(at.second)].key;
    return FieldOf(RecordOf(at), Spec(0).keyPosition, Spec(0).keyLength);
  }

  // The record of file i that the link field of the record of file i - 1
  // names; found once until the next key, as the records are read once.
  std::string Linked(std::size_t i, const std::string& from) const {
    const SearchFileSpec& link = Spec(i - 1);
    if (from.empty() || link.linkFlag == 0) return "";
    const std::string key = FieldOf(from, link.linkPosition, link.linkLength);
    if (links_.size() >= kMostKept) links_.clear();
    const auto [kept, fresh] = links_.try_emplace(static_cast<char>(i) + key);
    if (fresh) kept->second = FindLinked(i, key);
    return kept->second;
  }

  std::string FindLinked(std::size_t i, const std::string& key) const {
    const KeyedFile& file = File(i);
    for (Long r = SortedBoundNear(file, Spec(i).keyPosition, key); r <= file.SortedLast(); ++r) {
      const std::string& bytes = Record(i, r);
      if (FieldOf(bytes, Spec(i).keyPosition, static_cast<int>(key.size())) != key) break;
      if (!IsDeleted(bytes)) return bytes;
    }
    // The overflow entries are in key order: those of the number stand together.
    const auto& over = overflow_[i];
    auto entry = std::lower_bound(over.begin(), over.end(), key, [](const OverflowEntry& e, const std::string& k) {
      return CompareBytes(e.key.substr(0, k.size()), k) < 0;
    });
    for (; entry != over.end() && entry->key.compare(0, key.size(), key) == 0; ++entry) {
      if (const std::string& bytes = Record(i, entry->record); !IsDeleted(bytes)) return bytes;
    }
    return "";
  }

  // An entry is listed when its record is live and, in an index, the live
  // record it points to is there: an index entry without its customer would
  // show blanks and choose nothing.  A copy, as the links' reads may let the
  // kept records go.
  bool Listed(std::string record) const {
    if (IsDeleted(record)) return false;
    for (std::size_t i = 1; i < files_.size() && Spec(i - 1).linkFlag != 0; ++i) {
      record = Linked(i, record);
      if (record.empty()) return false;
    }
    return true;
  }

  // The listed record of the sorted area at or next to at.second in the direction.
  bool LiveSorted(ListCursor& at, int direction) const {
    for (Long r = static_cast<Long>(at.second); r >= 2 && r <= File(0).SortedLast(); r += direction) {
      if (Listed(Record(0, r))) {
        at.second = r;
        return true;
      }
    }
    return false;
  }

  // The listed overflow entry at or next to index at.second in the direction.
  bool LiveOverflow(ListCursor& at, int direction) const {
    const auto& over = overflow_[0];
    for (std::int64_t i = at.second; i >= 0 && i < static_cast<std::int64_t>(over.size()); i += direction) {
      if (Listed(Record(0, over[static_cast<std::size_t>(i)].record))) {
        at.second = i;
        return true;
      }
    }
    return false;
  }

  // The neighbour in key order over both areas.
  bool RawStep(ListCursor& at, int direction) {
    const std::string key = KeyOf(at);
    const auto& over = overflow_[0];
    ListCursor sorted{kSortedArea, 0};
    ListCursor overflow{kOverflowArea, 0};
    bool hasSorted = false;
    bool hasOverflow = false;
    const auto below = [](const OverflowEntry& e, const std::string& k) { return CompareBytes(e.key, k) < 0; };
    if (at.first == kSortedArea) {
      sorted.second = at.second + direction;
      hasSorted = LiveSorted(sorted, direction);
      // Overflow entries of an equal key follow the sorted area's.
      const auto split = std::lower_bound(over.begin(), over.end(), key, below);
      overflow.second = static_cast<std::int64_t>(split - over.begin()) - (direction < 0 ? 1 : 0);
    } else {
      overflow.second = at.second + direction;
      sorted.second = SortedBound(File(0), Spec(0).keyPosition, key, true) - (direction < 0 ? 1 : 0);
      hasSorted = LiveSorted(sorted, direction);
    }
    hasOverflow = LiveOverflow(overflow, direction);
    if (!hasSorted && !hasOverflow) return false;
    if (!hasSorted) {
      at = overflow;
    } else if (!hasOverflow) {
      at = sorted;
    } else {
      const bool sortedFirst = Compare(sorted, overflow) < 0;
      at = (direction > 0) == sortedFirst ? sorted : overflow;
    }
    return true;
  }

  using Position = std::pair<std::int64_t, std::int64_t>;
  static Position PositionOf(const ListCursor& at) { return {at.first, at.second}; }

  // Where a step from an entry goes on: every entry strictly between the two
  // lacks a word; to is the next one to look at, or there is none in range.
  struct Jump {
    bool none = false;
    ListCursor to;
  };

  // A step of a search by words.  Every key steps from the same few entries
  // many times (to fill the window, for the entry above it, for the arrows
  // of the frame, for Home and End), so each step leaves behind where it
  // went, both ways, and a later step of the same key crosses the entries
  // without the words in one go.  Every key forgets them, so that an entry
  // that gained or lost its words, or was deleted, since the key before
  // shows as it stands now.
  bool StepOverGaps(ListCursor& at, int direction) {
    auto& ahead = jumps_[direction > 0 ? 1 : 0];
    auto& back = jumps_[direction > 0 ? 0 : 1];
    ListCursor next = at;
    ListCursor lastSeen = at;
    bool found = false;
    for (;;) {
      if (const auto jump = ahead.find(PositionOf(next)); jump != ahead.end()) {
        if (jump->second.none) break;
        next = jump->second.to;
      } else if (!RawStep(next, direction)) {
        break;
      }
      lastSeen = next;
      if (PassesKept(next)) {
        found = true;
        break;
      }
    }
    if (found) {
      ahead[PositionOf(at)] = {false, next};
      back[PositionOf(next)] = {false, at};
      at = next;
      return true;
    }
    ahead[PositionOf(at)] = {true, {}};
    if (lastSeen != at) {
      ahead[PositionOf(lastSeen)] = {true, {}};
      back[PositionOf(lastSeen)] = {false, at};
    }
    return false;
  }

  // Until the next key.  A step over the sorted area lands on live records
  // only; one remembered from an earlier key may have been deleted since.
  bool PassesKept(const ListCursor& at) {
    if (words_.empty()) return true;
    const auto [kept, fresh] = verdicts_.try_emplace(PositionOf(at), false);
    if (fresh) kept->second = Listed(RecordOf(at)) && Passes(at);
    return kept->second;
  }

  bool Passes(const ListCursor& at) {
    if (words_.empty()) return true;
    if (columns_.empty()) return false;
    const ListColumnSpec& column = columns_.front();
    std::string record = RecordOf(at);
    for (int i = 1; i <= column.fileIndex && i < static_cast<int>(files_.size()); ++i) {
      record = Linked(static_cast<std::size_t>(i), record);
    }
    const std::string text = UpperCase(Cell(record, column));
    return std::all_of(words_.begin(), words_.end(),
                       [&text](const std::string& word) { return text.find(UpperCase(word)) != std::string::npos; });
  }

  std::vector<SearchFileSpec> specs_;
  std::vector<ListColumnSpec> columns_;
  std::vector<std::shared_ptr<KeyedFile>> files_;
  std::vector<std::vector<OverflowEntry>> overflow_;
  mutable std::map<std::pair<std::size_t, Long>, std::string> read_;
  mutable std::unordered_map<std::string, std::string> links_;  // file and number; until the next key
  std::map<Position, bool> verdicts_;  // of a search by words, until the next key
  std::map<Position, Jump> jumps_[2];  // [0] upwards, [1] downwards, until the next key
  std::vector<std::string> words_;
};

// Typing builds the search key; the list goes to the first entry from it.
class SearchKeys : public ListKeyHandler {
 public:
  SearchKeys(ChainEntries& entries, int entryLength) : entries_(entries), entryLength_(entryLength) {}

  ListKeyResult OnKey(const Key& key, ListCursor& cursor, std::string& footer) override {
    if (key.code == KeyCode::Char && static_cast<int>(typed_.size()) < entryLength_) {
      typed_ += UpperCase(std::string(1, static_cast<char>(key.ch)));
    } else if (key.code == KeyCode::Backspace && !typed_.empty()) {
      typed_.pop_back();
    } else {
      return ListKeyResult::Refused;
    }
    footer = FooterFor(typed_);
    return entries_.Seek(typed_, cursor) ? ListKeyResult::Jumped : ListKeyResult::Stay;
  }

  static std::string FooterFor(const std::string& typed) { return typed.empty() ? "" : "Suche: " + typed; }

 private:
  ChainEntries& entries_;
  int entryLength_;
  std::string typed_;
};

std::string Heading(const std::vector<ListColumnSpec>& columns) {
  std::string heading;
  for (const ListColumnSpec& column : columns) {
    std::string title = Trim(column.title);
    title.resize(static_cast<std::size_t>(std::max<int>(column.width, 0)), ' ');
    heading += " " + title;
  }
  return heading;
}

template <typename T>
std::vector<T> FirstOf(const std::vector<T>& items, Int16 count) {
  return std::vector<T>(
      items.begin(), items.begin() + std::clamp<std::ptrdiff_t>(count, 0, static_cast<std::ptrdiff_t>(items.size())));
}

std::vector<std::string> WordsOf(const std::vector<MatchCondition>& conditions, Int16 count) {
  std::vector<std::string> words;
  for (const MatchCondition& condition : FirstOf(conditions, count)) {
    const std::string word =
        Trim(condition.text.substr(0, static_cast<std::size_t>(std::max<int>(condition.length, 0))));
    if (condition.code == 6 && !word.empty()) words.push_back(word);
  }
  return words;
}

struct BrowseRequest {
  std::vector<SearchFileSpec> files;
  std::vector<ListColumnSpec> columns;
  std::string startKey;
  std::vector<std::string> words;
  std::string title;
  int entryLength = 0;
  int row = 0;
};

std::string RunBrowse(const BrowseRequest& request) {
  ChainEntries entries(request.files, request.columns);
  if (!entries.Open()) {
    DeliverLibraryMessages();
    return "";
  }
  entries.Restrict(request.words);
  ListCursor start;
  if (!entries.Seek(request.startKey, start)) {
    RaiseLibraryMessage(request.words.empty() ? "Die Liste ist leer: keine Eintr\x84ge vorhanden."
                                              : "Kein passender Eintrag gefunden.");
    DeliverLibraryMessages();
    return "";
  }
  ListBoxLook look;
  look.title = request.title;
  look.heading = Heading(request.columns);
  look.width = static_cast<int>(look.heading.size());
  look.lines = LinesNeeded(entries, kMostLines);
  look.row = request.row;
  look.keyBar = kKeyBar;
  look.help.assign(std::begin(kHelpPage), std::end(kHelpPage));
  look.startAtTop = true;
  ListBox box(entries, look);
  SearchKeys keys(entries, request.entryLength);
  ListCursor chosen;
  return box.Run(start, &keys, chosen) ? entries.Result(chosen) : "";
}

}  // namespace

}  // namespace runtime

void BrowseByKey(const std::vector<SearchFileSpec>& files, Int16 fileCount, const Text& startKey, const Text& keyTitle,
                 Int16 entryLength, const std::vector<ListColumnSpec>& columns, Int16 columnCount,
                 const std::vector<MatchCondition>& conditions, Int16 conditionCount,
                 const std::vector<MatchCondition>& moreConditions, Int16 moreCount, Text& result) {
  runtime::BrowseRequest request;
  request.files = runtime::FirstOf(files, fileCount);
  request.columns = runtime::FirstOf(columns, columnCount);
  request.startKey = startKey;
  request.words = runtime::WordsOf(conditions, conditionCount);
  for (auto& word : runtime::WordsOf(moreConditions, moreCount)) request.words.push_back(word);
  request.title = Trim(keyTitle);
  request.entryLength = entryLength;
  result = runtime::RunBrowse(request);
}

void BrowseByWords(const std::vector<SearchFileSpec>& files, Int16 fileCount, const Text& startKey,
                   const Text& firstWord, Int16 textColumn, const std::vector<ListColumnSpec>& columns,
                   Int16 columnCount, const std::vector<MatchCondition>& conditions, Int16 conditionCount,
                   const std::vector<MatchCondition>& moreConditions, Int16 moreCount, Text& result) {
  (void)textColumn;  // the list stands above row 23, whatever the column
  runtime::BrowseRequest request;
  request.files = runtime::FirstOf(files, fileCount);
  request.columns = runtime::FirstOf(columns, columnCount);
  // The first word positions the list, as a typed key does.
  request.startKey = Trim(firstWord).empty() ? startKey : Trim(firstWord);
  request.words = runtime::WordsOf(conditions, conditionCount);
  for (auto& word : runtime::WordsOf(moreConditions, moreCount)) request.words.push_back(word);
  request.title = request.columns.empty() ? Text() : Trim(request.columns.front().title);
  request.entryLength = request.files.empty() ? 0 : request.files.front().keyLength;
  request.row = 2;
  result = runtime::RunBrowse(request);
}

void BrowseSessionBegin() { runtime::session().active = true; }

void BrowseSessionEnd() {
  runtime::session().active = false;
  runtime::session().files.clear();
}
