// SPDX-License-Identifier: MIT
#pragma once

// File names as the windows show and handle them. Names are native: the
// exact bytes on Linux (old Shift_JIS names are not UTF-8), UTF-8 on
// Windows.

#include <cstddef>
#include <string>

// The length of the valid UTF-8 character at `at`, or 0 for a byte that
// starts none.
std::size_t Utf8CharLength(const std::string& text, std::size_t at);

// A name fit to show: bytes that are not UTF-8 become U+FFFD.
std::string DisplayName(const std::string& name);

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
// A directory the user may list and enter.
bool CanEnterDirectory(const std::string& path);
