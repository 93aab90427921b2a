// SPDX-License-Identifier: MIT
// Names, directories and drives on Windows: UTF-8 names through the wide
// calls, "\\" between the parts as Windows writes them.
#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <vector>

#include "dest_name.h"
#include "directory.h"
#include "names.h"
#include "system_reason.h"
#include "win32.h"

std::wstring WidePath(const std::string& path) {
  std::wstring wide = Wide(path);
  std::replace(wide.begin(), wide.end(), L'/', L'\\');
  if (wide.size() == 2 && wide[1] == L':') wide += L'\\';  // "C:" alone is that drive's directory
  // The plain calls stop at MAX_PATH; a full path may go on with "\\?\".
  if (wide.size() >= MAX_PATH - 12 && !wide.starts_with(L"\\\\?\\")) {
    if (wide.size() > 2 && wide[1] == L':' && wide[2] == L'\\') return L"\\\\?\\" + wide;
    if (wide.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + wide.substr(2);
  }
  return wide;
}

std::string LayerPath(const std::wstring& path) {
  std::wstring plain = path;
  if (plain.starts_with(L"\\\\?\\UNC\\"))
    plain = L"\\\\" + plain.substr(8);
  else if (plain.starts_with(L"\\\\?\\"))
    plain = plain.substr(4);
  std::replace(plain.begin(), plain.end(), L'/', L'\\');
  return Narrow(plain);
}

// Names on Windows are Unicode: there is never an old reading to guess.
std::string LegacyReading(const std::string&) { return {}; }

std::string TypedName(const std::string& typed, const std::string& given) {
  if (typed == given) return typed;
  constexpr std::string_view kYen = "\xC2\xA5";  // U+00A5
  const auto parts = [](const std::string& text) {
    std::vector<std::string> list(1);
    for (const char c : text) {
      if (IsPathSeparator(c))
        list.emplace_back();
      else
        list.back() += c;
    }
    return list;
  };
  const std::vector<std::string> kept = parts(given);
  std::string name;
  for (std::size_t start = 0; start <= typed.size();) {
    std::size_t end = start;
    while (end < typed.size() && !IsPathSeparator(typed[end])) ++end;
    std::string part = typed.substr(start, end - start);
    if (std::find(kept.begin(), kept.end(), part) == kept.end())
      for (std::size_t at; (at = part.find(kYen)) != std::string::npos;)
        part.replace(at, kYen.size(), 1, '\\');
    name += part;
    if (end < typed.size()) name += typed[end];
    start = end + 1;
  }
  return name;
}

bool IsPathSeparator(char c) { return c == '/' || c == '\\'; }

char PathSeparator() { return '\\'; }

std::size_t PathRootLength(const std::string& path) {
  std::size_t root_end = 0;
  if (path.size() >= 2 && path[1] == ':') root_end = 2;  // C:
  if (path.size() > root_end && IsPathSeparator(path[root_end])) ++root_end;
  if (root_end == 1 && path.size() > 1 && IsPathSeparator(path[1])) {
    root_end = 2;  // a share's server and name belong to its root
    for (int parts = 0; parts < 2 && root_end < path.size(); ++parts) {
      while (root_end < path.size() && !IsPathSeparator(path[root_end])) ++root_end;
      if (root_end < path.size()) ++root_end;
    }
  }
  return root_end;
}

bool IsAbsolutePath(const std::string& path) {
  const auto separator = [](char c) { return c == '/' || c == '\\'; };
  if (path.size() >= 3 && path[1] == ':' && separator(path[2])) return true;  // C:/
  return path.size() >= 2 && separator(path[0]) && separator(path[1]);        // //server/share
}

std::string ReasonText(int error) {
  const std::string text =
      sorane::SystemReason(error, MAKELANGID(LANG_JAPANESE, SUBLANG_JAPANESE_JAPAN));
  return text.empty() ? std::strerror(error) : text;
}

std::string CurrentDirectory() {
  const DWORD size = GetCurrentDirectoryW(0, nullptr);
  std::wstring path(size, L'\0');
  const DWORD n = GetCurrentDirectoryW(size, path.data());
  path.resize(n < size ? n : 0);
  return LayerPath(path);
}

bool SetCurrentDirectory(const std::string& path) {
  std::wstring wide = WidePath(path);
  if (!SetCurrentDirectoryW(wide.c_str())) return false;
  // Each drive keeps its own current directory, in the hidden variable
  // "=C:" as cmd and the C library keep it, so that "C:" and "C:memo.txt"
  // mean that directory once another drive's is current.
  const std::string full = CurrentDirectory();
  if (full.size() >= 2 && full[1] == ':' && std::isalpha(static_cast<unsigned char>(full[0]))) {
    const wchar_t name[] = {L'=', static_cast<wchar_t>(std::toupper(full[0])), L':', L'\0'};
    SetEnvironmentVariableW(name, Wide(full).c_str());
  }
  return true;
}

bool IsRegularFile(const std::string& path) {
  if (sorane::IsWindowsDeviceName(path)) return false;  // NUL, CON: devices, not files
  const DWORD attributes = GetFileAttributesW(WidePath(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES &&
         !(attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE));
}

bool CanEnterDirectory(const std::string& path, std::string* reason) {
  // The system's own words for why not, in Japanese where it has them.
  const auto refuse = [reason](DWORD code) {
    if (reason) *reason = sorane::WindowsReason(code, MAKELANGID(LANG_JAPANESE, SUBLANG_JAPANESE_JAPAN));
    return false;
  };
  std::wstring pattern = WidePath(path);
  const DWORD attributes = GetFileAttributesW(pattern.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return refuse(GetLastError());
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) return refuse(ERROR_DIRECTORY);
  // Entering it is of no use unless it can be listed.
  if (pattern.back() != L'\\') pattern += L'\\';
  pattern += L'*';
  WIN32_FIND_DATAW data;
  const HANDLE find = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data,
                                       FindExSearchNameMatch, nullptr, 0);
  if (find == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    return code == ERROR_FILE_NOT_FOUND || refuse(code);
  }
  FindClose(find);
  return true;
}

std::vector<std::string> EntryNames(const std::string& directory, bool directories) {
  std::vector<std::wstring> names;
  std::wstring pattern = WidePath(directory);
  if (!pattern.empty() && pattern.back() != L'\\') pattern += L'\\';
  pattern += L'*';
  WIN32_FIND_DATAW data;
  const HANDLE find = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data,
                                       FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = data.cFileName;
      if (name == L"." || name == L"..") continue;
      // Hidden and system entries are what Explorer and dir leave out.
      if (data.dwFileAttributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) continue;
      const bool is_directory = data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY;
      if (is_directory == directories) names.push_back(name);
    } while (FindNextFileW(find, &data));
    FindClose(find);
  }
  // Without regard to case, as Explorer sorts; names differing only in
  // case (on a case-sensitive directory) keep one order.
  std::sort(names.begin(), names.end(), [](const std::wstring& a, const std::wstring& b) {
    const int folded = CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(),
                                            static_cast<int>(b.size()), TRUE);
    return folded != CSTR_EQUAL ? folded == CSTR_LESS_THAN : a < b;
  });
  std::vector<std::string> result;
  result.reserve(names.size());
  for (const std::wstring& name : names) result.push_back(Narrow(name));
  return result;
}

std::vector<TDrive> BrowsableDrives() {
  // Only which letters are in use: asking a drive for its label may hang
  // on a network drive that went away, so the labels come later.
  std::vector<TDrive> drives;
  const DWORD size = GetLogicalDriveStringsW(0, nullptr);
  std::wstring buffer(size + 1, L'\0');
  const DWORD n = GetLogicalDriveStringsW(size, buffer.data());
  if (n == 0 || n > size) return drives;
  for (const wchar_t* p = buffer.c_str(); *p; p += wcslen(p) + 1) {
    const wchar_t letter = static_cast<wchar_t>(towupper(p[0]));
    if (letter < L'A' || letter > L'Z' || p[1] != L':') continue;
    drives.push_back({std::string(1, static_cast<char>(letter)) + ":\\", std::string()});
  }
  std::sort(drives.begin(), drives.end(),
            [](const TDrive& a, const TDrive& b) { return a.root < b.root; });
  return drives;
}
