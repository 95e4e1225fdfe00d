// settings.cpp - the settings "Grundeinstellungen": the control lines the fax
// software needs in front of each document, the output path, collecting and
// the separation line.  They live in FAXINST, one 532-byte record
// (formats/faxinst.h), and are edited on a full-screen window over the job
// list.
//
// Owns the record Settings.  Every dialogue and every transmission run starts
// by reading the file, so entries the operator did not save never take effect.
#include "core/settings.h"

#include <iterator>

#include "core/jobstore.h"
#include "core/screens.h"
#include "screen/screencodes.h"
#include "screen/screenstep.h"

FaxSettings Settings;

namespace {

constexpr int kControlLineCount = 6;
constexpr int kFirstControlRow = 10;

// Texts, not strings: the page is made into strings only when it is registered.
constexpr const char* kHelpPage[] = {
    "Faxspooler - Grundeinstellungen",
    "",
    "Zeilen 1 bis 6: Steuerinformation vor jedem Dokument, mit den",
    "Makros #FAX #TLN #DAT #KBEZ #MDT #ZEIT.",
    "Ausgabepfad: Verzeichnis, in dem die FAX-Dateien entstehen.",
    "Sammel-Fax: Ja fasst Auftr\x84ge an dieselbe Nummer zusammen.",
    "Jobseparation: Zeile vor jedem gesammelten Auftrag.",
    "",
    // clang-format off
    ("Enter, Tab, \x19    n\x84" "chstes Feld"),
    // clang-format on
    "Esc, S-Tab, \x18    vorheriges Feld",
    "F10              weiter zur Best\x84tigung",
    "Leertaste        Ja / Nein wechseln",
};

// Where the form goes next.
enum class FormStep { ControlLines, OutputPath, Collect, Separator, Prompt, Save, Discard };

// Where the fields stand: the control lines from row 10 at column 4, the
// others at column 20.
CodePlace ControlLinePlace(int line) { return At(4, line + kFirstControlRow - 1); }
constexpr CodePlace kOutputPathPlace = At(20, 17);
constexpr CodePlace kCollectPlace = At(20, 18);
constexpr CodePlace kSeparatorPlace = At(20, 19);

Text ControlLine(int line) { return TextOf(Settings.ControlLines[line - 1]); }

// Any value other than 0 collects nothing, so it is shown as "Nein".
Text CollectText() { return Settings.CollectFaxes == 0 ? "Ja" : "Nein"; }

void OfferCollectChoices() { Shared.ChoiceList = {"Ja", "Nein"}; }

void ShowFileMessage(const Text& path, const Text& problem) {
  ShowMessageAt("Datei \xAF" + path + "\xAE#" + problem, 0, 0, -1);
}

// Fields 1 to 6; line is the field number.  Leaving field 1 backwards ends the
// dialogue without saving.
FormStep EditControlLines(Int16& line) {
  for (;;) {
    if (line < 1) return FormStep::Discard;
    if (line > kControlLineCount) return FormStep::OutputPath;
    ShowCode(FieldCode(ControlLinePlace(line), FieldType::Characters, 70, FieldOptions::Plain, ControlLine(line)));
    if (Shared.ExitKey == kKeyBack) {
      --line;
      continue;
    }
    AssignText(Settings.ControlLines[line - 1], Shared.FieldText);
    ++line;
    if (Shared.FormDone == 1) return FormStep::Prompt;
  }
}

// Field 7.  Whatever key ended the field, it cannot be left while its entry
// names no directory in which a file can be created and deleted; a path too
// long for the record would lose its closing separator and is refused alike.
FormStep EditOutputPath() {
  for (;;) {
    ShowCode(FieldCode(kOutputPathPlace, FieldType::Characters, 55, FieldOptions::Plain, TextOf(Settings.OutputPath)));
    const Int16 key = Shared.ExitKey;
    const Int16 formDone = Shared.FormDone;
    const Text path = NormalisePath(Shared.FieldText);
    if (path.size() > sizeof Settings.OutputPath || !TestDirectoryWritable(path)) {
      PrintText(Shared.BellText);
      continue;
    }
    ShowCode(TextCode(kOutputPathPlace, path));
    if (key == kKeyAccept) {
      AssignText(Settings.OutputPath, path);
      return formDone == 1 ? FormStep::Prompt : FormStep::Collect;
    }
    return key == kKeyBack ? FormStep::ControlLines : FormStep::Collect;
  }
}

FormStep EditCollect() {
  OfferCollectChoices();
  Shared.ChoiceListActive = kTrue;
  ShowCode(FieldCode(kCollectPlace, FieldType::Characters, 4, FieldOptions::Plain, CollectText()));
  if (Shared.ExitKey == kKeyBack) return FormStep::OutputPath;
  Settings.CollectFaxes = UpperCase(Trim(Shared.FieldText)) == UpperCase("Nein") ? 1 : 0;
  return Shared.FormDone == 1 ? FormStep::Prompt : FormStep::Separator;
}

FormStep EditSeparator() {
  ShowCode(FieldCode(kSeparatorPlace, FieldType::Characters, 55, FieldOptions::Plain, TextOf(Settings.JobSeparator)));
  if (Shared.ExitKey == kKeyBack) return FormStep::Collect;
  AssignText(Settings.JobSeparator, Shared.FieldText);
  return FormStep::Prompt;
}

// J saves, N discards, a field number goes back to that field.
FormStep AskToSave(Int16& line) {
  Shared.PromptMode = 1;
  ShowCode(ConfirmationCode(At(60, 23), 9));
  if (Shared.ExitKey == kKeyAccept) return FormStep::Save;
  if (Shared.ExitKey == kKeyNo) return FormStep::Discard;
  const Int16 field = Shared.FieldChoice;
  if (field >= 1 && field <= kControlLineCount) {
    line = field;
    return FormStep::ControlLines;
  }
  switch (field) {
    case 7: return FormStep::OutputPath;
    case 8: return FormStep::Collect;
    case 9: return FormStep::Separator;
    default: return FormStep::Discard;
  }
}

}  // namespace

void RegisterSettingsScreen() {
  RegisterHelpPage(kHelpName, kSettingsScreen, {std::begin(kHelpPage), std::end(kHelpPage)});
}

void SettingsDialog() {
  OpenWindow(0, 0, 24, 79, ClassForeground(2), ClassBackground(2), 0, "");
  const Int16 colourClass = Shared.ColourClass;
  const Int16 screenContext = Shared.ScreenContext;
  const Int16 inputContext = Shared.InputContext;
  Shared.ColourClass = 3;
  Shared.ScreenContext = kSettingsScreen;
  Shared.InputContext = 1;
  RegisterSettingsScreen();

  ReadSettings();
  DrawSettingsScreen();
  ShowSettings();
  if (EditSettings()) WriteSettings();

  CloseWindow();
  Shared.ColourClass = colourClass;
  Shared.ScreenContext = screenContext;
  Shared.InputContext = inputContext;
}

// A directory, a FIFO or a device in the file's place is not read, but
// unlike a missing file it is a fault the operator hears of.
void ReadSettings() {
  const FaxInstRead read = ReadFaxInst(Settings);
  if (read == FaxInstRead::kNotAFile) {
    ShowFileMessage(SettingsPath(), "ist keine gew\x94hnliche Datei und kann nicht gelesen werden!");
  }
  if (read != FaxInstRead::kRead) SetDefaultSettings();
}

// A record that could not be written is reported too: the operator must not
// believe settings saved that are not.
void WriteSettings() {
  switch (WriteFaxInst(Settings)) {
    case FaxInstWrite::kWritten: break;
    case FaxInstWrite::kNotOpened:
      // clang-format off
      ShowFileMessage(SettingsPath(), "kann nicht ge\x94" "ffnet werden!");
      // clang-format on
      break;
    case FaxInstWrite::kNotWritten: ShowFileMessage(SettingsPath(), "kann nicht geschrieben werden!"); break;
  }
}

void SetDefaultSettings() { SetDefaultFaxInst(Settings); }

void DrawSettingsScreen() {
  ClearScreen(1);
  ShowCode(TextCode(At(1, 1), "Faxspooler - Grundeinstellungen"));
  ShowCode(TextCode(At(59, 1), "Datum " + Shared.DateText1 + " " + Shared.DateText2));
  ShowCode(TextCode(At(2, 4), "Legen Sie hier die Steuerinformation fest, die Ihre FAX-Software ben\x94tigt"));
  ShowCode(TextCode(At(2, 5), "um die Datei zu versenden. Es stehen Ihnen folgende Makros zur Verf\x81gung :"));
  ShowCode(TextCode(At(2, 7), "Fax-Nummer         #FAX"));
  ShowCode(TextCode(At(2, 8), "Teilnehmernummer   #TLN"));
  ShowCode(TextCode(At(27, 7), "Kurzbezeichnung    #KBEZ"));
  ShowCode(TextCode(At(27, 8), "Mandantennummer    #MDT"));
  ShowCode(TextCode(At(53, 7), "Datum TT.MM.JJ     #DAT"));
  ShowCode(TextCode(At(53, 8), "Zeit  HH:MM        #ZEIT"));
  for (int line = 1; line <= kControlLineCount; ++line) {
    ShowCode(TextCode(At(2, ControlLinePlace(line).row), Text(1, static_cast<char>('0' + line))));
  }
  ShowCode(TextCode(At(2, kOutputPathPlace.row), "7 Ausgabepfad   :"));
  ShowCode(TextCode(At(2, kCollectPlace.row), "8 Sammel-Fax    :"));
  ShowCode(TextCode(At(2, kSeparatorPlace.row), "9 Jobseparation :"));
}

void ShowSettings() {
  Shared.ColourClass = 1;
  for (int line = 1; line <= kControlLineCount; ++line) {
    ShowCode(TextCode(ControlLinePlace(line), ControlLine(line)));
  }
  ShowCode(TextCode(kOutputPathPlace, TextOf(Settings.OutputPath)));
  OfferCollectChoices();
  ShowCode(TextCode(kCollectPlace, CollectText()));
  ShowCode(TextCode(kSeparatorPlace, TextOf(Settings.JobSeparator)));
}

Int16 EditSettings() {
  Shared.ColourClass = 1;
  Shared.PromptMode = 0;
  Int16 line = 1;
  FormStep step = FormStep::ControlLines;
  for (;;) {
    switch (step) {
      case FormStep::ControlLines: step = EditControlLines(line); break;
      case FormStep::OutputPath:
        step = EditOutputPath();
        if (step == FormStep::ControlLines) line = kControlLineCount;
        break;
      case FormStep::Collect: step = EditCollect(); break;
      case FormStep::Separator: step = EditSeparator(); break;
      case FormStep::Prompt: step = AskToSave(line); break;
      case FormStep::Save: return kTrue;
      case FormStep::Discard: return kFalse;
    }
  }
}

// On this platform a path that ends with "/" already ends with a separator.
Text NormalisePath(Text& path) {
  path = UpperCase(Trim(path));
  if (!path.empty() && (path.back() == '\\' || path.back() == '/')) return path;
  return path + "\\";
}

// The test file is made new, as sequential output: the directory may be
// shared, and a link left under the name must not make the test create or
// open a file somewhere else.  A file of that name left over goes first,
// even a read-only one.
Int16 TestDirectoryWritable(const Text& dir) {
  const Text name = dir + "TXJOBQ.TMP";
  const Int16 fileNumber = FreeFileNumber();
  if (fileNumber <= 0) return kFalse;
  DeleteFile(name);
  Int16 error = 0;
  OpenFileAs(name, kModeOutput, 0, fileNumber, error);
  if (error != 0) return kFalse;
  CloseFile(fileNumber);
  return DeleteFile(name) == 0 ? kTrue : kFalse;
}
