// The x86 kernels: SSE2, the baseline of every x86-64 CPU, and AVX2, chosen
// at run time where the CPU has it.
#include <array>

#include "ucs2_utf8_kernels.h"

#ifdef SORANE_X86

#include <emmintrin.h>
#ifdef SORANE_AVX2
#include <immintrin.h>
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

inline bool HasMark(__m128i v) {
  const __m128i keep = _mm_cmpeq_epi16(v, _mm_set1_epi16(static_cast<short>(kKeepMark)));
  const __m128i swap = _mm_cmpeq_epi16(v, _mm_set1_epi16(static_cast<short>(kSwapMark)));
  return _mm_movemask_epi8(_mm_or_si128(keep, swap)) != 0;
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

// Eight units of mixed lengths, none a mark: each unit's bytes are stored as
// a whole word and the output advances by the unit's length.
inline void EncodeMixed(__m128i v, std::uint8_t*& out) {
  alignas(16) std::uint32_t words[8];
  _mm_store_si128(reinterpret_cast<__m128i*>(words),
                  EncodeWords(_mm_unpacklo_epi16(v, _mm_setzero_si128())));
  _mm_store_si128(reinterpret_cast<__m128i*>(words + 4),
                  EncodeWords(_mm_unpackhi_epi16(v, _mm_setzero_si128())));
  // One bit per unit: at least two bytes, and three bytes.
  const __m128i biased = _mm_xor_si128(v, _mm_set1_epi16(static_cast<short>(0x8000)));
  const __m128i ge80 = _mm_cmpgt_epi16(biased, _mm_set1_epi16(static_cast<short>(0x807F)));
  const __m128i ge800 = _mm_cmpgt_epi16(biased, _mm_set1_epi16(static_cast<short>(0x87FF)));
  const unsigned two = static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(ge80, ge80))) & 0xFF;
  const unsigned three = static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(ge800, ge800))) & 0xFF;
  for (unsigned i = 0; i < 8; ++i) {
    std::memcpy(out, &words[i], 4);
    out += 1 + (two >> i & 1) + (three >> i & 1);
  }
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
    if (!HasMark(a)) {
      EncodeMixed(a, out);
      in += 16;
      continue;
    }
    for (const std::uint8_t* stop = in + 16; in != stop; in += 2) {
      if (!EncodeUnit(LoadUnit<O>(in), out)) {
        in += 2;
        return true;
      }
    }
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

// How to pack the whole-word encodings of four units into consecutive bytes,
// by the units' lengths: bits 0-3 say "at least two bytes", bits 4-7 "three".
struct PackEntry {
  alignas(16) std::uint8_t shuffle[16];
  std::uint8_t length;
};

constexpr std::array<PackEntry, 256> MakePackTable() {
  std::array<PackEntry, 256> table{};
  for (unsigned code = 0; code < 256; ++code) {
    unsigned n = 0;
    for (unsigned unit = 0; unit < 4; ++unit) {
      const unsigned length = 1 + (code >> unit & 1) + (code >> (unit + 4) & 1);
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

SORANE_TARGET_AVX2 inline bool HasMark256(__m256i v) {
  const __m256i keep = _mm256_cmpeq_epi16(v, _mm256_set1_epi16(static_cast<short>(kKeepMark)));
  const __m256i swap = _mm256_cmpeq_epi16(v, _mm256_set1_epi16(static_cast<short>(kSwapMark)));
  const __m256i any = _mm256_or_si256(keep, swap);
  return !_mm256_testz_si256(any, any);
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

SORANE_TARGET_AVX2 inline void PutPacked(__m128i words, unsigned two, unsigned three,
                                         std::uint8_t*& out) {
  const PackEntry& entry = kPackTable[(two & 0xF) | (three & 0xF) << 4];
  const __m128i shuffle = _mm_load_si128(reinterpret_cast<const __m128i*>(entry.shuffle));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(words, shuffle));
  out += entry.length;
}

// Sixteen units of mixed lengths, none a mark.
SORANE_TARGET_AVX2 inline void EncodeMixed256(__m256i v, std::uint8_t*& out) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i w0 = EncodeWords256(_mm256_unpacklo_epi16(v, zero));  // units 0-3, 8-11
  const __m256i w1 = EncodeWords256(_mm256_unpackhi_epi16(v, zero));  // units 4-7, 12-15
  const __m256i biased = _mm256_xor_si256(v, _mm256_set1_epi16(static_cast<short>(0x8000)));
  const __m256i ge80 = _mm256_cmpgt_epi16(biased, _mm256_set1_epi16(static_cast<short>(0x807F)));
  const __m256i ge800 = _mm256_cmpgt_epi16(biased, _mm256_set1_epi16(static_cast<short>(0x87FF)));
  // Bits 0-7: units 0-7 take two bytes or more; 8-15: they take three;
  // bits 16-31 the same for units 8-15.
  const auto m = static_cast<unsigned>(_mm256_movemask_epi8(_mm256_packs_epi16(ge80, ge800)));
  PutPacked(_mm256_castsi256_si128(w0), m, m >> 8, out);
  PutPacked(_mm256_castsi256_si128(w1), m >> 4, m >> 12, out);
  PutPacked(_mm256_extracti128_si256(w0, 1), m >> 16, m >> 24, out);
  PutPacked(_mm256_extracti128_si256(w1, 1), m >> 20, m >> 28, out);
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
    if (!HasMark256(a)) {
      EncodeMixed256(a, out);
      in += 32;
      continue;
    }
    for (const std::uint8_t* stop = in + 32; in != stop; in += 2) {
      if (!EncodeUnit(LoadUnit<O>(in), out)) {
        in += 2;
        return true;
      }
    }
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
