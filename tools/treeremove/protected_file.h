// The question before a read-only, hidden or system entry is deleted, and its deletion.
//
//   ProtectionWords       " schreibgeschützt & verborgen" for the bits 01h, 02h, 04h set
//   HandleProtectedEntry  the whole line for one such entry in the current directory
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

namespace treeremove {

std::string ProtectionWords(std::uint8_t attribute);
// `directoryFd` is the open current directory, `treeDevice` the device of the top directory: a
// link's attributes are never changed (that would reach its target) and neither are those of a
// file system mounted inside the tree.
void HandleProtectedEntry(const std::string& name, std::uint8_t attribute, int directoryFd, dev_t treeDevice);

}  // namespace treeremove
