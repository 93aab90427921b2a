// SPDX-License-Identifier: MIT
#include "ucs2_utf8.h"

#include <bit>
#include <cstring>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

#include "ucs2_utf8_kernels.h"

namespace sorane {

namespace {

detail::KernelRuns RunsOf(Kernel kernel) {
  switch (kernel) {
#ifdef SORANE_X86
    case Kernel::Sse2: return detail::Sse2Runs();
#endif
#ifdef SORANE_AVX2
    case Kernel::Avx2: return detail::Avx2Runs();
#endif
#ifdef SORANE_AVX512
    case Kernel::Avx512: return detail::Avx512Runs();
#endif
    default:
      return {detail::RunScalar<ByteOrder::Little>, detail::RunScalar<ByteOrder::Big>};
  }
}

std::size_t Run(const detail::KernelRuns& runs, const std::uint8_t* in, std::size_t pairs,
                ByteOrder& order, std::uint8_t* out) {
  const std::uint8_t* const end = in + 2 * pairs;
  std::uint8_t* const start = out;
  while (in != end) {
    const bool switched = order == ByteOrder::Little ? runs.little(in, end, out)
                                                     : runs.big(in, end, out);
    if (switched) order = order == ByteOrder::Little ? ByteOrder::Big : ByteOrder::Little;
  }
  return static_cast<std::size_t>(out - start);
}

// One pair as the references read it: a mark sets the order and gives no
// unit (false).
bool ReadPair(const std::uint8_t* pair, ByteOrder& order, unsigned& unit) {
  const unsigned b1 = pair[0], b2 = pair[1];
  if (b1 == 0xFE && b2 == 0xFF) {
    order = ByteOrder::Big;
    return false;
  }
  if (b1 == 0xFF && b2 == 0xFE) {
    order = ByteOrder::Little;
    return false;
  }
  unit = order == ByteOrder::Big ? b1 * 256 + b2 : b2 * 256 + b1;
  return true;
}

// Encodes one unit on its own, by the table: one, two or three bytes.
void PutUnit(unsigned unit, std::uint8_t*& out) {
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

}  // namespace

bool KernelAvailable(Kernel kernel) {
  switch (kernel) {
    case Kernel::Scalar: return true;
#ifdef SORANE_X86
    case Kernel::Sse2: return true;
#endif
#ifdef SORANE_AVX2
    case Kernel::Avx2: return detail::CpuHasAvx2();
#endif
#ifdef SORANE_AVX512
    case Kernel::Avx512: return detail::CpuHasAvx512();
#endif
    default: return false;
  }
}

Kernel ActiveKernel() {
  static const Kernel best = KernelAvailable(Kernel::Avx512) ? Kernel::Avx512
                             : KernelAvailable(Kernel::Avx2) ? Kernel::Avx2
                             : KernelAvailable(Kernel::Sse2) ? Kernel::Sse2
                                                             : Kernel::Scalar;
  return best;
}

const char* KernelName(Kernel kernel) {
  switch (kernel) {
    case Kernel::Scalar: return "scalar";
    case Kernel::Sse2: return "sse2";
    case Kernel::Avx2: return "avx2";
    case Kernel::Avx512: return "avx512";
  }
  return "scalar";
}

std::size_t ConvertPairsWith(Kernel kernel, const std::uint8_t* in, std::size_t pairs,
                             ByteOrder& order, std::uint8_t* out) {
  return Run(RunsOf(KernelAvailable(kernel) ? kernel : Kernel::Scalar), in, pairs, order, out);
}

std::size_t ConvertPairs(const std::uint8_t* in, std::size_t pairs, ByteOrder& order,
                         std::uint8_t* out) {
  static const detail::KernelRuns best = RunsOf(ActiveKernel());
  return Run(best, in, pairs, order, out);
}

std::size_t ConvertPairsReference(const std::uint8_t* in, std::size_t pairs,
                                  ByteOrder& order, std::uint8_t* out) {
  std::uint8_t* const start = out;
  for (std::size_t i = 0; i < pairs; ++i) {
    unsigned unit;
    if (ReadPair(in + 2 * i, order, unit)) PutUnit(unit, out);
  }
  return static_cast<std::size_t>(out - start);
}

namespace {

// Surrogate halves as the kernels write them: ED A0..AF xx is a high half,
// ED B0..BF xx a low one. In UTF-8, ED is only ever a lead byte, so each one
// found starts a whole three-byte sequence.
inline bool IsHighHalf(const std::uint8_t* p) { return p[0] == 0xED && (p[1] & 0xF0) == 0xA0; }
inline bool IsLowHalf(const std::uint8_t* p) { return p[0] == 0xED && (p[1] & 0xF0) == 0xB0; }
inline unsigned HalfValue(const std::uint8_t* p) {
  return 0xD000u | (p[1] & 0x3Fu) << 6 | (p[2] & 0x3Fu);
}

inline void PutReplacement(std::uint8_t* out) {
  out[0] = 0xEF;
  out[1] = 0xBF;
  out[2] = 0xBD;
}

inline void PutPair(unsigned high, unsigned low, std::uint8_t* out) {
  const unsigned c = 0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00);
  out[0] = static_cast<std::uint8_t>(0xF0 | c >> 18);
  out[1] = static_cast<std::uint8_t>(0x80 | (c >> 12 & 0x3F));
  out[2] = static_cast<std::uint8_t>(0x80 | (c >> 6 & 0x3F));
  out[3] = static_cast<std::uint8_t>(0x80 | (c & 0x3F));
}

const std::uint8_t* Find(const std::uint8_t* from, const std::uint8_t* end, std::uint8_t byte) {
  return static_cast<const std::uint8_t*>(std::memchr(from, byte, static_cast<std::size_t>(end - from)));
}

// One bit per byte of the 16 at `p` that is 0xED. Halves can come every
// three bytes, too often for a memchr call each.
inline unsigned EdMask16(const std::uint8_t* p) {
#if defined(__SSE2__) || defined(_M_X64)
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  return static_cast<unsigned>(
      _mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(0xED)))));
#else
  unsigned mask = 0;
  for (unsigned i = 0; i < 16; ++i) mask |= unsigned{p[i] == 0xED} << i;
  return mask;
#endif
}

// One bit per position i of the 16 at `p` where a high half is followed at
// once by a low one: p[i] = ED, p[i+1] = A0..AF, p[i+3] = ED, p[i+4] =
// B0..BF. Reads 20 bytes.
#if defined(__SSE2__) || defined(_M_X64)
inline unsigned PairStarts16(const std::uint8_t* p) {
  const auto load = [p](int k) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k)); };
  const __m128i ed = _mm_set1_epi8(static_cast<char>(0xED));
  const __m128i top = _mm_set1_epi8(static_cast<char>(0xF0));
  const __m128i hit = _mm_and_si128(
      _mm_and_si128(_mm_cmpeq_epi8(load(0), ed), _mm_cmpeq_epi8(load(3), ed)),
      _mm_and_si128(_mm_cmpeq_epi8(_mm_and_si128(load(1), top), _mm_set1_epi8(static_cast<char>(0xA0))),
                    _mm_cmpeq_epi8(_mm_and_si128(load(4), top), _mm_set1_epi8(static_cast<char>(0xB0)))));
  return static_cast<unsigned>(_mm_movemask_epi8(hit));
}
#endif

// Counts high halves followed at once by low ones; `high_at_end` carries a
// high half that ended the previous output.
std::uint64_t CountPairs(const std::uint8_t* p, std::size_t n, bool& high_at_end) {
  if (n == 0) return 0;
  std::uint64_t count = high_at_end && IsLowHalf(p) ? 1 : 0;
  high_at_end = n >= 3 && IsHighHalf(p + n - 3);
  // Most text has no half at all: one memchr says so.
  const std::uint8_t* first = Find(p, p + n, 0xED);
  if (first == nullptr) return count;
  std::size_t i = static_cast<std::size_t>(first - p);
#if defined(__SSE2__) || defined(_M_X64)
  for (; i + 20 <= n; i += 16) count += static_cast<unsigned>(std::popcount(PairStarts16(p + i)));
#endif
  for (; i + 6 <= n; ++i) count += IsHighHalf(p + i) && IsLowHalf(p + i + 3);
  return count;
}

// Copies `n` bytes from `src` to `dst`, joining pairs and replacing lone
// halves. A high half at the very end is copied as it is and reported in
// `hold` unless the input is over. `dst` has 16 bytes of room past `n`.
std::size_t JoinPairs(const std::uint8_t* src, std::size_t n, std::uint8_t* dst, bool final,
                      TextStats& stats, std::size_t& hold) {
  std::uint8_t* w = dst;
  const std::uint8_t* r = src;
  const std::uint8_t* const end = src + n;
  // The sequence at `r` starts with ED, which is only ever a lead byte: a
  // whole three-byte sequence is there.
  const auto take = [&] {
    if (IsHighHalf(r) && end - r >= 6 && IsLowHalf(r + 3)) {
      PutPair(HalfValue(r), HalfValue(r + 3), w);
      w += 4;
      r += 6;
      ++stats.joined_pairs;
      return;
    }
    const bool wait = IsHighHalf(r) && end - r == 3 && !final;
    if (wait || !(IsHighHalf(r) || IsLowHalf(r))) {
      std::memcpy(w, r, 3);
      if (wait) hold = 3;
    } else {
      PutReplacement(w);
      ++stats.replaced_halves;
    }
    w += 3;
    r += 3;
  };
  for (const std::uint8_t* q; (q = Find(r, end, 0xED)) != nullptr;) {
    std::memcpy(w, r, static_cast<std::size_t>(q - r));
    w += q - r;
    r = q;
    take();
    // Close together, sixteen bytes at a time: copied whole, of which the
    // bytes before the first ED count.
    for (unsigned m; end - r >= 16 && (m = EdMask16(r)) != 0;) {
      std::memcpy(w, r, 16);
      const auto k = std::countr_zero(m);
      w += k;
      r += k;
      take();
    }
  }
  std::memcpy(w, r, static_cast<std::size_t>(end - r));
  return static_cast<std::size_t>(w - dst) + static_cast<std::size_t>(end - r);
}

// Drops each CR that an LF follows. A CR at the very end is kept and
// reported in `hold` unless the input is over.
std::size_t DropCrBeforeLf(std::uint8_t* p, std::size_t n, bool final, std::size_t& hold) {
  std::uint8_t* w = p;
  const std::uint8_t* r = p;
  const std::uint8_t* const end = p + n;
  for (const std::uint8_t* q; r < end && (q = Find(r, end, 0x0D)) != nullptr;) {
    std::memmove(w, r, static_cast<std::size_t>(q - r));
    w += q - r;
    r = q + 1;
    if (r < end && *r == 0x0A) continue;  // the CR goes; the LF is copied next
    *w++ = 0x0D;
    if (r == end && !final) hold = 1;
  }
  std::memmove(w, r, static_cast<std::size_t>(end - r));
  return static_cast<std::size_t>(w - p) + static_cast<std::size_t>(end - r);
}

}  // namespace

TextStats& TextStats::operator+=(const TextStats& other) {
  split_pairs += other.split_pairs;
  joined_pairs += other.joined_pairs;
  replaced_halves += other.replaced_halves;
  odd_byte_dropped = odd_byte_dropped || other.odd_byte_dropped;
  invalid_cp932 += other.invalid_cp932;
  invalid_euc_jp += other.invalid_euc_jp;
  invalid_iso2022jp += other.invalid_iso2022jp;
  return *this;
}

std::size_t ConvertUtf16Reference(const std::uint8_t* in, std::size_t pairs, ByteOrder& order,
                                  std::uint8_t* out, TextStats* stats) {
  TextStats local;
  TextStats& s = stats ? *stats : local;
  std::uint8_t* const start = out;
  unsigned high = 0;  // a high half waiting for its partner
  const auto replace = [&] {
    PutReplacement(out);
    out += 3;
    ++s.replaced_halves;
  };
  for (std::size_t i = 0; i < pairs; ++i) {
    unsigned unit;
    if (!ReadPair(in + 2 * i, order, unit)) continue;
    if (high != 0) {
      if (unit >= 0xDC00 && unit <= 0xDFFF) {
        PutPair(high, unit, out);
        out += 4;
        ++s.joined_pairs;
        high = 0;
        continue;
      }
      replace();
      high = 0;
    }
    if (unit >= 0xD800 && unit <= 0xDBFF)
      high = unit;
    else if (unit >= 0xDC00 && unit <= 0xDFFF)
      replace();
    else
      PutUnit(unit, out);
  }
  if (high != 0) replace();
  return static_cast<std::size_t>(out - start);
}

Ucs2ToUtf8Stream::Ucs2ToUtf8Stream(const TextOptions& options)
    : options_(options), order_(options.order) {
  if (options_.bom) {
    held_[0] = 0xEF;
    held_[1] = 0xBB;
    held_[2] = 0xBF;
    held_size_ = 3;
  }
}

std::size_t Ucs2ToUtf8Stream::Post(std::uint8_t* out, std::size_t size, bool final) {
  std::size_t hold = 0;
  if (!options_.utf16) {
    stats_.split_pairs += CountPairs(out, size, high_at_end_);
  } else if (const std::uint8_t* first = Find(out, out + size, 0xED)) {
    // From the first half on (most text has none), the bytes move to a
    // buffer of their own and come back with their pairs joined.
    const auto at = static_cast<std::size_t>(first - out);
    const std::size_t rest = size - at;
    if (scratch_.size() < rest) scratch_.resize(rest);
    std::memcpy(scratch_.data(), first, rest);
    size = at + JoinPairs(scratch_.data(), rest, out + at, final, stats_, hold);
  }
  if (options_.lf) size = DropCrBeforeLf(out, size, final, hold);
  std::memcpy(held_, out + size - hold, hold);
  held_size_ = hold;
  return size - hold;
}

std::size_t Ucs2ToUtf8Stream::Feed(const std::uint8_t* data, std::size_t size,
                                   std::uint8_t* out) {
  if (size == 0) return 0;
  std::size_t written = held_size_;
  std::memcpy(out, held_, held_size_);
  held_size_ = 0;
  if (has_pending_) {
    const std::uint8_t pair[2] = {pending_, data[0]};
    written += ConvertPairs(pair, 1, order_, out + written);
    has_pending_ = false;
    ++data;
    --size;
  }
  written += ConvertPairs(data, size / 2, order_, out + written);
  if (size % 2 != 0) {
    pending_ = data[size - 1];
    has_pending_ = true;
  }
  return Post(out, written, false);
}

std::size_t Ucs2ToUtf8Stream::Finish(std::uint8_t* out) {
  stats_.odd_byte_dropped = has_pending_;
  const std::size_t size = held_size_;
  std::memcpy(out, held_, size);
  held_size_ = 0;
  return Post(out, size, true);
}

std::size_t Utf8SequenceLength(const std::uint8_t* p, std::size_t left) {
  const std::uint8_t b = p[0];
  if (b < 0x80) return 1;
  // The length of the sequence and the range its second byte must fall in.
  std::size_t length;
  std::uint8_t low = 0x80, high = 0xBF;
  if (b >= 0xC2 && b <= 0xDF) length = 2;
  else if (b == 0xE0) length = 3, low = 0xA0;
  else if (b == 0xED) length = 3, high = 0x9F;
  else if (b >= 0xE1 && b <= 0xEF) length = 3;
  else if (b == 0xF0) length = 4, low = 0x90;
  else if (b >= 0xF1 && b <= 0xF3) length = 4;
  else if (b == 0xF4) length = 4, high = 0x8F;
  else return 0;
  for (std::size_t k = 1; k < length; ++k) {
    if (k >= left) return kUtf8Truncated;
    const std::uint8_t c = p[k];
    if (k == 1 ? (c < low || c > high) : (c < 0x80 || c > 0xBF)) return 0;
  }
  return length;
}

}  // namespace sorane
