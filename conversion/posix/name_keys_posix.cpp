// SPDX-License-Identifier: MIT
// What a name stands for: its file's identity, and its key in a batch, on POSIX systems.
#include "file_io_posix.h"

#include "file_identity.h"
#include "dest_name.h"

#include <sys/stat.h>

namespace sorane {

FileIdentity IdentityOf(const std::string& name) {
  struct stat st;
  if (name.empty() || stat(name.c_str(), &st) != 0) return {};
  return detail::IdentityFromStat(st);
}

bool IsSpecialFile(const std::string& name) {
  struct stat st;
  return !name.empty() && stat(name.c_str(), &st) == 0 && !S_ISREG(st.st_mode) &&
         !S_ISDIR(st.st_mode);
}

}  // namespace sorane

namespace sorane::detail {

NameKeys::Look NameKeys::Of(const std::string& name) {
  if (name.empty()) return {"?", {}};
  // The directory part once per spelling; the last part of each name looked
  // at alone, unless it is a link: a batch of one folder costs one lstat a
  // name.
  std::string dir = DirName(name), base = BaseNameOf(name);
  auto known = directories_.find(dir);
  if (known == directories_.end()) {
    std::string resolved, id = "?";
    struct stat st;
    if (ResolveLinks(dir, resolved) == 0 && stat(resolved.c_str(), &st) == 0) {
      id = std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
      id += IgnoresCase(resolved) ? "/i/" : "/";
    }
    known = directories_.emplace(dir, std::move(id)).first;
  }
  struct stat st;
  const bool found = lstat(name.c_str(), &st) == 0;
  if (known->second == "?" || base.empty() || base == "." || base == ".." ||
      (found && S_ISLNK(st.st_mode))) {
    std::string path;
    if (ResolveLinks(name, path) != 0 || path == name) return {"?" + name, IdentityOf(name)};
    return Of(path);
  }
  if (known->second.ends_with("/i/"))
    for (char& c : base)
      if (c >= 'A' && c <= 'Z') c += 32;
  return {known->second + base, found ? IdentityFromStat(st) : FileIdentity{}};
}

}  // namespace sorane::detail
