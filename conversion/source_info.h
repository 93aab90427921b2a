// SPDX-License-Identifier: MIT
// What a source holds, read whole without writing anything: its kind as the
// conversion judges it, and its line ends and surrogates counted in that
// encoding.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "convert.h"
#include "text_guess.h"
#include "ucs2_utf8.h"

namespace sorane {

struct SourceInfo {
  TextGuess kind = TextGuess::Ucs2;  // as the conversion judges the start
  std::string format;                // Binary: the format its start shows, when known
  std::uint64_t size = 0;            // bytes read
  // UCS-2 and UTF-32: the order the text is read in from its start; a mark
  // first (`mark`) says which. UTF-8: `mark` when it begins with EF BB BF.
  ByteOrder order = ByteOrder::Little;
  bool mark = false;
  bool ascii = true;  // 8-bit text: no byte above 0x7F
  // Line ends in the text as read (CR LF with a byte-order mark between
  // still one CR LF), and lines: one more when text follows the last end.
  std::uint64_t crlf = 0, lf = 0, cr = 0, lines = 0;
  // UCS-2: a high half followed by a low one (marks between them skipped,
  // as --utf16 joins them), and the halves that are no pair's.
  std::uint64_t pairs = 0, lone_halves = 0;
  bool odd_byte = false;  // UCS-2: a last byte without its partner
};

// Reads the source to its end, in blocks, in constant memory. A UCS-2
// source without a mark is read in `order` when one is chosen (--be, --le),
// else in the order its start shows. Done, or SourceOpenFailed, ReadFailed
// (with the system's error in `error`), Cancelled when `progress` says
// stop, OutOfMemory.
ConvertResult DescribeSource(const FileEndpoint& source, std::optional<ByteOrder> order,
                             SourceInfo& info, int& error, const ProgressFn& progress = {});

}  // namespace sorane
