// daynumbers.h - day numbers (JULFUNCT of the suite): six-character dates
// DDMMYY as consecutive day numbers.  Two-digit years 00-49 are 2000-2049,
// 50-99 are 1950-1999.
#pragma once

#include "rtlib/rtlib.h"

// The decimal number at the start of a text, blanks ignored; 0 when there is none.
double NumericValue(const Text& text);

// Rewrites its argument: the first six characters followed by "000000", cut to six.
Long DateToDayNumber(Text& date);
Text DayNumberToDate(Long dayNumber);
Int16 WeekdayOfDate(Text& date);
