// SPDX-License-Identifier: MIT
#include "convert.h"

#include <algorithm>
#include <memory>
#include <new>
#include <optional>
#include <utility>

#include "file_io.h"
#include "japanese.h"
#include "two_threads.h"
#include "ucs2_utf8.h"

namespace sorane {

namespace {

ConvertResult Convert(const FileEndpoint& source, const FileEndpoint& destination,
                      const ProgressFn& progress, const ConvertOptions& options,
                      TextStats& stats, SourceLook& seen, int& error) {
  const SourceEncoding from = options.check.from;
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
  const bool may_be_japanese = from == SourceEncoding::Cp932 || from == SourceEncoding::EucJp ||
                               from == SourceEncoding::Auto || from == SourceEncoding::Iso2022Jp;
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
  const bool look_first = options.check.enabled || from == SourceEncoding::Auto;
  std::size_t held = 0;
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
    seen.guess = GuessText(input, look, look == held && held < want);
    // The format as GuessSourceText names it: of a file's start, not of what a pipe sent.
    if (seen.guess == TextGuess::Binary && in.regular()) seen.format = BinaryFormat(input, look);
    result = CheckSourceText(*seen.guess, options.check, input, look);
    if (result != ConvertResult::Done) return result;
  }
  const std::optional<JapaneseEncoding> japanese =
      JapaneseReading(from, seen.guess.value_or(TextGuess::Ucs2));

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

ConvertResult ConvertFile(const FileEndpoint& source, const FileEndpoint& destination,
                          const ProgressFn& progress, int* system_error,
                          const ConvertOptions& options, TextStats* stats, SourceLook* look) {
  int error = 0;
  TextStats met;
  SourceLook seen;
  ConvertResult result;
  try {
    result = Convert(source, destination, progress, options, met, seen, error);
  } catch (const std::bad_alloc&) {
    // Said like any failure: on the way out, the new file was discarded.
    result = ConvertResult::OutOfMemory;
    error = 0;
  }
  if (system_error) *system_error = result == ConvertResult::Done ? 0 : error;
  if (stats) *stats = met;
  if (look) *look = std::move(seen);
  return result;
}

}  // namespace sorane
