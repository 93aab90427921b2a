// SPDX-License-Identifier: MIT
#include "convert.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <filesystem>
#include <iterator>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "file_io.h"
#include "ucs2_utf8.h"

namespace sorane {

namespace {

// The outcomes counted by a switch that names each one, which -Wswitch
// (an error in our builds) keeps complete: one added to the enum and not
// to kAllResults fails the assertions below.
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

// A second thread, measured the same way: handing blocks from one core to
// the other (a writer thread, a reader thread, or one that converts between
// them) cost more than it saved, since a cache line takes 235 ns to cross
// between the cores and the system's copies slow down while the other core
// copies. What pays is the two threads taking every other block whole:
// each reads its block at its place, converts it once the other has
// converted the one before (the stream carries byte order, pairs and CRs
// across) and writes it at its place, while the other converts. Only the
// conversion is taken in turn. 100 MB, one thread against two: Japanese
// 50.7 against 36.4 ms, English 27.0 against 22.9 (it varies more: the
// copies of the two threads contend), for 12 to 16 % more processor time.
// From 16 MiB: below, starting the thread (and waking the other core) costs
// about what it saves (Japanese, 4 MiB: 6.3 against 6.8 ms, 8 MiB: 9.1
// against 9.1; 16 MiB: 16.0 against 13.2; with 512 KiB blocks, 8 MiB: 12.5
// against 12.0, 16 MiB: 17.6 against 14.7).
constexpr std::uint64_t kTwoThreadsFrom = std::uint64_t{16} << 20;

bool TwoThreadsPay(TwoThreads policy, const detail::SourceFile& in, const detail::DestFile& out,
                   std::size_t got, std::size_t block) {
  if (policy == TwoThreads::Never || !in.positional() || !out.positional() ||
      got != block)
    return false;
  if (policy == TwoThreads::Always) return true;
  return detail::kTwoThreadsMeasured && in.size() && *in.size() >= kTwoThreadsFrom;
}

// Converts the blocks of `in` from number `first` on into `out` from
// `written` on, in two threads: this one takes the blocks first, first + 2,
// ... in `mine`, the other the rest, in turn as above. Ends the stream.
ConvertResult ConvertRestInTwo(detail::SourceFile& in, detail::DestFile& out,
                               Ucs2ToUtf8Stream& stream, const detail::PageBuffer& mine,
                               std::size_t block, std::uint64_t first, std::uint64_t written,
                               const detail::KeepGoingFn& keep_going, std::uint64_t& done,
                               int& error) {
  constexpr std::uint64_t kOver = ~std::uint64_t{0};
  // The block whose conversion may run, or kOver. Whoever holds the turn
  // owns `stream` and `written`; handing it on publishes them.
  std::atomic<std::uint64_t> turn{first};
  std::mutex failure_lock;
  ConvertResult failure = ConvertResult::Done;
  int failure_error = 0;
  bool finished = false;  // set by the thread that converted the last block
  // Where each thread last started a block (by the block's parity), and for
  // how many turns in a row both were on one processor; see step.
  std::atomic<int> cpu_of[2] = {-1, -1};
  int together = 0, moves = 0;  // like `stream`, the turn's
  bool alone = false;  // no second thread could be started
  const auto end = [&](ConvertResult result, int e) {
    {
      const std::lock_guard<std::mutex> hold(failure_lock);
      if (failure == ConvertResult::Done) failure = result, failure_error = e;
    }
    turn.store(kOver, std::memory_order_release);
    turn.notify_all();
  };
  // Returns false once the work is over, for whatever reason.
  const auto step = [&](std::uint64_t j, const detail::PageBuffer& buffers) {
    const int cpu = detail::CurrentCpu();
    cpu_of[j & 1].store(cpu, std::memory_order_relaxed);
    int e = 0;
    const long got = in.ReadAt(buffers.data(), block, j * block, e);
    if (got < 0) {
      end(ConvertResult::ReadFailed, e);
      return false;
    }
    for (std::uint64_t t; (t = turn.load(std::memory_order_acquire)) != j;) {
      if (t == kOver) return false;
      turn.wait(t, std::memory_order_acquire);
    }
    // Two threads on one processor take turns at it for the whole file (a
    // quarter to a third of the runs here): the scheduler may start a thread
    // beside its maker, and then keeps both where their caches are warm.
    // Seen three turns in a row, the thread asks to be moved; twice at most,
    // so as not to fight a scheduler that has its reasons. English, 100 MB,
    // the slowest quarter of the runs: 27 to 31 ms before, 22 to 24 after.
    if (!alone && cpu >= 0 && cpu == cpu_of[(j + 1) & 1].load(std::memory_order_relaxed)) {
      if (++together == 3 && moves < 2) {
        ++moves;
        together = 0;
        detail::MoveToAnotherCpu();
      }
    } else {
      together = 0;
    }
    std::uint8_t* const output = buffers.second();
    std::size_t n = stream.Feed(buffers.data(), static_cast<std::size_t>(got), output);
    const bool last = static_cast<std::size_t>(got) < block;  // a regular file ends at a short read
    if (last) n += stream.Finish(output + n);
    const std::uint64_t at = written;
    written += n;
    if (last) finished = true;
    // Unless the work ended meanwhile (a failure, a stop), the turn passes on.
    if (std::uint64_t mine = j;
        !turn.compare_exchange_strong(mine, last ? kOver : j + 1, std::memory_order_acq_rel))
      return false;
    turn.notify_all();
    if (const ConvertResult r = out.WriteAt(output, n, at, e); r != ConvertResult::Done) {
      end(r, e);
      return false;
    }
    return !last;
  };

  const detail::PageBuffer theirs(block, Ucs2ToUtf8Stream::OutputBound(block));
  std::exception_ptr thrown;  // by the other thread: thrown on from here, as one thread would
  std::thread other;
  try {
    other = std::thread([&] {
      try {
        for (std::uint64_t j = first + 1; step(j, theirs); j += 2) {
        }
      } catch (...) {
        thrown = std::current_exception();
        end(ConvertResult::Cancelled, 0);
      }
    });
  } catch (const std::system_error&) {  // no thread to be had: this one takes every block
    alone = true;
  }
  const std::uint64_t stride = other.joinable() ? 2 : 1;
  try {
    for (std::uint64_t j = first; step(j, mine); j += stride) {
      done = std::min<std::uint64_t>((j + 1) * block, in.size().value_or(0));
      if (!keep_going()) {
        end(ConvertResult::Cancelled, 0);
        break;
      }
    }
  } catch (...) {
    end(ConvertResult::Cancelled, 0);
    if (other.joinable()) other.join();
    throw;
  }
  if (other.joinable()) other.join();
  if (thrown) std::rethrow_exception(thrown);
  if (failure != ConvertResult::Done) {
    error = failure_error;
    return failure;
  }
  // A stop can come while the other thread converts the last block.
  if (!finished) return ConvertResult::Cancelled;
  done = in.size().value_or(done);
  return keep_going() ? ConvertResult::Done : ConvertResult::Cancelled;
}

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
  std::uint64_t written = 0;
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
    const std::size_t n = stream.Feed(input, static_cast<std::size_t>(got), output);
    result = out.Write(output, n, keep_going, error);
    if (result != ConvertResult::Done) return result;
    written += n;
    if (!keep_going()) return ConvertResult::Cancelled;
    // A regular file read short, as far as its size: no read more to see its end.
    if (in.regular() && static_cast<std::size_t>(got) < block && in.size() && done >= *in.size())
      break;
    if (first &&
        TwoThreadsPay(options.two_threads, in, out, static_cast<std::size_t>(got), block)) {
      result = ConvertRestInTwo(in, out, stream, buffers, block, 1, written, keep_going, done,
                                error);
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

namespace {

// Names are UTF-8 on Windows and bytes elsewhere; either way they pass unchanged.
std::filesystem::path PathOf(const std::string& name) {
#ifdef _WIN32
  return std::filesystem::path(std::u8string(name.begin(), name.end()));
#else
  return std::filesystem::path(name);
#endif
}

}  // namespace

bool IsSpecialFile(const std::string& name) {
  std::error_code ec;
  const auto status = std::filesystem::status(PathOf(name), ec);
  return !ec && std::filesystem::exists(status) && !std::filesystem::is_regular_file(status) &&
         !std::filesystem::is_directory(status);
}

}  // namespace sorane
