// SPDX-License-Identifier: MIT
// What a source holds, judged by its start: UCS-2 as the conversion reads
// it, or something picked by mistake that converting would turn into
// nonsense.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace sorane {

// How much of the source the judgement looks at.
inline constexpr std::size_t kSniffSize = 64 * 1024;

enum class TextGuess {
  Ucs2,       // UCS-2 read little-endian (a mark, zero bytes in the high place,
              // units of one script): converts as it is
  Ucs2Big,    // UCS-2 without a mark whose bytes show big-endian order
  Utf8,       // UTF-8 or ASCII, with or without its mark: the conversion's own
              // output, halves of characters beyond U+FFFF and zero bytes included
  ShiftJis,   // CP932
  EucJp,
  Iso2022Jp,  // 7-bit JIS with its escape sequences
  OtherText,  // 8-bit text of another encoding (EUC-KR, GB2312, Latin-1): not UCS-2, not named
  Utf32,      // either byte order
  Binary,     // not text at all
  MaybeUcs2,  // too little of either to tell UCS-2 from 8-bit text: asked, not guessed
};

// Judges the start of a source. `complete` says whether `data` is the whole
// source, or only its start, which may end inside a character.
TextGuess GuessText(const std::uint8_t* data, std::size_t size, bool complete);

// The file format a binary start shows ("ELF", "PNG", ...), or empty.
std::string_view BinaryFormat(const std::uint8_t* data, std::size_t size);

}  // namespace sorane
