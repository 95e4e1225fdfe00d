// customersearch.cpp - APP009, the customer search.  The pick list is the
// library's browse; this module decides which files, keys, columns and result
// field it gets.
#include "customer/customersearch.h"

#include <vector>

#include "customer/contactprompt.h"
#include "customer/nextfreenumber.h"
#include "screen/screenstep.h"
#include "util/daynumbers.h"

namespace {

const Text kMasterName = "A10110";
constexpr Int16 kMasterLength = 288;
constexpr Int16 kNumberLength = 5;
constexpr Int16 kNumberKey = kKeyLast;  // F4 in a customer-number field

const std::vector<Text> kModeItems = {"Suche nach Nummer", "Suche nach Bezeichnung", "Suche nach Ansprechpartner",
                                      "Suche nach Postleitzahl"};

struct Field {
  Int16 position;
  Int16 length;
};

// The master record's field that a field of the kind holds.
Field ResultFieldOf(Int16 fieldKind) {
  switch (fieldKind) {
    case kCustomerNumberField: return {1, 5};
    case kContactField: return {165, 16};
    case kPostcodeField: return {90, 28};
    default: return {129, 27};
  }
}

SearchFileSpec MasterSpec(Int16 masterFile) {
  return SearchFileSpec{masterFile, PadText(kMasterName, 8), kMasterLength, 1, kNumberLength, 0, 0, 0, 0, 0};
}

SearchFileSpec IndexSpec(Int16 file, const Text& name, Int16 recordLength, Int16 keyLength, Int16 linkPosition) {
  return SearchFileSpec{file, PadText(name, 8), recordLength, 1, keyLength, kTrue, linkPosition, kNumberLength, 0, 0};
}

// A number field takes the number the index entry holds; every other field
// the master record's value.
std::vector<SearchFileSpec> ChainWithResult(std::vector<SearchFileSpec> chain, Int16 fieldKind) {
  if (fieldKind == kCustomerNumberField && chain.size() > 1) {
    chain.front().resultPosition = chain.front().linkPosition;
    chain.front().resultLength = chain.front().linkLength;
  } else {
    const Field field = ResultFieldOf(fieldKind);
    chain.back().resultPosition = field.position;
    chain.back().resultLength = field.length;
  }
  return chain;
}

ListColumnSpec Column(const Text& title, Int16 file, Int16 position, Int16 length, Int16 type, Int16 width) {
  return ListColumnSpec{PadText(title, 30), file, position, length, type, width, 0};
}

const ListColumnSpec kVt = Column("VT", 1, 118, 2, 1, 3);

struct SearchLayout {
  std::vector<SearchFileSpec> chain;
  std::vector<ListColumnSpec> columns;
};

SearchLayout LayoutOf(Int16 mode, Int16 master, Int16 nameIndex, Int16 contactIndex, Int16 postcodeIndex) {
  switch (mode) {
    case kCustomerNumberField:
      return {{MasterSpec(master)},
              {Column("Kunde", 0, 1, 5, 0, 5), Column("Bezeichnung", 0, 129, 27, 0, 27),
               Column("Ansprechpartner", 0, 165, 16, 0, 16), Column("Telefon", 0, 181, 16, 0, 16),
               Column("VT", 0, 118, 2, 1, 3)}};
    case kNameField:
      return {{IndexSpec(nameIndex, "A10111", 40, 33, 29), MasterSpec(master)},
              {Column("Kurzbezeichnung", 1, 129, 27, 0, 27), Column("Kunde", 0, 29, 5, 0, 5),
               Column("Ansprechpartner", 1, 165, 16, 0, 16), Column("Telefon", 1, 181, 16, 0, 16), kVt}};
    case kContactField:
      return {{IndexSpec(contactIndex, "A10112", 32, 21, 17), MasterSpec(master)},
              {Column("Ansprechpartner", 1, 165, 16, 0, 16), Column("Kunde", 0, 17, 5, 0, 5),
               Column("Kurzbezeichnung", 1, 129, 27, 0, 27), Column("Telefon", 1, 181, 16, 0, 16), kVt}};
    default:
      return {{IndexSpec(postcodeIndex, "A10113", 32, 21, 17), MasterSpec(master)},
              {Column("PLZ Ort", 1, 90, 28, 0, 28), Column("Kunde", 0, 17, 5, 0, 5),
               Column("Kurzbezeichnung", 1, 129, 27, 0, 27), kVt}};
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
  PopupMenu(0, 0, kModeItems, CountOf(kModeItems.size()), "Auswahl", selection);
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
      Shared.FieldText =
          NextFreeNumber(1, kNumberLength, kMasterName, kMasterLength, masterFile, "", Trim(Shared.EditText));
      if (Shared.FieldText.empty()) continue;
      AcceptValue(kept, Shared.FieldText, fieldLength);
      break;
    }
  } while (Shared.ExitKey == kKeySearch || Shared.ExitKey == kNumberKey);
  result = Shared.FieldText;
  OfferSearchKey(false);
}
