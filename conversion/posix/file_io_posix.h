// SPDX-License-Identifier: MIT
// The ends of a conversion on Linux and other POSIX systems.
//
// What the files of posix/ share among themselves; not for anyone else.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "file_io.h"

namespace sorane::detail {

inline int Fd(std::intptr_t handle) { return static_cast<int>(handle); }

inline FileIdentity IdentityFromStat(const struct stat& st) {
  FileIdentity id;
  id.exists = true;
  id.regular = S_ISREG(st.st_mode);
  id.device = static_cast<std::uint64_t>(st.st_dev);
  id.file = static_cast<std::uint64_t>(st.st_ino);
  return id;
}

// The access mode of a descriptor handed to us; -1 when it is not open.
inline int AccessMode(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  return flags < 0 ? -1 : (flags & O_ACCMODE);
}

inline std::string DirName(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// How the parts of a path are opened to be walked: to look, not to read.
#ifdef O_PATH
constexpr int kLookOnly = O_PATH;
#else
constexpr int kLookOnly = O_RDONLY;
#endif

// A path walked to its last part: the directory that holds it, open.
struct Walked {
  int dir = -1;           // AT_FDCWD, or the directory walked from, when not `own`
  bool own = false;
  std::string base;       // no link; empty when the path ends in `dir` itself ("/", "..")
  bool missing = false;   // `base` is not there (yet)
  bool last_link = false; // a link in the last part was followed, so `dir` is not the named one
  bool magic = false;     // `base` is a link of /proc's own (a descriptor's), for the kernel to follow
  std::string path;       // the way as names, every link on it resolved
  Walked() = default;
  Walked(const Walked&) = delete;
  Walked& operator=(const Walked&) = delete;
  ~Walked() {
    if (own) close(dir);
  }
};

// links_posix.cpp
int StatDir(int fd, struct stat& st);
int WalkPath(const std::string& name, Walked& walked, int from = AT_FDCWD,
             bool follow_last = true, bool kernel_magic = false);
int ResolveLinks(const std::string& name, std::string& resolved);

// temp_files_posix.cpp

// A directory, by its device, its inode number and, where the file system
// keeps it, its time of birth: a removed directory's inode number soon
// comes back for a new one.
struct DirKey {
  std::uint64_t device, file;
  std::int64_t born_s;
  std::uint32_t born_ns;
  bool operator<(const DirKey& o) const {
    return std::tie(device, file, born_s, born_ns) <
           std::tie(o.device, o.file, o.born_s, o.born_ns);
  }
  bool operator==(const DirKey&) const = default;
};

std::string HiddenTempName(const std::string& base);
std::optional<std::vector<std::string>> EntryNames(int dir_fd);
std::optional<DirKey> KeyOf(int dir_fd, const char* path = nullptr);
void RemoveLeftTempFiles(int dir_fd, const std::string& base, const DirKey& key);

// protections_posix.cpp
constexpr int kAppendOnly = 1, kImmutable = 2;
bool HasFlags(int fd, int which);
std::string ProcPath(int fd);
bool CopyAttributes(int dir_fd, const std::string& base, int to);
void RemoveAcl(int fd);

// case_posix.cpp
bool NamesSourceInOtherCase(int dir_fd, const std::string& base, const SourceFile& source);
bool IgnoresCase(const std::string& dir);

}  // namespace sorane::detail
