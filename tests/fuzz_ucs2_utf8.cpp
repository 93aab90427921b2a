// SPDX-License-Identifier: MIT
// Differential fuzzing: random bytes, split at random read boundaries, through
// the streaming fast kernel must give exactly what the pair-by-pair reference
// gives for the whole input; and so must each kernel by itself.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "ucs2_utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider provider(data, size);
  std::vector<std::size_t> pieces;
  const unsigned splits = provider.ConsumeIntegralInRange<unsigned>(0, 8);
  for (unsigned i = 0; i < splits; ++i) pieces.push_back(provider.ConsumeIntegralInRange<std::size_t>(0, 80));
  const auto kernel = static_cast<sorane::Kernel>(provider.ConsumeIntegralInRange<int>(0, 2));
  const bool big = provider.ConsumeBool();
  const std::vector<std::uint8_t> input = provider.ConsumeRemainingBytes<std::uint8_t>();
  // Empty pieces are fed too, but some piece must move the input on.
  if (std::all_of(pieces.begin(), pieces.end(), [](std::size_t n) { return n == 0; })) pieces.clear();

  sorane::ByteOrder order = sorane::ByteOrder::Little;
  std::vector<std::uint8_t> expected(input.size() / 2 * 3);
  expected.resize(sorane::ConvertPairsReference(input.data(), input.size() / 2, order, expected.data()));

  sorane::Ucs2ToUtf8Stream stream;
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
  if (written != expected.size()) std::abort();
  if (written != 0 && std::memcmp(out.data(), expected.data(), written) != 0) std::abort();
  if (stream.HasPendingByte() != (input.size() % 2 == 1)) std::abort();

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
