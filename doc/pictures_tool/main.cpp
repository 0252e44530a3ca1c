// umk_pictures DIR: draws the converter's screens for the README into DIR/<scene>.svg.
#include <cstdio>
#include <fstream>
#include <string>

#include "doc/pictures_tool/scenes.h"
#include "doc/pictures_tool/screen_svg.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIRECTORY\n", argv[0]);
    return 2;
  }
  const std::string directory = argv[1];
  for (const pictures::Scene& scene : pictures::Scenes()) {
    std::string error;
    // The first scene that fails ends the whole run with exit code 1; pictures already written for
    // earlier scenes stay in the directory.
    const auto frame = pictures::Shoot(scene, error);
    if (!frame) {
      std::fprintf(stderr, "%s\n", error.c_str());
      return 1;
    }
    const std::string svg = pictures::ScreenSvg(*frame);
    const std::string path = directory + "/" + scene.Name + ".svg";
    std::ofstream out(path, std::ios::binary);
    out << svg;
    // A stream that failed to open ignores the insertion and stays failed, so this one test after
    // flushing catches both a bad path and a failed write.
    if (!out.flush()) {
      std::fprintf(stderr, "cannot write %s\n", path.c_str());
      return 1;
    }
    std::printf("%s  %zu bytes  (%s)\n", path.c_str(), svg.size(), scene.Caption.c_str());
  }
  return 0;
}
