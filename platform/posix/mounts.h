// SPDX-License-Identifier: MIT
// The mounted file systems, read from the kernel's own table, without
// asking any of them anything: a network share whose server went away, or
// a FUSE file system that stopped answering, would hang a statfs for
// minutes, and with it the window that asked.
#pragma once

#include <string>
#include <vector>

struct MountEntry {
  std::string root;    // where it is mounted
  std::string type;    // "ext4", "fuse.sshfs", ...
  std::string source;  // "/dev/sdb1", "//server/share", ...
};

// In the order the kernel lists them (a mount over another comes later);
// empty where the table cannot be read.
std::vector<MountEntry> MountedFileSystems();

// The label of a block device ("/dev/sdb1"), from /dev/disk/by-label; empty
// when it has none.
std::string DeviceLabel(const std::string& device);
