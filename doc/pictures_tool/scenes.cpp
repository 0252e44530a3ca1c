/*
 * Each picture comes from a real run of the converter in a forked child, driven by queued keys on
 * a headless device. Shoot takes the lock, lays out the example texts, forks, and reads one frame
 * from a pipe. The child sets up its surroundings, queues the scene's keys and enters the
 * converter, which never returns; the handler for the used-up script picks the frame, sends it and
 * ends the child. The child's exit code tells the parent what went wrong, and ChildFailure turns
 * it into words.
 */
#include "doc/pictures_tool/scenes.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "converter/settings.h"
#include "converter/startup.h"
#include "platform/cp437.h"
#include "platform/device.h"
#include "platform/dos_path.h"
#include "platform/keyboard.h"
#include "platform/mouse.h"

namespace pictures {
namespace {

namespace keys = platform::keys;

// These three are built in this order because the later paths derive from the first. Shoot deletes
// the whole tree under the root after each scene, so nothing worth keeping may be placed there.
const std::filesystem::path kSceneRoot = "/tmp/umkodier-bilder";
const std::filesystem::path kTexts = kSceneRoot / "Texte";
const std::filesystem::path kShellScript = kSceneRoot / "dos-fenster.sh";

// A person's pause after each key: a pull-down drops a key that waits when it opens.
void Press(platform::HeadlessDevice& device, std::uint16_t word) {
  device.Key(word);
  device.Wait(100);
}
void PressAlt(platform::HeadlessDevice& device, char letter) {
  device.Alt(letter);
  device.Wait(100);
}
void CloseAboutBox(platform::HeadlessDevice& device) { Press(device, keys::kEnter); }

void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The example texts, in code page 437 as a DOS editor left them.
void LayOutTexts() {
  // Errors are ignored only for the removal, since usually there is nothing to remove. The tree is
  // cleared first so that leftovers of an interrupted run cannot show up in a file list. Creating
  // "Archiv" also creates its parents, and that call throws when it fails.
  std::error_code ignored;
  std::filesystem::remove_all(kSceneRoot, ignored);
  std::filesystem::create_directories(kTexts / "Archiv");
  WriteFile(kTexts / "Brief.txt", platform::Utf8ToCp437("Liebe Jürgen,\r\nviele Grüße aus München!\r\n"
                                                        "Die Bücher für Günter und Käthe sind unterwegs.\r\n"));
  WriteFile(kTexts / "Einkauf.txt", platform::Utf8ToCp437("Äpfel, Möhren, Süßkartoffeln\r\n"));
  WriteFile(kTexts / "Notizen.txt", "Termine im Mai\r\n");
  WriteFile(kShellScript, "#!/bin/sh\necho '$ ls'\nLC_ALL=C ls\necho '$ exit'\n");
  chmod(kShellScript.c_str(), 0755);
}

// The cells are strung together without row breaks, so the text must stand within one row of the
// screen to be found. It is converted to code page 437 first because the cells hold those bytes.
bool Shows(const platform::VideoFrame& frame, const std::string& text) {
  std::string screen;
  for (const platform::Cell& cell : frame.Cells) screen += static_cast<char>(cell.Character);
  return screen.find(platform::Utf8ToCp437(text)) != std::string::npos;
}

// A write to a pipe may take only part of the data, so the loop goes on from where the last one
// stopped. Zero or an error counts as failure.
bool WriteAll(int fd, const void* data, std::size_t size) {
  const char* bytes = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t written = write(fd, bytes, size);
    if (written <= 0) return false;
    bytes += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

// In the child: runs the converter until the script is used up, sends the frame up the pipe.
[[noreturn]] void PlayInChild(const Scene& scene, int pipeOut) {
  // SIGALRM is left at its default action, so it kills the child; the parent then sees a signal
  // instead of an exit code.
  alarm(20);  // a scene that never ends its wait must not hang the build
  if (chdir(kTexts.c_str()) != 0) _exit(3);
  platform::dos::ResetCurrentDirectories();
  setenv("COMSPEC", kShellScript.c_str(), 1);
  setenv("ENV", "", 1);
  unsetenv("NO_COLOR");
  std::string dosRoot;
  if (!platform::dos::DosPathOfHost(kSceneRoot.string(), dosRoot)) _exit(4);
  converter::SettingsDirectory = dosRoot + "\\";

  // Static, so the handler below can use the device without capturing it, and it stays alive for
  // as long as the child runs.
  static platform::HeadlessDevice device;
  platform::ResetVideo();
  platform::ResetKeyboard();
  platform::ResetMouse();
  device.KeepFrames(true);  // the window may be gone again when the script is used up
  platform::AttachDevice(&device);
  converter::EndProcess = [](int, std::string_view) { _exit(5); };  // a script that ended the program
  // The handler must leave through _exit: the child holds a copy of the parent's unwritten stdio
  // buffers, and a normal exit would print that output a second time.
  device.OnExhausted([&scene, pipeOut] {
    device.Present(platform::Video());
    const platform::VideoFrame* picture = &device.Screen();
    if (!scene.LastFrameShowing.empty()) {
      picture = nullptr;
      // Searched from the newest frame back, so the picture is the last one that showed the text,
      // with the window as complete as it got.
      for (auto frame = device.Frames().rbegin(); frame != device.Frames().rend() && !picture; ++frame)
        if (Shows(*frame, scene.LastFrameShowing)) picture = &*frame;
      if (!picture) _exit(6);
    }
    // The frame crosses the pipe as raw memory. Both ends are the same program, so size and layout
    // agree, but this holds only while VideoFrame keeps its data in itself and not behind
    // pointers.
    _exit(WriteAll(pipeOut, picture, sizeof *picture) ? 0 : 7);
  });
  // The script runs to its end before the converter starts, so it can only queue input and cannot
  // react to what the screen shows.
  scene.Script(device);
  converter::RunConverter({});
}

// The numbers match the _exit calls in PlayInChild and must be changed together with them. Code 7,
// a failed write to the pipe, has no text of its own and is reported as "exit code 7".
std::string ChildFailure(int status) {
  if (WIFSIGNALED(status)) return "ended by signal " + std::to_string(WTERMSIG(status));
  switch (WEXITSTATUS(status)) {
    case 3: return "cannot enter " + kTexts.string();
    case 4: return kSceneRoot.string() + " has no DOS name";
    case 5: return "the script ended the program";
    case 6: return "no frame showed the expected window";
    default: return "exit code " + std::to_string(WEXITSTATUS(status));
  }
}

}  // namespace

const std::vector<Scene>& Scenes() {
  static const std::vector<Scene> scenes = {
      {"hauptmenue", "Das Hauptmenü mit geöffnetem Menü Konvertieren",
       [](platform::HeadlessDevice& d) {
         CloseAboutBox(d);
         PressAlt(d, 'k');
       },
       ""},
      {"dateiauswahl", "Die Dateiauswahl (F3)",
       [](platform::HeadlessDevice& d) {
         CloseAboutBox(d);
         Press(d, keys::F(3));
         Press(d, keys::kTab);  // into the list: its first entry is taken into the name field
       },
       ""},
      {"bericht", "Der Bericht nach dem Wandeln ASCII -> ANSI (F6)",
       [](platform::HeadlessDevice& d) {
         CloseAboutBox(d);
         Press(d, keys::F(3));
         Press(d, keys::kTab);
         Press(d, keys::kEnter);
         Press(d, keys::F(6));
       },
       ""},
      {"hilfe", "Die Hilfe zur Bedienung (F1)",
       [](platform::HeadlessDevice& d) {
         CloseAboutBox(d);
         Press(d, keys::F(1));
       },
       ""},
      {"dos-shell", "Das DOS-Fenster (Datei, DOS-Shell)",
       [](platform::HeadlessDevice& d) {
         CloseAboutBox(d);
         PressAlt(d, 'd');
         d.Type("s");
       },
       "DOS-Fenster"},
  };
  return scenes;
}

std::optional<platform::VideoFrame> Shoot(const Scene& scene, std::string& error) {
  std::error_code ignored;
  // The lock file lies beside the scene directory, not in it, because the directory is deleted
  // while the lock is held. Close-on-exec keeps programs started by the converter from inheriting
  // the descriptor and holding the lock longer.
  const int lock = open((kSceneRoot.string() + ".lock").c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0666);
  if (lock < 0 || flock(lock, LOCK_EX) != 0) {
    error = "cannot lock " + kSceneRoot.string() + ".lock: " + std::strerror(errno);
    if (lock >= 0) close(lock);
    return std::nullopt;
  }
  LayOutTexts();
  int fds[2];
  if (pipe(fds) != 0) {
    error = std::string("pipe: ") + std::strerror(errno);
    std::filesystem::remove_all(kSceneRoot, ignored);
    close(lock);
    return std::nullopt;
  }
  const pid_t child = fork();
  if (child == 0) {
    close(fds[0]);
    PlayInChild(scene, fds[1]);
  }
  // The parent must give up its copy of the write end, or read would never report the end of the
  // data when the child dies without sending a frame. After a failed fork it also makes the loop
  // below end at once.
  close(fds[1]);
  platform::VideoFrame frame;
  std::size_t got = 0;
  char* into = reinterpret_cast<char*>(&frame);
  // Reading comes before waitpid: a frame larger than the pipe's buffer would block the child in
  // write, and both processes would wait for each other.
  while (got < sizeof frame) {
    const ssize_t n = read(fds[0], into + got, sizeof frame - got);
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  close(fds[0]);
  int status = 0;
  if (child > 0) waitpid(child, &status, 0);
  std::filesystem::remove_all(kSceneRoot, ignored);  // the lock file beside it stays for the next run
  close(lock);
  // A picture counts only if the frame is complete and the child exited with 0; a partly filled
  // frame is never handed out.
  if (child < 0 || got != sizeof frame || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    error = "scene " + scene.Name + ": " + (child < 0 ? std::string("fork failed") : ChildFailure(status));
    return std::nullopt;
  }
  return frame;
}

}  // namespace pictures
