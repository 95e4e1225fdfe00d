// clients.cpp - the client choice of the selection screen.  The list is read
// from the disk each time F2 is pressed, so a client set up while the
// spooler runs is offered at once; nothing of it is kept between presses.
#include "core/clients.h"

#include <algorithm>
#include <array>

#include "screen/screenstep.h"

namespace {

constexpr Int16 kParameterRecordLength = 128;
constexpr Long kNameRecord = 50;
constexpr std::size_t kNameOffset = 45;  // characters 46 to 85
constexpr std::size_t kNameLength = 40;
constexpr std::size_t kInputCodeLength = 9;

const Text kMenuTitle = "Mandantenauswahl";
const Text kNoClients = "Keine Mandanten gefunden";

void OfferChoiceKey(bool offered) {
  Text& flags = Shared.KeyFlags;
  if (flags.size() < 2) flags.resize(2, '0');
  flags[1] = offered ? '1' : '0';
}

// The number with three digits and leading zeros.  Only the last three
// digits count, so an entry 1234 is client 234, however long the name is.
Text ThreeDigits(const Text& digits) {
  const Text last = digits.size() > 3 ? digits.substr(digits.size() - 3) : digits;
  return Text(3 - last.size(), '0') + last;
}

// The number as the directory names it: no leading zeros.
Text NumberText(const Text& digits) {
  const auto first = digits.find_first_not_of('0');
  return first == Text::npos ? Text("0") : digits.substr(first);
}

Int16 NumberValue(const Text& digits) {
  Int16 value = 0;
  for (const char ch : digits) value = static_cast<Int16>(value * 10 + (ch - '0'));
  return value;
}

// The entry "(007) name" keeps the number in characters 2 to 4.
Text EntryNumber(const Text& entry) { return entry.substr(1, 3); }

Text ParameterFile(const Text& number) { return Trim(Shared.EnvelopeDir) + NumberText(number) + "\\0PARA"; }

// The client's name from record 50, read-only.  A file that cannot be opened
// or read offers no client, as a missing one does.  A record beyond the end
// of a short file reads as zeros, which show as blanks.
bool ReadClientName(const Text& file, Text& name) {
  const Int16 number = FreeFileNumber();
  Int16 error = 0;
  OpenFileAs(file, kModeRandom, kParameterRecordLength, number, error);
  if (error != 0) return false;
  std::array<char, kParameterRecordLength> record{};
  error = GetRecord(number, kNameRecord, record.data());
  CloseFile(number);
  if (error != 0) return false;
  name.assign(record.data() + kNameOffset, kNameLength);
  std::replace(name.begin(), name.end(), '\0', ' ');
  return true;
}

Int16 EntryOfCurrentClient(const std::vector<Text>& entries, Int16 count) {
  for (Int16 i = 0; i < count; ++i) {
    if (NumberValue(EntryNumber(entries[static_cast<std::size_t>(i)])) == Shared.CurrentClient) {
      return static_cast<Int16>(i + 1);
    }
  }
  return 0;
}

// Runs the menu; true with the chosen number in FieldText and ExitKey 1.
bool ChooseFromClientList() {
  Shared.ExitKey = kKeyBack;
  std::vector<Text> entries;
  Int16 selection = 0;
  const Int16 count = BuildClientList(entries, selection);
  if (count == 0) {
    ShowMessage(kNoClients);
    return false;
  }
  PopupMenu(12, 18, entries, count, kMenuTitle, selection);
  if (selection < 1 || selection > count) return false;
  Shared.FieldText = NumberText(EntryNumber(entries[static_cast<std::size_t>(selection - 1)]));
  Shared.ExitKey = kKeyAccept;
  return true;
}

}  // namespace

Int16 IsAllDigits(const Text& text) {
  return std::all_of(text.begin(), text.end(), [](char ch) { return ch >= '0' && ch <= '9'; }) ? kTrue : kFalse;
}

Int16 BuildClientList(std::vector<Text>& ClientList, Int16& preselected) {
  ClientList.clear();
  preselected = 0;
  const Text pattern = Trim(Shared.EnvelopeDir) + "*";
  if (CountFiles(pattern) < 1) return 0;
  std::vector<Text> names;
  ListFiles(pattern, names);
  for (const Text& entry : names) {
    const Text name = Trim(entry);
    if (!IsAllDigits(name)) continue;
    const Text number = ThreeDigits(name);
    const Text file = ParameterFile(number);
    Text clientName;
    if (!FileExists(file) || !ReadClientName(file, clientName)) continue;
    ClientList.push_back("(" + number + ") " + clientName);
  }
  const auto count = static_cast<Int16>(std::min<std::size_t>(ClientList.size(), INT16_MAX));
  SortTexts(ClientList, count, 0);
  preselected = EntryOfCurrentClient(ClientList, count);
  return count;
}

void ChooseClient() {
  Text code = Shared.ScreenCode;
  OfferChoiceKey(true);
  for (;;) {
    Shared.ScreenCode = code;
    ScreenStep();
    if (Shared.ExitKey == kKeyAccept || Shared.ExitKey == kKeyBack) break;
    // The field comes back with the chosen number for the operator to accept
    // or change; without a choice it comes back as it was.
    if (Shared.ExitKey == kKeySearch && ChooseFromClientList()) {
      code = code.substr(0, kInputCodeLength) + Shared.FieldText;
    }
  }
  OfferChoiceKey(false);
}
