// SPDX-License-Identifier: MIT
#include "source_check.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "convert.h"
#include "eight_bit_text.h"
#include "file_io.h"

namespace sorane {

namespace {

// The start of a named regular file, up to kSniffSize bytes, into `start`;
// false for other sources and names that do not open. `complete` says
// whether that is the whole file.
bool ReadStart(const std::string& name, std::unique_ptr<detail::PageBuffer>& start,
               std::size_t& size, bool& complete) {
  // Opening a pipe, even for a moment, would let its writer go on as if it
  // had found its reader; look before opening.
  const FileIdentity id = IdentityOf(name);
  if (!id.exists || !id.regular) return false;
  detail::SourceFile source;
  int error = 0;
  if (source.Open({name}, error) != ConvertResult::Done || !source.regular()) return false;
  // No more room than the file needs (one byte more shows it ended), in
  // pages taken at once: zeroing 64 KiB page by page cost more than the
  // whole conversion of a small file.
  const std::size_t room =
      source.size() ? static_cast<std::size_t>(std::min<std::uint64_t>(*source.size() + 1, kSniffSize))
                    : kSniffSize;
  start = std::make_unique<detail::PageBuffer>(room);
  size = 0;
  for (long n; size < room && (n = source.Read(start->data() + size, room - size, error)) > 0;)
    size += static_cast<std::size_t>(n);
  complete = size < room;
  return true;
}

// How far `data` is valid UTF-8 of the conversion's own; false at an invalid
// sequence. A character cut by the block's end is left for the next block
// (`done` stops before it) unless `end` says there is none.
bool ValidUtf8Block(const std::uint8_t* data, std::size_t size, bool end, std::size_t& done) {
  std::size_t i = 0;
  while (i < size) {
    // Eight ASCII bytes at a time: most text is mostly ASCII.
    while (i + 8 <= size) {
      std::uint64_t word;
      std::memcpy(&word, data + i, 8);
      if (word & 0x8080808080808080u) break;
      i += 8;
    }
    if (i >= size) break;
    if (data[i] < 0x80) {
      ++i;
      continue;
    }
    const std::size_t length = detail::OwnUtf8Length(data + i, size - i);
    if (length == kUtf8Truncated) {
      done = i;
      return !end;
    }
    if (length == 0) return false;
    i += length;
  }
  done = size;
  return true;
}

}  // namespace

TextGuess GuessSourceText(const std::string& name, std::string* format) {
  if (format) format->clear();
  std::unique_ptr<detail::PageBuffer> start;
  std::size_t size = 0;
  bool complete = false;
  if (!ReadStart(name, start, size, complete)) return TextGuess::Ucs2;
  const TextGuess guess = GuessText(start->data(), size, complete);
  if (format && guess == TextGuess::Binary) *format = BinaryFormat(start->data(), size);
  return guess;
}

ConvertResult CheckSourceFile(const std::string& name, const SourceCheck& check,
                              SourceLook* look) {
  if (!check.enabled) return ConvertResult::Done;
  std::unique_ptr<detail::PageBuffer> start;
  std::size_t size = 0;
  bool complete = false;
  if (!ReadStart(name, start, size, complete)) return CheckSourceText(TextGuess::Ucs2, check);
  const TextGuess guess = GuessText(start->data(), size, complete);
  if (look) {
    look->guess = guess;
    if (guess == TextGuess::Binary) look->format = BinaryFormat(start->data(), size);
  }
  return CheckSourceText(guess, check, start->data(), size);
}

bool WholeFileIsUtf8(const std::string& name) {
  const FileIdentity id = IdentityOf(name);
  if (!id.exists || !id.regular) return false;
  detail::SourceFile source;
  int error = 0;
  if (source.Open({name}, error) != ConvertResult::Done || !source.regular()) return false;
  constexpr std::size_t kBlock = 256 * 1024;
  const auto buffer = std::make_unique<detail::PageBuffer>(kBlock);
  std::uint8_t* const data = buffer->data();
  std::size_t held = 0;  // a character cut by the last block's end, moved to the front
  for (;;) {
    const long n = source.Read(data + held, kBlock - held, error);
    if (n < 0) return false;
    const std::size_t size = held + static_cast<std::size_t>(n);
    std::size_t done = 0;
    if (!ValidUtf8Block(data, size, n == 0, done)) return false;
    if (n == 0) return true;
    held = size - done;
    std::memmove(data, data + done, held);
  }
}

}  // namespace sorane
