// SPDX-License-Identifier: MIT
// Japanese text to UTF-8: CP932 (Windows' Shift_JIS), EUC-JP as Windows
// writes it (glibc's EUC-JP-MS) and ISO-2022-JP (JIS, as mail carries it),
// from tables of our own, so that both systems read every byte alike.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ucs2_utf8.h"

namespace sorane {

enum class JapaneseEncoding : unsigned char { Cp932, EucJp, Iso2022Jp };

// Streaming decoding, as Ucs2ToUtf8Stream converts: input in pieces of any
// size, a character or a CR LF split between pieces read as if whole;
// TextOptions' lf and bom apply (utf16 and order mean nothing here).
//
// A sequence that is no character is written as one U+FFFD and counted: a
// byte that begins none, or a lead byte whose sequence is none. The byte
// after such a lead is then read anew when it can begin a character (an
// ASCII byte, a lead, a single-byte character; in EUC-JP all but 0xFF), so
// that a stray byte costs no line end or letter after it; one that begins
// none goes into the U+FFFD. At end of input an unfinished character is one
// U+FFFD.
//
// ISO-2022-JP reads as glibc's iconv does, and besides its ESC ( B, ESC ( J,
// ESC $ @ and ESC $ B, the half-width kana of ESC ( I (as Windows' CP50221
// writes them) and JIS X 0212 after ESC $ ( D. Control bytes read as
// themselves in every set. An escape sequence of no set, a byte above 0x7F,
// and a pair of no character are one U+FFFD each; a pair cut by a control
// byte or an escape costs its first byte, and the rest is read anew.
class JapaneseToUtf8Stream {
 public:
  JapaneseToUtf8Stream(JapaneseEncoding encoding, const TextOptions& options = {});

  // Room the output needs for `size` more input bytes (Finish included):
  // one byte may become three (half-width kana, U+FFFD).
  static constexpr std::size_t OutputBound(std::size_t size) {
    return 3 * (size + kPendingMax) + 8 + kOutputSlack;
  }

  std::size_t Feed(const std::uint8_t* data, std::size_t size, std::uint8_t* out);
  std::size_t Finish(std::uint8_t* out);

  // invalid_cp932, invalid_euc_jp or invalid_iso2022jp counts the U+FFFDs written.
  const TextStats& stats() const { return stats_; }

 private:
  // The start of a character cut off (of an escape sequence: ESC $ ( D).
  static constexpr std::size_t kPendingMax = 3;
  std::size_t Decode(const std::uint8_t* data, std::size_t size, bool final,
                     std::uint8_t* out, std::size_t& used);
  std::size_t Post(std::uint8_t* out, std::size_t size, bool final);
  // The mark still due and a CR held back from the last piece.
  std::size_t HeldBack(std::uint8_t* out);

  JapaneseEncoding encoding_;
  TextOptions options_;
  TextStats stats_;
  std::uint8_t pending_[kPendingMax] = {};
  std::size_t pending_size_ = 0;
  bool bom_due_ = false;
  bool cr_held_ = false;
  std::uint8_t jis_set_ = 0;  // ISO-2022-JP: the set designated last
};

namespace detail {
// The generated tables (japanese_tables.cpp). 0xFFFF marks a lead byte,
// 0xFFFD a code with no character.
inline constexpr std::uint16_t kLeadByte = 0xFFFF;
inline constexpr std::uint16_t kNoCharacter = 0xFFFD;
extern const std::uint16_t kCp932Single[256];
extern const std::uint16_t kCp932Double[128 * 192];  // lead 0x80-0xFF, trail 0x40-0xFF
extern const std::uint16_t kEucJpSingle[256];
extern const std::uint16_t kEucJpDouble[94 * 94];  // 0xA1-0xFE twice
extern const std::uint16_t kEucJpKana[94];         // 0x8E, 0xA1-0xFE
extern const std::uint16_t kEucJpTriple[94 * 94];  // 0x8F, 0xA1-0xFE twice
extern const std::uint16_t kIso2022JpX0208[94 * 94];  // 0x21-0x7E twice
extern const std::uint16_t kIso2022JpX0212[94 * 94];
}  // namespace detail

}  // namespace sorane
