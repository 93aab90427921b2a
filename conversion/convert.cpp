// SPDX-License-Identifier: MIT
#include "convert.h"

#include <algorithm>
#include <iterator>
#include <memory>
#include <new>
#include <optional>

#include "file_io.h"
#include "japanese.h"
#include "two_threads.h"
#include "ucs2_utf8.h"

namespace sorane {

namespace {

// The outcomes counted by a switch that names each one, which -Wswitch
// (an error here: SORANE_COMPLETE_SWITCHES) keeps complete: one added to
// the enum and not to kAllResults fails the assertions below.
constexpr std::size_t CountResults() {
  for (std::size_t n = 0;; ++n) {
    switch (static_cast<ConvertResult>(n)) {
      case ConvertResult::Done:
      case ConvertResult::SourceOpenFailed:
      case ConvertResult::DestCreateFailed:
      case ConvertResult::SameFile:
      case ConvertResult::ReadFailed:
      case ConvertResult::WriteFailed:
      case ConvertResult::Cancelled:
      case ConvertResult::DestIsOtherSource:
      case ConvertResult::NotUcs2:
      case ConvertResult::NotUcs2ShiftJis:
      case ConvertResult::NotUcs2EucJp:
      case ConvertResult::NotUcs2Iso2022Jp:
      case ConvertResult::NotUcs2OtherText:
      case ConvertResult::NotUcs2Utf32:
      case ConvertResult::NotUcs2BigEndian:
      case ConvertResult::NotText:
      case ConvertResult::DestOfOtherSource:
      case ConvertResult::OutOfMemory:
      case ConvertResult::NotChosenEncoding:
      case ConvertResult::DestReplaced:
      case ConvertResult::SourceChanged:
      case ConvertResult::MaybeUcs2: continue;
    }
    return n;
  }
}

constexpr bool ListedInOrder() {
  for (std::size_t i = 0; i < std::size(kAllResults); ++i)
    if (kAllResults[i] != static_cast<ConvertResult>(i)) return false;
  return true;
}

static_assert(std::size(kAllResults) == CountResults() && ListedInOrder(),
              "kAllResults lists every outcome, in the enum's order");

// The options as `from` says: the UTF-16 readings set the text options,
// and the check learns what the source is read as.
ConvertOptions Settled(ConvertOptions options) {
  switch (options.from) {
    case SourceEncoding::Utf16: options.text.utf16 = true; break;
    case SourceEncoding::Utf16Le:
    case SourceEncoding::Utf16Be:
      options.text.utf16 = true;
      options.text.order =
          options.from == SourceEncoding::Utf16Be ? ByteOrder::Big : ByteOrder::Little;
      options.check.order_chosen = true;
      break;
    default: break;
  }
  options.check.from = options.from;
  return options;
}

ConvertResult Convert(const FileEndpoint& source, const FileEndpoint& destination,
                      const ProgressFn& progress, const ConvertOptions& given,
                      TextStats& stats, int& error) {
  const ConvertOptions options = Settled(given);
  detail::SourceFile in;
  ConvertResult result = in.Open(source, error);
  if (result != ConvertResult::Done) return result;

  std::uint64_t done = 0;
  const detail::KeepGoingFn keep_going = [&] { return !progress || progress(done, in.size()); };
  // A small file gets small buffers: the pages cost more than the text.
  constexpr std::size_t kPage = 4096;
  const std::size_t block =
      in.regular() && in.size() && *in.size() < detail::kBlockSize
          ? std::max<std::size_t>(kPage, (*in.size() + kPage) / kPage * kPage)
          : detail::kBlockSize;
  // Room for the text of a block read in any encoding that may be asked.
  const bool may_be_japanese =
      options.from == SourceEncoding::Cp932 || options.from == SourceEncoding::EucJp ||
      options.from == SourceEncoding::Auto || options.from == SourceEncoding::Iso2022Jp;
  const std::size_t out_size = may_be_japanese
                                   ? JapaneseToUtf8Stream::OutputBound(block)
                                   : Ucs2ToUtf8Stream::OutputBound(block);
  // A batch's small files share one set of buffers, the largest yet.
  constexpr std::size_t kKeptBlock = 64 * 1024;
  std::unique_ptr<detail::PageBuffer> own;
  const detail::PageBuffer* kept = nullptr;
  if (options.session && block <= kKeptBlock) {
    ConvertSession::Kept& session = options.session->kept();
    if (!session.buffers || session.block < block || session.out_size < out_size) {
      const std::size_t keep_block = std::max(block, session.block);
      const std::size_t keep_out = std::max(out_size, session.out_size);
      session.buffers.reset();
      session.block = session.out_size = 0;
      session.buffers = std::make_unique<detail::PageBuffer>(keep_block, keep_out);
      session.block = keep_block;
      session.out_size = keep_out;
    }
    kept = session.buffers.get();
  } else {
    own = std::make_unique<detail::PageBuffer>(block, out_size);
  }
  const detail::PageBuffer& buffers = kept ? *kept : *own;
  std::uint8_t* const input = buffers.data();
  std::uint8_t* const output = buffers.second();

  // The first block, read before the destination is touched when the start
  // is to be looked at; from a pipe, as much as the look takes.
  const bool look_first = options.check.enabled || options.from == SourceEncoding::Auto;
  std::size_t held = 0;
  TextGuess guess = TextGuess::Ucs2;
  if (look_first) {
    const std::size_t want = in.regular() ? block : std::min(block, kSniffSize);
    bool at_end = false;
    while (held < want && !at_end) {
      const long got = in.Read(input + held, want - held, error);
      if (got == detail::SourceFile::kNoDataYet) {
        if (!keep_going()) return ConvertResult::Cancelled;
        continue;
      }
      if (got < 0) return ConvertResult::ReadFailed;
      at_end = got == 0 || in.regular();  // a regular file reads short only at its end
      held += static_cast<std::size_t>(got);
    }
    const std::size_t look = std::min(held, kSniffSize);
    guess = GuessText(input, look, look == held && held < want);
    result = CheckSourceText(guess, options.check, input, look);
    if (result != ConvertResult::Done) return result;
  }
  const std::optional<JapaneseEncoding> japanese = JapaneseReading(options.from, guess);

  detail::DestFile out;
  if (options.session) out.KeepDirectory(&options.session->kept().directory);
  result = out.Open(destination, in, keep_going, options, error);
  if (result != ConvertResult::Done) return result;

  // One of the two streams does the text; only UCS-2 may take two threads.
  std::optional<Ucs2ToUtf8Stream> ucs2;
  std::optional<JapaneseToUtf8Stream> legacy;
  if (japanese)
    legacy.emplace(*japanese, options.text);
  else
    ucs2.emplace(options.text);
  const auto feed = [&](const std::uint8_t* data, std::size_t size) {
    return legacy ? legacy->Feed(data, size, output) : ucs2->Feed(data, size, output);
  };
  std::uint64_t written = 0, blocks = 0;
  bool ended = false;  // the stream was finished on the way
  for (bool first = true; !ended; first = false) {
    long got;
    if (first && look_first) {
      got = static_cast<long>(held);
    } else {
      got = in.Read(input, block, error);
      if (got == detail::SourceFile::kNoDataYet) {
        if (!keep_going()) return ConvertResult::Cancelled;
        continue;
      }
    }
    if (got < 0) return ConvertResult::ReadFailed;
    if (got == 0) break;
    done += static_cast<std::uint64_t>(got);
    ++blocks;
    const std::size_t n = feed(input, static_cast<std::size_t>(got));
    result = out.Write(output, n, keep_going, error);
    if (result != ConvertResult::Done) return result;
    written += n;
    if (!keep_going()) return ConvertResult::Cancelled;
    // A regular file read short, as far as its size: no read more to see its end.
    if (in.regular() && static_cast<std::size_t>(got) < block && in.size() && done >= *in.size())
      break;
    if (ucs2 && detail::TwoThreadsPay(options.two_threads, in, out, blocks, done, block)) {
      result = detail::ConvertRestInTwo(in, out, *ucs2, buffers, block, blocks, written,
                                        keep_going, done, error);
      if (result != ConvertResult::Done) return result;
      ended = true;
    }
  }
  if (!ended) {
    const std::size_t n = legacy ? legacy->Finish(output) : ucs2->Finish(output);
    result = out.Write(output, n, keep_going, error);
    if (result != ConvertResult::Done) return result;
  }
  stats = legacy ? legacy->stats() : ucs2->stats();
  // Truncated or written while it was read, the source gave no whole text
  // of any one version: its conversion must not take the destination's name
  // (in place, replace the file), as rsync will not.
  if (in.Changed()) return ConvertResult::SourceChanged;
  in.Close();  // in place, the source is the name about to be replaced
  return out.Commit(in, error);
}

}  // namespace

ConvertSession::ConvertSession() : kept_(std::make_unique<Kept>()) {}
ConvertSession::~ConvertSession() = default;

bool IsNotUcs2(ConvertResult result) {
  switch (result) {
    case ConvertResult::NotUcs2:
    case ConvertResult::NotUcs2ShiftJis:
    case ConvertResult::NotUcs2EucJp:
    case ConvertResult::NotUcs2Iso2022Jp:
    case ConvertResult::NotUcs2OtherText:
    case ConvertResult::NotUcs2Utf32:
    case ConvertResult::NotUcs2BigEndian:
    case ConvertResult::NotText:
    case ConvertResult::NotChosenEncoding:
    case ConvertResult::MaybeUcs2: return true;
    default: return false;
  }
}

ConvertResult NotUcs2Result(TextGuess guess) {
  switch (guess) {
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
  const bool cp932 = check.from == SourceEncoding::Cp932;
  if (cp932 || check.from == SourceEncoding::EucJp) {
    if (guess == TextGuess::Binary) return ConvertResult::NotText;
    const std::uint8_t* const end = start + size;
    const bool zero = std::find(start, end, 0) != end;
    const bool ucs2_mark = size >= 2 && ((start[0] == 0xFF && start[1] == 0xFE) ||
                                         (start[0] == 0xFE && start[1] == 0xFF));
    const bool high = std::any_of(start, end, [](std::uint8_t b) { return b >= 0x80; });
    const bool plainly_other =
        guess == TextGuess::Utf32 || guess == TextGuess::Iso2022Jp || zero || ucs2_mark ||
        (guess == TextGuess::Utf8 && high) ||
        guess == (cp932 ? TextGuess::EucJp : TextGuess::ShiftJis);
    return plainly_other ? ConvertResult::NotChosenEncoding : ConvertResult::Done;
  }
  if (check.from == SourceEncoding::Iso2022Jp) {
    if (guess == TextGuess::Binary) return ConvertResult::NotText;
    const std::uint8_t* const end = start + size;
    const bool ucs2_mark = size >= 2 && ((start[0] == 0xFF && start[1] == 0xFE) ||
                                         (start[0] == 0xFE && start[1] == 0xFF));
    const bool high = std::any_of(start, end, [](std::uint8_t b) { return b >= 0x80; });
    const bool plainly_other = guess == TextGuess::Utf32 || guess == TextGuess::ShiftJis ||
                               guess == TextGuess::EucJp || std::find(start, end, 0) != end ||
                               ucs2_mark || (guess == TextGuess::Utf8 && high);
    return plainly_other ? ConvertResult::NotChosenEncoding : ConvertResult::Done;
  }
  if (check.from == SourceEncoding::Auto &&
      (guess == TextGuess::ShiftJis || guess == TextGuess::EucJp ||
       guess == TextGuess::Iso2022Jp))
    return ConvertResult::Done;
  if (guess == TextGuess::Ucs2Big && check.order_chosen) return ConvertResult::Done;
  // Told the order, the user says it is UCS-2.
  if (guess == TextGuess::MaybeUcs2 && check.order_chosen) return ConvertResult::Done;
  return NotUcs2Result(guess);
}

bool IsDestinationFailure(ConvertResult result) {
  return result == ConvertResult::DestCreateFailed || result == ConvertResult::WriteFailed ||
         result == ConvertResult::DestIsOtherSource || result == ConvertResult::DestOfOtherSource ||
         result == ConvertResult::DestReplaced;
}

ConvertResult ConvertFile(const FileEndpoint& source, const FileEndpoint& destination,
                          const ProgressFn& progress, int* system_error,
                          const ConvertOptions& options, TextStats* stats) {
  int error = 0;
  TextStats seen;
  ConvertResult result;
  try {
    result = Convert(source, destination, progress, options, seen, error);
  } catch (const std::bad_alloc&) {
    // Said like any failure: on the way out, the new file was discarded.
    result = ConvertResult::OutOfMemory;
    error = 0;
  }
  if (system_error) *system_error = result == ConvertResult::Done ? 0 : error;
  if (stats) *stats = seen;
  return result;
}

}  // namespace sorane
