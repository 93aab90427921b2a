// End-to-end runs of the sorane-convert program.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>

#include "test_support.h"

namespace sorane {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using test::FromHex;
using test::ReadBytes;
using test::WriteBytes;

struct RunResult {
  int status;
  std::string out, err;
};

class CliTest : public ::testing::Test {
 protected:
  // Runs sorane-convert with the arguments (shell words) inside the temp dir.
  RunResult Run(const std::string& args, const std::string& stdin_file = "/dev/null") {
    const std::string cmd = "cd '" + dir_.path().string() + "' && '" SORANE_CONVERT_PATH "' " +
                            args + " <" + stdin_file + " >.out 2>.err";
    const int raw = std::system(cmd.c_str());
    RunResult r{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, {}, {}};
    const Bytes out = ReadBytes(dir_ / ".out"), err = ReadBytes(dir_ / ".err");
    r.out.assign(out.begin(), out.end());
    r.err.assign(err.begin(), err.end());
    return r;
  }
  test::TempDir dir_;
  const Bytes text_ = FromHex("FE FF 30 42 00 0A");
  const Bytes utf8_ = FromHex("E3 81 82 0A");
};

TEST_F(CliTest, BatchConvertsTheRestAfterAFailure) {
  WriteBytes(dir_ / "a.txt", text_);
  WriteBytes(dir_ / "README", text_);
  const RunResult r = Run("a.txt missing.txt README");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "sorane-convert: missing.txt: 変換元ファイルを開けません。\n");
  EXPECT_EQ(ReadBytes(dir_ / "a.utf8.txt"), utf8_);
  EXPECT_EQ(ReadBytes(dir_ / "README.utf8"), utf8_);
  EXPECT_FALSE(fs::exists(dir_ / "missing.utf8.txt"));
}

TEST_F(CliTest, StandardStreamsAndExplicitDestination) {
  WriteBytes(dir_ / "a.txt", text_);
  RunResult r = Run("-", "a.txt");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "\xE3\x81\x82\n");
  EXPECT_EQ(r.err, "");

  r = Run("-o -- a.txt");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(ReadBytes(dir_ / "--"), utf8_);

  r = Run("-o - a.txt");
  EXPECT_EQ(r.out, "\xE3\x81\x82\n");

  // The source as standard input and the destination by name: still the same file.
  r = Run("-o a.txt -", "a.txt");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "sorane-convert: -: 変換元と変換後が同じファイルです。\n");
  EXPECT_EQ(ReadBytes(dir_ / "a.txt"), text_);
}

TEST_F(CliTest, UsageErrorsAndInformation) {
  WriteBytes(dir_ / "a.txt", text_);
  for (const char* bad : {"", "-o x a.txt a.txt", "--frobnicate a.txt", "-o"}) {
    const RunResult r = Run(bad);
    EXPECT_EQ(r.status, 2) << bad;
    EXPECT_NE(r.err.find("usage: sorane-convert [-o DEST] SOURCE..."), std::string::npos) << bad;
    EXPECT_EQ(r.out, "") << bad;
  }
  EXPECT_FALSE(fs::exists(dir_ / "x"));
  EXPECT_FALSE(fs::exists(dir_ / "a.utf8.txt"));

  RunResult r = Run("--help");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.rfind("usage: sorane-convert [-o DEST] SOURCE...", 0), 0u);
  r = Run("--version");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "sorane-convert 1.0\n");
}

}  // namespace
}  // namespace sorane
