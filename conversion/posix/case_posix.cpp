// SPDX-License-Identifier: MIT
// Names that differ only in case, on file systems that ignore it.
#include "file_io_posix.h"

#include "dest_name.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#ifdef __linux__
#include <linux/fs.h>
#endif

#include <algorithm>
#include <vector>

namespace sorane::detail {

namespace {

bool AsciiEqualIgnoringCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
           return (x >= 'A' && x <= 'Z' ? x + 32 : x) == (y >= 'A' && y <= 'Z' ? y + 32 : y);
         });
}

}  // namespace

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

}  // namespace sorane::detail
