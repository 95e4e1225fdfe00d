// help.cpp - the F1 help pages.  The program names its help with HelpKey and
// says where the operator is with ScreenContext (0 selection, 1 job list,
// 2 settings); the page explains the keys of that screen in German.
#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "rtlib/rtlib.h"
#include "runtime/console.h"
#include "runtime/consoleops.h"

namespace runtime {

namespace {

// Texts, not strings: a table of strings would be built at every start of
// every program, help asked for or not.
constexpr const char* kSelectionPage[] = {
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

constexpr const char* kJobListPage[] = {
    "Faxspooler - Job Bearbeitung",
    "",
    "\x18 \x19              Auftrag w\x84hlen",
    "Bild \x18 Bild \x19    Seite bl\x84ttern",
    "Pos1 Ende        erster / letzter Auftrag",
    "Entf             Auftrag aus der Liste nehmen",
    // clang-format off
    ("F5               alle Faxe \x81" "bergeben"),
    ("F6               Einzel-FAX \x81" "bergeben"),
    // clang-format on
    "F7               Auftrag zeigen",
    "F9               Grundeinstellungen",
    "Esc, F10         Men\x81 Optionen",
    "",
    // clang-format off
    ("* nach dem Mandanten: der Auftrag wurde schon \x81" "bergeben."),
    // clang-format on
};

constexpr const char* kSettingsPage[] = {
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

constexpr const char* kNoPage[] = {
    "Hilfe",
    "",
    "Zu diesem Thema ist keine Hilfe vorhanden.",
};

std::string TrimmedUpper(const std::string& text) {
  const auto first = text.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  std::string trimmed = text.substr(first, text.find_last_not_of(' ') - first + 1);
  for (char& c : trimmed) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return trimmed;
}

template <std::size_t N>
std::vector<std::string> Lines(const char* const (&page)[N]) {
  return std::vector<std::string>(std::begin(page), std::end(page));
}

}  // namespace

std::vector<std::string> HelpPageLines(const std::string& helpKey, int screenContext) {
  if (TrimmedUpper(helpKey) != "HLPFAX") return Lines(kNoPage);
  switch (screenContext) {
    case 0: return Lines(kSelectionPage);
    case 1: return Lines(kJobListPage);
    case 2: return Lines(kSettingsPage);
    default: return Lines(kNoPage);
  }
}

void ShowHelpPage() { ShowHelpLines(HelpPageLines(Shared.HelpKey, Shared.ScreenContext)); }

void ShowHelpLines(const std::vector<std::string>& lines) {
  const BoxPlace box = PlaceBox(static_cast<int>(lines.size()), WidestLine(lines), 0, 0);
  SavedArea beneath(box.top, box.left, box.bottom, box.right);
  DrawMessageBox(lines, 0, 0, "Hilfe");
  for (;;) {
    const Key key = WaitKeyWithBar(KeyBarKind::Help);
    if (key.code == KeyCode::Esc || key.code == KeyCode::Enter || key.code == KeyCode::F1) break;
    backend().Bell();
  }
}

}  // namespace runtime
