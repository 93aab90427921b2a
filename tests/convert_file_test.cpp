#include "convert.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "test_support.h"
#include "ucs2_utf8.h"

namespace sorane {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using test::FromHex;
using test::ReadBytes;
using test::WriteBytes;

class ConvertFileTest : public ::testing::Test {
 protected:
  ConvertResult Convert(const fs::path& src, const fs::path& dst) {
    return ConvertFile({src.string()}, {dst.string()});
  }
  test::TempDir dir_;
  const fs::path src_ = dir_ / "memo.txt";
  const fs::path dst_ = dir_ / "memo.utf8.txt";
  const Bytes text_ = FromHex("FF FE 41 00 42 30 0D 00 0A 00");
  const Bytes utf8_ = FromHex("41 E3 81 82 0D 0A");
};

TEST_F(ConvertFileTest, ConvertsAndReplacesAnExistingDestination) {
  WriteBytes(src_, text_);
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
  for (unsigned i = 0; big.size() < 700000; ++i) {
    const unsigned u = units[i * 7 % std::size(units)];
    big.push_back(static_cast<std::uint8_t>(u));
    big.push_back(static_cast<std::uint8_t>(u >> 8));
  }
  big.push_back(0x41);
  WriteBytes(src_, big);
  ByteOrder order = ByteOrder::Little;
  Bytes expected(big.size() * 2);
  expected.resize(ConvertPairsReference(big.data(), big.size() / 2, order, expected.data()));
  EXPECT_EQ(Convert(src_, dst_), ConvertResult::Done);
  EXPECT_TRUE(ReadBytes(dst_) == expected);
}

TEST_F(ConvertFileTest, SourceFailuresCreateNoDestination) {
  fs::create_directory(dir_ / "folder");
  const fs::path sources[] = {"", dir_ / "missing.txt", dir_ / "folder"};
  for (const fs::path& src : sources) {
    EXPECT_EQ(Convert(src, dst_), ConvertResult::SourceOpenFailed) << src;
    EXPECT_FALSE(fs::exists(dst_)) << src;
  }
}

TEST_F(ConvertFileTest, DestinationThatCannotBeCreated) {
  WriteBytes(src_, text_);
  fs::create_directory(dir_ / "folder");
  const fs::path dests[] = {"", dir_ / "nowhere" / "out.txt", dir_ / "folder"};
  for (const fs::path& dst : dests)
    EXPECT_EQ(Convert(src_, dst), ConvertResult::DestCreateFailed) << dst;
  EXPECT_FALSE(fs::exists(dir_ / "nowhere"));
  EXPECT_TRUE(fs::is_directory(dir_ / "folder"));
}

TEST_F(ConvertFileTest, RefusesToWriteOverItsOwnSource) {
  WriteBytes(src_, text_);
  fs::create_directory(dir_ / "sub");
  fs::create_symlink(src_, dir_ / "link.txt");
  fs::create_hard_link(src_, dir_ / "hard.txt");
  const fs::path same[] = {src_, dir_ / "sub" / ".." / "memo.txt", dir_ / "link.txt",
                           dir_ / "hard.txt"};
  for (const fs::path& dst : same) {
    EXPECT_EQ(Convert(src_, dst), ConvertResult::SameFile) << dst;
    EXPECT_EQ(ReadBytes(src_), text_) << dst;
  }
  EXPECT_TRUE(fs::is_symlink(dir_ / "link.txt"));
}

TEST_F(ConvertFileTest, FullDeviceIsAWriteFailureAndIsLeftAlone) {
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
}

TEST_F(ConvertFileTest, IncompleteRegularDestinationIsRemoved) {
  WriteBytes(src_, Bytes(600000, 0x41));
  WriteBytes(dst_, Bytes(10, 'x'));
  // A file size limit makes writes fail part way, as a full disk would.
  struct rlimit old_limit;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  struct rlimit limit = old_limit;
  limit.rlim_cur = 100000;
  const auto old_handler = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
  const ConvertResult result = Convert(src_, dst_);
  setrlimit(RLIMIT_FSIZE, &old_limit);
  signal(SIGXFSZ, old_handler);
  EXPECT_EQ(result, ConvertResult::WriteFailed);
  EXPECT_FALSE(fs::exists(dst_));
  EXPECT_EQ(ReadBytes(src_).size(), 600000u);
}

TEST_F(ConvertFileTest, ReadFailureIsReportedAndCleanedUp) {
  // Reading this file at offset 0 fails with an I/O error.
  if (access("/proc/self/mem", R_OK) != 0) GTEST_SKIP() << "no /proc/self/mem";
  EXPECT_EQ(Convert("/proc/self/mem", dst_), ConvertResult::ReadFailed);
  EXPECT_FALSE(fs::exists(dst_));
}

TEST_F(ConvertFileTest, ConvertToUtf8ShowsExactlyOneMessage) {
  WriteBytes(src_, text_);
  const struct {
    std::string src, dst;
    const char* message;
  } cases[] = {
      {src_.string(), dst_.string(), "できました。"},
      {"", dst_.string(), "変換元ファイルを開けません。"},
      {src_.string(), (dir_ / "no" / "x").string(), "変換後ファイルをつくれません。"},
      {src_.string(), src_.string(), "変換元と変換後が同じファイルです。"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> shown;
    ConvertToUtf8(c.src, c.dst, [&](std::string_view m) { shown.emplace_back(m); });
    EXPECT_EQ(shown, std::vector<std::string>{c.message});
  }
  EXPECT_EQ(MessageFor(ConvertResult::ReadFailed), "変換元ファイルを読み込めません。");
  EXPECT_EQ(MessageFor(ConvertResult::WriteFailed), "変換後ファイルに書き込めません。");
}

}  // namespace
}  // namespace sorane
