// SPDX-License-Identifier: MIT
// The ends of a conversion on Windows. Names are UTF-8 and go to the wide
// calls as full "\\?\" paths; a replaced destination is written beside it
// and put in place with ReplaceFileW.
#include <algorithm>
#include <io.h>
#include <windows.h>
#include <aclapi.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <new>
#include <optional>
#include <random>
#include <string_view>
#include <thread>
#include <tuple>
#include <vector>

#include "file_io.h"
#include "two_threads.h"

namespace sorane::detail {

const char* const kPathSeparators = "/\\";

const bool kTwoThreadsMeasured = false;  // not measured here: one thread, as before

// One thread converts here (kTwoThreadsMeasured), so nothing is asked.
int CurrentCpu() { return -1; }
bool ProcessorFree() { return false; }
void MoveToAnotherCpu() {}

namespace {

HANDLE H(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }
std::intptr_t Stored(HANDLE handle) { return reinterpret_cast<std::intptr_t>(handle); }

// One ReadFile or WriteFile moves at most a DWORD of bytes: 1 GiB at a time.
DWORD Chunk(std::size_t left) { return static_cast<DWORD>(left < (1u << 30) ? left : (1u << 30)); }

// Where a positional ReadFile or WriteFile starts.
OVERLAPPED At(std::uint64_t offset) {
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return at;
}

std::wstring Wide(const std::string& utf8) {
  if (utf8.empty()) return {};
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()),
                                    nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), n);
  return wide;
}

// Names are kept as UTF-8 like every other name here.
std::string Narrow(const std::wstring& wide) {
  if (wide.empty()) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                    nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), n,
                      nullptr, nullptr);
  return utf8;
}

// The C library's error numbers, so that every system reports alike.
int ErrnoOf(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH: return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
    case ERROR_UNABLE_TO_REMOVE_REPLACED: return EACCES;
    // Another program has the file open: "Device or resource busy".
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION: return EBUSY;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return ENOSPC;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return EEXIST;
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_DIRECTORY: return EINVAL;
    case ERROR_FILENAME_EXCED_RANGE: return ENAMETOOLONG;
    case ERROR_INVALID_HANDLE: return EBADF;
    case ERROR_OPERATION_ABORTED: return EINTR;
    case ERROR_NOT_SAME_DEVICE: return EXDEV;
    default: return EIO;
  }
}

int LastErrno() { return ErrnoOf(GetLastError()); }

// A name as the wide calls take it at any length: the full path, prefixed
// "\\?\" (or "\\?\UNC\" for a share), so that neither MAX_PATH nor a later
// change of a drive's current directory matters. A device (NUL, CON,
// "\\.\pipe\...") keeps its spelling, which its driver may need.
std::wstring LongPath(const std::wstring& name) {
  if (name.empty() || name.starts_with(L"\\\\?\\")) return name;
  const DWORD size = GetFullPathNameW(name.c_str(), 0, nullptr, nullptr);
  if (size == 0) return name;
  std::wstring full(size, L'\0');
  const DWORD n = GetFullPathNameW(name.c_str(), size, full.data(), nullptr);
  if (n == 0 || n >= size) return name;
  full.resize(n);
  if (full.starts_with(L"\\\\.\\") || full.starts_with(L"\\\\?\\")) return name;
  if (full.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

// The path an open file has now, links resolved ("\\?\C:\..."); nothing
// where the system cannot say (a handle wine made from a Unix descriptor).
std::optional<std::wstring> FinalPath(HANDLE handle) {
  std::wstring path(MAX_PATH, L'\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    const DWORD n = GetFinalPathNameByHandleW(handle, path.data(),
                                              static_cast<DWORD>(path.size()), 0);
    if (n == 0) return std::nullopt;
    if (n < path.size()) {
      path.resize(n);
      return path;
    }
    path.resize(n);  // n counts the terminating zero here
  }
  return std::nullopt;
}

FileIdentity IdentityOfHandle(HANDLE handle) {
  FileIdentity id;
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileType(handle) != FILE_TYPE_DISK || !GetFileInformationByHandle(handle, &info))
    return id;
  // All zeros is no identity: two such files would look like one.
  if (info.dwVolumeSerialNumber == 0 && info.nFileIndexHigh == 0 && info.nFileIndexLow == 0)
    return id;
  id.exists = true;
  id.regular = !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
  id.device = info.dwVolumeSerialNumber;
  id.file = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  return id;
}

// Whether two open files are one: by their identities where both have one,
// else by their final paths (Windows' own file systems ignore case);
// nothing when neither tells.
std::optional<bool> SameOpenFile(HANDLE a, HANDLE b) {
  const FileIdentity ia = IdentityOfHandle(a), ib = IdentityOfHandle(b);
  if (ia.exists && ib.exists) return ia == ib;
  const std::optional<std::wstring> pa = FinalPath(a), pb = FinalPath(b);
  if (!pa || !pb) return std::nullopt;
  return CompareStringOrdinal(pa->data(), static_cast<int>(pa->size()), pb->data(),
                              static_cast<int>(pb->size()), TRUE) == CSTR_EQUAL;
}

// Opens a name only to look at what it is, following links.
HANDLE OpenToInspect(const std::wstring& name) {
  return CreateFileW(name.c_str(), FILE_READ_ATTRIBUTES,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                     OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

FileIdentity IdentityOfWideName(const std::wstring& name) {
  const HANDLE h = OpenToInspect(name);
  if (h == INVALID_HANDLE_VALUE) return {};
  const FileIdentity id = IdentityOfHandle(h);
  CloseHandle(h);
  return id;
}

// The part of a destination's name its temporary names begin with: at most
// 200 UTF-16 units of it, never cut inside a surrogate pair.
std::wstring TempStem(const std::wstring& base) {
  std::size_t n = std::min<std::size_t>(base.size(), 200);
  if (n < base.size() && n > 0 && base[n - 1] >= 0xD800 && base[n - 1] <= 0xDBFF) --n;
  return L"." + base.substr(0, n) + L".sorane-";
}

// ".NAME.sorane-PID-XXXXXXXX": whose it is, so that a later conversion can
// tell one that a killed run left behind.
std::wstring HiddenTempName(const std::wstring& dir, const std::wstring& base) {
  static thread_local std::mt19937_64 random{std::random_device{}() ^
                                             static_cast<std::uint64_t>(GetCurrentProcessId())};
  wchar_t suffix[40];
  swprintf(suffix, 40, L"%lu-%08llx", static_cast<unsigned long>(GetCurrentProcessId()),
           static_cast<unsigned long long>(random() & 0xFFFFFFFFu));
  return dir + TempStem(base) + suffix;
}

// In a name made by HiddenTempName, the length of its ".NAME.sorane-" part
// and the PID after it; nothing for any other name.
struct TempNameParts {
  std::size_t stem_size;
  DWORD pid;
};

std::optional<TempNameParts> ParseTempName(std::wstring_view name) {
  constexpr std::wstring_view kMark = L".sorane-";
  constexpr std::size_t kRandom = 8;  // "%08llx"
  if (name.size() < kRandom + 1) return std::nullopt;
  const std::size_t dash = name.size() - kRandom - 1;
  if (name[dash] != L'-' ||
      !std::all_of(name.begin() + static_cast<std::ptrdiff_t>(dash) + 1, name.end(),
                   [](wchar_t c) { return (c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'f'); }))
    return std::nullopt;
  std::size_t digits = dash;
  while (digits > 0 && name[digits - 1] >= L'0' && name[digits - 1] <= L'9') --digits;
  // At least one character of NAME, and the PID as %lu prints it.
  if (digits == dash || dash - digits > 10 || name[digits] == L'0' ||
      digits < kMark.size() + 2 || name.front() != L'.' ||
      name.substr(digits - kMark.size(), kMark.size()) != kMark)
    return std::nullopt;
  std::uint64_t pid = 0;
  for (std::size_t i = digits; i < dash; ++i) pid = pid * 10 + (name[i] - L'0');
  if (pid > 0xFFFFFFFFu) return std::nullopt;
  return TempNameParts{digits, static_cast<DWORD>(pid)};
}

// Whether the process of that PID has ended. One we may not look at
// (ERROR_ACCESS_DENIED) lives; only "no such process" says it is gone.
bool ProcessGone(DWORD pid) {
  const HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (!process) return GetLastError() == ERROR_INVALID_PARAMETER;
  DWORD code = 0;
  const bool ended = GetExitCodeProcess(process, &code) && code != STILL_ACTIVE;
  CloseHandle(process);
  return ended;
}

// Our token's user and the owner it gives new files (Administrators, when
// elevated): a file owned by either was made by this user.
bool OwnerIsUs(PSID owner) {
  struct Sids {
    std::vector<BYTE> user, owner;
  };
  static const Sids ours = [] {
    Sids sids;
    HANDLE token;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return sids;
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    sids.user.resize(size);
    if (!GetTokenInformation(token, TokenUser, sids.user.data(), size, &size)) sids.user.clear();
    size = 0;
    GetTokenInformation(token, TokenOwner, nullptr, 0, &size);
    sids.owner.resize(size);
    if (!GetTokenInformation(token, TokenOwner, sids.owner.data(), size, &size)) sids.owner.clear();
    CloseHandle(token);
    return sids;
  }();
  const auto* user = reinterpret_cast<const TOKEN_USER*>(ours.user.data());
  const auto* owner_of_new = reinterpret_cast<const TOKEN_OWNER*>(ours.owner.data());
  return (!ours.user.empty() && EqualSid(owner, user->User.Sid)) ||
         (!ours.owner.empty() && EqualSid(owner, owner_of_new->Owner));
}

// Removes a temporary file a run now gone left: only a regular file (no
// directory, no link), ours where the file system keeps owners, and not open
// in a way that keeps it (a run still writing shares nothing).
void RemoveLeftFile(const std::wstring& path) {
  const HANDLE h = CreateFileW(path.c_str(), DELETE | FILE_READ_ATTRIBUTES | READ_CONTROL,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return;
  BY_HANDLE_FILE_INFORMATION info;
  DWORD volume_flags = 0;
  constexpr DWORD kNotRegular = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;
  bool remove = GetFileInformationByHandle(h, &info) && !(info.dwFileAttributes & kNotRegular) &&
                GetVolumeInformationByHandleW(h, nullptr, 0, nullptr, nullptr, &volume_flags,
                                              nullptr, 0);
  if (remove && (volume_flags & FILE_PERSISTENT_ACLS)) {
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    remove = GetSecurityInfo(h, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr,
                             nullptr, nullptr, &descriptor) == ERROR_SUCCESS &&
             owner && OwnerIsUs(owner);
    LocalFree(descriptor);
  }
  if (remove) {
    FILE_DISPOSITION_INFO dispose{TRUE};
    SetFileInformationByHandle(h, FileDispositionInfo, &dispose, sizeof dispose);
  }
  CloseHandle(h);
}

// A directory, by its volume, its file index and its path: an index may
// come back for a new directory once the old one is removed, and the time
// of creation does not tell them apart everywhere (wine gives the time of
// the last change for it).
struct DirKey {
  DWORD volume;
  std::uint64_t file;
  std::wstring path;
  bool operator<(const DirKey& o) const {
    return std::tie(volume, file, path) < std::tie(o.volume, o.file, o.path);
  }
};

// The names that look like our temporary files in each directory converted
// into, as read at the first conversion there, each waiting for a
// conversion to its own destination: reading the directory for every file
// would make converting thousands of files into one directory cost the
// square of their number.
struct LeftNames {
  std::mutex mutex;
  std::map<DirKey, std::vector<std::wstring>> by_dir;
};

LeftNames& Left() {
  static LeftNames left;
  return left;
}

// `dir` ends with a backslash.
std::vector<std::wstring> TempNamesIn(const std::wstring& dir) {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW found;
  const HANDLE find = FindFirstFileExW((dir + L"*").c_str(), FindExInfoBasic, &found,
                                       FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (find == INVALID_HANDLE_VALUE) return names;
  do {
    if (ParseTempName(found.cFileName)) names.emplace_back(found.cFileName);
  } while (FindNextFileW(find, &found));
  FindClose(find);
  return names;
}

// Removes the temporary files of this destination that runs now gone left
// behind (kill -9, taskkill /f, a power cut).
void RemoveLeftTempFiles(const std::wstring& dir, const std::wstring& base) {
  const HANDLE d = OpenToInspect(dir);
  if (d == INVALID_HANDLE_VALUE) return;
  BY_HANDLE_FILE_INFORMATION info;
  const bool known = GetFileInformationByHandle(d, &info);
  const std::optional<std::wstring> path = FinalPath(d);
  CloseHandle(d);
  if (!known) return;
  const DirKey key{info.dwVolumeSerialNumber,
                   (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow,
                   path.value_or(dir)};
  LeftNames& left = Left();
  const std::lock_guard<std::mutex> lock(left.mutex);
  const auto [found, first] = left.by_dir.try_emplace(key);
  std::vector<std::wstring>& names = found->second;
  if (first) names = TempNamesIn(dir);
  if (names.empty()) return;
  const std::wstring stem = TempStem(base);
  std::erase_if(names, [&](const std::wstring& name) {
    const std::optional<TempNameParts> parts = ParseTempName(name);
    // The directory ignores case, as the destination's name may have.
    if (parts->stem_size != stem.size() ||
        CompareStringOrdinal(name.data(), static_cast<int>(stem.size()), stem.data(),
                             static_cast<int>(stem.size()), TRUE) != CSTR_EQUAL)
      return false;
    // Still running: it may be gone by the next conversion to this name.
    if (!ProcessGone(parts->pid)) return false;
    RemoveLeftFile(dir + name);
    return true;
  });
}

// The attributes a replaced destination keeps even where ReplaceFileW cannot
// be used (its time of creation too).
constexpr DWORD kKeptAttributes =
    FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// ReplaceFileW's failures where the file system or the share cannot do what
// it asks, and a plain rename still can.
bool ReplaceUnsupported(DWORD error) {
  switch (error) {
    case ERROR_INVALID_FUNCTION:
    case ERROR_NOT_SUPPORTED:
    case ERROR_INVALID_PARAMETER:
    case ERROR_CALL_NOT_IMPLEMENTED:
    case ERROR_FILE_NOT_FOUND:  // the old file went meanwhile: nothing to keep
    case ERROR_UNABLE_TO_MOVE_REPLACEMENT:
    case ERROR_UNABLE_TO_MOVE_REPLACEMENT_2: return true;
    default: return false;
  }
}

// The reason a file could not be replaced. Windows says "access denied" for
// a file another program holds open without sharing its deletion: say that
// it is open, as a sharing violation does.
int ReplaceErrno(const std::wstring& path, DWORD error) {
  if (error == ERROR_ACCESS_DENIED || error == ERROR_UNABLE_TO_REMOVE_REPLACED) {
    const HANDLE h = CreateFileW(path.c_str(), DELETE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    else if (GetLastError() == ERROR_SHARING_VIOLATION || GetLastError() == ERROR_LOCK_VIOLATION)
      return EBUSY;
  }
  return ErrnoOf(error);
}

// The folders on the way to a name, each opened without following a
// reparse point and held, without sharing its deletion, while the name is
// used: none of them can be renamed, removed or swapped for a junction
// meanwhile, so that the path keeps leading where it was checked.
// (CreateFileW and ReplaceFileW take whole paths, not a folder's handle.)
struct HeldWay {
  std::vector<HANDLE> held;
  HeldWay() = default;
  HeldWay(const HeldWay&) = delete;
  HeldWay& operator=(const HeldWay&) = delete;
  ~HeldWay() { Release(); }
  void Release() {
    for (HANDLE h : held) CloseHandle(h);
    held.clear();
  }
};

// The length of a long path's root, "\\?\C:\" or "\\?\UNC\server\share\";
// 0 for names walked as they are (devices, pipes).
std::size_t RootLength(const std::wstring& path) {
  if (path.starts_with(L"\\\\?\\UNC\\")) {
    const std::size_t server = path.find(L'\\', 8);
    if (server == std::wstring::npos) return 0;
    const std::size_t share = path.find(L'\\', server + 1);
    return share == std::wstring::npos ? 0 : share + 1;
  }
  if (path.size() >= 7 && path.starts_with(L"\\\\?\\") && path[5] == L':' && path[6] == L'\\')
    return 7;
  return 0;
}

bool IsSid(PSID sid, WELL_KNOWN_SID_TYPE type) {
  BYTE known[SECURITY_MAX_SID_SIZE];
  DWORD size = sizeof known;
  return CreateWellKnownSid(type, nullptr, known, &size) && EqualSid(sid, known);
}

// Owners no other user can be: us, the administrators, the system.
bool TrustedOwner(PSID owner) {
  return owner && (OwnerIsUs(owner) || IsSid(owner, WinBuiltinAdministratorsSid) ||
                   IsSid(owner, WinLocalSystemSid));
}

// The owner of what is open at `h`, and its DACL; empty where they cannot
// be read.
struct Security {
  std::vector<BYTE> owner, dacl;
  bool null_dacl = false;  // no DACL at all: open to everyone
  PSID Owner() { return owner.empty() ? nullptr : owner.data(); }
  PACL Dacl() { return dacl.empty() ? nullptr : reinterpret_cast<PACL>(dacl.data()); }
};

Security SecurityOf(HANDLE h, bool with_dacl) {
  Security security;
  PSID owner = nullptr;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  const SECURITY_INFORMATION what =
      OWNER_SECURITY_INFORMATION | (with_dacl ? DACL_SECURITY_INFORMATION : 0);
  if (GetSecurityInfo(h, SE_FILE_OBJECT, what, &owner, nullptr, with_dacl ? &dacl : nullptr,
                      nullptr, &sd) != ERROR_SUCCESS)
    return security;
  if (owner && IsValidSid(owner))
    security.owner.assign(static_cast<BYTE*>(owner),
                          static_cast<BYTE*>(owner) + GetLengthSid(owner));
  if (dacl)
    security.dacl.assign(reinterpret_cast<BYTE*>(dacl), reinterpret_cast<BYTE*>(dacl) + dacl->AclSize);
  security.null_dacl = with_dacl && !dacl;
  LocalFree(sd);
  return security;
}

// Windows' protected_symlinks, as the POSIX side has it: in a folder where
// others than its owner, us, the administrators and the system may add
// entries (C:\Users\Public, a share's root), a junction or a symbolic link
// that belongs to none of them is not followed. What cannot be read counts
// as a stranger's.
bool UnsafeLink(HANDLE folder, HANDLE link) {
  Security in = SecurityOf(folder, true), of = SecurityOf(link, false);
  const PSID by = of.Owner(), owner = in.Owner();
  if (TrustedOwner(by) || (by && owner && EqualSid(by, owner))) return false;
  if (!owner || in.null_dacl) return true;  // not told, or open to everyone
  const PACL dacl = in.Dacl();
  if (!dacl) return true;
  constexpr ACCESS_MASK kAdds = FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY | GENERIC_WRITE |
                                GENERIC_ALL | WRITE_DAC | WRITE_OWNER;
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    ACE_HEADER* header = nullptr;
    if (!GetAce(dacl, i, reinterpret_cast<void**>(&header))) return true;
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE || (header->AceFlags & INHERIT_ONLY_ACE))
      continue;
    auto* ace = reinterpret_cast<ACCESS_ALLOWED_ACE*>(header);
    const PSID who = &ace->SidStart;
    if ((ace->Mask & kAdds) && !TrustedOwner(who) && !EqualSid(who, owner)) return true;
  }
  return false;
}

// Walks a long path one part at a time, each part opened as itself
// (FILE_FLAG_OPEN_REPARSE_POINT) and its folders held in `way`; a junction
// or a directory symbolic link on the way, or at the end, must pass
// UnsafeLink, and is followed to where the system resolves it, walked in
// turn. `resolved` is the path walked to; `missing` says it is not there.
int WalkWay(std::wstring path, HeldWay& way, std::wstring& resolved, bool& missing) {
  missing = false;
  for (int links = 0;;) {
    const std::size_t root = RootLength(path);
    if (root == 0) {
      resolved = path;
      return 0;
    }
    HANDLE folder = CreateFileW(path.substr(0, root).c_str(), FILE_READ_ATTRIBUTES | READ_CONTROL,
                                FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (folder == INVALID_HANDLE_VALUE) {  // a share's root may not open: walked from below it
      folder = nullptr;
    } else {
      way.held.push_back(folder);
    }
    bool restarted = false;
    for (std::size_t at = root; at < path.size() && !restarted;) {
      std::size_t end = path.find(L'\\', at);
      if (end == std::wstring::npos) end = path.size();
      if (end == at) {  // "\\" twice
        at = end + 1;
        continue;
      }
      const bool last = path.find_first_not_of(L'\\', end) == std::wstring::npos;
      const std::wstring prefix = path.substr(0, end);
      // The last part is not held: it is the file replaced. A folder that
      // another program has open for its deletion is walked, not held.
      const auto open_part = [&prefix](DWORD share) {
        return CreateFileW(prefix.c_str(), FILE_READ_ATTRIBUTES | READ_CONTROL, share, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                           nullptr);
      };
      constexpr DWORD kAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
      HANDLE h = open_part(last ? kAll : FILE_SHARE_READ | FILE_SHARE_WRITE);
      if (h == INVALID_HANDLE_VALUE && !last && GetLastError() == ERROR_SHARING_VIOLATION)
        h = open_part(kAll);
      if (h == INVALID_HANDLE_VALUE) {
        const DWORD e = GetLastError();
        if (last && e == ERROR_FILE_NOT_FOUND) {
          missing = true;
          resolved = path;
          return 0;
        }
        return ErrnoOf(e);
      }
      FILE_ATTRIBUTE_TAG_INFO tag{};
      if (!GetFileInformationByHandleEx(h, FileAttributeTagInfo, &tag, sizeof tag)) {
        const int error = LastErrno();
        CloseHandle(h);
        return error;
      }
      const bool link = (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
                        IsReparseTagNameSurrogate(tag.ReparseTag);
      if (link) {
        if (++links > 40 || !folder || UnsafeLink(folder, h)) {
          CloseHandle(h);
          return links > 40 ? ELOOP : EACCES;
        }
        const HANDLE through = CreateFileW(prefix.c_str(), FILE_READ_ATTRIBUTES,
                                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                                           nullptr);
        if (through == INVALID_HANDLE_VALUE) {
          const DWORD e = GetLastError();
          CloseHandle(h);
          return ErrnoOf(e);  // a link to nothing: where it leads is not told here
        }
        const std::optional<std::wstring> target = FinalPath(through);
        CloseHandle(through);
        if (!target) {
          CloseHandle(h);
          return EACCES;
        }
        // The link stays held too; a volume's mount point leads to itself.
        way.held.push_back(h);
        if (CompareStringOrdinal(target->data(), static_cast<int>(target->size()), prefix.data(),
                                 static_cast<int>(prefix.size()), TRUE) != CSTR_EQUAL) {
          path = *target + path.substr(end);
          restarted = true;
          continue;
        }
      } else if (last) {
        CloseHandle(h);
        resolved = path;
        return 0;
      } else if (!(tag.FileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        CloseHandle(h);
        return ENOTDIR;
      } else {
        way.held.push_back(h);
      }
      if (last) {
        resolved = path;
        return 0;
      }
      folder = way.held.back();
      at = end + 1;
    }
    if (!restarted) {
      resolved = path;
      return 0;
    }
  }
}

}  // namespace

// --- source ---------------------------------------------------------------

namespace {

std::int64_t Ticks(const FILETIME& t) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(t.dwHighDateTime) << 32 |
                                   t.dwLowDateTime);
}

}  // namespace

SourceFile::~SourceFile() { Close(); }

void SourceFile::Close() {
  if (own_ && handle_ != -1) CloseHandle(H(handle_));
  handle_ = -1;
}

ConvertResult SourceFile::Open(const FileEndpoint& endpoint, int& error) {
  if (endpoint.fd >= 0) {
    const std::intptr_t h = _get_osfhandle(endpoint.fd);
    if (h == -1 || h == -2) {
      error = EBADF;
      return ConvertResult::ReadFailed;
    }
    handle_ = h;
  } else {
    if (endpoint.name.empty()) {
      error = ENOENT;
      return ConvertResult::SourceOpenFailed;
    }
    // Walked to, its folders held while it is opened, links judged on the way.
    HeldWay way;
    std::wstring path;
    bool missing = false;
    if ((error = WalkWay(LongPath(Wide(endpoint.name)), way, path, missing)) != 0)
      return ConvertResult::SourceOpenFailed;
    // The file itself first, held so that its name cannot change hands
    // before it is opened: no link since the walk, and the same file opened.
    const HANDLE itself = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                                      nullptr);
    if (itself != INVALID_HANDLE_VALUE) way.held.push_back(itself);
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (itself != INVALID_HANDLE_VALUE &&
        GetFileInformationByHandleEx(itself, FileAttributeTagInfo, &tag, sizeof tag) &&
        (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
        IsReparseTagNameSurrogate(tag.ReparseTag)) {
      error = ELOOP;
      return ConvertResult::SourceOpenFailed;
    }
    const HANDLE h = CreateFileW(path.c_str(), GENERIC_READ,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (h != INVALID_HANDLE_VALUE && itself != INVALID_HANDLE_VALUE &&
        IdentityOfHandle(itself).exists && IdentityOfHandle(h) != IdentityOfHandle(itself)) {
      CloseHandle(h);
      error = ELOOP;
      return ConvertResult::SourceOpenFailed;
    }
    if (h == INVALID_HANDLE_VALUE) {
      // A directory cannot be opened this way, and Windows says "access
      // denied"; say what it is, as Linux does.
      const DWORD e = GetLastError();
      const DWORD attributes =
          e == ERROR_ACCESS_DENIED ? GetFileAttributesW(path.c_str()) : INVALID_FILE_ATTRIBUTES;
      error = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)
                  ? EISDIR
                  : ErrnoOf(e);
      return ConvertResult::SourceOpenFailed;
    }
    handle_ = Stored(h);
    own_ = true;
  }
  identity_ = IdentityOfHandle(H(handle_));
  if (identity_.exists && !identity_.regular) {
    error = EISDIR;
    return ConvertResult::SourceOpenFailed;
  }
  regular_ = identity_.regular;
  BY_HANDLE_FILE_INFORMATION info;
  if (regular_ && GetFileInformationByHandle(H(handle_), &info)) {
    modified_ = Ticks(info.ftLastWriteTime);
    if (own_) times_ = FileTimes{Ticks(info.ftLastAccessTime), modified_};
  }
  LARGE_INTEGER size;
  if (regular_ && GetFileSizeEx(H(handle_), &size)) size_ = static_cast<std::uint64_t>(size.QuadPart);
  return ConvertResult::Done;
}

bool SourceFile::Changed() const {
  BY_HANDLE_FILE_INFORMATION info;
  LARGE_INTEGER size;
  if (!regular_ || handle_ == -1 || !GetFileInformationByHandle(H(handle_), &info) ||
      !GetFileSizeEx(H(handle_), &size))
    return false;
  return static_cast<std::uint64_t>(size.QuadPart) != size_.value_or(0) ||
         Ticks(info.ftLastWriteTime) != modified_;
}

long SourceFile::Read(std::uint8_t* buffer, std::size_t size, int& error) {
  const HANDLE h = H(handle_);
  if (GetFileType(h) == FILE_TYPE_PIPE) {
    // Wait for data in short steps, so that a stop request is seen.
    DWORD available = 0;
    for (int waited = 0; PeekNamedPipe(h, nullptr, 0, nullptr, &available, nullptr) &&
                         available == 0;
         waited += 20) {
      if (waited >= kWaitMs) return kNoDataYet;
      Sleep(20);
    }
  }
  DWORD got = 0;
  if (ReadFile(h, buffer, static_cast<DWORD>(size), &got, nullptr)) return static_cast<long>(got);
  const DWORD e = GetLastError();
  if (e == ERROR_BROKEN_PIPE || e == ERROR_HANDLE_EOF) return 0;  // the writer has gone
  error = ErrnoOf(e);
  return -1;
}

long SourceFile::ReadAt(std::uint8_t* buffer, std::size_t size, std::uint64_t offset,
                        int& error) {
  std::size_t got = 0;
  while (got < size) {
    OVERLAPPED at = At(offset + got);
    DWORD n = 0;
    if (!ReadFile(H(handle_), buffer + got, Chunk(size - got), &n, &at)) {
      if (GetLastError() == ERROR_HANDLE_EOF) break;
      error = LastErrno();
      return -1;
    }
    if (n == 0) break;
    got += n;
  }
  return static_cast<long>(got);
}

// --- memory -----------------------------------------------------------------

PageBuffer::PageBuffer(std::size_t size, std::size_t second_size)
    : data_(static_cast<std::uint8_t*>(VirtualAlloc(nullptr, size + second_size,
                                                     MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE))),
      size_(size + second_size) {
  if (!data_) throw std::bad_alloc();
  second_ = data_ + size;
}

PageBuffer::~PageBuffer() { VirtualFree(data_, 0, MEM_RELEASE); }

// --- destination ----------------------------------------------------------

// A session keeps nothing of the directory here.
struct KeptDirectory {};

void KeptDirectoryDeleter::operator()(KeptDirectory* kept) const { delete kept; }

struct DestFile::System {
  HANDLE handle = INVALID_HANDLE_VALUE;
  bool own = false;        // opened here, so closed here
  bool replace = false;    // a new file, put in place of the destination when complete
  bool committed = false;
  bool in_place = false;   // the destination is meant to be the source itself
  bool keep_date = false;  // the new file gets the source's times
  bool existed = false;    // replacing a file: keep its attributes, flush before the move
  std::wstring final_path; // the destination's whole path, links resolved
  std::wstring temp_path;  // the new file's, while it is ours to remove
  DWORD old_attributes = 0;
  std::uint64_t old_created = 0;  // the replaced file's time of creation
  HeldWay way;             // the folders on the way to final_path, held until done

  ~System() {
    if (!committed) Discard();
  }
  void Discard() {
    if (own && handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    handle = INVALID_HANDLE_VALUE;
    if (!temp_path.empty()) {
      DeleteFileW(temp_path.c_str());
      temp_path.clear();
    }
  }
  // The steps of DestFile::Open, in their order.
  ConvertResult UseDescriptor(int given, const SourceFile& source, int& error);
  std::optional<ConvertResult> LookAtOldFile(std::wstring& path, const SourceFile& source,
                                             int& error);
  ConvertResult CreateNewFile(const std::wstring& path, int& error);
};

DestFile::DestFile() : system_(std::make_unique<System>()) {}

DestFile::~DestFile() = default;

void DestFile::KeepDirectory(KeptDirectoryPtr*) {}

bool DestFile::positional() const { return system_->replace; }

namespace {

// A source that could be the destination: a file on a disk, not a pipe.
bool OnDisk(const SourceFile& source) {
  return source.native_handle() != -1 &&
         GetFileType(H(source.native_handle())) == FILE_TYPE_DISK;
}

}  // namespace

ConvertResult DestFile::Open(const FileEndpoint& endpoint, const SourceFile& source,
                             const KeepGoingFn&, const ConvertOptions& options, int& error) {
  System& s = *system_;
  s.in_place = options.in_place;
  s.keep_date = options.keep_date;
  if (endpoint.fd >= 0) return s.UseDescriptor(endpoint.fd, source, error);
  if (endpoint.name.empty()) {
    error = ENOENT;
    return ConvertResult::DestCreateFailed;
  }
  // Resolved once, here: a drive-relative name ("F:new.txt") names that
  // drive's current directory, where the temporary file must be made too.
  // Walked once, its folders held: the path cannot be bent meanwhile.
  std::wstring path;
  bool missing = false;
  if ((error = WalkWay(LongPath(Wide(endpoint.name)), s.way, path, missing)) != 0)
    return ConvertResult::DestCreateFailed;
  if (const std::optional<ConvertResult> settled = s.LookAtOldFile(path, source, error))
    return *settled;
  return s.CreateNewFile(path, error);
}

// A descriptor handed to us (standard output) is written as it is, unless
// it may be the source's own file.
ConvertResult DestFile::System::UseDescriptor(int given, const SourceFile& source, int& error) {
  const std::intptr_t h = _get_osfhandle(given);
  if (h == -1 || h == -2) {
    error = EBADF;
    return ConvertResult::WriteFailed;
  }
  // Written while the source is read: the same file would read back what
  // is written until the disk is full. Where that cannot be told (a
  // handle without identity or path), refuse rather than risk it.
  if (GetFileType(H(h)) == FILE_TYPE_DISK && OnDisk(source) &&
      SameOpenFile(H(h), H(source.native_handle())).value_or(true))
    return ConvertResult::SameFile;
  handle = H(h);
  return ConvertResult::Done;
}

// What stands at the destination's name: nothing (a new file); a device or
// a pipe, opened and written as it is; a directory, refused; or a file,
// which is replaced unless it is the source or read-only, `path` then
// becoming its own through links. A result when that settles it.
std::optional<ConvertResult> DestFile::System::LookAtOldFile(std::wstring& path,
                                                             const SourceFile& source,
                                                             int& error) {
  // Made a link since the walk: refused, not followed.
  const HANDLE itself = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                                    nullptr);
  if (itself != INVALID_HANDLE_VALUE) {
    FILE_ATTRIBUTE_TAG_INFO tag{};
    const bool link = GetFileInformationByHandleEx(itself, FileAttributeTagInfo, &tag, sizeof tag) &&
                      (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
                      IsReparseTagNameSurrogate(tag.ReparseTag);
    CloseHandle(itself);
    if (link) {
      error = ELOOP;
      return ConvertResult::DestCreateFailed;
    }
  }
  const HANDLE existing = OpenToInspect(path);
  if (existing == INVALID_HANDLE_VALUE) return std::nullopt;
  const DWORD type = GetFileType(existing);
  BY_HANDLE_FILE_INFORMATION info{};
  if (type != FILE_TYPE_DISK || !GetFileInformationByHandle(existing, &info))
    info.dwFileAttributes = GetFileAttributesW(path.c_str());
  const bool directory = info.dwFileAttributes != INVALID_FILE_ATTRIBUTES &&
                         (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
  // Where it cannot be told, it counts as the source: refused, or in
  // place taken as it.
  const bool is_source = type == FILE_TYPE_DISK && !directory && OnDisk(source) &&
                         SameOpenFile(existing, H(source.native_handle())).value_or(true);
  // Through links to the file itself, which is what gets replaced.
  const std::optional<std::wstring> file_path = FinalPath(existing);
  CloseHandle(existing);
  if (type != FILE_TYPE_DISK) {  // a device such as NUL, or a pipe
    const HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      error = LastErrno();
      return ConvertResult::DestCreateFailed;
    }
    handle = h;
    own = true;
    return ConvertResult::Done;
  }
  if (directory) {
    error = EISDIR;
    return ConvertResult::DestCreateFailed;
  }
  if (is_source != in_place)
    return in_place ? ConvertResult::DestReplaced : ConvertResult::SameFile;
  // Windows refuses to replace a read-only file; say so before converting.
  if (info.dwFileAttributes != INVALID_FILE_ATTRIBUTES &&
      (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY)) {
    error = EACCES;
    return ConvertResult::DestCreateFailed;
  }
  if (file_path) path = *file_path;
  existed = true;
  old_attributes = info.dwFileAttributes;
  old_created = (static_cast<std::uint64_t>(info.ftCreationTime.dwHighDateTime) << 32) |
                info.ftCreationTime.dwLowDateTime;
  return std::nullopt;
}

// Makes the new file beside the destination, hidden, after clearing the
// hidden files that killed runs left for it.
ConvertResult DestFile::System::CreateNewFile(const std::wstring& path, int& error) {
  const std::size_t slash = path.find_last_of(L"\\/");
  const std::wstring dir = slash == std::wstring::npos ? L"" : path.substr(0, slash + 1);
  const std::wstring base = slash == std::wstring::npos ? path : path.substr(slash + 1);
  if (base.empty() || base == L"." || base == L"..") {
    error = EISDIR;
    return ConvertResult::DestCreateFailed;
  }
  RemoveLeftTempFiles(dir, base);
  HANDLE h = INVALID_HANDLE_VALUE;
  std::wstring temp;
  for (int attempt = 0; attempt < 100 && h == INVALID_HANDLE_VALUE; ++attempt) {
    temp = HiddenTempName(dir, base);
    // Hidden, and shared with no one while it is written.
    h = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_HIDDEN,
                    nullptr);
    if (h == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) break;
  }
  if (h == INVALID_HANDLE_VALUE) {
    error = LastErrno();
    return ConvertResult::DestCreateFailed;
  }
  handle = h;
  own = true;
  replace = true;
  temp_path = temp;
  final_path = path;
  return ConvertResult::Done;
}

ConvertResult DestFile::Write(const std::uint8_t* data, std::size_t size,
                              const KeepGoingFn& keep_going, int& error) {
  while (size > 0) {
    DWORD written = 0;
    if (!WriteFile(system_->handle, data, Chunk(size), &written, nullptr)) {
      error = LastErrno();
      return ConvertResult::WriteFailed;
    }
    data += written;
    size -= written;
    if (written == 0 && !keep_going()) return ConvertResult::Cancelled;
  }
  return ConvertResult::Done;
}

ConvertResult DestFile::WriteAt(const std::uint8_t* data, std::size_t size, std::uint64_t offset,
                                int& error) {
  while (size > 0) {
    OVERLAPPED at = At(offset);
    DWORD written = 0;
    if (!WriteFile(system_->handle, data, Chunk(size), &written, &at)) {
      error = LastErrno();
      return ConvertResult::WriteFailed;
    }
    if (written == 0) {
      error = EIO;  // nothing written and no reason given
      return ConvertResult::WriteFailed;
    }
    data += written;
    offset += written;
    size -= written;
  }
  return ConvertResult::Done;
}

ConvertResult DestFile::Commit(const SourceFile& source, int& error) {
  System& s = *system_;
  const HANDLE h = s.handle;
  s.handle = INVALID_HANDLE_VALUE;
  if (!s.replace) {
    s.committed = true;
    if (s.own && !CloseHandle(h)) {
      error = LastErrno();
      return ConvertResult::WriteFailed;
    }
    return ConvertResult::Done;
  }
  // Visible now, or marked as the old file was, with its time of creation:
  // what ReplaceFileW keeps too, and the plain move otherwise would not.
  FILE_BASIC_INFO basic{};
  BY_HANDLE_FILE_INFORMATION info;
  DWORD attributes = GetFileInformationByHandle(h, &info) ? info.dwFileAttributes : 0;
  attributes &= ~FILE_ATTRIBUTE_HIDDEN;
  if (s.existed) {
    attributes |= s.old_attributes & kKeptAttributes;
    basic.CreationTime.QuadPart = static_cast<LONGLONG>(s.old_created);
  }
  // Every byte is written: the times set now stay, and come with the file
  // when it takes the destination's name.
  if (s.keep_date && source.times()) {
    basic.LastAccessTime.QuadPart = source.times()->access;
    basic.LastWriteTime.QuadPart = source.times()->modify;
  }
  basic.FileAttributes = attributes ? attributes : FILE_ATTRIBUTE_NORMAL;
  SetFileInformationByHandle(h, FileBasicInfo, &basic, sizeof basic);
  // What is replaced must be on the disk before the name moves, or a power
  // cut could leave neither text.
  if (s.existed && !FlushFileBuffers(h)) {
    error = LastErrno();
    CloseHandle(h);
    return ConvertResult::WriteFailed;
  }
  if (!CloseHandle(h)) {
    error = LastErrno();
    return ConvertResult::WriteFailed;
  }
  const std::wstring& final_path = s.final_path;
  const FileIdentity now = IdentityOfWideName(final_path);
  if ((now.exists && now.regular && now == source.identity()) != s.in_place)
    return s.in_place ? ConvertResult::DestReplaced : ConvertResult::SameFile;
  const std::wstring& temp = s.temp_path;
  // ReplaceFileW keeps what Windows keeps on the old file (attributes,
  // creation time, ACL, named streams, compression, encryption). Where the
  // file system or the share cannot do it, one rename over the old name.
  bool moved = false;
  DWORD failure = ERROR_SUCCESS;
  if (s.existed) {
    // Opened first as ReplaceFileW opens it: a file another program holds
    // fails here, before anything is moved (wine's ReplaceFileW would leave
    // a file of its own behind).
    const HANDLE old = CreateFileW(final_path.c_str(), GENERIC_READ | DELETE | SYNCHRONIZE,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                   nullptr, OPEN_EXISTING, 0, nullptr);
    if (old == INVALID_HANDLE_VALUE) {
      failure = GetLastError();
    } else {
      CloseHandle(old);
      moved = ReplaceFileW(final_path.c_str(), temp.c_str(), nullptr,
                           REPLACEFILE_IGNORE_MERGE_ERRORS | REPLACEFILE_IGNORE_ACL_ERRORS,
                           nullptr, nullptr);
      if (!moved) failure = GetLastError();
    }
  }
  if (!moved && (!s.existed || ReplaceUnsupported(failure))) {
    moved = MoveFileExW(temp.c_str(), final_path.c_str(),
                        MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
    if (!moved) failure = GetLastError();
  }
  if (!moved) {
    error = ReplaceErrno(final_path, failure);
    // ReplaceFileW may have taken the old name away before it failed; the
    // temporary file then holds the only text, and stays.
    if (GetFileAttributesW(final_path.c_str()) == INVALID_FILE_ATTRIBUTES &&
        GetLastError() == ERROR_FILE_NOT_FOUND && s.existed)
      s.temp_path.clear();
    return ConvertResult::DestCreateFailed;
  }
  s.temp_path.clear();
  s.committed = true;
  return ConvertResult::Done;
}

// Windows' own file systems ignore case: the full path with its ASCII
// letters folded, as GetFullPathNameW spells it (separators, "." and "..",
// the current directory of a drive).
NameKeys::Look NameKeys::Of(const std::string& name) {
  const std::wstring wide = Wide(name);
  const DWORD n = wide.empty() ? 0 : GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (n == 0) return {"?" + name, IdentityOf(name)};
  std::wstring full(n, L'\0');
  const DWORD got = GetFullPathNameW(wide.c_str(), n, full.data(), nullptr);
  if (got == 0 || got >= n) return {"?" + name, IdentityOf(name)};
  full.resize(got);
  for (wchar_t& c : full)
    if (c >= L'A' && c <= L'Z') c += 32;
  return {Narrow(full), IdentityOfWideName(LongPath(wide))};
}

}  // namespace sorane::detail

namespace sorane {

FileIdentity IdentityOf(const std::string& name) {
  if (name.empty()) return {};
  return detail::IdentityOfWideName(detail::LongPath(detail::Wide(name)));
}

bool IsSpecialFile(const std::string& name) {
  std::error_code ec;
  const auto status =
      std::filesystem::status(std::filesystem::path(std::u8string(name.begin(), name.end())), ec);
  return !ec && std::filesystem::exists(status) && !std::filesystem::is_regular_file(status) &&
         !std::filesystem::is_directory(status);
}

}  // namespace sorane
