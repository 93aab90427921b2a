// SPDX-License-Identifier: MIT
// What a conversion is asked to do: what the source is read as, which
// sources it turns down, and how it writes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "japanese.h"
#include "outcome.h"
#include "source_check.h"  // CheckSourceFile: the check of a named file
#include "text_guess.h"
#include "ucs2_utf8.h"

namespace sorane {

// What a source is read as. UCS-2 is the program's own reading, unit by
// unit; the UTF-16 ones join surrogate pairs (TextOptions::utf16), the LE and
// BE ones with that order for text without a mark. Auto reads what
// GuessText names Shift_JIS, EUC-JP or ISO-2022-JP as CP932, EUC-JP or
// ISO-2022-JP, and anything else as UCS-2.
enum class SourceEncoding { Ucs2, Utf16, Utf16Le, Utf16Be, Cp932, EucJp, Auto, Iso2022Jp };

// The Japanese encoding a source of that guess is read in, if any.
std::optional<JapaneseEncoding> JapaneseReading(SourceEncoding from, TextGuess guess);

// What a source is read as, and which sources a conversion turns down as
// most likely picked by mistake.
struct SourceCheck {
  bool enabled = false;       // turn down what does not look like UCS-2
  bool order_chosen = false;  // the byte order was given: big-endian-looking text converts
  // What the source is read as, checked or not. Read as CP932 or EUC-JP, a
  // source is turned down only when it plainly is something else: binary,
  // UTF-32, UCS-2 (a mark or zero bytes), UTF-8 with more than ASCII,
  // ISO-2022-JP, or the other of the two; read as ISO-2022-JP, when it is
  // Shift_JIS or EUC-JP or any of the first four.
  SourceEncoding from = SourceEncoding::Ucs2;
};
// Done when a source of that guess may be converted, else its NotUcs2 outcome
// (or NotChosenEncoding). `start` is the source's first bytes, which the
// check of CP932 and EUC-JP looks at besides the guess.
ConvertResult CheckSourceText(TextGuess guess, const SourceCheck& check,
                              const std::uint8_t* start = nullptr, std::size_t size = 0);

// When a conversion takes a second thread: where it was measured to pay,
// always where both files allow it, or never (for benches and tests of
// both ways).
enum class TwoThreads { WhenItPays, Always, Never };

class ConvertSession;

struct ConvertOptions {
  // The text's line ends and mark; its `utf16` and `order` as ReadAs
  // settles them (utf16 may be set besides, for Auto's UCS-2).
  TextOptions text;
  TwoThreads two_threads = TwoThreads::WhenItPays;
  // The new text goes to an unnamed O_TMPFILE where the file system has
  // one; off, to the named hidden file that other file systems get.
  bool unnamed_temporary = true;
  // The destination is the source itself, replaced by its conversion: the
  // same-file refusal turns into a check that the name still is the source
  // when the new text is put in place.
  bool in_place = false;
  // What the source is read as (`from`, set by ReadAs) and, when enabled,
  // turns down a source whose start does not look like it, before the
  // destination is touched; a pipe's start is held back for the look. The
  // CP932 and EUC-JP readings go on one thread; Auto looks at the start,
  // even unchecked.
  SourceCheck check;
  // A new file put in place gets the source's access and modification
  // times before it takes the destination's name. A source that is no file
  // opened by name (standard input) has none to give, and a destination
  // written as it is (a pipe, a device, standard output) takes none.
  bool keep_date = false;
  // Kept between the conversions of a batch, when given.
  ConvertSession* session = nullptr;

  // Reads sources as `from`, text without a mark in `order` when one was
  // chosen (else little-endian, and big-endian-looking text is turned down
  // by the check): the one place that says what a reading takes. The UTF-16
  // readings join pairs, the LE and BE ones choose their order.
  void ReadAs(SourceEncoding from, std::optional<ByteOrder> order = std::nullopt);
};

}  // namespace sorane
