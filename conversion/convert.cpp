// SPDX-License-Identifier: MIT
#include "convert.h"

#include <algorithm>
#include <iterator>
#include <memory>
#include <new>

#include "file_io.h"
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
      case ConvertResult::OutOfMemory: continue;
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

ConvertResult Convert(const FileEndpoint& source, const FileEndpoint& destination,
                      const ProgressFn& progress, const ConvertOptions& options,
                      TextStats& stats, int& error) {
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
  // A batch's small files share one set of buffers, the largest yet.
  constexpr std::size_t kKeptBlock = 64 * 1024;
  std::unique_ptr<detail::PageBuffer> own;
  const detail::PageBuffer* kept = nullptr;
  if (options.session && block <= kKeptBlock) {
    ConvertSession::Kept& session = options.session->kept();
    if (!session.buffers || session.block < block) {
      session.buffers.reset();
      session.block = 0;
      session.buffers =
          std::make_unique<detail::PageBuffer>(block, Ucs2ToUtf8Stream::OutputBound(block));
      session.block = block;
    }
    kept = session.buffers.get();
  } else {
    own = std::make_unique<detail::PageBuffer>(block, Ucs2ToUtf8Stream::OutputBound(block));
  }
  const detail::PageBuffer& buffers = kept ? *kept : *own;
  std::uint8_t* const input = buffers.data();
  std::uint8_t* const output = buffers.second();

  // The first block, read before the destination is touched when the start
  // is to be looked at; from a pipe, as much as the look takes.
  std::size_t held = 0;
  if (options.check.enabled) {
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
    result = CheckSourceText(GuessText(input, look, look == held && held < want), options.check);
    if (result != ConvertResult::Done) return result;
  }

  detail::DestFile out;
  if (options.session) out.KeepDirectory(&options.session->kept().directory);
  result = out.Open(destination, in, keep_going, options, error);
  if (result != ConvertResult::Done) return result;

  Ucs2ToUtf8Stream stream(options.text);
  std::uint64_t written = 0, blocks = 0;
  bool ended = false;  // the stream was finished on the way
  for (bool first = true; !ended; first = false) {
    long got;
    if (first && options.check.enabled) {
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
    const std::size_t n = stream.Feed(input, static_cast<std::size_t>(got), output);
    result = out.Write(output, n, keep_going, error);
    if (result != ConvertResult::Done) return result;
    written += n;
    if (!keep_going()) return ConvertResult::Cancelled;
    // A regular file read short, as far as its size: no read more to see its end.
    if (in.regular() && static_cast<std::size_t>(got) < block && in.size() && done >= *in.size())
      break;
    if (detail::TwoThreadsPay(options.two_threads, in, out, blocks, done, block)) {
      result = detail::ConvertRestInTwo(in, out, stream, buffers, block, blocks, written,
                                        keep_going, done, error);
      if (result != ConvertResult::Done) return result;
      ended = true;
    }
  }
  if (!ended) {
    const std::size_t n = stream.Finish(output);
    result = out.Write(output, n, keep_going, error);
    if (result != ConvertResult::Done) return result;
  }
  stats = stream.stats();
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
    case ConvertResult::NotText: return true;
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
  }
  return ConvertResult::Done;
}

ConvertResult CheckSourceText(TextGuess guess, const SourceCheck& check) {
  if (!check.enabled || (guess == TextGuess::Ucs2Big && check.order_chosen))
    return ConvertResult::Done;
  return NotUcs2Result(guess);
}

bool IsDestinationFailure(ConvertResult result) {
  return result == ConvertResult::DestCreateFailed || result == ConvertResult::WriteFailed ||
         result == ConvertResult::DestIsOtherSource || result == ConvertResult::DestOfOtherSource;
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
