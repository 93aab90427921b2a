// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "japanese.h"
#include "source_check.h"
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

// What a source is read as. UCS-2 is the program's own reading, unit by
// unit; the UTF-16 ones join surrogate pairs (TextOptions::utf16), the LE and
// BE ones with that order for text without a mark. Auto reads what
// GuessText names Shift_JIS, EUC-JP or ISO-2022-JP as CP932, EUC-JP or
// ISO-2022-JP, and anything else as UCS-2.
enum class SourceEncoding { Ucs2, Utf16, Utf16Le, Utf16Be, Cp932, EucJp, Auto, Iso2022Jp };

// The Japanese encoding a source of that guess is read in, if any.
std::optional<JapaneseEncoding> JapaneseReading(SourceEncoding from, TextGuess guess);

// Which sources a conversion turns down as most likely picked by mistake.
struct SourceCheck {
  bool enabled = false;       // turn down what does not look like UCS-2
  bool order_chosen = false;  // the byte order was given: big-endian-looking text converts
  // Read as CP932 or EUC-JP, a source is turned down only when it plainly is
  // something else: binary, UTF-32, UCS-2 (a mark or zero bytes), UTF-8 with
  // more than ASCII, ISO-2022-JP, or the other of the two; read as
  // ISO-2022-JP, when it is Shift_JIS or EUC-JP or any of the first four. ConvertFile
  // takes it from ConvertOptions::from.
  SourceEncoding from = SourceEncoding::Ucs2;
};
// Done when a source of that guess may be converted, else its NotUcs2 outcome
// (or NotChosenEncoding). `start` is the source's first bytes, which the
// check of CP932 and EUC-JP looks at besides the guess.
ConvertResult CheckSourceText(TextGuess guess, const SourceCheck& check,
                              const std::uint8_t* start = nullptr, std::size_t size = 0);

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

// Converts the source (UCS-2 unless options.from says otherwise) to UTF-8
// in the destination.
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

// When a conversion takes a second thread: where it was measured to pay,
// always where both files allow it, or never (for benches and tests of
// both ways).
enum class TwoThreads { WhenItPays, Always, Never };

struct ConvertOptions {
  TextOptions text;
  // The CP932 and EUC-JP ones are read on one thread; the UTF-16 ones set
  // `text` as they say; Auto looks at the start, even unchecked.
  SourceEncoding from = SourceEncoding::Ucs2;
  TwoThreads two_threads = TwoThreads::WhenItPays;
  // The new text goes to an unnamed O_TMPFILE where the file system has
  // one; off, to the named hidden file that other file systems get.
  bool unnamed_temporary = true;
  // The destination is the source itself, replaced by its conversion: the
  // same-file refusal turns into a check that the name still is the source
  // when the new text is put in place.
  bool in_place = false;
  // Turns down a source whose start does not look like UCS-2, before the
  // destination is touched; a pipe's start is held back for the look.
  SourceCheck check;
  // A new file put in place gets the source's access and modification
  // times before it takes the destination's name. A source that is no file
  // opened by name (standard input) has none to give, and a destination
  // written as it is (a pipe, a device, standard output) takes none.
  bool keep_date = false;
  // Kept between the conversions of a batch, when given.
  ConvertSession* session = nullptr;
};
ConvertResult ConvertFile(const FileEndpoint& source, const FileEndpoint& destination,
                          const ProgressFn& progress = {}, int* system_error = nullptr,
                          const ConvertOptions& options = {}, TextStats* stats = nullptr);

// A pipe, a device or a socket: a source with no name of its own to propose
// a destination from. False for regular files, directories and missing names.
bool IsSpecialFile(const std::string& name);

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
