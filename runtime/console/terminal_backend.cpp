// terminal_backend.cpp - the console on a real terminal through ncursesw.
//
// The program's screen is code page 437 cells; here each cell becomes its
// glyph in the terminal's character set (terminalglyphs.h: Unicode on a
// UTF-8 terminal) with the curses look of its DOS attribute.  The frame last
// shown is kept, and only cells that differ from it are written, so a key
// that changes one field costs a few bytes on a slow line.
//
// The terminal must be put back whatever way the process ends: Shutdown is
// safe to call twice, runs at exit, and the fatal signals restore the
// terminal before they take their default course.  Signals the library ends
// the run on in order (shutdown.h) are left to it; a key wait wakes for them,
// and a terminal that is gone (its window closed) counts as SIGHUP.  Ctrl-C
// is not a signal here (raw mode); it arrives as a key and the console
// decides.
#include <langinfo.h>
#include <unistd.h>

#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "runtime/console/backends.h"
#include "runtime/base/cp437.h"
#include "runtime/base/shutdown.h"
#include "runtime/console/terminalglyphs.h"
#include "runtime/console/termkeys.h"

#define NCURSES_WIDECHAR 1
#define NCURSES_NOMACROS 1
#include <curses.h>

namespace runtime {
namespace {

namespace tk = termkeys;

// How long the rest of an escape sequence may take to arrive; short, so a
// lone Esc answers at once.
constexpr int kEscapeDelayMs = 25;

// Shown in place of the screen while the terminal is too small.
constexpr const char* kTooSmall =
    // clang-format off
    "Das Terminal ist zu klein: mindestens 80 x 25 Zeichen. Bitte vergr\x94\xE1" "ern.";
// clang-format on

const int kFatalSignals[] = {SIGTERM, SIGHUP, SIGQUIT, SIGSEGV, SIGABRT, SIGBUS, SIGFPE};

// Breaks code page 437 text into lines of at most width characters at blanks.
std::vector<std::string> WrapWords(const std::string& text, std::size_t width) {
  std::vector<std::string> lines(1);
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find(' ', pos);
    if (end == std::string::npos) end = text.size();
    const std::string word = text.substr(pos, end - pos);
    if (!lines.back().empty() && lines.back().size() + 1 + word.size() > width) lines.emplace_back();
    if (!lines.back().empty()) lines.back() += ' ';
    lines.back() += word;
    pos = end + 1;
  }
  return lines;
}

// The terminal's line drawing for a glyph its character set lacks.
const cchar_t* LineDrawing(LineGlyph line) {
  switch (line) {
    case LineGlyph::kHorizontal: return WACS_HLINE;
    case LineGlyph::kVertical: return WACS_VLINE;
    case LineGlyph::kTopLeft: return WACS_ULCORNER;
    case LineGlyph::kTopRight: return WACS_URCORNER;
    case LineGlyph::kBottomLeft: return WACS_LLCORNER;
    case LineGlyph::kBottomRight: return WACS_LRCORNER;
    case LineGlyph::kTeeRight: return WACS_LTEE;
    case LineGlyph::kTeeLeft: return WACS_RTEE;
    case LineGlyph::kTeeDown: return WACS_TTEE;
    case LineGlyph::kTeeUp: return WACS_BTEE;
    case LineGlyph::kCross: return WACS_PLUS;
    case LineGlyph::kBlock: return WACS_BLOCK;
    case LineGlyph::kShadeDark: return WACS_CKBOARD;
    case LineGlyph::kShadeLight: return WACS_BOARD;
    case LineGlyph::kBullet: return WACS_BULLET;
    case LineGlyph::kArrowUp: return WACS_UARROW;
    case LineGlyph::kArrowDown: return WACS_DARROW;
    case LineGlyph::kArrowLeft: return WACS_LARROW;
    case LineGlyph::kArrowRight: return WACS_RARROW;
    case LineGlyph::kDegree: return WACS_DEGREE;
    case LineGlyph::kPlusMinus: return WACS_PLMINUS;
    case LineGlyph::kLessEqual: return WACS_LEQUAL;
    case LineGlyph::kGreaterEqual: return WACS_GEQUAL;
    case LineGlyph::kPi: return WACS_PI;
    case LineGlyph::kPound: return WACS_STERLING;
    case LineGlyph::kNone: break;
  }
  return nullptr;
}

// True when the terminal database knows the type; nothing is started.
bool TerminalTypeKnown(const char* name);

class TerminalBackend;
TerminalBackend* active = nullptr;  // the one terminal of the run, for exit and signals

void RestoreAtExit();
void RestoreOnSignal(int sig);

class TerminalBackend : public Backend {
 public:
  TerminalBackend(SCREEN* term, bool colours, GlyphTable glyphs)
      : term_(term), colours_(colours), glyphs_(glyphs) {}
  ~TerminalBackend() override { Shutdown(); }

  void Start();
  void Present(const Screen& screen) override;
  Key WaitKey(const Screen& screen) override;
  void Bell() override {
    if (running_) beep();
  }
  void Shutdown() override;

  // From a signal handler: only put the terminal back.
  void RestoreTerminal() {
    if (running_) {
      running_ = false;
      endwin();
    }
  }

 private:
  bool TooSmall() const { return LINES < kRows || COLS < kCols; }
  void ShowTooSmall();
  void DrawCell(int row, int col, const Cell& cell);
  void PlaceCursor(const Screen& screen);
  void LookUpExtraKeys();
  std::optional<tk::Unit> FirstUnit();
  std::vector<tk::Unit> ReadBurst();
  bool ReadUnit(tk::Unit& unit);
  void HandleResize();

  SCREEN* term_;
  bool colours_;
  GlyphTable glyphs_;  // each code page 437 character as this terminal shows it
  bool running_ = false;
  bool tooSmall_ = false;
  std::optional<Screen> shown_;  // what the terminal shows now; none: unknown
  Screen latest_;                // the screen last handed to us, redrawn after a resize
  int cursorState_ = -1;         // the curs_set value last used
  std::vector<tk::ExtraCode> extra_;
  std::deque<Key> pending_;  // keys of a burst not yet delivered
  struct sigaction saved_[std::size(kFatalSignals)] = {};
  bool taken_[std::size(kFatalSignals)] = {};
};

void TerminalBackend::Start() {
  raw();
  noecho();
  nonl();
  keypad(stdscr, TRUE);
  intrflush(stdscr, FALSE);
  set_escdelay(kEscapeDelayMs);
  if (colours_) {
    // Pair 0 is the DOS grey on black too, not whatever the terminal's own
    // colours are (a light terminal would turn the plain screen dark on light).
    assume_default_colors(COLOR_WHITE, COLOR_BLACK);
    for (int bg = 0; bg < 8; ++bg)
      for (int fg = 0; fg < 8; ++fg) {
        const short pair = tk::PairFor(fg, bg);
        if (pair != 0) init_pair(pair, tk::CursesColour(fg), tk::CursesColour(bg));
      }
  }
  LookUpExtraKeys();
  running_ = true;
  active = this;
  static const bool registered = std::atexit(RestoreAtExit) == 0;
  (void)registered;
  struct sigaction action {};
  action.sa_handler = RestoreOnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESETHAND | SA_ONSTACK;
  for (std::size_t i = 0; i < std::size(kFatalSignals); ++i) {
    if (EndsInOrder(kFatalSignals[i])) continue;
    taken_[i] = sigaction(kFatalSignals[i], &action, &saved_[i]) == 0;
  }
  tooSmall_ = TooSmall();
}

// Ctrl-PgUp and its kin have no fixed curses code: the terminal
// description names them, and curses hands out a code when it knows one.
void TerminalBackend::LookUpExtraKeys() {
  for (const tk::ExtraName& name : tk::kExtraNames) {
    const char* seq = tigetstr(name.capability);
    if (seq == nullptr || seq == reinterpret_cast<char*>(-1)) continue;
    const int code = key_defined(seq);
    if (code > 0) extra_.push_back({code, name.key});
  }
}

void TerminalBackend::Shutdown() {
  if (active == this) {
    for (std::size_t i = 0; i < std::size(kFatalSignals); ++i) {
      if (taken_[i]) sigaction(kFatalSignals[i], &saved_[i], nullptr);
      taken_[i] = false;
    }
    active = nullptr;
  }
  if (running_) {
    running_ = false;
    curs_set(1);
    endwin();
  }
  if (term_ != nullptr) {
    delscreen(term_);
    term_ = nullptr;
  }
}

void TerminalBackend::DrawCell(int row, int col, const Cell& cell) {
  const tk::Look look = tk::LookOf(cell.attr, colours_);
  attr_t attrs = A_NORMAL;
  if (look.bold) attrs |= A_BOLD;
  if (look.reverse) attrs |= A_REVERSE;
  const Glyph& shown = glyphs_[cell.ch];
  wchar_t glyph[CCHARW_MAX + 1] = {static_cast<wchar_t>(shown.character), L'\0'};
  if (const cchar_t* line = LineDrawing(shown.line)) {
    attr_t lineAttrs = 0;
    short linePair = 0;
    getcchar(line, glyph, &lineAttrs, &linePair, nullptr);
    attrs |= lineAttrs;
  }
  cchar_t cc;
  setcchar(&cc, glyph, attrs, look.pair, nullptr);
  // The bottom right cell cannot be written without the terminal wanting to
  // scroll; curses still places the character and reports an error.
  mvwadd_wch(stdscr, row, col, &cc);
}

void TerminalBackend::PlaceCursor(const Screen& screen) {
  const int state = screen.cursorVisible ? 1 : 0;
  if (state != cursorState_) {
    curs_set(state);
    cursorState_ = state;
  }
  if (screen.cursorVisible)
    wmove(stdscr, screen.cursorRow, screen.cursorCol);
  else
    wmove(stdscr, kRows - 1, kCols - 1);
}

void TerminalBackend::Present(const Screen& screen) {
  if (!running_) return;
  latest_ = screen;
  if (tooSmall_) return;
  for (int row = 0; row < kRows; ++row)
    for (int col = 0; col < kCols; ++col) {
      const Cell& cell = screen.at(row, col);
      if (shown_ && shown_->at(row, col) == cell) continue;
      DrawCell(row, col, cell);
    }
  shown_ = screen;
  PlaceCursor(screen);
  wrefresh(stdscr);
}

void TerminalBackend::ShowTooSmall() {
  werase(stdscr);
  curs_set(0);
  cursorState_ = 0;
  // The notice is wrapped at word boundaries to whatever width there is.
  std::vector<std::string> notice = WrapWords(kTooSmall, static_cast<std::size_t>(COLS));
  notice.push_back("Jetzt: " + std::to_string(COLS) + " x " + std::to_string(LINES));
  for (std::size_t i = 0; i < notice.size() && static_cast<int>(i) < LINES; ++i) {
    std::wstring line;
    for (const char ch : notice[i]) line += static_cast<wchar_t>(glyphs_[static_cast<std::uint8_t>(ch)].character);
    mvwaddwstr(stdscr, static_cast<int>(i), 0, line.c_str());
  }
  wrefresh(stdscr);
  shown_.reset();
}

void TerminalBackend::HandleResize() {
  tooSmall_ = TooSmall();
  if (tooSmall_) {
    ShowTooSmall();
    return;
  }
  // Everything is sent again: after a resize the terminal's contents are
  // whatever the terminal made of them.
  werase(stdscr);
  clearok(stdscr, TRUE);
  shown_.reset();
  Present(latest_);
}

bool TerminalBackend::ReadUnit(tk::Unit& unit) {
  wint_t value = 0;
  const int rc = wget_wch(stdscr, &value);
  if (rc == ERR) return false;
  unit = tk::Unit{rc == KEY_CODE_YES, static_cast<std::uint32_t>(value)};
  return true;
}

// Waits for the first unit of a key press.  Curses is asked without waiting
// (it may hold units it read ahead); the wait itself watches the terminal and
// the run's end together.  Empty when the run is to end.
std::optional<tk::Unit> TerminalBackend::FirstUnit() {
  tk::Unit unit;
  wtimeout(stdscr, 0);
  for (;;) {
    if (ReadUnit(unit)) return unit;
    switch (WaitForInput(STDIN_FILENO, -1)) {
      case Readiness::HungUp: RequestEnding(SIGHUP); return std::nullopt;
      case Readiness::Ending: return std::nullopt;
      default:
        // Input, or a signal such as the window size change: curses reports
        // the resize itself as a key.
        break;
    }
  }
}

// One key press: a unit, and when it opens an escape sequence, what follows
// within the escape delay.  Empty when the run is to end.
std::vector<tk::Unit> TerminalBackend::ReadBurst() {
  std::vector<tk::Unit> burst;
  const std::optional<tk::Unit> first = FirstUnit();
  if (!first) return burst;
  tk::Unit unit = *first;
  burst.push_back(unit);
  wtimeout(stdscr, kEscapeDelayMs);
  while (burst.size() < 64 && tk::SequenceIncomplete(burst) && ReadUnit(unit)) burst.push_back(unit);
  wtimeout(stdscr, -1);
  return burst;
}

Key TerminalBackend::WaitKey(const Screen& screen) {
  if (!running_) return Key{KeyCode::Interrupt, 0};
  Present(screen);
  if (tooSmall_) ShowTooSmall();
  for (;;) {
    if (EndingRequested()) return Key{KeyCode::Interrupt, 0};
    if (!pending_.empty()) {
      const Key key = pending_.front();
      pending_.pop_front();
      if (key.code == KeyCode::Resize) {
        HandleResize();
        if (!tooSmall_) return key;
        continue;
      }
      // While the notice stands, keys wait for a screen to act on; only
      // Ctrl-C gets through, so the operator can still leave.
      if (tooSmall_ && key.code != KeyCode::Interrupt) continue;
      return key;
    }
    for (const Key& key : tk::Decode(ReadBurst(), extra_)) pending_.push_back(key);
  }
}

void RestoreAtExit() {
  if (active != nullptr) active->Shutdown();
}

void RestoreOnSignal(int sig) {
  if (active != nullptr) active->RestoreTerminal();
  // SA_RESETHAND has put the default action back; raising again ends the
  // process the way the signal meant to.
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

// A stack of its own for the signal handler, so a stack overflow still
// leaves a terminal to type in.
void InstallSignalStack() {
  static std::vector<char> stack(64 * 1024);
  stack_t ss{};
  ss.ss_sp = stack.data();
  ss.ss_size = stack.size();
  sigaltstack(&ss, nullptr);
}

}  // namespace

std::unique_ptr<Backend> MakeTerminalBackend(std::string& why) {
  if (active != nullptr) {
    why = "the terminal is already in use";
    return nullptr;
  }
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
    why = "standard input and output are not a terminal";
    return nullptr;
  }
  const char* termName = std::getenv("TERM");
  if (termName == nullptr || *termName == '\0' || std::strcmp(termName, "dumb") == 0) {
    why = "TERM names no usable terminal";
    return nullptr;
  }
  // The locale says what the terminal's character set is: UTF-8, or one
  // that the glyph table converts code page 437 into.
  std::setlocale(LC_ALL, "");
  const char* codeset = nl_langinfo(CODESET);
  GlyphTable glyphs = GlyphsFor(codeset != nullptr ? codeset : "ANSI_X3.4-1968");
  // The terminal type is checked first: curses keeps memory it allocated
  // for a screen that failed to start.
  if (!TerminalTypeKnown(termName)) {
    why = std::string("the terminal type \"") + termName + "\" is unknown";
    return nullptr;
  }
  SCREEN* term = newterm(nullptr, stdout, stdin);
  if (term == nullptr) {
    why = std::string("the terminal \"") + termName + "\" cannot be started";
    return nullptr;
  }
  set_term(term);
  InstallSignalStack();
  // COLORS and COLOR_PAIRS are known only once colours are started.
  bool colours = has_colors() && std::getenv("NO_COLOR") == nullptr && start_color() == OK;
  colours = colours && COLORS >= 8 && COLOR_PAIRS >= 64;
  auto backend = std::make_unique<TerminalBackend>(term, colours, glyphs);
  backend->Start();
  return backend;
}

}  // namespace runtime

// term.h turns every capability name (lines, columns ...) into a macro, so it
// comes last, for the one lookup that needs it.
#include <term.h>

namespace runtime {
namespace {

bool TerminalTypeKnown(const char* name) {
  int lookup = 0;
  if (setupterm(name, STDOUT_FILENO, &lookup) != OK) return false;
  del_curterm(cur_term);
  return true;
}

}  // namespace
}  // namespace runtime
