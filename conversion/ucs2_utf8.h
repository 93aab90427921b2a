// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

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
enum class Kernel { Scalar, Sse2, Avx2, Avx512 };
bool KernelAvailable(Kernel kernel);
Kernel ActiveKernel();
const char* KernelName(Kernel kernel);
std::size_t ConvertPairsWith(Kernel kernel, const std::uint8_t* in, std::size_t pairs,
                             ByteOrder& order, std::uint8_t* out);

// What the conversion may do besides encoding each unit on its own. All off
// by default: the output is then exactly the units, one by one.
struct TextOptions {
  bool utf16 = false;  // join surrogate pairs into one character, lone halves to U+FFFD
  bool lf = false;     // CR LF becomes LF; a lone CR stays
  bool bom = false;    // EF BB BF first
  ByteOrder order = ByteOrder::Little;  // until a mark says otherwise
};

// What a conversion met on the way, for the user to be told.
struct TextStats {
  std::uint64_t split_pairs = 0;      // pairs written as two halves (default mode)
  std::uint64_t joined_pairs = 0;     // pairs written as one character (UTF-16 mode)
  std::uint64_t replaced_halves = 0;  // lone halves written as U+FFFD (UTF-16 mode)
  bool odd_byte_dropped = false;      // set by Finish
  std::uint64_t invalid_cp932 = 0;    // CP932 sequences written as U+FFFD
  std::uint64_t invalid_euc_jp = 0;   // EUC-JP sequences written as U+FFFD
  std::uint64_t invalid_iso2022jp = 0;  // ISO-2022-JP sequences written as U+FFFD
  // A batch's, summed over its files.
  TextStats& operator+=(const TextStats& other);
};

// Pair-by-pair UTF-16 reading of whole input, the oracle for the UTF-16 mode
// of the stream: marks switch the order and are not characters, so a pair
// with a mark between its halves is still a pair.
std::size_t ConvertUtf16Reference(const std::uint8_t* in, std::size_t pairs, ByteOrder& order,
                                  std::uint8_t* out, TextStats* stats = nullptr);

// Streaming conversion: input arrives in pieces of any size, and a pair split
// between two pieces is converted as if it had come in one; so are a
// surrogate pair and a CR LF split between pieces.
class Ucs2ToUtf8Stream {
 public:
  explicit Ucs2ToUtf8Stream(const TextOptions& options = {});

  // Room the output needs for `size` more input bytes (Finish included).
  // It is more than the text takes: the kernels and the joining of pairs
  // store whole words.
  static constexpr std::size_t OutputBound(std::size_t size) {
    return (size / 2 + 1) * 3 + kHeld + kOutputSlack;
  }

  // Converts `size` more input bytes; returns the bytes written to `out`,
  // which holds OutputBound(size) bytes. A few bytes at the end may be held
  // back until the next piece shows what follows them.
  std::size_t Feed(const std::uint8_t* data, std::size_t size, std::uint8_t* out);

  // Ends the input: writes what was held back (a lone high half, a CR) and
  // returns its length. `out` holds OutputBound(0) bytes.
  std::size_t Finish(std::uint8_t* out);

  // True when an odd byte is waiting for its partner; at end of input it is
  // dropped.
  bool HasPendingByte() const { return has_pending_; }

  const TextStats& stats() const { return stats_; }

 private:
  static constexpr std::size_t kHeld = 8;  // a BOM, or a high half or a CR
  // Counts or joins the pairs in `out` and drops CRs, holding back its end.
  std::size_t Post(std::uint8_t* out, std::size_t size, bool final);

  TextOptions options_;
  TextStats stats_;
  ByteOrder order_ = ByteOrder::Little;
  bool has_pending_ = false;
  std::uint8_t pending_ = 0;
  bool high_at_end_ = false;  // default mode: the last output was a high half
  std::uint8_t held_[kHeld];
  std::size_t held_size_ = 0;
  std::vector<std::uint8_t> scratch_;  // the text from a half on, before its pairs are joined
};

// The length of the well-formed UTF-8 sequence at `p`, of which `left` bytes
// are there: 1 to 4, 0 when the bytes are not UTF-8 (overlong forms,
// surrogates and values past U+10FFFF included), or kUtf8Truncated when they
// begin a sequence that `left` bytes do not finish.
inline constexpr std::size_t kUtf8Truncated = static_cast<std::size_t>(-1);
std::size_t Utf8SequenceLength(const std::uint8_t* p, std::size_t left);

}  // namespace sorane
