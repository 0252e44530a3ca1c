/*
 * Starts real programs, the shell and small scratch files, through Exec and ExecArguments and
 * checks how their ends are told. A return value says only whether the start worked; how the child
 * ended is fetched afterwards with TakeExitWord, which clears the word as it reads it. Paths go in
 * as DOS or host paths. The last test changes the process environment and puts it back.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/device.h"
#include "platform/dos_path.h"
#include "platform/headless.h"
#include "platform/process.h"
#include "support/scratch_dir.h"

namespace platform::dos {
namespace {

namespace fs = std::filesystem;

TEST(CommandTailTest, SplitsAtBlanksWithQuotesGrouping) {
  using Args = std::vector<std::string>;
  // Quotes may open inside a word: a"b c"d is the single argument ab cd. An empty pair still
  // counts as an argument, and an unclosed quote runs to the end of the tail.
  const struct {
    std::string Tail;
    Args Arguments;
  } cases[] = {
      {"", Args{}},
      {"   ", Args{}},
      {" /l1", Args{"/l1"}},
      {"a  b\tc", Args{"a", "b", "c"}},
      {"\"Mein Brief.txt\" -x", Args{"Mein Brief.txt", "-x"}},
      {"a\"b c\"d", Args{"ab cd"}},
      {"\"\" x", Args{"", "x"}},
      {"\"offen bis zum Ende", Args{"offen bis zum Ende"}},
  };
  for (const auto& c : cases) EXPECT_EQ(SplitCommandTail(c.Tail), c.Arguments) << c.Tail;
}

class ExecTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = scratch_.HostPath;
    // The word outlives a test, so one left over is thrown away here.
    TakeExitWord();
  }
  std::string Script(const std::string& name, const std::string& text, mode_t mode) {
    const std::string path = root_ + "/" + name;
    // The temporary stream closes at the end of this statement, so the text is complete before the
    // file is started.
    std::ofstream(path) << text;
    chmod(path.c_str(), mode);
    std::string dos;
    EXPECT_TRUE(DosPathOfHost(path, dos));
    return dos;
  }
  test_support::ScratchDir scratch_;
  std::string root_;
};

TEST_F(ExecTest, ExitWordsForNormalEndsAndSignals) {
  // The low byte holds the exit code, so 300 becomes 44; an end by signal sets 0x0100 and puts the
  // signal number below it.
  const struct {
    std::string Tail;
    std::uint16_t Word;
  } cases[] = {
      {"-c \"exit 0\"", 0x0000},
      {"-c \"exit 3\"", 0x0003},
      {"-c \"exit 300\"", 300 & 0xFF},
      {"-c \"kill -KILL $$\"", 0x0100 | SIGKILL},
      {"-c \"kill -TERM $$\"", 0x0100 | SIGTERM},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(Exec("/bin/sh", c.Tail), kOk) << c.Tail;
    EXPECT_EQ(TakeExitWord(), c.Word) << c.Tail;
    EXPECT_EQ(TakeExitWord(), 0) << "readable once";
  }
}

TEST_F(ExecTest, ChildGetsDefaultSignalsArgumentsAndEnvironment) {
  // An ignored SIGTERM would be inherited through exec; the child must not keep it.
  struct sigaction ignore {}, saved {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGTERM, &ignore, &saved);
  // The exit code 7 is reached only if the child still ignores SIGTERM.
  EXPECT_EQ(Exec("/bin/sh", "-c \"kill -TERM $$; exit 7\""), kOk);
  sigaction(SIGTERM, &saved, nullptr);
  EXPECT_EQ(TakeExitWord(), 0x0100 | SIGTERM);

  setenv("UMK_EXEC_PROBE", "da", 1);
  const std::string out = root_ + "/out.txt";
  // The argument "sh" becomes $0, so the two under test are $1 and $2; the empty one must arrive
  // as an argument of its own.
  ASSERT_EQ(ExecArguments("/bin/sh", {"-c", "printf '%s|%s|%s' \"$1\" \"$2\" \"$UMK_EXEC_PROBE\" > " + out,
                                      "sh", "zwei Worte", ""}),
            kOk);
  unsetenv("UMK_EXEC_PROBE");
  std::ifstream written(out);
  std::string text;
  std::getline(written, text);
  EXPECT_EQ(text, "zwei Worte||da");
}

TEST_F(ExecTest, StartFailuresGiveDosErrors) {
  const std::string notExecutable = Script("nicht.sh", "#!/bin/sh\nexit 0\n", 0644);
  // Executable by its mode, but neither a binary the system knows nor a script with an interpreter
  // line.
  const std::string noFormat = Script("kaputt.exe", "\x01\x02 kein Programm", 0755);
  const struct {
    std::string Program;
    ErrorNumber Error;
  } cases[] = {
      {"C:\\gibt\\es\\nicht.exe", kFileNotFound},
      {notExecutable, kAccessDenied},
      {noFormat, kBadFormat},
      {"D:\\skat.exe", kInvalidDrive},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Exec(c.Program, ""), c.Error) << c.Program;
    // A failed start leaves no word behind.
    EXPECT_EQ(TakeExitWord(), 0) << c.Program;
  }
}

TEST_F(ExecTest, TheDeviceIsHandedOverAroundTheChild) {
  HeadlessDevice device;
  AttachDevice(&device);
  // Counted after attaching, so only what Exec adds is compared.
  const int before = device.Suspends();
  EXPECT_EQ(Exec("/bin/sh", "-c true"), kOk);
  EXPECT_EQ(device.Suspends(), before + 1);
  // The device is a local, so it is detached before it goes out of scope.
  AttachDevice(nullptr);
}

TEST(EnvironmentTest, CommandInterpreterAndSearchPath) {
  const char* savedComspec = std::getenv("COMSPEC");
  // Copied, because later setenv and unsetenv calls may invalidate the pointer getenv gave.
  const std::string comspec = savedComspec ? savedComspec : "";
  const char* savedPath = std::getenv("PATH");
  const std::string path = savedPath ? savedPath : "";

  unsetenv("COMSPEC");
  EXPECT_EQ(CommandInterpreter(), "/bin/sh");
  EXPECT_EQ(GetEnvironment("COMSPEC"), "");
  setenv("COMSPEC", "/bin/bash", 1);
  EXPECT_EQ(CommandInterpreter(), "/bin/bash");
  // The double and the trailing colon make empty entries, which the result must leave out.
  setenv("PATH", "/usr/bin::/bin:", 1);
  EXPECT_EQ(SearchPath(), (std::vector<std::string>{"/usr/bin", "/bin"}));

  if (savedComspec) setenv("COMSPEC", comspec.c_str(), 1); else unsetenv("COMSPEC");
  setenv("PATH", path.c_str(), 1);
}

}  // namespace
}  // namespace platform::dos
