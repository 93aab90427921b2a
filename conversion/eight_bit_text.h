// SPDX-License-Identifier: MIT
// What text of the 8-bit encodings looks like, byte by byte, for the
// judgement of text_guess.cpp: UTF-8 as the conversion writes it, EUC-JP,
// Shift_JIS, ISO-2022-JP and plain ASCII.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ucs2_utf8.h"

namespace sorane::detail {

constexpr bool In(std::uint8_t b, unsigned low, unsigned high) { return b >= low && b <= high; }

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
std::size_t OwnUtf8Length(const std::uint8_t* p, std::size_t left);

// The length of the EUC-JP or Shift_JIS character at `p`, as `Step` above.
std::size_t EucJpLength(const std::uint8_t* p, std::size_t left);
std::size_t ShiftJisLength(const std::uint8_t* p, std::size_t left);

// EUC-KR and GB2312 share EUC-JP's bytes; Japanese text tells itself by
// its kana (rows 4 and 5), which Chinese text hardly uses, or by half-width
// kana and JIS X 0212 (0x8E, 0x8F), which the others do not have. Korean
// text's jamo sit in row 4 too, and come one repeated (ㅋㅋㅋ) among syllables.
bool EucLooksJapanese(const std::uint8_t* data, std::size_t size);

// Shift_JIS kana: Japanese text is full of
// them, and Chinese or Korean text in other encodings, or UCS-2, is not.
std::size_t ShiftJisKana(const std::uint8_t* data, std::size_t size);

// Valid Shift_JIS is not yet Japanese: Big5, GBK and EUC-KR read as
// Shift_JIS turn into half-width katakana without any other kana, and
// Latin letters with accents (or Windows' quotes) into double-byte
// characters whose second byte is a letter of the word around them.
// Japanese text shows kana, or kanji among themselves, and hardly a lead
// byte that CP932 leaves empty (0x85, 0x86, 0xEB, 0xEC, 0xEF, user-defined
// 0xF0..0xF9), where Latin-1's ë, ï, ñ, ó, ö, ø fall.
bool ShiftJisLooksJapanese(const std::uint8_t* data, std::size_t size);

// UTF-8 cut off in its last character, or with a stray byte or two: not
// the conversion's output, nor UCS-2.
bool NearlyUtf8(const std::uint8_t* data, std::size_t size, bool complete);

// Printable ASCII and the usual white space only: what a converted English
// text is, and what UCS-2 ideographs only rarely look like.
bool PlainAscii(const std::uint8_t* data, std::size_t size);

// ISO-2022-JP: 7-bit bytes, with escapes into JIS X 0208 or 0213, or into
// JIS X 0201's kana or Roman set.
bool LooksIso2022Jp(const std::uint8_t* data, std::size_t size);

}  // namespace sorane::detail
