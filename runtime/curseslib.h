// curseslib.h - ncursesw as the terminal backend reaches it: opened when a
// terminal is started, not linked into the program.
//
// Most runs draw on no terminal (the scripted console, and every run of the
// tools); a linked ncursesw and its libtinfo were mapped and bound by the
// loader before main all the same, a good part of the start of a short run.
// The backend calls through this table instead: curses().wrefresh(...).
#pragma once

#define NCURSES_WIDECHAR 1
#define NCURSES_NOMACROS 1
#include <curses.h>

#include <string>

namespace runtime {

// clang-format off
#define TXJOBQ_CURSES_FUNCTIONS(X)                                                                        \
  X(assume_default_colors) X(beep) X(clearok) X(curs_set) X(delscreen) X(endwin) X(has_colors)            \
  X(init_pair) X(intrflush) X(key_defined) X(keypad) X(mvwadd_wch) X(mvwaddstr) X(newterm) X(noecho)      \
  X(nonl) X(raw) X(set_escdelay) X(set_term) X(setcchar) X(start_color) X(tigetstr) X(werase) X(wget_wch) \
  X(wmove) X(wrefresh) X(wtimeout)
// clang-format on

struct CursesLibrary {
#define TXJOBQ_CURSES_POINTER(name) decltype(&::name) name = nullptr;
  TXJOBQ_CURSES_FUNCTIONS(TXJOBQ_CURSES_POINTER)
#undef TXJOBQ_CURSES_POINTER

  // The library's variables, valid once a terminal is started.
  WINDOW* Window() const { return *stdscr_; }
  int Lines() const { return *lines_; }
  int Columns() const { return *columns_; }
  int Colours() const { return *colours_; }
  int ColourPairs() const { return *colourPairs_; }
  // True when the terminal database knows the type (nothing is started).
  bool TerminalTypeKnown(const char* name) const;

  WINDOW** stdscr_ = nullptr;
  int* lines_ = nullptr;
  int* columns_ = nullptr;
  int* colours_ = nullptr;
  int* colourPairs_ = nullptr;
  void* setupterm_ = nullptr;
  void* delCurterm_ = nullptr;
  void* curTerm_ = nullptr;
};

// The library, opened on the first call; nullptr, with the reason in why,
// when it cannot be opened or lacks a function.
const CursesLibrary* LoadCurses(std::string& why);
// After a successful LoadCurses.
const CursesLibrary& curses();

}  // namespace runtime
