// screens.h - the program's screens as the library tells them apart: the
// ScreenContext each one sets, and the help name published in HelpKey under
// which each registers its help page.
#pragma once

#include "rtlib/rtlib.h"

inline constexpr char kHelpName[] = "HLPFAX";

inline constexpr Int16 kSelectionScreen = 0;
inline constexpr Int16 kJobListScreen = 1;
inline constexpr Int16 kSettingsScreen = 2;
