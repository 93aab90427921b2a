// SPDX-License-Identifier: MIT
// Matching and drives, the same on every system.
#include "directory.h"

#include "names.h"

namespace {

// Only ASCII capitals change; bytes of multi-byte UTF-8 characters pass through as they are.
char Fold(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// "*" and "?" over bytes, ASCII letters without regard to case; "?" takes
// one whole UTF-8 character.
bool Matches(const char* name, const char* end, const char* pattern, const char* pattern_end) {
  while (pattern != pattern_end) {
    if (*pattern == '*') {
      ++pattern;
      // Tries the rest of the pattern at every position, the end included, so "*" may stand for
      // nothing. For "*.txt" and "a.TXT" the try at "a" fails and the one at "." succeeds.
      for (const char* at = name;; ++at) {
        if (Matches(at, end, pattern, pattern_end)) return true;
        if (at == end) return false;
      }
    }
    if (name == end) return false;
    if (*pattern == '?') {
      ++name;
      while (name != end && (static_cast<unsigned char>(*name) & 0xC0) == 0x80) ++name;
    } else if (Fold(*pattern) == Fold(*name)) {
      ++name;
    } else {
      return false;
    }
    ++pattern;
  }
  // The pattern must use up the whole name: "a" does not match "ab".
  return name == end;
}

std::string Trimmed(const std::string& text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

}  // namespace

bool MatchesMask(const std::string& name, const std::string& mask) {
  std::size_t start = 0;
  // Reaching size() is allowed: an empty mask or one ending in ";" gives one last empty pattern,
  // which is skipped, and then start passes the end.
  while (start <= mask.size()) {
    std::size_t end = mask.find(';', start);
    if (end == std::string::npos) end = mask.size();
    const std::string pattern = Trimmed(mask.substr(start, end - start));
    // "*.*" means every file, with or without a full stop in its name.
    if (pattern == "*.*" || pattern == "*") return true;
    if (!pattern.empty() && Matches(name.data(), name.data() + name.size(), pattern.data(),
                                    pattern.data() + pattern.size()))
      return true;
    start = end + 1;
  }
  return false;
}

std::string DriveOf(const std::string& path, const std::vector<TDrive>& drives) {
  std::string best;
  for (const TDrive& drive : drives) {
    // The root is compared with a separator at its end, so "/mnt/a" does not hold "/mnt/ab"; the
    // root itself is matched by equality.
    const std::string prefix =
        !drive.root.empty() && IsPathSeparator(drive.root.back()) ? drive.root
                                                                   : drive.root + PathSeparator();
    const bool holds = path == drive.root || path.compare(0, prefix.size(), prefix) == 0;
    // On equal lengths the earlier drive stays; with no match the result is empty.
    if (holds && drive.root.size() > best.size()) best = drive.root;
  }
  return best;
}
