// The question before a read-only, hidden or system entry is deleted, and its deletion.
//
//   ProtectionWords       " schreibgeschützt & verborgen" for the bits 01h, 02h, 04h set
//   ProtectedEntry        one such entry of the directory being emptied
//   HandleProtectedEntry  the whole line for it; true when its attributes count as cleared
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/dir_handle.h"

namespace treeremove {

std::string ProtectionWords(std::uint8_t attribute);

struct ProtectedEntry {
  const platform::dirs::DirHandle* Directory = nullptr;
  std::string_view HostName;
  std::string ShownName;   // CP437, as ShownName gives it
  std::string ShownPath;   // the directory as the walk shows it, then \ and the name
  std::uint8_t Attribute = 0;
  bool IsDirectory = false;
  ino_t Inode = 0;              // as listed
  std::uint64_t TreeMount = 0;  // the mount the walk stays on
};

// Clearing the attributes changes nothing on disk: removing a name needs no change of mode, and
// the inode behind it may live on elsewhere (a hard link, a bind-mounted file), where a change
// would show. What clearing means is kept by the walk: a directory whose attributes were cleared
// is emptied and removed in pass 2 like a plain one. It fails for a directory that is no longer
// the one listed, or is a mount point or lies on another mount.
bool HandleProtectedEntry(const ProtectedEntry& entry);

}  // namespace treeremove
