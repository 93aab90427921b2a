// SPDX-License-Identifier: MIT
// The blocks' memory, in whole pages, on POSIX systems.
#include "file_io.h"

#include <sys/mman.h>

#include <cstdint>
#include <new>

namespace sorane::detail {

#if defined(__SANITIZE_ADDRESS__)
#define SORANE_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SORANE_ASAN 1
#endif
#endif

#ifdef SORANE_ASAN
// Under AddressSanitizer, from the heap, where it watches the edges.
PageBuffer::PageBuffer(std::size_t size, std::size_t second_size)
    : data_(new std::uint8_t[size]), second_(new std::uint8_t[second_size]), size_(size) {}
PageBuffer::~PageBuffer() {
  delete[] data_;
  delete[] second_;
}
#else
namespace {

void* MapPages(std::size_t size, int flags) {
  void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | flags, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  return p;
}

}  // namespace

PageBuffer::PageBuffer(std::size_t first_size, std::size_t second_size)
    : size_(first_size + second_size) {
  const std::size_t size = first_size + second_size;  // size_ may grow to a whole huge page
#if defined(MADV_HUGEPAGE) && defined(MADV_POPULATE_WRITE)
  // The blocks of a large file in one huge page where the system gives them:
  // one fault in place of 160, each dear on a virtual machine.
  constexpr std::size_t kHuge = std::size_t{2} << 20;
  if (size >= kHuge / 4 && size <= kHuge) {
    auto* base = static_cast<std::uint8_t*>(MapPages(2 * kHuge, 0));
    auto* aligned = reinterpret_cast<std::uint8_t*>(
        (reinterpret_cast<std::uintptr_t>(base) + kHuge - 1) & ~(kHuge - 1));
    if (aligned > base) munmap(base, static_cast<std::size_t>(aligned - base));
    munmap(aligned + kHuge, static_cast<std::size_t>(base + 2 * kHuge - (aligned + kHuge)));
    data_ = aligned;
    second_ = aligned + first_size;
    size_ = kHuge;
    // Only the bytes asked for are made present: where huge pages are off,
    // the rest of the 2 MiB stays untouched.
    madvise(aligned, kHuge, MADV_HUGEPAGE);
    if (madvise(aligned, size, MADV_POPULATE_WRITE) != 0)  // before Linux 5.14
      for (std::size_t i = 0; i < size; i += 4096) aligned[i] = 0;
    return;
  }
#endif
#ifdef MAP_POPULATE
  data_ = static_cast<std::uint8_t*>(MapPages(size, MAP_POPULATE));
#else
  data_ = static_cast<std::uint8_t*>(MapPages(size, 0));
#endif
  second_ = data_ + first_size;
}

PageBuffer::~PageBuffer() { munmap(data_, size_); }
#endif

}  // namespace sorane::detail
