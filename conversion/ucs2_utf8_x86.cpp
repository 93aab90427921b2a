// SPDX-License-Identifier: MIT
// The x86 kernels: SSE2, the baseline of every x86-64 CPU, and AVX2, chosen
// at run time where the CPU has it.
//
// Both take blocks of units: all-ASCII blocks are packed to bytes; any other
// block has every unit encoded as a whole word (one to three bytes and
// padding) and packed by the units' lengths. A mark of the current order
// takes no bytes; at a mark of the other order the block ends, and the units
// after it are read again in the new order.
#include <array>

#include "ucs2_utf8_kernels.h"

#ifdef SORANE_X86

#include <emmintrin.h>
#ifdef SORANE_AVX2
#include <immintrin.h>
#endif

#if defined(__GNUC__)
#define SORANE_ALWAYS_INLINE inline __attribute__((always_inline))
#else
#define SORANE_ALWAYS_INLINE __forceinline
#endif

namespace sorane::detail {

namespace {

template <ByteOrder O>
inline __m128i LoadUnits(const std::uint8_t* p) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  if constexpr (O == ByteOrder::Big) return _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
  return v;
}

inline bool AllAscii(__m128i v) {
  const __m128i high = _mm_and_si128(v, _mm_set1_epi16(static_cast<short>(0xFF80)));
  return _mm_movemask_epi8(_mm_cmpeq_epi16(high, _mm_setzero_si128())) == 0xFFFF;
}

// The UTF-8 bytes of four units, one unit per 32-bit lane, low byte first.
inline __m128i EncodeWords(__m128i x) {
  const __m128i six = _mm_set1_epi32(0x3F);
  const __m128i cont = _mm_set1_epi32(0x80);
  const __m128i last = _mm_slli_epi32(_mm_or_si128(_mm_and_si128(x, six), cont), 8);
  const __m128i mid = _mm_or_si128(_mm_and_si128(_mm_srli_epi32(x, 6), six), cont);
  const __m128i two = _mm_or_si128(_mm_or_si128(_mm_srli_epi32(x, 6), _mm_set1_epi32(0xC0)), last);
  const __m128i three =
      _mm_or_si128(_mm_or_si128(_mm_srli_epi32(x, 12), _mm_set1_epi32(0xE0)),
                   _mm_or_si128(_mm_slli_epi32(mid, 8), _mm_slli_epi32(last, 8)));
  const __m128i ge80 = _mm_cmpgt_epi32(x, _mm_set1_epi32(0x7F));
  const __m128i ge800 = _mm_cmpgt_epi32(x, _mm_set1_epi32(0x7FF));
  const __m128i one_or_two = _mm_or_si128(_mm_and_si128(ge80, two), _mm_andnot_si128(ge80, x));
  return _mm_or_si128(_mm_and_si128(ge800, three), _mm_andnot_si128(ge800, one_or_two));
}

// Eight units that are not all ASCII. Returns the units consumed: eight, or
// up to and including the first mark of the other order, with `switched` set.
SORANE_ALWAYS_INLINE unsigned EncodeBlock(__m128i v, std::uint8_t*& out, bool& switched) {
  alignas(16) std::uint32_t words[8];
  _mm_store_si128(reinterpret_cast<__m128i*>(words),
                  EncodeWords(_mm_unpacklo_epi16(v, _mm_setzero_si128())));
  _mm_store_si128(reinterpret_cast<__m128i*>(words + 4),
                  EncodeWords(_mm_unpackhi_epi16(v, _mm_setzero_si128())));
  const __m128i biased = _mm_xor_si128(v, _mm_set1_epi16(static_cast<short>(0x8000)));
  const __m128i ge80 = _mm_cmpgt_epi16(biased, _mm_set1_epi16(static_cast<short>(0x807F)));
  const __m128i ge800 = _mm_cmpgt_epi16(biased, _mm_set1_epi16(static_cast<short>(0x87FF)));
  const __m128i keep = _mm_cmpeq_epi16(v, _mm_set1_epi16(static_cast<short>(kKeepMark)));
  const __m128i swap = _mm_cmpeq_epi16(v, _mm_set1_epi16(static_cast<short>(kSwapMark)));
  // One bit per unit.
  const auto bits = [](__m128i m) {
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(m, m))) & 0xFF;
  };
  const unsigned two = bits(ge80), three = bits(ge800), marks = bits(_mm_or_si128(keep, swap));
  switched = false;
  if (marks == 0) {  // the common case
    for (unsigned i = 0; i < 8; ++i) {
      std::memcpy(out, &words[i], 4);
      out += 1 + (two >> i & 1) + (three >> i & 1);
    }
    return 8;
  }
  const unsigned swaps = bits(swap);
  unsigned taken = ~bits(keep);
  unsigned units = 8;
  if (swaps != 0) {
    switched = true;
    units = static_cast<unsigned>(std::countr_zero(swaps)) + 1;
    taken &= (1u << (units - 1)) - 1;
  }
  for (unsigned i = 0; i < 8; ++i) {
    std::memcpy(out, &words[i], 4);
    out += (1 + (two >> i & 1) + (three >> i & 1)) & (0u - (taken >> i & 1));
  }
  return units;
}

template <ByteOrder O>
bool RunSse2(const std::uint8_t*& in, const std::uint8_t* end, std::uint8_t*& out) {
  while (end - in >= 16) {
    const __m128i a = LoadUnits<O>(in);
    if (AllAscii(a)) {
      if (end - in >= 32) {
        const __m128i b = LoadUnits<O>(in + 16);
        if (AllAscii(b)) {
          _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(a, b));
          in += 32;
          out += 16;
          continue;
        }
      }
      _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(a, a));
      in += 16;
      out += 8;
      continue;
    }
    bool switched;
    in += 2 * EncodeBlock(a, out, switched);
    if (switched) return true;
  }
  return RunScalar<O>(in, end, out);
}

}  // namespace

KernelRuns Sse2Runs() { return {RunSse2<ByteOrder::Little>, RunSse2<ByteOrder::Big>}; }

#ifdef SORANE_AVX2

#if defined(__GNUC__)
#define SORANE_TARGET_AVX2 __attribute__((target("avx2")))
#else
#define SORANE_TARGET_AVX2
#endif

namespace {

// How to pack the word encodings of four units into consecutive bytes. Each
// unit's length (0 to 3) is split over two bits: bit j is its 1, bit j + 4
// its 2.
struct PackEntry {
  alignas(16) std::uint8_t shuffle[16];
  std::uint8_t length;
};

constexpr std::array<PackEntry, 256> MakePackTable() {
  std::array<PackEntry, 256> table{};
  for (unsigned code = 0; code < 256; ++code) {
    unsigned n = 0;
    for (unsigned unit = 0; unit < 4; ++unit) {
      const unsigned length = (code >> unit & 1) + 2 * (code >> (unit + 4) & 1);
      for (unsigned k = 0; k < length; ++k)
        table[code].shuffle[n++] = static_cast<std::uint8_t>(4 * unit + k);
    }
    for (unsigned k = n; k < 16; ++k) table[code].shuffle[k] = 0x80;  // zero
    table[code].length = static_cast<std::uint8_t>(n);
  }
  return table;
}

constexpr std::array<PackEntry, 256> kPackTable = MakePackTable();

template <ByteOrder O>
SORANE_TARGET_AVX2 inline __m256i LoadUnits256(const std::uint8_t* p) {
  const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  if constexpr (O == ByteOrder::Big)
    return _mm256_or_si256(_mm256_slli_epi16(v, 8), _mm256_srli_epi16(v, 8));
  return v;
}

SORANE_TARGET_AVX2 inline bool AllAscii256(__m256i v) {
  return _mm256_testz_si256(v, _mm256_set1_epi16(static_cast<short>(0xFF80)));
}

// The UTF-8 bytes of eight units, one unit per 32-bit lane, low byte first.
SORANE_TARGET_AVX2 inline __m256i EncodeWords256(__m256i x) {
  const __m256i six = _mm256_set1_epi32(0x3F);
  const __m256i cont = _mm256_set1_epi32(0x80);
  const __m256i last = _mm256_slli_epi32(_mm256_or_si256(_mm256_and_si256(x, six), cont), 8);
  const __m256i mid = _mm256_or_si256(_mm256_and_si256(_mm256_srli_epi32(x, 6), six), cont);
  const __m256i two =
      _mm256_or_si256(_mm256_or_si256(_mm256_srli_epi32(x, 6), _mm256_set1_epi32(0xC0)), last);
  const __m256i three = _mm256_or_si256(
      _mm256_or_si256(_mm256_srli_epi32(x, 12), _mm256_set1_epi32(0xE0)),
      _mm256_or_si256(_mm256_slli_epi32(mid, 8), _mm256_slli_epi32(last, 8)));
  const __m256i ge80 = _mm256_cmpgt_epi32(x, _mm256_set1_epi32(0x7F));
  const __m256i ge800 = _mm256_cmpgt_epi32(x, _mm256_set1_epi32(0x7FF));
  return _mm256_blendv_epi8(_mm256_blendv_epi8(x, two, ge80), three, ge800);
}

SORANE_TARGET_AVX2 inline void PutPacked(__m128i words, unsigned ones, unsigned twos,
                                         std::uint8_t*& out) {
  const PackEntry& entry = kPackTable[(ones & 0xF) | (twos & 0xF) << 4];
  const __m128i shuffle = _mm_load_si128(reinterpret_cast<const __m128i*>(entry.shuffle));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(words, shuffle));
  out += entry.length;
}

// Sixteen units that are not all ASCII. Returns the units consumed: sixteen,
// or up to and including the first mark of the other order, with `switched`
// set.
SORANE_TARGET_AVX2 SORANE_ALWAYS_INLINE unsigned EncodeBlock256(__m256i v, std::uint8_t*& out,
                                                  bool& switched) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i w0 = EncodeWords256(_mm256_unpacklo_epi16(v, zero));  // units 0-3, 8-11
  const __m256i w1 = EncodeWords256(_mm256_unpackhi_epi16(v, zero));  // units 4-7, 12-15
  const __m256i biased = _mm256_xor_si256(v, _mm256_set1_epi16(static_cast<short>(0x8000)));
  const __m256i ge80 = _mm256_cmpgt_epi16(biased, _mm256_set1_epi16(static_cast<short>(0x807F)));
  const __m256i ge800 = _mm256_cmpgt_epi16(biased, _mm256_set1_epi16(static_cast<short>(0x87FF)));
  const __m256i only_two = _mm256_andnot_si256(ge800, ge80);
  const __m256i keep = _mm256_cmpeq_epi16(v, _mm256_set1_epi16(static_cast<short>(kKeepMark)));
  const __m256i swap = _mm256_cmpeq_epi16(v, _mm256_set1_epi16(static_cast<short>(kSwapMark)));
  const __m256i marks = _mm256_or_si256(keep, swap);
  unsigned units = 16;
  switched = false;
  // Lengths 1, 2, 3 as a 1 bit and a 2 bit; dropped units have neither.
  __m256i ones = _mm256_xor_si256(only_two, _mm256_set1_epi8(-1));
  __m256i twos = ge80;
  if (!_mm256_testz_si256(marks, marks)) {
    __m256i dropped = keep;
    const auto swaps = static_cast<unsigned>(_mm256_movemask_epi8(swap));
    if (swaps != 0) {
      switched = true;
      units = static_cast<unsigned>(std::countr_zero(swaps)) / 2 + 1;
      const __m256i index = _mm256_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
      const __m256i from_mark =
          _mm256_cmpgt_epi16(index, _mm256_set1_epi16(static_cast<short>(units - 2)));
      dropped = _mm256_or_si256(dropped, from_mark);
    }
    ones = _mm256_andnot_si256(dropped, ones);
    twos = _mm256_andnot_si256(dropped, twos);
  }
  // Bits 0-7: the 1 bits of units 0-7; 8-15: their 2 bits; bits 16-31 the
  // same for units 8-15.
  const auto m = static_cast<unsigned>(_mm256_movemask_epi8(_mm256_packs_epi16(ones, twos)));
  PutPacked(_mm256_castsi256_si128(w0), m, m >> 8, out);
  PutPacked(_mm256_castsi256_si128(w1), m >> 4, m >> 12, out);
  PutPacked(_mm256_extracti128_si256(w0, 1), m >> 16, m >> 24, out);
  PutPacked(_mm256_extracti128_si256(w1, 1), m >> 20, m >> 28, out);
  return units;
}

template <ByteOrder O>
SORANE_TARGET_AVX2 bool RunAvx2(const std::uint8_t*& in, const std::uint8_t* end,
                                std::uint8_t*& out) {
  while (end - in >= 32) {
    const __m256i a = LoadUnits256<O>(in);
    if (AllAscii256(a)) {
      if (end - in >= 64) {
        const __m256i b = LoadUnits256<O>(in + 32);
        if (AllAscii256(b)) {
          const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(a, b), 0xD8);
          _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), packed);
          in += 64;
          out += 32;
          continue;
        }
      }
      const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(a, a), 0xD8);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(packed));
      in += 32;
      out += 16;
      continue;
    }
    bool switched;
    in += 2 * EncodeBlock256(a, out, switched);
    if (switched) return true;
  }
  return RunSse2<O>(in, end, out);
}

}  // namespace

KernelRuns Avx2Runs() { return {RunAvx2<ByteOrder::Little>, RunAvx2<ByteOrder::Big>}; }

bool CpuHasAvx2() {
#if defined(__GNUC__)
  return __builtin_cpu_supports("avx2");
#else
  return true;  // built for AVX2
#endif
}

#endif  // SORANE_AVX2

}  // namespace sorane::detail

#endif  // SORANE_X86
