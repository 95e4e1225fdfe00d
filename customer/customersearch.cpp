// customersearch.cpp - APP009, the customer search.  The pick list is the
// library's browse; this module decides which files, keys, columns and result
// field it gets.
#include "customer/customersearch.h"

#include <vector>

#include "customer/contactprompt.h"
#include "customer/customerfiles.h"
#include "customer/nextfreenumber.h"
#include "screen/screenstep.h"
#include "util/daynumbers.h"

namespace {

constexpr Int16 kNumberKey = kKeyLast;  // F4 in a customer-number field

// Built when the menu is shown, not at every start of the program.
const std::vector<Text>& ModeItems() {
  static const std::vector<Text> items = {"Suche nach Nummer", "Suche nach Bezeichnung", "Suche nach Ansprechpartner",
                                          "Suche nach Postleitzahl"};
  return items;
}

// The master record's field that a field of the kind holds.
CustomerField ResultFieldOf(Int16 fieldKind) {
  switch (fieldKind) {
    case kCustomerNumberField: return kCustomerNumberAt;
    case kContactField: return kContactAt;
    case kPostcodeField: return kTownAt;
    default: return kNameAt;
  }
}

SearchFileSpec MasterSpec(Int16 masterFile) {
  return {.fileNumber = masterFile,
          .fileName = PadText(kCustomerMaster.name, 8),
          .recordLength = kCustomerMaster.recordLength,
          .keyPosition = 1,
          .keyLength = kCustomerMaster.keyLength};
}

// An index entry points to its master record by the customer number it holds.
SearchFileSpec IndexSpec(Int16 fileNumber, const CustomerFile& file) {
  return {.fileNumber = fileNumber,
          .fileName = PadText(file.name, 8),
          .recordLength = file.recordLength,
          .keyPosition = 1,
          .keyLength = file.keyLength,
          .linkFlag = kTrue,
          .linkPosition = file.numberPosition,
          .linkLength = kCustomerNumberAt.length};
}

// A number field takes the number the index entry holds; every other field
// the master record's value.
std::vector<SearchFileSpec> ChainWithResult(std::vector<SearchFileSpec> chain, Int16 fieldKind) {
  if (fieldKind == kCustomerNumberField && chain.size() > 1) {
    chain.front().resultPosition = chain.front().linkPosition;
    chain.front().resultLength = chain.front().linkLength;
  } else {
    const CustomerField field = ResultFieldOf(fieldKind);
    chain.back().resultPosition = field.position;
    chain.back().resultLength = field.length;
  }
  return chain;
}

constexpr Int16 kTextColumn = 0;
constexpr Int16 kNumberColumn = 1;

// A column as wide as its field.
ListColumnSpec Column(const Text& title, Int16 file, CustomerField field) {
  return ListColumnSpec{PadText(title, 30), file, field.position, field.length, kTextColumn, field.length, 0};
}

ListColumnSpec VtColumn(Int16 file) {
  return ListColumnSpec{PadText("VT", 30), file, kVtAt.position, kVtAt.length, kNumberColumn, 3, 0};
}

// The customer number an index entry holds.
CustomerField NumberIn(const CustomerFile& file) { return {file.numberPosition, kCustomerNumberAt.length}; }

struct SearchLayout {
  std::vector<SearchFileSpec> chain;
  std::vector<ListColumnSpec> columns;
};

SearchLayout LayoutOf(Int16 mode, Int16 master, Int16 nameIndex, Int16 contactIndex, Int16 postcodeIndex) {
  switch (mode) {
    case kCustomerNumberField:
      return {{MasterSpec(master)},
              {Column("Kunde", 0, kCustomerNumberAt), Column("Bezeichnung", 0, kNameAt),
               Column("Ansprechpartner", 0, kContactAt), Column("Telefon", 0, kPhoneAt), VtColumn(0)}};
    case kNameField:
      return {{IndexSpec(nameIndex, kNameIndex), MasterSpec(master)},
              {Column("Kurzbezeichnung", 1, kNameAt), Column("Kunde", 0, NumberIn(kNameIndex)),
               Column("Ansprechpartner", 1, kContactAt), Column("Telefon", 1, kPhoneAt), VtColumn(1)}};
    case kContactField:
      return {{IndexSpec(contactIndex, kContactIndex), MasterSpec(master)},
              {Column("Ansprechpartner", 1, kContactAt), Column("Kunde", 0, NumberIn(kContactIndex)),
               Column("Kurzbezeichnung", 1, kNameAt), Column("Telefon", 1, kPhoneAt), VtColumn(1)}};
    default:
      return {{IndexSpec(postcodeIndex, kPostcodeIndex), MasterSpec(master)},
              {Column("PLZ Ort", 1, kTownAt), Column("Kunde", 0, NumberIn(kPostcodeIndex)),
               Column("Kurzbezeichnung", 1, kNameAt), VtColumn(1)}};
  }
}

Int16 CountOf(std::size_t size) { return static_cast<Int16>(size); }

void BrowseKeys(const SearchLayout& layout, const Text& startKey, const Text& keyTitle, Int16 entryLength,
                Text& result) {
  const std::vector<MatchCondition> none;
  BrowseByKey(layout.chain, CountOf(layout.chain.size()), startKey, keyTitle, entryLength, layout.columns,
              CountOf(layout.columns.size()), none, 0, none, 0, result);
}

// The prompt on row 23 and the list of its words, until a customer is
// chosen or the prompt is cancelled.
void SearchByContact(const SearchLayout& layout, Text& searchText, Text& result) {
  const Int16 colourClass = Shared.ColourClass;
  BrowseSessionBegin();
  OpenWindow(23, 1, 23, 78, ClassForeground(2), ClassBackground(2), 0, "");
  const std::vector<MatchCondition> none;
  for (;;) {
    std::vector<MatchCondition> conditions(1);
    Int16 count = 0;
    Text firstWord;
    Int16 textColumn = 0;
    Int16 cancelled = 0;
    ContactSearchPrompt(searchText, firstWord, conditions, count, textColumn, cancelled);
    if (cancelled != 0) {
      result = "";
      break;
    }
    BrowseByWords(layout.chain, CountOf(layout.chain.size()), "", firstWord, textColumn, layout.columns,
                  CountOf(layout.columns.size()), conditions, count, none, 0, result);
    if (!result.empty()) break;
  }
  CloseWindow();
  BrowseSessionEnd();
  // The field the search came from is shown again in its own colours.
  Shared.ColourClass = colourClass;
}

void OfferSearchKey(bool offered) {
  Text& flags = Shared.KeyFlags;
  if (flags.size() < 2) flags.resize(2, '0');
  flags[1] = offered ? '1' : '0';
}

// The mode menu when the library offers it, else the preset; -1 cancelled.
Int16 ChooseMode(Int16 presetMode) {
  if (Shared.SearchMenuEnabled == 0) return presetMode;
  Int16 selection = 0;
  PopupMenu(0, 0, ModeItems(), CountOf(ModeItems().size()), "Auswahl", selection);
  return static_cast<Int16>(selection - 1);
}

// The field ends with the value as if it had been typed and accepted.
void AcceptValue(const Text& code, const Text& value, std::size_t shownWidth) {
  Shared.FieldText = value;
  Shared.ExitKey = kKeyAccept;
  Shared.FormDone = 0;
  ShowCode(code.substr(0, 4) + "8" + PadText(value, static_cast<Int16>(std::max(shownWidth, value.size()))));
}

}  // namespace

void CustomerSearch(Int16 masterFile, Int16 nameIndexFile, Int16 contactIndexFile, Int16 postcodeIndexFile, Int16 mode,
                    Text& searchText, Int16 fieldKind, Text& result) {
  SearchLayout layout = LayoutOf(mode, masterFile, nameIndexFile, contactIndexFile, postcodeIndexFile);
  layout.chain = ChainWithResult(layout.chain, fieldKind);
  result = "";
  switch (mode) {
    case kCustomerNumberField: BrowseKeys(layout, NumberKeyText(searchText), "Kundennummer", 5, result); break;
    case kNameField: BrowseKeys(layout, Trim(searchText), "Kurzbezeichnung", 27, result); break;
    case kContactField: SearchByContact(layout, searchText, result); break;
    case kPostcodeField: BrowseKeys(layout, Trim(searchText), "Postleitzahl", 16, result); break;
    default: break;
  }
}

void CustomerSearchField(Text& result, Int16 masterFile, Int16 nameIndexFile, Int16 contactIndexFile,
                         Int16 postcodeIndexFile, Int16 fieldKind, Int16 presetMode) {
  const Text kept = Shared.ScreenCode;
  const auto fieldLength = static_cast<std::size_t>(std::max(NumericValue(kept.substr(5, 2)), 0.0));
  OfferSearchKey(true);
  do {
    // Every new input starts from the content the field had at the call.
    Shared.ScreenCode = kept;
    ScreenStep();
    if (Shared.ExitKey == kKeySearch) {
      const Int16 mode = ChooseMode(presetMode);
      if (mode == -1) continue;
      Text searchText = mode == fieldKind ? Shared.EditText : Text();
      Text found;
      CustomerSearch(masterFile, nameIndexFile, contactIndexFile, postcodeIndexFile, mode, searchText, fieldKind,
                     found);
      if (found.empty()) continue;
      AcceptValue(kept, found.substr(0, fieldLength), fieldLength);
      break;
    }
    if (Shared.ExitKey == kNumberKey && fieldKind == kCustomerNumberField) {
      Shared.FieldText = NextFreeNumber(kCustomerNumberAt.position, kCustomerNumberAt.length, kCustomerMaster.name,
                                        kCustomerMaster.recordLength, masterFile, "", Trim(Shared.EditText));
      if (Shared.FieldText.empty()) continue;
      AcceptValue(kept, Shared.FieldText, fieldLength);
      break;
    }
  } while (Shared.ExitKey == kKeySearch || Shared.ExitKey == kNumberKey);
  result = Shared.FieldText;
  OfferSearchKey(false);
}
