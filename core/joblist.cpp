// joblist.cpp - the job list "Faxspooler - Job Bearbeitung": one job of the
// store per screen line in list 0 of the scrolling list, the operator's keys
// mapped onto the list's steps, and the options menu "Optionen" for leaving
// the list, handing faxes over, changing a fax number, deleting, viewing and
// the settings.  When the list ends the envelope file is brought up to date.
//
// The library reports the list keys as ExitKey values: Enter 1, Up 7, Down 8,
// PgUp 9, PgDn 10, Home 11, End 12, Del 6, Esc 3 with FormDone 1 (the options
// menu); the function keys are the list's own, registered with their codes.
#include "core/joblist.h"

#include <algorithm>
#include <iterator>
#include <vector>

#include "core/jobstore.h"
#include "core/screens.h"
#include "core/settings.h"
#include "core/transmit.h"
#include "core/writeback.h"
#include "formats/envelopeline.h"
#include "screen/screencodes.h"
#include "screen/screenstep.h"

Int16 LineMode = 0;

namespace {

constexpr Int16 kListWindow = 0;
constexpr Int16 kJobLineType = 1;

// List commands the loop acts on besides the ExitKey values it passes through.
constexpr Int16 kCommandNone = 0;
constexpr Int16 kCommandUp = 7;
constexpr Int16 kCommandDown = 8;

const Text kSeparator(22, '\xC4');

// The options menu's entries top to bottom; the operator's numbers in the
// labels skip the separators.
enum class Option { None, Leave, TransmitAll, TransmitOne, EditFaxNumber, Delete, View, Settings };
struct OptionEntry {
  Option option;
  const char* label;  // nullptr: a separator
};
// clang-format off
constexpr OptionEntry kOptions[] = {
    {Option::Leave, "1 Faxspooler verlassen"},
    {Option::TransmitAll, "2 Faxsimile \x81" "bergeben"},
    {Option::TransmitOne, "3 Einzel-FAX \x81" "bergeben"},
    {Option::None, nullptr},
    {Option::EditFaxNumber, "4 Fax-Nummer \x84" "ndern"},
    {Option::Delete, "5 Auftrag l\x94schen"},
    {Option::View, "6 Auftrag zeigen"},
    {Option::None, nullptr},
    {Option::Settings, "7 Grundeinstellungen"},
};
// clang-format on

std::vector<Text> OptionEntries() {
  std::vector<Text> entries;
  for (const OptionEntry& entry : kOptions) entries.push_back(entry.label != nullptr ? Text(entry.label) : kSeparator);
  return entries;
}

// Texts, not strings: the page is made into strings only when it is registered.
// clang-format off
constexpr const char* kHelpPage[] = {
    "Faxspooler - Job Bearbeitung",
    "",
    "\x18 \x19              Auftrag w\x84hlen",
    "Bild \x18 Bild \x19    Seite bl\x84ttern",
    "Pos1 Ende        erster / letzter Auftrag",
    "Entf             Auftrag aus der Liste nehmen",
    ("F5               alle Faxe \x81" "bergeben"),
    ("F6               Einzel-FAX \x81" "bergeben"),
    "F7               Auftrag zeigen",
    "F9               Grundeinstellungen",
    "Esc, F10         Men\x81 Optionen",
    "",
    ("* nach dem Mandanten: der Auftrag wurde schon \x81" "bergeben."),
};
// clang-format on

struct ListSettings {
  Int16 screenContext;
  Int16 inputContext;
  const char* keyFlags;
  Int16 listActive;
};
constexpr ListSettings kWhileListed{kJobListScreen, 2, "1001111111", kTrue};
constexpr ListSettings kAfterList{kSelectionScreen, 1, "1000000000", kFalse};

void ApplyListSettings(const ListSettings& settings) {
  Shared.ScreenContext = settings.screenContext;
  Shared.InputContext = settings.inputContext;
  Shared.KeyFlags = settings.keyFlags;
  Shared.ListActive = settings.listActive;
}

Text HeadingRule() {
  Text rule;
  for (int width : {29, 17, 9, 6, 4, 8}) {
    if (!rule.empty()) rule += '\xC1';
    rule.append(static_cast<std::size_t>(width), '\xC4');
  }
  return rule;
}

void ShowListTexts() {
  ShowCode(TextCode(At(1, 1), "Faxspooler - Job Bearbeitung"));
  ShowCode(TextCode(At(59, 1), "Datum " + Shared.DateText1 + " " + Shared.DateText2));
  // clang-format off
  ShowCode(TextCode(At(1, 3), "Kurzbezeichung               \xB3" "Fax-Nummer       \xB3" "Datum    \xB3"
                              "Zeit  \xB3" "Tln \xB3" "Mandant "));
  // clang-format on
  ShowCode(TextCode(At(1, 4), HeadingRule()));
}

void SetUpListWindow() {
  UseJobsInList(kListWindow);
  ScrollCurrentList = kListWindow;
  ScrollWindow[kListWindow] = ScrollWindowRect{5, 1, 20, 78};
  ScrollLineHeight[kListWindow][kJobLineType] = {1, 1};
}

Int16& Cursor() { return ScrollCursor[kListWindow]; }
Long CursorRecord() { return ScrollEntries[kListWindow][Cursor()].record; }

// The window shown anew from a record, the bar on its first line.
void ShowListFrom(Long record) {
  ScrollShowFrom(record);
  Cursor() = 1;
}

void ShowBar(Int16 row) {
  ShowCode(FieldCode(OnListRow(1, row), FieldType::Characters, 28, FieldOptions::Marked, TextOf(JobBuffer.ShortName)));
  ShowCode(TextCode(OnListRow(1, row), TextOf(JobBuffer.ShortName)));
}

// The field itself shows the old number again when it is left without
// accepting, so the line needs no drawing afterwards.  A number without a
// digit is refused with the bell, and the field is offered again from the
// stored number: such a job could never be handed over.
void EditFaxNumber(Int16 row) {
  for (;;) {
    ShowCode(
        FieldCode(OnListRow(31, row), FieldType::Characters, 16, FieldOptions::Plain, TextOf(JobBuffer.FaxNumber)));
    if (Shared.ExitKey != kKeyAccept) break;
    if (!FaxNumberHoldsADigit(Shared.FieldText)) {
      PrintText(Shared.BellText);
      continue;
    }
    AssignText(JobBuffer.FaxNumber, Shared.FieldText);
    JobBuffer.NumberEdited = 1;
    WriteJob();
    break;
  }
  LineMode = 0;
}

Int16 CommandOfKey() {
  switch (Shared.ExitKey) {
    case kKeyAccept: return kCommandDown;
    case kKeyBack: {
      if (Shared.FormDone != 1) return kCommandUp;
      Int16 command = kCommandNone;
      OptionsMenu(command);
      return command;
    }
    default: return Shared.ExitKey;
  }
}

// Acts on one list command; false when the list is to be left.
bool ActOnCommand(Int16 command) {
  switch (command) {
    case kKeyDelete: UnlinkJob(CursorRecord(), 2, 0); break;
    case kCommandUp: ScrollCursorUp(); break;
    case kCommandDown:
    case kKeyNextLine: ScrollCursorDown(); break;
    case kKeyPageUp: ScrollPageUp(); break;
    case kKeyPageDown: ScrollPageDown(); break;
    case kKeyFirst: ShowListFrom(FirstJob); break;
    case kKeyLast: ShowListFrom(LastJob); break;
    case kKeyTransmitAll: TransmitJobs(0); break;
    case kKeyTransmitOne: TransmitJobs(kTrue); break;
    case kKeyViewFax: ViewFax(); break;
    case kKeySettings: SettingsDialog(); break;
    case kKeyLeaveList: return false;
    default: break;
  }
  return true;
}

}  // namespace

void ShowJobListScreen() {
  Shared.ScreenMode = 1;
  Shared.ColourClass = 3;
  ClearScreen(1);
  ShowListTexts();
  SetUpListWindow();
  BufferedRecord = 0;
  Shared.ColourClass = 1;
  ShowListFrom(FirstJob);
}

void JobLineInput(Int16& command) {
  Cursor() = std::min(Cursor(), ScrollCount[kListWindow]);
  const Int16 row = ScrollEntryRow(Cursor());
  Long record = CursorRecord();
  ReadJob(record);
  Shared.PromptMode = 1;
  if (LineMode == 0) {
    ShowBar(row);
  } else if (LineMode == kTrue) {
    EditFaxNumber(row);
  }
  command = CommandOfKey();
}

void OptionsMenu(Int16& command) {
  const std::vector<Text> entries = OptionEntries();
  Int16 selection = 0;
  const Int16 chosen = PopupMenu(0, 0, entries, static_cast<Int16>(entries.size()), "Optionen", selection);
  const Option option = chosen > 0 ? kOptions[chosen - 1].option : Option::None;
  command = kCommandNone;
  switch (option) {
    case Option::Leave: command = kKeyLeaveList; break;
    case Option::TransmitAll: command = kKeyTransmitAll; break;
    case Option::TransmitOne: command = kKeyTransmitOne; break;
    case Option::EditFaxNumber:
      LineMode = kTrue;
      EnvelopeEdits = kTrue;
      break;
    case Option::Delete:
      UnlinkJob(CursorRecord(), 1, 0);
      EnvelopeDeletions = kTrue;
      break;
    case Option::View: command = kKeyViewFax; break;
    case Option::Settings: command = kKeySettings; break;
    case Option::None: break;  // cancelled or a separator
  }
}

void RegisterJobListScreen() {
  // F10 opens the options menu, as Esc does.
  // clang-format off
  RegisterListKeys(kJobListScreen, {{5, "\x9A" "bergeben", kKeyTransmitAll}, {6, "Einzel-FAX", kKeyTransmitOne},
                                    {7, "Zeigen", kKeyViewFax}, {9, "Einstellungen", kKeySettings},
                                    {10, "Men\x81", kKeyBack, true}});
  // clang-format on
  RegisterHelpPage(kHelpName, kJobListScreen, {std::begin(kHelpPage), std::end(kHelpPage)});
}

void UseJobsInList(Int16 list) { ScrollUsers[list] = {&NextRecordOf, &PreviousRecordOf, &LineTypeOf, &DrawEntry}; }

void DrawEntry(Int16 row, ScrollEntry& entry) {
  Long record = entry.record;
  ReadJob(record);
  Shared.ColourClass = 1;
  ShowCode(TextCode(OnListRow(1, row), TextOf(JobBuffer.ShortName)));
  ShowCode(TextCode(OnListRow(31, row), TextOf(JobBuffer.FaxNumber)));
  ShowCode(FieldCode(OnListRow(49, row), FieldType::Date, 7, FieldOptions::Plain, TextOf(JobBuffer.JobDate)));
  ShowCode(TextCode(OnListRow(59, row), TextOf(JobBuffer.JobTime)));
  ShowCode(TextCode(OnListRow(66, row), TextOf(JobBuffer.SubscriberNo)));
  ShowCode(TextCode(OnListRow(71, row), TextOf(JobBuffer.ClientNo)));
  ShowCode(TextCode(OnListRow(74, row), JobBuffer.SentMark == 1 ? "*" : " "));
}

void RunJobList() {
  ApplyListSettings(kWhileListed);
  RegisterJobListScreen();
  ShowJobListScreen();
  while (FirstJob > 0) {
    Int16 command = kCommandNone;
    JobLineInput(command);
    const bool goOn = ActOnCommand(command);
    SaveStore();
    if (!goOn) break;
  }
  // What the write-back could not bring into ENVELOP.FAX stays in the store
  // for the next intake; a file that no longer matches the store would not
  // take it then either.
  if (!WriteBackEnvelope() && !WriteBackFoundFileChanged()) KeepStoreForTakeOver();
  ApplyListSettings(kAfterList);
}
