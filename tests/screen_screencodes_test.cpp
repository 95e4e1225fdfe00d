// The screen codes as the helpers make them, against the codes the screens
// have always run: the place in two characters each (a list's rows below 10
// with a blank), the kind, a field's type, length and options, the content.
#include <gtest/gtest.h>

#include <string>

#include "screen/screencodes.h"

namespace {

struct CodeCase {
  Text made;
  const char* expected;
};

TEST(ScreenCodeHelpers, MakeTheCodesAsTheLibraryReadsThem) {
  const CodeCase cases[] = {
      {TextCode(At(1, 1), "Faxspooler - Selektion"), "01018Faxspooler - Selektion"},
      {TextCode(At(59, 1), "Datum"), "59018Datum"},
      {TextCode(At(20, 17), ""), "20178"},
      {TextCode(OnListRow(74, 5), "*"), "74 58*"},
      {TextCode(OnListRow(1, 20), "Job"), "01208Job"},
      {FieldCode(OnListRow(1, 9), FieldType::Characters, 28, FieldOptions::Marked, "Meier"), "01 91280NMeier"},
      {FieldCode(OnListRow(31, 12), FieldType::Characters, 16, FieldOptions::Plain, "0221"), "3112116000221"},
      {FieldCode(OnListRow(49, 5), FieldType::Date, 7, FieldOptions::Plain, "010694"), "49 560700010694"},
      {FieldCode(At(17, 9), FieldType::Date, 7, FieldOptions::Marked, "010150"), "17096070N010150"},
      {FieldCode(At(30, 13), FieldType::ShownNumber, 3, FieldOptions::Marked, "127"), "30137030N127"},
      {FieldCode(At(17, 11), FieldType::Digits, 3, FieldOptions::Plain), "171100300"},
      {FieldCode(At(17, 9), FieldType::Date, 6, FieldOptions::Plain), "170960600"},
      {FieldCode(At(4, 10), FieldType::Characters, 70, FieldOptions::Plain, "#FAX"), "041017000#FAX"},
      {ConfirmationCode(At(60, 23), 6), "6023906JN#"},
      {ConfirmationCode(At(60, 23), 9), "6023909JN#"},
  };
  for (const CodeCase& c : cases) EXPECT_EQ(c.made, c.expected);
}

}  // namespace
