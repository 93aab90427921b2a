// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>

namespace sorane {

enum class ByteOrder : unsigned char { Little, Big };

// The fast kernels store whole words and may write up to this many bytes past
// the end of what they return; callers leave that much room.
inline constexpr std::size_t kOutputSlack = 32;

// Converts `pairs` byte pairs at `in` to UTF-8 at `out` and returns the number
// of bytes written. Each pair is a byte-order mark (FE FF: big-endian, FF FE:
// little-endian), which switches `order` and writes nothing, or one code unit
// in `order`, encoded on its own in one to three bytes; surrogate halves are
// not combined. `out` needs room for 3 * pairs + kOutputSlack bytes.
std::size_t ConvertPairs(const std::uint8_t* in, std::size_t pairs, ByteOrder& order,
                         std::uint8_t* out);

// Pair-by-pair version of the same conversion, kept as the oracle for the
// fast kernels. Writes nothing past what it returns.
std::size_t ConvertPairsReference(const std::uint8_t* in, std::size_t pairs,
                                  ByteOrder& order, std::uint8_t* out);

// The kernels behind ConvertPairs. ConvertPairs runs the best one the CPU
// has; the others stay callable so that each can be checked on its own.
enum class Kernel { Scalar, Sse2, Avx2 };
bool KernelAvailable(Kernel kernel);
Kernel ActiveKernel();
const char* KernelName(Kernel kernel);
std::size_t ConvertPairsWith(Kernel kernel, const std::uint8_t* in, std::size_t pairs,
                             ByteOrder& order, std::uint8_t* out);

// Streaming conversion: input arrives in pieces of any size, and a pair split
// between two pieces is converted as if it had come in one.
class Ucs2ToUtf8Stream {
 public:
  // Room the output needs for `size` more input bytes.
  static constexpr std::size_t OutputBound(std::size_t size) {
    return (size / 2 + 1) * 3 + kOutputSlack;
  }

  // Converts `size` more input bytes; returns the bytes written to `out`,
  // which holds OutputBound(size) bytes.
  std::size_t Feed(const std::uint8_t* data, std::size_t size, std::uint8_t* out);

  // True when an odd byte is waiting for its partner; at end of input it is
  // dropped.
  bool HasPendingByte() const { return has_pending_; }

 private:
  ByteOrder order_ = ByteOrder::Little;
  bool has_pending_ = false;
  std::uint8_t pending_ = 0;
};

}  // namespace sorane
