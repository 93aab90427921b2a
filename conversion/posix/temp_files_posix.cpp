// SPDX-License-Identifier: MIT
// The new files' hidden names, and those that killed runs left, on POSIX systems.
#include "file_io_posix.h"
#include "temp_files.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#ifdef __linux__
#include <sys/sysmacros.h>
#endif

#include <algorithm>
#include <cstdio>
#include <random>
#include <string_view>
#include <vector>

namespace sorane::detail {

namespace {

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

}  // namespace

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

namespace {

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

}  // namespace

// The directory open at `dir_fd`, or with `path`, the one that path names.
std::optional<DirKey> KeyOf(int dir_fd, const char* path) {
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
  static LeftNames<DirKey, std::string> left;
  const auto read = [&] {
    std::vector<std::string> names;
    for (std::string& name : EntryNames(dir_fd).value_or(std::vector<std::string>{}))
      if (ParseTempName(name)) names.push_back(std::move(name));
    return names;
  };
  const std::string stem = TempStem(base);
  left.Settle(key, read, [&](const std::string& name) {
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

}  // namespace sorane::detail
