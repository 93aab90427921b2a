// SPDX-License-Identifier: MIT
#include "text_guess.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

#include "convert.h"
#include "file_io.h"

namespace sorane {

namespace {

// Whether the whole sample reads as valid text in one encoding; `doubles`
// counts its multi-byte characters. `step` gives the length of the character
// at `p` (0: invalid, kUtf8Truncated: cut off by the end of `left` bytes).
template <typename Step>
bool ValidText(const std::uint8_t* data, std::size_t size, bool complete, Step step,
               std::size_t& doubles) {
  doubles = 0;
  for (std::size_t i = 0; i < size;) {
    const std::size_t length = step(data + i, size - i);
    if (length == kUtf8Truncated) return !complete;  // cut off by the sample's end
    if (length == 0) return false;
    if (length > 1) ++doubles;
    i += length;
  }
  return true;
}

// UTF-8 as the conversion writes it: without --utf16 each half of a pair,
// and a lone half, is a three-byte sequence of its own (ED A0..BF xx),
// which strict UTF-8 refuses. A file of ours must still read as converted.
std::size_t OwnUtf8Length(const std::uint8_t* p, std::size_t left) {
  if (p[0] != 0xED) return Utf8SequenceLength(p, left);
  for (std::size_t k = 1; k < 3; ++k) {
    if (k >= left) return kUtf8Truncated;
    if (p[k] < 0x80 || p[k] > 0xBF) return 0;
  }
  return 3;
}

constexpr bool In(std::uint8_t b, unsigned low, unsigned high) { return b >= low && b <= high; }

std::size_t EucJpLength(const std::uint8_t* p, std::size_t left) {
  const std::uint8_t b = p[0];
  if (b < 0x80) return 1;
  std::size_t length;
  if (In(b, 0xA1, 0xFE)) length = 2;
  else if (b == 0x8E) length = 2;  // half-width kana
  else if (b == 0x8F) length = 3;  // JIS X 0212
  else return 0;
  for (std::size_t k = 1; k < length; ++k) {
    if (k >= left) return kUtf8Truncated;
    if (!(b == 0x8E ? In(p[k], 0xA1, 0xDF) : In(p[k], 0xA1, 0xFE))) return 0;
  }
  return length;
}

// Whether an EUC-JP double-byte code is a character of JIS X 0208 (with
// NEC's row 13 and the IBM extension at 0xF9..0xFC): Thai, Chinese and
// Korean text read as EUC-JP falls into its empty rows now and then.
bool EucJpAssigned(std::uint8_t lead, std::uint8_t trail) {
  switch (lead) {
    case 0xA1: case 0xAD: return true;
    case 0xA2: return In(trail, 0xA1, 0xAE) || In(trail, 0xBA, 0xC1) || In(trail, 0xCA, 0xD0) ||
                      In(trail, 0xDC, 0xEA) || In(trail, 0xF2, 0xF9) || trail == 0xFE;
    case 0xA3: return In(trail, 0xB0, 0xB9) || In(trail, 0xC1, 0xDA) || In(trail, 0xE1, 0xFA);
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

// EUC-KR and GB2312 share EUC-JP's bytes; Japanese text tells itself by
// its kana (rows 4 and 5), which Chinese text hardly uses, or by half-width
// kana and JIS X 0212 (0x8E, 0x8F), which the others do not have. Korean
// text's jamo sit in row 4 too, and come one repeated (ㅋㅋㅋ) among syllables.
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
        if (kana++ == 0) std::memcpy(first, data + i, 2);
        other_kana += std::memcmp(first, data + i, 2) != 0;
      }
    }
    i += length;
  }
  if (own > 0) return true;
  return 10 * kana >= doubles && kana > 0 && (other_kana > 0 || doubles <= 2 * kana);
}

std::size_t ShiftJisLength(const std::uint8_t* p, std::size_t left) {
  const std::uint8_t b = p[0];
  if (b < 0x80 || In(b, 0xA1, 0xDF)) return 1;  // ASCII, half-width kana
  if (!(In(b, 0x81, 0x9F) || In(b, 0xE0, 0xFC))) return 0;
  if (left < 2) return kUtf8Truncated;
  const std::uint8_t t = p[1];
  return In(t, 0x40, 0x7E) || In(t, 0x80, 0xFC) ? 2 : 0;
}

// Hiragana (0x829F..0x82F1) and katakana (0x8340..0x8396).
bool ShiftJisKanaAt(const std::uint8_t* p) {
  return (p[0] == 0x82 && In(p[1], 0x9F, 0xF1)) || (p[0] == 0x83 && In(p[1], 0x40, 0x96));
}

// Shift_JIS kana: Japanese text is full of
// them, and Chinese or Korean text in other encodings, or UCS-2, is not.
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

// UTF-8 cut off in its last character, or with a stray byte or two: not
// the conversion's output, nor UCS-2.
bool NearlyUtf8(const std::uint8_t* data, std::size_t size, bool complete) {
  std::size_t multi = 0, invalid = 0;
  for (std::size_t i = 0; i < size;) {
    std::size_t length = Utf8SequenceLength(data + i, size - i);
    if (length == kUtf8Truncated) {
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
  return multi > 0 && invalid > 0 && (invalid == 1 || invalid * 20 <= multi);
}

bool AsciiLetter(std::uint8_t b) { return In(b, 'A', 'Z') || In(b, 'a', 'z'); }

// Valid Shift_JIS is not yet Japanese: Big5, GBK and EUC-KR read as
// Shift_JIS turn into half-width katakana without any other kana, and
// Latin letters with accents (or Windows' quotes) into double-byte
// characters whose second byte is a letter of the word around them.
// Japanese text shows kana, or kanji among themselves, and hardly a lead
// byte that CP932 leaves empty (0x85, 0x86, 0xEB, 0xEC, 0xEF, user-defined
// 0xF0..0xF9), where Latin-1's ë, ï, ñ, ó, ö, ø fall.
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
      in_words += !ShiftJisKanaAt(data + i) &&
                  ((before && after) || (AsciiLetter(data[i + 1]) && beside_ascii));
    } else {
      half += data[i] >= 0xA1;
    }
    after_letter = length == 1 && AsciiLetter(data[i]);
    after_ascii = length == 1 && data[i] < 0x80;
    i += length;
  }
  if (doubles == 0) return false;
  // A bad byte or two is a user's file; more, another encoding.
  if (3 * in_words > doubles || 4 * empty > doubles) return false;
  return kana > 0 || half == 0;
}

// Where the high byte of Japanese or Chinese UCS-2 text falls: kana and
// punctuation, ideographs, fullwidth forms.
bool CjkHigh(std::uint8_t b) { return b == 0x30 || b == 0xFF || In(b, 0x4E, 0x9F); }

// UCS-2 text without a zero byte is text without ASCII: Japanese or Chinese,
// whose high bytes (every second byte, at `high` = 1 in little-endian, 0 in
// big-endian order) nearly all fall where kana, kanji and fullwidth forms
// are, while its low bytes go anywhere. 8-bit text shows no such split
// between its odd and its even bytes. With `kana_only` (for text that is
// all printable ASCII), only the plainest sign counts: a run of hiragana,
// whose low bytes are letters there, not digits ("2030" is a year).
bool HighBytesLookLikeUcs2(const std::uint8_t* data, std::size_t size, int high, bool kana_only) {
  std::size_t cjk_high = 0, cjk_low = 0, kana_high = 0, kana_low = 0;
  const std::size_t pairs = size / 2;
  for (std::size_t i = 0; i < pairs; ++i) {
    const std::uint8_t h = data[2 * i + high], l = data[2 * i + 1 - high];
    cjk_high += CjkHigh(h);
    cjk_low += CjkHigh(l);
    kana_high += h == 0x30 && (!kana_only || l >= 0x41);
    kana_low += l == 0x30;
  }
  // Kana and punctuation alone: one high byte throughout.
  if (2 * kana_high >= pairs && 10 * kana_low < pairs) return true;
  if (kana_only) return false;
  return 10 * cjk_high >= 9 * pairs && cjk_high > cjk_low && 5 * (cjk_high - cjk_low) >= pairs;
}

// Printable ASCII and the usual white space only: what a converted English
// text is, and what UCS-2 ideographs only rarely look like.
bool PlainAscii(const std::uint8_t* data, std::size_t size) {
  return std::all_of(data, data + size, [](std::uint8_t b) {
    return In(b, 0x20, 0x7E) || b == '\t' || b == '\n' || b == '\r' || b == '\f';
  });
}

// ISO-2022-JP: 7-bit bytes, with escapes into JIS X 0208 or 0213, or into
// JIS X 0201's kana or Roman set.
bool LooksIso2022Jp(const std::uint8_t* data, std::size_t size) {
  if (std::any_of(data, data + size, [](std::uint8_t b) { return b >= 0x80; })) return false;
  for (std::size_t i = 0; i + 2 < size; ++i)
    if (data[i] == 0x1B && data[i + 1] == '$' &&
        (data[i + 2] == 'B' || data[i + 2] == '@' || data[i + 2] == '('))
      return true;
    else if (data[i] == 0x1B && data[i + 1] == '(' && (data[i + 2] == 'I' || data[i + 2] == 'J'))
      return true;
  return false;
}

// A unit no text holds: controls but for white space (U+0000 included), and
// U+FFFF.
bool ControlUnit(unsigned u) {
  if (u < 0x20) return u != 0x09 && u != 0x0A && u != 0x0C && u != 0x0D;
  return (u >= 0x7F && u <= 0x9F) || u == 0xFFFF;
}

// Every whole four-byte unit a character of the planes text uses, in one
// order, most of them text of the first plane.
bool LooksUtf32(const std::uint8_t* data, std::size_t size, bool complete, bool big) {
  const std::size_t units = size / 4;
  if (units < 2 || (complete && size % 4 != 0)) return false;
  std::size_t bmp = 0;
  for (std::size_t i = 0; i < units; ++i) {
    const std::uint8_t* b = data + 4 * i;
    const std::uint32_t v = big ? (std::uint32_t{b[0]} << 24 | b[1] << 16 | b[2] << 8 | b[3])
                                : (std::uint32_t{b[3]} << 24 | b[2] << 16 | b[1] << 8 | b[0]);
    const std::uint32_t plane = v >> 16;
    if (v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF) || (plane > 2 && plane < 14)) return false;
    bmp += plane == 0 && !ControlUnit(v);
  }
  return 2 * bmp >= units;
}

// What the units of a reading in one byte order look like as text. Real
// UCS-2 keeps to one script (a block or two, besides ASCII and punctuation);
// 8-bit text read as units lands in many blocks, among them private use,
// lone surrogate halves and scripts no text mixes.
enum class Block : std::uint8_t {
  Neutral,  // ASCII, Latin-1, punctuation and symbols, CJK punctuation, fullwidth forms
  Kana,     // U+3000..U+30FF, with CJK punctuation
  Cjk,      // ideographs and their radicals, compatibility ideographs
  Hangul,   // syllables and jamo
  Script,   // one of the small alphabets, told apart by the unit's high byte
  Rare,     // held by real text only now and then: historic scripts, Yi, presentation forms
  Bad,      // held by no text: controls, private use, noncharacters
};

constexpr Block BlockOf(unsigned u) {
  const unsigned h = u >> 8;
  if (u < 0x20) return u == 0x09 || u == 0x0A || u == 0x0C || u == 0x0D ? Block::Neutral : Block::Bad;
  if (u < 0x7F) return Block::Neutral;
  if (u < 0xA0) return Block::Bad;
  if (h == 0x00) return Block::Neutral;
  if (h <= 0x07 || (h >= 0x09 && h <= 0x10) || (h >= 0x12 && h <= 0x17) || h == 0x1E || h == 0x1F)
    return Block::Script;
  if (h == 0x11) return Block::Hangul;
  if (h == 0x20) return (u < 0x2060 || u == 0x20AC) ? Block::Neutral : Block::Rare;
  if (h >= 0x21 && h <= 0x26) return Block::Neutral;  // arrows, maths, enclosed, shapes
  if (h == 0x30) return Block::Kana;
  if (h >= 0x31 && h <= 0x33) return Block::Neutral;  // bopomofo, jamo, enclosed CJK
  if (h >= 0x4E && h <= 0x9F) return Block::Cjk;
  if (h >= 0xAC && h <= 0xD7) return u <= 0xD7A3 ? Block::Hangul : Block::Rare;
  if (h >= 0xE0 && h <= 0xF8) return Block::Bad;  // private use
  if (u >= 0xFFFE) return Block::Bad;
  if (h == 0xFF) return Block::Neutral;  // halfwidth and fullwidth forms
  if (h == 0xF9 || h == 0xFA) return Block::Cjk;
  return Block::Rare;  // 08, 18-1D, 27-2F, 34-4D, A0-AB, FB-FE
}

// Which of the small alphabets a unit of Block::Script is in: Latin and
// Greek each take blocks far apart; the others a high byte, or two next to
// each other (Ethiopic, Cyrillic's supplement), which Read adds up.
constexpr unsigned AlphabetOf(unsigned u) {
  const unsigned h = u >> 8;
  if (h == 0x01 || h == 0x02 || h == 0x1E || (u >= 0x0300 && u < 0x0370)) return 0x01;
  if (h == 0x1F) return 0x03;
  return h;
}

struct Reading {
  std::size_t units = 0;
  std::size_t bad = 0, rare = 0, zero_high = 0;
  std::size_t zero_low = 0;  // units U+xx00 but U+0000: ASCII read in the other order
  std::size_t kana = 0, cjk = 0, hangul = 0, script = 0;
  std::size_t script_top = 0;   // units of the most used small alphabet
  unsigned script_high = 0;     // its high byte
  std::size_t wide_top = 0;     // ideographs and syllables of the most used high byte
  std::size_t low_top = 0;      // letters of the most used low byte: read in the wrong
                                // order, one script's high byte
  std::size_t cjk_ascii_low = 0;  // ideographs whose low byte is printable ASCII
  std::size_t cjk_ascii = 0;      // ideographs both of whose bytes are
  std::size_t hangul_high_low = 0;  // syllables whose low byte is 0xA1 or above
};

// How much of the start the readings take: the units' look is plain long
// before that, and a large file's conversion waits for it.
constexpr std::size_t kReadingSize = 16 * 1024;

// Reads the whole units of `data` in one order, up to kReadingSize bytes;
// surrogate halves count as text only in order, high then low.
// BlockOf by the high byte alone, but for the high bytes whose units differ
// (kHighByteAlone): the loop below runs over every unit of the start, so a
// table, not a chain of tests, for the usual case.
constexpr Block kHighByteAlone = static_cast<Block>(0xFF);
constexpr std::array<Block, 0x100> kBlockByHigh = [] {
  std::array<Block, 0x100> table{};
  for (unsigned h = 0; h < 0x100; ++h)
    table[h] = h == 0x00 || h == 0x20 || h == 0xD7 || h == 0xFF ? kHighByteAlone : BlockOf(h << 8);
  return table;
}();

Reading Read(const std::uint8_t* data, std::size_t size, bool big) {
  Reading r;
  r.units = std::min(size, kReadingSize) / 2;
  std::size_t alphabets[0x20] = {}, blocks[8] = {};
  std::uint32_t lows[0x100] = {}, highs[0x100] = {};
  for (std::size_t i = 0; i < r.units; ++i) {
    const std::uint8_t a = data[2 * i], b = data[2 * i + 1];
    const unsigned u = big ? (a << 8 | b) : (b << 8 | a);
    const unsigned high = u >> 8, low = u & 0xFF;
    r.zero_high += high == 0;
    r.zero_low += high != 0 && low == 0;
    if (high - 0xD8 < 8) {  // a surrogate half
      if (u <= 0xDBFF && i + 1 < r.units) {
        const std::uint8_t c = data[2 * i + 2], d = data[2 * i + 3];
        const unsigned next = big ? (c << 8 | d) : (d << 8 | c);
        if (next >= 0xDC00 && next <= 0xDFFF) {
          ++i;
          ++r.rare;  // a character beyond U+FFFF: text holds a few
          continue;
        }
      }
      if (u <= 0xDBFF && i + 1 == r.units) continue;  // its other half may follow
      ++r.bad;
      continue;
    }
    Block block = kBlockByHigh[high];
    if (block == kHighByteAlone) block = BlockOf(u);
    ++blocks[static_cast<unsigned>(block)];
    const bool cjk = block == Block::Cjk, hangul = block == Block::Hangul;
    const bool script = block == Block::Script;
    const bool ascii_low = low - 0x20 < 0x5F;
    lows[low] += cjk || hangul || script || block == Block::Kana;
    highs[high] += cjk || hangul;
    r.cjk_ascii_low += cjk && ascii_low;
    r.cjk_ascii += cjk && ascii_low && high <= 0x7E;
    r.hangul_high_low += hangul && low >= 0xA1;
    alphabets[script ? AlphabetOf(u) & 0x1F : 0] += script;
  }
  r.kana = blocks[static_cast<unsigned>(Block::Kana)];
  r.cjk = blocks[static_cast<unsigned>(Block::Cjk)];
  r.hangul = blocks[static_cast<unsigned>(Block::Hangul)];
  r.script = blocks[static_cast<unsigned>(Block::Script)];
  r.rare += blocks[static_cast<unsigned>(Block::Rare)];
  r.bad += blocks[static_cast<unsigned>(Block::Bad)];
  // Cyrillic, Arabic, Ethiopic and the Canadian syllabics take two blocks each.
  for (unsigned h = 0; h + 1 < 0x20; ++h) {
    const bool two = h == 0x04 || h == 0x06 || h == 0x12 || h == 0x14 || h == 0x15;
    const std::size_t n = alphabets[h] + (two ? alphabets[h + 1] : 0);
    if (n > r.script_top) {
      r.script_top = n;
      r.script_high = h;
    }
  }
  r.low_top = *std::max_element(std::begin(lows), std::end(lows));
  r.wide_top = *std::max_element(std::begin(highs), std::end(highs));
  return r;
}

// How plainly a reading is UCS-2 text.
enum class Likeness { No, Maybe, Yes };

Likeness Ucs2Likeness(const Reading& r) {
  if (r.units == 0) return Likeness::No;
  // Held by no text: a unit or two in a long file (a stray byte), none in a short one.
  if (r.bad * 200 > r.units || (r.units < 200 && r.bad > 0)) return Likeness::No;
  const std::size_t letters = r.kana + r.cjk + r.hangul + r.script;
  if (r.zero_low > r.zero_high && r.zero_low * 10 > r.units + 10) return Likeness::No;
  if (letters == 0) return r.zero_high > 0 ? Likeness::Yes : Likeness::Maybe;
  // One low byte under most letters: the high byte of text in the other
  // order, or an 8-bit lead byte.
  const bool one_low = r.zero_high == 0 && letters >= 4 && r.low_top * 2 > letters;
  if (one_low && letters >= 8) return Likeness::No;
  // One script: the other scripts' letters few beside its own, rare blocks rarer.
  const std::size_t han = r.kana + r.cjk;  // Japanese and Chinese
  const std::size_t top = std::max({han, r.hangul, r.script_top});
  const std::size_t others = letters - top + (top == r.hangul ? std::min(han, r.hangul / 5) : 0);
  if (others * 10 > top || r.rare * 25 > r.units + 25) return Likeness::No;
  bool sure = r.rare * 50 <= r.units && !one_low;
  // A few units of 8-bit text may read as anything; kana and ideographs
  // must be many, an alphabet's letters more than one.
  // Ideographs and syllables spread over many high bytes; the units of one
  // 8-bit letter after another share one.
  if (r.cjk + r.hangul >= 4 && r.wide_top * 2 > r.cjk + r.hangul) sure = false;
  if (top == han)
    sure = sure && (r.kana >= 4 || han >= 8 || (han >= 5 && r.cjk_ascii_low * 2 <= r.cjk));
  else if (top == r.hangul) sure = sure && r.hangul >= 6;
  else sure = sure && (r.script_top >= 2 || r.zero_high > 0);
  if (top == han && r.cjk > 0) {
    // Ideographs' low bytes go anywhere; those of ASCII read in pairs are
    // letters again.
    if (r.cjk_ascii_low * 10 > r.cjk * 6 + 10 || r.cjk_ascii * 10 > r.cjk * 8 + 10)
      return r.zero_high > 0 || r.cjk >= 12 ? Likeness::No : Likeness::Maybe;
    if (r.cjk < 8 && r.cjk_ascii_low * 10 > r.cjk * 4 + 10) sure = false;
  } else if (top == r.hangul) {
    // EUC-KR read one byte off: syllables whose low bytes are all its trail bytes.
    if (r.hangul_high_low * 10 > r.hangul * 7 + 10) return Likeness::Maybe;
    if (r.hangul < 6 && r.hangul_high_low == r.hangul) sure = false;
  }
  return sure ? Likeness::Yes : Likeness::Maybe;
}

struct Magic {
  std::size_t at;
  std::string_view bytes;
  std::string_view format;
};

using namespace std::string_view_literals;
constexpr Magic kMagic[] = {
    {0, "\x7F" "ELF"sv, "ELF"},
    {0, "\x1F\x8B"sv, "gzip"},
    {0, "PK\x03\x04"sv, "ZIP"},
    {0, "PK\x05\x06"sv, "ZIP"},
    {0, "\x89PNG\r\n\x1A\n"sv, "PNG"},
    {0, "%PDF-"sv, "PDF"},
    {0, "\xDE\x12\x04\x95"sv, "gettext MO"},
    {0, "\x95\x04\x12\xDE"sv, "gettext MO"},
    {8, "WAVE"sv, "WAV"},
    {0, "\xFF\xD8\xFF"sv, "JPEG"},
    {0, "GIF87a"sv, "GIF"},
    {0, "GIF89a"sv, "GIF"},
    {4, "1AY&SY"sv, "bzip2"},
    {0, "\xFD" "7zXZ\0"sv, "xz"},
    {0, "7z\xBC\xAF\x27\x1C"sv, "7z"},
    {0, "\x28\xB5\x2F\xFD"sv, "zstd"},
    {0, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"sv, "OLE2 (Office 97-2003)"},
    {0, "SQLite format 3\0"sv, "SQLite"},
};

bool Has(const std::uint8_t* data, std::size_t size, std::size_t at, std::string_view bytes) {
  return size >= at + bytes.size() && std::memcmp(data + at, bytes.data(), bytes.size()) == 0;
}

}  // namespace

std::string_view BinaryFormat(const std::uint8_t* data, std::size_t size) {
  for (const Magic& m : kMagic) {
    if (!Has(data, size, m.at, m.bytes)) continue;
    if (m.format == "WAV" && !Has(data, size, 0, "RIFF")) continue;
    if (m.format == "bzip2" && !(Has(data, size, 0, "BZh") && In(data[3], '1', '9'))) continue;
    return m.format;
  }
  // A Windows program: the DOS header's zero bytes follow at once.
  if (Has(data, size, 0, "MZ") && size >= 64 && std::memchr(data + 2, 0, 62)) return "Windows PE";
  return {};
}

TextGuess GuessText(const std::uint8_t* data, std::size_t size, bool complete) {
  if (size == 0) return TextGuess::Ucs2;
  if (!BinaryFormat(data, size).empty()) return TextGuess::Binary;
  // UTF-32 first: its mark begins with UCS-2's.
  if (LooksUtf32(data, size, complete, false) || LooksUtf32(data, size, complete, true))
    return TextGuess::Utf32;
  if (size >= 2 && ((data[0] == 0xFF && data[1] == 0xFE) || (data[0] == 0xFE && data[1] == 0xFF)))
    return TextGuess::Ucs2;  // the marks say the order
  // Its escapes name it, though its bytes are ASCII.
  if (LooksIso2022Jp(data, size)) return TextGuess::Iso2022Jp;
  std::size_t doubles;
  const bool utf8_mark = size >= 3 && data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF;
  const std::size_t start = utf8_mark ? 3 : 0;
  const bool utf8 = ValidText(data + start, size - start, complete, OwnUtf8Length, doubles);
  // Its escapes make 7-bit text ISO-2022-JP, whatever its size.
  if (!std::memchr(data, 0, size) && LooksIso2022Jp(data, size)) return TextGuess::Iso2022Jp;
  // Multi-byte characters, valid throughout, or an odd size (UCS-2 has
  // none): the conversion's output, which must never be converted twice.
  if (utf8 && (utf8_mark || doubles > 0 || (complete && size % 2 != 0))) return TextGuess::Utf8;

  const Reading little = Read(data, size, false), big = Read(data, size, true);
  const Likeness le = Ucs2Likeness(little), be = Ucs2Likeness(big);
  if (std::memchr(data, 0, size) != nullptr) {
    // Zero bytes: UCS-2 with ASCII in it, in the order where they fall
    // among the high bytes; or UTF-8 with a few NULs (U+0000 converts to
    // one); or no text at all.
    const std::size_t pairs = size / 2;
    std::size_t zero_le = 0, zero_be = 0, controls_le = 0, controls_be = 0, high_le = 0,
                high_be = 0;
    for (std::size_t i = 0; i < pairs; ++i) {
      const std::uint8_t a = data[2 * i], b = data[2 * i + 1];
      zero_le += b == 0 && a != 0;
      zero_be += a == 0 && b != 0;
      controls_le += ControlUnit(a | b << 8);
      controls_be += ControlUnit(a << 8 | b);
      high_le += b == 0 || CjkHigh(b);
      high_be += a == 0 || CjkHigh(a);
    }
    const bool text_le = le == Likeness::Yes || (le == Likeness::Maybe && be == Likeness::No);
    const bool text_be = be == Likeness::Yes || (be == Likeness::Maybe && le == Likeness::No);
    if (utf8 && !text_le && !text_be && 4 * (zero_le + zero_be) < pairs &&
        !HighBytesLookLikeUcs2(data, size, 1, false))
      return TextGuess::Utf8;
    if (4 * controls_le >= pairs && 4 * controls_be >= pairs) return TextGuess::Binary;
    // Where the look is only a maybe, the zero bytes' places outweigh it (a
    // lone half in a short text).
    if (text_be && !text_le && (be == Likeness::Yes || zero_be >= zero_le)) return TextGuess::Ucs2Big;
    if (text_le && !text_be && (le == Likeness::Yes || zero_le >= zero_be)) return TextGuess::Ucs2;
    // Big-endian only on plain evidence: more than one zero high byte in
    // front, and high bytes that fall where UCS-2's do.
    const bool big_order = zero_be > zero_le && (zero_be >= 2 || zero_be == pairs) &&
                           high_be > high_le + pairs / 10;
    return big_order ? TextGuess::Ucs2Big : TextGuess::Ucs2;
  }

  if (utf8) {
    // ASCII. Converted English text may look like a few ideographs; kana
    // runs are the plain sign of UCS-2 there. Controls in every other
    // place are no text: a word of Cyrillic, Greek, Thai... as UCS-2.
    const bool plain = PlainAscii(data, size);
    const bool controls = std::any_of(data, data + size, [](std::uint8_t b) {
      return b < 0x20 && b != '\t' && b != '\n' && b != '\r' && b != '\f';
    });
    const bool alphabet_le = little.script_top * 2 > little.units;
    const bool alphabet_be = big.script_top * 2 > big.units;
    // Devanagari, Gurmukhi, Telugu and Malayalam sit where tabs and line
    // ends are: a word of them is a short line of ASCII as well.
    const auto white = [](unsigned h) { return h == '\t' || h == '\n' || h == '\f' || h == '\r'; };
    if ((controls || alphabet_le) && le == Likeness::Yes && !alphabet_be)
      return alphabet_le && white(little.script_high) ? TextGuess::MaybeUcs2 : TextGuess::Ucs2;
    if ((controls || alphabet_be) && be == Likeness::Yes && !alphabet_le)
      return alphabet_be && white(big.script_high) ? TextGuess::MaybeUcs2 : TextGuess::Ucs2Big;
    if (HighBytesLookLikeUcs2(data, size, 1, plain) && (plain || le == Likeness::Yes))
      return TextGuess::Ucs2;
    if (HighBytesLookLikeUcs2(data, size, 0, true)) return TextGuess::Ucs2Big;
    return TextGuess::Utf8;
  }
  // 8-bit text, or UCS-2 without ASCII in it (no space, no line end): a line
  // of Japanese, Chinese or Korean, or a word in one of the small alphabets.
  // A byte that ends the file without its pair is no UCS-2.
  const bool odd = complete && size % 2 != 0;
  if (NearlyUtf8(data, size, complete)) return TextGuess::OtherText;
  const bool euc = ValidText(data, size, complete, EucJpLength, doubles) && doubles > 0;
  const std::size_t euc_doubles = euc ? doubles : 0;
  const bool euc_japanese = euc && EucLooksJapanese(data, size);
  const bool sjis_valid = ValidText(data, size, complete, ShiftJisLength, doubles) && doubles > 0;
  const std::size_t sjis_doubles = sjis_valid ? doubles : 0;
  // EUC-KR and GB2312 are valid Shift_JIS too, mostly: EUC that is not
  // Japanese must show Shift_JIS kana to be named so.
  const bool sjis = sjis_valid && (!euc || euc_japanese || ShiftJisKana(data, size) > 0) &&
                    ShiftJisLooksJapanese(data, size);
  if (!odd) {
    // Japanese text tells itself by its kana, which UCS-2 read as Shift_JIS
    // or EUC-JP hardly shows.
    const bool japanese = (sjis && ShiftJisKana(data, size) > 0) || euc_japanese;
    // Many double-byte characters valid throughout outweigh a maybe.
    const bool plain_8bit = sjis_doubles >= 8 || euc_doubles >= 8;
    if (!japanese) {
      if (le == Likeness::Yes) return TextGuess::Ucs2;
      if (be == Likeness::Yes && le != Likeness::Yes && !sjis) return TextGuess::Ucs2Big;
      if (!plain_8bit && ((!sjis && be != Likeness::No) || le != Likeness::No))
        return TextGuess::MaybeUcs2;
    }
  }
  if (euc_japanese) return TextGuess::EucJp;
  if (sjis) return TextGuess::ShiftJis;
  return TextGuess::OtherText;
}

namespace {

// The start of a named regular file, up to kSniffSize bytes, into `start`;
// false for other sources and names that do not open. `complete` says
// whether that is the whole file.
bool ReadStart(const std::string& name, std::unique_ptr<detail::PageBuffer>& start,
               std::size_t& size, bool& complete) {
  // Opening a pipe, even for a moment, would let its writer go on as if it
  // had found its reader; look before opening.
  const FileIdentity id = IdentityOf(name);
  if (!id.exists || !id.regular) return false;
  detail::SourceFile source;
  int error = 0;
  if (source.Open({name}, error) != ConvertResult::Done || !source.regular()) return false;
  // No more room than the file needs (one byte more shows it ended), in
  // pages taken at once: zeroing 64 KiB page by page cost more than the
  // whole conversion of a small file.
  const std::size_t room =
      source.size() ? static_cast<std::size_t>(std::min<std::uint64_t>(*source.size() + 1, kSniffSize))
                    : kSniffSize;
  start = std::make_unique<detail::PageBuffer>(room);
  size = 0;
  for (long n; size < room && (n = source.Read(start->data() + size, room - size, error)) > 0;)
    size += static_cast<std::size_t>(n);
  complete = size < room;
  return true;
}

}  // namespace

TextGuess GuessSourceText(const std::string& name, std::string* format) {
  if (format) format->clear();
  std::unique_ptr<detail::PageBuffer> start;
  std::size_t size = 0;
  bool complete = false;
  if (!ReadStart(name, start, size, complete)) return TextGuess::Ucs2;
  const TextGuess guess = GuessText(start->data(), size, complete);
  if (format && guess == TextGuess::Binary) *format = BinaryFormat(start->data(), size);
  return guess;
}

ConvertResult CheckSourceFile(const std::string& name, const SourceCheck& check) {
  if (!check.enabled) return ConvertResult::Done;
  std::unique_ptr<detail::PageBuffer> start;
  std::size_t size = 0;
  bool complete = false;
  if (!ReadStart(name, start, size, complete)) return CheckSourceText(TextGuess::Ucs2, check);
  return CheckSourceText(GuessText(start->data(), size, complete), check, start->data(), size);
}

namespace {

// How far `data` is valid UTF-8 of the conversion's own; false at an invalid
// sequence. A character cut by the block's end is left for the next block
// (`done` stops before it) unless `end` says there is none.
bool ValidUtf8Block(const std::uint8_t* data, std::size_t size, bool end, std::size_t& done) {
  std::size_t i = 0;
  while (i < size) {
    // Eight ASCII bytes at a time: most text is mostly ASCII.
    while (i + 8 <= size) {
      std::uint64_t word;
      std::memcpy(&word, data + i, 8);
      if (word & 0x8080808080808080u) break;
      i += 8;
    }
    if (i >= size) break;
    if (data[i] < 0x80) {
      ++i;
      continue;
    }
    const std::size_t length = OwnUtf8Length(data + i, size - i);
    if (length == kUtf8Truncated) {
      done = i;
      return !end;
    }
    if (length == 0) return false;
    i += length;
  }
  done = size;
  return true;
}

}  // namespace

bool WholeFileIsUtf8(const std::string& name) {
  const FileIdentity id = IdentityOf(name);
  if (!id.exists || !id.regular) return false;
  detail::SourceFile source;
  int error = 0;
  if (source.Open({name}, error) != ConvertResult::Done || !source.regular()) return false;
  constexpr std::size_t kBlock = 256 * 1024;
  const auto buffer = std::make_unique<detail::PageBuffer>(kBlock);
  std::uint8_t* const data = buffer->data();
  std::size_t held = 0;  // a character cut by the last block's end, moved to the front
  for (;;) {
    const long n = source.Read(data + held, kBlock - held, error);
    if (n < 0) return false;
    const std::size_t size = held + static_cast<std::size_t>(n);
    std::size_t done = 0;
    if (!ValidUtf8Block(data, size, n == 0, done)) return false;
    if (n == 0) return true;
    held = size - done;
    std::memmove(data, data + done, held);
  }
}

}  // namespace sorane
