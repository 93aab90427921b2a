// SPDX-License-Identifier: MIT
#include "windows_console.h"

#include <io.h>
#include <windows.h>

#include <algorithm>

namespace sorane::cli {

namespace {

bool IsHigh(char32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLow(char32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Code points as UTF-8, surrogates too (as lone ones stand in WTF-8).
void Append(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// The code point of the sequence at `at` and its length, surrogates
// allowed; length 0 for bytes that are no such sequence.
struct Decoded {
  char32_t c;
  std::size_t length;
};

Decoded DecodeAt(std::string_view text, std::size_t at) {
  const auto b = static_cast<unsigned char>(text[at]);
  std::size_t length;
  char32_t c;
  if (b < 0x80) return {b, 1};
  if (b >= 0xC2 && b < 0xE0) {
    length = 2;
    c = b & 0x1F;
  } else if (b >= 0xE0 && b < 0xF0) {
    length = 3;
    c = b & 0x0F;
  } else if (b >= 0xF0 && b < 0xF5) {
    length = 4;
    c = b & 0x07;
  } else {
    return {0, 0};
  }
  if (at + length > text.size()) return {0, 0};
  for (std::size_t k = 1; k < length; ++k) {
    const auto next = static_cast<unsigned char>(text[at + k]);
    if ((next & 0xC0) != 0x80) return {0, 0};
    c = (c << 6) | (next & 0x3F);
  }
  const bool overlong = (length == 3 && c < 0x800) || (length == 4 && c < 0x10000);
  if (overlong || c > 0x10FFFF) return {0, 0};
  return {c, length};
}

// UTF-8 (WTF-8, CESU-8 halves too) as UTF-16; bytes that are no character
// become U+FFFD.
std::wstring Wide(std::string_view text) {
  std::wstring wide;
  wide.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const Decoded d = DecodeAt(text, at);
    if (d.length == 0) {
      wide += L'\xFFFD';
      ++at;
      continue;
    }
    if (d.c >= 0x10000) {
      wide += static_cast<wchar_t>(0xD800 + ((d.c - 0x10000) >> 10));
      wide += static_cast<wchar_t>(0xDC00 + ((d.c - 0x10000) & 0x3FF));
    } else {
      wide += static_cast<wchar_t>(d.c);
    }
    at += d.length;
  }
  return wide;
}

HANDLE HandleOf(std::FILE* stream) {
  return reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
}

bool IsConsole(HANDLE handle) {
  DWORD mode;
  return handle != INVALID_HANDLE_VALUE && handle != nullptr && GetConsoleMode(handle, &mode);
}

// Where a name's last component begins: after its last separator, or after
// a drive ("C:*.txt").
std::size_t LastComponent(const std::string& name) {
  const std::size_t separator = name.find_last_of("\\/");
  if (separator != std::string::npos) return separator + 1;
  return name.size() >= 2 && name[1] == ':' ? 2 : 0;
}

bool HasWildcard(const std::string& name) {
  // In the last component only: "\\?\C:\..." begins with a question mark
  // that is no wildcard.
  return name.find_first_of("*?", LastComponent(name)) != std::string::npos;
}

std::wstring Upper(std::wstring text) {
  if (!text.empty()) CharUpperBuffW(text.data(), static_cast<DWORD>(text.size()));
  return text;
}

// * and ? over the whole name, both in upper case.
bool Glob(std::wstring_view name, std::wstring_view pattern) {
  std::size_t n = 0, p = 0, star = std::wstring_view::npos, resume = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == L'?' || pattern[p] == name[n])) {
      ++n;
      ++p;
    } else if (p < pattern.size() && pattern[p] == L'*') {
      star = p++;
      resume = n;
    } else if (star != std::wstring_view::npos) {
      p = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == L'*') ++p;
  return p == pattern.size();
}

// Whether a long name matches the pattern as cmd users know it: "memo.*"
// and "*.*" take names without an extension too, and trailing full stops
// count for nothing. FindFirstFileExW matches the 8.3 short names as well,
// so that *.txt would take memo.txt~ and *.htm page.html: this undoes that.
bool LongNameMatches(const std::wstring& name, std::wstring pattern) {
  while (!pattern.empty() && pattern.back() == L'.') pattern.pop_back();
  const std::wstring upper = Upper(name);
  pattern = Upper(pattern);
  if (Glob(upper, pattern)) return true;
  return pattern.size() >= 2 && pattern.ends_with(L".*") &&
         Glob(upper, std::wstring_view(pattern).substr(0, pattern.size() - 2));
}

std::vector<std::string> Matches(const std::string& pattern) {
  const std::wstring last = Wide(std::string_view(pattern).substr(LastComponent(pattern)));
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW found;
  const HANDLE search = FindFirstFileExW(Wide(pattern).c_str(), FindExInfoBasic, &found,
                                         FindExSearchNameMatch, nullptr, 0);
  if (search != INVALID_HANDLE_VALUE) {
    // What dir lists without /a: no folders (SOURCEs are files), and no
    // hidden or system files such as desktop.ini.
    constexpr DWORD kLeftOut =
        FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
    do {
      if (!(found.dwFileAttributes & kLeftOut) && LongNameMatches(found.cFileName, last))
        names.emplace_back(found.cFileName);
    } while (FindNextFileW(search, &found));
    FindClose(search);
  }
  std::sort(names.begin(), names.end(), [](const std::wstring& a, const std::wstring& b) {
    const int folded = CompareStringOrdinal(a.c_str(), -1, b.c_str(), -1, TRUE);
    return folded == CSTR_EQUAL ? a < b : folded == CSTR_LESS_THAN;
  });
  const std::string directory = pattern.substr(0, LastComponent(pattern));
  std::vector<std::string> matches;
  for (const std::wstring& name : names) matches.push_back(directory + ArgumentText(name));
  return matches;
}

}  // namespace

std::string ArgumentText(std::wstring_view argument) {
  std::string text;
  text.reserve(argument.size());
  for (std::size_t i = 0; i < argument.size(); ++i) {
    const char32_t unit = argument[i];
    if (IsHigh(unit) && i + 1 < argument.size() && IsLow(argument[i + 1])) {
      Append(text, 0x10000 + ((unit - 0xD800) << 10) + (argument[i + 1] - 0xDC00));
      ++i;
    } else {
      Append(text, unit);
    }
  }
  return text;
}

bool HasLoneSurrogate(std::string_view name) {
  for (std::size_t at = 0; at < name.size();) {
    const Decoded d = DecodeAt(name, at);
    if (d.length == 3 && (IsHigh(d.c) || IsLow(d.c))) return true;
    at += d.length ? d.length : 1;
  }
  return false;
}

std::vector<std::string> ExpandWildcards(const std::vector<std::string>& names,
                                         std::vector<std::string>& unmatched) {
  std::vector<std::string> expanded;
  for (const std::string& name : names) {
    if (!HasWildcard(name)) {
      expanded.push_back(name);
      continue;
    }
    const std::vector<std::string> matches = Matches(name);
    if (matches.empty()) unmatched.push_back(name);
    expanded.insert(expanded.end(), matches.begin(), matches.end());
  }
  return expanded;
}

void WriteText(std::FILE* stream, std::string_view text) {
  const HANDLE handle = HandleOf(stream);
  if (IsConsole(handle)) {
    std::fflush(stream);  // what went before comes first
    const std::wstring wide = Wide(text);
    DWORD written = 0;
    if (WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr))
      return;
  }
  // A redirection gets the bytes; so does a console that refused them, so
  // that a failure shows in the stream's error state.
  std::fwrite(text.data(), 1, text.size(), stream);
}

bool StandardInputIsConsole() { return IsConsole(HandleOf(stdin)); }

bool ConsoleIsOurOwn() {
  DWORD processes[2];
  return GetConsoleProcessList(processes, 2) == 1;
}

void WaitForKey(std::string_view prompt) {
  WriteText(stderr, prompt);
  const HANDLE input = HandleOf(stdin);
  INPUT_RECORD record;
  DWORD read = 0;
  while (ReadConsoleInputW(input, &record, 1, &read) && read == 1) {
    if (record.EventType != KEY_EVENT || !record.Event.KeyEvent.bKeyDown) continue;
    switch (record.Event.KeyEvent.wVirtualKeyCode) {
      case VK_SHIFT: case VK_CONTROL: case VK_MENU: case VK_LWIN: case VK_RWIN:
      case VK_CAPITAL: case VK_NUMLOCK: case VK_SCROLL:
        continue;  // a modifier alone, as pause takes it
      default:
        return;
    }
  }
}

}  // namespace sorane::cli
