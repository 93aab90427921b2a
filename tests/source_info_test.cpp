// SPDX-License-Identifier: MIT
#include "source_info.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "test_support.h"

namespace sorane {
namespace {

using test::Bytes;
using test::FromHex;

// What a source holds, read whole: its kind as the conversion judges it,
// and its line ends and surrogates counted in that encoding.
TEST(SourceInfoTest, EachKindWithItsLineEndsAndSurrogates) {
  constexpr auto L = ByteOrder::Little, B = ByteOrder::Big;
  const struct {
    const char* what;
    std::string hex;
    // Empty lets the order come from the bytes; a value forces it, as L does in the row that reads
    // big-endian text little-endian.
    std::optional<ByteOrder> chosen;
    // The verdict on the bytes, which a forced order leaves alone: that same row expects Ucs2Big
    // here and L in the next field.
    TextGuess kind;
    // The order reading starts with. A mark met later may switch it, as FE FF does before the last
    // LF of the "switching order" row, yet L is still expected.
    ByteOrder order;
    bool mark;
    // A CR LF counts once in crlf and in neither lf nor cr. lines is the sum of the three, plus
    // one if text follows the last line end: 61 0D 0D 62 0A 0D 0A 63 has two CR, one LF and one CR
    // LF, and the final 63 makes five lines.
    std::uint64_t crlf, lf, cr, lines, pairs, lone;
    bool odd = false;
    const char* format = "";
  } cases[] = {
      {"UCS-2 LE, mark, CR LF, a pair", "FF FE 41 00 0D 00 0A 00 3D D8 00 DE 0D 00 0A 00", {},
       TextGuess::Ucs2, L, true, 2, 0, 0, 2, 1, 0},
      {"UCS-2 BE, mark, text after the last LF", "FE FF 00 41 00 0A 00 42", {}, TextGuess::Ucs2,
       B, true, 0, 1, 0, 2, 0, 0},
      {"UCS-2 LE without a mark, a lone CR", "41 00 42 00 0D 00 43 00 0A 00", {}, TextGuess::Ucs2,
       L, false, 0, 1, 1, 2, 0, 0},
      {"UCS-2 BE without a mark, as its bytes show", "00 48 00 65 00 6C 00 6C 00 6F 00 0D 00 0A",
       {}, TextGuess::Ucs2Big, B, false, 1, 0, 0, 1, 0, 0},
      {"the same read little-endian, as asked", "00 48 00 65 00 6C 00 6C 00 6F 00 0D 00 0A", L,
       TextGuess::Ucs2Big, L, false, 0, 0, 0, 1, 0, 0},
      {"lone halves, and an odd last byte", "FF FE 3D D8 41 00 00 DE 0A 00 00 D8 41", {},
       TextGuess::Ucs2, L, true, 0, 1, 0, 2, 0, 3, true},
      {"marks between halves and between CR and LF, switching order",
       "FF FE 3D D8 FF FE 00 DE 0D 00 FE FF 00 0A", {}, TextGuess::Ucs2, L, true, 1, 0, 0, 1, 1, 0},
      {"CR, LF and CR LF mixed", "61 0D 0D 62 0A 0D 0A 63", {}, TextGuess::Utf8, L, false, 1, 1,
       2, 5, 0, 0},
      {"UTF-8 with its mark", "EF BB BF E6 BC A2 0A", {}, TextGuess::Utf8, L, true, 0, 1, 0, 1, 0,
       0},
      {"Shift_JIS", "82 A0 82 A2 82 A4 82 A6 82 A8 0D 0A", {}, TextGuess::ShiftJis, L, false, 1,
       0, 0, 1, 0, 0},
      {"EUC-JP", "A4 A2 A4 A4 A4 A6 A4 A8 A4 AA 0D 0A 0A", {}, TextGuess::EucJp, L, false, 1, 1,
       0, 2, 0, 0},
      {"UTF-32 LE", "1A 4F 00 00 70 8B 00 00 6E 30 00 00 F6 4E 00 00 0D 00 00 00 0A 00 00 00",
       {}, TextGuess::Utf32, L, false, 1, 0, 0, 1, 0, 0},
      {"UTF-32 BE with its mark", "00 00 FE FF 00 00 4F 1A 00 00 8B 70 00 00 00 0A", {},
       TextGuess::Utf32, B, true, 0, 1, 0, 1, 0, 0},
      {"ELF", "7F 45 4C 46 02 01 01 00 00 00 00 00 00 00 00 00 0A 00 3E 00 0D 0A", {},
       TextGuess::Binary, L, false, 0, 0, 0, 0, 0, 0, false, "ELF"},
      {"empty", "", {}, TextGuess::Ucs2, L, false, 0, 0, 0, 0, 0, 0},
  };
  test::TempDir dir;
  for (const auto& c : cases) {
    const Bytes bytes = FromHex(c.hex);
    test::WriteBytes(dir / "f", bytes);
    // Fresh for each case, so no count can carry over from the row before.
    SourceInfo info;
    // Starts at a value no row expects, so the 0 checked below must have been set by the call.
    int error = -1;
    ASSERT_EQ(DescribeSource({test::Utf8(dir / "f")}, c.chosen, info, error), ConvertResult::Done)
        << c.what;
    EXPECT_EQ(error, 0) << c.what;
    EXPECT_EQ(info.kind, c.kind) << c.what;
    EXPECT_EQ(info.size, bytes.size()) << c.what;
    EXPECT_EQ(info.format, c.format) << c.what;
    // Order and mark say nothing about a binary or empty source, so L and false in those rows are
    // mere filler. The counts are checked for them too: the ELF row ends in 0D 0A and still
    // expects no lines.
    if (c.kind != TextGuess::Binary && !bytes.empty()) {
      EXPECT_EQ(info.order, c.order) << c.what;
      EXPECT_EQ(info.mark, c.mark) << c.what;
    }
    EXPECT_EQ(info.crlf, c.crlf) << c.what;
    EXPECT_EQ(info.lf, c.lf) << c.what;
    EXPECT_EQ(info.cr, c.cr) << c.what;
    EXPECT_EQ(info.lines, c.lines) << c.what;
    EXPECT_EQ(info.pairs, c.pairs) << c.what;
    EXPECT_EQ(info.lone_halves, c.lone) << c.what;
    EXPECT_EQ(info.odd_byte, c.odd) << c.what;
  }
  EXPECT_TRUE(test::ListDir(dir.path()) == std::vector<std::string>{"f"});  // nothing written
}

// Counted to the end, past the look at the start and across read blocks:
// each unit once, a pair or a CR LF that a block's end cuts still whole.
TEST(SourceInfoTest, AFileOfManyBlocksIsCountedWhole) {
  Bytes big{0xFF, 0xFE};
  const Bytes unit = FromHex("41 00 3D D8 00 DE 0D 00 0A 00");  // A, a pair, CR LF
  // With the mark and the last CR the file has 2 + 10 * 150001 + 2 = 1500014 bytes. A block end at
  // 1048576 falls four bytes into a unit, between the two halves of its pair.
  const std::uint64_t n = 150001;  // past two 512 KiB blocks, not a whole number of them
  for (std::uint64_t i = 0; i < n; ++i) big.insert(big.end(), unit.begin(), unit.end());
  big.insert(big.end(), {0x0D, 0x00});  // a last CR alone
  test::TempDir dir;
  test::WriteBytes(dir / "big.txt", big);
  SourceInfo info;
  int error = 0;
  ASSERT_EQ(DescribeSource({test::Utf8(dir / "big.txt")}, {}, info, error), ConvertResult::Done);
  EXPECT_EQ(info.size, big.size());
  EXPECT_EQ(info.crlf, n);
  // Nothing follows this CR, so it can be told from the start of a CR LF only once the file has
  // ended.
  EXPECT_EQ(info.cr, 1u);
  EXPECT_EQ(info.lf, 0u);
  // The last CR ends an empty line of its own, and no text comes after it to add another.
  EXPECT_EQ(info.lines, n + 1);
  // A pair forgotten at a block's end would lower this count and show up as two lone halves below.
  EXPECT_EQ(info.pairs, n);
  EXPECT_EQ(info.lone_halves, 0u);
}

TEST(SourceInfoTest, AMissingSourceSaysWhy) {
  test::TempDir dir;
  SourceInfo info;
  int error = 0;
  EXPECT_EQ(DescribeSource({test::Utf8(dir / "missing.txt")}, {}, info, error),
            ConvertResult::SourceOpenFailed);
  EXPECT_EQ(error, ENOENT);
  // Only the result is checked here; which error a directory gives is left open.
  EXPECT_EQ(DescribeSource({test::Utf8(dir.path())}, {}, info, error),
            ConvertResult::SourceOpenFailed);  // a directory
}

}  // namespace
}  // namespace sorane
