// SPDX-License-Identifier: MIT
// The start of a source read as 16-bit units, in one byte order or the
// other, for the judgement of text_guess.cpp: whether they look like UCS-2
// text of one script or like 8-bit text read in pairs; and UTF-32's
// four-byte units.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sorane::detail {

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

// Reads the whole units of `data` in one order, up to 16 KiB: the units'
// look is plain long before that, and a large file's conversion waits for
// it. Surrogate halves count as text only in order, high then low.
Reading ReadUnits(const std::uint8_t* data, std::size_t size, bool big);

// How plainly a reading is UCS-2 text.
enum class Likeness { No, Maybe, Yes };
Likeness Ucs2Likeness(const Reading& r);

// Where the high byte of Japanese or Chinese UCS-2 text falls: kana and
// punctuation, ideographs, fullwidth forms.
bool CjkHigh(std::uint8_t b);

// UCS-2 text without a zero byte is text without ASCII: Japanese or Chinese,
// whose high bytes (every second byte, at `high` = 1 in little-endian, 0 in
// big-endian order) nearly all fall where kana, kanji and fullwidth forms
// are, while its low bytes go anywhere. 8-bit text shows no such split
// between its odd and its even bytes. With `kana_only` (for text that is
// all printable ASCII), only the plainest sign counts: a run of hiragana,
// whose low bytes are letters there, not digits ("2030" is a year).
bool HighBytesLookLikeUcs2(const std::uint8_t* data, std::size_t size, int high, bool kana_only);

// A unit no text holds: controls but for white space (U+0000 included), and
// U+FFFF.
bool ControlUnit(unsigned u);

// Every whole four-byte unit a character of the planes text uses, in one
// order, most of them text of the first plane.
bool LooksUtf32(const std::uint8_t* data, std::size_t size, bool complete, bool big);

}  // namespace sorane::detail
