// settings.h - the settings "Grundeinstellungen" and their file FAXINST.
#pragma once

#include <bit>
#include <cstddef>

#include "rtlib/rtlib.h"

// The file keeps CollectFaxes at the odd offset 475, so the record is packed.
#pragma pack(push, 1)
struct FaxSettings {
  char ControlLines[6][70];
  char OutputPath[55];
  Int16 CollectFaxes;  // 0 "Ja" collect, 1 "Nein"
  char JobSeparator[55];
};
#pragma pack(pop)
static_assert(sizeof(FaxSettings) == 532);
static_assert(offsetof(FaxSettings, OutputPath) == 420 && offsetof(FaxSettings, CollectFaxes) == 475 &&
              offsetof(FaxSettings, JobSeparator) == 477);

extern FaxSettings Settings;

Text SettingsPath();  // trimmed SettingsDir + "FAXINST"

void SettingsDialog();
// Hands the library the form's help page (SettingsDialog does).
void RegisterSettingsScreen();
void ReadSettings();
void WriteSettings();
void SetDefaultSettings();
void DrawSettingsScreen();
void ShowSettings();
Int16 EditSettings();
Text NormalisePath(Text& path);
Int16 TestDirectoryWritable(const Text& dir);
