// selection.cpp - the selection screen "Faxspooler - Selektion": the ranges
// of short name, fax number, date, client and subscriber and the sort order
// of the list.  The criteria live for the whole program run, so every return
// to this screen shows and edits the values of the last pass.
#include "core/selection.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <iterator>

#include "core/clients.h"
#include "core/screens.h"
#include "customer/customersearch.h"
#include "screen/screencodes.h"
#include "screen/screenstep.h"
#include "util/daynumbers.h"

SelectionCriteria Selection;

namespace {

const std::array<Text, 3> kSortTexts = {"Kurzbezeichnung", "Faxnummer", "keine"};

// Texts, not strings: the page is made into strings only when it is registered.
constexpr const char* kHelpPage[] = {
    "Faxspooler - Selektion",
    "",
    "Legen Sie fest, welche Auftr\x84ge bearbeitet werden:",
    "Bereiche von/bis f\x81r Kurzbezeichnung, Fax-Nummer, Datum,",
    "Mandant und Teilnehmer, dazu die Sortierung der Liste.",
    "",
    // clang-format off
    ("Enter, Tab, \x19    n\x84" "chstes Feld"),
    // clang-format on
    "Esc, S-Tab, \x18    vorheriges Feld (im ersten Feld: Ende)",
    "F10              Eingabe beenden, weiter zur Best\x84tigung",
    "F2               Auswahl, wo sie angeboten wird",
    // clang-format off
    ("Leertaste        n\x84" "chster Wert eines Auswahlfeldes"),
    // clang-format on
    "",
    "Best\x84tigung: J startet die Bearbeitung, N beendet das",
    "Programm, eine Zeilennummer und Enter springen zur Zeile.",
};

// A line of ranges: its "von" field at column 17, its "bis" field, and what
// both take.
constexpr int kFromColumn = 17;
struct RangeLine {
  int row;
  int toColumn;
  FieldType type;
  int length;
};
constexpr RangeLine kShortNames{5, 50, FieldType::Characters, 28};
constexpr RangeLine kFaxNumbers{7, 50, FieldType::Characters, 16};
constexpr RangeLine kDates{9, 30, FieldType::Date, 6};
constexpr RangeLine kClients{11, 30, FieldType::Digits, 3};
constexpr RangeLine kSubscribers{13, 30, FieldType::Digits, 3};
constexpr CodePlace kSortPlace = At(kFromColumn, 15);

Text FromInput(const RangeLine& line) {
  return FieldCode(At(kFromColumn, line.row), line.type, line.length, FieldOptions::Plain);
}
Text ToInput(const RangeLine& line) {
  return FieldCode(At(line.toColumn, line.row), line.type, line.length, FieldOptions::Plain);
}

// The steps of the form, numbered as the operator's line numbers lead to them.
enum Step {
  kLeave = 0,
  kShortNameFrom = 1,
  kShortNameTo,
  kFaxFrom,
  kFaxTo,
  kDateFrom,
  kDateTo,
  kClientFrom,
  kClientTo,
  kSubscriberFrom,
  kSubscriberTo,
  kSortField,
  kConfirm,
  kStart,
};

void FillSortChoices() { Shared.ChoiceList.assign(kSortTexts.begin(), kSortTexts.end()); }

const Text& SortText() {
  const auto index = static_cast<std::size_t>(std::clamp<Int16>(Selection.SortChoice, 0, 2));
  return kSortTexts[index];
}

// The inputs of the short-name and client fields: the short names are
// customers' names, found in the customer files with F2.
void ShortNameInput() {
  Text name;
  CustomerSearchField(name, 0, 0, 0, 0, kNameField, kNameField);
}
void ClientInput() { ChooseClient(); }

// Runs a field with its current value; false when it was left backwards,
// otherwise the value becomes what was typed.
bool RunField(const Text& code, Text& value, void (*input)()) {
  Shared.ScreenCode = code + value;
  input();
  if (Shared.ExitKey == kKeyBack) return false;
  value = Shared.FieldText;
  return true;
}

bool FormIsDone() { return Shared.FormDone == 1; }

// One "von" field: back leads to the line above.
Step FromField(const Text& code, Text& value, void (*input)(), Step back, Step next) {
  return RunField(code, value, input) ? next : back;
}

// One "bis" field: back leads to the "von" field of its own line; the
// operator may finish the form from here.
Step ToField(const Text& code, Text& value, void (*input)(), Step back, Step next) {
  if (!RunField(code, value, input)) return back;
  return FormIsDone() ? kConfirm : next;
}

Step SortField() {
  FillSortChoices();
  Shared.ChoiceListActive = kTrue;
  Shared.ScreenCode = FieldCode(kSortPlace, FieldType::Characters, 15, FieldOptions::Plain, SortText());
  ScreenStep();
  if (Shared.ExitKey == kKeyBack) return kSubscriberFrom;
  const Text typed = UpperCase(Trim(Shared.FieldText));
  for (Int16 i = 0; i < static_cast<Int16>(kSortTexts.size()); ++i) {
    if (UpperCase(kSortTexts[static_cast<std::size_t>(i)]) == typed) {
      Selection.SortChoice = i;
      break;
    }
  }
  return kConfirm;
}

Step Confirm() {
  Shared.ColourClass = 1;
  Shared.PromptMode = 1;
  Shared.ScreenCode = ConfirmationCode(At(60, 23), 6);
  ScreenStep();
  // PromptMode stays 1 when the operator goes back into a field, as the
  // settings form leaves it too; the field inputs do not depend on it.
  if (Shared.ExitKey == kKeyAccept) return kStart;
  if (Shared.ExitKey == kKeyNo) return kLeave;
  switch (Shared.FieldChoice) {
    case 1: return kShortNameFrom;
    case 2: return kFaxFrom;
    case 3: return kDateFrom;
    case 4: return kClientFrom;
    case 5: return kSubscriberFrom;
    case 6: return kSortField;
    default: return kLeave;
  }
}

Step RunStep(Step step) {
  SelectionCriteria& s = Selection;
  switch (step) {
    case kShortNameFrom:
      return FromField(FromInput(kShortNames), s.ShortNameFrom, ShortNameInput, kLeave, kShortNameTo);
    case kShortNameTo: return ToField(ToInput(kShortNames), s.ShortNameTo, ShortNameInput, kShortNameFrom, kFaxFrom);
    case kFaxFrom: return FromField(FromInput(kFaxNumbers), s.FaxFrom, ScreenStep, kShortNameFrom, kFaxTo);
    case kFaxTo: return ToField(ToInput(kFaxNumbers), s.FaxTo, ScreenStep, kFaxFrom, kDateFrom);
    case kDateFrom: return FromField(FromInput(kDates), s.DateFrom, ScreenStep, kFaxFrom, kDateTo);
    case kDateTo: return ToField(ToInput(kDates), s.DateTo, ScreenStep, kDateFrom, kClientFrom);
    case kClientFrom: return FromField(FromInput(kClients), s.ClientFrom, ClientInput, kDateFrom, kClientTo);
    case kClientTo: return ToField(ToInput(kClients), s.ClientTo, ClientInput, kClientFrom, kSubscriberFrom);
    case kSubscriberFrom:
      return FromField(FromInput(kSubscribers), s.SubscriberFrom, ScreenStep, kClientFrom, kSubscriberTo);
    case kSubscriberTo: return ToField(ToInput(kSubscribers), s.SubscriberTo, ScreenStep, kSubscriberFrom, kSortField);
    case kSortField: return SortField();
    case kConfirm: return Confirm();
    default: return kLeave;
  }
}

// The library's capitals of every byte.  UpperCase changes each character
// on its own, so with this table a record's field is compared in place
// instead of being copied and converted for every job.
const std::array<unsigned char, 256>& Capitals() {
  static const std::array<unsigned char, 256> table = [] {
    std::array<unsigned char, 256> t{};
    for (std::size_t i = 0; i < t.size(); ++i) t[i] = static_cast<unsigned char>(UpperChar(static_cast<char>(i)));
    return t;
  }();
  return table;
}

// The field in capitals against a bound: below 0, 0 or above.  Unsigned
// byte order, a prefix before the longer text.
int CompareInCapitals(const char* field, std::size_t size, const Text& bound) {
  const auto& capitals = Capitals();
  const std::size_t common = std::min(size, bound.size());
  for (std::size_t i = 0; i < common; ++i) {
    const unsigned char a = capitals[static_cast<unsigned char>(field[i])];
    const auto b = static_cast<unsigned char>(bound[i]);
    if (a != b) return a < b ? -1 : 1;
  }
  if (size == bound.size()) return 0;
  return size < bound.size() ? -1 : 1;
}

// What the filter compares the jobs with.  The criteria stay the same for
// every job of an intake, so their bounds are worked out once and again only
// when one of the texts they came from has changed.
struct RangeBounds {
  bool ready = false;
  Text shortNameFrom, shortNameTo, faxFrom, faxTo;  // the texts they came from
  Text clientFrom, clientTo, subscriberFrom, subscriberTo;
  Text shortNameLow, shortNameHigh, faxLow, faxHigh;
  double clientLow = 0, clientHigh = 0, subscriberLow = 0, subscriberHigh = 0;
};

// The day numbers rewrite the texts they are given, so they are worked out
// where the filter first reaches the date, as they always were.
struct DayBounds {
  bool ready = false;
  Text from, to;  // the texts after their rewrite
  Long low = 0, high = 0;
};

RangeBounds rangeBounds;
DayBounds dayBounds;

bool SameRangeTexts(const RangeBounds& b, const SelectionCriteria& s) {
  return b.shortNameFrom == s.ShortNameFrom && b.shortNameTo == s.ShortNameTo && b.faxFrom == s.FaxFrom &&
         b.faxTo == s.FaxTo && b.clientFrom == s.ClientFrom && b.clientTo == s.ClientTo &&
         b.subscriberFrom == s.SubscriberFrom && b.subscriberTo == s.SubscriberTo;
}

Text LowBound(const Text& from) { return UpperCase(Trim(from)); }

// The upper bound followed by character 255 lets every text that begins with
// it pass.
Text HighBound(const Text& to) { return UpperCase(Trim(to)) + '\xFF'; }

const RangeBounds& CurrentRangeBounds() {
  const SelectionCriteria& s = Selection;
  RangeBounds& b = rangeBounds;
  if (b.ready && SameRangeTexts(b, s)) return b;
  b.shortNameFrom = s.ShortNameFrom;
  b.shortNameTo = s.ShortNameTo;
  b.faxFrom = s.FaxFrom;
  b.faxTo = s.FaxTo;
  b.clientFrom = s.ClientFrom;
  b.clientTo = s.ClientTo;
  b.subscriberFrom = s.SubscriberFrom;
  b.subscriberTo = s.SubscriberTo;
  b.shortNameLow = LowBound(s.ShortNameFrom);
  b.shortNameHigh = HighBound(s.ShortNameTo);
  b.faxLow = LowBound(s.FaxFrom);
  b.faxHigh = HighBound(s.FaxTo);
  b.clientLow = NumericValue(s.ClientFrom);
  b.clientHigh = NumericValue(s.ClientTo);
  b.subscriberLow = NumericValue(s.SubscriberFrom);
  b.subscriberHigh = NumericValue(s.SubscriberTo);
  b.ready = true;
  return b;
}

// The criteria keep the completed six-digit form of their dates, which the
// screen shows after the intake.  A completed text completes to itself, so
// the day numbers of the rewritten texts stand for every later job.
const DayBounds& CurrentDayBounds() {
  DayBounds& b = dayBounds;
  if (b.ready && b.from == Selection.DateFrom && b.to == Selection.DateTo) return b;
  b.low = DateToDayNumber(Selection.DateFrom);
  b.high = DateToDayNumber(Selection.DateTo);
  b.from = Selection.DateFrom;
  b.to = Selection.DateTo;
  b.ready = true;
  return b;
}

// The record's whole field, trailing blanks included, against the range.
// Every field is at least the empty lower bound, the usual one.
template <std::size_t N>
bool TextInRange(const char (&field)[N], const Text& low, const Text& high) {
  // The upper bound of an empty "bis" field, character 255 alone, lets every
  // field pass that does not begin with it in capitals.
  const bool below = high.size() == 1 && high[0] == '\xFF' ? Capitals()[static_cast<unsigned char>(field[0])] != 0xFF
                                                           : CompareInCapitals(field, N, high) <= 0;
  return below && (low.empty() || CompareInCapitals(field, N, low) >= 0);
}

// The jobs of one envelope file come from a few hundred days and carry a few
// hundred subscriber and client numbers: the value of each such text is
// worked out once and kept, as the same text always gives the same value.
template <std::size_t Width, typename Value>
class ValueOfText {
 public:
  static_assert(Width < 8);

  template <typename Compute>
  Value Get(const char (&text)[Width], Compute compute) {
    std::uint64_t key = 0;
    std::memcpy(&key, text, Width);
    key |= std::uint64_t{1} << 63;  // no slot is taken before its first use
    Slot& slot = slots_[(key * 0x9E3779B97F4A7C15ull) >> (64 - kSlotBits)];
    if (slot.key != key) {
      slot.key = key;
      slot.value = compute();
    }
    return slot.value;
  }

 private:
  static constexpr unsigned kSlotBits = 12;
  struct Slot {
    std::uint64_t key = 0;
    Value value{};
  };
  std::array<Slot, std::size_t{1} << kSlotBits> slots_{};
};

// In the program's zeroed memory (192 KiB), whose pages are made only where
// a value lands: a short file's intake touches a few of them.
struct TextValues {
  ValueOfText<6, Long> dayNumbers;
  ValueOfText<3, double> subscriberNumbers;
  ValueOfText<3, double> clientNumbers;
};
TextValues textValues;

template <std::size_t N>
bool NumberInRange(ValueOfText<N, double>& values, const char (&field)[N], double low, double high) {
  const double value = values.Get(field, [&field] { return NumericValue(TextOf(field)); });
  return !(value < low) && !(value > high);
}

// boundsOfDays() is called only where the filter reaches the date.
template <typename Days>
bool DateInRange(const JobRecord& record, Days boundsOfDays) {
  const Long day = textValues.dayNumbers.Get(record.JobDate, [&record] {
    Text jobDate = TextOf(record.JobDate);
    return DateToDayNumber(jobDate);
  });
  const DayBounds& bounds = boundsOfDays();
  return day >= bounds.low && day <= bounds.high;
}

template <typename Days>
bool Matches(JobRecord& record, const RangeBounds& b, Days boundsOfDays) {
  return TextInRange(record.ShortName, b.shortNameLow, b.shortNameHigh) &&
         TextInRange(record.FaxNumber, b.faxLow, b.faxHigh) && DateInRange(record, boundsOfDays) &&
         NumberInRange(textValues.subscriberNumbers, record.SubscriberNo, b.subscriberLow, b.subscriberHigh) &&
         NumberInRange(textValues.clientNumbers, record.ClientNo, b.clientLow, b.clientHigh);
}

// The bounds of the current run; its day bounds from the first job that
// reaches the date on, since working them out completes the selection's
// date texts.
const RangeBounds* runBounds = nullptr;
const DayBounds* runDays = nullptr;

const DayBounds& RunDays() {
  if (runDays == nullptr) runDays = &CurrentDayBounds();
  return *runDays;
}

}  // namespace

void InitSelection() {
  Selection = SelectionCriteria{};
  Selection.DateFrom = "010150";
  Selection.DateTo = "010149";
  Selection.ClientFrom = "0";
  Selection.ClientTo = "999";
  Selection.SubscriberFrom = "0";
  Selection.SubscriberTo = "127";
  Selection.SortChoice = 0;
}

void ShowSelectionScreen() {
  Shared.ScreenMode = 1;
  Shared.ColourClass = 3;
  Shared.ScreenContext = kSelectionScreen;
  ClearScreen(1);
  ShowCode(TextCode(At(1, 1), "Faxspooler - Selektion"));
  ShowCode(TextCode(At(59, 1), "Datum " + Shared.DateText1 + " " + Shared.DateText2));
  ShowCode(TextCode(At(2, kShortNames.row), "01 Kurzbez von                              bis"));
  ShowCode(TextCode(At(2, kFaxNumbers.row), "02 Fax Nr. von                              bis"));
  ShowCode(TextCode(At(2, kDates.row), "03 Datum   von          bis"));
  ShowCode(TextCode(At(2, kClients.row), "04 Mandant von          bis"));
  ShowCode(TextCode(At(2, kSubscribers.row), "05 Teiln.  von          bis"));
  ShowCode(TextCode(At(2, kSortPlace.row), "06 Sortierung"));
  Shared.ColourClass = 1;
}

void ShowSelectionValues() {
  const SelectionCriteria& s = Selection;
  Shared.ColourClass = 1;
  auto showText = [](const RangeLine& line, const Text& from, const Text& to) {
    ShowCode(TextCode(At(kFromColumn, line.row), from));
    ShowCode(TextCode(At(line.toColumn, line.row), to));
  };
  // Dates show in their date form (a date field of length 7 only shows), the
  // numbers as numbers.
  auto showValue = [](const RangeLine& line, FieldType type, int length, const Text& from, const Text& to) {
    ShowCode(FieldCode(At(kFromColumn, line.row), type, length, FieldOptions::Marked, from));
    ShowCode(FieldCode(At(line.toColumn, line.row), type, length, FieldOptions::Marked, to));
  };
  showText(kShortNames, s.ShortNameFrom, s.ShortNameTo);
  showText(kFaxNumbers, s.FaxFrom, s.FaxTo);
  showValue(kDates, FieldType::Date, 7, s.DateFrom, s.DateTo);
  showValue(kClients, FieldType::ShownNumber, 3, s.ClientFrom, s.ClientTo);
  showValue(kSubscribers, FieldType::ShownNumber, 3, s.SubscriberFrom, s.SubscriberTo);
  FillSortChoices();
  ShowCode(TextCode(kSortPlace, SortText()));
}

void RegisterSelectionScreen() {
  RegisterHelpPage(kHelpName, kSelectionScreen, {std::begin(kHelpPage), std::end(kHelpPage)});
}

Int16 EditSelection() {
  Shared.ScreenContext = kSelectionScreen;
  Shared.InputContext = 1;
  RegisterSelectionScreen();
  Shared.ColourClass = 1;
  Shared.PromptMode = 0;
  Step step = kShortNameFrom;
  while (step != kLeave && step != kStart) step = RunStep(step);
  return step == kStart ? kTrue : kFalse;
}

Int16 JobMatchesSelection(JobRecord& record) {
  return Matches(record, CurrentRangeBounds(), CurrentDayBounds) ? kTrue : kFalse;
}

void StartSelectionRun() {
  runBounds = &CurrentRangeBounds();
  runDays = nullptr;
}

Int16 JobMatchesSelectionInRun(JobRecord& record) { return Matches(record, *runBounds, RunDays) ? kTrue : kFalse; }
