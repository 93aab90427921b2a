// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ucs2_utf8.h"

namespace sorane {

// How one conversion ended. Each outcome has exactly one message.
enum class ConvertResult {
  Done,
  SourceOpenFailed,   // missing, no access, empty name, a directory
  DestCreateFailed,   // bad path, missing directory, no access, unsafe link
  SameFile,           // the destination is the source itself
  ReadFailed,         // the source failed part way
  WriteFailed,        // disk full, I/O error, failed close
  Cancelled,          // stopped on request; nothing was replaced
  DestIsOtherSource,  // in a batch, the destination is another source
  NotUcs2,            // skipped: the source looks like UTF-8 or ASCII text
  NotUcs2ShiftJis,    // skipped: the source looks like Shift_JIS (CP932) text
  NotUcs2EucJp,       // skipped: the source looks like EUC-JP text
  OutOfMemory,        // out of memory; nothing was replaced
};

// True for the three outcomes that skip a source that looks like 8-bit text.
bool IsNotUcs2(ConvertResult result);

// The user's message for an outcome (UTF-8).
std::string_view MessageFor(ConvertResult result);

// True when the failure concerns the destination rather than the source.
bool IsDestinationFailure(ConvertResult result);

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

// Converts the UCS-2 source to UTF-8 in the destination.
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
// on to the caller, and either way the old destination is kept.
struct ConvertOptions {
  TextOptions text;
  // The destination is the source itself, replaced by its conversion: the
  // same-file refusal turns into a check that the name still is the source
  // when the new text is put in place.
  bool in_place = false;
};
ConvertResult ConvertFile(const FileEndpoint& source, const FileEndpoint& destination,
                          const ProgressFn& progress = {}, int* system_error = nullptr,
                          const ConvertOptions& options = {}, TextStats* stats = nullptr);

// Converts the named files and shows the outcome's message through `show`,
// exactly once.
using ShowMessageFn = std::function<void(std::string_view message)>;
void ConvertToUtf8(const std::string& source, const std::string& destination,
                   const ShowMessageFn& show);

// The length of the well-formed UTF-8 sequence at `p`, of which `left` bytes
// are there: 1 to 4, 0 when the bytes are not UTF-8 (overlong forms,
// surrogates and values past U+10FFFF included), or kUtf8Truncated when they
// begin a sequence that `left` bytes do not finish.
inline constexpr std::size_t kUtf8Truncated = static_cast<std::size_t>(-1);
std::size_t Utf8SequenceLength(const std::uint8_t* p, std::size_t left);

// A pipe, a device or a socket: a source with no name of its own to propose
// a destination from. False for regular files, directories and missing names.
bool IsSpecialFile(const std::string& name);

// How much of the source the UCS-2 check looks at.
inline constexpr std::size_t kSniffSize = 64 * 1024;

// What the start of a source looks like. Ucs2 stands for "nothing else":
// a byte-order mark, a zero byte, fewer than 16 bytes, high bytes that repeat
// the way UCS-2 text's do, or no valid reading in the encodings below.
enum class TextGuess { Ucs2, Utf8, ShiftJis, EucJp };

// Tells 8-bit text from UCS-2 by the start of a source. UTF-8 (ASCII
// included, a UTF-8 mark too) comes first; then EUC-JP and Shift_JIS (CP932)
// need valid text with at least a few double-byte characters. `complete`
// says whether `data` is the whole source, or only its start, which may end
// inside a character.
TextGuess GuessText(const std::uint8_t* data, std::size_t size, bool complete);

// The same check on the start of a named regular file. Other sources (a
// pipe, a device) cannot be looked at without consuming them: Ucs2.
TextGuess GuessSourceText(const std::string& name);

// The outcome that skips a source of that guess (Done for Ucs2).
ConvertResult NotUcs2Result(TextGuess guess);

// Whether each source of a batch, going to targets[i], should be converted
// at all: DestIsOtherSource when its target is another of the sources (by
// the file it is, or by its name, so that no conversion overwrites a source
// that another one still reads), one of the NotUcs2 results when it looks
// like 8-bit text (unless `force`), Done when it may go ahead. "-" (a
// standard stream) names no file. Settle every entry before writing
// anything. Each name is looked up once, so thousands of sources take no
// longer than their lookups; `keep_going`, asked between sources, may stop
// it, leaving the rest Cancelled.
std::vector<ConvertResult> CheckBatch(const std::vector<std::string>& sources,
                                      const std::vector<std::string>& targets, bool force,
                                      const std::function<bool()>& keep_going = {});

// What a name refers to, enough to tell two names of one file apart from two
// files. `exists` is false when the name cannot be looked up.
struct FileIdentity {
  bool exists = false;
  bool regular = false;
  std::uint64_t device = 0;
  std::uint64_t file = 0;
  bool operator==(const FileIdentity&) const = default;
};
FileIdentity IdentityOf(const std::string& name);  // follows links

}  // namespace sorane
