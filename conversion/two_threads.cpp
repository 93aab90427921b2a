// SPDX-License-Identifier: MIT
#include "two_threads.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

namespace sorane::detail {

namespace {

// Handing blocks from one core to the other (a writer thread, a reader
// thread, or one that converts between them) cost more than it saved: a
// cache line is slow to cross between the cores, and the system's copies
// slow down while the other core copies. What pays is two threads taking
// blocks whole: each reads its block at its place, converts it once the
// other has converted the one before (the stream carries byte order,
// pairs and CRs across) and writes it at its place, while the other
// converts. Only the conversion is taken in turn. It costs more processor
// time than one thread, and below 16 MiB starting the thread (and waking
// the other core) costs about what it saves. bench/README.md has the
// figures.
constexpr std::uint64_t kTwoThreadsFrom = std::uint64_t{16} << 20;

// How many blocks one thread converts before it asks again whether a
// second one would pay.
constexpr std::uint64_t kAskEvery = 4;

// A wait for the turn this long means the other thread is not running. On
// a free processor a turn comes within a block's conversion, well under a
// millisecond; a thread that loses its processor to another task waits for
// it a scheduler's time slice, milliseconds.
constexpr std::chrono::microseconds kLongWait{1000};

}  // namespace

bool TwoThreadsPay(TwoThreads policy, const SourceFile& in, const DestFile& out,
                   std::uint64_t blocks, std::uint64_t done, std::size_t block) {
  // The blocks so far all whole, so that each thread finds its own at its place.
  if (policy == TwoThreads::Never || !in.positional() || !out.positional() ||
      done != blocks * block)
    return false;
  if (policy == TwoThreads::Always) return blocks == 1;
  // On a busy machine the second thread shares a processor with another
  // task, and each turn waits for it to be given the processor again. A
  // busy moment may pass (the writing out of the last file's pages, say):
  // asked again every few blocks, while enough is left.
  return kTwoThreadsMeasured && blocks % kAskEvery == 1 && in.size() &&
         *in.size() >= kTwoThreadsFrom && *in.size() - done >= kTwoThreadsFrom / 2 &&
         ProcessorFree();
}

ConvertResult ConvertRestInTwo(SourceFile& in, DestFile& out, Ucs2ToUtf8Stream& stream,
                               const PageBuffer& mine, std::size_t block, std::uint64_t first,
                               std::uint64_t written, const KeepGoingFn& keep_going,
                               std::uint64_t& done, int& error) {
  constexpr std::uint64_t kOver = ~std::uint64_t{0};
  // Under `lock`: the block whose conversion may run, or kOver; the next
  // block to be taken; and whether the second thread is to take no more.
  // Whoever holds the turn owns `stream` and `written`; handing it on
  // publishes them. A mutex and a condition variable, not
  // std::atomic::wait: mingw's libstdc++ (GCC 12) can lose that wakeup,
  // and then both threads sleep.
  std::mutex lock;
  std::condition_variable turned;
  std::uint64_t turn = first;
  std::uint64_t next = first;
  bool alone = false;
  ConvertResult failure = ConvertResult::Done;
  int failure_error = 0;
  bool finished = false;  // set by the thread that converted the last block
  // The processor each thread last started a block on (0: this one, 1: the
  // other), and for how many turns in a row both were on one; see step.
  std::atomic<int> cpu_of[2] = {-1, -1};
  int together = 0, moves = 0;  // like `stream`, the turn's
  const auto end = [&](ConvertResult result, int e) {
    {
      const std::lock_guard<std::mutex> hold(lock);
      if (failure == ConvertResult::Done) failure = result, failure_error = e;
      turn = kOver;
    }
    turned.notify_all();
  };
  // Takes the next block and converts it in its turn: `who` is 0 for this
  // thread, 1 for the other. Returns false once that thread is done, for
  // whatever reason.
  const auto step = [&](int who, const PageBuffer& buffers) {
    std::uint64_t j;
    {
      const std::lock_guard<std::mutex> hold(lock);
      if (turn == kOver || (who == 1 && alone)) return false;
      j = next++;
    }
    const int cpu = CurrentCpu();
    cpu_of[who].store(cpu, std::memory_order_relaxed);
    int e = 0;
    const long got = in.ReadAt(buffers.data(), block, j * block, e);
    if (got < 0) {
      end(ConvertResult::ReadFailed, e);
      return false;
    }
    bool both;
    {
      std::unique_lock<std::mutex> hold(lock);
      if (turn != j && turn != kOver) {
        // A turn that keeps us waiting for long means the other thread is
        // not running: the machine has no processor free for it, and every
        // turn would wait so. It takes no more blocks once it is done with
        // its own, and this one converts the rest alone.
        const auto since = std::chrono::steady_clock::now();
        turned.wait(hold, [&] { return turn == j || turn == kOver; });
        if (std::chrono::steady_clock::now() - since > kLongWait) alone = true;
      }
      if (turn == kOver) return false;
      both = !alone;
    }
    // Two threads on one processor take turns at it for the whole file (a
    // quarter to a third of the runs here): the scheduler may start a thread
    // beside its maker, and then keeps both where their caches are warm.
    // Seen three turns in a row, the thread asks to be moved; twice at most,
    // so as not to fight a scheduler that has its reasons.
    if (both && cpu >= 0 && cpu == cpu_of[1 - who].load(std::memory_order_relaxed)) {
      if (++together == 3 && moves < 2) {
        ++moves;
        together = 0;
        MoveToAnotherCpu();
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
    {
      const std::lock_guard<std::mutex> hold(lock);
      if (turn != j) return false;
      turn = last ? kOver : j + 1;
    }
    turned.notify_all();
    if (const ConvertResult r = out.WriteAt(output, n, at, e); r != ConvertResult::Done) {
      end(r, e);
      return false;
    }
    if (who == 0) done = std::min<std::uint64_t>((j + 1) * block, in.size().value_or(0));
    return !last;
  };

  const PageBuffer theirs(block, Ucs2ToUtf8Stream::OutputBound(block));
  std::exception_ptr thrown;  // by the other thread: thrown on from here, as one thread would
  std::thread other;
  try {
    other = std::thread([&] {
      try {
        while (step(1, theirs)) {
        }
      } catch (...) {
        thrown = std::current_exception();
        end(ConvertResult::Cancelled, 0);
      }
    });
  } catch (const std::system_error&) {  // no thread to be had: this one takes every block
    alone = true;
  }
  try {
    while (step(0, mine)) {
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

}  // namespace sorane::detail
