// SPDX-License-Identifier: MIT
#include "dest_name.h"

namespace sorane {

namespace {

#ifdef _WIN32
constexpr const char* kSeparators = "/\\";
#else
constexpr const char* kSeparators = "/";
#endif

}  // namespace

std::string MakeDestFileName(const std::string& path) {
  const std::size_t dot = path.rfind('.');
  if (!path.empty()) {
    const std::size_t sep = path.find_last_of(kSeparators);
    const std::size_t name_start = sep == std::string::npos ? 0 : sep + 1;
    // Splitting at a full stop in a directory name would point into a
    // directory that does not exist.
    if (dot == std::string::npos || dot < name_start) return path + ".utf8";
  }
  if (dot == std::string::npos) return ".utf8.";  // empty path
  return path.substr(0, dot) + ".utf8." + path.substr(dot + 1);
}

}  // namespace sorane
