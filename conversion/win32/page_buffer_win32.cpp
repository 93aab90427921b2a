// SPDX-License-Identifier: MIT
// The blocks' memory, in whole pages, on Windows.
#include "file_io.h"

#include <windows.h>

#include <cstdint>
#include <new>

namespace sorane::detail {

PageBuffer::PageBuffer(std::size_t size, std::size_t second_size)
    : data_(static_cast<std::uint8_t*>(VirtualAlloc(nullptr, size + second_size,
                                                     MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE))),
      size_(size + second_size) {
  if (!data_) throw std::bad_alloc();
  second_ = data_ + size;
}

PageBuffer::~PageBuffer() { VirtualFree(data_, 0, MEM_RELEASE); }

}  // namespace sorane::detail
