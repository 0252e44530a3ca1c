// What listing a large directory costs: the file dialog opened with the mask *.txt on a directory
// of 10,000, 100,000 and 1,000,000 matching files (and a few others and subdirectories), closed
// with Esc at once, against `find DIR -maxdepth 1` (the bare listing, unsorted) and
// `LC_ALL=C ls DIR > /dev/null`, which lists, sorts in the same byte order and writes every name
// (the dialog also reads each entry's stored attribute and draws the lists). `ls -l` (which reads
// every inode as well) is shown beside them.
// Every side is a process of its own, timed from fork to exit; the directories lie on tmpfs
// (/dev/shm), so neither side waits for a disk, and the first listing of each size is made before
// the rounds so that every side finds the directory in the cache. At least five rounds, the order
// alternating, the medians of the per-round ratios. Peak memory is each child's ru_maxrss; the
// dialog's child also reports its resident memory before the dialog, after Esc, and after a second
// dialog (F3 again) and Esc.
//
// Then a keystroke in a list of 1,000,000 entries (the key applied and the list drawn, as the
// dialog runner does): Down and Up at the bottom and End from the top, each against Down at the
// top, the median per-round ratio: a list that walked from its first node for every key would
// cost a million steps for each of them.
//
// The last figure is the viewer on a 1 GiB text against the same viewer on a text of 300 short
// lines: it reads only the 200 lines it shows, so the two should take about as long.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/timed_child.h"
#include "converter/viewer.h"
#include "platform/dos_path.h"
#include "platform/headless.h"
#include "platform/key_decoder.h"
#include "platform/keyboard.h"
#include "platform/video.h"
#include "tui/colours.h"
#include "tui/controls.h"
#include "tui/dialog.h"
#include "tui/file_dialog.h"
#include "tui/input.h"
#include "tui/menus.h"
#include "tui/screen.h"

namespace {

double Seconds(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

template <typename Work>
double Time(Work work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return Seconds(std::chrono::steady_clock::now() - start);
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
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

// The anonymous resident memory (heap, stacks): what a dialog could keep. The program's own code
// pages that the dialog brought in (file-backed) are not counted.
long ResidentKib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("RssAnon:", 0) == 0) return std::atol(line.c_str() + 8);
  return -1;
}

// The dialog's child: one dialog (two with "twice"), Esc each time; prints the resident memory
// before, after the first and after the second.
int DialogOnly(const char* dosDirectory, bool twice) {
  platform::HeadlessDevice device;
  platform::AttachDevice(&device);
  tui::FileMask = "*.txt";
  const long before = ResidentKib();
  device.Key(platform::keys::kEsc);
  if (tui::FileDialog("Text", dosDirectory) != tui::kFileDialogCancelled) return 2;
  const long afterFirst = ResidentKib();
  long afterSecond = afterFirst;
  if (twice) {
    device.Key(platform::keys::kEsc);
    if (tui::FileDialog("Text", dosDirectory) != tui::kFileDialogCancelled) return 2;
    afterSecond = ResidentKib();
  }
  platform::AttachDevice(nullptr);
  std::printf("%ld %ld %ld\n", before, afterFirst, afterSecond);
  return 0;
}

struct ChildRun : bench::TimedRun {
  std::string Output;
};

// Runs `argv` with its standard output in a file read back afterwards (or /dev/null).
ChildRun RunChild(const std::vector<std::string>& argv, const std::string& outputFile,
                  bool keepOutput) {
  ChildRun run;
  static_cast<bench::TimedRun&>(run) = bench::RunTimed(argv, "", keepOutput ? outputFile : "/dev/null", true);
  if (keepOutput) {
    std::ifstream in(outputFile);
    std::getline(in, run.Output);
  }
  return run;
}

// A directory of `files` matching names (not created in order), a hundredth as many others and
// a few subdirectories.
void FillDirectory(const std::string& directory, int files) {
  for (int i = 0; i < files; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "/b%07d.txt", static_cast<int>((i * 7919LL) % files));
    WriteFile(directory + name, "");
  }
  for (int i = 0; i < files / 100; ++i) WriteFile(directory + "/anders" + std::to_string(i) + ".doc", "");
  for (int i = 0; i < 20; ++i) std::filesystem::create_directory(directory + "/unter" + std::to_string(i));
}

bool BenchDialog(const std::string& self, int files, int rounds) {
  const std::string directory = MakeDirectory("/dev/shm/fdbenchXXXXXX");
  FillDirectory(directory, files);
  const std::string dos = DosName(directory);
  const std::string report = directory + ".report";
  enum { kOurs, kFind, kLs, kLsLong, kSides };
  const char* names[kSides] = {"file dialog", "find", "ls", "ls -l"};
  auto runSide = [&](int side, bool twice) {
    if (side == kOurs)
      return RunChild({self, twice ? "--dialog-twice" : "--dialog", dos}, report, true);
    if (side == kFind) return RunChild({"find", directory, "-maxdepth", "1"}, "", false);
    if (side == kLs) return RunChild({"ls", directory}, "", false);
    return RunChild({"ls", "-l", directory}, "", false);
  };
  for (int side = 0; side < kSides; ++side) runSide(side, false);  // everything in the cache
  std::array<std::vector<double>, kSides> seconds, ratios;
  std::array<long, kSides> peak{};
  bool ok = true;
  for (int round = 0; round < rounds; ++round) {
    std::array<double, kSides> time{};
    for (int k = 0; k < kSides; ++k) {
      const int side = round % 2 ? kSides - 1 - k : k;
      const ChildRun run = runSide(side, false);
      ok = ok && run.Ok;
      time[side] = run.Seconds;
      peak[side] = std::max(peak[side], run.PeakKib);
    }
    for (int side = 0; side < kSides; ++side) {
      seconds[side].push_back(time[side]);
      ratios[side].push_back(time[kOurs] / time[side]);
    }
  }
  const ChildRun twice = runSide(kOurs, true);
  long before = 0, afterFirst = 0, afterSecond = 0;
  ok = ok && twice.Ok &&
       std::sscanf(twice.Output.c_str(), "%ld %ld %ld", &before, &afterFirst, &afterSecond) == 3;
  std::printf("file dialog on %d matching files, %d rounds:\n", files, rounds);
  for (int side = 0; side < kSides; ++side) {
    std::printf("  %-12s %8.4f s  peak %7.1f MiB", names[side], Median(seconds[side]),
                peak[side] / 1024.0);
    if (side != kOurs) std::printf("   dialog/%s %.2f", names[side], Median(ratios[side]));
    std::printf("\n");
  }
  // The goals: the dialog costs at most a tenth more than find's bare listing, a fifth less than
  // ls's sorted one, and no more memory at its peak than ls.
  const double byFind = Median(ratios[kFind]), byLs = Median(ratios[kLs]);
  std::printf("  goal: at most 1.1x find -> %.2fx (%s); at most 0.8x ls -> %.2fx (%s); peak at most ls's -> "
              "%.1f / %.1f MiB (%s)\n",
              byFind, byFind <= 1.1 ? "met" : "missed", byLs, byLs <= 0.8 ? "met" : "missed", peak[kOurs] / 1024.0,
              peak[kLs] / 1024.0, peak[kOurs] <= peak[kLs] ? "met" : "missed");
  std::printf("  anonymous resident memory before the dialog %.1f MiB, after Esc %.1f MiB, after a second dialog "
              "and Esc %.1f MiB (goal: memory returned: %s)\n",
              before / 1024.0, afterFirst / 1024.0, afterSecond / 1024.0,
              afterFirst - before <= 1024 && afterSecond - before <= 1024 ? "met" : "missed");
  if (!ok) std::printf("  A RUN FAILED\n");
  std::filesystem::remove_all(directory);
  std::filesystem::remove(report);
  return ok;
}

// One key in the list box as the runner handles it: applied, then the list drawn anew.
double KeyAt(tui::Control& list, std::int32_t selected, const tui::KeyString& key, int presses) {
  return Time([&] {
    for (int i = 0; i < presses; ++i) {
      list.Selected = selected;
      list.Top = std::max(1, selected - list.Height + 1);
      list.Bottom = list.Top + list.Height - 1;
      std::string pressed = key;
      tui::MoveListKey(list, pressed);
      tui::DrawListItems(list, tui::fieldFocused);
    }
  }) / presses;
}

void BenchListKeys() {
  constexpr int kEntries = 1'000'000, kPresses = 200, kRounds = 7;
  platform::HeadlessDevice device;
  platform::AttachDevice(&device);
  tui::TextNode *first = nullptr, *last = nullptr;
  for (int i = 1; i <= kEntries; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "b%07d.txt", i);
    tui::TextListAppend(first, last, name);
  }
  tui::Control list;
  list.Kind = tui::ckList;
  list.X = 2;
  list.Y = 2;
  list.Width = 12;
  list.Height = 13;
  list.Items = first;
  tui::SetUpListBox(list);
  // Each key against Down at the top, the key that costs least wherever a list is kept.
  struct Key {
    const char* Name;
    std::int32_t Selected;
    tui::KeyString Key;
  } keys[] = {{"Down at the bottom", kEntries - 1, tui::kDownKey},
              {"End from the top", 1, tui::kEndKey},
              {"Up at the bottom", kEntries, tui::kUpKey}};
  for (const Key& key : keys) {
    std::vector<double> top, other, ratios;
    for (int round = 0; round < kRounds; ++round) {
      double t, o;
      if (round % 2) {
        o = KeyAt(list, key.Selected, key.Key, kPresses);
        t = KeyAt(list, 1, tui::kDownKey, kPresses);
      } else {
        t = KeyAt(list, 1, tui::kDownKey, kPresses);
        o = KeyAt(list, key.Selected, key.Key, kPresses);
      }
      top.push_back(t);
      other.push_back(o);
      ratios.push_back(o / t);
    }
    const double ratio = Median(ratios);
    std::printf("list of %d entries: %-18s %.2f us, Down at the top %.2f us, ratio %.2f "
                "(goal: the same, at most 1.5: %s)\n",
                kEntries, key.Name, Median(other) * 1e6, Median(top) * 1e6, ratio,
                ratio <= 1.5 ? "met" : "missed");
  }
  tui::TextListFree(first, last);
  platform::AttachDevice(nullptr);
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

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--dialog") == 0) return DialogOnly(argv[2], false);
  if (argc == 3 && std::strcmp(argv[1], "--dialog-twice") == 0) return DialogOnly(argv[2], true);
  if (argc == 2 && std::strcmp(argv[1], "keys") == 0) {
    BenchListKeys();
    return 0;
  }
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  // A size as the argument runs that size alone ("keys": the list keys alone).
  const int only = argc == 2 ? std::atoi(argv[1]) : 0;
  bool ok = true;
  for (const int files : {10'000, 100'000, 1'000'000})
    if (only == 0 || only == files) ok = BenchDialog(self, files, files >= 1'000'000 ? 5 : 7) && ok;
  if (only == 0) {
    BenchListKeys();
    BenchViewer();
  }
  return ok ? 0 : 1;
}
