// SPDX-License-Identifier: MIT
#include "text_guess.h"

#include <algorithm>
#include <cstring>

#include "eight_bit_text.h"
#include "ucs2_look.h"

namespace sorane {

using namespace detail;

namespace {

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

  const Reading little = ReadUnits(data, size, false), big = ReadUnits(data, size, true);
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

}  // namespace sorane
