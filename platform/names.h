// SPDX-License-Identifier: MIT
#pragma once

// File names as the windows show and handle them. Names are native: the
// exact bytes on Linux (old Shift_JIS names are not UTF-8), UTF-8 on
// Windows.

#include <cstddef>
#include <string>
#include <vector>

// The length of the valid UTF-8 character at `at`, or 0 for a byte that
// starts none.
std::size_t Utf8CharLength(const std::string& text, std::size_t at);

// The name's bytes read as Shift_JIS (Windows' code page 932), for a name
// from an old Japanese system that is not UTF-8; empty when the name is
// UTF-8 or its bytes do not read so. Always empty on Windows, whose names
// are Unicode.
std::string LegacyReading(const std::string& name);

// Follows a part of a name that is shown as read from Shift_JIS: a guess.
inline constexpr char kGuessedNameMark[] = "（Shift_JIS 推定）";

// A name as the windows show it, in parts. Each part between "/" that is
// not UTF-8 but reads as Shift_JIS is a part of its own, shown so and
// marked; the rest is shown as it is, bytes that are not UTF-8 as U+FFFD.
struct TShownPart {
  std::string bytes;  // the name's own
  std::string shown;  // UTF-8
  bool guessed;
};
std::vector<TShownPart> ShownParts(const std::string& name);

// A name fit to show: its shown parts, one after the other, the system's
// separator between them.
std::string DisplayName(const std::string& name);

// The system's own rules for paths, one file for each (names_posix.cpp,
// names_win32.cpp): whether a byte separates parts ("/", and "\\" too on
// Windows), the separator the windows write and show ("/", "\\" on
// Windows), and how long a path's root is ("/", "C:\\", "\\\\server\\share\\").
bool IsPathSeparator(char c);
char PathSeparator();
std::size_t PathRootLength(const std::string& path);

// The last part of a path, after the system's separators ("/", and "\\"
// too on Windows): never cut inside a name's own bytes.
std::string BaseNameOf(const std::string& path);

// Joins a directory and a name with one separator.
std::string JoinPath(const std::string& directory, const std::string& name);

bool IsAbsolutePath(const std::string& path);

// The path with "." and ".." parts and doubled separators taken out.
std::string CleanPath(const std::string& path);

// The system's reason for an error number, in Japanese where the system
// has it (as sorane-convert says it in a Japanese locale).
std::string ReasonText(int error);

// The process's current directory, and moving it.
std::string CurrentDirectory();
bool SetCurrentDirectory(const std::string& path);

bool IsRegularFile(const std::string& path);
// A directory the user may list and enter. When it is not, `reason` (when
// given) receives why, as ReasonText says it.
bool CanEnterDirectory(const std::string& path, std::string* reason = nullptr);
