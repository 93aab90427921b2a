// SPDX-License-Identifier: MIT
// The mounted file systems, read from the kernel's own table, without
// asking any of them anything: a network share whose server went away, or
// a FUSE file system that stopped answering, would hang a statfs for
// minutes, and with it the window that asked.
#pragma once

#include <string>
#include <vector>

#include "directory.h"

struct MountEntry {
  std::string root;    // where it is mounted
  std::string type;    // "ext4", "fuse.sshfs", ...
  std::string source;  // "/dev/sdb1", "//server/share", ...
  std::string options; // the file system's own ("rw,user_id=1000,...")
};

// In the order the kernel lists them (a mount over another comes later);
// empty where the table cannot be read.
std::vector<MountEntry> MountedFileSystems();

// Who is browsing: the places are that user's.
struct PlaceOwner {
  std::string home;  // "/home/hanako"
  std::string user;  // "hanako"
  unsigned uid = 0;
};

// The places a file manager shows its user, from the mounts alone: "/",
// the home directory, then the user's removable and own mounts (under
// /media, /run/media/USER, /mnt, the home directory, or a FUSE file system
// the user mounted), each once, labelled by `label_of` (a device's label) or
// by its own name. Pseudo file systems, containers' mounts and other users'
// are left out.
std::vector<TDrive> PlacesAmong(const std::vector<MountEntry>& mounts, const PlaceOwner& owner,
                                std::string (*label_of)(const std::string& device));

// The label of a block device ("/dev/sdb1"), from /dev/disk/by-label; empty
// when it has none.
std::string DeviceLabel(const std::string& device);
