// SPDX-License-Identifier: MIT
#include "test_support.h"

#include "convert.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <algorithm>
#include <iterator>
#include <random>
#include <stdexcept>

#ifdef _WIN32
#include <windows.h>
#endif

namespace sorane::test {

// Gives tests their raw material: bytes moved to and from files, spelled as hex or built from
// 16-bit units, and a scratch directory that lasts as long as its object. Files are opened in
// binary, so line ends and marks pass unchanged. A file that cannot be opened throws, so a test
// cannot mistake it for an empty one.
void WriteBytes(const std::filesystem::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

Bytes ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> ListDir(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const std::u8string name = entry.path().filename().u8string();
    names.emplace_back(name.begin(), name.end());
  }
  // Directory iteration has no specified order, so sorting is what lets tests compare against a
  // fixed list.
  std::sort(names.begin(), names.end());
  return names;
}

std::string Hex(const Bytes& bytes) {
  std::string s;
  // Room for a space, two digits and the terminating null.
  char buf[4];
  for (std::uint8_t b : bytes) {
    std::snprintf(buf, sizeof buf, s.empty() ? "%02X" : " %02X", b);
    s += buf;
  }
  return s;
}

std::string Ucs2(std::u16string_view units, bool big, bool mark) {
  std::string bytes;
  const auto put = [&](char16_t u) {
    const char high = static_cast<char>(u >> 8), low = static_cast<char>(u & 0xFF);
    bytes += big ? high : low;
    bytes += big ? low : high;
  };
  // The mark goes through put too, so it comes out FF FE in little-endian order and FE FF in big.
  if (mark) put(0xFEFF);
  for (const char16_t u : units) put(u);
  return bytes;
}

Bytes FromHex(const std::string& hex) {
  Bytes bytes;
  std::size_t pos = 0;
  while (pos < hex.size()) {
    if (hex[pos] == ' ') {
      ++pos;
      continue;
    }
    // Spaces may only stand between pairs: "41 00" gives two bytes, but "4 1" gives 04 and 01.
    // Text that is not hex makes stoul throw.
    bytes.push_back(static_cast<std::uint8_t>(std::stoul(hex.substr(pos, 2), nullptr, 16)));
    pos += 2;
  }
  return bytes;
}

TempDir::TempDir() {
#ifdef _WIN32
  std::random_device random;
  for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
    const auto candidate =
        std::filesystem::temp_directory_path() / ("sorane-test-" + std::to_string(random()));
    // False means the name already exists, so another number is tried; path_ only ever names a
    // directory made here, which the destructor may delete.
    if (std::filesystem::create_directory(candidate)) path_ = candidate;
  }
  if (path_.empty()) throw std::runtime_error("cannot make a temporary directory");
#else
  std::string pattern = (std::filesystem::temp_directory_path() / "sorane-test-XXXXXX").string();
  // mkdtemp replaces the X's in place, so pattern then holds the real name.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
#endif
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(path_, ec);
}

bool IsUtf8(const Bytes& bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    const std::size_t n = Utf8SequenceLength(bytes.data() + i, bytes.size() - i);
    // Stopping on 0 also keeps the loop from standing still; a sequence cut off at the end counts
    // as malformed.
    if (n == 0 || n == kUtf8Truncated) return false;
    i += n;
  }
  return true;
}

std::string Utf8(const std::filesystem::path& path) {
  const std::u8string name = path.u8string();
  return std::string(name.begin(), name.end());
}

bool UnderWine() {
#ifdef _WIN32
  // Wine's ntdll exports this function; Windows' own does not.
  return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
#else
  return false;
#endif
}

}  // namespace sorane::test
