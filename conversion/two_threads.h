// SPDX-License-Identifier: MIT
// A large file converted by two threads, each taking the next block whole
// when it is free: it reads the block, converts it in turn (the stream
// carries byte order, pairs and CRs from block to block) and writes it at
// its place. And when a second thread pays.
#pragma once

#include <cstddef>
#include <cstdint>

#include "convert.h"
#include "file_io.h"
#include "ucs2_utf8.h"

namespace sorane::detail {

// Whether the rest of the file goes to two threads, once `blocks` blocks
// of `block` bytes have given `done` bytes. Asked after every block read in
// one thread.
bool TwoThreadsPay(TwoThreads policy, const SourceFile& in, const DestFile& out,
                   std::uint64_t blocks, std::uint64_t done, std::size_t block);

// Converts the blocks of `in` from number `first` on into `out` from
// `written` on, in two threads: this one takes the blocks first, first + 2,
// ... in `mine`, the other the rest. Ends the stream.
ConvertResult ConvertRestInTwo(SourceFile& in, DestFile& out, Ucs2ToUtf8Stream& stream,
                               const PageBuffer& mine, std::size_t block, std::uint64_t first,
                               std::uint64_t written, const KeepGoingFn& keep_going,
                               std::uint64_t& done, int& error);

// What the threads ask of the system, in each system's file:
//
// Whether a second thread was measured to pay on this system; where it was
// not, one thread converts unless the options ask for two.
extern const bool kTwoThreadsMeasured;
// Whether a processor this thread may use has nothing to run now, for the
// second thread: fewer tasks are ready to run than there are processors.
// Where the system does not say, as on a quiet machine.
bool ProcessorFree();
// The processor the calling thread runs on, or -1 where that is not known.
int CurrentCpu();
// Asks the system to run the calling thread on another of the processors it
// may use, then gives the thread back the processors it had, so that the
// scheduler stays free to place it afterwards. Does nothing where the thread
// has one processor, or where this cannot be asked.
void MoveToAnotherCpu();

}  // namespace sorane::detail
