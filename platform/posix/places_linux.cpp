// SPDX-License-Identifier: MIT
// Which mounted file systems the drive box offers: what a file manager
// shows as places, not every mount the kernel knows of.
#include <algorithm>
#include <set>

#include "directory.h"
#include "mounts.h"

namespace {

bool IsPseudoType(const std::string& type) {
  static const std::set<std::string> kPseudoTypes = {
      "proc",     "sysfs",       "devtmpfs", "devpts",   "cgroup",    "cgroup2",
      "securityfs", "pstore",    "debugfs",  "tracefs",  "configfs",  "fusectl",
      "mqueue",   "hugetlbfs",   "bpf",      "autofs",   "binfmt_misc", "efivarfs",
      "nsfs",     "rpc_pipefs",  "squashfs", "ramfs",    "selinuxfs", "fuse.portal",
      "fuse.lxcfs"};
  return kPseudoTypes.count(type) > 0;
}

// The path below `dir` ("a/b" for "/media/a/b" under "/media"), or empty.
std::string Below(const std::string& path, const std::string& dir) {
  if (dir.empty() || path.size() <= dir.size() + 1 || path.compare(0, dir.size(), dir) != 0 ||
      path[dir.size()] != '/')
    return {};
  return path.substr(dir.size() + 1);
}

std::size_t Depth(const std::string& relative) {
  return relative.empty() ? 0 : std::count(relative.begin(), relative.end(), '/') + 1;
}

bool HasHiddenPart(const std::string& relative) {
  return relative[0] == '.' || relative.find("/.") != std::string::npos;
}

// The uid a FUSE file system was mounted by, or -1.
long FuseOwner(const MountEntry& mount) {
  if (mount.type != "fuse" && mount.type != "fuseblk" && mount.type.rfind("fuse.", 0) != 0)
    return -1;
  const std::string key = "user_id=";
  for (std::size_t at = 0; at < mount.options.size();) {
    const std::size_t end = std::min(mount.options.find(',', at), mount.options.size());
    if (mount.options.compare(at, key.size(), key) == 0) {
      try {
        return std::stol(mount.options.substr(at + key.size(), end - at - key.size()));
      } catch (...) {
        return -1;
      }
    }
    at = end + 1;
  }
  return -1;
}

bool IsUsersPlace(const MountEntry& mount, const PlaceOwner& owner) {
  if (IsPseudoType(mount.type)) return false;
  const std::string& root = mount.root;
  const long fuse_owner = FuseOwner(mount);
  if (fuse_owner >= 0 && fuse_owner != static_cast<long>(owner.uid)) return false;  // another user's
  const std::string in_home = Below(root, owner.home);
  if (!in_home.empty()) return !HasHiddenPart(in_home);
  // gvfs and the other FUSE mounts the user made, wherever they are.
  if (fuse_owner >= 0) return true;
  // /media/LABEL as fstab makes it, /media/USER/LABEL as udisks does.
  const std::string media = Below(root, "/media");
  if (!media.empty() && !HasHiddenPart(media))
    return Depth(media) == 1 || (Depth(media) == 2 && media.rfind(owner.user + '/', 0) == 0);
  const std::string run_media = Below(root, "/run/media/" + owner.user);
  if (!run_media.empty()) return Depth(run_media) == 1 && !HasHiddenPart(run_media);
  // /mnt/NAME, not what containers mount deeper inside.
  const std::string mnt = Below(root, "/mnt");
  return !mnt.empty() && Depth(mnt) == 1 && !HasHiddenPart(mnt);
}

std::string LastPart(const std::string& path) { return path.substr(path.rfind('/') + 1); }

}  // namespace

std::vector<TDrive> PlacesAmong(const std::vector<MountEntry>& mounts, const PlaceOwner& owner,
                                std::string (*label_of)(const std::string& device)) {
  std::vector<TDrive> places{{"/", ""}};  // always there, and first
  const bool has_home = owner.home.size() > 1 && owner.home[0] == '/';
  if (has_home) places.push_back({owner.home, kHomePlaceName});
  const std::size_t fixed = places.size();
  for (const MountEntry& mount : mounts) {
    if (mount.root == "/" || (has_home && mount.root == owner.home)) continue;
    if (!IsUsersPlace(mount, owner)) continue;
    const auto existing = std::find_if(places.begin(), places.end(),
                                       [&](const TDrive& d) { return d.root == mount.root; });
    if (existing != places.end()) continue;  // mounted over: still one place
    std::string label = label_of ? label_of(mount.source) : std::string();
    if (label.empty()) label = LastPart(mount.root);
    places.push_back({mount.root, label});
  }
  std::sort(places.begin() + fixed, places.end(),
            [](const TDrive& a, const TDrive& b) { return a.root < b.root; });
  return places;
}
