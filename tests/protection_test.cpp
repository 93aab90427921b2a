// SPDX-License-Identifier: MIT
// What a replaced destination keeps, and what a conversion refuses, against
// the file systems, users and faults that test it: ACLs, attributes and
// owners, file systems that ignore case, runs killed on file systems without
// O_TMPFILE, destinations that can never work, links on the way.
#include <gtest/gtest.h>

#ifdef _WIN32

TEST(ProtectionTest, NeedsLinux) { GTEST_SKIP() << "ACLs, owners, FUSE mounts and links are Linux's"; }

#else

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <grp.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "batch_check.h"
#include "convert.h"
#include "file_io.h"
#include "test_support.h"

namespace sorane {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using test::FromHex;
using test::ReadBytes;
using test::WriteBytes;

const Bytes kText = FromHex("FF FE 41 00 42 30 0D 00 0A 00");
const Bytes kUtf8 = FromHex("41 E3 81 82 0D 0A");
const Bytes kOld = FromHex("6F 6C 64");

// An access ACL as the kernel stores it (system.posix_acl_access): a
// version, then tag, permissions and id per entry, in tag order.
Bytes Acl(const std::vector<std::array<std::uint32_t, 3>>& entries) {
  Bytes acl = {2, 0, 0, 0};  // tag (16 bits), perm (16 bits), id (32 bits) each
  for (const auto& [tag, perm, id] : entries) {
    acl.insert(acl.end(), {std::uint8_t(tag), std::uint8_t(tag >> 8), std::uint8_t(perm),
                           std::uint8_t(perm >> 8), std::uint8_t(id), std::uint8_t(id >> 8),
                           std::uint8_t(id >> 16), std::uint8_t(id >> 24)});
  }
  return acl;
}
constexpr std::uint32_t kUserObj = 0x01, kUser = 0x02, kGroupObj = 0x04, kMask = 0x10,
                        kOther = 0x20, kNoId = 0xFFFFFFFF;

std::optional<Bytes> Attribute(const fs::path& path, const char* name) {
  const ssize_t size = getxattr(path.c_str(), name, nullptr, 0);
  if (size < 0) return std::nullopt;
  Bytes value(static_cast<std::size_t>(size));
  if (getxattr(path.c_str(), name, value.data(), value.size()) != size) return std::nullopt;
  return value;
}

// A tmpfs mounted for one test where we may mount: ACLs and O_TMPFILE on a
// second file system, beside the temporary directory's.
class Tmpfs {
 public:
  explicit Tmpfs(const fs::path& where) : where_(where) {
    fs::create_directory(where);
    mounted_ = geteuid() == 0 && mount("sorane-test", where.c_str(), "tmpfs", 0, "size=4m") == 0;
  }
  ~Tmpfs() {
    if (mounted_) umount2(where_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }

 private:
  fs::path where_;
  bool mounted_ = false;
};

bool HasTmpfile(const fs::path& dir) {
  const int fd = open(dir.c_str(), O_TMPFILE | O_WRONLY, 0600);
  if (fd < 0) return false;
  close(fd);
  return true;
}

pid_t DeadPid() {
  const pid_t pid = fork();
  if (pid == 0) _exit(0);
  waitpid(pid, nullptr, 0);
  return pid;
}

class ProtectionTest : public ::testing::Test {
 protected:
  ConvertResult Convert(const fs::path& src, const fs::path& dst, int* error = nullptr) {
    return ConvertFile({src.string()}, {dst.string()}, {}, error, options_);
  }
  ConvertOptions options_;  // what Convert passes
  test::TempDir dir_;
  const fs::path src_ = dir_ / "memo.txt";
  const fs::path dst_ = dir_ / "memo.utf8.txt";
};

TEST_F(ProtectionTest, ReplacementKeepsTheAclAndTheAttributes) {
  WriteBytes(src_, kText);
  WriteBytes(dst_, kOld);
  // Mode 0640, and nobody may not even read it, though "other" could.
  const Bytes acl = Acl({{kUserObj, 6, kNoId}, {kUser, 0, 65534}, {kGroupObj, 4, kNoId},
                         {kMask, 4, kNoId}, {kOther, 4, kNoId}});
  if (setxattr(dst_.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) != 0)
    GTEST_SKIP() << "no ACLs on the temporary directory's file system";
  const std::string note = "kept";
  const bool user_attributes = setxattr(dst_.c_str(), "user.note", note.data(), note.size(), 0) == 0;

  ASSERT_EQ(Convert(src_, dst_), ConvertResult::Done);
  EXPECT_EQ(ReadBytes(dst_), kUtf8);
  EXPECT_EQ(Attribute(dst_, "system.posix_acl_access"), acl);
  struct stat st;
  ASSERT_EQ(stat(dst_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u) << std::oct << st.st_mode;  // the mask is the group's r--
  if (user_attributes) {
    EXPECT_EQ(Attribute(dst_, "user.note"), Bytes(note.begin(), note.end()));
  }
}

TEST_F(ProtectionTest, ANewFileTakesTheDirectorysDefaultAcl) {
  WriteBytes(src_, kText);
  chmod(src_.c_str(), 0640);
  const Bytes acl = Acl({{kUserObj, 7, kNoId}, {kUser, 6, 4242}, {kGroupObj, 5, kNoId},
                         {kMask, 7, kNoId}, {kOther, 5, kNoId}});
  const fs::path shared = dir_ / "shared";
  fs::create_directory(shared);
  if (setxattr(shared.c_str(), "system.posix_acl_default", acl.data(), acl.size(), 0) != 0)
    GTEST_SKIP() << "no ACLs on the temporary directory's file system";
  const mode_t saved = umask(077);  // a default ACL stands in for the umask, as for cp
  const ConvertResult result = Convert(src_, shared / "out.txt");
  umask(saved);
  ASSERT_EQ(result, ConvertResult::Done);
  const auto inherited = Attribute(shared / "out.txt", "system.posix_acl_access");
  ASSERT_TRUE(inherited.has_value());
  // The named entry came along; the mask follows the source's group bits.
  EXPECT_EQ(test::Hex(*inherited), test::Hex(Acl({{kUserObj, 6, kNoId}, {kUser, 6, 4242},
                                                    {kGroupObj, 5, kNoId}, {kMask, 4, kNoId},
                                                    {kOther, 0, kNoId}})));
}

// Against cp (without -p), with a default ACL on the directory or none: a
// new file gets what cp's new file gets, the default ACL masked by the
// source's mode and no umask; a replaced file keeps exactly the ACL and mode
// it had, as cp's rewrite in place does, and gains none from the directory.
// With and without O_TMPFILE, on the temporary directory's file system and
// on a tmpfs.
TEST_F(ProtectionTest, ProtectionsAreThoseCpGives) {
  const Bytes closed = Acl({{kUserObj, 6, kNoId}, {kGroupObj, 0, kNoId}, {kOther, 0, kNoId}});
  const Bytes named_open = Acl({{kUserObj, 7, kNoId}, {kUser, 6, 4003}, {kGroupObj, 5, kNoId},
                                {kMask, 7, kNoId}, {kOther, 5, kNoId}});
  const Bytes named_closed = Acl({{kUserObj, 6, kNoId}, {kUser, 6, 4003}, {kGroupObj, 4, kNoId},
                                  {kMask, 6, kNoId}, {kOther, 0, kNoId}});
  const Bytes old_acl = Acl({{kUserObj, 6, kNoId}, {kUser, 0, 65534}, {kGroupObj, 4, kNoId},
                             {kMask, 4, kNoId}, {kOther, 0, kNoId}});
  const struct {
    std::optional<Bytes> default_acl;
    mode_t source_mode;
    std::optional<mode_t> old_mode;  // none: a new file
    std::optional<Bytes> old_acl;
  } cases[] = {
      {std::nullopt, 0644, std::nullopt, std::nullopt},
      {closed, 0644, std::nullopt, std::nullopt},
      {closed, 0755, std::nullopt, std::nullopt},
      {named_closed, 0644, std::nullopt, std::nullopt},
      {named_open, 0755, std::nullopt, std::nullopt},
      {named_open, 0666, std::nullopt, std::nullopt},
      {named_closed, 0666, 0640, std::nullopt},
      {named_open, 0644, 0600, std::nullopt},
      {named_closed, 0644, 0640, old_acl},
      {closed, 0644, 0664, std::nullopt},
      {std::nullopt, 0600, 0644, old_acl},
  };
  Tmpfs tmpfs(dir_ / "tmpfs");
  std::vector<fs::path> places;
  for (const fs::path& place : {dir_ / "tmpfs", dir_.path()}) {
    if (place == dir_ / "tmpfs" && !tmpfs.mounted()) continue;
    if (setxattr(place.c_str(), "system.posix_acl_default", closed.data(), closed.size(), 0) != 0) {
      std::cout << "[ SKIPPED  ] " << place << ": no ACLs on this file system\n";
      continue;
    }
    removexattr(place.c_str(), "system.posix_acl_default");
    places.push_back(place / "cases");
    fs::create_directory(places.back());
  }
  if (places.empty()) GTEST_SKIP() << "no ACLs on the temporary directory's file system";
  WriteBytes(src_, kText);
  const mode_t saved_umask = umask(027);  // cp's shell has it too
  struct Restore {
    mode_t mask;
    ~Restore() { umask(mask); }
  } restore{saved_umask};
  int n = 0;
  for (const fs::path& place : places) {
    for (const bool anonymous : {true, false}) {
      options_.unnamed_temporary = anonymous;
      for (const auto& c : cases) {
        const fs::path dir = place / ("case" + std::to_string(n++));
        fs::create_directory(dir);
        if (c.default_acl) {
          ASSERT_EQ(setxattr(dir.c_str(), "system.posix_acl_default", c.default_acl->data(),
                             c.default_acl->size(), 0), 0);
        }
        const fs::path by_cp = dir / "cp.txt", ours = dir / "ours.txt";
        if (c.old_mode) {
          for (const fs::path& old : {by_cp, ours}) {
            WriteBytes(old, kOld);  // which takes the default ACL: not what is wanted here
            removexattr(old.c_str(), "system.posix_acl_access");
            ASSERT_EQ(chmod(old.c_str(), *c.old_mode), 0);
            if (c.old_acl) {
              ASSERT_EQ(setxattr(old.c_str(), "system.posix_acl_access", c.old_acl->data(),
                                 c.old_acl->size(), 0), 0);
            }
          }
        }
        ASSERT_EQ(chmod(src_.c_str(), c.source_mode), 0);
        ASSERT_EQ(std::system(("cp '" + src_.string() + "' '" + by_cp.string() + "'").c_str()), 0);
        // The hidden file, while it is written, is no more open than the result.
        std::optional<mode_t> hidden_mode;
        const std::string hidden_stem = ".ours.txt.sorane-";
        const auto look = [&](std::uint64_t, std::optional<std::uint64_t>) {
          for (const std::string& name : test::ListDir(dir))
            if (name.compare(0, hidden_stem.size(), hidden_stem) == 0) {
              struct stat st;
              if (lstat((dir / name).c_str(), &st) == 0) hidden_mode = st.st_mode & 07777;
            }
          return true;
        };
        const std::string what = place.string() + (anonymous ? " anonymous " : " named ") +
                                 dir.filename().string();
        ASSERT_EQ(ConvertFile({src_.string()}, {ours.string()}, look, nullptr, options_),
                  ConvertResult::Done)
            << what;
        EXPECT_EQ(ReadBytes(ours), kUtf8) << what;
        struct stat cp_st, our_st;
        ASSERT_EQ(stat(by_cp.c_str(), &cp_st), 0);
        ASSERT_EQ(stat(ours.c_str(), &our_st), 0);
        const auto octal = [](mode_t mode) {
          char text[16];
          std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
          return std::string(text);
        };
        EXPECT_EQ(octal(our_st.st_mode), octal(cp_st.st_mode)) << what;
        const auto cp_acl = Attribute(by_cp, "system.posix_acl_access");
        const auto our_acl = Attribute(ours, "system.posix_acl_access");
        EXPECT_EQ(our_acl ? test::Hex(*our_acl) : "none", cp_acl ? test::Hex(*cp_acl) : "none")
            << what;
        if (!anonymous) {
          ASSERT_TRUE(hidden_mode.has_value()) << what;
          EXPECT_EQ(octal(*hidden_mode & 077 & ~our_st.st_mode), "0000")
              << what << " " << octal(*hidden_mode);
        }
      }
    }
  }
}

// Set-user-ID and set-group-ID stay only with the owner and group they were
// set for: another user's replacement of such a file drops them.
TEST_F(ProtectionTest, SetIdBitsStayOnlyWithTheirOwner) {
  if (geteuid() != 0) GTEST_SKIP() << "files of other users need root";
  const fs::path shared = dir_ / "shared";  // world-writable, not sticky
  fs::create_directory(shared);
  chmod(dir_.path().c_str(), 0755);
  chmod(shared.c_str(), 0777);
  const fs::path src = shared / "spec.txt", dst = shared / "spec.utf8.txt";
  WriteBytes(src, kText);
  chmod(src.c_str(), 0644);
  const struct {
    uid_t converter;  // who converts
    uid_t owner_after;
    mode_t mode_after;
  } cases[] = {
      {0, 4242, 06777},    // root keeps the owner, and so the bits
      {4343, 4343, 0777},  // someone else's replacement is theirs: no bits
  };
  for (const auto& c : cases) {
    WriteBytes(dst, kOld);
    ASSERT_EQ(chown(dst.c_str(), 4242, 4242), 0);
    ASSERT_EQ(chmod(dst.c_str(), 06777), 0);  // anyone may write it
    const pid_t pid = fork();
    if (pid == 0) {
      if (c.converter != 0 && (setgroups(0, nullptr) != 0 || setgid(c.converter) != 0 ||
                               setuid(c.converter) != 0))
        _exit(99);
      _exit(static_cast<int>(ConvertFile({src.string()}, {dst.string()})));
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), static_cast<int>(ConvertResult::Done)) << c.converter;
    struct stat st;
    ASSERT_EQ(stat(dst.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, c.owner_after) << c.converter;
    EXPECT_EQ(st.st_mode & 07777, c.mode_after) << std::oct << st.st_mode;
    EXPECT_EQ(ReadBytes(dst), kUtf8);
  }
}

// memo.txt and MEMO.TXT are one file on exFAT and FAT, though the FUSE
// drivers give the two spellings different inode numbers.
class CaseInsensitiveTest : public ProtectionTest {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "mounting a file system image needs root";
    image_ = dir_ / "fs.img";
    const std::string img = image_.string();
    const std::string quiet = " >/dev/null 2>&1";
    if (std::system(("truncate -s 16M '" + img + "' && mkfs.exfat '" + img + "'" + quiet).c_str()) != 0)
      GTEST_SKIP() << "no mkfs.exfat (exfatprogs)";
    if (std::FILE* p = popen(("losetup -f --show '" + img + "' 2>/dev/null").c_str(), "r")) {
      char line[64] = {};
      if (std::fgets(line, sizeof line, p)) loop_ = std::string(line, std::strcspn(line, "\n"));
      pclose(p);
    }
    if (loop_.empty()) GTEST_SKIP() << "no loop device here";
    mount_ = dir_ / "mnt";
    fs::create_directory(mount_);
    if (std::system(("mount.exfat-fuse " + loop_ + " '" + mount_.string() + "'" + quiet).c_str()) != 0) {
      mount_.clear();
      GTEST_SKIP() << "cannot mount exFAT through FUSE (exfat-fuse)";
    }
  }
  void TearDown() override {
    if (!mount_.empty() && std::system(("umount '" + mount_.string() + "'").c_str()) != 0)
      std::cout << "could not unmount " << mount_ << "\n";
    if (!loop_.empty() && std::system(("losetup -d " + loop_).c_str()) != 0)
      std::cout << "could not detach " << loop_ << "\n";
  }
  fs::path image_, mount_;
  std::string loop_;
};

TEST_F(CaseInsensitiveTest, AnotherSpellingOfTheSourceIsTheSource) {
  const fs::path src = mount_ / "memo.txt";
  WriteBytes(src, kText);
  for (const char* other : {"MEMO.TXT", "Memo.txt", "memo.TXT"}) {
    EXPECT_EQ(Convert(src, mount_ / other), ConvertResult::SameFile) << other;
    EXPECT_EQ(ReadBytes(src), kText) << other;
    EXPECT_EQ(test::ListDir(mount_), std::vector<std::string>{"memo.txt"}) << other;
  }
  // Without O_TMPFILE here, the named temporary file is used, and goes.
  EXPECT_EQ(Convert(src, mount_ / "MEMO.utf8.txt"), ConvertResult::Done);
  EXPECT_EQ(test::ListDir(mount_), (std::vector<std::string>{"MEMO.utf8.txt", "memo.txt"}));
  // Where case counts, the other spelling is another file.
  WriteBytes(src_, kText);
  EXPECT_EQ(Convert(src_, dir_ / "MEMO.TXT"), ConvertResult::Done);
  EXPECT_EQ(ReadBytes(dir_ / "MEMO.TXT"), kUtf8);
  EXPECT_EQ(ReadBytes(src_), kText);
}

// In one batch, names are compared as the file system compares them: a
// destination spelled in another case than another source is that source.
TEST_F(CaseInsensitiveTest, ABatchComparesNamesAsTheFileSystemDoes) {
  for (const char* name : {"a.txt", "A.UTF8.TXT", "memo.txt"}) WriteBytes(mount_ / name, kText);
  const auto at = [&](const char* name) { return (mount_ / name).string(); };
  const struct {
    std::vector<std::string> sources, targets;
    std::vector<ConvertResult> expected;
  } cases[] = {
      {{at("a.txt"), at("A.UTF8.TXT")},
       {at("a.utf8.txt"), at("A.UTF8.utf8.TXT")},
       {ConvertResult::DestIsOtherSource, ConvertResult::Done}},
      // -i with two spellings of one file: it would be converted twice.
      {{at("memo.txt"), at("MEMO.TXT")},
       {at("memo.txt"), at("MEMO.TXT")},
       {ConvertResult::DestIsOtherSource, ConvertResult::DestIsOtherSource}},
      // Two files to one destination by two spellings.
      {{at("a.txt"), at("memo.txt")},
       {at("new.txt"), at("NEW.TXT")},
       {ConvertResult::Done, ConvertResult::DestOfOtherSource}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(CheckBatch(c.sources, c.targets, {.enabled = true}), c.expected) << c.sources[1];
  // Where case counts, the other spelling is another name.
  for (const char* name : {"a.txt", "A.UTF8.TXT"}) WriteBytes(dir_ / name, kText);
  EXPECT_EQ(CheckBatch({(dir_ / "a.txt").string(), (dir_ / "A.UTF8.TXT").string()},
                       {(dir_ / "a.utf8.txt").string(), (dir_ / "A.UTF8.utf8.TXT").string()},
                       {.enabled = true}),
            (std::vector<ConvertResult>{ConvertResult::Done, ConvertResult::Done}));
}

// Where O_TMPFILE is refused, the temporary file has a name, which kill -9
// leaves behind: the next conversion to that destination clears what runs
// now gone left, and only that.
TEST_F(ProtectionTest, TemporaryFilesOfRunsNowGoneAreCleared) {
  options_.unnamed_temporary = false;
  const pid_t gone = fork();
  if (gone == 0) _exit(0);
  waitpid(gone, nullptr, 0);
  const std::string stale = ".memo.utf8.txt.sorane-" + std::to_string(gone) + "-0123abcd";
  const std::string running = ".memo.utf8.txt.sorane-" + std::to_string(getpid()) + "-89abcdef";
  const std::string other = ".other.txt.sorane-" + std::to_string(gone) + "-0123abcd";
  WriteBytes(src_, kText);
  for (const std::string& name : {stale, running, other}) WriteBytes(dir_ / name, kOld);
  ASSERT_EQ(Convert(src_, dst_), ConvertResult::Done);
  EXPECT_EQ(test::ListDir(dir_.path()),
            (std::vector<std::string>{running, other, "memo.txt", "memo.utf8.txt"}));

  // A name of 80 kanji: its temporary name is cut between characters, never
  // inside one (exFAT and NTFS refuse such names).
  std::string long_name;
  for (int i = 0; i < 80; ++i) long_name += "漢";
  long_name += ".txt";
  std::vector<std::string> seen;
  const auto look = [&](std::uint64_t, std::optional<std::uint64_t>) {
    for (const std::string& name : test::ListDir(dir_.path())) seen.push_back(name);
    return true;
  };
  ASSERT_EQ(ConvertFile({src_.string()}, {(dir_ / long_name).string()}, look, nullptr, options_),
            ConvertResult::Done);
  ASSERT_FALSE(seen.empty());
  for (const std::string& name : seen) EXPECT_TRUE(test::IsUtf8(Bytes(name.begin(), name.end()))) << name;
  EXPECT_EQ(ReadBytes(dir_ / long_name), kUtf8);
}

// With O_TMPFILE, the file is linked under a hidden name and then renamed
// over the old destination: kill -9 between the two leaves that name. A
// later conversion to that destination clears it, as where O_TMPFILE is
// refused; never a file of a run still going, another user's, anything but
// a regular file, or a name not made for that destination.
TEST_F(ProtectionTest, HiddenFilesOfRunsNowGoneAreClearedWithOTmpfileToo) {
  fs::path dir = dir_.path();
  std::optional<Tmpfs> tmpfs;
  if (!HasTmpfile(dir)) {
    dir = dir_ / "tmpfs";
    tmpfs.emplace(dir);
  }
  if (!HasTmpfile(dir)) GTEST_SKIP() << "no O_TMPFILE here, and no tmpfs to be had";
  const std::string gone = std::to_string(DeadPid());
  const std::string living = std::to_string(getpid());
  enum Kind { kFile, kStranger, kDirectory };
  const struct {
    std::string name;
    Kind kind;
    bool cleared;
  } cases[] = {
      {".memo.utf8.txt.sorane-" + gone + "-0123abcd", kFile, true},
      {".old.txt.sorane-" + gone + "-89abcdef", kFile, true},  // a replaced destination's
      {".memo.utf8.txt.sorane-" + living + "-0123abcd", kFile, false},
      {".memo.utf8.txt.sorane-" + gone + "-4567cdef", kStranger, false},
      {".memo.utf8.txt.sorane-" + gone + "-01234567", kDirectory, false},
      {".other.txt.sorane-" + gone + "-0123abcd", kFile, false},
      {".memo.utf8.txt.sorane-" + gone + "-0123abcg", kFile, false},
      {".memo.utf8.txt.sorane-" + gone + "-0123abcd~", kFile, false},
      {".memo.utf8.txt.sorane-0" + gone + "-0123abcd", kFile, false},
      {"memo.utf8.txt.sorane-" + gone + "-0123abcd", kFile, false},
  };
  const fs::path src = dir / "memo.txt";
  WriteBytes(src, kText);
  WriteBytes(dir / "old.txt", kOld);
  std::vector<std::string> expected = {"memo.txt", "memo.utf8.txt", "old.txt"};
  for (const auto& c : cases) {
    if (c.kind == kDirectory) {
      fs::create_directory(dir / c.name);
    } else {
      WriteBytes(dir / c.name, kOld);
      if (c.kind == kStranger &&
          (geteuid() != 0 || chown((dir / c.name).c_str(), 4242, 4242) != 0)) {
        fs::remove(dir / c.name);  // files of other users need root
        continue;
      }
    }
    if (!c.cleared) expected.push_back(c.name);
  }
  std::sort(expected.begin(), expected.end());
  // A new destination, then an old one: the directory was read once, at the
  // first, and what was found there waits for its own destination.
  ASSERT_EQ(Convert(src, dir / "memo.utf8.txt"), ConvertResult::Done);
  EXPECT_TRUE(fs::exists(dir / cases[1].name));
  ASSERT_EQ(Convert(src, dir / "old.txt"), ConvertResult::Done);
  EXPECT_EQ(ReadBytes(dir / "old.txt"), kUtf8);
  EXPECT_EQ(test::ListDir(dir), expected);
}

// Another user, in a sticky world-writable directory, swaps a directory on
// the way back and forth between a folder of its own and a link to the
// victim's folder, while the victim converts: the source, the destination,
// the file converted in place, and the destination as the window converts
// (a session that keeps the directory, the start looked at, a progress
// callback). Whatever the timing, no conversion may read or write the
// victim's file through the stranger's link, and the conversions the swap
// does not disturb go on working. (With fs.protected_symlinks=1 the kernel
// refuses such a link too; the conversion must not rely on it.)
TEST_F(ProtectionTest, ADirectorySwappedForAStrangersLinkMisleadsNoConversion) {
  if (geteuid() != 0) GTEST_SKIP() << "a second user (uid 65534) swapping the directory needs root";
  constexpr uid_t kStranger = 65534;
  chmod(dir_.path().c_str(), 0755);
  const fs::path shared = dir_ / "shared", victims = dir_ / "victims";
  fs::create_directory(shared);
  chmod(shared.c_str(), 01777);
  fs::create_directory(victims);
  chmod(victims.c_str(), 0700);
  const Bytes secret = FromHex("53 00 45 00"), secret_utf8 = FromHex("53 45");
  enum Way { kDestination, kSource, kInPlace, kAsTheWindow };
  const struct {
    const char* what;
    Way way;
  } cases[] = {
      {"the destination", kDestination},
      {"the source", kSource},
      {"the file converted in place", kInPlace},
      {"the destination, as the window converts", kAsTheWindow},
  };
  for (const auto& c : cases) {
    const fs::path own = shared / "dirX", other = shared / "other";
    fs::remove_all(own);
    fs::remove_all(other);
    fs::remove_all(victims);
    fs::create_directory(victims);
    chmod(victims.c_str(), 0700);
    WriteBytes(victims / "memo.txt", secret);
    WriteBytes(victims / "precious.txt", kOld);
    fs::create_directory(own);
    WriteBytes(own / "memo.txt", kText);
    ASSERT_EQ(chown(own.c_str(), kStranger, kStranger), 0);
    ASSERT_EQ(chmod(own.c_str(), 0777), 0);
    fs::create_symlink(victims, other);
    ASSERT_EQ(lchown(other.c_str(), kStranger, kStranger), 0);
    WriteBytes(src_, kText);
    const int own_fd = open(own.c_str(), O_PATH | O_DIRECTORY);
    ASSERT_GE(own_fd, 0);

    const pid_t stranger = fork();
    if (stranger == 0) {
      alarm(120);  // never outlives a test that died
      if (setgroups(0, nullptr) != 0 || setgid(kStranger) != 0 || setuid(kStranger) != 0)
        _exit(99);
      for (;;) renameat2(AT_FDCWD, own.c_str(), AT_FDCWD, other.c_str(), RENAME_EXCHANGE);
    }
    ASSERT_GT(stranger, 0);
    ConvertSession session;
    ConvertOptions options;
    if (c.way == kInPlace) options.in_place = true;
    if (c.way == kAsTheWindow) {
      options.session = &session;
      options.check.enabled = true;
    }
    const std::string in_own = (own / "memo.txt").string();
    const FileEndpoint source{c.way == kSource || c.way == kInPlace ? in_own : src_.string()};
    const FileEndpoint destination{c.way == kSource     ? (dir_ / "out.txt").string()
                                   : c.way == kInPlace ? in_own
                                                       : (own / "precious.txt").string()};
    // Bounded in runs and in time: today's code was misled within the bound.
    constexpr int kRuns = 2000;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    int done = 0, run = 0;
    std::string misled;
    for (; run < kRuns && misled.empty() && std::chrono::steady_clock::now() < until; ++run) {
      if (c.way == kInPlace) {  // the stranger's file back to UCS-2, by its folder, not its name
        const int fd = openat(own_fd, "memo.txt", O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, kText.data(), kText.size()), static_cast<ssize_t>(kText.size()));
        close(fd);
      }
      const ConvertResult result = ConvertFile(
          source, destination, [](std::uint64_t, std::optional<std::uint64_t>) { return true; },
          nullptr, options);
      if (result == ConvertResult::Done) ++done;
      if (ReadBytes(victims / "precious.txt") != kOld) misled = "the victim's file was replaced";
      else if (ReadBytes(victims / "memo.txt") != secret) misled = "the victim's file was converted";
      else if (c.way == kSource && result == ConvertResult::Done &&
               ReadBytes(dir_ / "out.txt") == secret_utf8)
        misled = "the victim's file was read";
      else if (test::ListDir(victims) != std::vector<std::string>{"memo.txt", "precious.txt"})
        misled = "a file was made in the victim's folder";
    }
    kill(stranger, SIGKILL);
    waitpid(stranger, nullptr, 0);
    close(own_fd);
    std::cout << "[          ] " << c.what << ": " << run << " runs, " << done << " done"
              << (misled.empty() ? "" : ", then " + misled) << "\n";
    EXPECT_EQ(misled, "") << c.what << ", at run " << run;
    EXPECT_GT(done, 0) << c.what;
  }
}

TEST_F(ProtectionTest, DestinationsThatCannotWorkFailAtOnce) {
  WriteBytes(src_, kText);
  const fs::path socket_path = dir_ / "socket";
  const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socket_path.c_str());
  ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  const fs::path sealed = dir_ / "sealed";  // append-only, where the system lets us make one
  fs::create_directory(sealed);
  WriteBytes(sealed / "old.txt", kOld);
  int flags = 0;
  const int sealed_fd = open(sealed.c_str(), O_RDONLY | O_DIRECTORY);
  const bool append_only = ioctl(sealed_fd, FS_IOC_GETFLAGS, &flags) == 0 &&
                           (flags |= FS_APPEND_FL, ioctl(sealed_fd, FS_IOC_SETFLAGS, &flags) == 0);
  const struct {
    fs::path destination;
    int error;
    bool run;
  } cases[] = {
      {socket_path, ENXIO, true},
      {dir_ / "sub", EISDIR, fs::create_directory(dir_ / "sub")},
      {sealed / "old.txt", EPERM, append_only},
      {sealed / "new.txt", EPERM, append_only},
  };
  for (const auto& c : cases) {
    if (!c.run) {
      std::cout << "[ SKIPPED  ] " << c.destination << ": no append-only directories here\n";
      continue;
    }
    const auto before = test::ListDir(dir_.path());
    int error = 0;
    // No progress callback to stop it: a destination that waits would hang.
    EXPECT_EQ(Convert(src_, c.destination, &error), ConvertResult::DestCreateFailed) << c.destination;
    EXPECT_EQ(error, c.error) << c.destination;
    EXPECT_EQ(test::ListDir(dir_.path()), before);
  }
  if (append_only) {
    EXPECT_EQ(test::ListDir(sealed), std::vector<std::string>{"old.txt"});
    EXPECT_EQ(ReadBytes(sealed / "old.txt"), kOld);
    flags &= ~FS_APPEND_FL;
    ioctl(sealed_fd, FS_IOC_SETFLAGS, &flags);
  }
  close(sealed_fd);
  close(sock);
}

// A file system that logs every request it gets (tests/fuse_log.py), over a
// directory of its own, where we may mount one: in which order a
// conversion writes, flushes and renames.
class LoggedMountTest : public ProtectionTest {
 protected:
  void SetUp() override {
    if (geteuid() != 0 || access("/dev/fuse", R_OK | W_OK) != 0 ||
        std::system("/usr/bin/python3 -c 'import fusepy' 2>/dev/null") != 0)
      GTEST_SKIP() << "mounting a FUSE file system needs root, /dev/fuse and python3-fusepy";
    fs::create_directory(served_);
    fs::create_directory(mount_);
    fuse_ = fork();
    if (fuse_ == 0) {
      execl("/usr/bin/python3", "python3", SORANE_FUSE_LOG_SCRIPT, mount_.c_str(), log_.c_str(),
            served_.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    ASSERT_GT(fuse_, 0);
    for (int i = 0; i < 200 && !Mounted(); ++i) usleep(50000);  // ten seconds at most
    ASSERT_TRUE(Mounted()) << "tests/fuse_log.py did not mount";
  }
  void TearDown() override {
    if (fuse_ <= 0) return;
    if (Mounted() && umount2(mount_.c_str(), 0) != 0) umount2(mount_.c_str(), MNT_DETACH);
    // Unmounted, it ends; if it has not within five seconds, it is killed.
    for (int i = 0; i < 100; ++i) {
      if (waitpid(fuse_, nullptr, WNOHANG) == fuse_) return;
      usleep(50000);
    }
    kill(fuse_, SIGKILL);
    waitpid(fuse_, nullptr, 0);
  }
  bool Mounted() const {
    std::FILE* table = std::fopen("/proc/self/mountinfo", "r");
    if (!table) return false;
    std::string point = " ";  // a field of its own
    point += mount_.string() + " ";
    bool found = false;
    char line[4096];
    while (!found && std::fgets(line, sizeof line, table)) found = std::strstr(line, point.c_str());
    std::fclose(table);
    return found;
  }
  // The requests so far, one a line: the operation, then the paths it names.
  std::vector<std::string> Log() const {
    std::vector<std::string> lines;
    std::string line;
    for (const std::uint8_t c : ReadBytes(log_)) {
      if (c != '\n') {
        line += static_cast<char>(c);
      } else {
        lines.push_back(line);
        line.clear();
      }
    }
    return lines;
  }
  const fs::path served_ = dir_ / "served";
  const fs::path mount_ = dir_ / "mnt";
  const fs::path log_ = dir_ / "requests.log";
  pid_t fuse_ = -1;
};

// A power cut at any moment leaves the old text or the new one: the new
// file's data is on the disk before its name replaces the old file's, and
// the rename is flushed after it.
TEST_F(LoggedMountTest, AReplacementIsFlushedBeforeItsRenameAndTheDirectoryAfter) {
  WriteBytes(served_ / "memo.txt", kText);
  WriteBytes(served_ / "memo.utf8.txt", kOld);
  ASSERT_EQ(Convert(mount_ / "memo.txt", mount_ / "memo.utf8.txt"), ConvertResult::Done);
  EXPECT_EQ(ReadBytes(served_ / "memo.utf8.txt"), kUtf8);
  const std::vector<std::string> log = Log();
  std::string all;
  for (const std::string& line : log) all += line + "\n";
  const std::string onto = " /memo.utf8.txt";
  const auto renamed = std::find_if(log.begin(), log.end(), [&](const std::string& line) {
    return line.starts_with("rename /") && line.ends_with(onto);
  });
  ASSERT_NE(renamed, log.end()) << all;
  const std::string temp = renamed->substr(7, renamed->size() - 7 - onto.size());
  const auto written = std::find(std::make_reverse_iterator(renamed), log.rend(), "write " + temp);
  ASSERT_NE(written, log.rend()) << all;
  EXPECT_TRUE(std::find(written.base(), renamed, "fsync " + temp) != renamed)
      << "the new data is not flushed between its last write and the rename:\n" << all;
  EXPECT_TRUE(std::find(renamed, log.end(), "fsyncdir /") != log.end())
      << "the rename is not flushed:\n" << all;
}

}  // namespace
}  // namespace sorane

#endif  // _WIN32
