// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace sorane::test {

using Bytes = std::vector<std::uint8_t>;

void WriteBytes(const std::filesystem::path& path, const Bytes& bytes);
Bytes ReadBytes(const std::filesystem::path& path);
std::string Hex(const Bytes& bytes);
// The names in a directory, sorted: to see that a failure left nothing behind.
std::vector<std::string> ListDir(const std::filesystem::path& dir);
Bytes FromHex(const std::string& hex);  // "FF FE 41 00"
// UCS-2 bytes of `units`, in either order, with or without a mark.
std::string Ucs2(std::u16string_view units, bool big = false, bool mark = false);
// True when `bytes` are well-formed UTF-8 throughout.
bool IsUtf8(const Bytes& bytes);
// A path as the conversion takes names: UTF-8 (on Windows too).
std::string Utf8(const std::filesystem::path& path);
// True when the tests run under wine rather than Windows itself.
bool UnderWine();

// A fresh directory under the system's temporary directory, removed again
// when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

}  // namespace sorane::test
