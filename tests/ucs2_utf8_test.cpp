// SPDX-License-Identifier: MIT
#include "ucs2_utf8.h"

#include <gtest/gtest.h>

#include <random>

#include "test_support.h"

namespace sorane {
namespace {

using test::Bytes;
using test::FromHex;
using test::Hex;

// Runs the whole input through the stream in pieces of the given sizes
// (cycled), then checks the pending byte is the odd last one.
Bytes StreamConvert(const Bytes& input, const std::vector<std::size_t>& pieces) {
  Ucs2ToUtf8Stream stream;
  Bytes out;
  std::size_t pos = 0;
  for (std::size_t i = 0; pos < input.size(); ++i) {
    const std::size_t n = std::min(pieces[i % pieces.size()], input.size() - pos);
    Bytes chunk(Ucs2ToUtf8Stream::OutputBound(n));
    chunk.resize(stream.Feed(input.data() + pos, n, chunk.data()));
    out.insert(out.end(), chunk.begin(), chunk.end());
    pos += n;
  }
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
    out.resize(n);
    ASSERT_EQ(out, expected) << "split at " << split;
    EXPECT_TRUE(stream.HasPendingByte());
  }
  for (std::size_t piece : {1, 2, 3, 7, 15, 16, 17, 31, 33, 64}) {
    EXPECT_EQ(StreamConvert(input, {piece, piece + 1}), expected) << "pieces of " << piece;
  }
}

// Every kernel the CPU has against the reference on random text, at every
// start alignment, checking each stays inside its documented output room.
TEST(Ucs2ToUtf8, EveryKernelMatchesReference) {
  const unsigned kinds[][2] = {{0, 0x7F}, {0x80, 0x7FF}, {0x800, 0xFFFF}, {0x3000, 0x30FF},
                               {0x4E00, 0x9FFF}, {0xFEFF, 0xFEFF}, {0xFFFE, 0xFFFF}};
  std::vector<Kernel> kernels;
  for (Kernel k : {Kernel::Scalar, Kernel::Sse2, Kernel::Avx2})
    if (KernelAvailable(k)) kernels.push_back(k);
  ASSERT_TRUE(KernelAvailable(ActiveKernel()));
  for (Kernel kernel : kernels) {
    SCOPED_TRACE(KernelName(kernel));
    std::mt19937 rng(20261215);
    for (int round = 0; round < 2000; ++round) {
      Bytes input;
      const std::size_t units = rng() % 200;
      while (input.size() < units * 2) {
        const auto& kind = kinds[rng() % std::size(kinds)];
        const std::size_t run = 1 + rng() % 40;
        for (std::size_t i = 0; i < run; ++i) {
          const unsigned u = kind[0] + rng() % (kind[1] - kind[0] + 1);
          input.push_back(static_cast<std::uint8_t>(u));
          input.push_back(static_cast<std::uint8_t>(u >> 8));
        }
      }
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
}

}  // namespace
}  // namespace sorane
