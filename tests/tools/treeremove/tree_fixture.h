// Real trees for the Q-Rem- tests (built in a test_support::ScratchDir("q"), whose short name
// keeps lines within 80 columns), and the program started on them in a pseudo-terminal.
//
//   MakeFile/MakeDir  build a tree; SetDosAttributes through the platform
//   Shown             a host path as Q-Rem- shows it ("C:\TMP\Q1A2B3C\T")
//   OutsideState      every entry below a directory: type, mode, owner, size, time, content, link
//                     target and extended attributes
//   StartQRem         the program in a pseudo-terminal
//   Answer            one key per question, each sent once its question shows
//   Rows              expected screen rows in the form PtySession::Screen gives
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/pty_session.h"
#include "support/scratch_dir.h"

namespace treeremove_test {

namespace fs = std::filesystem;

void MakeFile(const std::string& path, const std::string& content = "x");
void MakeDir(const std::string& path);
void SetDosAttributes(const std::string& hostPath, std::uint8_t attribute);
bool Exists(const std::string& path);  // without following a link

std::string Shown(const std::string& hostPath);
std::string DosPath(const std::string& hostPath);  // the on-disk spelling, as the start directory shows

// Everything below `directory` except the subtrees `except` (the tree being removed).
std::vector<std::string> OutsideState(const std::string& directory, const std::vector<std::string>& except = {});

std::unique_ptr<test_support::PtySession> StartQRem(const std::vector<std::string>& arguments,
                                                    const std::string& cwd,
                                                    test_support::PtyOptions options = {});

// Answers each question ("...)? ") as it appears, one key per question in order; a key goes only
// once its question shows, since the final question drops keys typed ahead.
void Answer(test_support::PtySession& session, const std::string& answers);

// Screen rows as PtySession::Screen gives them: joined with '\n'.
std::string Rows(const std::vector<std::string>& rows);

}  // namespace treeremove_test
