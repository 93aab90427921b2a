// SPDX-License-Identifier: MIT
// End-to-end runs of the sorane-convert program.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <locale.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include <fstream>
#include <iostream>

#include "convert.h"
#include "cli/messages.h"
#ifndef SORANE_NLS
#include "language.h"
#endif
#include "test_support.h"

#ifndef SORANE_NLS
namespace sorane {
namespace {

// Without gettext (Windows), the outcomes' messages are the Japanese
// catalogue's, compiled in, for a user who reads Japanese (the suite runs
// so: a Japanese Windows, or wine under LANG=ja_JP.UTF-8).
TEST(CliMessages, JapaneseCompiledInWithoutGettext) {
  cli::InitMessages(nullptr);
  if (!cli::UserReadsJapanese()) GTEST_SKIP() << "the user's language is not Japanese";
  EXPECT_EQ(cli::MessageText(ConvertResult::SourceOpenFailed), "変換元ファイルを開けません。");
  EXPECT_EQ(cli::MessageText(ConvertResult::OutOfMemory), "メモリが足りません。");
  std::set<std::string> seen;  // each outcome translated, and its own
  for (const ConvertResult result : kAllResults) {
    const std::string text = cli::MessageText(result);
    EXPECT_TRUE(seen.insert(text).second) << text;
    EXPECT_GE(static_cast<unsigned char>(text[0]), 0x80) << text;  // Japanese, not English
  }
}

}  // namespace
}  // namespace sorane
#endif

#ifdef _WIN32

namespace sorane {
namespace {

// These run the program through a POSIX shell, with fork, signals, FIFOs and
// locales; windows_test.cpp has their Windows counterparts.
TEST(CliTest, RunThroughAPosixShell) { GTEST_SKIP() << "drives sorane-convert through a POSIX shell"; }

}  // namespace
}  // namespace sorane

#else

namespace sorane {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using test::FromHex;
using test::ReadBytes;
using test::WriteBytes;

// Never leaves a child behind, whatever fails before it is waited for.
struct Reaper {
  pid_t pid;
  bool reaped = false;
  ~Reaper() {
    if (!reaped && pid > 0 && kill(pid, SIGKILL) == 0) waitpid(pid, nullptr, 0);
  }
};

struct RunResult {
  int status;
  std::string out, err;
};

class CliTest : public ::testing::Test {
 protected:
  // Runs sorane-convert with the arguments (shell words) inside the temp dir.
  // `prefix` goes before the command (shell settings), `redirect` after it.
  RunResult Run(const std::string& args, const std::string& stdin_file = "/dev/null",
                const std::string& prefix = "", const std::string& redirect = ">.out") {
    const std::string cmd = "cd '" + dir_.path().string() + "' && " + prefix + " LC_ALL=" +
                            locale_ + " '" SORANE_CONVERT_PATH "' " + args + " <" + stdin_file +
                            " " + redirect + " 2>.err";
    std::ofstream(dir_ / ".out").flush();
    const int raw = std::system(cmd.c_str());
    RunResult r{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, {}, {}};
    const Bytes out = ReadBytes(dir_ / ".out"), err = ReadBytes(dir_ / ".err");
    r.out.assign(out.begin(), out.end());
    r.err.assign(err.begin(), err.end());
    return r;
  }
  // The system's reason for an error, as the program says it in Japanese.
  static std::string Reason(int error) {
    const locale_t ja = newlocale(LC_ALL_MASK, "ja_JP.UTF-8", nullptr);
    const std::string reason = ja ? strerror_l(error, ja) : std::strerror(error);
    if (ja) freelocale(ja);
    return reason;
  }
  std::string locale_ = "ja_JP.UTF-8";  // the window's messages, which tests know best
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
  EXPECT_EQ(r.err,
            "sorane-convert: missing.txt: 変換元ファイルを開けません。 (" + Reason(ENOENT) + ")\n");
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
  for (const char* bad : {"-o x a.txt a.txt", "--frobnicate a.txt", "-o", "--output= a.txt",
                          "-o x --output y a.txt", "-x a.txt", "-i", "-i -o x a.txt", "-i -",
                          "--output"}) {
    const RunResult r = Run(bad);
    EXPECT_EQ(r.status, 2) << bad;
    EXPECT_NE(r.err.find("\n詳しくは 'sorane-convert --help' を実行してください。\n"),
              std::string::npos)
        << bad << ": " << r.err;
    EXPECT_EQ(r.out, "") << bad;
  }
  EXPECT_FALSE(fs::exists(dir_ / "x"));
  EXPECT_FALSE(fs::exists(dir_ / "a.utf8.txt"));

  locale_ = "C";
  for (const char* help : {"--help", "-h", "--he"}) {
    const RunResult r = Run(help);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind("Usage: sorane-convert [OPTION]... [SOURCE]...\n", 0), 0u) << help;
    EXPECT_NE(r.out.find("\nReport bugs to: <https://sorane.example/bugs/>\n"), std::string::npos);
  }
  for (const char* version : {"--version", "-V"}) {
    const RunResult r = Run(version);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind("sorane-convert (Sorane) " SORANE_VERSION "\nCopyright (C) 2026 Sorane Project\n"
                          "License MIT: <https://opensource.org/licenses/MIT>.\n", 0),
              0u)
        << r.out;
  }
}

// The forms every GNU tool takes: bundled short options, an option's value
// in the same word, unambiguous prefixes of long options, options after
// operands, and "--" ending them.
TEST_F(CliTest, OptionsAsGnuToolsTakeThem) {
  WriteBytes(dir_ / "a.txt", text_);
  WriteBytes(dir_ / "-b.txt", text_);
  for (const char* form : {"-fo out.txt a.txt", "-foout.txt a.txt", "--outp=out.txt a.txt",
                           "--out out.txt a.txt", "a.txt -o out.txt", "-o out.txt -- -b.txt"}) {
    fs::remove(dir_ / "out.txt");
    const RunResult r = Run(form);
    EXPECT_EQ(r.status, 0) << form << ": " << r.err;
    EXPECT_EQ(ReadBytes(dir_ / "out.txt"), utf8_) << form;
  }
}

TEST(CliMessages, EnglishOutsideAJapaneseLocale) {
  setenv("LC_ALL", "C", 1);
  cli::InitMessages(nullptr, SORANE_LOCALE_BUILD_DIR);
  EXPECT_EQ(cli::MessageText(ConvertResult::SameFile),
            "the source and the destination are the same file");
  EXPECT_EQ(cli::MessageText(ConvertResult::OutOfMemory), "memory exhausted");
  std::set<std::string> seen;  // each outcome says something of its own
  for (const ConvertResult result : kAllResults)
    EXPECT_TRUE(seen.insert(cli::MessageText(result)).second) << cli::MessageText(result);
  unsetenv("LC_ALL");
  std::setlocale(LC_ALL, "C");
}

TEST_F(CliTest, WithoutASourceItFiltersStandardInput) {
  WriteBytes(dir_ / "a.txt", text_);
  RunResult r = Run("", "a.txt");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "\xE3\x81\x82\n");
  for (const char* form : {"--output=b.txt a.txt", "--output b.txt a.txt", "-ob.txt a.txt"}) {
    fs::remove(dir_ / "b.txt");
    r = Run(form);
    EXPECT_EQ(r.status, 0) << form;
    EXPECT_EQ(ReadBytes(dir_ / "b.txt"), utf8_) << form;
  }
}

// Each failure part way keeps the old destination byte for byte and adds no
// name to its directory.
TEST_F(CliTest, FailuresKeepTheOldDestination) {
  Bytes big;
  while (big.size() < 600000) big.insert(big.end(), {0x41, 0x00});
  WriteBytes(dir_ / "big.txt", big);
  fs::create_directory(dir_ / "out");
  const Bytes old = FromHex("6F 6C 64");
  const struct {
    const char* args;
    const char* prefix;
    std::string message;
    bool on_small_tmpfs = false;
  } cases[] = {
      {"-o out/old.txt big.txt", "trap '' XFSZ; ulimit -f 100;",
       "sorane-convert: out/old.txt: 変換後ファイルに書き込めません。 (" + Reason(EFBIG) + ")\n"},
      {"-o out/old.txt big.txt", "",
       "sorane-convert: out/old.txt: 変換後ファイルに書き込めません。 (" + Reason(ENOSPC) + ")\n",
       true},
      {"-o out/old.txt /proc/self/mem", "",
       "sorane-convert: /proc/self/mem: 変換元ファイルを読み込めません。 (" + Reason(EIO) + ")\n"},
  };
  for (const auto& c : cases) {
    // A full disk: a tmpfs of a few pages over the output directory.
    struct Mount {
      std::string where;
      ~Mount() {
        if (!where.empty()) umount2(where.c_str(), MNT_DETACH);
      }
    } tmpfs;
    if (c.on_small_tmpfs) {
      if (geteuid() != 0 ||
          mount("sorane-test", (dir_ / "out").c_str(), "tmpfs", 0, "size=64k") != 0) {
        std::cout << "[ SKIPPED  ] full disk: mounting a small tmpfs needs root\n";
        continue;
      }
      tmpfs.where = (dir_ / "out").string();
    }
    WriteBytes(dir_ / "out" / "old.txt", old);
    const RunResult r = Run(c.args, "/dev/null", c.prefix);
    EXPECT_EQ(r.status, 1) << c.args;
    EXPECT_EQ(r.err, c.message);
    EXPECT_EQ(ReadBytes(dir_ / "out" / "old.txt"), old) << c.args;
    EXPECT_EQ(test::ListDir(dir_ / "out"), std::vector<std::string>{"old.txt"}) << c.args;
  }
}

TEST_F(CliTest, KilledWhileReadingAPipeKeepsTheOldDestination) {
  const fs::path fifo = dir_ / "in.fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  fs::create_directory(dir_ / "out");
  const fs::path dst = dir_ / "out" / "old.txt";
  const Bytes old = FromHex("6F 6C 64");
  for (const int sig : {SIGKILL, SIGTERM, SIGINT, SIGQUIT, SIGHUP}) {
    WriteBytes(dst, old);
    const pid_t pid = fork();
    Reaper reaper{pid};
    if (pid == 0) {
      const int err = open((dir_ / ".err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(err, 2);
      setenv("LC_ALL", "ja_JP.UTF-8", 1);
      const rlimit no_core{0, 0};  // SIGQUIT's own action would dump one
      setrlimit(RLIMIT_CORE, &no_core);
      execl(SORANE_CONVERT_PATH, "sorane-convert", "-o", dst.c_str(), fifo.c_str(), nullptr);
      _exit(127);
    }
    // Several blocks go through, so the new file has content; then the pipe
    // stays open and silent while the signal comes.
    const int w = open(fifo.c_str(), O_WRONLY);
    ASSERT_GE(w, 0);
    Bytes chunk(600000, 0x41);  // "A" in UCS-2
    for (std::size_t i = 1; i < chunk.size(); i += 2) chunk[i] = 0;
    EXPECT_EQ(write(w, chunk.data(), chunk.size()), static_cast<ssize_t>(chunk.size()));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    kill(pid, sig);
    int status = 0;
    waitpid(pid, &status, 0);
    reaper.reaped = true;
    close(w);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << "signal " << sig;
    EXPECT_EQ(ReadBytes(dst), old) << "signal " << sig;
    EXPECT_EQ(test::ListDir(dir_ / "out"), std::vector<std::string>{"old.txt"}) << sig;
    const Bytes err = ReadBytes(dir_ / ".err");
    if (sig != SIGKILL) {
      EXPECT_EQ(std::string(err.begin(), err.end()),
                "sorane-convert: " + fifo.string() + ": 変換を中止しました。\n");
    }
  }
}

// nohup and `trap '' HUP` leave SIGHUP ignored for the program they start:
// it must stay ignored, and the conversion run to its end.
TEST_F(CliTest, IgnoredHangUpStaysIgnored) {
  const fs::path fifo = dir_ / "in.fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const fs::path dst = dir_ / "out.txt";
  const pid_t pid = fork();
  Reaper reaper{pid};
  if (pid == 0) {
    signal(SIGHUP, SIG_IGN);
    execl(SORANE_CONVERT_PATH, "sorane-convert", "-o", dst.c_str(), fifo.c_str(), nullptr);
    _exit(127);
  }
  const int w = open(fifo.c_str(), O_WRONLY);
  ASSERT_GE(w, 0);
  EXPECT_EQ(write(w, "A\0", 2), 2);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  kill(pid, SIGHUP);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), 0) << "ended by an ignored SIGHUP";
  EXPECT_EQ(write(w, "B\0", 2), 2);
  close(w);
  int status = 0;
  waitpid(pid, &status, 0);
  reaper.reaped = true;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(ReadBytes(dst), FromHex("41 42"));
}

TEST_F(CliTest, DestinationThatIsAnotherSourceIsRefused) {
  // memo.txt would become memo.utf8.txt, which this same call still has to read.
  WriteBytes(dir_ / "memo.txt", text_);
  WriteBytes(dir_ / "memo.utf8.txt", text_);
  const RunResult r = Run("memo.txt memo.utf8.txt");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "sorane-convert: memo.utf8.txt: 変換後ファイルが、ほかの変換元ファイルと同じです。\n");
  EXPECT_EQ(ReadBytes(dir_ / "memo.utf8.txt"), text_);
  EXPECT_EQ(ReadBytes(dir_ / "memo.utf8.utf8.txt"), utf8_);
  // By name as well, when the other source does not exist yet.
  const RunResult r2 = Run("a.txt ./a.utf8.txt");
  EXPECT_NE(r2.err.find("a.utf8.txt: 変換後ファイルが、ほかの変換元ファイルと同じです。"),
            std::string::npos);
}

// Two sources whose destinations are one file, here through a link that
// does not lead anywhere yet: the later is refused, the earlier's output kept.
TEST_F(CliTest, TwoSourcesNeverGoToOneDestination) {
  fs::create_directories(dir_ / "d1");
  fs::create_directories(dir_ / "d2");
  WriteBytes(dir_ / "d1" / "x.txt", FromHex("31 00"));
  WriteBytes(dir_ / "d2" / "x.txt", FromHex("32 00"));
  fs::create_symlink("../d2/x.utf8.txt", dir_ / "d1" / "x.utf8.txt");
  RunResult r = Run("d1/x.txt d2/x.txt");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "sorane-convert: d2/x.utf8.txt: "
                   "変換後ファイルが、ほかの変換元ファイルの変換後ファイルと同じです。\n");
  EXPECT_EQ(ReadBytes(dir_ / "d2" / "x.utf8.txt"), FromHex("31"));
  EXPECT_TRUE(fs::is_symlink(dir_ / "d1" / "x.utf8.txt"));
  // One file named twice converts twice to the same text: nothing is lost.
  r = Run("d2/x.txt ./d2/../d2/x.txt");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadBytes(dir_ / "d2" / "x.utf8.txt"), FromHex("32"));
}

// A source that is skipped as not UCS-2 writes nothing, so it takes no
// destination from another source; and it is said to be skipped, whichever
// comes first.
TEST_F(CliTest, ASkippedSourceTakesNoDestination) {
  fs::create_directories(dir_ / "d1");
  fs::create_directories(dir_ / "d2");
  WriteBytes(dir_ / "d1" / "x.txt", FromHex("68 65 6C 6C 6F 0A"));  // "hello", ASCII
  WriteBytes(dir_ / "d2" / "x.txt", FromHex("32 00"));
  fs::create_symlink("../d2/x.utf8.txt", dir_ / "d1" / "x.utf8.txt");
  RunResult r = Run("d1/x.txt d2/x.txt");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("d1/x.txt: 変換元ファイルは UCS-2 ではなく"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("d2/"), std::string::npos) << r.err;
  EXPECT_EQ(ReadBytes(dir_ / "d2" / "x.utf8.txt"), FromHex("32"));
  fs::remove(dir_ / "d2" / "x.utf8.txt");
  r = Run("d2/x.txt d1/x.txt");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("d1/x.txt: 変換元ファイルは UCS-2 ではなく"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("ほかの変換元ファイルの変換後ファイル"), std::string::npos) << r.err;
  EXPECT_EQ(ReadBytes(dir_ / "d2" / "x.utf8.txt"), FromHex("32"));
}

// One call keeps its buffers and the directory it writes to from one source
// to the next: a larger source after a small one, and a source in another
// directory after it, still get their whole text in their own directory.
TEST_F(CliTest, ABatchAcrossSizesAndDirectories) {
  fs::create_directories(dir_ / "d1");
  fs::create_directories(dir_ / "d2");
  Bytes big{0xFE, 0xFF}, big_utf8;
  for (int i = 0; i < 20000; ++i) {
    big.insert(big.end(), {0x30, static_cast<std::uint8_t>(0x41 + i % 80)});
    const unsigned c = 0x3041 + i % 80;
    big_utf8.insert(big_utf8.end(), {0xE3, static_cast<std::uint8_t>(0x80 | (c >> 6 & 0x3F)),
                                     static_cast<std::uint8_t>(0x80 | (c & 0x3F))});
  }
  WriteBytes(dir_ / "d1" / "a.txt", text_);
  WriteBytes(dir_ / "d2" / "b.txt", big);
  WriteBytes(dir_ / "d1" / "c.txt", text_);
  WriteBytes(dir_ / "d2" / "d.txt", text_);
  const RunResult r = Run("d1/a.txt d2/b.txt d1/c.txt d2/d.txt");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadBytes(dir_ / "d1" / "a.utf8.txt"), utf8_);
  EXPECT_EQ(ReadBytes(dir_ / "d2" / "b.utf8.txt"), big_utf8);
  EXPECT_EQ(ReadBytes(dir_ / "d1" / "c.utf8.txt"), utf8_);
  EXPECT_EQ(ReadBytes(dir_ / "d2" / "d.utf8.txt"), utf8_);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "d1"), fs::directory_iterator()), 4);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "d2"), fs::directory_iterator()), 4);
}

TEST_F(CliTest, ClosedStandardStreamsAreReadAndWriteFailures) {
  WriteBytes(dir_ / "a.txt", text_);
  RunResult r = Run("-o - a.txt", "/dev/null", "", ">&-");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "sorane-convert: -: 変換後ファイルに書き込めません。 (" + Reason(EBADF) + ")\n");
  r = Run("-o b.txt -", "/dev/null <&-");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "sorane-convert: -: 変換元ファイルを読み込めません。 (" + Reason(EBADF) + ")\n");
  EXPECT_FALSE(fs::exists(dir_ / "b.txt"));
}

TEST_F(CliTest, SpecialFilesNeedAnExplicitDestination) {
  ASSERT_EQ(mkfifo((dir_ / "p").c_str(), 0600), 0);
  for (const char* source : {"p", "/dev/stdin", "/dev/null"}) {
    const RunResult r = Run(source);
    EXPECT_EQ(r.status, 2) << source;
    EXPECT_NE(r.err.find("変換後のファイル名を -o で指定してください"), std::string::npos) << source;
  }
  EXPECT_EQ(test::ListDir(dir_.path()), (std::vector<std::string>{".err", ".out", "p"}));
  EXPECT_FALSE(fs::exists("/dev/stdin.utf8"));
  EXPECT_FALSE(fs::exists("/dev/null.utf8"));
  // Named, a device converts as any other source.
  const RunResult r = Run("-o out.txt /dev/null");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(ReadBytes(dir_ / "out.txt"), Bytes{});
}

TEST_F(CliTest, EightBitTextIsSkippedUnlessForced) {
  const std::string ascii = "Plain ASCII text, not UCS-2 at all.\n";
  WriteBytes(dir_ / "ascii.txt", Bytes(ascii.begin(), ascii.end()));
  // An Excel CSV saved on Japanese Windows: "氏名,住所,電話番号" and a row.
  WriteBytes(dir_ / "sjis.csv", FromHex("8E 81 96 BC 2C 8F 5A 8F 8A 2C 93 64 98 62 94 D4 8D 86 0D 0A "
                                        "8E 52 93 63 91 BE 98 59 2C 30 33 0D 0A"));
  WriteBytes(dir_ / "a.txt", text_);
  RunResult r = Run("ascii.txt sjis.csv a.txt");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "sorane-convert: ascii.txt: "
            "変換元ファイルは UCS-2 ではなく、UTF-8（または ASCII）のテキストのようです。"
            "（-f を付けると、そのまま変換します）\n"
            "sorane-convert: sjis.csv: "
            "変換元ファイルは UCS-2 ではなく、Shift_JIS のテキストのようです。"
            "（--from=cp932 または --from=auto を付けると、Shift_JIS から変換します）\n");
  EXPECT_FALSE(fs::exists(dir_ / "sjis.utf8.csv"));
  EXPECT_FALSE(fs::exists(dir_ / "ascii.utf8.txt"));
  EXPECT_EQ(ReadBytes(dir_ / "a.utf8.txt"), utf8_);
  for (const char* force : {"-f", "--force"}) {
    r = Run(std::string(force) + " ascii.txt");
    EXPECT_EQ(r.status, 0) << force;
    EXPECT_EQ(ReadBytes(dir_ / "ascii.utf8.txt").size(), ascii.size() / 2 * 3) << force;
  }
}

// The examples of files once misjudged: 8-bit text converted as UCS-2 in
// place, UCS-2 without a byte above 0x7F left as "already converted",
// Korean read as EUC-JP, ISO-2022-JP and a file ASCII only at its start
// taken for converted.
TEST_F(CliTest, InPlaceNeverTurnsTextIntoNonsenseNorLeavesUcs2) {
  locale_ = "C";
  const std::string latin1 = "Hello world, caf\xE9 au lait.\nSecond line here.\n";
  const Bytes euc_kr = FromHex("BE C8 B3 E7 C7 CF BC BC BF E4 20 A4 BB A4 BB A4 BB 0A");
  const Bytes jis = FromHex("1B 24 42 24 33 24 4E 1B 28 42 0A");
  const std::string other = "; --from=euc-jp or --from=cp932 converts Japanese text, -f converts it anyway";
  std::string mixed(70000, 'a');
  mixed += "\x93\xFA\x96\x7B\x8C\xEA\n";  // 日本語 in Shift_JIS, past the look at the start
  const struct {
    const char* name;
    Bytes bytes;
    const char* args;
    std::string said;
  } skipped[] = {
      {"latin1.txt", Bytes(latin1.begin(), latin1.end()), "-i",
       "the source file looks like 8-bit text, not UCS-2" + other},
      {"korean.txt", euc_kr, "-i --from=auto",
       "the source file looks like 8-bit text, not UCS-2" + other},
      {"jis.txt", jis, "-i",
       "the source file looks like ISO-2022-JP text, not UCS-2; "
       "--from=iso-2022-jp (or --from=auto) converts it from ISO-2022-JP"},
      {"mixed.txt", Bytes(mixed.begin(), mixed.end()), "-i",
       "the source file looks like 8-bit text, not UCS-2" + other},
      {"maybe.txt", Bytes{'E', 'l', ' ', 'd', 0xED, 'a'}, "-i",
       "the source file may be UCS-2 text, or 8-bit text: its bytes do not tell; "
       "-f (or --le, --be) converts it as UCS-2"},
  };
  for (const auto& c : skipped) {
    WriteBytes(dir_ / c.name, c.bytes);
    const RunResult r = Run(std::string(c.args) + " " + c.name);
    EXPECT_EQ(r.status, 1) << c.name;
    EXPECT_EQ(r.err, "sorane-convert: " + std::string(c.name) + ": " + c.said + "\n") << c.name;
    EXPECT_EQ(ReadBytes(dir_ / c.name), c.bytes) << c.name;
  }
  // ISO-2022-JP is read from what it is when asked to look.
  RunResult r = Run("-i --from=auto jis.txt");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadBytes(dir_ / "jis.txt"), FromHex("E3 81 93 E3 81 AE 0A"));
  // What may be UCS-2 converts once the user says so.
  r = Run("--le -o - maybe.txt");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(test::Hex(Bytes(r.out.begin(), r.out.end())), "E6 B1 85 E6 90 A0 E6 87 AD");
  // UCS-2 Russian without a mark, no byte above 0x7F: converted in place.
  const std::u16string russian = u"Съешь же ещё этих мягких французских булок, да выпей чаю.\r\n";
  Bytes ucs2;
  for (const char16_t u : russian) {
    ucs2.push_back(static_cast<std::uint8_t>(u & 0xFF));
    ucs2.push_back(static_cast<std::uint8_t>(u >> 8));
  }
  WriteBytes(dir_ / "ru.txt", ucs2);
  r = Run("-i ru.txt");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const std::string converted = "Съешь же ещё этих мягких французских булок, да выпей чаю.\r\n";
  EXPECT_EQ(ReadBytes(dir_ / "ru.txt"), Bytes(converted.begin(), converted.end()));
  // UTF-8 to its end is left as it is, and said.
  std::string utf8(70000, 'x');
  utf8 += "日本語\n";
  WriteBytes(dir_ / "utf8.txt", Bytes(utf8.begin(), utf8.end()));
  r = Run("-i utf8.txt");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "sorane-convert: utf8.txt: already UTF-8 (or ASCII) text; left as it is\n");
}

// Not text, or not UCS-2: skipped with what it looks like named, nothing
// written, a file given to -i left byte for byte; standard input too.
TEST_F(CliTest, WhatIsNotUcs2IsNamedAndLeftAlone) {
  locale_ = "C";
  const std::string anyway = "; -f converts it anyway\n";
  const struct {
    const char* name;
    Bytes bytes;
    std::string said;
  } cases[] = {
      {"prog", FromHex("7F 45 4C 46 02 01 01 00 00 00 00 00 00 00 00 00 03 00 3E 00 01 00 00 00"),
       "the source file looks like binary data, not text (ELF)" + anyway},
      {"notes.txt.gz", FromHex("1F 8B 08 00 5C 2E 6B 65 00 03 CB 48 CD C9 C9 57 28 CF 2F CA"),
       "the source file looks like binary data, not text (gzip)" + anyway},
      {"u32.txt", FromHex("1A 4F 00 00 70 8B 00 00 6E 30 00 00 F6 4E 00 00 0D 00 00 00 0A 00 00 00"),
       "the source file looks like UTF-32 text, not UCS-2" + anyway},
      {"euc-kr.txt", FromHex("BE C8 B3 E7 C7 CF BC BC BF E4 2E 20 BF C0 B4 C3 C0 BA 0D 0A"),
       "the source file looks like 8-bit text, not UCS-2; --from=euc-jp or --from=cp932 converts "
       "Japanese text, -f converts it anyway\n"},
      {"be.txt", FromHex("00 48 00 65 00 6C 00 6C 00 6F 00 0D 00 0A"),
       "the source file looks like big-endian UCS-2 without a byte-order mark; "
       "--be converts it as big-endian, --le as little-endian\n"},
  };
  for (const auto& c : cases) {
    WriteBytes(dir_ / c.name, c.bytes);
    for (const std::string args : {"", "-i "}) {
      const RunResult r = Run(args + c.name);
      EXPECT_EQ(r.status, 1) << args << c.name;
      EXPECT_EQ(r.err, "sorane-convert: " + std::string(c.name) + ": " + c.said) << args << c.name;
      EXPECT_EQ(ReadBytes(dir_ / c.name), c.bytes) << c.name;
    }
    // From standard input: held back, looked at, nothing written.
    const RunResult r = Run("", dir_ / c.name);
    EXPECT_EQ(r.status, 1) << c.name;
    EXPECT_EQ(r.out, "") << c.name;
    EXPECT_EQ(r.err, "sorane-convert: -: " + c.said.substr(0, c.said.find(" (")) +
                         (c.said.find(" (") == std::string::npos ? "" : anyway))
        << c.name;
  }
  EXPECT_EQ(test::ListDir(dir_.path()),
            (std::vector<std::string>{".err", ".out", "be.txt", "euc-kr.txt", "notes.txt.gz",
                                      "prog", "u32.txt"}));
  // Big-endian converts in the order chosen; a mark still switches it.
  const struct {
    const char* args;
    const char* out;
  } orders[] = {
      {"--be -o - be.txt", "48 65 6C 6C 6F 0D 0A"},
      {"--le -o - be.txt", "E4 A0 80 E6 94 80 E6 B0 80 E6 B0 80 E6 BC 80 E0 B4 80 E0 A8 80"},
      {"-f -o - be.txt", "E4 A0 80 E6 94 80 E6 B0 80 E6 B0 80 E6 BC 80 E0 B4 80 E0 A8 80"},
      {"--be -o - -", "48 65 6C 6C 6F 0D 0A"},
      {"--be -o - le-mark.txt", "41 42"},
  };
  WriteBytes(dir_ / "le-mark.txt", FromHex("FF FE 41 00 42 00"));
  for (const auto& c : orders) {
    const RunResult r = Run(c.args, dir_ / "be.txt");
    EXPECT_EQ(r.status, 0) << c.args << r.err;
    EXPECT_EQ(test::Hex(Bytes(r.out.begin(), r.out.end())), c.out) << c.args;
  }
  EXPECT_EQ(Run("--be --le be.txt").status, 2);
  // Forced, standard input is converted as it comes.
  const RunResult forced = Run("-f", dir_ / "u32.txt");
  EXPECT_EQ(forced.status, 0);
  EXPECT_EQ(forced.out.size(), 8u + 4u + 8u);  // 4 kanji and kana, 2 controls, 6 zero units
}

// Windows' UTF-16 exports: a mark, CR LF, a character beyond U+FFFF; here
// with an odd last byte too.
TEST_F(CliTest, Utf16LineEndsMarkAndWhatTheUserIsTold) {
  WriteBytes(dir_ / "e.txt", FromHex("FF FE 78 00 3D D8 00 DE 79 00 0D 00 0A 00 41"));
  WriteBytes(dir_ / "lone.txt", FromHex("3D D8 41 00"));
  const std::string split =
      ": U+FFFF を超える文字 1 個を、3 バイトずつ 2 つに分けて書きました。--utf16 で 1 文字になります\n";
  const std::string odd = ": 最後の半端な 1 バイトは捨てました\n";
  const struct {
    const char* args;
    const char* out;
    std::string err;
  } cases[] = {
      {"-o - e.txt", "78 ED A0 BD ED B8 80 79 0D 0A",
       "sorane-convert: e.txt" + split + "sorane-convert: e.txt" + odd},
      {"-u -o - e.txt", "78 F0 9F 98 80 79 0D 0A", "sorane-convert: e.txt" + odd},
      {"--utf16 --lf --bom -o - e.txt", "EF BB BF 78 F0 9F 98 80 79 0A", "sorane-convert: e.txt" + odd},
      {"--lf -o - e.txt", "78 ED A0 BD ED B8 80 79 0A",
       "sorane-convert: e.txt" + split + "sorane-convert: e.txt" + odd},
      {"-u -o - lone.txt", "EF BF BD 41",
       "sorane-convert: lone.txt: 対になっていないサロゲート 1 個を U+FFFD にしました\n"},
      {"-u -", "EF BF BD 41",
       "sorane-convert: -: 対になっていないサロゲート 1 個を U+FFFD にしました\n"},
  };
  for (const auto& c : cases) {
    const RunResult r = Run(c.args, dir_ / "lone.txt");
    EXPECT_EQ(r.status, 0) << c.args;
    EXPECT_EQ(test::Hex(Bytes(r.out.begin(), r.out.end())), c.out) << c.args;
    EXPECT_EQ(r.err, c.err) << c.args;
  }
  locale_ = "C";
  WriteBytes(dir_ / "two.txt", FromHex("3D D8 00 DE 3D D8 01 DE"));
  EXPECT_EQ(Run("-o - two.txt").err,
            "sorane-convert: two.txt: 2 characters beyond U+FFFF written as two 3-byte halves; "
            "--utf16 joins them\n");
}

// --from: each reading of a Shift_JIS CSV, an EUC-JP file and UTF-16, from
// a name and from standard input; what plainly is something else is turned
// down; bad bytes are counted, not dropped.
TEST_F(CliTest, FromReadsTheEncodingNamed) {
  // "氏名,住所,電話番号" and a row, as Excel saves a CSV on Japanese Windows.
  const char* const sjis_csv =
      "8E 81 96 BC 2C 8F 5A 8F 8A 2C 93 64 98 62 94 D4 8D 86 0D 0A "
      "8E 52 93 63 91 BE 98 59 2C 30 33 0D 0A";
  const std::string csv_utf8 =
      "E6 B0 8F E5 90 8D 2C E4 BD 8F E6 89 80 2C E9 9B BB E8 A9 B1 E7 95 AA E5 8F B7 0D 0A "
      "E5 B1 B1 E7 94 B0 E5 A4 AA E9 83 8E 2C 30 33 0D 0A";
  WriteBytes(dir_ / "sjis.csv", FromHex(sjis_csv));
  // "表計算の①ｱ丂": JIS X 0208, the NEC row, a half-width kana, JIS X 0212.
  WriteBytes(dir_ / "euc.txt", FromHex("C9 BD B7 D7 BB BB A4 CE AD A1 8E B1 8F B0 A1 0A"));
  const char* const euc_utf8 = "E8 A1 A8 E8 A8 88 E7 AE 97 E3 81 AE E2 91 A0 EF BD B1 E4 B8 82 0A";
  WriteBytes(dir_ / "be.txt", FromHex("30 42 D8 3D DE 00"));
  WriteBytes(dir_ / "ucs2.txt", FromHex("41 00 42 00 0A 00"));
  WriteBytes(dir_ / "bad.txt", FromHex("41 82 0A FF 87 40"));
  const std::string refused = "変換元ファイルは、指定した文字コードのテキストではないようです。"
                              "（-f を付けると、そのまま変換します）\n";
  const struct {
    const char* args;
    const char* in;  // standard input
    int status;
    std::string out;
    std::string err;
  } cases[] = {
      {"--from=auto -o - sjis.csv", "/dev/null", 0, csv_utf8, ""},
      {"--from=cp932 -o - sjis.csv", "/dev/null", 0, csv_utf8, ""},
      {"--from=Shift_JIS --lf --bom -o - sjis.csv", "/dev/null", 0,
       "EF BB BF E6 B0 8F E5 90 8D 2C E4 BD 8F E6 89 80 2C E9 9B BB E8 A9 B1 E7 95 AA E5 8F B7 0A "
       "E5 B1 B1 E7 94 B0 E5 A4 AA E9 83 8E 2C 30 33 0A",
       ""},
      {"--from=sjis", "sjis.csv", 0, csv_utf8, ""},
      {"--from=AUTO -", "sjis.csv", 0, csv_utf8, ""},
      {"--from=euc-jp -o - euc.txt", "/dev/null", 0, euc_utf8, ""},
      {"--from=auto -o - euc.txt", "/dev/null", 0, euc_utf8, ""},
      {"--from=auto -o - ucs2.txt", "/dev/null", 0, "41 42 0A", ""},
      {"--from=utf-16be -o - be.txt", "/dev/null", 0, "E3 81 82 F0 9F 98 80", ""},
      {"--from=utf-16 --be -o - be.txt", "/dev/null", 0, "E3 81 82 F0 9F 98 80", ""},
      {"--from=cp932 -o - bad.txt", "/dev/null", 0, "41 EF BF BD 0A EF BF BD E2 91 A0",
       "sorane-convert: bad.txt: CP932 の文字にならないバイト列 2 個を U+FFFD にしました\n"},
      // Plainly something else: the other Japanese encoding, UCS-2, UTF-8.
      {"--from=euc-jp -o - sjis.csv", "/dev/null", 1, "", "sorane-convert: sjis.csv: " + refused},
      {"--from=cp932 -o - euc.txt", "/dev/null", 1, "", "sorane-convert: euc.txt: " + refused},
      {"--from=cp932 -", "ucs2.txt", 1, "", "sorane-convert: -: " + refused},
      {"--from=cp932 -f -o - ucs2.txt", "/dev/null", 0, "41 00 42 00 0A 00", ""},
      {"-o - sjis.csv", "/dev/null", 1, "",
       "sorane-convert: sjis.csv: 変換元ファイルは UCS-2 ではなく、Shift_JIS のテキストのようです。"
       "（--from=cp932 または --from=auto を付けると、Shift_JIS から変換します）\n"},
  };
  for (const auto& c : cases) {
    const RunResult r = Run(c.args, c.in[0] == '/' ? c.in : (dir_ / c.in).string());
    EXPECT_EQ(r.status, c.status) << c.args;
    EXPECT_EQ(test::Hex(Bytes(r.out.begin(), r.out.end())), c.out) << c.args;
    EXPECT_EQ(r.err, c.err) << c.args;
  }
  WriteBytes(dir_ / "euc.utf8.txt", FromHex("41"));
  const RunResult euc = Run("--from=utf-8 sjis.csv");  // no such reading: nothing written
  EXPECT_EQ(euc.status, 2);
  EXPECT_NE(euc.err.find("'utf-8'"), std::string::npos) << euc.err;
  EXPECT_NE(euc.err.find("cp932"), std::string::npos) << euc.err;
  for (const char* args : {"--from=cp932 -u euc.txt", "--from=euc-jp --be euc.txt",
                           "--from=utf-16le --be euc.txt", "--from=ucs-2 -u euc.txt",
                           "--from=cp932 --from=euc-jp euc.txt", "--from"}) {
    const RunResult r = Run(args);
    EXPECT_EQ(r.status, 2) << args;
    EXPECT_NE(r.err.find("--help"), std::string::npos) << args;
  }
  EXPECT_EQ(ReadBytes(dir_ / "euc.utf8.txt"), FromHex("41"));

  // In place, each file from what it was recognised as; a second run finds
  // them UTF-8 and leaves them.
  RunResult r = Run("--from=auto -i sjis.csv euc.txt");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(test::Hex(ReadBytes(dir_ / "sjis.csv")), csv_utf8);
  EXPECT_EQ(test::Hex(ReadBytes(dir_ / "euc.txt")), euc_utf8);
  r = Run("--from=auto -i sjis.csv");
  EXPECT_EQ(r.status, 0) << r.err;  // already UTF-8: left as it is, not a failure
  EXPECT_NE(r.err.find("sjis.csv"), std::string::npos) << r.err;
  EXPECT_EQ(test::Hex(ReadBytes(dir_ / "sjis.csv")), csv_utf8);
  locale_ = "C";
  WriteBytes(dir_ / "bad.euc", FromHex("A4 0A 8F"));
  EXPECT_EQ(Run("--from=eucjp-ms -o - bad.euc").err,
            "sorane-convert: bad.euc: 2 invalid EUC-JP sequences written as U+FFFD\n");
}

// ISO-2022-JP, as mail and old text hold it: named, read when asked or on
// --from=auto, and under -i --from=auto converted, not "already converted".
TEST_F(CliTest, Iso2022JpIsReadWhenAskedOrRecognised) {
  // "この" and a line end: 11 bytes, ASCII all.
  const char* const jis = "1B 24 42 24 33 24 4E 1B 28 42 0A";
  const char* const jis_utf8 = "E3 81 93 E3 81 AE 0A";
  WriteBytes(dir_ / "jis.txt", FromHex(jis));
  // テスト in CP50221's half-width kana, then an escape of no set.
  WriteBytes(dir_ / "kana.txt", FromHex("1B 28 49 43 3D 44 1B 24 41 1B 28 42 0D 0A"));
  WriteBytes(dir_ / "sjis.csv", FromHex("83 65 83 58 83 67 0D 0A"));
  WriteBytes(dir_ / "ascii.txt", FromHex("41 42 0A"));
  const struct {
    const char* args;
    int status;
    std::string out;
    std::string err;
  } cases[] = {
      {"--from=iso-2022-jp -o - jis.txt", 0, jis_utf8, ""},
      {"--from=JIS -o - jis.txt", 0, jis_utf8, ""},
      {"--from=ISO-2022-JP --lf --bom -o - kana.txt", 0,
       "EF BB BF EF BE 83 EF BD BD EF BE 84 EF BF BD 0A",
       "sorane-convert: kana.txt: ISO-2022-JP の文字にならないバイト列 1 個を U+FFFD にしました\n"},
      {"--from=auto -o - jis.txt", 0, jis_utf8, ""},
      {"--from=auto -o - kana.txt", 0, "EF BE 83 EF BD BD EF BE 84 EF BF BD 0D 0A",
       "sorane-convert: kana.txt: ISO-2022-JP の文字にならないバイト列 1 個を U+FFFD にしました\n"},
      {"--from=iso-2022-jp -o - ascii.txt", 0, "41 42 0A", ""},
      {"-o - jis.txt", 1, "",
       "sorane-convert: jis.txt: 変換元ファイルは UCS-2 ではなく、ISO-2022-JP（JIS）のテキストのようです。"
       "（--from=iso-2022-jp または --from=auto を付けると、ISO-2022-JP から変換します）\n"},
      {"--from=iso-2022-jp -o - sjis.csv", 1, "",
       "sorane-convert: sjis.csv: 変換元ファイルは、指定した文字コードのテキストではないようです。"
       "（-f を付けると、そのまま変換します）\n"},
  };
  for (const auto& c : cases) {
    const RunResult r = Run(c.args);
    EXPECT_EQ(r.status, c.status) << c.args;
    EXPECT_EQ(test::Hex(Bytes(r.out.begin(), r.out.end())), c.out) << c.args;
    EXPECT_EQ(r.err, c.err) << c.args;
  }
  for (const char* args : {"--from=jis -u jis.txt", "--from=iso-2022-jp --be jis.txt",
                           "--from=iso-2022-jp --le jis.txt"}) {
    const RunResult r = Run(args);
    EXPECT_EQ(r.status, 2) << args;
    EXPECT_NE(r.err.find("--from=iso-2022-jp"), std::string::npos) << args << r.err;
  }
  EXPECT_FALSE(fs::exists(dir_ / "jis.utf8.txt"));

  locale_ = "C";
  RunResult r = Run("--info jis.txt");
  EXPECT_EQ(r.out, "jis.txt: ISO-2022-JP, 1 line (CRLF 0, LF 1, CR 0): skipped; "
                   "--from=iso-2022-jp (or --from=auto) converts it from ISO-2022-JP\n");
  r = Run("--info --from=auto jis.txt");
  EXPECT_EQ(r.out, "jis.txt: ISO-2022-JP, 1 line (CRLF 0, LF 1, CR 0): "
                   "converts to jis.utf8.txt (read as ISO-2022-JP)\n");
  r = Run("--info --from=jis -i sjis.csv");
  EXPECT_EQ(r.out, "sjis.csv: Shift_JIS (CP932), 1 line (CRLF 1, LF 0, CR 0): skipped; "
                   "-f converts it anyway\n");
  EXPECT_EQ(Run("--from=jis -o - kana.txt").err,
            "sorane-convert: kana.txt: 1 invalid ISO-2022-JP sequence written as U+FFFD\n");

  // In place: converted, then found UTF-8 and left as it is.
  r = Run("-i --from=auto jis.txt");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(test::Hex(ReadBytes(dir_ / "jis.txt")), jis_utf8);
  r = Run("-i --from=auto jis.txt");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("already UTF-8"), std::string::npos) << r.err;
  EXPECT_EQ(test::Hex(ReadBytes(dir_ / "jis.txt")), jis_utf8);
}

TEST_F(CliTest, InPlaceReplacesEachFileOnceAndKeepsItOnFailure) {
  // Long enough for its conversion to be told from UCS-2 the second time.
  Bytes ucs2;
  for (unsigned u : {0x48, 0x65, 0x6C, 0x6C, 0x6F, 0x2C, 0x20, 0x3042, 0x3044, 0x3046, 0x0A}) {
    ucs2.push_back(static_cast<std::uint8_t>(u));
    ucs2.push_back(static_cast<std::uint8_t>(u >> 8));
  }
  const Bytes utf8 = FromHex("48 65 6C 6C 6F 2C 20 E3 81 82 E3 81 84 E3 81 86 0A");
  WriteBytes(dir_ / "a.txt", ucs2);
  WriteBytes(dir_ / "b.txt", ucs2);
  ASSERT_EQ(chmod((dir_ / "a.txt").c_str(), 0640), 0);
  RunResult r = Run("-i a.txt b.txt");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadBytes(dir_ / "a.txt"), utf8);
  EXPECT_EQ(ReadBytes(dir_ / "b.txt"), utf8);
  EXPECT_EQ(fs::status(dir_ / "a.txt").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_EQ(test::ListDir(dir_.path()), (std::vector<std::string>{".err", ".out", "a.txt", "b.txt"}));

  // Twice does nothing the second time, and says so.
  r = Run("--in-place a.txt");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "sorane-convert: a.txt: "
                   "すでに UTF-8（または ASCII）のテキストのようです。そのままにしました\n");
  EXPECT_EQ(ReadBytes(dir_ / "a.txt"), utf8);
  // So for short files, an emoji written as two halves, and a UTF-8 mark.
  const struct {
    const char* args;
    const char* ucs2;
  } twice[] = {
      {"-i", "6F 30 44 30 0D 00 0A 00"},                 // はい CR LF
      {"-i", "41 00"},                                   // A
      {"-i", "FF FE 41 00 3D D8 00 DE 0D 00 0A 00"},     // A, an emoji, CR LF
      {"-i --bom", "FF FE 4B 00"},                       // K, marked
      {"-i --lf", "FF FE 32 00 30 00 33 00 30 00 74 5E 0D 00 0A 00"},  // 2030年
  };
  for (const auto& c : twice) {
    WriteBytes(dir_ / "t.txt", FromHex(c.ucs2));
    r = Run(std::string(c.args) + " t.txt");
    EXPECT_EQ(r.status, 0) << c.ucs2 << r.err;
    const Bytes once = ReadBytes(dir_ / "t.txt");
    r = Run(std::string(c.args) + " t.txt");
    EXPECT_EQ(r.status, 0) << c.ucs2;
    EXPECT_EQ(ReadBytes(dir_ / "t.txt"), once) << c.ucs2;
  }
  fs::remove(dir_ / "t.txt");

  // A full disk leaves the file as it was: a tmpfs with room for the source
  // but not for its conversion beside it.
  if (geteuid() != 0) {
    std::cout << "[ SKIPPED  ] full disk: mounting a small tmpfs needs root\n";
    return;
  }
  fs::create_directory(dir_ / "small");
  if (mount("sorane-test", (dir_ / "small").c_str(), "tmpfs", 0, "size=600k") != 0) {
    std::cout << "[ SKIPPED  ] full disk: cannot mount a tmpfs here\n";
    return;
  }
  struct Unmount {
    std::string where;
    ~Unmount() { umount2(where.c_str(), MNT_DETACH); }
  } unmount{(dir_ / "small").string()};
  Bytes kana;
  for (int i = 0; i < 150000; ++i) kana.insert(kana.end(), {0x42, 0x30});
  WriteBytes(dir_ / "small" / "kana.txt", kana);
  r = Run("-i small/kana.txt");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "sorane-convert: small/kana.txt: 変換後ファイルに書き込めません。 (" +
                       Reason(ENOSPC) + ")\n");
  EXPECT_EQ(ReadBytes(dir_ / "small" / "kana.txt"), kana);
  EXPECT_EQ(test::ListDir(dir_ / "small"), std::vector<std::string>{"kana.txt"});
}

// A script under `set -e` that runs -i over its files again goes on: what
// is converted already is left alone and counts as done. Any other skip, and
// the same file without -i (its destination is not made), still fails.
TEST_F(CliTest, InPlaceTwiceOverABatchSucceedsBothTimes) {
  locale_ = "C";
  WriteBytes(dir_ / "a.reg", FromHex("FF FE 52 00 45 00 47 00 45 00 44 00 49 00 54 00 0D 00 0A 00"));
  WriteBytes(dir_ / "b.reg", FromHex("FF FE 42 30 44 30 0D 00 0A 00"));
  WriteBytes(dir_ / "c.reg", FromHex("41 00 3D D8 00 DE 0A 00"));
  RunResult r = Run("-i a.reg b.reg c.reg", "/dev/null", "set -e;");
  EXPECT_EQ(r.status, 0) << r.err;
  const Bytes a = ReadBytes(dir_ / "a.reg"), b = ReadBytes(dir_ / "b.reg"),
              c = ReadBytes(dir_ / "c.reg");
  EXPECT_EQ(test::Hex(a), "52 45 47 45 44 49 54 0D 0A");
  EXPECT_EQ(test::Hex(b), "E3 81 82 E3 81 84 0D 0A");

  r = Run("-i a.reg b.reg c.reg", "/dev/null", "set -e;");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "sorane-convert: a.reg: already UTF-8 (or ASCII) text; left as it is\n"
                   "sorane-convert: b.reg: already UTF-8 (or ASCII) text; left as it is\n"
                   "sorane-convert: c.reg: already UTF-8 (or ASCII) text; left as it is\n");
  EXPECT_EQ(ReadBytes(dir_ / "a.reg"), a);
  EXPECT_EQ(ReadBytes(dir_ / "b.reg"), b);
  EXPECT_EQ(ReadBytes(dir_ / "c.reg"), c);
  EXPECT_EQ(test::ListDir(dir_.path()),
            (std::vector<std::string>{".err", ".out", "a.reg", "b.reg", "c.reg"}));

  // Shift_JIS beside them is no file of ours: skipped as before, a failure.
  WriteBytes(dir_ / "sjis.reg", FromHex("82 A0 82 A2 82 A4 82 A6 82 A8 0D 0A"));
  r = Run("-i a.reg sjis.reg");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "sorane-convert: a.reg: already UTF-8 (or ASCII) text; left as it is\n"
                   "sorane-convert: sjis.reg: the source file looks like Shift_JIS text, not "
                   "UCS-2; --from=cp932 (or --from=auto) converts it from Shift_JIS\n");
  // Without -i, the destination asked for is not made: a failure.
  r = Run("a.reg");
  EXPECT_EQ(r.status, 1);
  EXPECT_FALSE(fs::exists(dir_ / "a.utf8.reg"));

  // Read as CP932, the files a first run made are UTF-8 with more than
  // ASCII: left as they are the second time too.
  for (const char* from : {"--from=cp932", "--from=auto"}) {
    WriteBytes(dir_ / "sjis.reg", FromHex("82 A0 82 A2 0D 0A"));
    for (int run = 0; run < 2; ++run) {
      r = Run(std::string(from) + " -i b.reg sjis.reg", "/dev/null", "set -e;");
      EXPECT_EQ(r.status, 0) << from << " " << run << r.err;
      EXPECT_EQ(test::Hex(ReadBytes(dir_ / "sjis.reg")), "E3 81 82 E3 81 84 0D 0A") << from;
      EXPECT_EQ(ReadBytes(dir_ / "b.reg"), b) << from;
    }
  }
}

// -k keeps the source's times on what it converts, -i above all; standard
// output and what comes from standard input take none.
TEST_F(CliTest, KeepDateKeepsTheSourcesTimes) {
  const timespec times[2] = {{1000000000, 0}, {1100000000, 500000000}};  // access, modification
  const auto dated = [&](const char* name) {
    WriteBytes(dir_ / name, text_);
    return utimensat(AT_FDCWD, (dir_ / name).c_str(), times, 0) == 0;
  };
  const auto modified = [&](const char* name) {
    struct stat st {};
    stat((dir_ / name).c_str(), &st);
    return st.st_mtim.tv_sec == times[1].tv_sec && st.st_mtim.tv_nsec == times[1].tv_nsec;
  };
  const auto accessed = [&](const char* name) {
    struct stat st {};
    stat((dir_ / name).c_str(), &st);
    return st.st_atim.tv_sec == times[0].tv_sec;
  };
  ASSERT_TRUE(dated("a.txt") && dated("b.txt") && dated("c.txt"));
  for (const char* args : {"-k -i a.txt", "--keep-date b.txt", "-k -o d.txt c.txt"})
    EXPECT_EQ(Run(args).status, 0) << args;
  EXPECT_TRUE(modified("a.txt") && accessed("a.txt"));
  EXPECT_TRUE(modified("b.utf8.txt") && accessed("b.utf8.txt"));
  EXPECT_TRUE(modified("d.txt") && accessed("d.txt"));
  EXPECT_EQ(ReadBytes(dir_ / "a.txt"), utf8_);  // after: reading moves the access time
  // Without -k, a new date.
  ASSERT_TRUE(dated("e.txt"));
  EXPECT_EQ(Run("-i e.txt").status, 0);
  EXPECT_FALSE(modified("e.txt"));

  ASSERT_TRUE(dated("f.txt"));
  RunResult r = Run("-k -o - f.txt");  // standard output is the file .out
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "\xE3\x81\x82\n");
  EXPECT_FALSE(modified(".out"));
  r = Run("-k -o g.txt -", dir_ / "f.txt");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(ReadBytes(dir_ / "g.txt"), utf8_);
  EXPECT_FALSE(modified("g.txt"));
}

// --info: a line per source on standard output, what it holds and what
// the same options would do with it; nothing written, 1 when a source could
// not be read.
TEST_F(CliTest, InfoSaysWhatEachSourceHoldsAndWritesNothing) {
  locale_ = "C";
  WriteBytes(dir_ / "memo.txt", FromHex("FF FE 41 00 0D 00 0A 00 3D D8 00 DE 0D 00 0A 00"));
  WriteBytes(dir_ / "be.txt", FromHex("00 48 00 65 00 6C 00 6C 00 6F 00 0D 00 0A"));
  WriteBytes(dir_ / "lone.txt", FromHex("3D D8 41 00 0A 00 41"));
  WriteBytes(dir_ / "a.csv", FromHex("61 2C 62 0D 0A 63 0D 64 0A"));
  WriteBytes(dir_ / "sjis.txt", FromHex("82 A0 82 A2 82 A4 82 A6 82 A8 0D 0A"));
  WriteBytes(dir_ / "prog", FromHex("7F 45 4C 46 02 01 01 00 00 00 00 00 00 00 00 00 03 00"));
  WriteBytes(dir_ / "empty", {});
  const std::string all = "memo.txt be.txt lone.txt a.csv sjis.txt prog empty";
  const std::string holds[] = {
      "memo.txt: UCS-2 little-endian with mark, 2 lines (CRLF 2, LF 0, CR 0), 1 surrogate pair: ",
      "be.txt: UCS-2 big-endian without mark, 1 line (CRLF 1, LF 0, CR 0): ",
      "lone.txt: UCS-2 little-endian without mark, 1 line (CRLF 0, LF 1, CR 0), "
      "1 lone surrogate half, an odd last byte: ",
      "a.csv: ASCII, 3 lines (CRLF 1, LF 1, CR 1): ",
      "sjis.txt: Shift_JIS (CP932), 1 line (CRLF 1, LF 0, CR 0): ",
      "prog: binary data (ELF): ",
      "empty: empty: ",
  };
  const std::string anyway = "skipped; -f converts it anyway";
  const std::string from_sjis = "skipped; --from=cp932 (or --from=auto) converts it from Shift_JIS";
  const struct {
    std::string options;
    std::string does[7];
  } cases[] = {
      {"", {"converts to memo.utf8.txt",
            "skipped; --be converts it as big-endian, --le as little-endian",
            "converts to lone.utf8.txt", anyway, from_sjis, anyway, "converts to empty.utf8"}},
      {"-i -u", {"converts in place",
                 "skipped; --be converts it as big-endian, --le as little-endian",
                 "converts in place", "left as it is: already UTF-8 (or ASCII) text", from_sjis,
                 anyway, "converts in place"}},
      {"--from=auto", {"converts to memo.utf8.txt",
                       "skipped; --be converts it as big-endian, --le as little-endian",
                       "converts to lone.utf8.txt", anyway,
                       "converts to sjis.utf8.txt (read as CP932)", anyway,
                       "converts to empty.utf8"}},
      {"--from=cp932", {anyway, anyway, anyway, "converts to a.utf8.csv (read as CP932)",
                        "converts to sjis.utf8.txt (read as CP932)", anyway,
                        "converts to empty.utf8 (read as CP932)"}},
      {"-f", {"converts to memo.utf8.txt", "converts to be.utf8.txt", "converts to lone.utf8.txt",
              "converts to a.utf8.csv", "converts to sjis.utf8.txt", "converts to prog.utf8",
              "converts to empty.utf8"}},
  };
  for (const auto& c : cases) {
    const RunResult r = Run("--info " + c.options + " " + all);
    EXPECT_EQ(r.status, 0) << c.options << r.err;
    std::string expected;
    for (int i = 0; i < 7; ++i) expected += holds[i] + c.does[i] + "\n";
    EXPECT_EQ(r.out, expected) << c.options;
    EXPECT_EQ(r.err, "") << c.options;
  }
  // --be reads it as asked; -o names the destination.
  RunResult r = Run("--info --be -o 'out put.txt' be.txt");
  EXPECT_EQ(r.out, "be.txt: UCS-2 big-endian without mark, 1 line (CRLF 1, LF 0, CR 0): "
                   "converts to 'out put.txt'\n");
  // Standard input, by - or by no name at all, however its bytes come:
  // here a CR's two bytes, and a pair's halves, in two writes.
  for (const char* args : {"--info", "--info -"}) {
    r = Run(args, "/dev/stdin",
            "(printf '\\377\\376\\015'; sleep 0.1; printf '\\000\\012\\000\\075\\330'; "
            "sleep 0.1; printf '\\000\\336') |");
    EXPECT_EQ(r.status, 0) << args;
    EXPECT_EQ(r.out, "-: UCS-2 little-endian with mark, 2 lines (CRLF 1, LF 0, CR 0), "
                     "1 surrogate pair: converts to standard output\n")
        << args;
  }
  // A source that cannot be read fails alone, as a conversion's would.
  r = Run("--info memo.txt missing.txt");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out.rfind("memo.txt: ", 0), 0u);
  EXPECT_EQ(r.err, "sorane-convert: missing.txt: cannot open the source file (" +
                       std::string(std::strerror(ENOENT)) + ")\n");
  EXPECT_EQ(test::ListDir(dir_.path()),
            (std::vector<std::string>{".err", ".out", "a.csv", "be.txt", "empty", "lone.txt",
                                      "memo.txt", "prog", "sjis.txt"}));

  locale_ = "ja_JP.UTF-8";  // in the user's language
  r = Run("--info memo.txt sjis.txt");
  EXPECT_EQ(r.out, "memo.txt: UCS-2 リトルエンディアン（バイトオーダーマークあり）, 2 行"
                   "（CRLF 2、LF 0、CR 0）, サロゲートペア 1 個: memo.utf8.txt に変換します\n"
                   "sjis.txt: Shift_JIS（CP932）, 1 行（CRLF 1、LF 0、CR 0）: 変換しません"
                   "（--from=cp932 または --from=auto を付けると、Shift_JIS から変換します）\n");
  r = Run("--from=auto --info sjis.txt");
  EXPECT_EQ(r.out, "sjis.txt: Shift_JIS（CP932）, 1 行（CRLF 1、LF 0、CR 0）: "
                   "sjis.utf8.txt に変換します（CP932 として読みます）\n");
}

// Names as coreutils' quotef shows them: as the shell would take them back,
// so that none can move the cursor, retitle the window or forge a line.
TEST(CliMessages, NamesAreShownAsTheShellWouldTakeThem) {
  const locale_t ja = newlocale(LC_ALL_MASK, "ja_JP.UTF-8", nullptr);
  if (!ja) GTEST_SKIP() << "no ja_JP.UTF-8 locale";
  freelocale(ja);
  setenv("LC_ALL", "ja_JP.UTF-8", 1);
  cli::InitMessages(nullptr, SORANE_LOCALE_BUILD_DIR);
  const struct {
    const char* name;
    const char* shown;
  } cases[] = {
      {"a.txt", "a.txt"},
      {"-", "-"},
      {"メモ.txt", "メモ.txt"},
      {"dir/a,b+c%d@e]f_g~#.txt", "dir/a,b+c%d@e]f_g~#.txt"},
      {"", "''"},
      {"my memo.txt", "'my memo.txt'"},
      {"a:b", "'a:b'"},  // would read as the end of the name
      {"~x", "'~x'"},
      {"#x", "'#x'"},
      {"{", "'{'"},
      {"a=b", "'a=b'"},
      {"a\\b", "'a\\b'"},
      {"it's.txt", "\"it's.txt\""},
      {"it's=x", "'it'\\''s=x'"},
      {"x\x1b[2Jy\nz.txt", "'x'$'\\033''[2Jy'$'\\n''z.txt'"},
      {"\x1b", "''$'\\033'"},
      {"tab\t", "'tab'$'\\t'"},
      {"\x7f", "''$'\\177'"},
      {"\xff\xfe.txt", "''$'\\377\\376''.txt'"},   // no UTF-8
      {"a\xe3\x81", "'a'$'\\343\\201'"},           // cut off
      {"\xc2\x9b" "0m", "''$'\\302\\233''0m'"},  // a C1 control: CSI
  };
  for (const auto& c : cases) EXPECT_EQ(cli::QuoteName(c.name), c.shown) << c.name;
  // In the C locale the terminal may not read UTF-8: every byte past ASCII.
  setenv("LC_ALL", "C", 1);
  cli::InitMessages(nullptr, SORANE_LOCALE_BUILD_DIR);
  EXPECT_EQ(cli::QuoteName("メモ"), "''$'\\343\\203\\241\\343\\203\\242'");
  unsetenv("LC_ALL");
  std::setlocale(LC_ALL, "C");
}

TEST_F(CliTest, NamesInMessagesCannotWriteToTheTerminal) {
  // An odd last byte, so that a note names it; raw, it would retitle the window.
  WriteBytes(dir_ / "odd\x1b]0;title\x07.txt", FromHex("FF FE 41 00 42"));
  ASSERT_EQ(mkfifo((dir_ / "p\tq").c_str(), 0600), 0);
  RunResult r = Run("\"$(printf 'odd\\033]0;title\\007.txt')\" \"$(printf 'x\\033[2Jy\\nz.txt')\"");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "sorane-convert: 'odd'$'\\033'']0;title'$'\\a''.txt': 最後の半端な 1 バイトは捨てました\n"
                   "sorane-convert: 'x'$'\\033''[2Jy'$'\\n''z.txt': 変換元ファイルを開けません。 (" +
                       Reason(ENOENT) + ")\n");
  r = Run("\"$(printf 'p\\tq')\"");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err.substr(0, r.err.find('\n')),
            "sorane-convert: 'p'$'\\t''q' は通常のファイルではありません。"
            "変換後のファイル名を -o で指定してください");
}

// glibc's words for a long option given an argument it does not take, the
// option named in full however it was shortened.
TEST_F(CliTest, AnOptionWithoutArgumentRefusesOne) {
  WriteBytes(dir_ / "a.txt", text_);
  locale_ = "C";
  const struct {
    const char* arg;
    std::string option;
  } cases[] = {{"--utf16=1", "--utf16"}, {"--force=yes", "--force"}, {"--help=x", "--help"},
               {"--utf=1", "--utf16"},   {"--lf=", "--lf"},         {"--bom=1", "--bom"},
               {"--in-=x", "--in-place"}, {"--vers=2", "--version"}};
  for (const auto& c : cases) {
    const RunResult r = Run(std::string(c.arg) + " a.txt");
    EXPECT_EQ(r.status, 2) << c.arg;
    EXPECT_EQ(r.out, "") << c.arg;
    EXPECT_EQ(r.err, "sorane-convert: option '" + c.option +
                         "' doesn't allow an argument\n"
                         "Try 'sorane-convert --help' for more information.\n")
        << c.arg;
  }
  // A prefix of two options is neither, and says which.
  for (const char* ambiguous : {"--in a.txt", "--in=x a.txt"}) {
    const RunResult r = Run(ambiguous);
    EXPECT_EQ(r.status, 2) << ambiguous;
    EXPECT_EQ(r.err, "sorane-convert: option '--in' is ambiguous; possibilities: '--in-place' "
                     "'--info'\nTry 'sorane-convert --help' for more information.\n")
        << ambiguous;
  }
  EXPECT_FALSE(fs::exists(dir_ / "a.utf8.txt"));
  locale_ = "ja_JP.UTF-8";
  EXPECT_EQ(Run("--utf=1 a.txt").err,
            "sorane-convert: オプション '--utf16' には引数を指定できません\n"
            "詳しくは 'sorane-convert --help' を実行してください。\n");
}

// A usage error quotes the argument it names, as messages quote file
// names: an escape sequence, a line end or bytes that are no UTF-8 in an
// argument never reach the terminal as they are, and the message stays one
// line. getopt's own complaints too, in glibc's words.
TEST_F(CliTest, UsageErrorsQuoteTheirArguments) {
  const auto run = [&](const std::string& arg, const char* locale) {
    const pid_t pid = fork();
    Reaper reaper{pid};
    if (pid == 0) {
      const int err = open((dir_ / ".err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(err, 2);
      setenv("LC_ALL", locale, 1);
      execl(SORANE_CONVERT_PATH, "sorane-convert", "a.txt", arg.c_str(), nullptr);
      _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    reaper.reaped = true;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << arg;
    const Bytes err = ReadBytes(dir_ / ".err");
    return std::string(err.begin(), err.end());
  };
  WriteBytes(dir_ / "a.txt", text_);
  const struct {
    std::string arg, english, japanese;
  } cases[] = {
      {"--from=cp\033[2J932",
       "unknown encoding 'cp'$'\\033''[2J932' (known: ucs-2, utf-16, utf-16le, utf-16be, cp932, "
       "shift_jis, sjis, ms932, euc-jp, eucjp-ms, iso-2022-jp, jis, auto)",
       "文字コード 'cp'$'\\033''[2J932' は読めません（読めるもの: ucs-2, utf-16, utf-16le, "
       "utf-16be, cp932, shift_jis, sjis, ms932, euc-jp, eucjp-ms, iso-2022-jp, jis, auto）"},
      {"--bo\ngus", "unrecognized option '--bo'$'\\n''gus'",
       "'--bo'$'\\n''gus' というオプションはありません"},
      {"--x\xff\xfe", "unrecognized option '--x'$'\\377\\376'",
       "'--x'$'\\377\\376' というオプションはありません"},
      {"--\x1b]0;title\x07", "unrecognized option '--'$'\\033'']0;title'$'\\a'",
       "'--'$'\\033'']0;title'$'\\a' というオプションはありません"},
      {"--it's", "unrecognized option \"--it's\"", "\"--it's\" というオプションはありません"},
      {"--frobnicate", "unrecognized option '--frobnicate'",
       "'--frobnicate' というオプションはありません"},
      {"-z", "invalid option -- 'z'", "無効なオプションです -- 'z'"},
      {"-\x1b", "invalid option -- ''$'\\033'", "無効なオプションです -- ''$'\\033'"},
      {"--from", "option '--from' requires an argument", "オプション '--from' には引数が必要です"},
      {"--fr", "option '--from' requires an argument", "オプション '--from' には引数が必要です"},
      {"--utf16=\x1b[2J", "option '--utf16' doesn't allow an argument",
       "オプション '--utf16' には引数を指定できません"},
      {"--in=\n", "option '--in' is ambiguous; possibilities: '--in-place' '--info'",
       "オプション '--in' はあいまいです。候補: '--in-place' '--info'"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(run(c.arg, "C.UTF-8"), "sorane-convert: " + c.english +
                                         "\nTry 'sorane-convert --help' for more information.\n")
        << c.arg;
    EXPECT_EQ(run(c.arg, "ja_JP.UTF-8"),
              "sorane-convert: " + c.japanese +
                  "\n詳しくは 'sorane-convert --help' を実行してください。\n")
        << c.arg;
  }
  EXPECT_FALSE(fs::exists(dir_ / "a.utf8.txt"));
}

// As with any GNU tool, output that standard output did not take is an
// error: help and the version as much as a conversion.
TEST_F(CliTest, OutputToAFullDeviceIsAnError) {
  WriteBytes(dir_ / "a.txt", text_);
  const std::string full = "sorane-convert: 書き込みエラー: " + Reason(ENOSPC) + "\n";
  const struct {
    const char* args;
    std::string err;
  } cases[] = {
      {"--help", full},
      {"--version", full},
      {"-o - a.txt", "sorane-convert: -: 変換後ファイルに書き込めません。 (" + Reason(ENOSPC) + ")\n"},
  };
  for (const auto& c : cases) {
    const RunResult r = Run(c.args, "/dev/null", "", ">/dev/full");
    EXPECT_EQ(r.status, 1) << c.args;
    EXPECT_EQ(r.err, c.err) << c.args;
  }
}

// Runs a shell script in the temp dir; its exit status.
int Shell(const fs::path& dir, const std::string& script) {
  const std::string cmd = "cd '" + dir.string() + "' && { " + script + "; }";
  const int raw = std::system(cmd.c_str());
  return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

std::string Text(const fs::path& path) {
  const Bytes bytes = ReadBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

// Two -i runs on one file at once: the one that finishes second finds
// another file at the name, and says so; the file is the first one's
// conversion, whole. (Rounds where one started only after the other had
// finished leave it a note that the file is converted already.)
TEST_F(CliTest, TheLoserOfTwoInPlaceRunsSaysWhy) {
  Bytes big, converted;
  while (big.size() < 40000000) big.insert(big.end(), {0x41, 0x00});
  converted.assign(big.size() / 2, 0x41);
  const std::string run = "LC_ALL=ja_JP.UTF-8 '" SORANE_CONVERT_PATH "' -i big.txt";
  bool raced = false;
  for (int round = 0; round < 10 && !raced; ++round) {
    WriteBytes(dir_ / "big.txt", big);
    Shell(dir_.path(), run + " 2>.err1 & " + run + " 2>.err2; echo $? >.st2; wait $!; echo $? >.st1");
    const std::string said[] = {Text(dir_ / ".err1"), Text(dir_ / ".err2")};
    const std::string status[] = {Text(dir_ / ".st1"), Text(dir_ / ".st2")};
    EXPECT_TRUE(ReadBytes(dir_ / "big.txt") == converted) << round;
    EXPECT_EQ(test::ListDir(dir_.path()),
              (std::vector<std::string>{".err1", ".err2", ".st1", ".st2", "big.txt"}));
    for (int loser = 0; loser < 2; ++loser) {
      if (said[loser].find("already") != std::string::npos ||
          said[loser].find("すでに") != std::string::npos || said[loser].empty())
        continue;  // no race this round, for this one
      raced = true;
      EXPECT_EQ(said[loser],
                "sorane-convert: big.txt: 変換中に、ほかのプログラムが変換後ファイルを置き換えました。"
                "何も書き込んでいません。\n");
      EXPECT_EQ(status[loser], "1\n");
      EXPECT_EQ(said[1 - loser], "");
      EXPECT_EQ(status[1 - loser], "0\n");
    }
  }
  EXPECT_TRUE(raced) << "the two runs never overlapped in 10 rounds";
}

// A second program appends to the source while it is read: neither -i nor
// -o puts what was read in place. The source stays as the other program
// left it, no destination is made.
TEST_F(CliTest, ASourceThatGrowsWhileReadIsNotPutInPlace) {
  Bytes big;
  while (big.size() < 40000000) big.insert(big.end(), {0x41, 0x00});
  for (const char* args : {"-i big.txt", "-o out.txt big.txt"}) {
    // On a busy machine the appends may all fall before or after the
    // conversion: such a run converts what it read and is tried again.
    int status = 0;
    for (int attempt = 0; attempt < 10 && status != 1; ++attempt) {
      WriteBytes(dir_ / "big.txt", big);
      fs::remove(dir_ / ".stop");
      fs::remove(dir_ / "out.txt");
      // Appends every few milliseconds, until the conversion has ended (or
      // for at most four seconds); the conversion starts after the first.
      status = Shell(
          dir_.path(),
          "(for i in $(seq 800); do [ -e .stop ] && break; printf 'B\\000' >>big.txt; sleep 0.005; done) &"
          " for i in $(seq 400); do [ $(stat -c %s big.txt) -gt " + std::to_string(big.size()) +
              " ] && break; sleep 0.005; done;"
              " LC_ALL=ja_JP.UTF-8 '" SORANE_CONVERT_PATH "' " + std::string(args) +
              " 2>.err; s=$?; touch .stop; wait; exit $s");
      ASSERT_TRUE(status == 0 || status == 1) << args << ": " << status;
    }
    EXPECT_EQ(status, 1) << args;
    EXPECT_EQ(Text(dir_ / ".err"),
              "sorane-convert: big.txt: 読み込み中に変換元ファイルが変わりました。何も書き込んでいません。\n")
        << args;
    const Bytes now = ReadBytes(dir_ / "big.txt");
    EXPECT_GT(now.size(), big.size()) << args;
    EXPECT_TRUE(std::equal(big.begin(), big.end(), now.begin())) << args;
    EXPECT_EQ(test::ListDir(dir_.path()),
              (std::vector<std::string>{".err", ".stop", "big.txt"}))
        << args;
  }
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
constexpr bool kAddressSanitizer = __has_feature(address_sanitizer);
#else
constexpr bool kAddressSanitizer = false;
#endif

// Out of memory (here, of address space: the block buffers of a large file
// take 4 MiB of it), a source fails as any other and the batch goes on.
TEST_F(CliTest, OutOfMemoryFailsThatSourceAlone) {
  if (kAddressSanitizer) GTEST_SKIP() << "AddressSanitizer reserves far more address space";
  Bytes big;
  while (big.size() < 600000) big.insert(big.end(), {0x41, 0x00});
  WriteBytes(dir_ / "big.txt", big);
  const Bytes old = FromHex("6F 6C 64");
  WriteBytes(dir_ / "big.utf8.txt", old);
  WriteBytes(dir_ / "a.txt", text_);
  const RunResult r = Run("big.txt a.txt", "/dev/null", "ulimit -v 6000;");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "sorane-convert: big.txt: メモリが足りません。\n");
  EXPECT_EQ(ReadBytes(dir_ / "big.utf8.txt"), old);
  EXPECT_EQ(ReadBytes(dir_ / "a.utf8.txt"), utf8_);
  EXPECT_EQ(test::ListDir(dir_.path()),
            (std::vector<std::string>{".err", ".out", "a.txt", "a.utf8.txt", "big.txt",
                                      "big.utf8.txt"}));
}

// At every limit on the address space, from below what loading the program
// takes up to where it converts, running out is said and ends with 1 (or 2
// before anything is touched): never an abort. Just above what loading
// takes, libstdc++ has no memory of its own left to throw bad_alloc in.
TEST_F(CliTest, NoLimitOnMemoryEndsInAnAbort) {
  if (kAddressSanitizer) GTEST_SKIP() << "AddressSanitizer reserves far more address space";
  WriteBytes(dir_ / "a.txt", text_);
  for (const char* args : {"--version", "-o out.txt a.txt"}) {
    // One line a limit: the limit in KiB, the exit status, what was said.
    const std::string loop = "for v in $(seq 3000 10 8000); do (ulimit -v $v; LC_ALL=" + locale_ +
                             " '" SORANE_CONVERT_PATH "' " + args +
                             " >/dev/null 2>.one; echo \"$v $? $(head -c 300 .one | tr '\\n' ' ')\");"
                             " done >.loop;";
    Run("--version", "/dev/null", loop, ">/dev/null");
    const Bytes said = ReadBytes(dir_ / ".loop");
    std::istringstream lines(std::string(said.begin(), said.end()));
    int runs = 0, converted = 0;
    for (std::string line; std::getline(lines, line); ++runs) {
      std::istringstream words(line);
      int limit = 0, status = -1;
      words >> limit >> status;
      const std::string message = line.substr(std::min(line.size(), line.find(' ', line.find(' ') + 1)));
      // 127: the dynamic loader itself failed, before the program began.
      EXPECT_TRUE(status == 0 || status == 1 || status == 2 || status == 127) << args << ": " << line;
      EXPECT_EQ(message.find("terminate"), std::string::npos) << args << ": " << line;
      if (status == 1 || status == 2) {
        EXPECT_TRUE(message.find("memory exhausted") != std::string::npos ||
                    message.find("メモリが足りません。") != std::string::npos)
            << args << ": " << line;
      }
      converted += status == 0;
    }
    EXPECT_EQ(runs, 501) << args;
    EXPECT_GT(converted, 0) << args;  // the range reaches where it works
  }
}

// A stop part way through a batch says what a rerun needs: how many were
// converted and where the rest begin.
TEST_F(CliTest, AStopInABatchSaysWhereItStopped) {
  WriteBytes(dir_ / "a.txt", text_);
  Bytes big;  // more than a pipe holds
  while (big.size() < 600000) big.insert(big.end(), {0x41, 0x00});
  WriteBytes(dir_ / "b.txt", big);
  WriteBytes(dir_ / "c.txt", text_);
  // A pipe as b.txt's destination is written as it is, and holds the
  // conversion there until the signal.
  const fs::path pipe = dir_ / "b.utf8.txt";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  const pid_t pid = fork();
  Reaper reaper{pid};
  if (pid == 0) {
    const int err = open((dir_ / ".err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(err, 2);
    if (chdir(dir_.path().c_str()) != 0) _exit(127);
    setenv("LC_ALL", "ja_JP.UTF-8", 1);
    execl(SORANE_CONVERT_PATH, "sorane-convert", "a.txt", "b.txt", "c.txt", nullptr);
    _exit(127);
  }
  // Open once the program writes b.txt's conversion: a.txt's is in place.
  const int r = open(pipe.c_str(), O_RDONLY);
  ASSERT_GE(r, 0);
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  reaper.reaped = true;
  close(r);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
  EXPECT_EQ(ReadBytes(dir_ / "a.utf8.txt"), utf8_);
  EXPECT_FALSE(fs::exists(dir_ / "c.utf8.txt"));
  const Bytes err = ReadBytes(dir_ / ".err");
  EXPECT_EQ(std::string(err.begin(), err.end()),
            "sorane-convert: b.txt: 変換を中止しました。\n"
            "sorane-convert: 中止しました。1 個を変換しました（全 3 個）。"
            "b.txt から後は変換していません\n");
}

// A signal after the last file was renamed into place still ends the
// program by it, saying that the file is whole.
TEST_F(CliTest, AStopAfterTheFileWasReplacedSaysItWasConverted) {
  WriteBytes(dir_ / "a.txt", FromHex("FF FE 41 00 42"));  // an odd last byte: a note after the rename
  // Standard error a full pipe: the note waits there, after the rename.
  int pipe_fds[2];
  ASSERT_EQ(pipe2(pipe_fds, O_NONBLOCK), 0);
  std::string fill(4096, 'x');
  while (write(pipe_fds[1], fill.data(), fill.size()) > 0) {
  }
  fcntl(pipe_fds[0], F_SETFL, 0);
  fcntl(pipe_fds[1], F_SETFL, 0);
  const pid_t pid = fork();
  Reaper reaper{pid};
  if (pid == 0) {
    dup2(pipe_fds[1], 2);
    close(pipe_fds[0]);
    if (chdir(dir_.path().c_str()) != 0) _exit(127);
    setenv("LC_ALL", "C", 1);
    execl(SORANE_CONVERT_PATH, "sorane-convert", "a.txt", nullptr);
    _exit(127);
  }
  close(pipe_fds[1]);
  for (int i = 0; i < 1000 && !fs::exists(dir_ / "a.utf8.txt"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(fs::exists(dir_ / "a.utf8.txt"));
  kill(pid, SIGTERM);
  std::string err;
  char buffer[4096];
  for (ssize_t n; (n = read(pipe_fds[0], buffer, sizeof buffer)) > 0;) err.append(buffer, n);
  close(pipe_fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  reaper.reaped = true;
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
  EXPECT_EQ(ReadBytes(dir_ / "a.utf8.txt"), FromHex("41"));
  err.erase(0, err.find_first_not_of('x'));
  // The note is lost when the signal breaks off its write, and written when
  // the signal came first.
  const std::string stopped = "sorane-convert: stopped: 1 of 1 source converted\n";
  EXPECT_TRUE(err == stopped || err == "sorane-convert: a.txt: odd last byte dropped\n" + stopped)
      << err;
}

}  // namespace
}  // namespace sorane

#endif  // _WIN32
