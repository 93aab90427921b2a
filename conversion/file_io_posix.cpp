// SPDX-License-Identifier: MIT
// The ends of a conversion on Linux and other POSIX systems.
#include "file_io.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

namespace sorane::detail {

bool g_use_anonymous_temp = true;

namespace {

int Fd(std::intptr_t handle) { return static_cast<int>(handle); }

FileIdentity IdentityFromStat(const struct stat& st) {
  FileIdentity id;
  id.exists = true;
  id.regular = S_ISREG(st.st_mode);
  id.device = static_cast<std::uint64_t>(st.st_dev);
  id.file = static_cast<std::uint64_t>(st.st_ino);
  return id;
}

// The access mode of a descriptor handed to us; -1 when it is not open.
int AccessMode(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  return flags < 0 ? -1 : (flags & O_ACCMODE);
}

std::string DirName(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string BaseName(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Linux's protected_symlinks rule, whether or not the system enforces it: in
// a world-writable sticky directory, only follow links owned by us or by the
// directory's owner, so that nobody can point our output at a file of ours.
bool UnsafeLink(const std::string& link, const struct stat& link_stat) {
  struct stat dir;
  if (stat(DirName(link).c_str(), &dir) != 0) return true;
  const bool sticky_world_writable = (dir.st_mode & S_ISVTX) && (dir.st_mode & S_IWOTH);
  return sticky_world_writable && link_stat.st_uid != geteuid() &&
         link_stat.st_uid != dir.st_uid;
}

// Follows symbolic links from `name` to the name that is really written.
// Returns 0, or the error that stops us.
int ResolveLinks(const std::string& name, std::string& resolved) {
  std::string path = name;
  for (int hops = 0;; ++hops) {
    if (hops == 40) return ELOOP;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) {
      if (errno == ENOENT) break;  // a new file
      return errno;
    }
    if (!S_ISLNK(st.st_mode)) break;
    if (UnsafeLink(path, st)) return EACCES;
    std::string target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
    const ssize_t n = readlink(path.c_str(), target.data(), target.size());
    if (n < 0) return errno;
    if (static_cast<std::size_t>(n) >= target.size()) return ENAMETOOLONG;
    target.resize(static_cast<std::size_t>(n));
    path = target.front() == '/' || path.find('/') == std::string::npos
               ? target
               : DirName(path) + "/" + target;
  }
  resolved = path;
  return 0;
}

unsigned CurrentUmask() {
  // Reading it back from /proc leaves the process's mask alone, which matters
  // when the window converts on a thread of its own.
  if (std::FILE* f = std::fopen("/proc/self/status", "re")) {
    char line[256];
    unsigned mask = 0;
    bool found = false;
    while (std::fgets(line, sizeof line, f))
      if (std::sscanf(line, "Umask: %o", &mask) == 1) {
        found = true;
        break;
      }
    std::fclose(f);
    if (found) return mask;
  }
  const mode_t mask = umask(022);
  umask(mask);
  return mask;
}

std::string HiddenTempName(const std::string& base) {
  static thread_local std::mt19937_64 random{std::random_device{}() ^
                                             static_cast<std::uint64_t>(getpid())};
  char suffix[16];
  std::snprintf(suffix, sizeof suffix, "%08llx",
                static_cast<unsigned long long>(random() & 0xFFFFFFFFu));
  // Keep within the file system's limit on a name's length.
  std::string name = ".";
  name.append(base, 0, 200);
  name.append(".sorane-").append(suffix);
  return name;
}

}  // namespace

// --- source ---------------------------------------------------------------

SourceFile::~SourceFile() { Close(); }

void SourceFile::Close() {
  if (own_ && handle_ >= 0) close(Fd(handle_));
  handle_ = -1;
}

ConvertResult SourceFile::Open(const FileEndpoint& endpoint, int& error) {
  if (endpoint.fd >= 0) {
    const int mode = AccessMode(endpoint.fd);
    if (mode != O_RDONLY && mode != O_RDWR) {  // closed, or open for writing only
      error = EBADF;
      return ConvertResult::ReadFailed;
    }
    handle_ = endpoint.fd;
  } else {
    if (endpoint.name.empty()) {
      error = ENOENT;
      return ConvertResult::SourceOpenFailed;
    }
    // Not blocking: a pipe with no writer yet must not hang the open.
    const int fd = open(endpoint.name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
      error = errno;
      return ConvertResult::SourceOpenFailed;
    }
    handle_ = fd;
    own_ = true;
  }
  struct stat st;
  if (fstat(Fd(handle_), &st) != 0) {
    error = errno;
    return ConvertResult::SourceOpenFailed;
  }
  if (S_ISDIR(st.st_mode)) {
    error = EISDIR;
    return ConvertResult::SourceOpenFailed;
  }
  identity_ = IdentityFromStat(st);
  regular_ = S_ISREG(st.st_mode);
  if (regular_) {
    size_ = static_cast<std::uint64_t>(st.st_size);
    permissions_ = st.st_mode & 0777;
  }
  return ConvertResult::Done;
}

long SourceFile::Read(std::uint8_t* buffer, std::size_t size, int& error) {
  const int fd = Fd(handle_);
  if (!regular_) {
    pollfd p{fd, POLLIN, 0};
    const int ready = poll(&p, 1, kWaitMs);
    if (ready == 0 || (ready < 0 && errno == EINTR)) return kNoDataYet;
    if (ready < 0) {
      error = errno;
      return -1;
    }
  }
  const ssize_t n = read(fd, buffer, size);
  if (n >= 0) return static_cast<long>(n);
  if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) return kNoDataYet;
  error = errno;
  return -1;
}

// --- destination ----------------------------------------------------------

DestFile::~DestFile() {
  if (!committed_) Discard();
  if (dir_fd_ >= 0) close(dir_fd_);
}

void DestFile::Discard() {
  if (own_ && handle_ >= 0) close(Fd(handle_));
  handle_ = -1;
  // Remove the temporary name only while it still is the file we made.
  if (!temp_name_.empty()) {
    struct stat st;
    if (fstatat(dir_fd_, temp_name_.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        IdentityFromStat(st) == temp_identity_)
      unlinkat(dir_fd_, temp_name_.c_str(), 0);
    temp_name_.clear();
  }
}

ConvertResult DestFile::Open(const FileEndpoint& endpoint, const SourceFile& source,
                             const KeepGoingFn& keep_going, bool in_place, int& error) {
  in_place_ = in_place;
  if (endpoint.fd >= 0) {
    const int mode = AccessMode(endpoint.fd);
    if (mode != O_WRONLY && mode != O_RDWR) {
      error = EBADF;
      return ConvertResult::WriteFailed;
    }
    struct stat st;
    if (fstat(endpoint.fd, &st) == 0 && S_ISREG(st.st_mode) &&
        IdentityFromStat(st) == source.identity())
      return ConvertResult::SameFile;
    handle_ = endpoint.fd;
    return ConvertResult::Done;
  }
  if (endpoint.name.empty()) {
    error = ENOENT;
    return ConvertResult::DestCreateFailed;
  }

  std::string path;
  if ((error = ResolveLinks(endpoint.name, path)) != 0) return ConvertResult::DestCreateFailed;

  struct stat st;
  if (stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    if (S_ISDIR(st.st_mode)) {
      error = EISDIR;
      return ConvertResult::DestCreateFailed;
    }
    // A pipe, a device or a socket is written as it is. A pipe without a
    // reader refuses a non-blocking open; wait for one, but not past a stop.
    int fd;
    while ((fd = open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK)) < 0 &&
           errno == ENXIO) {
      if (!keep_going()) return ConvertResult::Cancelled;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (fd < 0) {
      error = errno;
      return ConvertResult::DestCreateFailed;
    }
    handle_ = fd;
    own_ = true;
    if (fstat(fd, &st) == 0 && !S_ISREG(st.st_mode)) return ConvertResult::Done;
    // It turned into a regular file meanwhile: replace it like any other.
    close(fd);
    handle_ = -1;
    own_ = false;
  }

  const std::string dir = DirName(path);
  base_ = BaseName(path);
  if (base_.empty() || base_ == "." || base_ == "..") {
    error = EISDIR;
    return ConvertResult::DestCreateFailed;
  }
#ifdef O_PATH
  dir_fd_ = open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
#else
  dir_fd_ = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
#endif
  if (dir_fd_ < 0) {
    error = errno;
    return ConvertResult::DestCreateFailed;
  }
  if (fstatat(dir_fd_, base_.c_str(), &st, 0) == 0) {
    if (S_ISDIR(st.st_mode)) {
      error = EISDIR;
      return ConvertResult::DestCreateFailed;
    }
    if (S_ISREG(st.st_mode) && (IdentityFromStat(st) == source.identity()) != in_place)
      return in_place ? ConvertResult::DestCreateFailed : ConvertResult::SameFile;
    // A file we may not write stays as it is, as it would if we wrote it in
    // place: write protection says keep it.
    if (faccessat(dir_fd_, base_.c_str(), W_OK, AT_EACCESS) != 0) {
      error = errno;
      return ConvertResult::DestCreateFailed;
    }
    final_mode_ = st.st_mode & 07777;
    keep_owner_ = true;
    owner_ = st.st_uid;
    group_ = st.st_gid;
  } else {
    // Like cp: the source's permission bits less the umask. Data from a pipe
    // gets what a shell's redirection would give.
    final_mode_ = (source.regular() ? source.permissions() : 0666) & ~CurrentUmask() & 0777;
  }

  int fd = -1;
#ifdef O_TMPFILE
  if (g_use_anonymous_temp) {
    fd = openat(dir_fd_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    anonymous_ = fd >= 0;
  }
#endif
  if (fd < 0) {
    for (int attempt = 0; attempt < 100; ++attempt) {
      const std::string name = HiddenTempName(base_);
      fd = openat(dir_fd_, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                  0600);
      if (fd >= 0) {
        temp_name_ = name;
        break;
      }
      if (errno != EEXIST) break;
    }
    if (fd < 0) {
      error = errno;
      return ConvertResult::DestCreateFailed;
    }
  }
  handle_ = fd;
  own_ = true;
  replace_ = true;
  if (fstat(fd, &st) == 0) temp_identity_ = IdentityFromStat(st);
  return ConvertResult::Done;
}

ConvertResult DestFile::Write(const std::uint8_t* data, std::size_t size,
                              const KeepGoingFn& keep_going, int& error) {
  const int fd = Fd(handle_);
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    if (n > 0) {
      data += n;
      size -= static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd p{fd, POLLOUT, 0};
      poll(&p, 1, kWaitMs);
    } else if (n < 0 && errno != EINTR) {
      error = errno;
      return ConvertResult::WriteFailed;
    }
    if (!keep_going()) return ConvertResult::Cancelled;
  }
  return ConvertResult::Done;
}

ConvertResult DestFile::Commit(const SourceFile& source, int& error) {
  const int fd = Fd(handle_);
  if (!replace_) {
    committed_ = true;
    handle_ = -1;
    if (own_ && close(fd) != 0) {
      error = errno;
      return ConvertResult::WriteFailed;
    }
    return ConvertResult::Done;
  }
  // Owner first: changing it clears set-user-ID bits that chmod then restores.
  if (keep_owner_) {
    struct stat st;
    if (fstat(fd, &st) == 0 && (st.st_uid != owner_ || st.st_gid != group_) &&
        fchown(fd, owner_, group_) != 0)
      (void)!fchown(fd, static_cast<uid_t>(-1), group_);  // at least the group, if we may
  }
  fchmod(fd, final_mode_);

  if (anonymous_) {
    char proc_path[64];
    std::snprintf(proc_path, sizeof proc_path, "/proc/self/fd/%d", fd);
    for (int attempt = 0; attempt < 100 && temp_name_.empty(); ++attempt) {
      const std::string name = HiddenTempName(base_);
      int rc = linkat(AT_FDCWD, proc_path, dir_fd_, name.c_str(), AT_SYMLINK_FOLLOW);
#ifdef AT_EMPTY_PATH
      if (rc != 0 && errno == ENOENT) rc = linkat(fd, "", dir_fd_, name.c_str(), AT_EMPTY_PATH);
#endif
      if (rc == 0) temp_name_ = name;
      else if (errno != EEXIST) break;
    }
    if (temp_name_.empty()) {
      error = errno;
      return ConvertResult::WriteFailed;
    }
  }
  handle_ = -1;
  if (close(fd) != 0) {  // some file systems report a failed write only here
    error = errno;
    return ConvertResult::WriteFailed;
  }
  // The name may have changed since we looked; never put our output over
  // the source, whatever the name has become.
  struct stat st;
  const bool is_source = fstatat(dir_fd_, base_.c_str(), &st, 0) == 0 && S_ISREG(st.st_mode) &&
                         IdentityFromStat(st) == source.identity();
  if (is_source != in_place_)
    return in_place_ ? ConvertResult::DestCreateFailed : ConvertResult::SameFile;
  if (renameat(dir_fd_, temp_name_.c_str(), dir_fd_, base_.c_str()) != 0) {
    error = errno;
    return ConvertResult::DestCreateFailed;
  }
  temp_name_.clear();
  committed_ = true;
  return ConvertResult::Done;
}

}  // namespace sorane::detail

namespace sorane {

FileIdentity IdentityOf(const std::string& name) {
  struct stat st;
  if (name.empty() || stat(name.c_str(), &st) != 0) return {};
  return detail::IdentityFromStat(st);
}

}  // namespace sorane
