// SPDX-License-Identifier: MIT
// One file read, converted and written.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "convert_options.h"
#include "outcome.h"
#include "ucs2_utf8.h"

namespace sorane {

// One end of a conversion: a file by name, or an already open descriptor
// (such as standard input or output) that is used but never opened, closed
// or removed.
struct FileEndpoint {
  std::string name;
  int fd = -1;
};

// Called now and then while converting, at least about every quarter second
// even when the source sends nothing: input bytes done, and the source's size
// when it is known. Returning false stops the conversion, which then ends as
// Cancelled and loses nothing.
using ProgressFn = std::function<bool(std::uint64_t done, std::optional<std::uint64_t> total)>;

// What a run of many conversions keeps from one to the next, for one thread
// at a time: the I/O buffers of small files, and the destination directory
// last written to, opened once with its flags read once. Per file, mapping
// buffers and opening the directory cost more than converting 1.6 KB.
class ConvertSession {
 public:
  ConvertSession();
  ~ConvertSession();
  ConvertSession(const ConvertSession&) = delete;
  ConvertSession& operator=(const ConvertSession&) = delete;
  struct Kept;
  Kept& kept() { return *kept_; }

 private:
  std::unique_ptr<Kept> kept_;
};

// Converts the source (UCS-2 unless options.check.from says otherwise) to
// UTF-8 in the destination.
//
// A destination that is a regular file, or does not exist yet, is written as
// a new file in its own directory and renamed over the name only once it is
// complete: after any failure the old destination keeps its bytes and mode
// and no new name is left behind. A symbolic link is written through to its
// target. Other destinations (a pipe, a device, an open descriptor) are
// written directly and never removed. A destination that is, or becomes, the
// source itself is refused before anything is replaced.
//
// On failure, `system_error` (when given) receives the system's error number
// behind it, or 0 when there is none. Running out of memory is an outcome
// too (OutOfMemory); any other exception, such as one from `progress`, goes
// on to the caller, and either way the old destination is kept. `stats`
// receives what the text met on the way, and `look` what the source's start
// was found to hold, when it was looked at (checked, or read as Auto).
ConvertResult ConvertFile(const FileEndpoint& source, const FileEndpoint& destination,
                          const ProgressFn& progress = {}, int* system_error = nullptr,
                          const ConvertOptions& options = {}, TextStats* stats = nullptr,
                          SourceLook* look = nullptr);

}  // namespace sorane
