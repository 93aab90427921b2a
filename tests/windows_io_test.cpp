// SPDX-License-Identifier: MIT
// The Windows side of replacing a file: hidden temporary files and what
// killed runs leave of them, what a replaced destination keeps, names
// relative to a drive, outputs that may be the source, the reasons given,
// and paths beyond MAX_PATH.
#include <gtest/gtest.h>
#include <windows.h>
#include <aclapi.h>
#include <fcntl.h>
#include <io.h>
#include <sddl.h>
#include <winioctl.h>
#include <ntdef.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cwctype>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "convert.h"
#include "cli/messages.h"
#include "test_support.h"
#include "windows_child.h"

namespace sorane {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using test::FromHex;
using test::ReadBytes;
using test::Utf8;
using test::WriteBytes;

// Runs sorane-convert in `dir`; standard output and error go to `output`.
DWORD RunCli(const fs::path& dir, const std::vector<std::wstring>& args, const fs::path& output) {
  std::wstring command = L"\"" + fs::path(SORANE_CONVERT_PATH).make_preferred().wstring() + L"\"";
  for (const std::wstring& arg : args) command += L" \"" + arg + L"\"";
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  const HANDLE in = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ, &inherit, OPEN_EXISTING, 0,
                                nullptr);
  const HANDLE out = CreateFileW(output.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                                 CREATE_ALWAYS, 0, nullptr);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in;
  startup.hStdOutput = out;
  startup.hStdError = out;
  test::JobChild process;
  process.Start(command, dir.c_str(), &startup);
  const DWORD status = process.Wait(30000);
  CloseHandle(in);
  CloseHandle(out);
  return status;
}

std::string Text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// The hidden temporary files of destination `base` in `dir`, by name, with
// their attributes.
std::vector<std::pair<std::wstring, DWORD>> TempFiles(const std::wstring& dir,
                                                       const std::wstring& base) {
  std::vector<std::pair<std::wstring, DWORD>> found;
  WIN32_FIND_DATAW data;
  const HANDLE find = FindFirstFileW((dir + L"\\." + base + L".sorane-*").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return found;
  do found.emplace_back(data.cFileName, data.dwFileAttributes);
  while (FindNextFileW(find, &data));
  FindClose(find);
  return found;
}

// The names in a directory, sorted, at any length of its path.
std::vector<std::string> ListLong(const std::wstring& dir) {
  std::vector<std::string> names;
  WIN32_FIND_DATAW data;
  const HANDLE find = FindFirstFileW((L"\\\\?\\" + dir + L"*").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return names;
  do
    if (data.cFileName != std::wstring(L".") && data.cFileName != std::wstring(L".."))
      names.push_back(Utf8(data.cFileName));
  while (FindNextFileW(find, &data));
  FindClose(find);
  std::sort(names.begin(), names.end());
  return names;
}

class WindowsIoTest : public ::testing::Test {
 protected:
  std::wstring Dir() const { return dir_.path().wstring(); }

  test::TempDir dir_;
  const Bytes text_ = FromHex("FF FE 41 00 42 30");
  const Bytes utf8_ = FromHex("41 E3 81 82");
  const Bytes old_ = FromHex("6F 6C 64");
};

// While it is written, the new text is a hidden file in the destination's
// own directory, however the destination is named: a drive-relative name
// ("C:out.txt") is that drive's current directory, even when the current
// directory is on another drive.
// Gives `path` a DACL of its own (protected: nothing inherited), from SDDL.
bool SetProtectedDacl(const std::wstring& path, const wchar_t* sddl) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &descriptor,
                                                            nullptr))
    return false;
  BOOL present = FALSE, defaulted = FALSE;
  PACL dacl = nullptr;
  const bool set =
      GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted) &&
      SetNamedSecurityInfoW(const_cast<wchar_t*>(path.c_str()), SE_FILE_OBJECT,
                            DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                            nullptr, nullptr, dacl, nullptr) == ERROR_SUCCESS;
  LocalFree(descriptor);
  return set;
}

TEST_F(WindowsIoTest, TheTemporaryFileIsHiddenBesideTheDestination) {
  WriteBytes(dir_ / "memo.txt", text_);
  fs::create_directory(dir_ / "here");
  fs::create_directory(dir_ / "there");
  const std::wstring drive = Dir().substr(0, 2);  // "C:"
  wchar_t start[MAX_PATH];
  ASSERT_GT(GetCurrentDirectoryW(MAX_PATH, start), 0u);
  const bool other_drive = std::towupper(start[0]) != std::towupper(drive[0]) && start[1] == L':';
  const struct {
    const char* what;
    std::wstring cwd;            // empty: as it is
    std::wstring drive_current;  // the destination drive's current directory, when not the cwd
    std::wstring destination;
    std::wstring directory;      // where it is expected
    bool run;
  } cases[] = {
      {"full path", L"", L"", Dir() + L"\\out.txt", Dir(), true},
      {"this drive, relative", Dir() + L"\\here", L"", drive + L"out.txt", Dir() + L"\\here", true},
      {"another drive, relative", L"", Dir() + L"\\there", drive + L"out.txt", Dir() + L"\\there",
       other_drive},
  };
  const std::wstring variable = L"=" + drive;  // where Windows keeps that drive's directory
  // Wine shows Unix dot files as hidden unless told otherwise (ShowDotFiles,
  // which make test-windows sets).
  WriteBytes(dir_ / ".probe", old_);
  const bool dots_hidden = GetFileAttributesW((dir_ / ".probe").c_str()) & FILE_ATTRIBUTE_HIDDEN;
  fs::remove(dir_ / ".probe");
  if (dots_hidden) std::cout << "[ SKIPPED  ] hidden: every dot file looks hidden here\n";
  for (const auto& c : cases) {
    if (!c.run) {
      std::cout << "[ SKIPPED  ] " << c.what << ": the current directory is on "
                << Utf8(drive) << " too\n";
      continue;
    }
    if (!c.cwd.empty()) {
      ASSERT_TRUE(SetCurrentDirectoryW(c.cwd.c_str()));
    }
    if (!c.drive_current.empty())
      SetEnvironmentVariableW(variable.c_str(), c.drive_current.c_str());
    std::vector<std::pair<std::wstring, DWORD>> seen;
    const auto look = [&](std::uint64_t, std::optional<std::uint64_t>) {
      for (const auto& file : TempFiles(c.directory, L"out.txt")) seen.push_back(file);
      return true;
    };
    const ConvertResult result =
        ConvertFile({Utf8(Dir() + L"\\memo.txt")}, {Utf8(c.destination)}, look);
    SetCurrentDirectoryW(start);
    SetEnvironmentVariableW(variable.c_str(), nullptr);
    EXPECT_EQ(result, ConvertResult::Done) << c.what;
    EXPECT_FALSE(seen.empty()) << c.what << ": no temporary file beside the destination";
    for (const auto& [name, attributes] : seen)
      EXPECT_TRUE(dots_hidden || (attributes & FILE_ATTRIBUTE_HIDDEN))
          << c.what << ": " << Utf8(name);
    EXPECT_EQ(ReadBytes(c.directory + L"\\out.txt"), utf8_) << c.what;
    EXPECT_FALSE(GetFileAttributesW((c.directory + L"\\out.txt").c_str()) & FILE_ATTRIBUTE_HIDDEN)
        << c.what;
    EXPECT_TRUE(TempFiles(c.directory, L"out.txt").empty()) << c.what;
    EXPECT_TRUE(TempFiles(start, L"out.txt").empty()) << c.what;
  }
}

// What taskkill /f leaves: the next conversion to that destination clears
// the hidden files of runs now gone, and nothing else; the directory is read
// once, at the first conversion there.
TEST_F(WindowsIoTest, TemporaryFilesOfRunsNowGoneAreCleared) {
  // A PID that is surely gone, and stays unused while its handle is held.
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  test::JobChild ended;
  std::wstring command =
      L"\"" + fs::path(SORANE_CONVERT_PATH).make_preferred().wstring() + L"\" --version";
  ASSERT_TRUE(ended.Start(command, nullptr, &startup, FALSE, CREATE_NO_WINDOW));
  ASSERT_EQ(ended.Wait(30000), 0u);
  const std::string gone = std::to_string(ended.id());
  const std::string living = std::to_string(GetCurrentProcessId());
  const struct {
    std::string name;
    bool directory;
    bool cleared;
  } cases[] = {
      {".out.txt.sorane-" + gone + "-0123abcd", false, true},
      {".OUT.TXT.sorane-" + gone + "-4567abcd", false, true},  // the name in another case
      {".old.txt.sorane-" + gone + "-89abcdef", false, true},  // a replaced destination's
      {".out.txt.sorane-" + living + "-0123abcd", false, false},
      {".out.txt.sorane-" + gone + "-01234567", true, false},
      {".other.txt.sorane-" + gone + "-0123abcd", false, false},
      {".out.txt.sorane-" + gone + "-0123abcg", false, false},
      {".out.txt.sorane-" + gone + "-89ABCDEF", false, false},
      {".out.txt.sorane-" + gone + "-0123abcd~", false, false},
      {".out.txt.sorane-0" + gone + "-0123abcd", false, false},
      {"out.txt.sorane-" + gone + "-0123abcd", false, false},
  };
  WriteBytes(dir_ / "memo.txt", text_);
  WriteBytes(dir_ / "old.txt", old_);
  std::vector<std::string> expected = {"memo.txt", "old.txt", "out.txt"};
  for (const auto& c : cases) {
    if (c.directory) fs::create_directory(dir_ / c.name);
    else WriteBytes(dir_ / c.name, old_);
    SetFileAttributesW((dir_ / c.name).c_str(), FILE_ATTRIBUTE_HIDDEN);
    if (!c.cleared) expected.push_back(c.name);
  }
  const std::string memo = Utf8((dir_ / "memo.txt").wstring());
  // A new destination, then an old one: what was found at the first waits
  // for its own destination, and what was left after it stays.
  ASSERT_EQ(ConvertFile({memo}, {Utf8((dir_ / "out.txt").wstring())}), ConvertResult::Done);
  EXPECT_TRUE(fs::exists(dir_ / cases[2].name));
  const std::string late = ".old.txt.sorane-" + gone + "-fedcba98";
  WriteBytes(dir_ / late, old_);
  expected.push_back(late);
  ASSERT_EQ(ConvertFile({memo}, {Utf8((dir_ / "old.txt").wstring())}), ConvertResult::Done);
  EXPECT_EQ(ReadBytes(dir_ / "old.txt"), utf8_);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(test::ListDir(dir_.path()), expected);
}

FILETIME CreationTime(const std::wstring& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data);
  return data.ftCreationTime;
}

// `attrib +h +s` and the time of creation survive a replacement, in place
// too.
TEST_F(WindowsIoTest, AReplacedDestinationKeepsItsAttributesAndCreationTime) {
  const FILETIME y2001{0xC89DC000u, 0x01C07385u};  // 2001-01-01 00:00 UTC
  const struct {
    const char* what;
    DWORD attributes;
    bool in_place;
  } cases[] = {
      {"hidden", FILE_ATTRIBUTE_HIDDEN, false},
      {"hidden and system", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM, false},
      {"hidden, in place", FILE_ATTRIBUTE_HIDDEN, true},
  };
  for (const auto& c : cases) {
    const std::wstring out = Dir() + L"\\out.txt";
    WriteBytes(dir_ / "memo.txt", text_);
    WriteBytes(out, c.in_place ? text_ : old_);
    const HANDLE h = CreateFileW(out.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0,
                                 nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(SetFileTime(h, &y2001, nullptr, nullptr));
    CloseHandle(h);
    ASSERT_TRUE(SetFileAttributesW(out.c_str(), c.attributes));
    const DWORD attributes = GetFileAttributesW(out.c_str());
    ASSERT_EQ(attributes & c.attributes, c.attributes) << c.what;
    // Linux, under wine, has no call that sets a file's time of birth.
    const FILETIME set = CreationTime(out);
    const bool creation_kept = set.dwHighDateTime == y2001.dwHighDateTime &&
                               set.dwLowDateTime == y2001.dwLowDateTime;
    ConvertOptions options;
    options.in_place = c.in_place;
    const std::string source = c.in_place ? Utf8(out) : Utf8(Dir() + L"\\memo.txt");
    EXPECT_EQ(ConvertFile({source}, {Utf8(out)}, {}, nullptr, options), ConvertResult::Done)
        << c.what;
    EXPECT_EQ(ReadBytes(out), utf8_) << c.what;
    EXPECT_EQ(GetFileAttributesW(out.c_str()) | FILE_ATTRIBUTE_ARCHIVE,
              attributes | FILE_ATTRIBUTE_ARCHIVE)
        << c.what;
    const FILETIME created = CreationTime(out);
    if (creation_kept) {
      EXPECT_EQ(created.dwHighDateTime, y2001.dwHighDateTime) << c.what;
      EXPECT_EQ(created.dwLowDateTime, y2001.dwLowDateTime) << c.what;
    } else {
      std::cout << "[ SKIPPED  ] " << c.what << ": this file system sets no time of creation\n";
    }
    SetFileAttributesW(out.c_str(), FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(test::ListDir(dir_.path()), (std::vector<std::string>{"memo.txt", "out.txt"}));
  }
}

// ReplaceFileW's own part: the ACL and named streams.
TEST_F(WindowsIoTest, AReplacedDestinationKeepsItsAclAndNamedStreams) {
  if (test::UnderWine())
    GTEST_SKIP() << "wine makes a file's ACL from its Unix mode, so a replaced file shows the "
                    "old ACL however it was replaced, and its file systems keep no named streams";
  const std::wstring out = Dir() + L"\\out.txt";
  WriteBytes(dir_ / "memo.txt", text_);
  WriteBytes(out, old_);
  DWORD flags = 0;
  GetVolumeInformationW((Dir().substr(0, 3)).c_str(), nullptr, 0, nullptr, nullptr, &flags,
                        nullptr, 0);
  const bool streams = flags & FILE_NAMED_STREAMS;
  if (streams) WriteBytes(out + L":note", old_);
  // A DACL of its own, not inherited from the directory: the owner and
  // everyone else may read.
  ASSERT_TRUE(SetProtectedDacl(out, L"D:P(A;;FA;;;OW)(A;;FR;;;WD)"));
  const auto dacl_text = [](const std::wstring& path) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    std::wstring text;
    if (GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                              nullptr, nullptr, nullptr, &descriptor) == ERROR_SUCCESS) {
      wchar_t* s = nullptr;
      if (ConvertSecurityDescriptorToStringSecurityDescriptorW(
              descriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &s, nullptr)) {
        text = s;
        LocalFree(s);
      }
      LocalFree(descriptor);
    }
    return text;
  };
  const std::wstring before = dacl_text(out);
  ASSERT_FALSE(before.empty());
  EXPECT_EQ(ConvertFile({Utf8(Dir() + L"\\memo.txt")}, {Utf8(out)}), ConvertResult::Done);
  EXPECT_EQ(ReadBytes(out), utf8_);
  EXPECT_EQ(dacl_text(out), before);
  if (streams) EXPECT_EQ(ReadBytes(out + L":note"), old_);
  else std::cout << "[ SKIPPED  ] named streams: not on this file system\n";
}

// A handle as wine gives a Unix shell's redirection ("sorane-convert -o -
// memo.txt >> memo.txt"): a disk file with neither identity nor path.
// Which file it is cannot be known, so it is refused as the source may be,
// rather than read back while it is written until the disk is full.
TEST_F(WindowsIoTest, AnOutputThatCannotBeToldFromTheSourceIsRefused) {
  using HandleToFd = int (*)(HANDLE, unsigned, int*, unsigned*);
  using FdToHandle = int (*)(int, unsigned, unsigned, HANDLE*);
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  const auto to_fd = reinterpret_cast<HandleToFd>(
      reinterpret_cast<void*>(GetProcAddress(ntdll, "wine_server_handle_to_fd")));
  const auto to_handle = reinterpret_cast<FdToHandle>(
      reinterpret_cast<void*>(GetProcAddress(ntdll, "wine_server_fd_to_handle")));
  if (!to_fd || !to_handle)
    GTEST_SKIP() << "only wine gives handles without identity or path here, and the calls that "
                    "make one";
  const std::wstring memo = Dir() + L"\\memo.txt";
  WriteBytes(memo, text_);
  const HANDLE append = CreateFileW(memo.c_str(), FILE_APPEND_DATA | SYNCHRONIZE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(append, INVALID_HANDLE_VALUE);
  int unix_fd = -1;
  unsigned options = 0;
  HANDLE bare = nullptr;
  ASSERT_EQ(to_fd(append, FILE_APPEND_DATA, &unix_fd, &options), 0);
  ASSERT_EQ(to_handle(unix_fd, FILE_APPEND_DATA | SYNCHRONIZE, 0, &bare), 0);
  BY_HANDLE_FILE_INFORMATION info;
  ASSERT_FALSE(GetFileInformationByHandle(bare, &info));  // as the shell's
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(bare), _O_WRONLY | _O_APPEND);
  ASSERT_GE(fd, 0);
  // Should it read back what it writes, a megabyte stops it.
  const auto bounded = [](std::uint64_t done, std::optional<std::uint64_t>) {
    return done < (1u << 20);
  };
  EXPECT_EQ(ConvertFile({Utf8(memo)}, {"", fd}, bounded), ConvertResult::SameFile);
  _close(fd);
  CloseHandle(append);
  EXPECT_EQ(ReadBytes(memo), text_);
}

// The reason says what is wrong, in the program's words too: a directory is
// one, and a file another program holds open is busy, not forbidden.
TEST_F(WindowsIoTest, TheReasonSaysWhatIsWrong) {
  WriteBytes(dir_ / "memo.txt", text_);
  WriteBytes(dir_ / "held.txt", old_);
  fs::create_directory(dir_ / "folder");
  // As another program holding the file open and sharing nothing.
  const HANDLE holder = CreateFileW((dir_ / "held.txt").c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                                    nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  const struct {
    std::wstring source, destination;
    ConvertResult result;
    int error;
  } cases[] = {
      {L"folder", L"out.txt", ConvertResult::SourceOpenFailed, EISDIR},
      {L"memo.txt", L"held.txt", ConvertResult::DestCreateFailed, EBUSY},
      {L"held.txt", L"out.txt", ConvertResult::SourceOpenFailed, EBUSY},
  };
  cli::InitMessages(nullptr);  // the reasons in the user's language, as the program's
  for (const auto& c : cases) {
    const std::string what = Utf8(c.source + L" -> " + c.destination);
    int error = 0;
    EXPECT_EQ(ConvertFile({Utf8(Dir() + L"\\" + c.source)}, {Utf8(Dir() + L"\\" + c.destination)},
                          {}, &error),
              c.result)
        << what;
    EXPECT_EQ(error, c.error) << what << ": " << std::strerror(error);
    EXPECT_EQ(RunCli(dir_.path(), {L"-f", L"-o", c.destination, c.source}, dir_ / "said.txt"), 1u)
        << what;
    const std::string said = Text(ReadBytes(dir_ / "said.txt"));
    const std::string reason = '(' + cli::ReasonText(c.error) + ')';
    EXPECT_NE(said.find(reason), std::string::npos)
        << what << ": " << said;
    fs::remove(dir_ / "said.txt");
  }
  CloseHandle(holder);
  EXPECT_EQ(ReadBytes(dir_ / "held.txt"), old_);
  EXPECT_EQ(test::ListDir(dir_.path()),
            (std::vector<std::string>{"folder", "held.txt", "memo.txt"}));
}

// Names of more than MAX_PATH (260) characters, given as a user types them:
// the program says it takes them (its manifest), and converts to and from
// them, a new destination and an old one, in the process and on its command
// line.
TEST_F(WindowsIoTest, PathsBeyond260Characters) {
  const HMODULE exe = LoadLibraryExW(fs::path(SORANE_CONVERT_PATH).make_preferred().c_str(),
                                     nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(exe, nullptr);
  const HRSRC found = FindResourceW(exe, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));  // RT_MANIFEST
  const std::string manifest =
      found ? std::string(static_cast<const char*>(LockResource(LoadResource(exe, found))),
                          SizeofResource(exe, found))
            : "";
  FreeLibrary(exe);
  EXPECT_NE(manifest.find("<ws2:longPathAware>true</ws2:longPathAware>"), std::string::npos)
      << manifest;

  std::wstring relative;
  std::vector<std::wstring> made;  // to remove again: TempDir cannot reach them everywhere
  for (int i = 0; i < 5; ++i) {
    relative += std::wstring(60, static_cast<wchar_t>(L'a' + i)) + L"\\";
    made.push_back(Dir() + L"\\" + relative);
    ASSERT_TRUE(CreateDirectoryW((L"\\\\?\\" + made.back()).c_str(), nullptr));
  }
  const std::wstring deep = made.back();
  ASSERT_GT(deep.size(), 300u);
  const std::wstring prefixed = L"\\\\?\\" + deep;
  WriteBytes(prefixed + L"memo.txt", text_);
  WriteBytes(prefixed + L"old.txt", old_);
  EXPECT_EQ(ConvertFile({Utf8(deep + L"memo.txt")}, {Utf8(deep + L"new.txt")}),
            ConvertResult::Done);
  EXPECT_EQ(ReadBytes(prefixed + L"new.txt"), utf8_);
  EXPECT_EQ(ConvertFile({Utf8(deep + L"memo.txt")}, {Utf8(deep + L"old.txt")}),
            ConvertResult::Done);
  EXPECT_EQ(ReadBytes(prefixed + L"old.txt"), utf8_);
  EXPECT_EQ(RunCli(dir_.path(), {relative + L"memo.txt"}, dir_ / "said.txt"), 0u)
      << Text(ReadBytes(dir_ / "said.txt"));
  EXPECT_EQ(ReadBytes(prefixed + L"memo.utf8.txt"), utf8_);
  EXPECT_EQ(RunCli(dir_.path(), {L"-i", deep + L"memo.txt"}, dir_ / "said.txt"), 0u)
      << Text(ReadBytes(dir_ / "said.txt"));
  EXPECT_EQ(ReadBytes(prefixed + L"memo.txt"), utf8_);
  EXPECT_EQ(ListLong(deep),
            (std::vector<std::string>{"memo.txt", "memo.utf8.txt", "new.txt", "old.txt"}));
  for (const wchar_t* name : {L"memo.txt", L"memo.utf8.txt", L"new.txt", L"old.txt"})
    DeleteFileW((prefixed + name).c_str());
  for (auto it = made.rbegin(); it != made.rend(); ++it)
    RemoveDirectoryW((L"\\\\?\\" + *it).c_str());
}

// Makes `link` (an empty folder) a junction to `target`; false where the
// file system or wine cannot.
bool MakeJunction(const std::wstring& link, const std::wstring& target) {
  if (!CreateDirectoryW(link.c_str(), nullptr)) return false;
  const HANDLE h = CreateFileW(link.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                               FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  const std::wstring substitute = L"\\??\\" + target;
  std::vector<BYTE> buffer(16 + (substitute.size() + 2) * sizeof(wchar_t));
  auto* data = reinterpret_cast<REPARSE_DATA_BUFFER*>(buffer.data());
  const auto bytes = static_cast<USHORT>(substitute.size() * sizeof(wchar_t));
  data->ReparseTag = IO_REPARSE_TAG_MOUNT_POINT;
  data->MountPointReparseBuffer.SubstituteNameLength = bytes;
  data->MountPointReparseBuffer.PrintNameOffset = static_cast<USHORT>(bytes + sizeof(wchar_t));
  std::memcpy(data->MountPointReparseBuffer.PathBuffer, substitute.c_str(), bytes);
  data->ReparseDataLength = static_cast<USHORT>(8 + bytes + 2 * sizeof(wchar_t));
  DWORD got = 0;
  const BOOL made = DeviceIoControl(h, FSCTL_SET_REPARSE_POINT, data, data->ReparseDataLength + 8,
                                    nullptr, 0, &got, nullptr);
  CloseHandle(h);
  if (!made) RemoveDirectoryW(link.c_str());
  return made;
}

// Gives `path` (not followed) that owner: another user's needs
// SeRestorePrivilege, which administrators have.
bool SetOwner(const std::wstring& path, const wchar_t* sid_text) {
  HANDLE token;
  if (OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES, &token)) {
    TOKEN_PRIVILEGES privileges{1, {{{0, 0}, SE_PRIVILEGE_ENABLED}}};
    if (LookupPrivilegeValueW(nullptr, L"SeRestorePrivilege", &privileges.Privileges[0].Luid))
      AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr);
    CloseHandle(token);
  }
  PSID sid = nullptr;
  if (!ConvertStringSidToSidW(sid_text, &sid)) return false;
  const HANDLE h = CreateFileW(path.c_str(), WRITE_OWNER, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               nullptr, OPEN_EXISTING,
                               FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  const bool set = h != INVALID_HANDLE_VALUE &&
                   SetSecurityInfo(h, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, sid, nullptr,
                                   nullptr, nullptr) == ERROR_SUCCESS;
  if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  LocalFree(sid);
  return set;
}

// Windows' form of a stranger's link in /tmp: in a folder where everyone may
// add entries, another user's junction is not followed, whether it is a
// folder on the destination's way or on the source's; our own is.
TEST_F(WindowsIoTest, AStrangersJunctionInASharedFolderIsNotFollowed) {
  const std::wstring shared = Dir() + L"\\shared", victims = Dir() + L"\\victims";
  ASSERT_TRUE(CreateDirectoryW(shared.c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryW(victims.c_str(), nullptr));
  // Everyone may add files and folders there, as in C:\Users\Public.
  ASSERT_TRUE(SetProtectedDacl(
      shared, L"D:P(A;OICI;FA;;;OW)(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;;0x1200a7;;;WD)"));
  const std::wstring junction = shared + L"\\evil";
  if (!MakeJunction(junction, victims)) GTEST_SKIP() << "no junctions here (wine makes none)";
  if (!SetOwner(junction, L"S-1-5-32-546"))  // Guests: anyone but us
    GTEST_SKIP() << "giving a junction to another owner needs SeRestorePrivilege";
  WriteBytes(dir_ / "memo.txt", text_);
  WriteBytes(victims + L"\\out.txt", old_);
  WriteBytes(victims + L"\\secret.txt", text_);
  const std::string memo = Utf8(Dir() + L"\\memo.txt"), mine = Utf8(Dir() + L"\\mine.txt");
  int error = 0;
  EXPECT_EQ(ConvertFile({memo}, {Utf8(junction + L"\\out.txt")}, {}, &error),
            ConvertResult::DestCreateFailed);
  EXPECT_EQ(error, EACCES);
  EXPECT_EQ(ReadBytes(victims + L"\\out.txt"), old_);
  EXPECT_EQ(ConvertFile({Utf8(junction + L"\\secret.txt")}, {mine}, {}, &error),
            ConvertResult::SourceOpenFailed);
  EXPECT_EQ(error, EACCES);
  EXPECT_FALSE(fs::exists(dir_ / "mine.txt"));
  // The same junction is followed once it is ours.
  {
    HANDLE token;
    ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
    BYTE user[SECURITY_MAX_SID_SIZE + sizeof(TOKEN_USER)];
    DWORD size = sizeof user;
    ASSERT_TRUE(GetTokenInformation(token, TokenUser, user, size, &size));
    CloseHandle(token);
    wchar_t* text = nullptr;
    ASSERT_TRUE(ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(user)->User.Sid, &text));
    ASSERT_TRUE(SetOwner(junction, text));
    LocalFree(text);
  }
  EXPECT_EQ(ConvertFile({memo}, {Utf8(junction + L"\\out.txt")}), ConvertResult::Done);
  EXPECT_EQ(ReadBytes(victims + L"\\out.txt"), utf8_);
  RemoveDirectoryW(junction.c_str());
}

}  // namespace
}  // namespace sorane
