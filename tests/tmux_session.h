// tmux_session.h - one program in a real terminal: a detached tmux session
// on a server of its own, keys sent through tmux, the screen read back.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace tmux {

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------
// TmuxSession: one program in one detached tmux session on a server of its
// own (its socket in a fresh directory), so tests never meet each other or
// the user's sessions.  The pane stays after the program ends, to read what
// it left and how it ended.  The server is killed with the object.

inline std::string Quoted(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Runs a shell command, returns its standard output.
inline std::string Output(const std::string& command, int* status = nullptr) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  std::size_t n = 0;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  const int rc = pclose(pipe);
  if (status != nullptr) *status = rc;
  return out;
}

inline bool TmuxAvailable() {
  int status = -1;
  Output("tmux -V >/dev/null 2>&1", &status);
  return status == 0;
}

class TmuxSession {
 public:
  // command is run by the shell inside the pane; term is the terminal type
  // the pane announces.
  TmuxSession(const std::string& command, int cols, int rows, const std::string& term) {
    char pattern[] = "/tmp/txjobq-tmux-XXXXXX";
    dir_ = mkdtemp(pattern);
    std::ofstream(dir_ / "tmux.conf") << "set -g remain-on-exit on\n"
                                      << "set -g status off\n"
                                      << "set -g default-terminal " << term << "\n";
    Tmux("-f " + Quoted((dir_ / "tmux.conf").string()) + " new-session -d -s check -x " + std::to_string(cols) +
         " -y " + std::to_string(rows) + " " + Quoted(command));
  }
  // The program is hung up with the server and may still write as it ends
  // (a list left in order writes ENVELOP.FAX back): the object waits for
  // its end, so that the test's folders are removed after its last write.
  ~TmuxSession() {
    const pid_t program = LiveProgram();
    Tmux("kill-server");
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (program > 0 && Running(program) && std::chrono::steady_clock::now() < limit) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
  TmuxSession(const TmuxSession&) = delete;
  TmuxSession& operator=(const TmuxSession&) = delete;

  // Keys by tmux's names ("F5", "C-PgDn", "BTab", "Escape").
  void SendKey(const std::string& key) { Tmux("send-keys -t check " + Quoted(key)); }
  // Text typed as it stands (UTF-8).
  void SendText(const std::string& text) { Tmux("send-keys -t check -l " + Quoted(text)); }
  // The terminal window closed: the session goes, its program is hung up.
  void CloseWindow() { Tmux("kill-session -t check"); }
  void Resize(int cols, int rows) {
    Tmux("resize-window -t check -x " + std::to_string(cols) + " -y " + std::to_string(rows));
  }
  // The visible rows.
  std::vector<std::string> Rows() { return Lines(Tmux("capture-pane -p -t check")); }
  // Everything the pane has shown that is still on it or in its history.
  std::string Screen() {
    std::string text;
    for (const std::string& row : Lines(Tmux("capture-pane -p -S - -t check"))) text += row + "\n";
    return text;
  }
  static std::vector<std::string> Lines(const std::string& captured) {
    std::vector<std::string> rows;
    std::istringstream in(captured);
    for (std::string line; std::getline(in, line);) rows.push_back(line);
    return rows;
  }
  std::string Format(const std::string& format) {
    std::string out = Tmux("display-message -p -t check " + Quoted(format));
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }
  bool Ended() { return Format("#{pane_dead}") == "1"; }
  // The program running in the pane (the shell's child, or the pane's own).
  pid_t ProgramPid() {
    const std::string pid = Format("#{pane_pid}");
    std::ifstream children("/proc/" + pid + "/task/" + pid + "/children");
    long child = 0;
    if (children >> child) return static_cast<pid_t>(child);
    return static_cast<pid_t>(std::stol(pid));
  }

  // The program of a pane that is still alive, else 0 (the server gone
  // already, or the program ended); as ProgramPid, without throwing.
  pid_t LiveProgram() {
    const std::string state = Format("#{pane_dead} #{pane_pid}");
    if (state.rfind("0 ", 0) != 0) return 0;
    const long pane = std::strtol(state.c_str() + 2, nullptr, 10);
    if (pane <= 0) return 0;
    std::ifstream children("/proc/" + std::to_string(pane) + "/task/" + std::to_string(pane) + "/children");
    long child = 0;
    return static_cast<pid_t>(children >> child ? child : pane);
  }

  // A process that has not ended (a zombie has; the pane's processes are
  // not ours to reap).
  static bool Running(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return false;
    const auto close = line.rfind(") ");
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
  }

  // Waits until the screen satisfies the condition; a program that never
  // gets there fails the test after a generous limit instead of hanging it.
  bool WaitFor(const std::function<bool(TmuxSession&)>& condition) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < limit) {
      if (condition(*this)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return condition(*this);
  }
  bool WaitForText(const std::string& utf8) {
    return WaitFor([&](TmuxSession& s) { return s.Screen().find(utf8) != std::string::npos; });
  }

 private:
  std::string Tmux(const std::string& args) {
    return Output("tmux -u -S " + Quoted((dir_ / "socket").string()) + " " + args + " 2>/dev/null");
  }
  fs::path dir_;
};

}  // namespace tmux
