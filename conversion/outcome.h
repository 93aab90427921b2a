// SPDX-License-Identifier: MIT
// How a conversion ends: its outcome, what it found the source to hold, and
// what it met on the way that the user is told.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "text_guess.h"
#include "ucs2_utf8.h"

namespace sorane {

// How one conversion ended. Each outcome has exactly one message, in the
// table of the program that shows it (ui/messages.cpp, cli/messages.cpp).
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
  NotUcs2Iso2022Jp,   // skipped: the source looks like ISO-2022-JP text
  NotUcs2OtherText,   // skipped: 8-bit text of an encoding not named
  NotUcs2Utf32,       // skipped: the source looks like UTF-32 text
  NotUcs2BigEndian,   // skipped: big-endian UCS-2 without a mark, no order chosen
  NotText,            // skipped: the source looks like binary data
  DestOfOtherSource,  // in a batch, an earlier source goes to the same destination
  OutOfMemory,        // out of memory; nothing was replaced
  NotChosenEncoding,  // skipped: the source plainly is not in the encoding asked for
  DestReplaced,       // another program put another file at the name meanwhile (in place)
  SourceChanged,      // the source's size or time changed while it was read; nothing replaced
  MaybeUcs2,          // skipped: the source may be UCS-2 or 8-bit text; its bytes do not tell
};

// Every outcome, in order, for going through them all (the message tables'
// tests do).
inline constexpr ConvertResult kAllResults[] = {
    ConvertResult::Done,
    ConvertResult::SourceOpenFailed,
    ConvertResult::DestCreateFailed,
    ConvertResult::SameFile,
    ConvertResult::ReadFailed,
    ConvertResult::WriteFailed,
    ConvertResult::Cancelled,
    ConvertResult::DestIsOtherSource,
    ConvertResult::NotUcs2,
    ConvertResult::NotUcs2ShiftJis,
    ConvertResult::NotUcs2EucJp,
    ConvertResult::NotUcs2Iso2022Jp,
    ConvertResult::NotUcs2OtherText,
    ConvertResult::NotUcs2Utf32,
    ConvertResult::NotUcs2BigEndian,
    ConvertResult::NotText,
    ConvertResult::DestOfOtherSource,
    ConvertResult::OutOfMemory,
    ConvertResult::NotChosenEncoding,
    ConvertResult::DestReplaced,
    ConvertResult::SourceChanged,
    ConvertResult::MaybeUcs2,
};

// True for the outcomes that skip a source that does not look like UCS-2
// (or like the encoding asked for).
bool IsNotUcs2(ConvertResult result);

// True when the failure concerns the destination rather than the source.
bool IsDestinationFailure(ConvertResult result);

// The outcome that skips a source of that guess (Done for Ucs2).
ConvertResult NotUcs2Result(TextGuess guess);

// What a source's start was found to hold, by the check that looked at it:
// said with a skip, so that nothing reads the source again to explain it.
struct SourceLook {
  std::optional<TextGuess> guess;  // none when the start was not looked at
  std::string format;              // a binary start: the format it shows, when known
};

// What a conversion met that the user may not expect, in the order it is
// said; each program has its own words for them.
enum class Note { SplitPairs, ReplacedHalves, InvalidCp932, InvalidEucJp, InvalidIso2022Jp, OddByteDropped };
struct NoteCount {
  Note note;
  std::uint64_t count;  // 1 for OddByteDropped
};
// The notes of `stats`, those with nothing to say left out.
std::vector<NoteCount> NotesOf(const TextStats& stats);

}  // namespace sorane
