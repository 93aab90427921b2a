// SPDX-License-Identifier: MIT
// What a name refers to, as the system tells it without opening anything.
// One implementation per system: posix/name_keys_posix.cpp,
// win32/name_keys_win32.cpp.
#pragma once

#include <cstdint>
#include <string>

namespace sorane {

// A pipe, a device or a socket: a source with no name of its own to propose
// a destination from. False for regular files, directories and missing names.
bool IsSpecialFile(const std::string& name);

// What a name refers to, enough to tell two names of one file apart from two
// files. `exists` is false when the name cannot be looked up.
struct FileIdentity {
  bool exists = false;
  bool regular = false;
  std::uint64_t device = 0;
  std::uint64_t file = 0;
  bool operator==(const FileIdentity&) const = default;
};
FileIdentity IdentityOf(const std::string& name);  // follows links

}  // namespace sorane
