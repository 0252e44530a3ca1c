// compile_help QUELLE ZIEL: turns the UTF-8 help source into the help file beside the programs.
// Nothing is written while the source has a fault; every fault is named with its line.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>

#include "help/help_compiler.h"

namespace {

bool ReadWhole(const char* path, std::string& text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream whole;
  whole << in.rdbuf();
  text = whole.str();
  return !in.bad();
}

bool WriteWhole(const char* path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "Aufruf: compile_help QUELLE ZIEL\n";
    return 2;
  }
  std::string text;
  if (!ReadWhole(argv[1], text)) {
    std::cerr << "compile_help: Die Quelle \"" << argv[1] << "\" ist nicht lesbar.\n";
    return 1;
  }
  const help::HelpSource source = help::ParseHelpSource(text);
  if (!source.Errors.empty()) {
    for (const std::string& error : source.Errors) std::cerr << argv[1] << ": " << error << "\n";
    std::cerr << "compile_help: keine Hilfedatei erzeugt.\n";
    return 1;
  }
  if (!WriteWhole(argv[2], help::BuildHelpFile(source.Topics))) {
    std::cerr << "compile_help: \"" << argv[2] << "\" konnte nicht geschrieben werden.\n";
    std::remove(argv[2]);
    return 1;
  }
  return 0;
}
