// SPDX-License-Identifier: MIT
#include "japanese.h"

#include <array>
#include <cstring>

namespace sorane {

namespace {

using detail::kLeadByte;
using detail::kNoCharacter;

// One character read: its length in bytes and its code point, or a length of
// 0 when the bytes there end before it does.
struct Step {
  std::size_t length;
  unsigned code;
};

inline bool Row(std::uint8_t b) { return b >= 0xA1 && b <= 0xFE; }

// After a lead byte whose sequence is no character, the byte after it is
// read anew when it can begin one (an ASCII byte, a lead, a single-byte
// character), so one stray byte costs one U+FFFD and nothing after it; a
// byte that begins nothing goes into the U+FFFD.
template <const std::uint16_t (&Single)[256]>
inline Step Bad(std::uint8_t next) {
  return {Single[next] == kNoCharacter ? 2u : 1u, kNoCharacter};
}

inline Step Cp932Step(const std::uint8_t* p, std::size_t left) {
  const std::uint8_t b = p[0];
  const unsigned single = detail::kCp932Single[b];
  if (single != kLeadByte) return {1, single};
  if (left < 2) return {0, 0};
  const std::uint8_t t = p[1];
  const unsigned code = t >= 0x40 ? detail::kCp932Double[(b - 0x80) * 192 + (t - 0x40)]
                                  : unsigned{kNoCharacter};
  if (code == kNoCharacter) return Bad<detail::kCp932Single>(t);
  return {2, code};
}

inline Step EucJpStep(const std::uint8_t* p, std::size_t left) {
  const std::uint8_t b = p[0];
  const unsigned single = detail::kEucJpSingle[b];
  if (single != kLeadByte) return {1, single};
  if (left < 2) return {0, 0};
  const std::uint8_t t = p[1];
  unsigned code = kNoCharacter;
  if (b == 0x8E) {
    if (Row(t)) code = detail::kEucJpKana[t - 0xA1];
  } else if (b == 0x8F) {
    if (!Row(t)) return Bad<detail::kEucJpSingle>(t);
    if (left < 3) return {0, 0};
    const std::uint8_t u = p[2];
    if (Row(u)) code = detail::kEucJpTriple[(t - 0xA1) * 94 + (u - 0xA1)];
    // Else the second byte, a lead, begins the next try.
    return code == kNoCharacter ? Step{1, kNoCharacter} : Step{3, code};
  } else if (b != 0xA0 && Row(t)) {
    code = detail::kEucJpDouble[(b - 0xA1) * 94 + (t - 0xA1)];
  }
  if (code == kNoCharacter) return Bad<detail::kEucJpSingle>(t);
  return {2, code};
}

inline void Put(unsigned code, std::uint8_t*& out) {
  if (code < 0x80) {
    *out++ = static_cast<std::uint8_t>(code);
  } else if (code < 0x800) {
    out[0] = static_cast<std::uint8_t>(0xC0 | code >> 6);
    out[1] = static_cast<std::uint8_t>(0x80 | (code & 0x3F));
    out += 2;
  } else {
    out[0] = static_cast<std::uint8_t>(0xE0 | code >> 12);
    out[1] = static_cast<std::uint8_t>(0x80 | (code >> 6 & 0x3F));
    out[2] = static_cast<std::uint8_t>(0x80 | (code & 0x3F));
    out += 3;
  }
}

// The UTF-8 of a table's codes, ready to be stored four bytes at once: the
// bytes, then their count in the fourth; a count of 0 for no character. Most
// Japanese text is double-byte characters, and one store and one lookup
// each is what makes the decoding faster than iconv's.
using Packed = std::array<std::uint8_t, 4>;

template <std::size_t N>
std::array<Packed, N> PackTable(const std::uint16_t (&codes)[N]) {
  std::array<Packed, N> packed{};
  for (std::size_t i = 0; i < N; ++i) {
    if (codes[i] == kNoCharacter || codes[i] == kLeadByte) continue;
    std::uint8_t* o = packed[i].data();
    Put(codes[i], o);
    packed[i][3] = static_cast<std::uint8_t>(o - packed[i].data());
  }
  return packed;
}

// The pair at `p` (both bytes there), when it is a character of the table
// that takes most pairs; else nullptr, and the step reads it.
struct Cp932Pairs {
  static const Packed* Find(std::uint8_t lead, std::uint8_t trail) {
    static const std::array<Packed, 128 * 192> table = PackTable(detail::kCp932Double);
    if (trail < 0x40) return nullptr;
    const Packed& packed = table[(lead - 0x80) * 192 + (trail - 0x40)];
    return packed[3] ? &packed : nullptr;
  }
};
struct EucJpPairs {
  static const Packed* Find(std::uint8_t lead, std::uint8_t trail) {
    static const std::array<Packed, 94 * 94> table = PackTable(detail::kEucJpDouble);
    if (!Row(lead) || !Row(trail)) return nullptr;
    const Packed& packed = table[(lead - 0xA1) * 94 + (trail - 0xA1)];
    return packed[3] ? &packed : nullptr;
  }
};

// Decodes from `in` until `end` or a character cut off by it (left in
// `in`); returns the end of the output, which may have been written up to
// two bytes past it (the stores of packed characters).
template <Step (*StepAt)(const std::uint8_t*, std::size_t), typename Pairs>
std::uint8_t* DecodeRun(const std::uint8_t*& in, const std::uint8_t* end, std::uint8_t* out,
                        std::uint64_t& invalid) {
  const std::uint8_t* p = in;
  while (p != end) {
    // ASCII goes eight bytes at a time: most lines have runs of it.
    if (end - p >= 8) {
      std::uint64_t word;
      std::memcpy(&word, p, 8);
      if ((word & 0x8080808080808080u) == 0) {
        std::memcpy(out, &word, 8);
        p += 8;
        out += 8;
        continue;
      }
    }
    if (*p < 0x80) {
      *out++ = *p++;
      continue;
    }
    if (end - p >= 2) {
      if (const Packed* packed = Pairs::Find(p[0], p[1])) {
        std::memcpy(out, packed->data(), 4);
        out += (*packed)[3];
        p += 2;
        continue;
      }
    }
    const Step step = StepAt(p, static_cast<std::size_t>(end - p));
    if (step.length == 0) break;
    invalid += step.code == kNoCharacter;
    Put(step.code, out);
    p += step.length;
  }
  in = p;
  return out;
}

// ISO-2022-JP's sets, as its escape sequences designate them.
enum JisSet : std::uint8_t { kAscii, kRoman, kKana, kX0208, kX0212 };

// The set the escape sequence `p` of `length` bytes designates, or -1.
int Designated(const std::uint8_t* p, std::size_t length) {
  const struct {
    const char* bytes;
    JisSet set;
  } escapes[] = {{"\x1b(B", kAscii}, {"\x1b(J", kRoman},  {"\x1b(I", kKana},
                 {"\x1b$@", kX0208}, {"\x1b$B", kX0208}, {"\x1b$(D", kX0212}};
  for (const auto& e : escapes)
    if (std::strlen(e.bytes) == length && std::memcmp(e.bytes, p, length) == 0) return e.set;
  return -1;
}

// Decodes ISO-2022-JP from `in` until `end` or a sequence cut off by it
// (left in `in`), in the set `set` designates and leaves designated.
std::uint8_t* DecodeJis(const std::uint8_t*& in, const std::uint8_t* end, std::uint8_t* out,
                        std::uint8_t& set, std::uint64_t& invalid) {
  const auto bad = [&] {
    ++invalid;
    Put(kNoCharacter, out);
  };
  const std::uint8_t* p = in;
  while (p != end) {
    const std::uint8_t b = *p;
    if (b == 0x1B) {
      // ESC, up to two intermediate bytes (0x20-0x2F), then a final byte
      // (0x30-0x7E); cut short by anything else, what came is one U+FFFD.
      std::size_t i = 1;
      while (i < 3 && p + i != end && p[i] >= 0x20 && p[i] <= 0x2F) ++i;
      if (p + i == end) break;
      if (p[i] >= 0x30 && p[i] <= 0x7E) {
        const int designated = Designated(p, i + 1);
        if (designated < 0)
          bad();
        else
          set = static_cast<std::uint8_t>(designated);
        p += i + 1;
      } else {
        bad();
        p += i;
      }
      continue;
    }
    if (b >= 0x80) {
      bad();
      ++p;
      continue;
    }
    if (b < 0x21 || b == 0x7F || set == kAscii) {  // controls read so in every set
      *out++ = b;
      ++p;
      continue;
    }
    if (set == kRoman) {
      Put(b == 0x5C ? 0xA5 : b == 0x7E ? 0x203E : unsigned{b}, out);
      ++p;
      continue;
    }
    if (set == kKana) {
      if (b <= 0x5F)
        Put(0xFF40u + b, out);  // 0x21-0x5F: U+FF61-U+FF9F
      else
        bad();
      ++p;
      continue;
    }
    if (end - p < 2) break;
    const std::uint8_t t = p[1];
    if (t < 0x21 || t > 0x7E) {  // the second byte is read anew
      bad();
      ++p;
      continue;
    }
    const std::uint16_t* const table = set == kX0208 ? detail::kIso2022JpX0208 : detail::kIso2022JpX0212;
    const unsigned code = table[(b - 0x21) * 94 + (t - 0x21)];
    if (code == kNoCharacter)
      bad();
    else
      Put(code, out);
    p += 2;
  }
  in = p;
  return out;
}

// CR LF becomes LF in place; returns the new size.
std::size_t DropCrBeforeLf(std::uint8_t* out, std::size_t size) {
  auto* cr = static_cast<std::uint8_t*>(std::memchr(out, '\r', size));
  if (!cr) return size;
  std::uint8_t* w = cr;
  const std::uint8_t* const end = out + size;
  for (const std::uint8_t* r = cr; r != end; ++r) {
    if (*r == '\r' && r + 1 != end && r[1] == '\n') continue;
    *w++ = *r;
  }
  return static_cast<std::size_t>(w - out);
}

}  // namespace

JapaneseToUtf8Stream::JapaneseToUtf8Stream(JapaneseEncoding encoding, const TextOptions& options)
    : encoding_(encoding), options_(options), bom_due_(options.bom) {}

std::size_t JapaneseToUtf8Stream::Decode(const std::uint8_t* data, std::size_t size, bool final,
                                         std::uint8_t* out, std::size_t& used) {
  const std::uint8_t* p = data;
  const std::uint8_t* const end = data + size;
  std::uint8_t* o = out;
  std::uint64_t& invalid = encoding_ == JapaneseEncoding::Cp932 ? stats_.invalid_cp932
                           : encoding_ == JapaneseEncoding::EucJp ? stats_.invalid_euc_jp
                                                                  : stats_.invalid_iso2022jp;
  switch (encoding_) {
    case JapaneseEncoding::Cp932: o = DecodeRun<Cp932Step, Cp932Pairs>(p, end, o, invalid); break;
    case JapaneseEncoding::EucJp: o = DecodeRun<EucJpStep, EucJpPairs>(p, end, o, invalid); break;
    case JapaneseEncoding::Iso2022Jp: o = DecodeJis(p, end, o, jis_set_, invalid); break;
  }
  if (final && p != end) {  // a character the input ends inside
    ++invalid;
    Put(kNoCharacter, o);
    p = end;
  }
  used = static_cast<std::size_t>(p - data);
  return static_cast<std::size_t>(o - out);
}

std::size_t JapaneseToUtf8Stream::Post(std::uint8_t* out, std::size_t size, bool final) {
  if (!options_.lf) return size;
  size = DropCrBeforeLf(out, size);
  // A CR at the end waits for the next piece to show whether LF follows.
  if (!final && size > 0 && out[size - 1] == '\r') {
    cr_held_ = true;
    --size;
  }
  return size;
}

std::size_t JapaneseToUtf8Stream::HeldBack(std::uint8_t* out) {
  std::size_t n = 0;
  if (bom_due_) {
    out[n++] = 0xEF;
    out[n++] = 0xBB;
    out[n++] = 0xBF;
    bom_due_ = false;
  }
  if (cr_held_) {
    out[n++] = '\r';
    cr_held_ = false;
  }
  return n;
}

std::size_t JapaneseToUtf8Stream::Feed(const std::uint8_t* data, std::size_t size,
                                       std::uint8_t* out) {
  if (size == 0) return 0;
  std::size_t n = HeldBack(out);
  std::size_t used = 0;
  if (pending_size_ > 0) {
    // The character cut off last time, finished by the first bytes of this
    // piece (a character is three bytes at most).
    std::uint8_t joined[kPendingMax + 3];
    const std::size_t take = size < 3 ? size : 3;
    std::memcpy(joined, pending_, pending_size_);
    std::memcpy(joined + pending_size_, data, take);
    const std::size_t k = pending_size_ + take;
    n += Decode(joined, k, false, out + n, used);
    if (used < pending_size_) {  // still cut off: this piece was all taken
      pending_size_ = k - used;
      std::memmove(pending_, joined + used, pending_size_);
      return Post(out, n, false);
    }
    data += used - pending_size_;
    size -= used - pending_size_;
    pending_size_ = 0;
  }
  n += Decode(data, size, false, out + n, used);
  pending_size_ = size - used;
  std::memcpy(pending_, data + used, pending_size_);
  return Post(out, n, false);
}

std::size_t JapaneseToUtf8Stream::Finish(std::uint8_t* out) {
  std::size_t n = HeldBack(out);
  std::size_t used = 0;
  n += Decode(pending_, pending_size_, true, out + n, used);
  pending_size_ = 0;
  return Post(out, n, true);
}

}  // namespace sorane
