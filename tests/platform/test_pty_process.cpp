// A child in a pseudo-terminal: start errors as DOS numbers, its output and input, its exit word.
#include "platform/pty_process.h"
#include "support/scratch_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

using namespace platform::dos;

class PtyProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    directory = scratch.HostPath;
  }

  std::string File(const std::string& name, const std::string& text, mode_t mode) {
    const auto path = directory / name;
    std::ofstream(path) << text;
    chmod(path.c_str(), mode);
    return path.string();
  }
  // Everything the child writes until its side closes.
  static std::string OutputUntilEnd(PtyChild& child) {
    std::string out;
    while (ReadPtyOutput(child, out)) WaitPtyOutput(child, 100);
    return out;
  }

  test_support::ScratchDir scratch;
  std::filesystem::path directory;
};

TEST_F(PtyProcessTest, StartFailuresComeBackAsDosErrors) {
  const struct {
    std::string Path;
    ErrorNumber Error;
  } cases[] = {
      {(directory / "missing").string(), kFileNotFound},
      {File("plain.sh", "#!/bin/sh\necho x\n", 0644), kAccessDenied},
      {File("junk.com", std::string("\x01\x02\x03 no program", 14), 0755), kBadFormat},
      {directory.string(), kAccessDenied},
  };
  for (const auto& c : cases) {
    PtyChild child;
    EXPECT_EQ(StartInPty(c.Path, {}, 80, 25, child), c.Error) << c.Path;
    EXPECT_EQ(child.MasterFd, -1);
    EXPECT_EQ(child.Pid, -1);
    EXPECT_EQ(FinishPty(child), 0);  // nothing to wait for
  }
}

TEST_F(PtyProcessTest, OutputInputAndTheExitWord) {
  const std::string script = File("ask.sh", "#!/bin/sh\necho \"args:$#:$1\"\nread answer\necho \"<$answer>\"\nexit 3\n", 0755);
  PtyChild child;
  ASSERT_EQ(StartInPty(script, {"a b"}, 40, 5, child), kOk);
  // The answer is typed once the question is out, so the echo cannot come before it.
  std::string out;
  while (out.find('\n') == std::string::npos && ReadPtyOutput(child, out)) WaitPtyOutput(child, 100);
  WritePtyInput(child, "ja\r");
  out += OutputUntilEnd(child);
  // The pty's line discipline: CR typed becomes a line end, echoed; output lines end in CR LF.
  EXPECT_EQ(out, "args:1:a b\r\nja\r\n<ja>\r\n");
  EXPECT_EQ(FinishPty(child), 3);
}

TEST_F(PtyProcessTest, TheChildStartsWithDefaultSignalsWhateverTheCallerIgnores) {
  struct sigaction ignore {}, kept {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGINT, &ignore, &kept);
  const std::string script = File("int.sh", "#!/bin/sh\nkill -INT $$\necho survived\n", 0755);
  PtyChild child;
  const ErrorNumber error = StartInPty(script, {}, 80, 25, child);
  sigaction(SIGINT, &kept, nullptr);
  ASSERT_EQ(error, kOk);
  EXPECT_EQ(OutputUntilEnd(child), "");
  EXPECT_EQ(FinishPty(child), 0x100 | SIGINT);
}

TEST_F(PtyProcessTest, EndedIsSeenWithoutWaitingAndTheWordStays) {
  const std::string script = File("quick.sh", "#!/bin/sh\nexit 7\n", 0755);
  PtyChild child;
  ASSERT_EQ(StartInPty(script, {}, 80, 25, child), kOk);
  OutputUntilEnd(child);
  while (!PtyChildEnded(child)) WaitPtyOutput(child, 10);
  EXPECT_EQ(child.ExitWord, 7);
  EXPECT_EQ(FinishPty(child), 7);
}

}  // namespace
