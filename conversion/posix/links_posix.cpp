// SPDX-License-Identifier: MIT
// Links, and the walk of a path by descriptors, on POSIX systems.
#include "file_io_posix.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#ifdef __linux__
#include <linux/magic.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <sys/vfs.h>
#endif

#include <atomic>
#include <string>
#include <vector>

namespace sorane::detail {

const char* const kPathSeparators = "/";

namespace {

// Linux's protected_symlinks rule, whether or not the system enforces it: in
// a world-writable sticky directory, only follow links owned by us or by the
// directory's owner, so that nobody can point our output at a file of ours.
// Decided on the link as it was opened, and the directory it was found in.
bool UnsafeLink(const struct stat& dir, const struct stat& link) {
  const bool sticky_world_writable = (dir.st_mode & S_ISVTX) && (dir.st_mode & S_IWOTH);
  return sticky_world_writable && link.st_uid != geteuid() && link.st_uid != dir.st_uid;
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

}  // namespace

// The directory open at `fd` (AT_FDCWD too).
int StatDir(int fd, struct stat& st) {
#ifdef AT_EMPTY_PATH
  return fstatat(fd, "", &st, AT_EMPTY_PATH);
#else
  return fstatat(fd, ".", &st, 0);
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
int WalkPath(const std::string& name, Walked& walked, int from, bool follow_last,
             bool kernel_magic) {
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

}  // namespace sorane::detail
