// SPDX-License-Identifier: MIT
#include "dest_name.h"

#include <array>

#include "file_io.h"

namespace sorane {

namespace {

// ASCII letters folded to upper case; other bytes unchanged.
std::string Upper(std::string_view text) {
  std::string upper(text);
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return upper;
}

}  // namespace

std::string BaseNameOf(const std::string& path) {
  const std::size_t sep = path.find_last_of(detail::kPathSeparators);
  return sep == std::string::npos ? path : path.substr(sep + 1);
}

std::string MakeDestFileName(const std::string& path) {
  const std::size_t dot = path.rfind('.');
  if (!path.empty()) {
    const std::size_t name_start = path.size() - BaseNameOf(path).size();
    // Splitting at a full stop in a directory name would point into a
    // directory that does not exist.
    if (dot == std::string::npos || dot < name_start) return path + ".utf8";
  }
  if (dot == std::string::npos) return ".utf8.";  // empty path
  return path.substr(0, dot) + ".utf8." + path.substr(dot + 1);
}

bool IsWindowsDeviceName(std::string_view path) {
  std::size_t start = path.find_last_of("/\\");
  if (start != std::string_view::npos) ++start;
  else if (path.size() >= 2 && path[1] == ':') start = 2;  // "C:nul"
  else start = 0;
  std::string_view name = path.substr(start);
  // Windows drops trailing spaces and full stops from the last component.
  while (!name.empty() && (name.back() == ' ' || name.back() == '.')) name.remove_suffix(1);
  if (const std::string upper = Upper(name); upper == "CONIN$" || upper == "CONOUT$") return true;
  // The device is named by what comes before any extension or stream.
  name = name.substr(0, name.find_first_of(".:"));
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  const std::string upper = Upper(name);
  if (upper == "CON" || upper == "PRN" || upper == "AUX" || upper == "NUL") return true;
  if (upper.size() < 4 || (upper.compare(0, 3, "COM") != 0 && upper.compare(0, 3, "LPT") != 0))
    return false;
  const std::string_view number = std::string_view(upper).substr(3);
  // 1 to 9, or the Latin-1 superscripts one, two and three (in UTF-8).
  static constexpr std::array<std::string_view, 3> kSuperscripts = {"\xC2\xB9", "\xC2\xB2",
                                                                    "\xC2\xB3"};
  if (number.size() == 1) return number[0] >= '1' && number[0] <= '9';
  for (std::string_view superscript : kSuperscripts)
    if (number == superscript) return true;
  return false;
}

}  // namespace sorane
