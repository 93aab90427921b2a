#include "ucs2_utf8.h"

#include <bit>
#include <cstring>

#if defined(__SSE2__) || defined(_M_X64)
#define SORANE_SSE2 1
#include <emmintrin.h>
#endif

namespace sorane {

namespace {

// Read in the current order, the mark that names that order is always 0xFEFF
// and the other order's mark is always 0xFFFE. Both are at or above the first
// of them, so every fast path below that bound can ignore marks.
constexpr unsigned kKeepMark = 0xFEFF;
constexpr unsigned kSwapMark = 0xFFFE;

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

// Each Run converts from `in` until `end`, or until a mark switches the byte
// order; it returns true, with the mark consumed, in the second case.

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
        if (!EncodeUnit(LoadUnit<O>(in), out)) {
          in += 2;
          return true;
        }
        in += 2;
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

#ifdef SORANE_SSE2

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

// All eight units take three bytes (marks are checked apart).
inline bool AllThreeByte(__m128i v) {
  const __m128i below = _mm_subs_epu16(_mm_set1_epi16(0x0800), v);
  return _mm_movemask_epi8(_mm_cmpeq_epi16(below, _mm_setzero_si128())) == 0xFFFF;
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

// Writes the 24 bytes of eight three-byte units (and up to 2 bytes of scratch).
inline void EncodeThreeByte(__m128i v, std::uint8_t* out) {
  const __m128i six = _mm_set1_epi16(0x3F);
  const __m128i cont = _mm_set1_epi16(0x80);
  const __m128i lead = _mm_or_si128(_mm_srli_epi16(v, 12), _mm_set1_epi16(0xE0));
  const __m128i mid = _mm_or_si128(_mm_and_si128(_mm_srli_epi16(v, 6), six), cont);
  const __m128i last = _mm_or_si128(_mm_and_si128(v, six), cont);
  const __m128i lead_mid = _mm_or_si128(lead, _mm_slli_epi16(mid, 8));
  // One unit per 32-bit lane, as its three bytes and a zero.
  const __m128i w0 = _mm_unpacklo_epi16(lead_mid, last);
  const __m128i w1 = _mm_unpackhi_epi16(lead_mid, last);
  // Close the gap in each 64-bit lane: bytes 0-2 and 4-6 become bytes 0-5.
  const __m128i keep = _mm_set1_epi64x(0x0000000000FFFFFFll);
  const __m128i moved = _mm_set1_epi64x(0x0000FFFFFF000000ll);
  const __m128i p0 = _mm_or_si128(_mm_and_si128(w0, keep), _mm_and_si128(_mm_srli_epi64(w0, 8), moved));
  const __m128i p1 = _mm_or_si128(_mm_and_si128(w1, keep), _mm_and_si128(_mm_srli_epi64(w1, 8), moved));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out), p0);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 6), _mm_unpackhi_epi64(p0, p0));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 12), p1);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 18), _mm_unpackhi_epi64(p1, p1));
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
      if (AllThreeByte(a)) {
        EncodeThreeByte(a, out);
        out += 24;
      } else {
        EncodeMixed(a, out);
      }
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

#endif  // SORANE_SSE2

template <ByteOrder O>
bool RunBest(const std::uint8_t*& in, const std::uint8_t* end, std::uint8_t*& out) {
#ifdef SORANE_SSE2
  return RunSse2<O>(in, end, out);
#else
  return RunScalar<O>(in, end, out);
#endif
}

}  // namespace

std::size_t ConvertPairs(const std::uint8_t* in, std::size_t pairs, ByteOrder& order,
                         std::uint8_t* out) {
  const std::uint8_t* const end = in + 2 * pairs;
  std::uint8_t* const start = out;
  while (in != end) {
    const bool switched = order == ByteOrder::Little
                              ? RunBest<ByteOrder::Little>(in, end, out)
                              : RunBest<ByteOrder::Big>(in, end, out);
    if (switched) order = order == ByteOrder::Little ? ByteOrder::Big : ByteOrder::Little;
  }
  return static_cast<std::size_t>(out - start);
}

std::size_t ConvertPairsReference(const std::uint8_t* in, std::size_t pairs,
                                  ByteOrder& order, std::uint8_t* out) {
  std::uint8_t* const start = out;
  for (std::size_t i = 0; i < pairs; ++i) {
    const unsigned b1 = in[2 * i];
    const unsigned b2 = in[2 * i + 1];
    if (b1 == 0xFE && b2 == 0xFF) {
      order = ByteOrder::Big;
      continue;
    }
    if (b1 == 0xFF && b2 == 0xFE) {
      order = ByteOrder::Little;
      continue;
    }
    const unsigned unit = order == ByteOrder::Big ? b1 * 256 + b2 : b2 * 256 + b1;
    if (unit <= 0x7F) {
      *out++ = static_cast<std::uint8_t>(unit);
    } else if (unit <= 0x7FF) {
      *out++ = static_cast<std::uint8_t>(0xC0 | (unit >> 6));
      *out++ = static_cast<std::uint8_t>(0x80 | (unit & 0x3F));
    } else {
      *out++ = static_cast<std::uint8_t>(0xE0 | (unit >> 12));
      *out++ = static_cast<std::uint8_t>(0x80 | ((unit >> 6) & 0x3F));
      *out++ = static_cast<std::uint8_t>(0x80 | (unit & 0x3F));
    }
  }
  return static_cast<std::size_t>(out - start);
}

const char* ActiveKernelName() {
#ifdef SORANE_SSE2
  return "sse2";
#else
  return "scalar";
#endif
}

std::size_t Ucs2ToUtf8Stream::Feed(const std::uint8_t* data, std::size_t size,
                                   std::uint8_t* out) {
  std::size_t written = 0;
  if (size == 0) return 0;
  if (has_pending_) {
    const std::uint8_t pair[2] = {pending_, data[0]};
    written = ConvertPairs(pair, 1, order_, out);
    has_pending_ = false;
    ++data;
    --size;
  }
  written += ConvertPairs(data, size / 2, order_, out + written);
  if (size % 2 != 0) {
    pending_ = data[size - 1];
    has_pending_ = true;
  }
  return written;
}

}  // namespace sorane
