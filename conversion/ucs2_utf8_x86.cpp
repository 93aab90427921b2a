// SPDX-License-Identifier: MIT
// The x86 kernels: SSE2, the baseline of every x86-64 CPU, and AVX2 and
// AVX-512, chosen at run time where the CPU has them.
//
// All take blocks of units: all-ASCII blocks are packed to bytes; any other
// block has every unit encoded as a whole word (one to three bytes and
// padding) and packed by the units' lengths. Marks take no bytes. In SSE2, a
// mark of the other order ends the block and the units after it are read
// again in the new order; AVX2 and AVX-512 give every unit of a block its
// order at once and stop only when the order is no longer their own.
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

// The UTF-8 bytes of four units, one unit per 32-bit lane:
//
//   unit (16 bits)       lane (bit 31 first)                    bytes
//   00000000 0ccccccc    00000000 00000000 00000000 0ccccccc    1
//   00000bbb bbcccccc    00000000 00000000 10cccccc 110bbbbb    2
//   aaaabbbb bbcccccc    00000000 10cccccc 10bbbbbb 1110aaaa    3
//
// Memory takes a lane's low byte first, so the bytes come out in UTF-8's
// order (1110aaaa 10bbbbbb 10cccccc). `last` is 10cccccc in byte 1 and
// `mid` 10bbbbbb in byte 0; `two` and `three` are the lanes of two and
// three bytes, and the comparisons with 0x7F and 0x7FF pick one per unit.
// Callers store all four bytes of a lane and move on by its length.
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

SORANE_TARGET_AVX2 inline __m256i SwapBytes256(__m256i v) {
  return _mm256_or_si256(_mm256_slli_epi16(v, 8), _mm256_srli_epi16(v, 8));
}

template <ByteOrder O>
SORANE_TARGET_AVX2 inline __m256i LoadUnits256(const std::uint8_t* p) {
  const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  return O == ByteOrder::Big ? SwapBytes256(v) : v;
}

SORANE_TARGET_AVX2 inline bool AllAscii256(__m256i v) {
  return _mm256_testz_si256(v, _mm256_set1_epi16(static_cast<short>(0xFF80)));
}

// The UTF-8 bytes of eight units, one unit per 32-bit lane, laid out as in
// EncodeWords.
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

// The marks as a little-endian load of their bytes sees them: FE FF, which
// makes what follows big-endian, and FF FE, which makes it little-endian.
constexpr short kToBigRaw = static_cast<short>(0xFFFE);
constexpr short kToLittleRaw = static_cast<short>(0xFEFF);

// Sixteen units, those not in `dropped` (marks) encoded and packed one after
// the other.
SORANE_TARGET_AVX2 SORANE_ALWAYS_INLINE void PutUnits256(__m256i v, __m256i dropped,
                                                         std::uint8_t*& out) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i w0 = EncodeWords256(_mm256_unpacklo_epi16(v, zero));  // units 0-3, 8-11
  const __m256i w1 = EncodeWords256(_mm256_unpackhi_epi16(v, zero));  // units 4-7, 12-15
  const __m256i biased = _mm256_xor_si256(v, _mm256_set1_epi16(static_cast<short>(0x8000)));
  const __m256i ge80 = _mm256_cmpgt_epi16(biased, _mm256_set1_epi16(static_cast<short>(0x807F)));
  const __m256i ge800 = _mm256_cmpgt_epi16(biased, _mm256_set1_epi16(static_cast<short>(0x87FF)));
  const __m256i only_two = _mm256_andnot_si256(ge800, ge80);
  // Lengths 1, 2, 3 as a 1 bit and a 2 bit; dropped units have neither.
  const __m256i ones =
      _mm256_andnot_si256(_mm256_or_si256(only_two, dropped), _mm256_set1_epi8(-1));
  const __m256i twos = _mm256_andnot_si256(dropped, ge80);
  // Bits 0-7: the 1 bits of units 0-7; 8-15: their 2 bits; bits 16-31 the
  // same for units 8-15.
  const auto m = static_cast<unsigned>(_mm256_movemask_epi8(_mm256_packs_epi16(ones, twos)));
  PutPacked(_mm256_castsi256_si128(w0), m, m >> 8, out);
  PutPacked(_mm256_castsi256_si128(w1), m >> 4, m >> 12, out);
  PutPacked(_mm256_extracti128_si256(w0, 1), m >> 16, m >> 24, out);
  PutPacked(_mm256_extracti128_si256(w1, 1), m >> 20, m >> 28, out);
}

// Marks are found by their bytes whatever the order (FE FF: big-endian from
// here on, FF FE: little), and each unit gets the order of the last mark
// before it in one carry chain: a big-endian mark starts a run of carries
// through what follows, which stops at the next little-endian mark. So a
// block with marks is converted whole, in one pass, whatever order it starts
// in (`big`, updated to the order it ends in).
SORANE_TARGET_AVX2 SORANE_ALWAYS_INLINE void PutMarked256(__m256i raw, __m256i to_big,
                                                          __m256i to_little, unsigned& big,
                                                          std::uint8_t*& out) {
  // One bit per unit: bits 0-7 and 16-23 are the big-endian marks of units
  // 0-7 and 8-15, bits 8-15 and 24-31 the little-endian ones.
  const auto m =
      static_cast<unsigned>(_mm256_movemask_epi8(_mm256_packs_epi16(to_big, to_little)));
  const unsigned bigs_at = (m & 0xFF) | (m >> 8 & 0xFF00);
  const unsigned littles_at = (m >> 8 & 0xFF) | (m >> 16 & 0xFF00);
  const unsigned carries = (~littles_at & 0xFFFF) + bigs_at + big;
  big = carries >> 16;
  const __m256i bit = _mm256_setr_epi16(1, 2, 4, 8, 16, 32, 64, 128, 256, 512, 1024, 2048, 4096,
                                        8192, 16384, static_cast<short>(0x8000));
  const __m256i bigs = _mm256_cmpeq_epi16(
      _mm256_and_si256(_mm256_set1_epi16(static_cast<short>(~carries)), bit), bit);
  PutUnits256(_mm256_blendv_epi8(raw, SwapBytes256(raw), bigs), _mm256_or_si256(to_big, to_little),
              out);
}

// Finds the marks among 16 units by their bytes, whatever the order; false
// where there are none.
SORANE_TARGET_AVX2 SORANE_ALWAYS_INLINE bool FindMarks256(__m256i raw, __m256i& to_big,
                                                          __m256i& to_little) {
  to_big = _mm256_cmpeq_epi16(raw, _mm256_set1_epi16(kToBigRaw));
  to_little = _mm256_cmpeq_epi16(raw, _mm256_set1_epi16(kToLittleRaw));
  const __m256i marks = _mm256_or_si256(to_big, to_little);
  return !_mm256_testz_si256(marks, marks);
}

// The run hands over to the other order's run (and its ASCII path) only at a
// block without marks: where marks are dense, returning at every switch cost
// a tenth of the time.
template <ByteOrder O>
SORANE_TARGET_AVX2 bool RunAvx2(const std::uint8_t*& in, const std::uint8_t* end,
                                std::uint8_t*& out) {
  constexpr unsigned kOwn = O == ByteOrder::Big;
  while (end - in >= 32) {
    const __m256i raw = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in));
    const __m256i a = O == ByteOrder::Big ? SwapBytes256(raw) : raw;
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
    __m256i to_big, to_little;
    if (!FindMarks256(raw, to_big, to_little)) {
      PutUnits256(a, _mm256_setzero_si256(), out);
      in += 32;
      continue;
    }
    unsigned big = kOwn;
    PutMarked256(raw, to_big, to_little, big, out);
    in += 32;
    while (big != kOwn) {
      if (end - in < 32) return true;
      const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in));
      if (!FindMarks256(next, to_big, to_little)) return true;
      PutMarked256(next, to_big, to_little, big, out);
      in += 32;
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

#ifdef SORANE_AVX512

// GCC 12 takes the placeholders of its own AVX-512 headers for uninitialized
// variables (its bug 105593).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#define SORANE_TARGET_AVX512 \
  __attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi2,bmi,bmi2,popcnt")))

namespace {

// The UTF-8 bytes of sixteen units, one unit per 32-bit lane, laid out as
// in EncodeWords; `two` and `three` say which units take at least two and
// three bytes.
SORANE_TARGET_AVX512 inline __m512i EncodeWords512(__m512i x, __mmask16 two, __mmask16 three) {
  const __m512i six = _mm512_set1_epi32(0x3F);
  const __m512i cont = _mm512_set1_epi32(0x80);
  // (a & b) | c is ternary logic 0xEA, a | b | c is 0xFE: one instruction each.
  const __m512i last = _mm512_slli_epi32(_mm512_ternarylogic_epi32(x, six, cont, 0xEA), 8);
  const __m512i mid = _mm512_ternarylogic_epi32(_mm512_srli_epi32(x, 6), six, cont, 0xEA);
  const __m512i as_two = _mm512_ternarylogic_epi32(_mm512_srli_epi32(x, 6),
                                                   _mm512_set1_epi32(0xC0), last, 0xFE);
  const __m512i as_three = _mm512_ternarylogic_epi32(
      _mm512_srli_epi32(x, 12), _mm512_set1_epi32(0xE0),
      _mm512_slli_epi32(_mm512_or_si512(mid, last), 8), 0xFE);
  return _mm512_mask_blend_epi32(three, _mm512_mask_blend_epi32(two, x, as_two), as_three);
}

// Sixteen units (zero-extended to 32 bits), those in `kept` encoded and
// packed one after the other.
SORANE_TARGET_AVX512 SORANE_ALWAYS_INLINE void PutUnits512(__m512i x, __mmask16 kept,
                                                          __mmask16 two, __mmask16 three,
                                                          std::uint8_t*& out) {
  const __m512i words = EncodeWords512(x, two, three);
  // A kept unit keeps its first byte (even U+0000) and every other byte that
  // is not zero: the lead and continuation bytes never are.
  const __m512i marked = _mm512_maskz_or_epi32(kept, words, _mm512_set1_epi32(1));
  const __mmask64 bytes = _mm512_test_epi8_mask(marked, marked);
  const auto n = static_cast<unsigned>(_mm_popcnt_u64(bytes));
  _mm512_mask_storeu_epi8(out, _bzhi_u64(~0ull, n), _mm512_maskz_compress_epi8(bytes, words));
  out += n;
}

// Thirty-two ASCII units to bytes.
template <ByteOrder O>
SORANE_TARGET_AVX512 inline __m256i PackAscii(__m256i a, __m256i b) {
  if constexpr (O == ByteOrder::Big) a = _mm256_srli_epi16(a, 8), b = _mm256_srli_epi16(b, 8);
  return _mm256_permute4x64_epi64(_mm256_packus_epi16(a, b), 0xD8);
}

// Thirty-two units at a time, the last ones with a masked load, so no unit is
// left for a narrower kernel. Marks are handled as in RunAvx2.
template <ByteOrder O>
SORANE_TARGET_AVX512 bool RunAvx512(const std::uint8_t*& in, const std::uint8_t* end,
                                    std::uint8_t*& out) {
  // Units that are not ASCII, in the starting order; marks are among them.
  const __m256i not_ascii =
      _mm256_set1_epi16(static_cast<short>(O == ByteOrder::Little ? 0xFF80 : 0x80FF));
  constexpr std::uint64_t kOwn = O == ByteOrder::Big;
  std::uint64_t big = kOwn;
  while (in != end) {
    // ASCII runs, 64 units at a time; 256-bit loads measured faster here
    // than 512-bit ones.
    while (big == kOwn && end - in >= 128) {
      const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in));
      const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 32));
      const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 64));
      const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 96));
      const __m256i all = _mm256_or_si256(_mm256_or_si256(a, b), _mm256_or_si256(c, d));
      if (!_mm256_testz_si256(all, not_ascii)) break;
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), PackAscii<O>(a, b));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32), PackAscii<O>(c, d));
      in += 128;
      out += 64;
    }
    const auto left = static_cast<std::size_t>(end - in) / 2;
    const __mmask32 live = left >= 32 ? ~__mmask32{0} : _bzhi_u32(~0u, static_cast<unsigned>(left));
    const __m512i raw = _mm512_maskz_loadu_epi16(live, in);
    const __mmask32 to_big = _mm512_cmpeq_epi16_mask(raw, _mm512_set1_epi16(kToBigRaw));
    const __mmask32 to_little = _mm512_cmpeq_epi16_mask(raw, _mm512_set1_epi16(kToLittleRaw));
    __mmask32 bigs = big != 0 ? ~__mmask32{0} : 0;
    if ((to_big | to_little) == 0) {
      if (big != kOwn) return true;  // the other order's run has the ASCII path for it
    } else {
      const std::uint64_t carries =
          std::uint64_t{static_cast<std::uint32_t>(~to_little)} + to_big + big;
      bigs = static_cast<__mmask32>(~carries);
      big = carries >> 32;
    }
    const __m512i v = _mm512_mask_shldi_epi16(raw, bigs, raw, raw, 8);  // big-endian units swapped
    const __mmask32 kept = live & ~(to_big | to_little);
    const __mmask32 two = _mm512_cmpgt_epu16_mask(v, _mm512_set1_epi16(0x7F));
    const __mmask32 three = _mm512_cmpgt_epu16_mask(v, _mm512_set1_epi16(0x7FF));
    PutUnits512(_mm512_cvtepu16_epi32(_mm512_castsi512_si256(v)), static_cast<__mmask16>(kept),
                static_cast<__mmask16>(two), static_cast<__mmask16>(three), out);
    if (left > 16)
      PutUnits512(_mm512_cvtepu16_epi32(_mm512_extracti64x4_epi64(v, 1)),
                  static_cast<__mmask16>(kept >> 16), static_cast<__mmask16>(two >> 16),
                  static_cast<__mmask16>(three >> 16), out);
    in += 2 * (left >= 32 ? 32 : left);
  }
  return big != kOwn;
}

}  // namespace

KernelRuns Avx512Runs() { return {RunAvx512<ByteOrder::Little>, RunAvx512<ByteOrder::Big>}; }

bool CpuHasAvx512() {
  return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
         __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi2") &&
         __builtin_cpu_supports("bmi2");
}

#endif  // SORANE_AVX512

}  // namespace sorane::detail

#endif  // SORANE_X86
