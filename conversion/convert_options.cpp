// SPDX-License-Identifier: MIT
#include "convert_options.h"

#include <algorithm>

namespace sorane {

// Settles how a source is read and whether it is turned down, from the reading asked for and the
// guess made about its bytes. ReadAs stores the reading in the text options and in the check, and
// CheckSourceText later decides from that check. JapaneseReading links the two sides: an explicit
// Japanese choice decides alone, while the guess counts only under Auto.
std::optional<JapaneseEncoding> JapaneseReading(SourceEncoding from, TextGuess guess) {
  if (from == SourceEncoding::Cp932 || (from == SourceEncoding::Auto && guess == TextGuess::ShiftJis))
    return JapaneseEncoding::Cp932;
  if (from == SourceEncoding::EucJp || (from == SourceEncoding::Auto && guess == TextGuess::EucJp))
    return JapaneseEncoding::EucJp;
  if (from == SourceEncoding::Iso2022Jp ||
      (from == SourceEncoding::Auto && guess == TextGuess::Iso2022Jp))
    return JapaneseEncoding::Iso2022Jp;
  return std::nullopt;
}

ConvertResult CheckSourceText(TextGuess guess, const SourceCheck& check,
                              const std::uint8_t* start, std::size_t size) {
  if (!check.enabled) return ConvertResult::Done;
  if (check.from == SourceEncoding::Cp932 || check.from == SourceEncoding::EucJp ||
      check.from == SourceEncoding::Iso2022Jp) {
    if (guess == TextGuess::Binary) return ConvertResult::NotText;
    const std::uint8_t* const end = start + size;
    const bool zero = std::find(start, end, 0) != end;
    const bool ucs2_mark = size >= 2 && ((start[0] == 0xFF && start[1] == 0xFE) ||
                                         (start[0] == 0xFE && start[1] == 0xFF));
    const bool high = std::any_of(start, end, [](std::uint8_t b) { return b >= 0x80; });
    // Text that looks like another of the three Japanese encodings.
    const std::optional<JapaneseEncoding> looks = JapaneseReading(SourceEncoding::Auto, guess);
    // With EUC-JP chosen and a guess of ShiftJis, `looks` is Cp932 and the chosen reading EucJp,
    // so they differ and the source is refused. A guess that names no Japanese encoding leaves
    // `looks` empty and raises no objection here.
    const bool other_japanese = looks && looks != JapaneseReading(check.from, guess);
    const bool plainly_other = guess == TextGuess::Utf32 || other_japanese || zero ||
                               ucs2_mark || (guess == TextGuess::Utf8 && high);
    return plainly_other ? ConvertResult::NotChosenEncoding : ConvertResult::Done;
  }
  // Under Auto anything else falls through to the UCS-2 rules below, because that is how it will
  // be read.
  if (check.from == SourceEncoding::Auto && JapaneseReading(SourceEncoding::Auto, guess))
    return ConvertResult::Done;
  if (guess == TextGuess::Ucs2Big && check.order_chosen) return ConvertResult::Done;
  // Told the order, the user says it is UCS-2.
  if (guess == TextGuess::MaybeUcs2 && check.order_chosen) return ConvertResult::Done;
  return NotUcs2Result(guess);
}

void ConvertOptions::ReadAs(SourceEncoding from, std::optional<ByteOrder> order) {
  if (from == SourceEncoding::Utf16Le) order = ByteOrder::Little;
  if (from == SourceEncoding::Utf16Be) order = ByteOrder::Big;
  // The flag is only ever switched on here, so one set beforehand survives a reading such as Auto.
  text.utf16 = text.utf16 || from == SourceEncoding::Utf16 || from == SourceEncoding::Utf16Le ||
               from == SourceEncoding::Utf16Be;
  text.order = order.value_or(ByteOrder::Little);
  // Taken after the overrides above, so Utf16Be counts as a chosen order even when the caller
  // passed none.
  check.order_chosen = order.has_value();
  check.from = from;
}

}  // namespace sorane
