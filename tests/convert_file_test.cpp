// SPDX-License-Identifier: MIT
#include "convert.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstring>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <stdexcept>
#include <thread>
#include <tuple>

#include "file_io.h"
#include "two_threads.h"
#include "test_support.h"
#include "ucs2_utf8.h"

namespace sorane {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using test::FromHex;
using test::ReadBytes;
using test::WriteBytes;

// Runs ConvertFile on real files in a temporary directory and checks the result code, the bytes
// written, and what is left on disk after success, failure or cancellation. The fixture holds the
// options, the directory and one small sample text with its expected UTF-8; tests change options_
// and then go through Convert, or call ConvertFile directly when they need a progress callback, an
// error number or statistics. Two derived fixtures set options_ from a test parameter, so the same
// bodies run with one thread or two, and with a named or an unnamed temporary file. Larger inputs
// are built around detail::kBlockSize, so that units fall across block boundaries and failures
// arrive part way.
class ConvertFileTest : public ::testing::Test {
 protected:
  ConvertResult Convert(const fs::path& src, const fs::path& dst) {
    return ConvertFile({src.string()}, {dst.string()}, {}, nullptr, options_);
  }
  ConvertOptions options_;  // what Convert passes
  test::TempDir dir_;
  // Members are initialized in declaration order, so dir_ must stay above the two paths built from
  // it.
  const fs::path src_ = dir_ / "memo.txt";
  const fs::path dst_ = dir_ / "memo.utf8.txt";
  // FF FE is the little-endian byte-order mark; 41 00 is A, 42 30 is U+3042, which takes the three
  // bytes E3 81 82, and CR LF follows. With default options the mark is left out of the output and
  // the CR stays.
  const Bytes text_ = FromHex("FF FE 41 00 42 30 0D 00 0A 00");
  const Bytes utf8_ = FromHex("41 E3 81 82 0D 0A");
};

TEST_F(ConvertFileTest, ConvertsAndReplacesAnExistingDestination) {
  WriteBytes(src_, text_);
  // The old content is far longer than the six bytes of output, so a tail left behind by writing
  // over it in place would show.
  WriteBytes(dst_, Bytes(1000, 'x'));
  EXPECT_EQ(Convert(src_, dst_), ConvertResult::Done);
  EXPECT_EQ(ReadBytes(dst_), utf8_);
  EXPECT_EQ(ReadBytes(src_), text_);
}

TEST_F(ConvertFileTest, ConvertsFilesLargerThanOneBlock) {
  // Mixed units, a mark now and then, and an odd length, so pairs and marks
  // straddle the read boundaries.
  Bytes big;
  const unsigned units[] = {0x41, 0x3042, 0xE9, 0x0A, 0x6F22, 0xFEFF, 0x7A, 0xFFFE};
  // 7 and 8 have no common factor, so i * 7 % 8 visits all eight units before repeating: indexes
  // 0, 7, 6, 5 and so on. The loop stops at exactly 700000 bytes, since each turn adds two.
  for (unsigned i = 0; big.size() < 700000; ++i) {
    const unsigned u = units[i * 7 % std::size(units)];
    big.push_back(static_cast<std::uint8_t>(u));
    big.push_back(static_cast<std::uint8_t>(u >> 8));
  }
  big.push_back(0x41);
  WriteBytes(src_, big);
  ByteOrder order = ByteOrder::Little;
  Bytes expected(big.size() * 2);
  // The size is 700001, and halving it gives 350000 whole pairs, so the reference never sees the
  // odd last byte. The output must match without it.
  expected.resize(ConvertPairsReference(big.data(), big.size() / 2, order, expected.data()));
  EXPECT_EQ(Convert(src_, dst_), ConvertResult::Done);
  EXPECT_TRUE(ReadBytes(dst_) == expected);
}

}  // namespace

// GoogleTest finds PrintTo by argument-dependent lookup, which searches the namespace of
// TwoThreads but not an unnamed namespace inside it. That is why the unnamed namespace is closed
// before this function and opened again after it.
void PrintTo(TwoThreads policy, std::ostream* out) {
  *out << (policy == TwoThreads::Never ? "one thread" : policy == TwoThreads::Always ? "two threads" : "two where they pay");
}

namespace {

// Files of several blocks, converted by one thread or by two taking turns:
// a pair, a CR LF and a byte-order mark straddle the block boundaries, and
// the length is odd. What comes out, and what was met on the way, equal the
// whole text converted at once, in each mode.
class BlocksTest : public ConvertFileTest,
                   public ::testing::WithParamInterface<TwoThreads> {
 protected:
  void SetUp() override { options_.two_threads = GetParam(); }
};

// Builds one text with something awkward across each block boundary, then converts it twice per
// mode: in a single Feed as the reference, and through ConvertFile with the thread policy from
// SetUp. Bytes and statistics must agree.
TEST_P(BlocksTest, EqualTheWholeTextConvertedAtOnce) {
  Bytes big;
  bool big_endian = false;
  // Writes one unit in the order now in force: 0x3042 becomes 42 30 in little-endian and 30 42 in
  // big-endian.
  const auto put = [&](unsigned u) {
    big.push_back(static_cast<std::uint8_t>(big_endian ? u >> 8 : u));
    big.push_back(static_cast<std::uint8_t>(big_endian ? u : u >> 8));
  };
  const unsigned fill[] = {0x3042, 0x6F22, 0x41, 0xE9, 0x0D, 0x0A, 0xD83D, 0xDE00, 0x30AB};
  // Six boundaries give each of the three cases below two turns: CR LF after blocks 1 and 4, the
  // mark after 2 and 5, the pair after 3 and 6. The text ends three bytes into a seventh block.
  constexpr std::size_t kBlocks = 6;
  for (std::size_t k = 1; k <= kBlocks; ++k) {
    // Stops two bytes short of the boundary, so the next unit ends block k and the one after it
    // begins block k + 1. Stepping by 5 through nine units separates the neighbours in the table:
    // D83D is followed by 41 and DE00 by E9, so the fill holds lone halves but no whole pair, and
    // no CR LF.
    for (unsigned i = 0; big.size() < k * detail::kBlockSize - 2; ++i) put(fill[i * 5 % std::size(fill)]);
    switch (k % 3) {
      case 0:
        put(0xD83D), put(0xDE03);  // a pair, its halves in two blocks
        break;
      case 1:
        put(0x0D), put(0x0A);
        break;
      case 2:
        // The mark itself goes out in the old order and big_endian flips only afterwards; the
        // comma operator guarantees that sequence. A reader still in the old order therefore sees
        // FFFE, the sign to swap bytes from there on.
        put(0x41), put(0xFFFE), big_endian = !big_endian;  // the order turns as the block begins
        break;
    }
  }
  big.push_back(0x42);  // an odd last byte
  WriteBytes(src_, big);

  const TextOptions modes[] = {{}, {true, false, false}, {false, true, false}, {true, true, true}};
  for (const TextOptions& mode : modes) {
    const std::string name = std::string(mode.utf16 ? "utf16 " : "") + (mode.lf ? "lf " : "") +
                             (mode.bom ? "bom" : "");
    Ucs2ToUtf8Stream whole(mode);
    Bytes expected(Ucs2ToUtf8Stream::OutputBound(big.size()));
    std::size_t n = whole.Feed(big.data(), big.size(), expected.data());
    // Finish may add bytes for what Feed was still holding, so they go right after the first n,
    // and the buffer is cut to the real length only then.
    n += whole.Finish(expected.data() + n);
    expected.resize(n);

    TextStats stats;
    // A copy of options_ keeps the thread policy set by SetUp while the text mode changes from
    // round to round.
    ConvertOptions options = options_;
    options.text = mode;
    EXPECT_EQ(ConvertFile({src_.string()}, {dst_.string()}, {}, nullptr, options, &stats),
              ConvertResult::Done)
        << name;
    EXPECT_TRUE(ReadBytes(dst_) == expected) << name;
    EXPECT_EQ(stats.split_pairs, whole.stats().split_pairs) << name;
    EXPECT_EQ(stats.joined_pairs, whole.stats().joined_pairs) << name;
    EXPECT_EQ(stats.replaced_halves, whole.stats().replaced_halves) << name;
    EXPECT_TRUE(stats.odd_byte_dropped) << name;
  }
}

// The exception has to reach the caller with its type intact, under either thread policy, and
// neither a destination nor a temporary file may stay in the directory.
TEST_P(BlocksTest, AnExceptionFromTheProgressCallbackLeavesNothing) {
  WriteBytes(src_, Bytes(600000, 0x41));
  int calls = 0;
  EXPECT_THROW(ConvertFile({src_.string()}, {dst_.string()},
                           [&](std::uint64_t, std::optional<std::uint64_t>) -> bool {
                             // The first call lets the conversion go on, so the throw comes from a
                             // conversion already under way.
                             if (++calls == 2) throw std::runtime_error("stop");
                             return true;
                           },
                           nullptr, options_),
               std::runtime_error);
  EXPECT_EQ(test::ListDir(dir_.path()), std::vector<std::string>{"memo.txt"});
}

#ifdef __linux__
// The second thread's way off a shared processor: it must land on another
// and keep every processor it may use, or the scheduler would be bound.
TEST(MoveToAnotherCpuTest, MovesTheThreadAndGivesItsProcessorsBack) {
  // Affinity belongs to a thread, so a thread of its own keeps the pinning below away from the
  // tests that follow. ASSERT_EQ and GTEST_SKIP return from the lambda only, and the join still
  // happens.
  std::thread([] {
    cpu_set_t allowed;
    ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
    if (CPU_COUNT(&allowed) < 2) GTEST_SKIP() << "one processor here";
    bool moved = false;  // the scheduler may bring it back at once: three tries
    for (int i = 0; i < 3 && !moved; ++i) {
      const int before = detail::CurrentCpu();
      detail::MoveToAnotherCpu();
      moved = detail::CurrentCpu() != before;
      cpu_set_t now;
      ASSERT_EQ(sched_getaffinity(0, sizeof now, &now), 0);
      EXPECT_TRUE(CPU_EQUAL(&now, &allowed));
    }
    EXPECT_TRUE(moved);

    // With one processor it stays, and keeps it.
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(detail::CurrentCpu(), &one);
    // Pid 0 means the calling thread. From here its allowed set holds just the processor it was
    // on, so MoveToAnotherCpu has nowhere to go and must leave the set as it found it.
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    detail::MoveToAnotherCpu();
    cpu_set_t now;
    ASSERT_EQ(sched_getaffinity(0, sizeof now, &now), 0);
    EXPECT_TRUE(CPU_EQUAL(&now, &one));
  }).join();
}
#endif

// GoogleTest pairs parameters with tests when it starts, so this covers each TEST_P of BlocksTest,
// including the progress test defined further down. The names returned must be unique and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Threads, BlocksTest,
                         ::testing::Values(TwoThreads::Never, TwoThreads::Always),
                         [](const auto& info) {
                           return info.param == TwoThreads::Never ? "One" : "Two";
                         });

TEST_F(ConvertFileTest, SourceFailuresCreateNoDestination) {
  fs::create_directory(dir_ / "folder");
  // An empty name, a missing file and a directory must all fail at the open, before anything is
  // created at the destination.
  const fs::path sources[] = {"", dir_ / "missing.txt", dir_ / "folder"};
  for (const fs::path& src : sources) {
    EXPECT_EQ(Convert(src, dst_), ConvertResult::SourceOpenFailed) << src;
    EXPECT_FALSE(fs::exists(dst_)) << src;
  }
}

// With keep_date the output has the source's times, whichever way it was
// put in place; without, it is as new as it is.
TEST_F(ConvertFileTest, KeepDateGivesTheOutputTheSourcesTimes) {
  // The two mark bytes plus groups of four end at 3 MiB + 2 bytes.
  Bytes big{0xFF, 0xFE};  // several blocks: two threads take it
  while (big.size() < 3 * 1024 * 1024) big.insert(big.end(), {0x42, 0x30, 0x0A, 0x00});
  const struct {
    const char* what;
    bool keep, existing, in_place, unnamed;
    TwoThreads threads;
    const Bytes& text;
  } cases[] = {
      {"new destination", true, false, false, true, TwoThreads::Never, text_},
      {"replaced destination", true, true, false, true, TwoThreads::Never, text_},
      {"in place", true, false, true, true, TwoThreads::Never, text_},
      {"named temporary file", true, true, false, false, TwoThreads::Never, text_},
      {"two threads", true, false, false, true, TwoThreads::Always, big},
      {"not asked for", false, true, false, true, TwoThreads::Never, text_},
  };
  // 400 days back, so the time of a freshly written output cannot be mistaken for the source's.
  const auto old_time = fs::file_time_type::clock::now() - std::chrono::hours(24 * 400);
  for (const auto& c : cases) {
    fs::remove(dst_);
    // The source is written afresh in each round because the in-place case replaces it with UTF-8.
    // The times are set after this, since writing would move them.
    WriteBytes(src_, c.text);
    if (c.existing) WriteBytes(dst_, Bytes(10, 'x'));
    fs::last_write_time(src_, old_time);
#ifndef _WIN32
    // An access time of its own, apart from the modification time.
    const timespec access{1000000000, 123456789}, keep_mtime{0, UTIME_OMIT};
    // UTIME_OMIT leaves the modification time just set alone, so the two times differ and a mix-up
    // of one with the other would be caught.
    const timespec set[2] = {access, keep_mtime};
    ASSERT_EQ(utimensat(AT_FDCWD, src_.c_str(), set, 0), 0);
#endif
    // Read back rather than taken from old_time, because a file system may store times more
    // coarsely than the clock gives them.
    const fs::file_time_type modified = fs::last_write_time(src_);
    options_ = {};
    options_.keep_date = c.keep;
    options_.in_place = c.in_place;
    options_.unnamed_temporary = c.unnamed;
    options_.two_threads = c.threads;
    const fs::path& out = c.in_place ? src_ : dst_;
    ASSERT_EQ(Convert(src_, out), ConvertResult::Done) << c.what;
    // Compares two truth values: with keep_date the times must be equal, and without it they must
    // differ. The access time below is checked the same way.
    EXPECT_EQ(fs::last_write_time(out) == modified, c.keep) << c.what;
#ifndef _WIN32
    struct stat st;
    ASSERT_EQ(stat(out.c_str(), &st), 0);
    EXPECT_EQ(st.st_atim.tv_sec == access.tv_sec && st.st_atim.tv_nsec == access.tv_nsec, c.keep)
        << c.what;
#endif
    // c.text is a reference, so comparing addresses tells which text the case used without
    // comparing contents.
    if (&c.text == &text_) {  // read after the look at its access time, which reading moves
      EXPECT_EQ(ReadBytes(out), utf8_) << c.what;
    }
  }
}

TEST_F(ConvertFileTest, DestinationThatCannotBeCreated) {
  WriteBytes(src_, text_);
  fs::create_directory(dir_ / "folder");
  // An empty name, a file in a directory that does not exist, and a name that is already a
  // directory. The checks below make sure the missing parent is not created and the directory is
  // not replaced.
  const fs::path dests[] = {"", dir_ / "nowhere" / "out.txt", dir_ / "folder"};
  for (const fs::path& dst : dests)
    EXPECT_EQ(Convert(src_, dst), ConvertResult::DestCreateFailed) << dst;
  EXPECT_FALSE(fs::exists(dir_ / "nowhere"));
  EXPECT_TRUE(fs::is_directory(dir_ / "folder"));
}

TEST_F(ConvertFileTest, RefusesToWriteOverItsOwnSource) {
  WriteBytes(src_, text_);
  fs::create_directory(dir_ / "sub");
  fs::create_hard_link(src_, dir_ / "hard.txt");
  // These names differ as strings but lead to one file, so comparing paths as text would miss
  // them. The directory sub has to exist for the system to resolve the name with the dots.
  std::vector<fs::path> same = {src_, dir_ / "sub" / ".." / "memo.txt", dir_ / "hard.txt"};
#ifndef _WIN32  // symbolic links need a privilege on Windows
  fs::create_symlink(src_, dir_ / "link.txt");
  same.push_back(dir_ / "link.txt");
#endif
  for (const fs::path& dst : same) {
    EXPECT_EQ(Convert(src_, dst), ConvertResult::SameFile) << dst;
    EXPECT_EQ(ReadBytes(src_), text_) << dst;
  }
}

TEST_F(ConvertFileTest, FullDeviceIsAWriteFailureAndIsLeftAlone) {
#ifdef _WIN32
  GTEST_SKIP() << "needs /dev/full";
#else
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  // More than one block, so the failure comes from a write, not the close.
  WriteBytes(src_, Bytes(600000, 0x41));
  fs::create_symlink("/dev/full", dir_ / "full");
  for (const fs::path& dst : {fs::path("/dev/full"), dir_ / "full"}) {
    EXPECT_EQ(Convert(src_, dst), ConvertResult::WriteFailed) << dst;
  }
  EXPECT_TRUE(fs::is_symlink(dir_ / "full"));
  EXPECT_EQ(fs::read_symlink(dir_ / "full"), "/dev/full");
  EXPECT_TRUE(fs::is_character_file("/dev/full"));
#endif
}

// A source named by a descriptor's link in /proc, as `sorane-convert <(...)`
// and /dev/stdin name a pipe: the link's text ("pipe:[1234]") is no path,
// so the kernel follows it.
TEST_F(ConvertFileTest, ASourceNamedByADescriptorsLinkIsRead) {
#ifdef _WIN32
  GTEST_SKIP() << "/proc and /dev/fd are Linux's";
#else
  for (const std::string prefix : {"/dev/fd/", "/proc/self/fd/"}) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    ASSERT_EQ(write(ends[1], text_.data(), text_.size()), static_cast<ssize_t>(text_.size()));
    close(ends[1]);
    fs::remove(dst_);
    const std::string name = prefix + std::to_string(ends[0]);
    int error = 0;
    EXPECT_EQ(ConvertFile({name}, {dst_.string()}, {}, &error), ConvertResult::Done)
        << name << ": " << std::strerror(error);
    EXPECT_EQ(ReadBytes(dst_), utf8_) << name;
    close(ends[0]);
  }
#endif
}

#ifndef _WIN32
// Runs `body` with writes limited to `bytes` per file, as a full disk would.
template <typename Body>
ConvertResult WithFileSizeLimit(rlim_t bytes, Body body) {
  struct rlimit old_limit;
  getrlimit(RLIMIT_FSIZE, &old_limit);
  struct rlimit limit = old_limit;
  limit.rlim_cur = bytes;
  const auto old_handler = signal(SIGXFSZ, SIG_IGN);
  setrlimit(RLIMIT_FSIZE, &limit);
  const ConvertResult result = body();
  setrlimit(RLIMIT_FSIZE, &old_limit);
  signal(SIGXFSZ, old_handler);
  return result;
}

// A tmpfs of a few pages mounted for one test, when we may mount.
class SmallTmpfs {
 public:
  explicit SmallTmpfs(const fs::path& where) : where_(where) {
    // Room for the first block's output (three bytes a unit, below), not
    // for the second's.
    const std::string size = "size=" + std::to_string(2 * detail::kBlockSize);
    mounted_ = geteuid() == 0 && mount("sorane-test", where.c_str(), "tmpfs", 0, size.c_str()) == 0;
  }
  ~SmallTmpfs() {
    // MNT_DETACH takes the mount out of the tree at once even if something still has a file open
    // there, so the temporary directory can be removed afterwards.
    if (mounted_) umount2(where_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }

 private:
  fs::path where_;
  bool mounted_ = false;
};

#endif

// Every failure part way must leave an existing destination exactly as it
// was, and its directory without a new name; with and without O_TMPFILE.
class ReplacementFaultTest
    : public ConvertFileTest,
      public ::testing::WithParamInterface<std::tuple<bool, TwoThreads>> {
 protected:
  void SetUp() override {
    options_.unnamed_temporary = std::get<0>(GetParam());
    options_.two_threads = std::get<1>(GetParam());
  }
};

// Each case makes the conversion fail in its own way against an existing old.txt, then checks four
// things: the result code, the old bytes, the old mode, and that no other name appeared beside it.
TEST_P(ReplacementFaultTest, OldDestinationSurvivesEveryFailure) {
#ifdef _WIN32
  GTEST_SKIP() << "the faults come from RLIMIT_FSIZE, a small tmpfs, /proc/self/mem and pipes";
#else
  // Three blocks of U+4141, three bytes each in UTF-8: the limits below let
  // the first block through, so that with two threads the failure comes
  // while they take turns.
  const Bytes big(2 * detail::kBlockSize + 80000, 0x41);
  WriteBytes(src_, big);
  const Bytes old = FromHex("6F 6C 64 0A");
  const struct {
    const char* name;
    ConvertResult expected;
    std::function<ConvertResult(const fs::path& dst)> run;
    bool on_small_tmpfs = false;
  } cases[] = {
      {"file size limit", ConvertResult::WriteFailed,
       [&](const fs::path& dst) {
         return WithFileSizeLimit(2 * detail::kBlockSize, [&] { return Convert(src_, dst); });
       }},
      {"full disk", ConvertResult::WriteFailed,
       [&](const fs::path& dst) { return Convert(src_, dst); }, true},
      {"read error", ConvertResult::ReadFailed,
       [&](const fs::path& dst) {
         // Reading this file at offset 0 fails with an I/O error.
         return ConvertFile({"/proc/self/mem"}, {dst.string()}, {}, nullptr, options_);
       }},
      {"cancel", ConvertResult::Cancelled,
       [&](const fs::path& dst) {
         int calls = 0;
         // Returning false asks for cancellation: the first call lets the work go on and the
         // second stops it.
         return ConvertFile({src_.string()}, {dst.string()},
                            [&](std::uint64_t, std::optional<std::uint64_t>) { return ++calls < 2; },
                            nullptr, options_);
       }},
      {"cancel while a pipe sends nothing", ConvertResult::Cancelled,
       [&](const fs::path& dst) {
         int pipe_fds[2];
         // Done is not the result this case expects, so a pipe that cannot be made shows up as a
         // failed check instead of passing unnoticed.
         if (pipe(pipe_fds) != 0) return ConvertResult::Done;
         EXPECT_EQ(write(pipe_fds[1], "A\0B\0", 4), 4);
         int calls = 0;
         // The write end stays open until ConvertFile returns, so the reader gets four bytes and
         // then neither data nor an end of file. Only the third callback's false can end this
         // conversion. A pipe has no size, hence no total.
         const auto result = ConvertFile(
             {"", pipe_fds[0]}, {dst.string()},
             [&](std::uint64_t, std::optional<std::uint64_t> total) {
               EXPECT_FALSE(total.has_value());
               return ++calls < 3;
             });
         close(pipe_fds[0]);
         close(pipe_fds[1]);
         return result;
       }},
  };
  int n = 0;
  for (const auto& c : cases) {
    const fs::path sub = dir_ / ("case" + std::to_string(n++));
    fs::create_directory(sub);
    // Declared inside the loop, so a mount is undone at the end of its own case, including when
    // the case is skipped.
    std::optional<SmallTmpfs> tmpfs;
    if (c.on_small_tmpfs && !tmpfs.emplace(sub).mounted()) {
      std::cout << "[ SKIPPED  ] " << c.name << ": mounting a small tmpfs needs root\n";
      continue;
    }
    const fs::path dst = sub / "old.txt";
    // Written after the mount, because a file put there earlier would be hidden under the tmpfs.
    WriteBytes(dst, old);
    // 0640 is not what a new file gets under the common umask of 022, so a replacement with
    // default permissions would be seen.
    chmod(dst.c_str(), 0640);
    const ConvertResult result = c.run(dst);
    EXPECT_EQ(result, c.expected) << c.name;
    EXPECT_EQ(ReadBytes(dst), old) << c.name;
    EXPECT_EQ(fs::status(dst).permissions(), static_cast<fs::perms>(0640)) << c.name;
    EXPECT_EQ(test::ListDir(sub), std::vector<std::string>{"old.txt"}) << c.name;
  }
  EXPECT_EQ(ReadBytes(src_), big);
#endif
}

// Two temporary-file kinds times two thread policies make four runs, with names such as
// AnonymousOneThread and NamedTwoThreads.
INSTANTIATE_TEST_SUITE_P(
    Temp, ReplacementFaultTest,
    ::testing::Combine(::testing::Values(true, false),
                       ::testing::Values(TwoThreads::Never, TwoThreads::Always)),
    [](const auto& info) {
      return std::string(std::get<0>(info.param) ? "Anonymous" : "Named") +
             (std::get<1>(info.param) == TwoThreads::Never ? "OneThread" : "TwoThreads");
    });

TEST_F(ConvertFileTest, FailuresReportTheSystemsReason) {
  WriteBytes(src_, text_);
  // Starts at a value that is neither 0 nor ENOENT, so each call has to store something. The
  // successful call comes last, when error still holds ENOENT, and so proves that success sets it
  // to 0.
  int error = -1;
  EXPECT_EQ(ConvertFile({(dir_ / "missing").string()}, {dst_.string()}, {}, &error),
            ConvertResult::SourceOpenFailed);
  EXPECT_EQ(error, ENOENT);
  EXPECT_EQ(ConvertFile({src_.string()}, {(dir_ / "no" / "x").string()}, {}, &error),
            ConvertResult::DestCreateFailed);
  EXPECT_EQ(error, ENOENT);
  EXPECT_EQ(ConvertFile({src_.string()}, {dst_.string()}, {}, &error), ConvertResult::Done);
  EXPECT_EQ(error, 0);
}

TEST_P(BlocksTest, ProgressCountsInputBytesAgainstTheSize) {
  // An odd count: the last byte has no partner to form a unit, yet it must be counted as read, so
  // progress ends at the full size.
  WriteBytes(src_, Bytes(600001, 0x41));
  std::uint64_t last_done = 0;
  std::optional<std::uint64_t> last_total;
  EXPECT_EQ(ConvertFile({src_.string()}, {dst_.string()},
                        [&](std::uint64_t done, std::optional<std::uint64_t> total) {
                          // Calls may repeat a figure but must not go back, with two threads as
                          // well.
                          EXPECT_GE(done, last_done);
                          last_done = done;
                          last_total = total;
                          return true;
                        },
                        nullptr, options_),
            ConvertResult::Done);
  EXPECT_EQ(last_done, 600001u);
  EXPECT_EQ(last_total, std::optional<std::uint64_t>(600001));
}

TEST_F(ConvertFileTest, ModesOfNewAndReplacedDestinations) {
#ifdef _WIN32
  GTEST_SKIP() << "Unix permission bits and the umask";
#else
  WriteBytes(src_, text_);
  const struct {
    mode_t source_mode, umask_value;
    std::optional<mode_t> old_mode;
    mode_t expected;
  } cases[] = {
      {0600, 022, std::nullopt, 0600},  // a private source stays private
      {0644, 077, std::nullopt, 0600},  // the umask still applies
      {0755, 022, std::nullopt, 0755},
      {0600, 022, 0664, 0664},          // a replaced file keeps its own mode
      {0644, 022, 0400, 0400},
  };
  for (const auto& c : cases) {
    fs::remove(dst_);
    if (c.old_mode) {
      WriteBytes(dst_, Bytes(3, 'x'));
      chmod(dst_.c_str(), *c.old_mode);
    }
    chmod(src_.c_str(), c.source_mode);
    // The umask belongs to the process, so it is changed only around the conversion; otherwise it
    // would also shape the files the test itself creates. As an example, source mode 0644 under
    // umask 077 gives 0600.
    const mode_t saved = umask(c.umask_value);
    const ConvertResult result = Convert(src_, dst_);
    umask(saved);
    EXPECT_EQ(result, ConvertResult::Done);
    struct stat st;
    ASSERT_EQ(stat(dst_.c_str(), &st), 0);
    // 07777 keeps the set-user-ID, set-group-ID and sticky bits in the comparison, so gaining one
    // of them would fail too.
    EXPECT_EQ(st.st_mode & 07777, c.expected) << std::oct << c.source_mode << " " << c.umask_value;
    EXPECT_EQ(ReadBytes(dst_), utf8_);
  }
#endif
}

TEST_F(ConvertFileTest, LinksAreWrittenThroughAndHardLinksKeepTheOldText) {
#ifdef _WIN32
  GTEST_SKIP() << "symbolic links need a privilege on Windows";
#else
  WriteBytes(src_, text_);
  fs::create_directory(dir_ / "real");
  const fs::path target = dir_ / "real" / "out.txt";
  WriteBytes(target, Bytes(5, 'x'));
  // A relative target is resolved from the directory of the link, not from the working directory.
  // The second link points to a file that does not exist yet, and converting to it must create
  // that file.
  fs::create_symlink("real/out.txt", dir_ / "link.txt");
  fs::create_symlink(dir_ / "real" / "new.txt", dir_ / "dangling.txt");
  EXPECT_EQ(Convert(src_, dir_ / "link.txt"), ConvertResult::Done);
  EXPECT_EQ(Convert(src_, dir_ / "dangling.txt"), ConvertResult::Done);
  EXPECT_TRUE(fs::is_symlink(dir_ / "link.txt"));
  EXPECT_TRUE(fs::is_symlink(dir_ / "dangling.txt"));
  EXPECT_EQ(ReadBytes(target), utf8_);
  EXPECT_EQ(ReadBytes(dir_ / "real" / "new.txt"), utf8_);
  // Two names and no more: no temporary file may stay behind in the directory the links lead to.
  EXPECT_EQ(test::ListDir(dir_ / "real"), (std::vector<std::string>{"new.txt", "out.txt"}));

  // As with sed -i: the name given gets the new text, other names the old.
  fs::create_hard_link(target, dir_ / "other-name.txt");
  // Without a mark the text is read as little-endian, so 5A 00 is the single letter Z.
  WriteBytes(src_, FromHex("5A 00"));
  EXPECT_EQ(Convert(src_, target), ConvertResult::Done);
  EXPECT_EQ(ReadBytes(target), FromHex("5A"));
  EXPECT_EQ(ReadBytes(dir_ / "other-name.txt"), utf8_);
#endif
}

TEST_F(ConvertFileTest, AWriteProtectedDestinationIsKept) {
#ifdef _WIN32
  GTEST_SKIP() << "Unix permission bits; windows_test.cpp has the read-only attribute";
#else
  WriteBytes(src_, text_);
  WriteBytes(dst_, Bytes(3, 'x'));
  chmod(dst_.c_str(), 0444);
  // Root may write anything; the check is for everybody else, so run it as nobody.
  const auto convert = [&] { return Convert(src_, dst_) == ConvertResult::DestCreateFailed; };
  bool refused;
  if (geteuid() != 0) {
    refused = convert();
  } else {
    // The directory and both files go to the unprivileged user, so the child could read the source
    // and replace names in the directory. What remains to stop it is the destination's mode 0444.
    ASSERT_EQ(chown(dir_.path().c_str(), 65534, 65534), 0);
    ASSERT_EQ(chown(src_.c_str(), 65534, 65534), 0);
    ASSERT_EQ(chown(dst_.c_str(), 65534, 65534), 0);
    const pid_t pid = fork();
    // The group is changed first, because after setuid the process no longer has the right to
    // change it. _exit skips destructors and exit handlers, so the child does not remove the
    // directory its parent is still using.
    if (pid == 0) _exit(setgid(65534) == 0 && setuid(65534) == 0 && convert() ? 0 : 1);
    int status = 0;
    waitpid(pid, &status, 0);
    refused = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
  EXPECT_TRUE(refused);
  EXPECT_EQ(ReadBytes(dst_), Bytes(3, 'x'));
  EXPECT_EQ(test::ListDir(dir_.path()), (std::vector<std::string>{"memo.txt", "memo.utf8.txt"}));
#endif
}

// Linux's protected_symlinks, for every link on the way: in a sticky
// world-writable directory (/tmp), a stranger's link is not followed,
// whether it is the destination or the source itself or a directory on the
// way to either.
TEST_F(ConvertFileTest, RefusesAStrangersLinkInAStickyDirectory) {
#ifdef _WIN32
  GTEST_SKIP() << "sticky directories and link owners are Unix only";
#else
  if (geteuid() != 0) GTEST_SKIP() << "giving a link to another user needs root";
  WriteBytes(src_, text_);
  const fs::path shared = dir_ / "shared";
  fs::create_directory(shared);
  chmod(shared.c_str(), 01777);
  fs::create_directory(dir_ / "victims");
  const fs::path victim = dir_ / "victims" / "out.txt";
  const struct {
    const char* what;
    fs::path link, target, destination;
  } cases[] = {
      {"the destination", shared / "out.txt", victim, shared / "out.txt"},
      {"a directory on the way", shared / "evil", dir_ / "victims", shared / "evil" / "out.txt"},
      {"a directory on the way, then ..", shared / "evil2", dir_ / "victims" / "sub",
       shared / "evil2" / ".." / "out.txt"},
  };
  fs::create_directory(dir_ / "victims" / "sub");
  for (const auto& c : cases) {
    WriteBytes(victim, Bytes(5, 'v'));
    fs::create_symlink(c.target, c.link);
    ASSERT_EQ(lchown(c.link.c_str(), 4242, 4242), 0);
    EXPECT_EQ(Convert(src_, c.destination), ConvertResult::DestCreateFailed) << c.what;
    EXPECT_EQ(ReadBytes(victim), Bytes(5, 'v')) << c.what;
    // The same link is followed once it belongs to us.
    ASSERT_EQ(lchown(c.link.c_str(), 0, 0), 0);
    EXPECT_EQ(Convert(src_, c.destination), ConvertResult::Done) << c.what;
    EXPECT_EQ(ReadBytes(victim), utf8_) << c.what;
  }
  // Nor is one read through: the source, or a directory on its way.
  WriteBytes(dir_ / "victims" / "secret.txt", text_);
  const struct {
    const char* what;
    fs::path link, target, source;
  } sources[] = {
      {"the source", shared / "in.txt", dir_ / "victims" / "secret.txt", shared / "in.txt"},
      {"a directory on the source's way", shared / "evil3", dir_ / "victims",
       shared / "evil3" / "secret.txt"},
  };
  for (const auto& c : sources) {
    fs::create_symlink(c.target, c.link);
    ASSERT_EQ(lchown(c.link.c_str(), 4242, 4242), 0);
    int error = 0;
    EXPECT_EQ(ConvertFile({c.source.string()}, {dst_.string()}, {}, &error),
              ConvertResult::SourceOpenFailed) << c.what;
    EXPECT_EQ(error, EACCES) << c.what;
    EXPECT_FALSE(fs::exists(dst_)) << c.what;
    ASSERT_EQ(lchown(c.link.c_str(), 0, 0), 0);
    EXPECT_EQ(Convert(c.source, dst_), ConvertResult::Done) << c.what;
    EXPECT_EQ(ReadBytes(dst_), utf8_) << c.what;
    fs::remove(dst_);
  }
#endif
}

TEST_F(ConvertFileTest, DestinationThatBecomesTheSourceIsNotReplaced) {
#ifdef _WIN32
  GTEST_SKIP() << "swaps in a symbolic link, which needs a privilege on Windows";
#else
  // While converting, another process swaps the destination for a link to
  // the source; the finished output must not land on the source.
  WriteBytes(src_, Bytes(600000, 0x41));
  const fs::path link_to_source = dir_ / "out.txt";
  bool swapped = false;
  const auto result =
      ConvertFile({src_.string()}, {link_to_source.string()},
                  [&](std::uint64_t, std::optional<std::uint64_t>) {
                    // The destination does not exist when the conversion starts, so a check made
                    // only at the beginning would find nothing wrong. The flag limits this to one
                    // call, since creating the link again would throw.
                    if (!swapped) fs::create_symlink(src_, link_to_source);
                    swapped = true;
                    return true;
                  });
  EXPECT_EQ(result, ConvertResult::SameFile);
  EXPECT_EQ(ReadBytes(src_), Bytes(600000, 0x41));
  EXPECT_EQ(test::ListDir(dir_.path()), (std::vector<std::string>{"memo.txt", "out.txt"}));
#endif
}

TEST_F(ConvertFileTest, ConcurrentConversionsLeaveOneWholeOutput) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows may refuse to replace a file that another conversion is replacing at that moment";
#else
  const fs::path a = dir_ / "a.txt", b = dir_ / "b.txt";
  // One million units each: the first text becomes one million bytes of 41, the second three
  // million bytes of kana. The outputs share no byte value and differ in length, so any mixture of
  // the two is recognizable.
  Bytes a_text, b_text, kana;
  for (int i = 0; i < 1000000; ++i) {
    a_text.insert(a_text.end(), {0x41, 0x00});
    b_text.insert(b_text.end(), {0x42, 0x30});
    kana.insert(kana.end(), {0xE3, 0x81, 0x82});
  }
  WriteBytes(a, a_text);
  WriteBytes(b, b_text);
  for (int round = 0; round < 5; ++round) {
    // Each thread writes its own result and they are read only after both joins, so no lock is
    // needed. Convert only reads options_, which both threads share.
    ConvertResult ra, rb;
    std::thread ta([&] { ra = Convert(a, dst_); });
    std::thread tb([&] { rb = Convert(b, dst_); });
    ta.join();
    tb.join();
    EXPECT_EQ(ra, ConvertResult::Done);
    EXPECT_EQ(rb, ConvertResult::Done);
    const Bytes out = ReadBytes(dst_);
    // Either conversion may finish last and win; what counts is that the output is one of the two
    // in full.
    EXPECT_TRUE(out == Bytes(1000000, 0x41) || out == kana) << "round " << round;
    EXPECT_EQ(test::ListDir(dir_.path()),
              (std::vector<std::string>{"a.txt", "b.txt", "memo.utf8.txt"}));
  }
#endif
}

// Another program at the file while it is converted: the source truncated,
// grown or rewritten as it is read, or, in place, the file replaced by
// another. The conversion says which, and nothing takes the name: the file
// there stays as the other program left it, and no new name is left.
TEST_F(ConvertFileTest, AFileChangedWhileConvertedIsNotPutInPlace) {
  Bytes text;
  while (text.size() < 600000) text.insert(text.end(), {0x41, 0x00});
  const fs::path other = dir_ / "other.txt";
  const Bytes other_text = FromHex("FF FE 42 00");
  const auto append = [&] { std::ofstream(src_, std::ios::app | std::ios::binary) << "B"; };
  const auto truncate = [&] { fs::resize_file(src_, 1000); };
  const auto rewrite = [&] {  // as many bytes, other ones
    std::fstream f(src_, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(10);
    f.put('\x42');
  };
  const auto replace = [&] {
    WriteBytes(other, other_text);
    fs::rename(other, src_);
  };
  const struct {
    const char* what;
    bool in_place, existing;
    std::function<void()> meanwhile;
    ConvertResult result;
  } cases[] = {
      {"grown, to a new file", false, false, append, ConvertResult::SourceChanged},
      {"grown, to an old file", false, true, append, ConvertResult::SourceChanged},
      {"truncated, to a new file", false, false, truncate, ConvertResult::SourceChanged},
      {"rewritten, to an old file", false, true, rewrite, ConvertResult::SourceChanged},
      {"grown, in place", true, false, append, ConvertResult::SourceChanged},
      {"truncated, in place", true, false, truncate, ConvertResult::SourceChanged},
      {"rewritten, in place", true, false, rewrite, ConvertResult::SourceChanged},
      {"replaced, in place", true, false, replace, ConvertResult::DestReplaced},
  };
  const Bytes old = FromHex("6F 6C 64");
  for (const auto& c : cases) {
#ifdef _WIN32
    // Windows (wine at least) will not rename over a file that is open.
    if (c.result == ConvertResult::DestReplaced) continue;
#endif
    fs::remove(dst_);
    WriteBytes(src_, text);
    // Long ago, so that a write now gives it another time whatever the
    // clock's step.
    fs::last_write_time(src_, fs::last_write_time(src_) - std::chrono::hours(24));
    if (c.existing) WriteBytes(dst_, old);
    ConvertOptions options;
    options.in_place = c.in_place;
    bool done = false;
    int error = -1;
    const fs::path& out = c.in_place ? src_ : dst_;
    const auto result = ConvertFile({src_.string()}, {out.string()},
                                    [&](std::uint64_t, std::optional<std::uint64_t>) {
                                      if (!done) c.meanwhile();
                                      done = true;
                                      return true;
                                    },
                                    &error, options);
    EXPECT_EQ(result, c.result) << c.what;
    EXPECT_EQ(error, 0) << c.what;  // what happened is the whole message
    if (c.result == ConvertResult::DestReplaced) {
      EXPECT_EQ(ReadBytes(src_), other_text) << c.what;
    } else {
      const Bytes source = ReadBytes(src_);  // as the other program left it
      EXPECT_EQ(source.size() >= 2 ? Bytes(source.begin(), source.begin() + 2) : source,
                FromHex("41 00"))
          << c.what;
    }
    if (c.existing) {
      EXPECT_EQ(ReadBytes(dst_), old) << c.what;
    }
    std::vector<std::string> expected{"memo.txt"};
    if (c.existing) expected.push_back("memo.utf8.txt");
    EXPECT_EQ(test::ListDir(dir_.path()), expected) << c.what;
  }
}

// The outcomes the window's Convert command reports, one per case, from
// the names as its two fields hold them.
TEST_F(ConvertFileTest, EachPathEndsInOneOutcome) {
  WriteBytes(src_, text_);
  const struct {
    std::string src, dst;
    ConvertResult result;
  } cases[] = {
      {src_.string(), dst_.string(), ConvertResult::Done},
      {"", dst_.string(), ConvertResult::SourceOpenFailed},
      {src_.string(), (dir_ / "no" / "x").string(), ConvertResult::DestCreateFailed},
      {src_.string(), src_.string(), ConvertResult::SameFile},
      {src_.string(), "", ConvertResult::DestCreateFailed},
  };
  for (const auto& c : cases) {
    // Removed before each row, so whether it exists afterwards depends on this row alone.
    fs::remove(dst_);
    EXPECT_EQ(ConvertFile({c.src}, {c.dst}), c.result) << c.src << " -> " << c.dst;
    EXPECT_EQ(fs::exists(dst_), c.result == ConvertResult::Done) << c.src << " -> " << c.dst;
  }
  EXPECT_EQ(ReadBytes(src_), text_);
}

}  // namespace
}  // namespace sorane
