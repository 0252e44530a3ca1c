// What listing a large directory costs: the file dialog opened on a directory of 100,000 matching
// files and closed with Esc at once, against `ls` listing the same directory (both sort the names)
// and `ls -l` (which, like the dialog's file layer, asks every entry for its status).
// The dialog must stay under half a second.
//
// The second figure is the viewer on a 1 GiB text against the same viewer on a text of 300 short
// lines: it reads only the 200 lines it shows, so the two should take about as long.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "converter/viewer.h"
#include "platform/dos_path.h"
#include "platform/headless.h"
#include "platform/key_decoder.h"
#include "platform/keyboard.h"
#include "platform/video.h"
#include "tui/file_dialog.h"
#include "tui/menus.h"
#include "tui/screen.h"

namespace {

constexpr int kFiles = 100'000;
constexpr double kLimitSeconds = 0.5;

double Seconds(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

template <typename Work>
double Time(Work work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return Seconds(std::chrono::steady_clock::now() - start);
}

std::string MakeDirectory(const char* pattern) {
  std::string name = pattern;
  if (mkdtemp(name.data()) == nullptr) {
    std::perror("mkdtemp");
    std::exit(1);
  }
  return name;
}

void WriteFile(const std::string& path, const std::string& bytes) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0 || write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
    std::perror(path.c_str());
    std::exit(1);
  }
  close(fd);
}

std::string DosName(const std::string& host) {
  std::string dos;
  if (!platform::dos::DosPathOfHost(host, dos)) {
    std::fprintf(stderr, "%s has no DOS name\n", host.c_str());
    std::exit(1);
  }
  return dos;
}

void BenchDialog() {
  const std::string directory = MakeDirectory("/tmp/fdbenchXXXXXX");
  for (int i = 0; i < kFiles; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "/b%06d.txt", (i * 7919) % kFiles);  // not in order
    WriteFile(directory + name, "");
  }
  platform::HeadlessDevice device;
  platform::AttachDevice(&device);
  device.Key(platform::keys::kEsc);
  tui::FileMask = "*.txt";
  const std::string dos = DosName(directory);
  std::string result;
  const double dialog = Time([&] { result = tui::FileDialog("Text", dos); });
  auto run = [](const std::string& command) {
    return Time([&] {
      if (std::system(command.c_str()) != 0) std::fprintf(stderr, "%s failed\n", command.c_str());
    });
  };
  const double ls = run("ls " + directory + " > /dev/null");
  const double lsLong = run("ls -l " + directory + " > /dev/null");
  platform::AttachDevice(nullptr);
  std::printf("file dialog on %d matching files: %.3f s (limit %.1f s: %s)\n", kFiles, dialog,
              kLimitSeconds, dialog < kLimitSeconds ? "kept" : "EXCEEDED");
  std::printf("ls on the same directory:          %.3f s (dialog/ls %.1f)\n", ls, dialog / ls);
  std::printf("ls -l on the same directory:       %.3f s (dialog/ls -l %.2f)\n", lsLong, dialog / lsLong);
  if (result != tui::kFileDialogCancelled) std::printf("unexpected dialog result\n");
  std::filesystem::remove_all(directory);
}

double ViewOnce(const std::string& dosName) {
  platform::HeadlessDevice device;
  platform::AttachDevice(&device);
  device.Key(platform::keys::kEsc);
  const double seconds = Time([&] { converter::ViewerDialog(dosName); });
  platform::AttachDevice(nullptr);
  return seconds;
}

void BenchViewer() {
  const std::string directory = MakeDirectory("/tmp/vwbenchXXXXXX");
  std::string lines;
  for (int i = 0; i < 300; ++i) lines += "Zeile " + std::to_string(i) + " mit etwas Text darin\r\n";
  WriteFile(directory + "/klein.txt", lines);
  // The large text: the same lines, then text up to 1 GiB (a hole, which costs no disk).
  WriteFile(directory + "/gross.txt", lines);
  if (truncate((directory + "/gross.txt").c_str(), 1LL << 30) != 0) std::perror("truncate");
  tui::StatusRow = 25;
  tui::MenuBarRow = 2;
  const double small = ViewOnce(DosName(directory) + "\\klein.txt");
  const double large = ViewOnce(DosName(directory) + "\\gross.txt");
  std::printf("viewer on 1 GiB: %.4f s, on 300 lines: %.4f s (ratio %.2f)\n", large, small,
              large / small);
  std::filesystem::remove_all(directory);
}

}  // namespace

int main() {
  BenchDialog();
  BenchViewer();
  return 0;
}
