// SPDX-License-Identifier: MIT
#include "ucs2_utf8.h"

#include "convert.h"

#include <gtest/gtest.h>

#include <random>

#include "test_support.h"

namespace sorane {

// Kernels by name in test listings.
void PrintTo(Kernel kernel, std::ostream* os) { *os << KernelName(kernel); }

namespace {

using test::Bytes;
using test::FromHex;
using test::Hex;
using test::IsUtf8;

// Runs the whole input through the stream in pieces of the given sizes
// (cycled), then checks the pending byte is the odd last one.
Bytes StreamConvert(const Bytes& input, const std::vector<std::size_t>& pieces,
                    const TextOptions& options = {}, TextStats* stats = nullptr) {
  Ucs2ToUtf8Stream stream(options);
  Bytes out;
  std::size_t pos = 0;
  for (std::size_t i = 0; pos < input.size(); ++i) {
    const std::size_t n = std::min(pieces[i % pieces.size()], input.size() - pos);
    Bytes chunk(Ucs2ToUtf8Stream::OutputBound(n));
    chunk.resize(stream.Feed(input.data() + pos, n, chunk.data()));
    out.insert(out.end(), chunk.begin(), chunk.end());
    pos += n;
  }
  Bytes tail(Ucs2ToUtf8Stream::OutputBound(0));
  tail.resize(stream.Finish(tail.data()));
  out.insert(out.end(), tail.begin(), tail.end());
  if (stats) *stats = stream.stats();
  return out;
}

Bytes Reference(const Bytes& input) {
  ByteOrder order = ByteOrder::Little;
  Bytes out(input.size() / 2 * 3);
  out.resize(ConvertPairsReference(input.data(), input.size() / 2, order, out.data()));
  return out;
}

struct ByteCase {
  const char* input;
  const char* expected;
};

// The encoding table, its boundaries, and the marks at every position.
const ByteCase kByteCases[] = {
    {"", ""},
    {"41", ""},                                // a lone byte is dropped
    {"41 00 42", "41"},                        // so is an odd last byte
    {"41 00", "41"},                           // little-endian without a mark
    {"00 00", "00"},                           // U+0000 is one zero byte
    {"7F 00", "7F"},
    {"80 00", "C2 80"},
    {"E9 00", "C3 A9"},
    {"FF 07", "DF BF"},
    {"00 08", "E0 A0 80"},
    {"FF FF", "EF BF BF"},
    {"FD FE", "EF BB BD"},                     // U+FEFD, just below the marks
    {"18 FF", "EF BC 98"},                     // fullwidth digit, between the marks
    {"FF FE 41 00 42 30", "41 E3 81 82"},      // little-endian mark
    {"FE FF 00 41 30 42", "41 E3 81 82"},      // big-endian mark
    {"FE FF 41 00", "E4 84 80"},               // 41 00 read big-endian
    {"41 00 FE FF 00 42", "41 42"},            // mark in the middle
    {"FE FF 00 41 FF FE 42 00", "41 42"},      // and back again
    {"FF FE FF FE FF FE", ""},                 // only marks
    {"FE FF FE FF 00 41", "41"},               // a repeated mark keeps its order
    {"3D D8 00 DE", "ED A0 BD ED B8 80"},      // surrogates are not combined
    {"FE FF D8 3D DE 00", "ED A0 BD ED B8 80"},
    {"0D 00 0A 00", "0D 0A"},                  // line ends untouched
};

TEST(Ucs2ToUtf8, EncodesByteCases) {
  for (const ByteCase& c : kByteCases) {
    const Bytes input = FromHex(c.input);
    SCOPED_TRACE(c.input);
    EXPECT_EQ(Hex(Reference(input)), c.expected);
    EXPECT_EQ(Hex(StreamConvert(input, {input.size() + 1})), c.expected);
    EXPECT_EQ(Hex(StreamConvert(input, {1})), c.expected);  // every pair split
  }
}

// Text that exercises every path of the fast kernels: ASCII and kanji runs
// long enough for the block paths, two-byte units, marks switching the order
// inside and across blocks, surrogates, FFFF and an odd last byte.
Bytes MixedText() {
  Bytes b;
  const auto unit = [&b](unsigned u, bool big) {
    if (big) {
      b.push_back(static_cast<std::uint8_t>(u >> 8));
      b.push_back(static_cast<std::uint8_t>(u));
    } else {
      b.push_back(static_cast<std::uint8_t>(u));
      b.push_back(static_cast<std::uint8_t>(u >> 8));
    }
  };
  bool big = false;
  for (int round = 0; round < 6; ++round) {
    for (int i = 0; i < 37; ++i) unit('a' + i % 26, big);
    for (int i = 0; i < 29; ++i) unit(0x3042 + i, big);
    unit(0x0D, big);
    unit(0x0A, big);
    for (int i = 0; i < 11; ++i) unit(0x3B1 + i, big);
    unit(0xD83D, big);
    unit(0xDE00, big);
    unit(0xFFFF, big);
    unit(0xFEFF, big);  // the mark of the current order
    big = !big;
    unit(0xFEFF, big);  // the mark of the new order
  }
  b.push_back(0x41);
  return b;
}

TEST(Ucs2ToUtf8, EveryWayOfSplittingGivesTheSameOutput) {
  const Bytes input = MixedText();
  const Bytes expected = Reference(input);
  ASSERT_GT(expected.size(), input.size() / 2);
  for (std::size_t split = 0; split <= input.size(); ++split) {
    Ucs2ToUtf8Stream stream;
    Bytes out(Ucs2ToUtf8Stream::OutputBound(input.size()) * 2);
    std::size_t n = stream.Feed(input.data(), split, out.data());
    n += stream.Feed(input.data() + split, input.size() - split, out.data() + n);
    n += stream.Finish(out.data() + n);
    out.resize(n);
    ASSERT_EQ(out, expected) << "split at " << split;
    EXPECT_TRUE(stream.HasPendingByte());
  }
  for (std::size_t piece : {1, 2, 3, 7, 15, 16, 17, 31, 33, 64}) {
    EXPECT_EQ(StreamConvert(input, {piece, piece + 1}), expected) << "pieces of " << piece;
  }
}

// Little-endian units in runs of 1 to max_run of one kind (a range of
// units), fewer than max_units of them in all.
template <std::size_t N>
Bytes RandomRuns(std::mt19937& rng, const unsigned (&kinds)[N][2], std::size_t max_units,
                 std::size_t max_run) {
  Bytes input;
  const std::size_t units = rng() % max_units;
  while (input.size() < units * 2) {
    const auto& kind = kinds[rng() % N];
    const std::size_t run = 1 + rng() % max_run;
    for (std::size_t i = 0; i < run; ++i) {
      const unsigned u = kind[0] + rng() % (kind[1] - kind[0] + 1);
      input.push_back(static_cast<std::uint8_t>(u));
      input.push_back(static_cast<std::uint8_t>(u >> 8));
    }
  }
  return input;
}

// Each kernel against the reference on random text, at every start
// alignment, checking it stays inside its documented output room. A kernel
// the CPU lacks is skipped, saying so.
class KernelTest : public testing::TestWithParam<Kernel> {};

TEST_P(KernelTest, MatchesReference) {
  const Kernel kernel = GetParam();
  if (!KernelAvailable(kernel)) GTEST_SKIP() << "this CPU has no " << KernelName(kernel);
  const unsigned kinds[][2] = {{0, 0x7F}, {0x80, 0x7FF}, {0x800, 0xFFFF}, {0x3000, 0x30FF},
                               {0x4E00, 0x9FFF}, {0xFEFF, 0xFEFF}, {0xFFFE, 0xFFFF}};
  std::mt19937 rng(20261215);
  for (int round = 0; round < 2000; ++round) {
    const Bytes input = RandomRuns(rng, kinds, 400, 80);  // past the 64-unit ASCII blocks
    const std::size_t offset = rng() % 32;
    Bytes shifted(offset, 0xAA);
    shifted.insert(shifted.end(), input.begin(), input.end());
    const std::size_t pairs = input.size() / 2;
    const ByteOrder start = rng() % 2 ? ByteOrder::Big : ByteOrder::Little;

    ByteOrder ref_order = start;
    Bytes expected(pairs * 3);
    expected.resize(ConvertPairsReference(input.data(), pairs, ref_order, expected.data()));

    ByteOrder order = start;
    const std::uint8_t kCanary = 0x5C;
    Bytes out(pairs * 3 + kOutputSlack + 8, kCanary);
    const std::size_t n = ConvertPairsWith(kernel, shifted.data() + offset, pairs, order, out.data());
    ASSERT_EQ(Bytes(out.begin(), out.begin() + static_cast<long>(n)), expected) << "round " << round;
    ASSERT_EQ(order, ref_order);
    for (std::size_t i = pairs * 3 + kOutputSlack; i < out.size(); ++i) ASSERT_EQ(out[i], kCanary);
  }
}

INSTANTIATE_TEST_SUITE_P(Kernels, KernelTest,
                         testing::Values(Kernel::Scalar, Kernel::Sse2, Kernel::Avx2, Kernel::Avx512),
                         [](const testing::TestParamInfo<Kernel>& info) {
                           return std::string(KernelName(info.param));
                         });

Bytes Utf16Reference(const Bytes& input, TextStats* stats = nullptr) {
  ByteOrder order = ByteOrder::Little;
  Bytes out(input.size() / 2 * 3);
  out.resize(ConvertUtf16Reference(input.data(), input.size() / 2, order, out.data(), stats));
  return out;
}

struct Utf16Case {
  const char* input;
  const char* expected;
  std::uint64_t joined, replaced;
};

// Pairs join, lone halves become U+FFFD, and marks are not characters: a
// mark between two halves leaves them a pair, in whichever order follows.
const Utf16Case kUtf16Cases[] = {
    {"3D D8 00 DE", "F0 9F 98 80", 1, 0},                   // U+1F600
    {"42 D8 B7 DF", "F0 A0 AE B7", 1, 0},                   // U+20BB7, a JIS X 0213 kanji
    {"00 D8 00 DC FF DB FF DF", "F0 90 80 80 F4 8F BF BF", 2, 0},  // the first and the last
    {"FE FF D8 3D DE 00", "F0 9F 98 80", 1, 0},             // big-endian
    {"3D D8 FF FE 00 DE", "F0 9F 98 80", 1, 0},             // a mark between the halves
    {"3D D8 FE FF DE 00", "F0 9F 98 80", 1, 0},             // ... switching the order
    {"41 00 3D D8", "41 EF BF BD", 0, 1},                   // high half at the end
    {"00 DE 41 00", "EF BF BD 41", 0, 1},                   // low half alone
    {"3D D8 3D D8 00 DE", "EF BF BD F0 9F 98 80", 1, 1},    // high, then a pair
    {"00 DE 3D D8", "EF BF BD EF BF BD", 0, 2},             // the wrong way round
    {"3D D8 5C D5", "EF BF BD ED 95 9C", 0, 1},             // then Hangul, which starts with ED too
    {"5C D5 FF D7", "ED 95 9C ED 9F BF", 0, 0},             // just below the halves
    {"41 00 42", "41", 0, 0},
};

TEST(Utf16Mode, JoinsPairsAndReplacesLoneHalves) {
  for (const Utf16Case& c : kUtf16Cases) {
    const Bytes input = FromHex(c.input);
    SCOPED_TRACE(c.input);
    TextStats ref_stats, stream_stats;
    EXPECT_EQ(Hex(Utf16Reference(input, &ref_stats)), c.expected);
    EXPECT_EQ(ref_stats.joined_pairs, c.joined);
    EXPECT_EQ(ref_stats.replaced_halves, c.replaced);
    for (std::size_t piece : {input.size() + 1, std::size_t{1}, std::size_t{3}}) {
      EXPECT_EQ(Hex(StreamConvert(input, {piece}, {.utf16 = true}, &stream_stats)), c.expected);
      EXPECT_EQ(stream_stats.joined_pairs, c.joined);
      EXPECT_EQ(stream_stats.replaced_halves, c.replaced);
      EXPECT_EQ(stream_stats.split_pairs, 0u);
    }
  }
}

// Random UTF-16 heavy with halves, marks and Hangul, split anywhere: always
// what the reference gives, always valid UTF-8; and in the default mode the
// same units as ever, with the pairs counted.
TEST(Utf16Mode, MatchesTheReferenceWhereverTheInputIsSplit) {
  const unsigned kinds[][2] = {{0x20, 0x7F},     {0x3040, 0x30FF}, {0xD800, 0xDBFF},
                               {0xDC00, 0xDFFF}, {0xD000, 0xD7FF}, {0xFEFF, 0xFEFF},
                               {0xFFFE, 0xFFFE}, {0x0D, 0x0D},     {0x0A, 0x0A}};
  std::mt19937 rng(1215);
  for (int round = 0; round < 3000; ++round) {
    Bytes input = RandomRuns(rng, kinds, 120, 4);
    if (rng() % 4 == 0) input.push_back(0x41);
    const std::vector<std::size_t> pieces{1 + rng() % 70, 1 + rng() % 7};
    TextStats ref_stats, stats;
    const Bytes expected = Utf16Reference(input, &ref_stats);
    const Bytes got = StreamConvert(input, pieces, {.utf16 = true}, &stats);
    ASSERT_EQ(Hex(got), Hex(expected)) << "round " << round;
    ASSERT_TRUE(IsUtf8(got)) << "round " << round;
    ASSERT_EQ(stats.joined_pairs, ref_stats.joined_pairs);
    ASSERT_EQ(stats.replaced_halves, ref_stats.replaced_halves);
    ASSERT_EQ(stats.odd_byte_dropped, input.size() % 2 == 1);

    TextStats plain;
    ASSERT_EQ(StreamConvert(input, pieces, {}, &plain), Reference(input));
    ASSERT_EQ(plain.split_pairs, ref_stats.joined_pairs) << "round " << round;
  }
}

struct LineCase {
  const char* input;
  TextOptions options;
  const char* expected;
};

TEST(TextOptions, LineEndsAndByteOrderMark) {
  const LineCase cases[] = {
      {"41 00 0D 00 0A 00 42 00", {.lf = true}, "41 0A 42"},
      {"0D 00 0D 00 0A 00", {.lf = true}, "0D 0A"},             // only the CR before the LF
      {"0D 00 41 00 0D 00", {.lf = true}, "0D 41 0D"},          // lone CRs stay
      {"0D 00 FF FE 0A 00", {.lf = true}, "0A"},                // a mark is no character
      {"0A 00 0D 00", {.lf = true}, "0A 0D"},
      {"41 00 0D 00 0A 00", {}, "41 0D 0A"},                    // kept by default
      {"", {.bom = true}, "EF BB BF"},
      {"41 00", {.bom = true}, "EF BB BF 41"},
      {"FF FE 41 00", {.bom = true}, "EF BB BF 41"},            // the UTF-16 mark is still dropped
      {"3D D8 0D 00 0A 00 00 DE", {.utf16 = true, .lf = true, .bom = true},
       "EF BB BF EF BF BD 0A EF BF BD"},
      {"3D D8 00 DE 0D 00 0A 00", {.utf16 = true, .lf = true}, "F0 9F 98 80 0A"},
      {"0D 00 3D D8", {.utf16 = true, .lf = true}, "0D EF BF BD"},
  };
  for (const LineCase& c : cases) {
    const Bytes input = FromHex(c.input);
    SCOPED_TRACE(c.input);
    for (std::size_t piece : {input.size() + 1, std::size_t{1}, std::size_t{2}, std::size_t{3}})
      EXPECT_EQ(Hex(StreamConvert(input, {piece}, c.options)), c.expected) << "pieces of " << piece;
  }
}

TEST(TextOptions, DefaultModeCountsSplitPairsAndTheOddByte) {
  const struct {
    const char* input;
    std::uint64_t split;
    bool odd;
  } cases[] = {
      {"3D D8 00 DE 41 00 3D D8 01 DE", 2, false},
      {"3D D8 FF FE 00 DE", 1, false},  // as the UTF-16 mode joins them
      {"3D D8 41 00 00 DE 00 DE", 0, false},
      {"41 00 42", 0, true},
      {"", 0, false},
  };
  for (const auto& c : cases) {
    const Bytes input = FromHex(c.input);
    for (std::size_t piece : {input.size() + 1, std::size_t{1}, std::size_t{3}}) {
      TextStats stats;
      EXPECT_EQ(StreamConvert(input, {piece}, {}, &stats), Reference(input));
      EXPECT_EQ(stats.split_pairs, c.split) << c.input;
      EXPECT_EQ(stats.odd_byte_dropped, c.odd) << c.input;
    }
  }
}

}  // namespace
}  // namespace sorane
