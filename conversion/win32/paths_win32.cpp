// SPDX-License-Identifier: MIT
// Names as the wide calls take them, and the paths open files have, on Windows.
#include "file_io_win32.h"

namespace sorane::detail {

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

}  // namespace sorane::detail
