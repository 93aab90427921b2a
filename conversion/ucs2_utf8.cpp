// SPDX-License-Identifier: MIT
#include "ucs2_utf8.h"

#include "ucs2_utf8_kernels.h"

namespace sorane {

namespace {

detail::KernelRuns RunsOf(Kernel kernel) {
  switch (kernel) {
#ifdef SORANE_X86
    case Kernel::Sse2: return detail::Sse2Runs();
#endif
#ifdef SORANE_AVX2
    case Kernel::Avx2: return detail::Avx2Runs();
#endif
    default:
      return {detail::RunScalar<ByteOrder::Little>, detail::RunScalar<ByteOrder::Big>};
  }
}

std::size_t Run(const detail::KernelRuns& runs, const std::uint8_t* in, std::size_t pairs,
                ByteOrder& order, std::uint8_t* out) {
  const std::uint8_t* const end = in + 2 * pairs;
  std::uint8_t* const start = out;
  while (in != end) {
    const bool switched = order == ByteOrder::Little ? runs.little(in, end, out)
                                                     : runs.big(in, end, out);
    if (switched) order = order == ByteOrder::Little ? ByteOrder::Big : ByteOrder::Little;
  }
  return static_cast<std::size_t>(out - start);
}

}  // namespace

bool KernelAvailable(Kernel kernel) {
  switch (kernel) {
    case Kernel::Scalar: return true;
#ifdef SORANE_X86
    case Kernel::Sse2: return true;
#endif
#ifdef SORANE_AVX2
    case Kernel::Avx2: return detail::CpuHasAvx2();
#endif
    default: return false;
  }
}

Kernel ActiveKernel() {
  static const Kernel best = KernelAvailable(Kernel::Avx2)   ? Kernel::Avx2
                             : KernelAvailable(Kernel::Sse2) ? Kernel::Sse2
                                                             : Kernel::Scalar;
  return best;
}

const char* KernelName(Kernel kernel) {
  switch (kernel) {
    case Kernel::Scalar: return "scalar";
    case Kernel::Sse2: return "sse2";
    case Kernel::Avx2: return "avx2";
  }
  return "scalar";
}

std::size_t ConvertPairsWith(Kernel kernel, const std::uint8_t* in, std::size_t pairs,
                             ByteOrder& order, std::uint8_t* out) {
  return Run(RunsOf(KernelAvailable(kernel) ? kernel : Kernel::Scalar), in, pairs, order, out);
}

std::size_t ConvertPairs(const std::uint8_t* in, std::size_t pairs, ByteOrder& order,
                         std::uint8_t* out) {
  static const detail::KernelRuns best = RunsOf(ActiveKernel());
  return Run(best, in, pairs, order, out);
}

std::size_t ConvertPairsReference(const std::uint8_t* in, std::size_t pairs,
                                  ByteOrder& order, std::uint8_t* out) {
  std::uint8_t* const start = out;
  for (std::size_t i = 0; i < pairs; ++i) {
    const unsigned b1 = in[2 * i];
    const unsigned b2 = in[2 * i + 1];
    if (b1 == 0xFE && b2 == 0xFF) {
      order = ByteOrder::Big;
      continue;
    }
    if (b1 == 0xFF && b2 == 0xFE) {
      order = ByteOrder::Little;
      continue;
    }
    const unsigned unit = order == ByteOrder::Big ? b1 * 256 + b2 : b2 * 256 + b1;
    if (unit <= 0x7F) {
      *out++ = static_cast<std::uint8_t>(unit);
    } else if (unit <= 0x7FF) {
      *out++ = static_cast<std::uint8_t>(0xC0 | (unit >> 6));
      *out++ = static_cast<std::uint8_t>(0x80 | (unit & 0x3F));
    } else {
      *out++ = static_cast<std::uint8_t>(0xE0 | (unit >> 12));
      *out++ = static_cast<std::uint8_t>(0x80 | ((unit >> 6) & 0x3F));
      *out++ = static_cast<std::uint8_t>(0x80 | (unit & 0x3F));
    }
  }
  return static_cast<std::size_t>(out - start);
}

std::size_t Ucs2ToUtf8Stream::Feed(const std::uint8_t* data, std::size_t size,
                                   std::uint8_t* out) {
  std::size_t written = 0;
  if (size == 0) return 0;
  if (has_pending_) {
    const std::uint8_t pair[2] = {pending_, data[0]};
    written = ConvertPairs(pair, 1, order_, out);
    has_pending_ = false;
    ++data;
    --size;
  }
  written += ConvertPairs(data, size / 2, order_, out + written);
  if (size % 2 != 0) {
    pending_ = data[size - 1];
    has_pending_ = true;
  }
  return written;
}

}  // namespace sorane
