// SPDX-License-Identifier: MIT
#include "outcome.h"

#include <iterator>

namespace sorane {

namespace {

// Sorts conversion outcomes into kinds, and turns a guess about the source or a run's counts into
// what is reported. One constexpr switch does the sorting: the two predicates compare its answer
// with a kind, and the static_assert runs it at compile time to hold kAllResults to the enum. No
// state is kept, so calls may come in any order.
enum class Kind { Done, Source, Destination, Skip, Other, Unknown };

// Each outcome's kind, in a switch that names every one, which -Wswitch (an
// error here: SORANE_COMPLETE_SWITCHES) keeps complete; one added to the
// enum and not to kAllResults fails the assertions below.
constexpr Kind KindOf(ConvertResult result) {
  switch (result) {
    case ConvertResult::Done: return Kind::Done;
    case ConvertResult::SourceOpenFailed:
    case ConvertResult::ReadFailed:
    case ConvertResult::SourceChanged: return Kind::Source;
    case ConvertResult::DestCreateFailed:
    case ConvertResult::WriteFailed:
    case ConvertResult::DestIsOtherSource:
    case ConvertResult::DestOfOtherSource:
    case ConvertResult::DestReplaced: return Kind::Destination;
    case ConvertResult::NotUcs2:
    case ConvertResult::NotUcs2ShiftJis:
    case ConvertResult::NotUcs2EucJp:
    case ConvertResult::NotUcs2Iso2022Jp:
    case ConvertResult::NotUcs2OtherText:
    case ConvertResult::NotUcs2Utf32:
    case ConvertResult::NotUcs2BigEndian:
    case ConvertResult::NotText:
    case ConvertResult::NotChosenEncoding:
    case ConvertResult::MaybeUcs2: return Kind::Skip;
    // For these both predicates answer false, SameFile included.
    case ConvertResult::SameFile:
    case ConvertResult::Cancelled:
    case ConvertResult::OutOfMemory: return Kind::Other;
  }
  // Reached only by a number that is no enumerator, which is what ends the loop in CountResults.
  return Kind::Unknown;
}

// Tries 0, 1, 2 and on: MaybeUcs2 is 21, so 22 is the first Unknown and the count is 22. The
// enumerators must run from 0 without gaps, or the count ends early.
constexpr std::size_t CountResults() {
  std::size_t n = 0;
  while (KindOf(static_cast<ConvertResult>(n)) != Kind::Unknown) ++n;
  return n;
}

// The size alone would let a duplicate hide a missing outcome, or two stand swapped.
constexpr bool ListedInOrder() {
  for (std::size_t i = 0; i < std::size(kAllResults); ++i)
    if (kAllResults[i] != static_cast<ConvertResult>(i)) return false;
  return true;
}

static_assert(std::size(kAllResults) == CountResults() && ListedInOrder(),
              "kAllResults lists every outcome, in the enum's order");

}  // namespace

bool IsNotUcs2(ConvertResult result) { return KindOf(result) == Kind::Skip; }

bool IsDestinationFailure(ConvertResult result) { return KindOf(result) == Kind::Destination; }

ConvertResult NotUcs2Result(TextGuess guess) {
  switch (guess) {
    // Leaves the switch for the Done below, which here means no reason to skip.
    case TextGuess::Ucs2: break;
    case TextGuess::Ucs2Big: return ConvertResult::NotUcs2BigEndian;
    case TextGuess::Utf8: return ConvertResult::NotUcs2;
    case TextGuess::ShiftJis: return ConvertResult::NotUcs2ShiftJis;
    case TextGuess::EucJp: return ConvertResult::NotUcs2EucJp;
    case TextGuess::Iso2022Jp: return ConvertResult::NotUcs2Iso2022Jp;
    case TextGuess::OtherText: return ConvertResult::NotUcs2OtherText;
    case TextGuess::Utf32: return ConvertResult::NotUcs2Utf32;
    case TextGuess::Binary: return ConvertResult::NotText;
    case TextGuess::MaybeUcs2: return ConvertResult::MaybeUcs2;
  }
  return ConvertResult::Done;
}

std::vector<NoteCount> NotesOf(const TextStats& stats) {
  std::vector<NoteCount> notes;
  const auto add = [&](Note note, std::uint64_t count) {
    if (count) notes.push_back({note, count});
  };
  // The order of these calls is the order of the notes. With 2 split pairs and an odd byte
  // dropped, the result is {SplitPairs, 2}, {OddByteDropped, 1}.
  add(Note::SplitPairs, stats.split_pairs);
  add(Note::ReplacedHalves, stats.replaced_halves);
  add(Note::InvalidCp932, stats.invalid_cp932);
  add(Note::InvalidEucJp, stats.invalid_euc_jp);
  add(Note::InvalidIso2022Jp, stats.invalid_iso2022jp);
  add(Note::OddByteDropped, stats.odd_byte_dropped ? 1 : 0);
  return notes;
}

}  // namespace sorane
