// SPDX-License-Identifier: MIT
// Listing directories and mounted file systems on Linux.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <set>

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

// Tells a mount by its type first, then by its place: tmpfs is not in the set, so one on /tmp
// passes while one on /dev/shm is caught by "/dev". The slash added to the prefix keeps "/runner"
// from matching "/run".
bool IsPseudoMount(const std::string& type, const std::string& root) {
  static const std::set<std::string> kPseudoTypes = {
      "proc",     "sysfs",       "devtmpfs", "devpts",   "cgroup",    "cgroup2",
      "securityfs", "pstore",    "debugfs",  "tracefs",  "configfs",  "fusectl",
      "mqueue",   "hugetlbfs",   "bpf",      "autofs",   "binfmt_misc", "efivarfs",
      "nsfs",     "rpc_pipefs",  "squashfs", "ramfs",    "selinuxfs", "fuse.gvfsd-fuse",
      "fuse.portal", "fuse.lxcfs"};
  if (kPseudoTypes.count(type)) return true;
  for (const std::string prefix : {"/proc", "/sys", "/dev", "/run", "/snap", "/var/lib/docker"})
    if (root == prefix || root.compare(0, prefix.size() + 1, prefix + '/') == 0) return true;
  return false;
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
  std::vector<TDrive> drives{{"/", ""}};  // always there, and first
  // From the kernel's table alone: a mount that does not answer must not
  // keep the window from opening.
  for (const MountEntry& mount : MountedFileSystems()) {
    if (IsPseudoMount(mount.type, mount.root)) continue;
    const std::string label = DeviceLabel(mount.source);
    // Each root is listed once. The table's own "/" finds the entry put in at the start, and a
    // later mount on the same root only fills in a label still empty.
    const auto existing = std::find_if(drives.begin(), drives.end(),
                                       [&](const TDrive& d) { return d.root == mount.root; });
    if (existing == drives.end())
      drives.push_back({mount.root, label});
    else if (existing->label.empty())
      existing->label = label;
  }
  // "/" stays out of the sort and so stays first.
  std::sort(drives.begin() + 1, drives.end(),
            [](const TDrive& a, const TDrive& b) { return a.root < b.root; });
  return drives;
}
