// SPDX-License-Identifier: MIT
#pragma once

// Shared pieces of the conversion kernels; not part of the interface.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "ucs2_utf8.h"

namespace sorane::detail {

// Read in the current order, the mark that names that order is always 0xFEFF
// and the other order's mark is always 0xFFFE. Both are at or above the first
// of them, so every fast path below that bound can ignore marks.
inline constexpr unsigned kKeepMark = 0xFEFF;
inline constexpr unsigned kSwapMark = 0xFFFE;

template <ByteOrder O>
inline unsigned LoadUnit(const std::uint8_t* p) {
  return O == ByteOrder::Little ? p[0] | p[1] << 8 : p[0] << 8 | p[1];
}

// Encodes one unit; returns false, writing nothing, for the other order's mark.
inline bool EncodeUnit(unsigned u, std::uint8_t*& out) {
  if (u < 0x80) {
    *out++ = static_cast<std::uint8_t>(u);
  } else if (u < 0x800) {
    out[0] = static_cast<std::uint8_t>(0xC0 | u >> 6);
    out[1] = static_cast<std::uint8_t>(0x80 | (u & 0x3F));
    out += 2;
  } else if (u < kKeepMark || (u != kKeepMark && u != kSwapMark)) {
    out[0] = static_cast<std::uint8_t>(0xE0 | u >> 12);
    out[1] = static_cast<std::uint8_t>(0x80 | (u >> 6 & 0x3F));
    out[2] = static_cast<std::uint8_t>(0x80 | (u & 0x3F));
    out += 3;
  } else if (u == kSwapMark) {
    return false;
  }
  return true;  // kKeepMark: dropped, order unchanged
}

template <ByteOrder O>
bool RunScalar(const std::uint8_t*& in, const std::uint8_t* end, std::uint8_t*& out) {
  if constexpr (std::endian::native == std::endian::little) {
    // ASCII fast path: four units at a time in one 64-bit word.
    constexpr std::uint64_t kNonAscii =
        O == ByteOrder::Little ? 0xFF80FF80FF80FF80ull : 0x80FF80FF80FF80FFull;
    while (end - in >= 8) {
      std::uint64_t w;
      std::memcpy(&w, in, 8);
      if ((w & kNonAscii) != 0) {
        for (const std::uint8_t* stop = in + 8; in != stop; in += 2) {
          if (!EncodeUnit(LoadUnit<O>(in), out)) {
            in += 2;
            return true;
          }
        }
        continue;
      }
      if constexpr (O == ByteOrder::Big) w >>= 8;
      w = (w | w >> 8) & 0x0000FFFF0000FFFFull;
      const auto four = static_cast<std::uint32_t>(w | w >> 16);
      std::memcpy(out, &four, 4);
      in += 8;
      out += 4;
    }
  }
  for (; in != end; in += 2) {
    if (!EncodeUnit(LoadUnit<O>(in), out)) {
      in += 2;
      return true;
    }
  }
  return false;
}


// A run converts from `in` in its own byte order until `end`, or until marks
// leave the order switched; it returns true, marks consumed, when the order
// it stopped in is the other one.
using RunFn = bool (*)(const std::uint8_t*& in, const std::uint8_t* end, std::uint8_t*& out);

struct KernelRuns {
  RunFn little;
  RunFn big;
};

#if defined(__x86_64__) || defined(_M_X64) || defined(__SSE2__)
#define SORANE_X86 1
KernelRuns Sse2Runs();
#if defined(__GNUC__) || defined(__AVX2__)
#define SORANE_AVX2 1
KernelRuns Avx2Runs();
bool CpuHasAvx2();
#endif
#if defined(SORANE_AVX2) && defined(__GNUC__)  // GCC or clang: per-function targets
#define SORANE_AVX512 1
KernelRuns Avx512Runs();
bool CpuHasAvx512();
#endif
#endif

}  // namespace sorane::detail
