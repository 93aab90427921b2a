// SPDX-License-Identifier: MIT
// Listing directories and mounted file systems on Linux.
#include <dirent.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "directory.h"
#include "mounts.h"
#include "names.h"

namespace {

// Orders names by their bytes with A to Z folded to lower case; other bytes compare by unsigned
// value. "README" and "readme" give 0, and where one name begins the other the shorter goes first.
int CompareFolded(const std::string& a, const std::string& b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    auto fold = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; };
    if (fold(a[i]) != fold(b[i])) return fold(a[i]) < fold(b[i]) ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
}

}  // namespace

std::vector<std::string> EntryNames(const std::string& directory, bool directories) {
  std::vector<std::string> names;
  DIR* dir = opendir(directory.c_str());
  // A directory that cannot be opened gives the same empty list as one with no entries.
  if (!dir) return names;
  while (const dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;  // hidden, "." and ".."
    // The entry's own type where the directory gives it: asking a mount
    // point would ask its file system, which may have stopped answering.
    bool is_dir = entry->d_type == DT_DIR, is_file = entry->d_type == DT_REG;
    if (entry->d_type == DT_UNKNOWN || entry->d_type == DT_LNK) {
      struct stat st;
      // Flag 0 follows a link, so a link to a directory is listed among the directories; one whose
      // target is gone is skipped.
      if (fstatat(dirfd(dir), entry->d_name, &st, 0) != 0) continue;
      is_dir = S_ISDIR(st.st_mode);
      is_file = S_ISREG(st.st_mode);
    }
    // Sockets, pipes and devices set neither flag and appear in neither list.
    if (directories ? is_dir : is_file) names.emplace_back(entry->d_name);
  }
  closedir(dir);
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    const int folded = CompareFolded(a, b);
    // Names equal but for case fall back to their bytes, which keeps the order fixed: "README"
    // before "readme".
    return folded != 0 ? folded < 0 : a < b;
  });
  return names;
}

std::vector<TDrive> BrowsableDrives() {
  PlaceOwner owner;
  owner.uid = getuid();
  // $HOME first, as the shell and file managers take it; the password
  // database where it is unset.
  const char* home = getenv("HOME");
  const passwd* entry = getpwuid(owner.uid);
  owner.home = home && *home == '/' ? home : entry && entry->pw_dir ? entry->pw_dir : "";
  while (owner.home.size() > 1 && owner.home.back() == '/') owner.home.pop_back();
  if (entry && entry->pw_name) owner.user = entry->pw_name;
  // From the kernel's table alone: a mount that does not answer must not
  // keep the window from opening.
  return PlacesAmong(MountedFileSystems(), owner, DeviceLabel);
}
