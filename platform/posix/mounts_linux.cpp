// SPDX-License-Identifier: MIT
#include "mounts.h"

#include <dirent.h>
#include <limits.h>
#include <stdlib.h>

#include <fstream>
#include <sstream>

namespace {

// mountinfo writes space, tab, newline and backslash in names as \ooo.
std::string Unescape(const std::string& field) {
  std::string text;
  for (std::size_t i = 0; i < field.size(); ++i) {
    const auto octal = [&](std::size_t k) { return field[k] >= '0' && field[k] <= '7'; };
    // Needs three octal digits after the backslash, all inside the field; otherwise the backslash
    // is copied as it stands. "\040" gives 0*64 + 4*8 + 0 = 32, a space.
    if (field[i] == '\\' && i + 3 < field.size() && octal(i + 1) && octal(i + 2) && octal(i + 3)) {
      text += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 +
                                (field[i + 3] - '0'));
      i += 3;
    } else {
      text += field[i];
    }
  }
  return text;
}

// udev writes unsafe bytes of a label as \xHH.
std::string UnescapeHex(const std::string& name) {
  std::string text;
  for (std::size_t i = 0; i < name.size(); ++i) {
    // "\x20" becomes the one byte 32; the loop's own step then passes the last of the four
    // characters.
    if (name.compare(i, 2, "\\x") == 0 && i + 3 < name.size()) {
      text += static_cast<char>(std::stoi(name.substr(i + 2, 2), nullptr, 16));
      i += 3;
    } else {
      text += name[i];
    }
  }
  return text;
}

// Follows every symbolic link; empty when the path does not resolve.
std::string RealPath(const std::string& path) {
  char resolved[PATH_MAX];
  return realpath(path.c_str(), resolved) ? std::string(resolved) : std::string();
}

}  // namespace

std::vector<MountEntry> MountedFileSystems() {
  std::vector<MountEntry> mounts;
  std::ifstream table("/proc/self/mountinfo");
  // ID, parent, major:minor, root, mount point, options, optional fields...,
  // "-", type, source, super options.
  for (std::string line; std::getline(table, line);) {
    std::istringstream fields(line);
    std::string id, parent, device, root, point, field;
    if (!(fields >> id >> parent >> device >> root >> point)) continue;
    // The number of optional fields varies, even to none, so only the "-" tells where the type
    // begins.
    while (fields >> field && field != "-") {
    }
    MountEntry mount;
    if (!(fields >> mount.type >> mount.source)) continue;
    fields >> mount.options;
    // The mount point, not the table's root field. Unescaped only after the line is split, or a
    // space in a name would cut it in two.
    mount.root = Unescape(point);
    mount.source = Unescape(mount.source);
    mounts.push_back(std::move(mount));
  }
  return mounts;
}

std::string DeviceLabel(const std::string& device) {
  // Sources such as "//server/share" stop here, before any path is resolved.
  if (device.rfind("/dev/", 0) != 0) return {};
  const std::string real = RealPath(device);
  if (real.empty()) return {};
  const std::string dir = "/dev/disk/by-label";
  DIR* labels = opendir(dir.c_str());
  if (!labels) return {};
  std::string label;
  while (const dirent* entry = readdir(labels)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    // Entries are links to devices, so both sides are compared resolved. A dangling link gives
    // empty, which cannot match: `real` is not empty here.
    if (RealPath(dir + "/" + name) == real) {
      label = UnescapeHex(name);
      break;
    }
  }
  closedir(labels);
  return label;
}
