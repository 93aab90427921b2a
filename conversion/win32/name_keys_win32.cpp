// SPDX-License-Identifier: MIT
// What a name stands for: its file's identity, and its key in a batch, on Windows.
#include "file_io_win32.h"

#include "file_identity.h"

#include <filesystem>
#include <system_error>

namespace sorane::detail {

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
