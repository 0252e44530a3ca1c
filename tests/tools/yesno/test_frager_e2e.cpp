// The real Frager in a pseudo-terminal: the question, the keys that answer it and those that do
// not, its two screens, and its independence from standard input and output.
#include <gtest/gtest.h>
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

const std::string kFrager = UMK_BIN_DIR "/Frager";
const std::string kScreenPrompt = " -- Anzeige beenden: bitte [Eingabe]-Taste drücken --";
const std::string kScreenEnd = "\"Frager\" mit Errorlevel 1 beendet.";

std::vector<std::string> Call(std::vector<std::string> parameters) {
  parameters.insert(parameters.begin(), kFrager);
  return parameters;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

int Columns(const std::string& utf8) {
  int columns = 0;
  for (unsigned char c : utf8) columns += (c & 0xC0) != 0x80;
  return columns;
}

TEST(Frager, QuestionWordsWithSingleBlanks) {
  struct Case {
    std::vector<std::string> Parameters;
    std::string Question;
  };
  for (const Case& c : {Case{{"Weiter", "mit", "Teil", "2?"}, "Weiter mit Teil 2? (J/N)?"},
                        Case{{"Weiter   mit   Teil 2?"}, "Weiter mit Teil 2? (J/N)?"},
                        Case{{"/HELP"}, "/HELP (J/N)?"},
                        Case{{"-?"}, "-? (J/N)?"},
                        Case{{"Weiter", "/?"}, "Weiter /? (J/N)?"},
                        Case{{"Größe", "ändern?"}, "Größe ändern? (J/N)?"}}) {
    SCOPED_TRACE(c.Question);
    PtySession s(Call(c.Parameters));
    ASSERT_TRUE(s.WaitForOutput("(J/N)? ")) << s.Screen();  // the prompt whole, with its blank
    EXPECT_EQ(s.Screen(), c.Question);
    int column = 0, row = 0;
    s.CursorPosition(column, row);
    EXPECT_EQ(column, Columns(c.Question) + 2);  // after the blank that ends the prompt
    s.Send("j");
    EXPECT_EQ(s.WaitExit(), 2);
  }
}

TEST(Frager, AnswersAndTheirExitCodes) {
  struct Case {
    std::string Keys;  // only the last answers: a key before it that did would change the end
    std::string Screen;
    int ExitCode;
    bool Bell;
  };
  const std::string q = "Weiter? (J/N)? ";
  for (const Case& c : {
           Case{"j", q + "J", 2, false},
           Case{"J", q + "J", 2, false},
           Case{"x1\rn", q + "N", 0, false},
           Case{"x1\rj", q + "J", 2, false},
           Case{"N", q + "N", 0, false},
           Case{"\x1b", q + "- Abbruch!", 1, true},
           Case{"\x03", q + "- Abbruch!", 1, true},
       }) {
    SCOPED_TRACE(c.Screen);
    PtySession s(Call({"Weiter?"}));
    ASSERT_TRUE(s.WaitForText("(J/N)?"));
    s.Send(c.Keys);
    EXPECT_EQ(s.WaitExit(), c.ExitCode);
    EXPECT_EQ(s.Screen(), c.Screen);
    int column = 0, row = 0;
    s.CursorPosition(column, row);
    EXPECT_EQ(row, 3);  // two line ends after the answer
    EXPECT_EQ(column, 1);
    EXPECT_EQ(s.Output().find('\a') != std::string::npos, c.Bell);
  }
}

TEST(Frager, FunctionKeysNeverAnswer) {
  // Their second half is a scan code: Alt-F3 has that of j, Alt-F7 that of n, F1 that of ';',
  // Ctrl-Left that of s, Up that of H.
  // The key after them answers, N or J: had one of them answered, the end would differ.
  for (const auto& [answer, exitCode] : {std::pair{"n", 0}, std::pair{"j", 2}}) {
    SCOPED_TRACE(answer);
    PtySession s(Call({"Weiter?"}));
    ASSERT_TRUE(s.WaitForText("(J/N)?"));
    for (const char* key : {"\x1b[1;3R", "\x1b[18;3~", "\x1bOP", "\x1b[1;5D", "\x1b[A"}) s.Send(key);
    s.Send(answer);
    EXPECT_EQ(s.WaitExit(), exitCode);
    EXPECT_EQ(s.Screen(), std::string("Weiter? (J/N)? ") + (exitCode == 2 ? "J" : "N"));
  }
}

TEST(Frager, UsageScreenWithoutQuestion) {
  PtySession s(Call({}));
  ASSERT_TRUE(s.WaitForText(kScreenPrompt));  // written last
  EXPECT_EQ(s.Line(1), "");
  EXPECT_EQ(s.Line(2), "\"Frager\" ist ein Hilfsprogramm für Batch-Files, das Ja-Nein-Fragen stellt und");
  EXPECT_EQ(s.Line(8), "[Beisp.bat]:   @echo off");
  EXPECT_EQ(s.Line(10), "               frager Nochmal grüßen");
  EXPECT_EQ(s.Line(12), "         {*}   if errorlevel==1 goto ende");
  EXPECT_EQ(s.Line(19), "die Errorlevel 2 (Ja), 1 (bei Abbruch durch [Esc]) oder 0 (Nein). Die mit {*}");
  EXPECT_EQ(s.Line(22), "");
  EXPECT_EQ(s.Line(23), kScreenPrompt);
  for (int column = 1; column <= 36; ++column) {
    const int expected = column <= 21 ? 15 : 7;  // the indent belongs to the white "frager"
    EXPECT_EQ(s.Cell(column, 10).Foreground, expected) << column;
    EXPECT_EQ(s.Cell(column, 10).Background, 0) << column;
  }
  s.Send("j");  // a line, not a key: j answers nothing here, it is echoed as the line's start
  EXPECT_TRUE(s.WaitForText(kScreenPrompt + " j")) << s.Screen();
  EXPECT_TRUE(s.Running());
  s.Send("\r");
  EXPECT_EQ(s.WaitExit(), 1);
  EXPECT_EQ(s.Line(23), kScreenEnd);
  EXPECT_EQ(s.Line(24), "");
  EXPECT_EQ(s.Line(22), "");
}

TEST(Frager, TermsScreenForTheThreeSwitches) {
  for (const std::vector<std::string>& parameters :
       {std::vector<std::string>{"/?"}, {"/h"}, {"/H", "und", "mehr"}, {"/? Frage"}}) {
    SCOPED_TRACE(parameters[0]);
    PtySession s(Call(parameters));
    ASSERT_TRUE(s.WaitForText(kScreenPrompt));  // written last
    EXPECT_EQ(s.Line(1), "");
    EXPECT_TRUE(s.Line(2).starts_with("\"Frager\" ist Freeware.")) << s.Line(2);
    for (int row : {3, 8, 10, 15, 21, 23}) EXPECT_EQ(s.Line(row), "") << row;
    EXPECT_EQ(s.Line(24), kScreenPrompt);
    s.Send("\r");
    EXPECT_EQ(s.WaitExit(), 1);
    EXPECT_EQ(s.Line(24), kScreenEnd);
    EXPECT_EQ(s.Line(23), "");
  }
}

TEST(Frager, RedirectionNeitherCatchesTheOutputNorAnswers) {
  const test_support::ScratchDir scratch;
  const std::string dir = scratch.HostPath;
  const std::string input = dir + "/answers.txt", output = dir + "/out.txt";
  std::ofstream(input) << "j\nJ\n\x1b\n";
  PtySession s(Call({"Weiter?"}), {.StdinPath = input, .StdoutPath = output});
  ASSERT_TRUE(s.WaitForText("(J/N)?"));
  s.Send("n");  // answers, where the file's j would have given 2 and its Esc 1
  EXPECT_EQ(s.WaitExit(), 0);
  EXPECT_EQ(s.Screen(), "Weiter? (J/N)? N");
  EXPECT_EQ(ReadFile(output), "");
}

TEST(Frager, WithoutTerminalNothingIsAnswered) {
  PtySession s(Call({"Weiter?"}), {.NoControllingTerminal = true});
  EXPECT_EQ(s.WaitExit(), 1);
  EXPECT_EQ(s.Output(), "Frager: kein Terminal vorhanden -- die Frage kann nicht gestellt werden.\n");
}

// Text from a file or a user becomes part of a question: nothing in it may move the cursor, rewrite
// the question or vanish. Control bytes show as their PC glyphs, characters the code page lacks as ¿.
TEST(Frager, QuestionTextNeitherActsNorVanishes) {
  struct Case {
    std::string Argument;
    std::string Question;
  };
  for (const Case& c : {Case{"Alles\rNichts\blöschen?", "Alles♪Nichts◘löschen? (J/N)?"},
                        Case{"Zeile\nzwei\x1b[2J\x07", "Zeile◙zwei←[2J• (J/N)?"},
                        Case{"Preis 5 € 😀", "Preis 5 ¿ ¿ (J/N)?"},
                        Case{"kaputt\xff\xfe!", "kaputt¿¿! (J/N)?"},
                        Case{"\x7f\x01", "⌂☺ (J/N)?"}}) {
    SCOPED_TRACE(c.Question);
    PtySession s(Call({c.Argument}));
    ASSERT_TRUE(s.WaitForOutput("(J/N)? ")) << s.Screen();  // the prompt whole, with its blank
    EXPECT_EQ(s.Screen(), c.Question);
    int column = 0, row = 0;
    s.CursorPosition(column, row);
    EXPECT_EQ(row, 1);
    EXPECT_EQ(column, Columns(c.Question) + 2);
    EXPECT_EQ(s.Output().find('\a'), std::string::npos);
    s.Send("j");
    EXPECT_EQ(s.WaitExit(), 2);
  }
}

// A script that tests "errorlevel 2 or more" must not take a killed Frager for a J.
TEST(Frager, SignalsEndItAsAnAbort) {
  for (const int signal : {SIGTERM, SIGHUP, SIGINT}) {
    SCOPED_TRACE(signal);
    PtySession s(Call({"Weiter?"}));
    ASSERT_TRUE(s.WaitForText("(J/N)?"));  // the signals' handlers come before the question
    kill(s.Pid(), signal);
    EXPECT_EQ(s.WaitExit(), 1);
  }
  // On a screen of its own as well.
  PtySession s(Call({}));
  ASSERT_TRUE(s.WaitForText(kScreenPrompt));
  kill(s.Pid(), SIGTERM);
  EXPECT_EQ(s.WaitExit(), 1);
}

}  // namespace
