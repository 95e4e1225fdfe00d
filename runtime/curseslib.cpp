// curseslib.cpp - ncursesw opened by name when a terminal is started.
#include "runtime/curseslib.h"

#include <dlfcn.h>
#include <unistd.h>

#ifndef TXJOBQ_CURSES_LIBRARY
#define TXJOBQ_CURSES_LIBRARY "libncursesw.so.6"
#endif

// term.h turns every capability name (lines, columns ...) into a macro, so it
// stays in this file, for the one lookup that needs it.
#include <term.h>

namespace runtime {
namespace {

CursesLibrary loaded;
bool opened = false;

template <typename T>
bool Find(void* library, const char* name, T& into, std::string& why) {
  void* found = ::dlsym(library, name);
  if (found == nullptr) {
    why = std::string(TXJOBQ_CURSES_LIBRARY " has no ") + name;
    return false;
  }
  into = reinterpret_cast<T>(found);
  return true;
}

bool FindAll(void* library, CursesLibrary& lib, std::string& why) {
#define TXJOBQ_CURSES_FIND(name) \
  if (!Find(library, #name, lib.name, why)) return false;
  TXJOBQ_CURSES_FUNCTIONS(TXJOBQ_CURSES_FIND)
#undef TXJOBQ_CURSES_FIND
  return Find(library, "stdscr", lib.stdscr_, why) && Find(library, "LINES", lib.lines_, why) &&
         Find(library, "COLS", lib.columns_, why) && Find(library, "COLORS", lib.colours_, why) &&
         Find(library, "COLOR_PAIRS", lib.colourPairs_, why) && Find(library, "setupterm", lib.setupterm_, why) &&
         Find(library, "del_curterm", lib.delCurterm_, why) && Find(library, "cur_term", lib.curTerm_, why);
}

}  // namespace

bool CursesLibrary::TerminalTypeKnown(const char* name) const {
  const auto setup = reinterpret_cast<decltype(&::setupterm)>(setupterm_);
  const auto forget = reinterpret_cast<decltype(&::del_curterm)>(delCurterm_);
  int lookup = 0;
  if (setup(name, STDOUT_FILENO, &lookup) != OK) return false;
  forget(*static_cast<TERMINAL**>(curTerm_));
  return true;
}

const CursesLibrary* LoadCurses(std::string& why) {
  if (opened) return &loaded;
  // Kept open for the rest of the run: the terminal is put back at exit.
  void* library = ::dlopen(TXJOBQ_CURSES_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    const char* error = ::dlerror();
    why = error != nullptr ? error : "cannot open " TXJOBQ_CURSES_LIBRARY;
    return nullptr;
  }
  CursesLibrary lib;
  if (!FindAll(library, lib, why)) {
    ::dlclose(library);
    return nullptr;
  }
  loaded = lib;
  opened = true;
  return &loaded;
}

const CursesLibrary& curses() { return loaded; }

}  // namespace runtime
