// SPDX-License-Identifier: MIT
// A file's flags, ACL and extended attributes, on POSIX systems.
#include "file_io_posix.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#ifdef __linux__
#include <linux/fs.h>
#include <sys/xattr.h>
#endif

#include <algorithm>
#include <cstring>
#include <vector>

namespace sorane::detail {

// Whether the file open at `fd` has any of the attributes (chattr +a, +i).
bool HasFlags([[maybe_unused]] int fd, [[maybe_unused]] int which) {
#if defined(__linux__) && defined(FS_IOC_GETFLAGS)
  int flags = 0;
  if (fd < 0 || ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) return false;
  return ((which & kAppendOnly) && (flags & FS_APPEND_FL)) ||
         ((which & kImmutable) && (flags & FS_IMMUTABLE_FL));
#else
  return false;
#endif
}

std::string ProcPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

constexpr const char* kAccessAcl = "system.posix_acl_access";

// Copies the ACL and the extended attributes of the file `base` in the
// directory to the new file: whatever the file system and our rights let
// through; a file system without them is no failure. Returns whether the
// new file now has the old one's ACL.
bool CopyAttributes([[maybe_unused]] int dir_fd, [[maybe_unused]] const std::string& base,
                    [[maybe_unused]] int to) {
  bool acl = false;
#ifdef __linux__
  const int from = openat(dir_fd, base.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (from < 0) return false;
  const std::string path = ProcPath(from);
  std::vector<char> names(static_cast<std::size_t>(std::max<ssize_t>(
      listxattr(path.c_str(), nullptr, 0), 0)));
  const ssize_t listed = names.empty() ? 0 : listxattr(path.c_str(), names.data(), names.size());
  std::vector<char> value;
  for (ssize_t i = 0; i < listed; i += static_cast<ssize_t>(std::strlen(&names[i])) + 1) {
    const char* name = &names[static_cast<std::size_t>(i)];
    const ssize_t size = getxattr(path.c_str(), name, nullptr, 0);
    if (size < 0) continue;
    value.resize(static_cast<std::size_t>(size));
    const ssize_t got = getxattr(path.c_str(), name, value.data(), value.size());
    if (got >= 0 && fsetxattr(to, name, value.data(), static_cast<std::size_t>(got), 0) == 0 &&
        std::strcmp(name, kAccessAcl) == 0)
      acl = true;
  }
  close(from);
#endif
  return acl;
}

// Takes away the ACL a new file was given by its directory's default ACL.
// (A default ACL of its own only a directory can have.)
void RemoveAcl([[maybe_unused]] int fd) {
#ifdef __linux__
  (void)!fremovexattr(fd, kAccessAcl);
#endif
}

}  // namespace sorane::detail
