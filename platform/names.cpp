// SPDX-License-Identifier: MIT
// File-name helpers that are the same on every system.
#include "names.h"

#include <cstdint>
#include <vector>

namespace {

// The length of the valid UTF-8 sequence at `p`, or 0.
std::size_t Utf8Length(const unsigned char* p, std::size_t left) {
  const unsigned char c = p[0];
  std::size_t length;
  std::uint32_t min;
  if (c < 0x80) return 1;
  if (c >= 0xC2 && c <= 0xDF) length = 2, min = 0x80;
  else if (c >= 0xE0 && c <= 0xEF) length = 3, min = 0x800;
  else if (c >= 0xF0 && c <= 0xF4) length = 4, min = 0x10000;
  else return 0;
  if (left < length) return 0;
  std::uint32_t code = c & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    if ((p[i] & 0xC0) != 0x80) return 0;
    code = code << 6 | (p[i] & 0x3F);
  }
  // Overlong forms, surrogates and beyond U+10FFFF are not text.
  if (code < min || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) return 0;
  return length;
}

}  // namespace

std::size_t Utf8CharLength(const std::string& text, std::size_t at) {
  return Utf8Length(reinterpret_cast<const unsigned char*>(text.data()) + at, text.size() - at);
}

namespace {

// Bytes that are not UTF-8 become U+FFFD.
std::string Replaced(const std::string& text) {
  std::string shown;
  shown.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    if (const std::size_t length = Utf8CharLength(text, i)) {
      shown.append(text, i, length);
      i += length;
    } else {
      shown += "\xEF\xBF\xBD";  // U+FFFD
      ++i;
    }
  }
  return shown;
}

}  // namespace

std::vector<TShownPart> ShownParts(const std::string& name) {
  // Each name in a path was made on some system of its own: a directory's
  // may be UTF-8 and a file's in it Shift_JIS. 0x2F ("/") is never a byte
  // of a two-byte Shift_JIS character.
  std::vector<TShownPart> parts;
  const auto plain = [&parts](const std::string& bytes, const std::string& shown) {
    if (parts.empty() || parts.back().guessed) parts.push_back({"", "", false});
    parts.back().bytes += bytes;
    parts.back().shown += shown;
  };
  for (std::size_t start = 0; start < name.size();) {
    std::size_t end = start;
    while (end < name.size() && !IsPathSeparator(name[end])) ++end;
    const std::string part = name.substr(start, end - start);
    const std::string reading = LegacyReading(part);
    if (reading.empty())
      plain(part, Replaced(part));
    else
      parts.push_back({part, reading + kGuessedNameMark, true});
    if (end < name.size()) plain(name.substr(end, 1), std::string(1, PathSeparator()));
    start = end + 1;
  }
  return parts;
}

std::string DisplayName(const std::string& name) {
  std::string shown;
  for (const TShownPart& part : ShownParts(name)) shown += part.shown;
  return shown;
}

std::string BaseNameOf(const std::string& path) {
  for (std::size_t i = path.size(); i > 0; --i)
    if (IsPathSeparator(path[i - 1])) return path.substr(i);
  return path;
}

std::string JoinPath(const std::string& directory, const std::string& name) {
  if (!directory.empty() && IsPathSeparator(directory.back())) return directory + name;
  return directory + PathSeparator() + name;
}

std::string CleanPath(const std::string& path) {
  // The root ("/", "C:\\", "\\\\server\\share\\"), with the system's separator.
  const std::size_t root_end = PathRootLength(path);
  std::string root = path.substr(0, root_end);
  for (char& c : root)
    if (IsPathSeparator(c)) c = PathSeparator();
  std::vector<std::string> parts;
  std::size_t start = root_end;
  while (start <= path.size()) {
    std::size_t end = start;
    while (end < path.size() && !IsPathSeparator(path[end])) ++end;
    const std::string part = path.substr(start, end - start);
    if (part == "..") {
      if (!parts.empty() && parts.back() != "..")
        parts.pop_back();
      else if (root.empty())
        parts.push_back(part);  // a relative path keeps leading ".."
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  std::string clean = root;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) clean += PathSeparator();
    clean += parts[i];
  }
  if (clean.empty()) return ".";
  return clean;
}
