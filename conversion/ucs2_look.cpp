// SPDX-License-Identifier: MIT
#include "ucs2_look.h"

#include <algorithm>
#include <array>
#include <iterator>

namespace sorane::detail {

bool CjkHigh(std::uint8_t b) { return b == 0x30 || b == 0xFF || (b >= 0x4E && b <= 0x9F); }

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

bool ControlUnit(unsigned u) {
  if (u < 0x20) return u != 0x09 && u != 0x0A && u != 0x0C && u != 0x0D;
  return (u >= 0x7F && u <= 0x9F) || u == 0xFFFF;
}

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

namespace {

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

// How much of the start the readings take.
constexpr std::size_t kReadingSize = 16 * 1024;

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

}  // namespace


Reading ReadUnits(const std::uint8_t* data, std::size_t size, bool big) {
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

}  // namespace sorane::detail
