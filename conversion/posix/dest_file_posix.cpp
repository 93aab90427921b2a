// SPDX-License-Identifier: MIT
// The file written, and how it replaces the old one, on POSIX systems.
#include "file_io_posix.h"

#include "dest_name.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <thread>
#include <utility>

namespace sorane::detail {

// The destination's directory as a session keeps it from one file to the
// next: the path it was opened by, and which directory that was, to tell
// that the path still leads to it.
struct KeptDirectory {
  std::string path;
  int dir = -1, sync = -1;  // as DestFile::System's dir_fd and dir_sync_fd
  bool sealed = false;      // append-only or immutable
  DirKey key{};
  KeptDirectory() = default;
  KeptDirectory(const KeptDirectory&) = delete;
  KeptDirectory& operator=(const KeptDirectory&) = delete;
  ~KeptDirectory() { Close(); }
  void Close() {
    if (dir >= 0) close(dir);
    if (sync >= 0) close(sync);
    dir = sync = -1;
    path.clear();
  }
};

void KeptDirectoryDeleter::operator()(KeptDirectory* kept) const { delete kept; }

struct DestFile::System {
  int fd = -1;
  bool own = false;        // opened here, so closed here
  bool replace = false;    // a new file, renamed over the destination when complete
  bool committed = false;
  bool in_place = false;   // the destination is meant to be the source itself
  bool keep_date = false;  // the new file gets the source's times
  std::string base;        // the destination's name in its directory
  bool missing = false;    // none there yet
  bool sealed = false;     // that directory is append-only or immutable
  int dir_fd = -1;         // that directory, walked to by descriptors
  int dir_sync_fd = -1;    // the same opened for reading, where we may: its flags, flushing the rename
  std::optional<DirKey> dir_key;
  KeptDirectoryPtr* kept = nullptr;  // the session's, when given
  bool dir_kept = false;   // dir_fd and dir_sync_fd are the session's to close
  bool existed = false;    // replacing a file: keep its protections, flush before the rename
  unsigned owner = 0, group = 0;  // the replaced file's
  unsigned final_mode = 0644;
  bool anonymous = false;  // created without a name (O_TMPFILE)
  std::string temp_name;   // the new file's hidden name in the directory, once it has one
  FileIdentity temp_identity;

  ~System();
  void Discard();
  // The steps of DestFile::OpenName, in their order.
  ConvertResult OpenDirectory(const std::string& name, int& error);
  std::optional<ConvertResult> OpenUnlessRegular(const KeepGoingFn& keep_going, int& error);
  ConvertResult LookAtOldFile(const SourceFile& source, int& error);
  ConvertResult CreateNewFile(const SourceFile& source, bool unnamed, int& error);
  // The steps of DestFile::Commit.
  ConvertResult GiveOldProtections(int& error);
  ConvertResult LinkUnnamedFile(int& error);
};

DestFile::DestFile() : system_(std::make_unique<System>()) {}

DestFile::~DestFile() = default;

DestFile::System::~System() {
  if (!committed) Discard();
  if (dir_kept) return;
  if (dir_fd >= 0) close(dir_fd);
  if (dir_sync_fd >= 0) close(dir_sync_fd);
}

void DestFile::System::Discard() {
  if (own && fd >= 0) close(fd);
  fd = -1;
  // Remove the temporary name only while it still is the file we made.
  if (!temp_name.empty()) {
    struct stat st;
    if (fstatat(dir_fd, temp_name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        IdentityFromStat(st) == temp_identity)
      unlinkat(dir_fd, temp_name.c_str(), 0);
    temp_name.clear();
  }
}

void DestFile::KeepDirectory(KeptDirectoryPtr* kept) { system_->kept = kept; }

bool DestFile::positional() const { return system_->replace; }

ConvertResult DestFile::OpenName(const std::string& name, const SourceFile& source,
                                 const KeepGoingFn& keep_going, const ConvertOptions& options,
                                 int& error) {
  System& s = *system_;
  s.in_place = options.in_place;
  s.keep_date = options.keep_date;
  ConvertResult result = s.OpenDirectory(name, error);
  if (result != ConvertResult::Done) return result;
  if (!s.missing)
    if (const std::optional<ConvertResult> as_it_is = s.OpenUnlessRegular(keep_going, error))
      return *as_it_is;
  // In an append-only or immutable directory the new file could be made but
  // never renamed nor removed: refuse before making anything.
  if (s.sealed) {
    error = EPERM;
    return ConvertResult::DestCreateFailed;
  }
  result = s.LookAtOldFile(source, error);
  if (result == ConvertResult::Done)
    result = s.CreateNewFile(source, options.unnamed_temporary, error);
  return result;
}

// A descriptor handed to us (standard output) is written as it is, unless
// it is the source's own file.
ConvertResult DestFile::UseDescriptor(int given, const SourceFile& source, int& error) {
  const int mode = AccessMode(given);
  if (mode != O_WRONLY && mode != O_RDWR) {
    error = EBADF;
    return ConvertResult::WriteFailed;
  }
  struct stat st;
  if (fstat(given, &st) == 0 && S_ISREG(st.st_mode) && IdentityFromStat(st) == source.identity())
    return ConvertResult::SameFile;
  system_->fd = given;
  return ConvertResult::Done;
}

namespace {

// Why nothing is written at a name of that type, whatever else it is: it
// became a link since the walk, or it is a directory. 0 for other types.
int RefusedType(mode_t mode) {
  if (S_ISLNK(mode)) return ELOOP;
  if (S_ISDIR(mode)) return EISDIR;
  return 0;
}

}  // namespace

// A destination that is no regular file: a pipe or a device is opened and
// written as it is, a directory or a socket refused. Nothing for a regular
// file, which is replaced.
std::optional<ConvertResult> DestFile::System::OpenUnlessRegular(const KeepGoingFn& keep_going,
                                                                 int& error) {
  struct stat st;
  if (fstatat(dir_fd, base.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISREG(st.st_mode))
    return std::nullopt;
  if (const int refused = RefusedType(st.st_mode)) {
    error = refused;
    return ConvertResult::DestCreateFailed;
  }
  if (S_ISSOCK(st.st_mode)) {  // no open() ever reaches a socket, as cp and iconv say
    error = ENXIO;
    return ConvertResult::DestCreateFailed;
  }
  // A pipe without a reader refuses a non-blocking open; wait for one, but
  // not past a stop.
  int opened;
  while ((opened = openat(dir_fd, base.c_str(),
                          O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW)) < 0 &&
         errno == ENXIO) {
    if (!keep_going()) return ConvertResult::Cancelled;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (opened < 0) {
    error = errno;
    return ConvertResult::DestCreateFailed;
  }
  if (fstat(opened, &st) == 0 && !S_ISREG(st.st_mode)) {
    fd = opened;
    own = true;
    return ConvertResult::Done;
  }
  // It turned into a regular file meanwhile: replace it like any other.
  close(opened);
  return std::nullopt;
}

// Walks the name to the directory the new file is made in, or takes the
// session's: it keeps the directory open, and what its flags were, while
// the name's directory part still leads to the same directory (one statx
// in place of the walk, an open, an ioctl and the closes, for each file of
// a batch). The last part is walked from there either way.
ConvertResult DestFile::System::OpenDirectory(const std::string& name, int& error) {
  const std::string spelled = DirName(name), last = BaseNameOf(name);
  KeptDirectory* session = kept && *kept ? kept->get() : nullptr;
  Walked walked;
  if (session && session->dir >= 0 && session->path == spelled && !last.empty() &&
      last != "." && last != ".." && (dir_key = KeyOf(-1, spelled.c_str())) &&
      *dir_key == session->key) {
    error = WalkPath(last, walked, session->dir);
  } else {
    session = nullptr;
    error = WalkPath(name, walked);
  }
  if (error != 0) return ConvertResult::DestCreateFailed;
  base = walked.base;
  missing = walked.missing;
  if (base.empty()) {
    error = EISDIR;
    return ConvertResult::DestCreateFailed;
  }
  if (session && !walked.own) {  // still in the session's directory
    dir_fd = session->dir;
    dir_sync_fd = session->sync;
    dir_kept = true;
    sealed = session->sealed;
    return ConvertResult::Done;
  }
  if (walked.own) {
    dir_fd = std::exchange(walked.dir, -1);
    walked.own = false;
  } else {  // the working directory: the one it is now, for good
    dir_fd = open(".", kLookOnly | O_DIRECTORY | O_CLOEXEC);
    if (dir_fd < 0) {
      error = errno;
      return ConvertResult::DestCreateFailed;
    }
  }
  dir_sync_fd = openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  sealed = HasFlags(dir_sync_fd, kAppendOnly | kImmutable);
  dir_key = KeyOf(dir_fd);
  // Kept for the next file when the name's own directory is the one walked to.
  if (kept && dir_key && !walked.last_link) {
    if (!*kept) kept->reset(new KeptDirectory);
    KeptDirectory& now = **kept;
    now.Close();
    now.path = spelled;
    now.dir = dir_fd;
    now.sync = dir_sync_fd;
    now.sealed = sealed;
    now.key = *dir_key;
    dir_kept = true;
  }
  return ConvertResult::Done;
}

// An old file of that name: is it the source (by identity, or by another
// case of its name where case is ignored), may we write it, and what
// protections does its replacement take over.
ConvertResult DestFile::System::LookAtOldFile(const SourceFile& source, int& error) {
  struct stat st;
  if (fstatat(dir_fd, base.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
    return ConvertResult::Done;  // a new file
  if (const int refused = RefusedType(st.st_mode)) {
    error = refused;
    return ConvertResult::DestCreateFailed;
  }
  const bool is_source = S_ISREG(st.st_mode) && (IdentityFromStat(st) == source.identity() ||
                                                 NamesSourceInOtherCase(dir_fd, base, source));
  if (is_source != in_place)
    return in_place ? ConvertResult::DestReplaced : ConvertResult::SameFile;
  // A file we may not write stays as it is, as it would if we wrote it in
  // place: write protection says keep it.
  if (faccessat(dir_fd, base.c_str(), W_OK, AT_EACCESS) != 0) {
    error = errno;
    return ConvertResult::DestCreateFailed;
  }
  final_mode = st.st_mode & 07777;
  existed = true;
  owner = st.st_uid;
  group = st.st_gid;
  return ConvertResult::Done;
}

// Makes the new file beside the destination: unnamed (O_TMPFILE) where the
// file system has that and `unnamed` allows it, else a hidden name. First
// clears the hidden files that killed runs left for this destination.
ConvertResult DestFile::System::CreateNewFile(const SourceFile& source, bool unnamed,
                                              int& error) {
  // A replacement is private until it takes the old file's protections. A
  // new file is made as cp makes it: with the source's permission bits, which
  // the kernel masks with the umask or, in its place, applies to the
  // directory's default ACL; so it is never more open than it ends up. Data
  // from a pipe gets what a shell's redirection would give.
  const unsigned mode = existed ? 0600 : (source.regular() ? source.permissions() : 0666) & 0777;
  if (dir_key) RemoveLeftTempFiles(dir_fd, base, *dir_key);
  int made = -1;
#ifdef O_TMPFILE
  if (unnamed) {
    made = openat(dir_fd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
    anonymous = made >= 0;
  }
#else
  (void)unnamed;
#endif
  if (made < 0) {
    // File systems without O_TMPFILE (FAT, exFAT, NTFS) get a named file.
    for (int attempt = 0; attempt < 100; ++attempt) {
      const std::string name = HiddenTempName(base);
      made = openat(dir_fd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                    mode);
      if (made >= 0) {
        temp_name = name;
        break;
      }
      if (errno != EEXIST) break;
    }
    if (made < 0) {
      error = errno;
      return ConvertResult::DestCreateFailed;
    }
  }
  fd = made;
  own = true;
  replace = true;
  struct stat st;
  if (fstat(made, &st) == 0) temp_identity = IdentityFromStat(st);
  return ConvertResult::Done;
}

ConvertResult DestFile::Write(const std::uint8_t* data, std::size_t size,
                              const KeepGoingFn& keep_going, int& error) {
  const int fd = system_->fd;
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

ConvertResult DestFile::WriteAt(const std::uint8_t* data, std::size_t size, std::uint64_t offset,
                                int& error) {
  const int fd = system_->fd;
  while (size > 0) {
    const ssize_t n = pwrite(fd, data, size, static_cast<off_t>(offset));
    if (n > 0) {
      data += n;
      offset += static_cast<std::uint64_t>(n);
      size -= static_cast<std::size_t>(n);
    } else if (n == 0 || errno != EINTR) {
      error = n == 0 ? EIO : errno;  // nothing written and no reason given
      return ConvertResult::WriteFailed;
    }
  }
  return ConvertResult::Done;
}

// The old file's protections, in this order: owner (changing it clears
// set-user-ID bits), ACL and extended attributes, then the mode, whose
// group bits are the ACL's mask and so leave it as it was. Then the data to
// the disk: what is replaced must be there before the name moves, or a
// power cut could leave neither text.
ConvertResult DestFile::System::GiveOldProtections(int& error) {
  unsigned mode = final_mode;
  struct stat st;
  if (fstat(fd, &st) == 0 && (st.st_uid != owner || st.st_gid != group) &&
      fchown(fd, owner, group) != 0)
    (void)!fchown(fd, static_cast<uid_t>(-1), group);  // at least the group, if we may
  // Set-user-ID and set-group-ID only for the owner and group they were
  // given for, as cp -p: never for a file that is now someone else's.
  if (fstat(fd, &st) != 0 || st.st_uid != owner || st.st_gid != group)
    mode &= ~static_cast<unsigned>(S_ISUID | S_ISGID);
  // Whatever the directory's default ACL gave the new file would let in
  // people the old file kept out: it gets the old ACL, or none.
  if (!CopyAttributes(dir_fd, base, fd)) RemoveAcl(fd);
  fchmod(fd, mode);
  if (fdatasync(fd) != 0) {
    error = errno;
    return ConvertResult::WriteFailed;
  }
  return ConvertResult::Done;
}

// Gives the unnamed file a name in the directory. A new destination takes
// its own name at once: linkat replaces nothing, and a kill -9 after it
// leaves no hidden name behind; the file is then closed, and done. Only
// when the name has been taken meanwhile, or an old file is replaced, does
// it take a hidden name, renamed over the destination next.
ConvertResult DestFile::System::LinkUnnamedFile(int& error) {
  const std::string proc_path = ProcPath(fd);
  const auto link_as = [&](const std::string& name) {
    int rc = linkat(AT_FDCWD, proc_path.c_str(), dir_fd, name.c_str(), AT_SYMLINK_FOLLOW);
#ifdef AT_EMPTY_PATH
    if (rc != 0 && errno == ENOENT) rc = linkat(fd, "", dir_fd, name.c_str(), AT_EMPTY_PATH);
#endif
    return rc == 0;
  };
  if (!existed && !in_place) {
    if (link_as(base)) {
      temp_name = base;  // until the close says the data is there
      const int closing = fd;
      fd = -1;
      if (close(closing) != 0) {
        error = errno;
        return ConvertResult::WriteFailed;
      }
      temp_name.clear();
      committed = true;
      return ConvertResult::Done;
    }
    if (errno != EEXIST) {
      error = errno;
      return ConvertResult::WriteFailed;
    }
  }
  for (int attempt = 0; attempt < 100 && temp_name.empty(); ++attempt) {
    const std::string name = HiddenTempName(base);
    if (link_as(name)) temp_name = name;
    else if (errno != EEXIST) break;
  }
  if (temp_name.empty()) {
    error = errno;
    return ConvertResult::WriteFailed;
  }
  return ConvertResult::Done;
}

ConvertResult DestFile::Commit(const SourceFile& source, int& error) {
  System& s = *system_;
  if (!s.replace) {
    s.committed = true;
    const int fd = s.fd;
    s.fd = -1;
    if (s.own && close(fd) != 0) {
      error = errno;
      return ConvertResult::WriteFailed;
    }
    return ConvertResult::Done;
  }
  // Every byte is written: the times set now stay. Set before the file
  // has its name, so that no one sees it there with the wrong date.
  if (s.keep_date && source.times()) {
    const auto spec = [](std::int64_t ns) {
      constexpr std::int64_t kNs = 1000000000;
      std::int64_t sec = ns / kNs, rest = ns % kNs;
      if (rest < 0) {  // before 1970
        --sec;
        rest += kNs;
      }
      timespec t{};
      t.tv_sec = static_cast<time_t>(sec);
      t.tv_nsec = static_cast<long>(rest);
      return t;
    };
    const timespec times[2] = {spec(source.times()->access), spec(source.times()->modify)};
    // A file system that cannot keep them is no failure, as with protections.
    futimens(s.fd, times);
  }
  if (s.existed)
    if (const ConvertResult r = s.GiveOldProtections(error); r != ConvertResult::Done) return r;
  if (s.anonymous) {
    if (const ConvertResult r = s.LinkUnnamedFile(error); r != ConvertResult::Done) return r;
    if (s.committed) return ConvertResult::Done;  // a new name, taken at once
  }
  const int fd = s.fd;
  s.fd = -1;
  if (close(fd) != 0) {  // some file systems report a failed write only here
    error = errno;
    return ConvertResult::WriteFailed;
  }
  // The name may have changed since we looked; never put our output over
  // the source, whatever the name has become.
  struct stat st;
  const bool is_source = fstatat(s.dir_fd, s.base.c_str(), &st, 0) == 0 &&
                         S_ISREG(st.st_mode) && IdentityFromStat(st) == source.identity();
  if (is_source != s.in_place)
    return s.in_place ? ConvertResult::DestReplaced : ConvertResult::SameFile;
  if (renameat(s.dir_fd, s.temp_name.c_str(), s.dir_fd, s.base.c_str()) != 0) {
    error = errno;
    return ConvertResult::DestCreateFailed;
  }
  s.temp_name.clear();
  s.committed = true;
  // And the rename itself, where the directory can be opened to flush it.
  if (s.existed && s.dir_sync_fd >= 0) fsync(s.dir_sync_fd);
  return ConvertResult::Done;
}

}  // namespace sorane::detail
