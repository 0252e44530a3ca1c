// A real terminal emulator (xterm with its Debian defaults, or kitty with software OpenGL) on a
// virtual X server of its own, running one shell command, driven by XTEST key and mouse events
// (xdotool), as a user at a desktop would drive it.
//
//   X11Terminal t(X11Terminal::kXterm, "Umkodier", dir);
//   ASSERT_TRUE(t.Ready()) << t.Problem();
//   ASSERT_TRUE(t.WaitForScreen("Meldung"));
//   t.Key("alt+x");
//   EXPECT_EQ(t.WaitExit(), 0);
//
// The command runs under script(1), which passes every byte through and keeps what the program
// showed in `dir`/screen.log; `Screen()` is that log replayed through a terminal emulator
// (libvterm), so tests read the screen the user saw. The command's exit code lands in
// `dir`/exit-code. Every wait has a time-out; none is a fixed sleep.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace e2e_x11 {

class X11Terminal {
 public:
  enum Kind { kXterm, kKitty };

  // `rows` 25 opens the terminal at 80x25; 0 leaves it at its own default size (xterm: 80x24).
  X11Terminal(Kind kind, const std::string& command, const std::string& directory, int rows = 25);
  ~X11Terminal();  // ends the terminal and the X server
  X11Terminal(const X11Terminal&) = delete;
  X11Terminal& operator=(const X11Terminal&) = delete;

  // True once the X server runs and the terminal's window has the keyboard focus.
  bool Ready() const { return ready_; }
  const std::string& Problem() const { return problem_; }

  // xdotool key names: "alt+x", "Return", "shift+F1", "alt" (pressed and released alone).
  void Key(const std::string& keys);
  void Type(const std::string& text);
  // A left click on a text cell (1-based column and row of the terminal), or its halves.
  void Click(int column, int row);
  void Press(int column, int row);
  void Release();

  std::string Screen() const;  // the terminal's rows, each ending in '\n'
  bool WaitForScreen(const std::string& text, int timeoutMs = 10'000) const;
  // The command's exit code, or -1 if it did not end in time.
  int WaitExit(int timeoutMs = 10'000) const;
  bool Ended() const;

 private:
  int Xdotool(const std::vector<std::string>& arguments, std::string* output = nullptr) const;
  bool StartServer();
  void MoveTo(int column, int row);
  bool FindWindow(Kind kind);

  std::string directory_;
  int rows_ = 25;
  std::string display_;
  pid_t server_ = -1;
  pid_t terminal_ = -1;
  std::string window_;
  bool ready_ = false;
  std::string problem_;
};

}  // namespace e2e_x11
