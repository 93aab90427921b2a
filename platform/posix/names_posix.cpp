// SPDX-License-Identifier: MIT
// File names on POSIX systems: bytes, "/" the only separator.
#include <iconv.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "names.h"

namespace {

// glibc's CP932 is Windows' own Shift_JIS: 0x5C is "\\", and the NEC and
// IBM extensions are there.
struct Cp932Converter {
  iconv_t handle = iconv_open("UTF-8", "CP932");
  ~Cp932Converter() {
    if (handle != reinterpret_cast<iconv_t>(-1)) iconv_close(handle);
  }
};

}  // namespace

std::string LegacyReading(const std::string& name) {
  std::size_t utf8 = 0;
  while (utf8 < name.size()) {
    const std::size_t length = Utf8CharLength(name, utf8);
    if (!length) break;
    utf8 += length;
  }
  if (utf8 == name.size()) return {};
  thread_local Cp932Converter converter;
  if (converter.handle == reinterpret_cast<iconv_t>(-1)) return {};
  iconv(converter.handle, nullptr, nullptr, nullptr, nullptr);
  std::string reading(name.size() * 3, '\0');  // at most three bytes for each
  char* in = const_cast<char*>(name.data());
  std::size_t in_left = name.size();
  char* out = reading.data();
  std::size_t out_left = reading.size();
  if (iconv(converter.handle, &in, &in_left, &out, &out_left) == static_cast<std::size_t>(-1) ||
      in_left != 0)
    return {};
  reading.resize(reading.size() - out_left);
  // The user-defined area (0xF040 to 0xF9FC) reads as private-use
  // characters, U+E000 to U+E757 (UTF-8 EE 80 80 to EE 9D 97): no name
  // anyone could read.
  if (reading.find('\xEE') != std::string::npos) return {};
  return reading;
}

bool IsAbsolutePath(const std::string& path) { return !path.empty() && path[0] == '/'; }

bool IsPathSeparator(char c) { return c == '/'; }  // 0x5C ends many Shift_JIS characters

char PathSeparator() { return '/'; }

std::size_t PathRootLength(const std::string& path) { return !path.empty() && path[0] == '/'; }

std::string ReasonText(int error) {
  static const locale_t japanese = newlocale(LC_ALL_MASK, "ja_JP.UTF-8", nullptr);
  return japanese ? strerror_l(error, japanese) : std::strerror(error);
}

std::string CurrentDirectory() {
  std::string buffer(4096, '\0');
  while (!getcwd(buffer.data(), buffer.size())) {
    if (errno != ERANGE) return "/";
    buffer.resize(buffer.size() * 2);
  }
  buffer.resize(std::strlen(buffer.c_str()));
  return buffer;
}

bool SetCurrentDirectory(const std::string& path) { return chdir(path.c_str()) == 0; }

bool IsRegularFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool CanEnterDirectory(const std::string& path, std::string* reason) {
  struct stat st;
  int error = 0;
  if (stat(path.c_str(), &st) != 0) error = errno;
  else if (!S_ISDIR(st.st_mode)) error = ENOTDIR;
  else if (access(path.c_str(), R_OK | X_OK) != 0) error = errno;
  if (error != 0 && reason) *reason = ReasonText(error);
  return error == 0;
}
