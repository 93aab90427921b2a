// SPDX-License-Identifier: MIT
#include "convert.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <filesystem>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "file_io.h"
#include "ucs2_utf8.h"

namespace sorane {

namespace detail {
TwoThreads g_two_threads = TwoThreads::WhenItPays;
}  // namespace detail

namespace {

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

bool TwoThreadsPay(const detail::SourceFile& in, const detail::DestFile& out, std::size_t got,
                   std::size_t block) {
  const auto policy = detail::g_two_threads;
  if (policy == detail::TwoThreads::Never || !in.positional() || !out.positional() ||
      got != block)
    return false;
  if (policy == detail::TwoThreads::Always) return true;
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
  detail::DestFile out;
  result = out.Open(destination, in, keep_going, options.in_place, error);
  if (result != ConvertResult::Done) return result;

  // A small file gets small buffers: the pages cost more than the text.
  constexpr std::size_t kPage = 4096;
  const std::size_t block =
      in.regular() && in.size() && *in.size() < detail::kBlockSize
          ? std::max<std::size_t>(kPage, (*in.size() + kPage) / kPage * kPage)
          : detail::kBlockSize;
  const detail::PageBuffer buffers(block, Ucs2ToUtf8Stream::OutputBound(block));
  std::uint8_t* const input = buffers.data();
  std::uint8_t* const output = buffers.second();
  Ucs2ToUtf8Stream stream(options.text);
  std::uint64_t written = 0;
  bool ended = false;  // the stream was finished on the way
  for (std::uint64_t blocks = 0; !ended; ++blocks) {
    const long got = in.Read(input, block, error);
    if (got == detail::SourceFile::kNoDataYet) {
      if (!keep_going()) return ConvertResult::Cancelled;
      continue;
    }
    if (got < 0) return ConvertResult::ReadFailed;
    if (got == 0) break;
    done += static_cast<std::uint64_t>(got);
    const std::size_t n = stream.Feed(input, static_cast<std::size_t>(got), output);
    result = out.Write(output, n, keep_going, error);
    if (result != ConvertResult::Done) return result;
    written += n;
    if (!keep_going()) return ConvertResult::Cancelled;
    if (blocks == 0 && TwoThreadsPay(in, out, static_cast<std::size_t>(got), block)) {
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

std::string_view MessageFor(ConvertResult result) {
  switch (result) {
    case ConvertResult::Done: return "できました。";
    case ConvertResult::SourceOpenFailed: return "変換元ファイルを開けません。";
    case ConvertResult::DestCreateFailed: return "変換後ファイルをつくれません。";
    case ConvertResult::SameFile: return "変換元と変換後が同じファイルです。";
    case ConvertResult::ReadFailed: return "変換元ファイルを読み込めません。";
    case ConvertResult::WriteFailed: return "変換後ファイルに書き込めません。";
    case ConvertResult::Cancelled: return "変換を中止しました。";
    case ConvertResult::DestIsOtherSource: return "変換後ファイルが、ほかの変換元ファイルと同じです。";
    case ConvertResult::NotUcs2:
      return "変換元ファイルは UCS-2 ではなく、UTF-8（または ASCII）のテキストのようです。";
    case ConvertResult::NotUcs2ShiftJis:
      return "変換元ファイルは UCS-2 ではなく、Shift_JIS のテキストのようです。";
    case ConvertResult::NotUcs2EucJp:
      return "変換元ファイルは UCS-2 ではなく、EUC-JP のテキストのようです。";
    case ConvertResult::OutOfMemory: return "メモリが足りません。";
  }
  return "変換後ファイルに書き込めません。";
}

bool IsNotUcs2(ConvertResult result) {
  return result == ConvertResult::NotUcs2 || result == ConvertResult::NotUcs2ShiftJis ||
         result == ConvertResult::NotUcs2EucJp;
}

ConvertResult NotUcs2Result(TextGuess guess) {
  switch (guess) {
    case TextGuess::Utf8: return ConvertResult::NotUcs2;
    case TextGuess::ShiftJis: return ConvertResult::NotUcs2ShiftJis;
    case TextGuess::EucJp: return ConvertResult::NotUcs2EucJp;
    case TextGuess::Ucs2: break;
  }
  return ConvertResult::Done;
}

bool IsDestinationFailure(ConvertResult result) {
  return result == ConvertResult::DestCreateFailed || result == ConvertResult::WriteFailed ||
         result == ConvertResult::DestIsOtherSource;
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

std::size_t Utf8SequenceLength(const std::uint8_t* p, std::size_t left) {
  const std::uint8_t b = p[0];
  if (b < 0x80) return 1;
  // The length of the sequence and the range its second byte must fall in.
  std::size_t length;
  std::uint8_t low = 0x80, high = 0xBF;
  if (b >= 0xC2 && b <= 0xDF) length = 2;
  else if (b == 0xE0) length = 3, low = 0xA0;
  else if (b == 0xED) length = 3, high = 0x9F;
  else if (b >= 0xE1 && b <= 0xEF) length = 3;
  else if (b == 0xF0) length = 4, low = 0x90;
  else if (b >= 0xF1 && b <= 0xF3) length = 4;
  else if (b == 0xF4) length = 4, high = 0x8F;
  else return 0;
  for (std::size_t k = 1; k < length; ++k) {
    if (k >= left) return kUtf8Truncated;
    const std::uint8_t c = p[k];
    if (k == 1 ? (c < low || c > high) : (c < 0x80 || c > 0xBF)) return 0;
  }
  return length;
}

namespace {

// Whether the whole sample reads as valid text in one encoding; `doubles`
// counts its multi-byte characters. `step` gives the length of the character
// at `p` (0: invalid, kUtf8Truncated: cut off by the end of `left` bytes).
template <typename Step>
bool ValidText(const std::uint8_t* data, std::size_t size, bool complete, Step step,
               std::size_t& doubles) {
  doubles = 0;
  for (std::size_t i = 0; i < size;) {
    const std::size_t length = step(data + i, size - i);
    if (length == kUtf8Truncated) return !complete;  // cut off by the sample's end
    if (length == 0) return false;
    if (length > 1) ++doubles;
    i += length;
  }
  return true;
}

std::size_t EucJpLength(const std::uint8_t* p, std::size_t left) {
  const auto in = [](std::uint8_t b, unsigned low, unsigned high) { return b >= low && b <= high; };
  const std::uint8_t b = p[0];
  if (b < 0x80) return 1;
  std::size_t length;
  if (in(b, 0xA1, 0xFE)) length = 2;
  else if (b == 0x8E) length = 2;  // half-width kana
  else if (b == 0x8F) length = 3;  // JIS X 0212
  else return 0;
  for (std::size_t k = 1; k < length; ++k) {
    if (k >= left) return kUtf8Truncated;
    if (!(b == 0x8E ? in(p[k], 0xA1, 0xDF) : in(p[k], 0xA1, 0xFE))) return 0;
  }
  return length;
}

std::size_t ShiftJisLength(const std::uint8_t* p, std::size_t left) {
  const std::uint8_t b = p[0];
  if (b < 0x80 || (b >= 0xA1 && b <= 0xDF)) return 1;  // ASCII, half-width kana
  if (!((b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC))) return 0;
  if (left < 2) return kUtf8Truncated;
  const std::uint8_t t = p[1];
  return (t >= 0x40 && t <= 0x7E) || (t >= 0x80 && t <= 0xFC) ? 2 : 0;
}

// UCS-2 text without a zero byte is text without ASCII: Japanese or Chinese,
// whose high bytes (every second byte, little-endian as the conversion reads
// a source without a mark) nearly all fall where kana, kanji and fullwidth
// forms are, while its low bytes go anywhere. 8-bit text shows no such split
// between its odd and its even bytes.
bool HighBytesLookLikeUcs2(const std::uint8_t* data, std::size_t size) {
  const auto cjk = [](std::uint8_t b) { return b == 0x30 || b == 0xFF || (b >= 0x4E && b <= 0x9F); };
  std::size_t cjk_high = 0, cjk_low = 0, kana_high = 0, kana_low = 0;
  const std::size_t pairs = size / 2;
  for (std::size_t i = 0; i < pairs; ++i) {
    const std::uint8_t low = data[2 * i], high = data[2 * i + 1];
    cjk_high += cjk(high);
    cjk_low += cjk(low);
    kana_high += high == 0x30;
    kana_low += low == 0x30;
  }
  // Kana and punctuation alone: one high byte throughout.
  if (2 * kana_high >= pairs && 10 * kana_low < pairs) return true;
  return 10 * cjk_high >= 9 * pairs && cjk_high > cjk_low && 5 * (cjk_high - cjk_low) >= pairs;
}

}  // namespace

TextGuess GuessText(const std::uint8_t* data, std::size_t size, bool complete) {
  if (size < 16) return TextGuess::Ucs2;
  if ((data[0] == 0xFF && data[1] == 0xFE) || (data[0] == 0xFE && data[1] == 0xFF))
    return TextGuess::Ucs2;
  if (std::memchr(data, 0, size) != nullptr) return TextGuess::Ucs2;
  if (HighBytesLookLikeUcs2(data, size)) return TextGuess::Ucs2;
  std::size_t start = 0;
  if (data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF) start = 3;
  std::size_t doubles;
  if (ValidText(data + start, size - start, complete, Utf8SequenceLength, doubles))
    return TextGuess::Utf8;
  // A few characters, so that stray bytes in something else do not decide.
  constexpr std::size_t kFewDoubles = 4;
  if (ValidText(data, size, complete, EucJpLength, doubles) && doubles >= kFewDoubles)
    return TextGuess::EucJp;
  if (ValidText(data, size, complete, ShiftJisLength, doubles) && doubles >= kFewDoubles)
    return TextGuess::ShiftJis;
  return TextGuess::Ucs2;
}

TextGuess GuessSourceText(const std::string& name) {
  // Opening a pipe, even for a moment, would let its writer go on as if it
  // had found its reader; look before opening.
  const FileIdentity id = IdentityOf(name);
  if (!id.exists || !id.regular) return TextGuess::Ucs2;
  detail::SourceFile source;
  int error = 0;
  if (source.Open({name}, error) != ConvertResult::Done || !source.regular())
    return TextGuess::Ucs2;
  // No more room than the file needs (one byte more shows it ended), in
  // pages taken at once: zeroing 64 KiB page by page cost more than the
  // whole conversion of a small file.
  const std::size_t room =
      source.size() ? static_cast<std::size_t>(std::min<std::uint64_t>(*source.size() + 1, kSniffSize))
                    : kSniffSize;
  const detail::PageBuffer start(room);
  std::size_t size = 0;
  for (long n; size < room && (n = source.Read(start.data() + size, room - size, error)) > 0;)
    size += static_cast<std::size_t>(n);
  return GuessText(start.data(), size, size < room);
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

std::vector<ConvertResult> CheckBatch(const std::vector<std::string>& sources,
                                      const std::vector<std::string>& targets, bool force,
                                      const std::function<bool()>& keep_going) {
  // Every source by the file it is and by its full name, sorted, so that a
  // target finds the sources it would overwrite in log n.
  std::error_code ec;
  const std::filesystem::path cwd = std::filesystem::current_path(ec);
  const auto full = [&](const std::string& name) {
    const std::filesystem::path path = PathOf(name);
    return (path.is_absolute() || ec ? path : cwd / path).lexically_normal();
  };
  std::vector<std::pair<std::pair<std::uint64_t, std::uint64_t>, std::size_t>> by_file;
  std::vector<std::pair<std::filesystem::path, std::size_t>> by_name;
  for (std::size_t i = 0; i < sources.size(); ++i) {
    if (sources[i] == "-") continue;
    if (const FileIdentity id = IdentityOf(sources[i]); id.exists)
      by_file.push_back({{id.device, id.file}, i});
    by_name.push_back({full(sources[i]), i});
  }
  std::sort(by_file.begin(), by_file.end());
  std::sort(by_name.begin(), by_name.end());
  // Whether a sorted list holds `key` for a source other than `self`.
  const auto other = [](const auto& list, const auto& key, std::size_t self) {
    for (auto it = std::lower_bound(list.begin(), list.end(), std::make_pair(key, std::size_t{0}));
         it != list.end() && it->first == key; ++it)
      if (it->second != self) return true;
    return false;
  };

  std::vector<ConvertResult> checks(sources.size(), ConvertResult::Cancelled);
  for (std::size_t i = 0; i < sources.size(); ++i) {
    if (keep_going && !keep_going()) break;
    const std::string& target = targets[i];
    bool collides = false;
    if (target != "-") {
      const FileIdentity id = IdentityOf(target);
      collides = (id.exists && other(by_file, std::make_pair(id.device, id.file), i)) ||
                 other(by_name, full(target), i);
    }
    if (collides)
      checks[i] = ConvertResult::DestIsOtherSource;
    else if (force || sources[i] == "-")  // standard input cannot be looked at without consuming it
      checks[i] = ConvertResult::Done;
    else
      checks[i] = NotUcs2Result(GuessSourceText(sources[i]));  // most likely picked by mistake
  }
  return checks;
}

void ConvertToUtf8(const std::string& source, const std::string& destination,
                   const ShowMessageFn& show) {
  show(MessageFor(ConvertFile({source}, {destination})));
}

}  // namespace sorane
