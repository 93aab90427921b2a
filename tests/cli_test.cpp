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
#include <string>
#include <thread>

#include <fstream>
#include <iostream>

#include "convert.h"
#include "messages.h"
#include "test_support.h"

#ifndef SORANE_NLS
namespace sorane {
namespace {

// Without gettext (Windows), the outcomes' messages are the Japanese
// catalogue's, compiled in.
TEST(CliMessages, JapaneseCompiledInWithoutGettext) {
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
               {"--in=x", "--in-place"}, {"--vers=2", "--version"}};
  for (const auto& c : cases) {
    const RunResult r = Run(std::string(c.arg) + " a.txt");
    EXPECT_EQ(r.status, 2) << c.arg;
    EXPECT_EQ(r.out, "") << c.arg;
    EXPECT_EQ(r.err, "sorane-convert: option '" + c.option +
                         "' doesn't allow an argument\n"
                         "Try 'sorane-convert --help' for more information.\n")
        << c.arg;
  }
  EXPECT_FALSE(fs::exists(dir_ / "a.utf8.txt"));
  locale_ = "ja_JP.UTF-8";
  EXPECT_EQ(Run("--utf=1 a.txt").err,
            "sorane-convert: オプション '--utf16' には引数を指定できません\n"
            "詳しくは 'sorane-convert --help' を実行してください。\n");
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
