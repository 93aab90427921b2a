// SPDX-License-Identifier: MIT
#include "eight_bit_text.h"

#include <algorithm>
#include <cstring>

namespace sorane::detail {

// Judges a sample of bytes by walking it one character at a time. The length functions give the
// size of the character at `p`, and the Japanese verdicts count a bad or cut-off character as a
// single byte, so that the walk still moves on. Those verdicts then weigh the counts of kana,
// double-byte characters and oddities against each other. The length functions read `p[0]` before
// looking at `left`, so they need at least one byte.
std::size_t OwnUtf8Length(const std::uint8_t* p, std::size_t left) {
  if (p[0] != 0xED) return Utf8SequenceLength(p, left);
  // Any continuation byte will do after 0xED, so ED A0 80 has length 3 here; ED A0 at the end of
  // the sample is truncated, and ED 41 is invalid.
  for (std::size_t k = 1; k < 3; ++k) {
    if (k >= left) return kUtf8Truncated;
    if (p[k] < 0x80 || p[k] > 0xBF) return 0;
  }
  return 3;
}

std::size_t EucJpLength(const std::uint8_t* p, std::size_t left) {
  const std::uint8_t b = p[0];
  if (b < 0x80) return 1;
  std::size_t length;
  if (In(b, 0xA1, 0xFE)) length = 2;
  else if (b == 0x8E) length = 2;  // half-width kana
  else if (b == 0x8F) length = 3;  // JIS X 0212
  else return 0;
  // The bytes that are there are judged before the end is noticed: 8F A1 at the end is truncated,
  // but 8F 41 is invalid.
  for (std::size_t k = 1; k < length; ++k) {
    if (k >= left) return kUtf8Truncated;
    if (!(b == 0x8E ? In(p[k], 0xA1, 0xDF) : In(p[k], 0xA1, 0xFE))) return 0;
  }
  return length;
}

namespace {

// Whether an EUC-JP double-byte code is a character of JIS X 0208 (with
// NEC's row 13 and the IBM extension at 0xF9..0xFC): Thai, Chinese and
// Korean text read as EUC-JP falls into its empty rows now and then.
bool EucJpAssigned(std::uint8_t lead, std::uint8_t trail) {
  switch (lead) {
    case 0xA1: case 0xAD: return true;
    case 0xA2: return In(trail, 0xA1, 0xAE) || In(trail, 0xBA, 0xC1) || In(trail, 0xCA, 0xD0) ||
                      In(trail, 0xDC, 0xEA) || In(trail, 0xF2, 0xF9) || trail == 0xFE;
    case 0xA3: return In(trail, 0xB0, 0xB9) || In(trail, 0xC1, 0xDA) || In(trail, 0xE1, 0xFA);
    // An upper bound is enough here and in the rows like it, since EucJpLength has already refused
    // trail bytes below 0xA1.
    case 0xA4: return trail <= 0xF3;
    case 0xA5: return trail <= 0xF6;
    case 0xA6: return In(trail, 0xA1, 0xB8) || In(trail, 0xC1, 0xD8);
    case 0xA7: return In(trail, 0xA1, 0xC1) || In(trail, 0xD1, 0xF1);
    case 0xA8: return trail <= 0xC0;
    case 0xCF: return trail <= 0xD3;
    case 0xF4: return trail <= 0xA6;
    default: return In(lead, 0xB0, 0xF3) || In(lead, 0xF9, 0xFC);
  }
}

}  // namespace

bool EucLooksJapanese(const std::uint8_t* data, std::size_t size) {
  std::size_t doubles = 0, kana = 0, other_kana = 0, own = 0;
  std::uint8_t first[2] = {};  // the first kana's cell
  for (std::size_t i = 0; i < size;) {
    std::size_t length = EucJpLength(data + i, size - i);
    if (length == 0 || length == kUtf8Truncated) length = 1;
    own += length > 1 && (data[i] == 0x8E || data[i] == 0x8F);
    if (length == 2 && data[i] != 0x8E) {
      ++doubles;
      if (!EucJpAssigned(data[i], data[i + 1])) return false;
      if (data[i] == 0xA4 || data[i] == 0xA5) {
        // The first kana is copied before the comparison below, so it never counts as different
        // from itself.
        if (kana++ == 0) std::memcpy(first, data + i, 2);
        other_kana += std::memcmp(first, data + i, 2) != 0;
      }
    }
    i += length;
  }
  if (own > 0) return true;
  // At least one double-byte character in ten must be kana. If they are all the same kana, they
  // must also make up half of the characters: three alike among six pass, among seven they do not.
  return 10 * kana >= doubles && kana > 0 && (other_kana > 0 || doubles <= 2 * kana);
}

std::size_t ShiftJisLength(const std::uint8_t* p, std::size_t left) {
  const std::uint8_t b = p[0];
  if (b < 0x80 || In(b, 0xA1, 0xDF)) return 1;  // ASCII, half-width kana
  if (!(In(b, 0x81, 0x9F) || In(b, 0xE0, 0xFC))) return 0;
  if (left < 2) return kUtf8Truncated;
  const std::uint8_t t = p[1];
  // A second byte may be an ASCII value such as 0x41, so characters are found reliably only by
  // stepping from a known boundary.
  return In(t, 0x40, 0x7E) || In(t, 0x80, 0xFC) ? 2 : 0;
}

namespace {

// Hiragana (0x829F..0x82F1) and katakana (0x8340..0x8396).
bool ShiftJisKanaAt(const std::uint8_t* p) {
  // Reads `p[1]`, so callers ask only once ShiftJisLength has returned 2.
  return (p[0] == 0x82 && In(p[1], 0x9F, 0xF1)) || (p[0] == 0x83 && In(p[1], 0x40, 0x96));
}

bool AsciiLetter(std::uint8_t b) { return In(b, 'A', 'Z') || In(b, 'a', 'z'); }

}  // namespace

std::size_t ShiftJisKana(const std::uint8_t* data, std::size_t size) {
  std::size_t kana = 0;
  for (std::size_t i = 0; i < size;) {
    std::size_t length = ShiftJisLength(data + i, size - i);
    if (length == 0 || length == kUtf8Truncated) length = 1;
    if (length == 2) kana += ShiftJisKanaAt(data + i);
    i += length;
  }
  return kana;
}

bool NearlyUtf8(const std::uint8_t* data, std::size_t size, bool complete) {
  std::size_t multi = 0, invalid = 0;
  for (std::size_t i = 0; i < size;) {
    std::size_t length = Utf8SequenceLength(data + i, size - i);
    if (length == kUtf8Truncated) {
      // `complete` adds 0 or 1: a character cut off by the end of a partial sample is no evidence
      // either way.
      multi += complete;  // cut off at the file's end
      invalid += complete;
      break;
    }
    if (length == 0) {
      ++invalid;
      length = 1;
    }
    multi += length > 1;
    // Controls (UCS-2's high bytes of the small alphabets) are no text.
    if (length == 1 && data[i] < 0x20 && data[i] != '\t' && data[i] != '\n' && data[i] != '\r')
      return false;
    i += length;
  }
  // One bad sequence is forgiven beside a single multi-byte character; two need at least 40 of
  // them.
  return multi > 0 && invalid > 0 && (invalid == 1 || invalid * 20 <= multi);
}

bool ShiftJisLooksJapanese(const std::uint8_t* data, std::size_t size) {
  std::size_t doubles = 0, kana = 0, half = 0, in_words = 0, empty = 0;
  bool after_letter = false;  // the character before is an ASCII letter
  bool after_ascii = false;   // the character before is ASCII
  for (std::size_t i = 0; i < size;) {
    std::size_t length = ShiftJisLength(data + i, size - i);
    if (length == 0 || length == kUtf8Truncated) length = 1;
    if (length == 2) {
      const std::uint8_t lead = data[i];
      ++doubles;
      empty += lead == 0x85 || lead == 0x86 || lead == 0xEB || lead == 0xEC || In(lead, 0xEF, 0xF9);
      kana += ShiftJisKanaAt(data + i);
      // Between letters, or a letter itself beside ASCII: a Latin letter
      // and the one after it.
      const bool before = after_letter, after = i + 2 < size && AsciiLetter(data[i + 2]);
      const bool beside_ascii = after_ascii || (i + 2 < size && data[i + 2] < 0x80);
      // In the bytes 64 E9 6A, E9 6A reads as one double-byte character, but it follows a letter
      // and its second byte is the letter j, so it counts as part of a Latin word. Kana are
      // exempt, as their second bytes can be letters too.
      in_words += !ShiftJisKanaAt(data + i) &&
                  ((before && after) || (AsciiLetter(data[i + 1]) && beside_ascii));
    } else {
      half += data[i] >= 0xA1;
    }
    // Set only after the tests above, which need to know about the character before this one.
    after_letter = length == 1 && AsciiLetter(data[i]);
    after_ascii = length == 1 && data[i] < 0x80;
    i += length;
  }
  // Half-width kana alone are not enough, and returning here also keeps the ratios below from
  // passing on zero counts.
  if (doubles == 0) return false;
  // A bad byte or two is a user's file; more, another encoding.
  if (3 * in_words > doubles || 4 * empty > doubles) return false;
  // Kanji without kana pass only when no single byte from 0xA1 up was met.
  return kana > 0 || half == 0;
}

bool PlainAscii(const std::uint8_t* data, std::size_t size) {
  return std::all_of(data, data + size, [](std::uint8_t b) {
    return In(b, 0x20, 0x7E) || b == '\t' || b == '\n' || b == '\r' || b == '\f';
  });
}

bool LooksIso2022Jp(const std::uint8_t* data, std::size_t size) {
  if (std::any_of(data, data + size, [](std::uint8_t b) { return b >= 0x80; })) return false;
  // Adding to `i` rather than subtracting from `size` keeps samples shorter than three bytes from
  // wrapping round.
  for (std::size_t i = 0; i + 2 < size; ++i)
    if (data[i] == 0x1B && data[i + 1] == '$' &&
        (data[i + 2] == 'B' || data[i + 2] == '@' || data[i + 2] == '('))
      return true;
    else if (data[i] == 0x1B && data[i + 1] == '(' && (data[i + 2] == 'I' || data[i + 2] == 'J'))
      return true;
  return false;
}

}  // namespace sorane::detail
