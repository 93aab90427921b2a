// SPDX-License-Identifier: MIT
// Differential fuzzing: random bytes, split at random read boundaries, through
// the streaming fast kernel must give exactly what the pair-by-pair reference
// gives for the whole input, in the default and the UTF-16 mode, with and
// without CR LF turned into LF; and so must each kernel by itself.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "ucs2_utf8.h"

namespace {

// The oracle for the LF option: CR LF becomes LF in the finished output.
std::vector<std::uint8_t> DropCrBeforeLf(const std::vector<std::uint8_t>& in) {
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i < in.size(); ++i)
    if (!(in[i] == 0x0D && i + 1 < in.size() && in[i + 1] == 0x0A)) out.push_back(in[i]);
  return out;
}

// Well-formed UTF-8: no surrogates, no overlong forms, nothing past U+10FFFF.
bool IsUtf8(const std::uint8_t* p, std::size_t n) {
  for (std::size_t i = 0; i < n;) {
    const unsigned b = p[i];
    std::size_t len = b < 0x80 ? 1 : b >= 0xC2 && b <= 0xDF ? 2 : b >= 0xE0 && b <= 0xEF ? 3
                                   : b >= 0xF0 && b <= 0xF4 ? 4 : 0;
    if (len == 0 || i + len > n) return false;
    unsigned c = len == 1 ? b : b & (0x7F >> len);
    for (std::size_t k = 1; k < len; ++k) {
      if ((p[i + k] & 0xC0) != 0x80) return false;
      c = c << 6 | (p[i + k] & 0x3F);
    }
    const unsigned least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < least[len] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
    i += len;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider provider(data, size);
  std::vector<std::size_t> pieces;
  const unsigned splits = provider.ConsumeIntegralInRange<unsigned>(0, 8);
  for (unsigned i = 0; i < splits; ++i) pieces.push_back(provider.ConsumeIntegralInRange<std::size_t>(0, 80));
  const auto kernel = static_cast<sorane::Kernel>(provider.ConsumeIntegralInRange<int>(0, 3));
  const bool big = provider.ConsumeBool();
  sorane::TextOptions options;
  options.utf16 = provider.ConsumeBool();
  options.lf = provider.ConsumeBool();
  const std::vector<std::uint8_t> input = provider.ConsumeRemainingBytes<std::uint8_t>();
  // Empty pieces are fed too, but some piece must move the input on.
  if (std::all_of(pieces.begin(), pieces.end(), [](std::size_t n) { return n == 0; })) pieces.clear();

  sorane::ByteOrder order = sorane::ByteOrder::Little;
  std::vector<std::uint8_t> expected(input.size() / 2 * 3);
  sorane::TextStats ref_stats;
  expected.resize(options.utf16 ? sorane::ConvertUtf16Reference(input.data(), input.size() / 2,
                                                                 order, expected.data(), &ref_stats)
                                : sorane::ConvertPairsReference(input.data(), input.size() / 2,
                                                                order, expected.data()));
  if (options.lf) expected = DropCrBeforeLf(expected);

  sorane::Ucs2ToUtf8Stream stream(options);
  std::vector<std::uint8_t> out(sorane::Ucs2ToUtf8Stream::OutputBound(input.size()) * 2);
  std::size_t pos = 0, written = 0, next = 0;
  while (pos < input.size()) {
    std::size_t n = pieces.empty() ? input.size() : pieces[next++ % pieces.size()];
    n = std::min(n, input.size() - pos);
    // Each piece in a buffer of its own, so reads past it are caught.
    std::vector<std::uint8_t> piece(input.begin() + static_cast<long>(pos),
                                    input.begin() + static_cast<long>(pos + n));
    written += stream.Feed(piece.data(), piece.size(), out.data() + written);
    pos += n;
  }
  written += stream.Finish(out.data() + written);
  if (written != expected.size()) std::abort();
  if (written != 0 && std::memcmp(out.data(), expected.data(), written) != 0) std::abort();
  if (stream.HasPendingByte() != (input.size() % 2 == 1)) std::abort();
  if (stream.stats().odd_byte_dropped != (input.size() % 2 == 1)) std::abort();
  if (options.utf16) {
    if (!IsUtf8(out.data(), written)) std::abort();
    if (stream.stats().joined_pairs != ref_stats.joined_pairs ||
        stream.stats().replaced_halves != ref_stats.replaced_halves)
      std::abort();
  }

  // Each kernel on its own, from either byte order.
  if (!sorane::KernelAvailable(kernel)) return 0;
  const std::size_t pairs = input.size() / 2;
  sorane::ByteOrder ref_order = big ? sorane::ByteOrder::Big : sorane::ByteOrder::Little;
  sorane::ByteOrder kernel_order = ref_order;
  std::vector<std::uint8_t> ref(pairs * 3 + 1), got(pairs * 3 + sorane::kOutputSlack);
  const std::size_t ref_n = sorane::ConvertPairsReference(input.data(), pairs, ref_order, ref.data());
  const std::size_t got_n = sorane::ConvertPairsWith(kernel, input.data(), pairs, kernel_order, got.data());
  if (ref_n != got_n || ref_order != kernel_order) std::abort();
  if (ref_n != 0 && std::memcmp(ref.data(), got.data(), ref_n) != 0) std::abort();
  return 0;
}
