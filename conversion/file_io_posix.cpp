// SPDX-License-Identifier: MIT
// The ends of a conversion on Linux and other POSIX systems.
#include "file_io.h"
#include "dest_name.h"
#include "two_threads.h"

#include <errno.h>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#ifdef __linux__
#include <linux/fs.h>
#include <linux/magic.h>
#include <linux/openat2.h>
#include <sys/vfs.h>
#include <sys/syscall.h>
#include <sched.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <optional>
#include <random>
#include <string_view>
#include <thread>
#include <tuple>
#include <vector>

namespace sorane::detail {

const char* const kPathSeparators = "/";

const bool kTwoThreadsMeasured = true;

int CurrentCpu() {
#ifdef __linux__
  return sched_getcpu();
#else
  return -1;
#endif
}

bool ProcessorFree() {
#ifdef __linux__
  cpu_set_t allowed;
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0 || CPU_COUNT(&allowed) < 2)
    return false;
  // "0.52 0.58 0.59 2/119 4567": the fourth field counts the tasks ready to
  // run now, this thread among them.
  char text[128];
  const int fd = open("/proc/loadavg", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return true;  // not told: as on a quiet machine
  const ssize_t n = read(fd, text, sizeof text - 1);
  close(fd);
  if (n <= 0) return true;
  text[n] = '\0';
  long runnable = 0;
  if (std::sscanf(text, "%*s %*s %*s %ld/", &runnable) != 1) return true;
  return runnable < CPU_COUNT(&allowed);
#else
  return true;
#endif
}

void MoveToAnotherCpu() {
#ifdef __linux__
  cpu_set_t allowed;
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0 || CPU_COUNT(&allowed) < 2) return;
  const int here = sched_getcpu();
  if (here < 0 || here >= CPU_SETSIZE || !CPU_ISSET(here, &allowed)) return;
  cpu_set_t elsewhere = allowed;
  CPU_CLR(here, &elsewhere);
  // Leaving the processor's set moves the thread at once; the set is then
  // given back whole. (A change of the set from outside in the microseconds
  // between the calls would be undone; this is asked twice a file at most.)
  if (sched_setaffinity(0, sizeof elsewhere, &elsewhere) == 0)
    sched_setaffinity(0, sizeof allowed, &allowed);
#endif
}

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

// How the parts of a path are opened to be walked: to look, not to read.
#ifdef O_PATH
constexpr int kLookOnly = O_PATH;
#else
constexpr int kLookOnly = O_RDONLY;
#endif

// Linux's protected_symlinks rule, whether or not the system enforces it: in
// a world-writable sticky directory, only follow links owned by us or by the
// directory's owner, so that nobody can point our output at a file of ours.
// Decided on the link as it was opened, and the directory it was found in.
bool UnsafeLink(const struct stat& dir, const struct stat& link) {
  const bool sticky_world_writable = (dir.st_mode & S_ISVTX) && (dir.st_mode & S_IWOTH);
  return sticky_world_writable && link.st_uid != geteuid() && link.st_uid != dir.st_uid;
}

// The directory open at `fd` (AT_FDCWD too).
int StatDir(int fd, struct stat& st) {
#ifdef AT_EMPTY_PATH
  return fstatat(fd, "", &st, AT_EMPTY_PATH);
#else
  return fstatat(fd, ".", &st, 0);
#endif
}

// Whether the directory open at `fd` (AT_FDCWD too) is in /proc.
bool OnProc([[maybe_unused]] int fd) {
#if defined(__linux__) && defined(PROC_SUPER_MAGIC)
  struct statfs fs;
  return (fd == AT_FDCWD ? statfs(".", &fs) : fstatfs(fd, &fs)) == 0 &&
         fs.f_type == PROC_SUPER_MAGIC;
#else
  return false;
#endif
}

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

// Whether openat2 may walk a path with no link on it in one call (Linux 5.6).
std::atomic<bool> g_openat2{true};

// Opens the directory `parts` lead to from `from` in one call, where the
// kernel can and no link is on the way; -1 otherwise.
int OpenWithoutLinks([[maybe_unused]] int from,
                     [[maybe_unused]] const std::vector<std::string>& parts) {
#if defined(__linux__) && defined(SYS_openat2) && defined(RESOLVE_NO_SYMLINKS)
  if (parts.empty() || !g_openat2.load(std::memory_order_relaxed)) return -1;
  std::string path;
  for (const std::string& part : parts) path += (path.empty() ? "" : "/") + part;
  open_how how{};
  how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
  how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  const long fd = syscall(SYS_openat2, from, path.c_str(), &how, sizeof how);
  if (fd < 0 && (errno == ENOSYS || errno == EPERM || errno == EINVAL || errno == E2BIG))
    g_openat2.store(false, std::memory_order_relaxed);  // an older kernel, or a filter
  return static_cast<int>(fd);
#else
  return -1;
#endif
}

// Walks `name` one part at a time, each opened relative to the directory
// before it without following a link, from `from` (a directory kept open)
// or else from the root or the working directory: what is decided about a
// link is decided about the link that is followed, and a directory on the
// way swapped for a link meanwhile (by another user, in /tmp) is either
// the directory or the link it was, never the one looked at and the other
// used. Every link, in a directory part as at the end, must pass the
// sticky-directory rule, as Linux's protected_symlinks applies to each.
// With `follow_last` false the last part is left as it is named, link or
// not, for the caller to open without following it; with `kernel_magic`,
// a last part that is a link in /proc (/dev/stdin's end, a descriptor of
// `<(...)`) is left for the kernel to follow, as its text names no path
// ("pipe:[1234]"). Returns 0, or the error that stops us.
int WalkPath(const std::string& name, Walked& walked, int from = AT_FDCWD,
             bool follow_last = true, bool kernel_magic = false) {
  std::vector<std::string> todo;  // the parts still to walk, the next one last
  const auto push = [&todo](const std::string& path) {
    std::vector<std::string> parts;
    for (std::size_t start = 0; start <= path.size();) {
      std::size_t slash = path.find('/', start);
      if (slash == std::string::npos) slash = path.size();
      std::string part = path.substr(start, slash - start);
      if (!part.empty() && part != ".") parts.push_back(std::move(part));
      start = slash + 1;
    }
    todo.insert(todo.end(), parts.rbegin(), parts.rend());
  };
  const bool absolute = !name.empty() && name.front() == '/';
  // The directory walked from is the caller's until the walk leaves it.
  bool own = absolute;
  int fd = absolute ? open("/", kLookOnly | O_DIRECTORY | O_CLOEXEC) : from;
  if (fd < 0 && own) return errno;
  const auto fail = [&fd, &own](int error) {
    if (own) close(fd);
    return error;
  };
  const auto move_to = [&fd, &own](int next) {
    if (own) close(fd);
    fd = next;
    own = true;
  };
  // The way walked so far, every link on it resolved: "" is the root.
  std::string done = absolute ? "" : ".";
  const auto up = [&done] {
    const std::size_t slash = done.rfind('/');
    const std::string last = slash == std::string::npos ? done : done.substr(slash + 1);
    if (done.empty()) return;  // the root's parent is the root
    if (last == "." || last == "..") done += "/..";
    else done.erase(slash);
  };
  push(name);
  // The directory parts at once, when none of them is a link.
  if (todo.size() > 1) {
    const std::vector<std::string> dirs(todo.rbegin(), todo.rend() - 1);
    if (const int opened = OpenWithoutLinks(fd, dirs); opened >= 0) {
      move_to(opened);
      for (const std::string& part : dirs) part == ".." ? up() : void(done += "/" + part);
      todo.erase(todo.begin() + 1, todo.end());
    }
  }
  std::string base;
  bool missing = false, last_link = false, magic = false;
  for (int links = 0; !todo.empty();) {
    const std::string part = std::move(todo.back());
    todo.pop_back();
    const bool last = todo.empty();
    if (last && !follow_last && part != "..") {
      base = part;
      done += "/" + part;
      break;
    }
    if (part == "..") {
      const int parent = openat(fd, "..", kLookOnly | O_DIRECTORY | O_CLOEXEC);
      if (parent < 0) return fail(errno);
      move_to(parent);
      up();
      continue;
    }
    // A directory on the way, opened as one (an automount on the way is
    // mounted); anything else is looked at as what it is.
    if (!last) {
      const int next = openat(fd, part.c_str(), kLookOnly | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (next >= 0) {
        move_to(next);
        done += "/" + part;
        continue;
      }
      if (errno != ENOTDIR && errno != ELOOP) return fail(errno);
    }
    struct stat st;
#ifdef O_PATH
    const int object = openat(fd, part.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (object >= 0 && fstat(object, &st) != 0) {
      const int error = errno;
      close(object);
      return fail(error);
    }
    const bool found = object >= 0;
#else
    const int object = -1;
    const bool found = fstatat(fd, part.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
#endif
    if (!found) {
      if (errno != ENOENT || !last) return fail(errno);
      missing = true;  // a new file
      base = part;
      done += "/" + part;
      break;
    }
    if (!S_ISLNK(st.st_mode)) {
      if (object >= 0) close(object);
      if (last) {
        base = part;
        done += "/" + part;
        break;
      }
      // A directory again after all: swapped back meanwhile. Looked at once more.
      if (S_ISDIR(st.st_mode) && ++links <= 40) {
        todo.push_back(part);
        continue;
      }
      return fail(S_ISDIR(st.st_mode) ? ELOOP : ENOTDIR);
    }
    if (last && kernel_magic && OnProc(fd)) {  // no one else makes links there
      if (object >= 0) close(object);
      base = part;
      done += "/" + part;
      magic = true;
      break;
    }
    struct stat here;
    const int refused = ++links > 40                ? ELOOP
                        : StatDir(fd, here) != 0    ? errno
                        : UnsafeLink(here, st)      ? EACCES
                                                    : 0;
    std::string target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
    const ssize_t n = refused ? -1
                      : object >= 0 ? readlinkat(object, "", target.data(), target.size())
                                    : readlinkat(fd, part.c_str(), target.data(), target.size());
    const int error = refused ? refused : errno;
    if (object >= 0) close(object);
    if (n < 0) return fail(error);
    if (static_cast<std::size_t>(n) >= target.size() || n == 0) return fail(n ? ENAMETOOLONG : ENOENT);
    target.resize(static_cast<std::size_t>(n));
    if (last) last_link = true;
    if (target.front() == '/') {
      const int root = open("/", kLookOnly | O_DIRECTORY | O_CLOEXEC);
      if (root < 0) return fail(errno);
      move_to(root);
      done.clear();
    }
    push(target);
  }
  if (walked.own) close(walked.dir);
  walked.dir = fd;
  walked.own = own;
  walked.base = std::move(base);
  walked.missing = missing;
  walked.last_link = last_link;
  walked.magic = magic;
  walked.path = done.empty() ? "/" : done;
  return 0;
}

// The name `name` resolves to, links followed as WalkPath follows them.
int ResolveLinks(const std::string& name, std::string& resolved) {
  Walked walked;
  const int error = WalkPath(name, walked);
  if (error == 0) resolved = std::move(walked.path);
  return error;
}

// The part of a destination's name its temporary names begin with: at most
// 200 bytes, never ending inside a UTF-8 character (exFAT and NTFS refuse
// names that are not valid UTF-8 there).
std::string TempStem(const std::string& base) {
  std::size_t n = std::min<std::size_t>(base.size(), 200);
  if (n < base.size())
    while (n > 0 && (static_cast<unsigned char>(base[n]) & 0xC0) == 0x80) --n;
  std::string stem = ".";
  stem.append(base, 0, n);
  stem.append(".sorane-");
  return stem;
}

// ".NAME.sorane-PID-XXXXXXXX": whose it is, so that a later conversion can
// tell one that a killed run left behind.
std::string HiddenTempName(const std::string& base) {
  static thread_local std::mt19937_64 random{std::random_device{}() ^
                                             static_cast<std::uint64_t>(getpid())};
  char suffix[40];
  std::snprintf(suffix, sizeof suffix, "%ld-%08llx", static_cast<long>(getpid()),
                static_cast<unsigned long long>(random() & 0xFFFFFFFFu));
  return TempStem(base) + suffix;
}

// The names in the directory open at `dir_fd`; none when it cannot be read.
std::optional<std::vector<std::string>> EntryNames(int dir_fd) {
  const int fd = openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  DIR* dir = fdopendir(fd);
  if (!dir) {
    close(fd);
    return std::nullopt;
  }
  std::vector<std::string> names;
  while (const dirent* entry = readdir(dir)) names.emplace_back(entry->d_name);
  closedir(dir);
  return names;
}

// In a name made by HiddenTempName, the length of its ".NAME.sorane-" part
// and the PID after it; nothing for any other name.
struct TempNameParts {
  std::size_t stem_size;
  long pid;
};

std::optional<TempNameParts> ParseTempName(std::string_view name) {
  constexpr std::string_view kMark = ".sorane-";
  constexpr std::size_t kRandom = 8;  // "%08llx"
  if (name.size() < kRandom + 1) return std::nullopt;
  const std::size_t dash = name.size() - kRandom - 1;
  if (name[dash] != '-' ||
      !std::all_of(name.begin() + static_cast<std::ptrdiff_t>(dash) + 1, name.end(),
                   [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }))
    return std::nullopt;
  std::size_t digits = dash;
  while (digits > 0 && name[digits - 1] >= '0' && name[digits - 1] <= '9') --digits;
  // At least one character of NAME, and the PID as %ld prints it.
  if (digits == dash || dash - digits > 9 || name[digits] == '0' || digits < kMark.size() + 2 ||
      name.front() != '.' || name.substr(digits - kMark.size(), kMark.size()) != kMark)
    return std::nullopt;
  long pid = 0;
  for (std::size_t i = digits; i < dash; ++i) pid = pid * 10 + (name[i] - '0');
  return TempNameParts{digits, pid};
}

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

// The hidden names that look like ours in each directory converted into, as
// read at the first conversion there, each waiting for a conversion to its
// own destination. Reading the directory for every file would make
// converting thousands of files into one directory cost the square of their
// number; what a run killed after that reading leaves, a later run clears.
struct LeftNames {
  std::mutex mutex;
  std::map<DirKey, std::vector<std::string>> by_dir;
};

LeftNames& Left() {
  static LeftNames left;
  return left;
}

// The directory open at `dir_fd`, or with `path`, the one that path names.
std::optional<DirKey> KeyOf(int dir_fd, const char* path = nullptr) {
#if defined(__linux__) && defined(STATX_BTIME)
  struct statx sx;
  if (statx(path ? AT_FDCWD : dir_fd, path ? path : "", path ? 0 : AT_EMPTY_PATH,
            STATX_INO | STATX_BTIME, &sx) == 0) {
    const bool born = sx.stx_mask & STATX_BTIME;
    return DirKey{makedev(sx.stx_dev_major, sx.stx_dev_minor), sx.stx_ino,
                  born ? sx.stx_btime.tv_sec : 0, born ? sx.stx_btime.tv_nsec : 0};
  }
#endif
  struct stat st;
  if ((path ? stat(path, &st) : fstat(dir_fd, &st)) != 0) return std::nullopt;
  return DirKey{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino), 0, 0};
}

// Removes the temporary files of this destination that runs now gone left
// behind (kill -9, a power cut): ours by their name and owner, regular
// files, and their process no longer there.
void RemoveLeftTempFiles(int dir_fd, const std::string& base, const DirKey& key) {
  LeftNames& left = Left();
  const std::lock_guard<std::mutex> lock(left.mutex);
  const auto [found, first] = left.by_dir.try_emplace(key);
  std::vector<std::string>& names = found->second;
  if (first)
    for (std::string& name : EntryNames(dir_fd).value_or(std::vector<std::string>{}))
      if (ParseTempName(name)) names.push_back(std::move(name));
  if (names.empty()) return;
  const std::string stem = TempStem(base);
  std::erase_if(names, [&](const std::string& name) {
    const std::optional<TempNameParts> parts = ParseTempName(name);
    if (parts->stem_size != stem.size() || name.compare(0, stem.size(), stem) != 0) return false;
    // Still running: it may be gone by the next conversion to this name.
    if (kill(static_cast<pid_t>(parts->pid), 0) == 0 || errno != ESRCH) return false;
    struct stat st;
    if (fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
        st.st_uid == geteuid())
      unlinkat(dir_fd, name.c_str(), 0);
    return true;
  });
}

constexpr int kAppendOnly = 1, kImmutable = 2;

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

bool AsciiEqualIgnoringCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
           return (x >= 'A' && x <= 'Z' ? x + 32 : x) == (y >= 'A' && y <= 'Z' ? y + 32 : y);
         });
}

// On a file system that ignores case (FAT, exFAT, NTFS, CIFS, a casefolded
// directory), "MEMO.TXT" finds memo.txt, and its driver may report another
// inode number for it. Without trusting those numbers: the name is one that
// the directory does not list as it is spelled (so it only stands for
// another entry), the source is in this same directory, and the two names
// differ only in case.
bool NamesSourceInOtherCase(int dir_fd, const std::string& base, const SourceFile& source) {
  const std::string& source_name = source.name();
  if (source_name.empty()) return false;
  const std::string source_base = BaseNameOf(source_name);
  if (source_base == base || !AsciiEqualIgnoringCase(source_base, base)) return false;
  Walked source_dir;
  struct stat here, there;
  if (fstat(dir_fd, &here) != 0 || WalkPath(source_name, source_dir, AT_FDCWD, false) != 0 ||
      StatDir(source_dir.dir, there) != 0 || IdentityFromStat(here) != IdentityFromStat(there))
    return false;
  const auto names = EntryNames(dir_fd);
  return names && std::find(names->begin(), names->end(), base) == names->end();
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
    // Walked by descriptors to its directory, and opened there, not
    // following a link: the very file the walk found. Not blocking: a pipe
    // with no writer yet must not hang the open. A link swapped in meanwhile
    // is walked again.
    int fd = -1;
    for (int attempt = 0; attempt < 3 && fd < 0; ++attempt) {
      // First the last part as it is named; walked on only when it is a link.
      Walked walked;
      error = WalkPath(endpoint.name, walked, AT_FDCWD, attempt > 0, true);
      if (error == 0 && walked.base.empty()) error = EISDIR;
      if (error != 0) return ConvertResult::SourceOpenFailed;
      fd = openat(walked.dir, walked.base.c_str(),
                  O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (walked.magic ? 0 : O_NOFOLLOW));
      if (fd < 0) {
        error = errno;
        if (error != ELOOP) return ConvertResult::SourceOpenFailed;
        continue;
      }
    }
    if (fd < 0) return ConvertResult::SourceOpenFailed;
    handle_ = fd;
    own_ = true;
    name_ = endpoint.name;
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
  constexpr std::int64_t kNs = 1000000000;
  if (regular_) {
    size_ = static_cast<std::uint64_t>(st.st_size);
    permissions_ = st.st_mode & 0777;
    modified_ = std::int64_t{st.st_mtim.tv_sec} * kNs + st.st_mtim.tv_nsec;
  }
  if (own_ && regular_)
    times_ = FileTimes{std::int64_t{st.st_atim.tv_sec} * kNs + st.st_atim.tv_nsec, modified_};
  return ConvertResult::Done;
}

bool SourceFile::Changed() const {
  struct stat st;
  if (!regular_ || handle_ < 0 || fstat(Fd(handle_), &st) != 0) return false;
  constexpr std::int64_t kNs = 1000000000;
  return static_cast<std::uint64_t>(st.st_size) != size_.value_or(0) ||
         std::int64_t{st.st_mtim.tv_sec} * kNs + st.st_mtim.tv_nsec != modified_;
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

long SourceFile::ReadAt(std::uint8_t* buffer, std::size_t size, std::uint64_t offset,
                        int& error) {
  const int fd = Fd(handle_);
  std::size_t got = 0;
  while (got < size) {
    const ssize_t n = pread(fd, buffer + got, size - got, static_cast<off_t>(offset + got));
    if (n == 0) break;
    if (n > 0) {
      got += static_cast<std::size_t>(n);
    } else if (errno != EINTR) {
      error = errno;
      return -1;
    }
  }
  return static_cast<long>(got);
}

// --- memory -----------------------------------------------------------------

#if defined(__SANITIZE_ADDRESS__)
#define SORANE_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SORANE_ASAN 1
#endif
#endif

#ifdef SORANE_ASAN
// Under AddressSanitizer, from the heap, where it watches the edges.
PageBuffer::PageBuffer(std::size_t size, std::size_t second_size)
    : data_(new std::uint8_t[size]), second_(new std::uint8_t[second_size]), size_(size) {}
PageBuffer::~PageBuffer() {
  delete[] data_;
  delete[] second_;
}
#else
namespace {

void* MapPages(std::size_t size, int flags) {
  void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | flags, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  return p;
}

}  // namespace

PageBuffer::PageBuffer(std::size_t first_size, std::size_t second_size)
    : size_(first_size + second_size) {
  const std::size_t size = first_size + second_size;  // size_ may grow to a whole huge page
#if defined(MADV_HUGEPAGE) && defined(MADV_POPULATE_WRITE)
  // The blocks of a large file in one huge page where the system gives them:
  // one fault in place of 160, each dear on a virtual machine.
  constexpr std::size_t kHuge = std::size_t{2} << 20;
  if (size >= kHuge / 4 && size <= kHuge) {
    auto* base = static_cast<std::uint8_t*>(MapPages(2 * kHuge, 0));
    auto* aligned = reinterpret_cast<std::uint8_t*>(
        (reinterpret_cast<std::uintptr_t>(base) + kHuge - 1) & ~(kHuge - 1));
    if (aligned > base) munmap(base, static_cast<std::size_t>(aligned - base));
    munmap(aligned + kHuge, static_cast<std::size_t>(base + 2 * kHuge - (aligned + kHuge)));
    data_ = aligned;
    second_ = aligned + first_size;
    size_ = kHuge;
    // Only the bytes asked for are made present: where huge pages are off,
    // the rest of the 2 MiB stays untouched.
    madvise(aligned, kHuge, MADV_HUGEPAGE);
    if (madvise(aligned, size, MADV_POPULATE_WRITE) != 0)  // before Linux 5.14
      for (std::size_t i = 0; i < size; i += 4096) aligned[i] = 0;
    return;
  }
#endif
#ifdef MAP_POPULATE
  data_ = static_cast<std::uint8_t*>(MapPages(size, MAP_POPULATE));
#else
  data_ = static_cast<std::uint8_t*>(MapPages(size, 0));
#endif
  second_ = data_ + first_size;
}

PageBuffer::~PageBuffer() { munmap(data_, size_); }
#endif

// --- destination ----------------------------------------------------------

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
  // The steps of DestFile::Open, in their order.
  ConvertResult UseDescriptor(int given, const SourceFile& source, int& error);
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

ConvertResult DestFile::Open(const FileEndpoint& endpoint, const SourceFile& source,
                             const KeepGoingFn& keep_going, const ConvertOptions& options,
                             int& error) {
  System& s = *system_;
  s.in_place = options.in_place;
  s.keep_date = options.keep_date;
  if (endpoint.fd >= 0) return s.UseDescriptor(endpoint.fd, source, error);
  if (endpoint.name.empty()) {
    error = ENOENT;
    return ConvertResult::DestCreateFailed;
  }
  ConvertResult result = s.OpenDirectory(endpoint.name, error);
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
ConvertResult DestFile::System::UseDescriptor(int given, const SourceFile& source, int& error) {
  const int mode = AccessMode(given);
  if (mode != O_WRONLY && mode != O_RDWR) {
    error = EBADF;
    return ConvertResult::WriteFailed;
  }
  struct stat st;
  if (fstat(given, &st) == 0 && S_ISREG(st.st_mode) && IdentityFromStat(st) == source.identity())
    return ConvertResult::SameFile;
  fd = given;
  return ConvertResult::Done;
}

// A destination that is no regular file: a pipe or a device is opened and
// written as it is, a directory or a socket refused. Nothing for a regular
// file, which is replaced.
std::optional<ConvertResult> DestFile::System::OpenUnlessRegular(const KeepGoingFn& keep_going,
                                                                 int& error) {
  struct stat st;
  if (fstatat(dir_fd, base.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISREG(st.st_mode))
    return std::nullopt;
  if (S_ISLNK(st.st_mode)) {  // made a link since the walk
    error = ELOOP;
    return ConvertResult::DestCreateFailed;
  }
  if (S_ISDIR(st.st_mode)) {
    error = EISDIR;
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
  if (S_ISLNK(st.st_mode)) {  // made a link since the walk
    error = ELOOP;
    return ConvertResult::DestCreateFailed;
  }
  if (S_ISDIR(st.st_mode)) {
    error = EISDIR;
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

namespace sorane {

FileIdentity IdentityOf(const std::string& name) {
  struct stat st;
  if (name.empty() || stat(name.c_str(), &st) != 0) return {};
  return detail::IdentityFromStat(st);
}

bool IsSpecialFile(const std::string& name) {
  struct stat st;
  return !name.empty() && stat(name.c_str(), &st) == 0 && !S_ISREG(st.st_mode) &&
         !S_ISDIR(st.st_mode);
}

}  // namespace sorane

namespace sorane::detail {

namespace {

// Whether the directory finds a name in another case of its ASCII letters:
// a casefolded ext4 directory, FAT, exFAT, NTFS, CIFS, through the kernel or
// FUSE. Asked of a name it lists, with its case turned round; that name
// listed too means case counts.
bool IgnoresCase(const std::string& dir) {
  const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
#ifdef FS_CASEFOLD_FL
  int flags = 0;
  if (ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_CASEFOLD_FL)) {
    close(fd);
    return true;
  }
#endif
  bool ignores = false;
  const auto names = EntryNames(fd);
  for (const std::string& name : names.value_or(std::vector<std::string>{})) {
    std::string turned = name;
    for (char& c : turned)
      if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) c ^= 0x20;
    if (turned == name) continue;
    struct stat st;
    ignores = std::find(names->begin(), names->end(), turned) == names->end() &&
              fstatat(fd, turned.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    break;
  }
  close(fd);
  return ignores;
}

}  // namespace

NameKeys::Look NameKeys::Of(const std::string& name) {
  if (name.empty()) return {"?", {}};
  // The directory part once per spelling; the last part of each name looked
  // at alone, unless it is a link: a batch of one folder costs one lstat a
  // name.
  std::string dir = DirName(name), base = BaseNameOf(name);
  auto known = directories_.find(dir);
  if (known == directories_.end()) {
    std::string resolved, id = "?";
    struct stat st;
    if (ResolveLinks(dir, resolved) == 0 && stat(resolved.c_str(), &st) == 0) {
      id = std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
      id += IgnoresCase(resolved) ? "/i/" : "/";
    }
    known = directories_.emplace(dir, std::move(id)).first;
  }
  struct stat st;
  const bool found = lstat(name.c_str(), &st) == 0;
  if (known->second == "?" || base.empty() || base == "." || base == ".." ||
      (found && S_ISLNK(st.st_mode))) {
    std::string path;
    if (ResolveLinks(name, path) != 0 || path == name) return {"?" + name, IdentityOf(name)};
    return Of(path);
  }
  if (known->second.ends_with("/i/"))
    for (char& c : base)
      if (c >= 'A' && c <= 'Z') c += 32;
  return {known->second + base, found ? IdentityFromStat(st) : FileIdentity{}};
}

}  // namespace sorane::detail
