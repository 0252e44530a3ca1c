// make deb-built packs the programs of this build as a Debian package; dpkg installs it into a
// scratch root (as any user), each program starts from there, dpkg knows every path it put there
// and verifies every file, and dpkg -r leaves nothing behind.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>

#include "support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;

std::string Output(const std::string& command, int* status) {
  std::string output;
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return output;
  char buffer[512];
  while (fgets(buffer, sizeof buffer, pipe)) output += buffer;
  *status = pclose(pipe);
  return output;
}

bool Have(const char* tool) {
  int status = -1;
  Output(std::string("command -v ") + tool, &status);
  return status == 0;
}

// Every path below `root` but dpkg's own database, as absolute paths of the installed system.
std::set<std::string> PathsBelow(const fs::path& root) {
  std::set<std::string> paths;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string path = "/" + entry.path().lexically_relative(root).string();
    if (!path.starts_with("/var")) paths.insert(path);
  }
  return paths;
}

TEST(DebianPackage, InstallsIntoAScratchRootRunsAndIsRemovedWhole) {
  for (const char* tool : {"dpkg", "dpkg-deb", "dpkg-shlibdeps", "strip"})
    if (!Have(tool)) GTEST_SKIP() << tool << " is missing: the package cannot be built here";
  const test_support::ScratchDir scratch;
  const fs::path out = fs::path(scratch.HostPath) / "paket";
  const fs::path root = fs::path(scratch.HostPath) / "wurzel";
  int status = -1;
  std::string output =
      Output("umask 077; env -u MAKEFLAGS -u MFLAGS -u MAKELEVEL make --no-print-directory -C '" UMK_SOURCE_DIR
             "' deb-built BUILT='" UMK_BIN_DIR "' DEBOUT='" +
                 out.string() + "' DEBZ=none",
             &status);
  ASSERT_EQ(status, 0) << output;
  std::string architecture = Output("dpkg --print-architecture", &status);
  architecture.erase(architecture.find_last_not_of('\n') + 1);
  const fs::path package = out / ("umkodier_" UMK_VERSION "_" + architecture + ".deb");
  ASSERT_TRUE(fs::is_regular_file(package)) << output;
  EXPECT_FALSE(fs::exists(out / "deb-stage")) << "the staged tree is cleared away";

  EXPECT_EQ(Output("dpkg-deb -f '" + package.string() + "' Package Version Architecture", &status),
            "Package: umkodier\nVersion: " UMK_VERSION "\nArchitecture: " + architecture + "\n");
  // Whatever the builder's umask (077 above), everyone may read and run what the package holds.
  std::istringstream contents(Output("dpkg-deb -c '" + package.string() + "'", &status));
  for (std::string line; std::getline(contents, line);) {
    const std::string mode = line.substr(0, 10);
    EXPECT_TRUE(mode == "drwxr-xr-x" || mode == "-rw-r--r--" || mode == "-rwxr-xr-x" || mode == "lrwxrwxrwx") << line;
    EXPECT_NE(line.find(" root/root "), std::string::npos) << line;
  }
  // Nothing but the package's files: no maintainer script makes what dpkg would not remove.
  output = Output("dpkg-deb --ctrl-tarfile '" + package.string() + "' | tar -t", &status);
  EXPECT_EQ(output, "./\n./control\n./md5sums\n");

  for (const char* directory : {"var/lib/dpkg/info", "var/lib/dpkg/updates"})
    fs::create_directories(root / directory);
  for (const char* file : {"var/lib/dpkg/status", "var/lib/dpkg/available"})
    scratch.Write("wurzel/" + std::string(file), "");
  // dpkg wants ldconfig and start-stop-daemon on PATH, which an ordinary user's PATH lacks.
  const std::string dpkg = "PATH=\"$PATH:/usr/sbin:/sbin\" dpkg --root='" + root.string() +
                           "' --force-not-root --force-script-chrootless ";
  output = Output(dpkg + "--force-depends -i '" + package.string() + "'", &status);
  ASSERT_EQ(status, 0) << output;

  for (const std::string program : {"Umkodier", "Q-Rem-", "run", "Frager"}) {
    const fs::path link = root / "usr/bin" / program;
    EXPECT_EQ(fs::read_symlink(link), fs::path("../lib/umkodier") / program);
    EXPECT_EQ(Output("'" + link.string() + "' --version", &status), program + " " UMK_VERSION "\n");
    EXPECT_EQ(status, 0) << program;
    EXPECT_TRUE(fs::is_regular_file(root / "usr/share/man/man1" / (program + ".1.gz"))) << program;
    EXPECT_TRUE(fs::is_regular_file(root / "usr/share/man/de/man1" / (program + ".1.gz"))) << program;
  }
  for (const char* file : {"usr/lib/umkodier/Umkodier.Hlf", "usr/share/doc/umkodier/copyright",
                           "usr/share/doc/umkodier/changelog.gz"})
    EXPECT_TRUE(fs::is_regular_file(root / file)) << file;
  // The program directory is root's alone once installed: the settings go to the user's directory.
  const fs::perms mode = fs::status(root / "usr/lib/umkodier").permissions();
  EXPECT_EQ(mode & (fs::perms::group_write | fs::perms::others_write), fs::perms::none);

  // dpkg knows every path the package put there, and every file matches its checksum.
  std::set<std::string> listed;
  std::istringstream list(Output(dpkg + "-L umkodier", &status));
  for (std::string line; std::getline(list, line);)
    if (line != "/." && !line.empty()) listed.insert(line);
  EXPECT_EQ(PathsBelow(root), listed);
  EXPECT_EQ(Output(dpkg + "--verify umkodier", &status), "");
  EXPECT_EQ(status, 0);

  output = Output(dpkg + "-r umkodier", &status);
  EXPECT_EQ(status, 0) << output;
  EXPECT_EQ(PathsBelow(root), std::set<std::string>{}) << "left behind by dpkg -r";
}

}  // namespace
