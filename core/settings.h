// settings.h - the settings "Grundeinstellungen", the record of their file
// FAXINST (formats/faxinst.h) that the program works with, and its dialog.
#pragma once

#include "formats/faxinst.h"
#include "rtlib/rtlib.h"

extern FaxSettings Settings;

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
