// SPDX-License-Identifier: MIT
// The settings on the Win32 API: HKCU\Software\Sorane\<section>, value
// <name>; for the portable copy, sorane.ini beside sorane.exe, [<section>]
// <name>=.
#include <windows.h>

#include <cwchar>
#include <string>

#include "settings.h"
#include "win32.h"

namespace {

// Stores and fetches program settings under slash-separated keys, in either an ini file or the
// current user's registry hive. PortableIni decides between the two once per process, and an empty
// path from it means the registry. Each public read and write asks it first, so both directions
// use the same store. Booleans and integers share one DWORD route, while strings have their own.
// Reads report failure by returning the caller's fallback, and writes report nothing.
constexpr wchar_t kSettingsRoot[] = L"Software\\Sorane";

// The portable zip ships a sorane.ini (UTF-16, so that the profile calls
// keep any name); the installer does not. Where it is and can be written,
// the settings are kept there, and leave with the folder; elsewhere (an
// installed copy, or a zip unpacked where it cannot write) in the registry.
const std::wstring& PortableIni() {
  // Initialised on the first call only, so an ini added or removed while the program runs does not
  // switch stores. If GetModuleFileNameW fails it returns 0, the path becomes empty, no slash is
  // found and the registry is used.
  static const std::wstring ini = [] {
    std::wstring exe(32768, L'\0');
    exe.resize(GetModuleFileNameW(nullptr, exe.data(), static_cast<DWORD>(exe.size())));
    const std::size_t slash = exe.find_last_of(L"\\/");
    if (slash == std::wstring::npos) return std::wstring();
    std::wstring path = exe.substr(0, slash + 1) + L"sorane.ini";
    // Opening for both reading and writing is the test of whether the ini is usable. OPEN_EXISTING
    // keeps the test from creating the file, which would turn an installed copy into a portable
    // one.
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return std::wstring();
    CloseHandle(file);
    return path;
  }();
  return ini;
}

// A value of the ini, or false where it has none.
bool ReadIni(const std::string& key, std::wstring& out) {
  // The last slash separates section from name, so "a/b/c" is name "c" in section "a/b". Without a
  // slash the section is empty.
  const std::size_t slash = key.rfind('/');
  const std::wstring section = Wide(slash == std::string::npos ? "" : key.substr(0, slash));
  const std::wstring name = Wide(key.substr(slash == std::string::npos ? 0 : slash + 1));
  constexpr wchar_t kMissing[] = L"\x01";  // no value of the program's is this
  std::wstring text(1024, L'\0');
  for (;;) {
    const DWORD n = GetPrivateProfileStringW(section.c_str(), name.c_str(), kMissing, text.data(),
                                             static_cast<DWORD>(text.size()),
                                             PortableIni().c_str());
    // A truncated result has length size - 1, so a nearly full buffer is taken as cut off and
    // doubled. With 1024 characters, a length up to 1021 is accepted and 1022 or 1023 tries again.
    if (n + 2 < text.size()) {
      text.resize(n);
      break;
    }
    text.resize(text.size() * 2);
  }
  if (text == kMissing) return false;
  out = text;
  return true;
}

void WriteIni(const std::string& key, const std::wstring& value) {
  const std::size_t slash = key.rfind('/');
  const std::wstring section = Wide(slash == std::string::npos ? "" : key.substr(0, slash));
  const std::wstring name = Wide(key.substr(slash == std::string::npos ? 0 : slash + 1));
  WritePrivateProfileStringW(section.c_str(), name.c_str(), value.c_str(), PortableIni().c_str());
}

bool ReadIniDword(const std::string& key, DWORD& out) {
  std::wstring text;
  if (!ReadIni(key, text) || text.empty()) return false;
  wchar_t* end = nullptr;
  const long value = wcstol(text.c_str(), &end, 10);
  // Text after the digits, or no digits at all, counts as no value. A negative number survives the
  // unsigned type: "-5" becomes 4294967291 here, and ReadInteger casts it back to -5.
  if (*end != L'\0') return false;
  out = static_cast<DWORD>(value);
  return true;
}

// Unlike the ini, the registry nests its sections: "a/b/c" gives subkey Software\Sorane\a\b and
// value "c". A key without a slash sits directly under the root.
void SplitKey(const std::string& key, std::wstring& subkey, std::wstring& value) {
  const std::size_t slash = key.rfind('/');
  subkey = kSettingsRoot;
  if (slash != std::string::npos) {
    std::string section = key.substr(0, slash);
    for (char& c : section)
      if (c == '/') c = '\\';
    subkey += L"\\" + Wide(section);
    value = Wide(key.substr(slash + 1));
  } else {
    value = Wide(key);
  }
}

bool ReadDword(const std::string& key, DWORD& out) {
  if (!PortableIni().empty()) return ReadIniDword(key, out);
  std::wstring subkey, value;
  SplitKey(key, subkey, value);
  DWORD size = sizeof out;
  // The type flag makes a value stored as anything but REG_DWORD fail, so the caller gets its
  // fallback.
  return RegGetValueW(HKEY_CURRENT_USER, subkey.c_str(), value.c_str(), RRF_RT_REG_DWORD, nullptr,
                      &out, &size) == ERROR_SUCCESS;
}

void WriteValue(const std::string& key, DWORD type, const void* data, DWORD size) {
  std::wstring subkey, value;
  SplitKey(key, subkey, value);
  HKEY hkey;
  // Opens the key, or creates it along with any missing parents, so a first write needs no setup.
  if (RegCreateKeyExW(HKEY_CURRENT_USER, subkey.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                      &hkey, nullptr) != ERROR_SUCCESS)
    return;  // nothing remembered, as with a read-only settings file
  RegSetValueExW(hkey, value.c_str(), 0, type, static_cast<const BYTE*>(data), size);
  RegCloseKey(hkey);
}

}  // namespace

bool TSettings::ReadBool(const std::string& key, bool fallback) {
  DWORD value;
  return ReadDword(key, value) ? value != 0 : fallback;
}

int TSettings::ReadInteger(const std::string& key, int fallback) {
  DWORD value;
  return ReadDword(key, value) ? static_cast<int>(value) : fallback;
}

std::string TSettings::ReadString(const std::string& key, const std::string& fallback) {
  if (!PortableIni().empty()) {
    std::wstring text;
    return ReadIni(key, text) ? Narrow(text) : fallback;
  }
  std::wstring subkey, value;
  SplitKey(key, subkey, value);
  // The first call only asks for the size in bytes, and the second fetches the text. If the value
  // outgrows the buffer in between, the second call fails and the fallback is returned.
  DWORD size = 0;
  if (RegGetValueW(HKEY_CURRENT_USER, subkey.c_str(), value.c_str(), RRF_RT_REG_SZ, nullptr,
                   nullptr, &size) != ERROR_SUCCESS)
    return fallback;
  std::wstring text(size / sizeof(wchar_t) + 1, L'\0');
  size = static_cast<DWORD>(text.size() * sizeof(wchar_t));
  if (RegGetValueW(HKEY_CURRENT_USER, subkey.c_str(), value.c_str(), RRF_RT_REG_SZ, nullptr,
                   text.data(), &size) != ERROR_SUCCESS)
    return fallback;
  // The buffer is longer than the text, so it is cut at the first null: "abc" reports at least 8
  // bytes, giving 5 or more characters, and ends up as 3.
  text.resize(wcsnlen(text.c_str(), text.size()));
  return Narrow(text);
}

void TSettings::WriteBool(const std::string& key, bool value) { WriteInteger(key, value ? 1 : 0); }

void TSettings::WriteInteger(const std::string& key, int value) {
  if (!PortableIni().empty()) return WriteIni(key, std::to_wstring(value));
  const DWORD data = static_cast<DWORD>(value);
  WriteValue(key, REG_DWORD, &data, sizeof data);
}

void TSettings::WriteString(const std::string& key, const std::string& value) {
  if (!PortableIni().empty()) return WriteIni(key, Wide(value));
  const std::wstring data = Wide(value);
  // REG_SZ data is sized in bytes with its terminator, so "abc" is written as 8.
  WriteValue(key, REG_SZ, data.c_str(), static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t)));
}
