// SPDX-License-Identifier: MIT
// The new files' hidden names, and those that killed runs left, on Windows.
#include "file_io_win32.h"
#include "temp_files.h"

#include <aclapi.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <random>
#include <string_view>
#include <tuple>

namespace sorane::detail {

namespace {

// The part of a destination's name its temporary names begin with: at most
// 200 UTF-16 units of it, never cut inside a surrogate pair.
std::wstring TempStem(const std::wstring& base) {
  std::size_t n = std::min<std::size_t>(base.size(), 200);
  if (n < base.size() && n > 0 && base[n - 1] >= 0xD800 && base[n - 1] <= 0xDBFF) --n;
  return L"." + base.substr(0, n) + L".sorane-";
}

}  // namespace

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

namespace {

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

}  // namespace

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
  static LeftNames<DirKey, std::wstring> left;
  const std::wstring stem = TempStem(base);
  left.Settle(key, [&] { return TempNamesIn(dir); }, [&](const std::wstring& name) {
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

}  // namespace sorane::detail
