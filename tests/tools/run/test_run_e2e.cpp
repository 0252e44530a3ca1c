// The real run in a pseudo-terminal: the information menu, every error report, and programs
// started in their working directory with their arguments whole.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/pty_session.h"
#include "support/scratch_dir.h"

namespace {

using test_support::PtyOptions;
using test_support::PtySession;

const std::string kRun = UMK_BIN_DIR "/run";
const std::string kPrompt = "Weiter: 1 = Anleitung, 2 = Lizenz-Info, sonst = Ende. Bitte Taste drücken:";
const std::string kAborted = "\"run\" abgebrochen.";
const std::string kFinished = "\"run\" beendet.";

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// The DOS spelling of a host path: drive C: is the root.
std::string Dos(const std::string& hostPath) {
  std::string dos = "C:" + hostPath;
  for (char& c : dos)
    if (c == '/') c = '\\';
  return dos;
}

class RunTest : public ::testing::Test {
 protected:
  test_support::ScratchDir scratch;
  std::string root, start, prog, work, record;

  void SetUp() override {
    root = scratch.HostPath;
    start = root + "/start";
    prog = root + "/prog";
    work = root + "/work";
    record = root + "/record.txt";
    for (const auto& dir : {start, prog, work}) mkdir(dir.c_str(), 0755);
    // Records the directory it runs in and each argument on a line of its own.
    WriteFile(prog + "/backup_all.sh",
              "#!/bin/sh\npwd > '" + record + "'\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >> '" +
                  record + "'\n",
              0755);
    // Would run if the name were cut to eight characters.
    WriteFile(prog + "/backup_a.sh", "#!/bin/sh\necho falsch > '" + record + "'\n", 0755);
    WriteFile(prog + "/drei.sh", "#!/bin/sh\nexit 3\n", 0755);
    // Ended by a signal, and a normal end with the code a shell gives for one.
    WriteFile(prog + "/crash.sh", "#!/bin/sh\nulimit -c 0\nkill -SEGV $$\n", 0755);
    WriteFile(prog + "/tot.sh", "#!/bin/sh\nkill -KILL $$\n", 0755);
    WriteFile(prog + "/wie_crash.sh", "#!/bin/sh\nexit 139\n", 0755);
    WriteFile(prog + "/text.txt", "kein Programm\n", 0644);
    WriteFile(prog + "/weg.sh", "#!/bin/sh\nrmdir '" + start + "'\n", 0755);
  }

  static void WriteFile(const std::string& path, const std::string& text, mode_t mode) {
    std::ofstream(path) << text;
    chmod(path.c_str(), mode);
  }

  std::vector<std::string> Call(std::vector<std::string> parameters) {
    parameters.insert(parameters.begin(), kRun);
    return parameters;
  }
  PtyOptions InStart() { return {.Cwd = start}; }
};

// Ends the menu with `key` once the prompt stands on `row`, and checks what it leaves behind.
void LeaveMenu(PtySession& s, std::string_view key) {
  ASSERT_TRUE(s.WaitForText(kPrompt)) << s.Screen();
  s.Send(key);
  EXPECT_EQ(s.WaitExit(), 0);
  EXPECT_EQ(s.Screen().find(kPrompt), std::string::npos) << s.Screen();
  EXPECT_EQ(s.Screen().find(kFinished), std::string::npos) << s.Screen();
}

TEST_F(RunTest, MenuForInformationAndErrorsBeforeAnyDirectoryChange) {
  struct Case {
    std::vector<std::string> Parameters;
    std::string Message;
  };
  const std::vector<Case> cases = {
      {{}, "Fehler: Welches Programm soll \"run\" ausführen? (Parameter fehlen!)"},
      {{"/?"}, "Anzeige von Information verlangt -- \"run\" führt kein Programm aus!"},
      {{"-H", "egal"}, "Anzeige von Information verlangt -- \"run\" führt kein Programm aus!"},
      {{"/info"}, "Anzeige von Information verlangt -- \"run\" führt kein Programm aus!"},
      {{"-x"}, "Fehler: Dateiendung von \"-x.???\" muß angegeben werden!"},
      {{"skat", "/l1"}, "Fehler: Dateiendung von \"skat.???\" muß angegeben werden!"},
      {{Dos(prog) + "\\backup_all"}, "Fehler: Dateiendung von \"backup_a.???\" muß angegeben werden!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Message);
    PtySession s(Call(c.Parameters), InStart());
    LeaveMenu(s, "q");
    EXPECT_EQ(s.Screen(), c.Message + "\n\n" + kAborted);
    EXPECT_NE(s.Output().find('\a'), std::string::npos);
  }
  EXPECT_FALSE(Exists(record));
}

TEST_F(RunTest, ManualAndTermsThenAnotherKey) {
  PtySession s(Call({}), InStart());
  ASSERT_TRUE(s.WaitForText(kPrompt));
  s.Send("1");
  ASSERT_TRUE(s.WaitForText("Anleitung zu \"run\""));
  s.WaitUntil([&] { return s.Line(25) == kPrompt; });
  EXPECT_EQ(s.Line(1), "--------------------------- 1 = Anleitung zu \"run\" ----------------------------");
  EXPECT_EQ(s.Line(15), "  run d:\\spiele\\skat.exe /l1");
  EXPECT_EQ(s.Line(20), "  run d:\\spiele\\daten/c:\\progr~1\\dosprogs\\skat.exe");
  EXPECT_EQ(s.Line(23), "Das Zeichen \"/\" (ohne Leerzeichen) trennt dabei Arbeitsverzeichnis und Aufruf.");
  EXPECT_EQ(s.Line(24), "");
  EXPECT_EQ(s.Line(25), kPrompt);
  EXPECT_NE(s.Line(13).find("Beispiele:"), std::string::npos);

  s.Send("2");
  ASSERT_TRUE(s.WaitForText("Lizenzbedingungen"));
  s.WaitUntil([&] { return s.Line(25) == kPrompt; });  // the manual's prompt scrolled up at the heading
  // 25 lines: the prompt scrolled the empty first line away.
  EXPECT_EQ(s.Line(1), "--------------------- 2 = Lizenzbedingungen von \"run\" -----------------------");
  EXPECT_NE(s.Line(3).find("\"run\" ist Freeware."), std::string::npos) << s.Line(3);
  EXPECT_EQ(s.Line(24), "");
  EXPECT_EQ(s.Line(25), kPrompt);

  // An extended key ends the menu; what was typed after it never reaches the calling shell.
  s.Send("\x1b[15~");
  EXPECT_EQ(s.WaitExit(), 0);
  EXPECT_EQ(s.Line(23), kAborted);
  EXPECT_EQ(s.Line(24), "");
  EXPECT_EQ(s.Line(22), "");  // the terms' last line
}

TEST_F(RunTest, KeysLeftOverFromTheMenuAreDropped) {
  PtySession s({"/bin/sh", "-c", "'" + kRun + "' /?; echo fertig; read line; echo \"<$line>\""}, InStart());
  ASSERT_TRUE(s.WaitForText(kPrompt));
  // More than run reads at once, so that some of it still waits in the terminal when the menu ends.
  s.Send("\x1b[15~" + std::string(1000, 'a'));
  ASSERT_TRUE(s.WaitForText(kAborted));
  ASSERT_TRUE(s.WaitForText("fertig")) << s.Screen();  // run has ended: what it drops is gone
  s.Send("ok\r");
  ASSERT_TRUE(s.WaitForText("<"));
  EXPECT_EQ(s.WaitExit(), 0);
  EXPECT_NE(s.Screen().find("<ok>"), std::string::npos) << s.Screen();
}

TEST_F(RunTest, StartsTheProgramInItsWorkingDirectoryWithWholeArguments) {
  const std::vector<std::string> arguments = {"/l1", "zwei Worte", "a;b $(touch " + root + "/pwned) `x` > y",
                                              std::string(200, 'L'), "Preis 5 € / naïve\tTab"};
  struct Case {
    std::string Call;
    std::string Program;  // as the report names it
    std::string RanIn;
  };
  for (const Case& c : {Case{Dos(prog) + "\\backup_all.sh", "backup_all.sh", prog},
                        Case{"..\\prog\\backup_all.sh", "backup_all.sh", prog},
                        Case{Dos(work) + "/" + Dos(prog) + "\\backup_all.sh", Dos(prog) + "\\backup_all.sh", work},
                        Case{Dos(work) + "/..\\prog\\backup_all.sh", "..\\prog\\backup_all.sh", work}}) {
    SCOPED_TRACE(c.Call);
    std::vector<std::string> parameters = {c.Call};
    parameters.insert(parameters.end(), arguments.begin(), arguments.end());
    PtySession s(Call(parameters), InStart());
    EXPECT_EQ(s.WaitExit(), 0);
    EXPECT_EQ(s.Screen(), "\"" + c.Program + "\" erfolgreich abgeschlossen.\n" + kFinished);
    std::string expected = c.RanIn + "\n";
    for (const auto& a : arguments) expected += a + "\n";
    EXPECT_EQ(ReadFile(record), expected);
    unlink(record.c_str());
  }
  EXPECT_FALSE(Exists(root + "/pwned"));
}

TEST_F(RunTest, LongPathsAreNotCut) {
  const std::string deep = prog + "/" + std::string(120, 'd') + "/" + std::string(120, 'e');
  std::system(("mkdir -p '" + deep + "' && cp '" + prog + "/backup_all.sh' '" + deep + "/'").c_str());
  const std::string program = Dos(deep) + "\\backup_all.sh";
  ASSERT_GT(program.size(), 255u);
  PtySession s(Call({Dos(work) + "/" + program, "eins"}), InStart());
  EXPECT_EQ(s.WaitExit(), 0);
  EXPECT_EQ(ReadFile(record), work + "\neins\n");
  EXPECT_NE(s.Screen().find("erfolgreich abgeschlossen.\n" + kFinished), std::string::npos) << s.Screen();
}

TEST_F(RunTest, ReportsExitCodesAndFailures) {
  struct Case {
    std::string Call;
    std::string Screen;
  };
  const std::string menu = "\n\n" + kAborted;
  for (const Case& c : {
           Case{"drei.sh", "\"drei.sh\" erfolgreich abgeschlossen (Exit-Code 3).\n" + kFinished},
           Case{Dos(prog) + "\\drei.sh",
                "\"drei.sh\" erfolgreich abgeschlossen (Exit-Code 3).\n" + kFinished},
           Case{Dos(prog) + "\\crash.sh", "\"crash.sh\" durch Signal 11 (SIGSEGV) beendet.\n" + kFinished},
           Case{Dos(prog) + "\\tot.sh", "\"tot.sh\" durch Signal 9 (SIGKILL) beendet.\n" + kFinished},
           Case{Dos(prog) + "\\wie_crash.sh",
                "\"wie_crash.sh\" erfolgreich abgeschlossen (Exit-Code 139).\n" + kFinished},
           Case{Dos(root) + "\\fehlt\\drei.sh",
                "Fehler: Angegebenes Verzeichnis \"" + Dos(root) + "\\fehlt\\\" nicht gefunden!" + menu},
           Case{Dos(root) + "\\fehlt/drei.sh",
                "Fehler: Angegebenes Verzeichnis \"" + Dos(root) + "\\fehlt\" nicht gefunden!" + menu},
           Case{Dos(prog) + "\\nix.sh", "Fehler: Programm \"nix.sh\" nicht gefunden!" + menu},
           Case{Dos(prog) + "\\text.txt",
                "Fehler: \"text.txt\" nicht korrekt ausgeführt (Dos-Fehler 5)." + menu},
       }) {
    SCOPED_TRACE(c.Call);
    PtySession s(Call({c.Call}), {.Cwd = c.Call == "drei.sh" ? prog : start});
    if (c.Screen.ends_with(kAborted)) LeaveMenu(s, "x");
    EXPECT_EQ(s.WaitExit(), 0);
    EXPECT_EQ(s.Screen(), c.Screen);
  }
}

TEST_F(RunTest, LooksTheProgramUpInTheWorkingDirectoryAndReturns) {
  PtySession s(Call({Dos(work) + "/drei.sh"}), InStart());
  ASSERT_TRUE(s.WaitForText(kPrompt));
  char cwd[4096] = {};
  const ssize_t length = readlink(("/proc/" + std::to_string(s.Pid()) + "/cwd").c_str(), cwd, sizeof cwd - 1);
  EXPECT_EQ(std::string(cwd, length > 0 ? length : 0), work);
  EXPECT_EQ(s.Line(1), "Fehler: Programm \"drei.sh\" nicht gefunden!");
  LeaveMenu(s, "x");
}

TEST_F(RunTest, TellsWhenTheStartDirectoryIsGone) {
  PtySession s(Call({Dos(prog) + "\\weg.sh"}), InStart());
  EXPECT_EQ(s.WaitExit(), 0);
  EXPECT_EQ(s.Screen(), "\"weg.sh\" erfolgreich abgeschlossen.\nFehler: Rückkehr ins Verzeichnis \"" +
                            Dos(start) + "\" ging nicht.\n" + kFinished);
}

// From cron or a pipeline: the program still starts, the report goes to standard error, and the
// information menu waits for no key.
TEST_F(RunTest, WithoutTerminalStartsAndReportsOnStandardError) {
  {
    PtySession s(Call({Dos(prog) + "\\drei.sh"}), {.Cwd = start, .NoControllingTerminal = true});
    EXPECT_EQ(s.WaitExit(), 0);
    EXPECT_EQ(s.Output(), "\"drei.sh\" erfolgreich abgeschlossen (Exit-Code 3).\n" + kFinished + "\n");
  }
  {
    PtySession s(Call({Dos(prog) + "\\nix.sh"}), {.Cwd = start, .NoControllingTerminal = true});
    EXPECT_EQ(s.WaitExit(), 0);
    EXPECT_EQ(s.Output(), "Fehler: Programm \"nix.sh\" nicht gefunden!\n\n" + kAborted + "\n\n");
  }
  PtySession s(Call({Dos(prog) + "\\backup_all.sh", "eins"}), {.Cwd = start, .NoControllingTerminal = true});
  EXPECT_EQ(s.WaitExit(), 0);
  EXPECT_EQ(ReadFile(record), prog + "\neins\n");
}

// A name that code page 437 cannot spell is taken byte for byte; dropping what it lacks would
// start another program (x€/prog.sh would become x/prog.sh).
TEST_F(RunTest, NamesOutsideTheCodePageStartExactlyThatProgram) {
  struct Case {
    std::string Directory;  // below root; holds the program
    std::string Call;       // run from root
    std::string Shown;      // the program as the report names it
  };
  const std::string real = "#!/bin/sh\npwd > '" + record + "'\n";
  const std::string decoy = "#!/bin/sh\necho falsch > '" + record + "'\n";
  mkdir((root + "/x").c_str(), 0755);
  mkdir((root + "/bin").c_str(), 0755);
  WriteFile(root + "/x/prog.sh", decoy, 0755);
  WriteFile(root + "/bin/argv.sh", decoy, 0755);
  for (const Case& c : {Case{"x€", "x€/prog.sh", "prog.sh"},
                        Case{"bin", "bin\\argv😀.sh", "argv¿.sh"},
                        Case{"bin", "bin\\argv\xff.sh", "argv¿.sh"},
                        Case{"tab\tdir", "tab\tdir/prog.sh", "prog.sh"}}) {
    SCOPED_TRACE(c.Call);
    const std::string dir = root + "/" + c.Directory;
    mkdir(dir.c_str(), 0755);
    const std::size_t name = c.Call.find_last_of("\\/") + 1;
    WriteFile(c.Call.find('/') != std::string::npos ? dir + "/prog.sh" : dir + "/" + c.Call.substr(name), real,
              0755);
    PtySession s(Call({c.Call}), {.Cwd = root});
    EXPECT_EQ(s.WaitExit(), 0);
    EXPECT_EQ(ReadFile(record), (c.Directory == "bin" ? root + "/bin" : dir) + "\n");
    EXPECT_EQ(s.Screen(), "\"" + c.Shown + "\" erfolgreich abgeschlossen.\n" + kFinished);
    unlink(record.c_str());
  }
  // Missing, it is reported with its mark, and nothing starts.
  PtySession s(Call({"x€/fehlt€.sh"}), {.Cwd = root});
  ASSERT_TRUE(s.WaitForText(kPrompt));
  EXPECT_EQ(s.Line(1), "Fehler: Programm \"fehlt¿.sh\" nicht gefunden!");
  LeaveMenu(s, "x");
  EXPECT_FALSE(Exists(record));
}

// On this system every absolute path begins with `/`: such a call is a whole program path, never
// "working directory nothing, program opt/tools/p.sh" relative to where run was started.
TEST_F(RunTest, AbsoluteHostPathIsAWholeProgramPath) {
  const std::string planted = start + prog;
  std::system(("mkdir -p '" + planted + "'").c_str());
  WriteFile(planted + "/backup_all.sh", "#!/bin/sh\necho falsch > '" + record + "'\n", 0755);
  PtySession s(Call({prog + "/backup_all.sh", "eins"}), InStart());
  EXPECT_EQ(s.WaitExit(), 0);
  EXPECT_EQ(ReadFile(record), prog + "\neins\n");
  EXPECT_EQ(s.Screen(), "\"backup_all.sh\" erfolgreich abgeschlossen.\n" + kFinished);
}

// A child that leaves the alternate screen on, the cursor hidden and a colour set does not leave
// run's report there.
TEST_F(RunTest, ScreenModesAChildLeftOnAreResetBeforeTheReport) {
  WriteFile(prog + "/wirr.sh", "#!/bin/sh\nprintf '\\033[?1049h\\033[?25l\\033[31;44m\\033[?1000h\\033='\n", 0755);
  PtySession s(Call({Dos(prog) + "\\wirr.sh"}), InStart());
  EXPECT_EQ(s.WaitExit(), 0);
  EXPECT_FALSE(s.AltScreen());
  EXPECT_TRUE(s.CursorVisible());
  EXPECT_EQ(s.Screen(), "\"wirr.sh\" erfolgreich abgeschlossen.\n" + kFinished);
  const test_support::ScreenCell cell = s.Cell(2, 1);
  EXPECT_EQ(cell.Foreground, 7);
  EXPECT_EQ(cell.Background, 0);
  EXPECT_NE(s.Output().find("\x1b[?1000l"), std::string::npos);
}

// SIGTERM or SIGHUP to run while its child runs reach the child; run waits for it, reports, ends.
TEST_F(RunTest, TermAndHangupArePassedToTheChild) {
  const std::string ready = root + "/ready";
  for (const int signal : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal);
    const std::string name = signal == SIGTERM ? "TERM" : "HUP";
    WriteFile(prog + "/warte.sh",
              "#!/bin/sh\ntrap 'echo " + name + " > \"" + record + "\"; exit 7' " + name + "\ntouch '" + ready +
                  "'\nwhile :; do sleep 0.05; done\n",
              0755);
    PtySession s(Call({Dos(prog) + "\\warte.sh"}), InStart());
    for (int i = 0; i < 200 && !Exists(ready); ++i) s.Pump(25);
    ASSERT_TRUE(Exists(ready));
    kill(s.Pid(), signal);
    EXPECT_EQ(s.WaitExit(), 0);
    EXPECT_EQ(ReadFile(record), name + "\n");
    if (signal == SIGTERM) {
      EXPECT_EQ(s.Screen(), "\"warte.sh\" erfolgreich abgeschlossen (Exit-Code 7).\n" + kFinished);
    }
    unlink(ready.c_str());
    unlink(record.c_str());
  }
}

}  // namespace
