// SPDX-License-Identifier: MIT
// The Windows side of the conversion and of sorane-convert: wide names,
// spellings of one file, replacement through ReplaceFileW, sharing and locks.
#include <gtest/gtest.h>
#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "convert.h"
#include "cli/messages.h"
#include "test_support.h"
#include "windows_child.h"

namespace sorane {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using test::FromHex;
using test::ReadBytes;
using test::Utf8;
using test::WriteBytes;

// Names as the conversion takes them on Windows: UTF-8.
// Runs sorane-convert in `dir` with the arguments, standard input from
// `input` (or nothing) and standard output into `output`; returns its exit
// status.
DWORD RunCli(const fs::path& dir, const std::vector<std::wstring>& args,
             const fs::path& input = {}, const fs::path& output = {}) {
  std::wstring command = L"\"" + fs::path(SORANE_CONVERT_PATH).make_preferred().wstring() + L"\"";
  for (const std::wstring& arg : args) command += L" \"" + arg + L"\"";
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  const HANDLE in = CreateFileW(input.empty() ? L"NUL" : input.c_str(), GENERIC_READ,
                                FILE_SHARE_READ, &inherit, OPEN_EXISTING, 0, nullptr);
  const HANDLE out = CreateFileW(output.empty() ? L"NUL" : output.c_str(), GENERIC_WRITE,
                                 FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, nullptr);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in;
  startup.hStdOutput = out;
  startup.hStdError = out;
  test::JobChild process;
  process.Start(command, dir.c_str(), &startup);
  const DWORD status = process.Wait(30000);
  CloseHandle(in);
  CloseHandle(out);
  return status;
}

class WindowsTest : public ::testing::Test {
 protected:
  test::TempDir dir_;
  const Bytes text_ = FromHex("FF FE 41 00 42 30");
  const Bytes utf8_ = FromHex("41 E3 81 82");
  const Bytes old_ = FromHex("6F 6C 64");
};

TEST_F(WindowsTest, JapaneseNamesFromTheCommandLine) {
  WriteBytes(dir_.path() / u8"メモ.txt", text_);
  EXPECT_EQ(RunCli(dir_.path(), {L"メモ.txt"}), 0u);
  EXPECT_EQ(ReadBytes(dir_.path() / u8"メモ.utf8.txt"), utf8_);
  EXPECT_EQ(RunCli(dir_.path(), {L"-o", L"変換後.txt", L"メモ.txt"}), 0u);
  EXPECT_EQ(ReadBytes(dir_.path() / u8"変換後.txt"), utf8_);
  // And through the conversion's own interface, by UTF-8 name.
  EXPECT_EQ(ConvertFile({Utf8(dir_.path() / u8"メモ.txt")}, {Utf8(dir_.path() / u8"出力.txt")}),
            ConvertResult::Done);
  EXPECT_EQ(ReadBytes(dir_.path() / u8"出力.txt"), utf8_);
}

TEST_F(WindowsTest, TheSameFileByAnotherSpellingIsRefused) {
  WriteBytes(dir_ / "memo.txt", text_);
  const std::string folder = Utf8(dir_.path());
  std::string forward = folder + "/memo.txt";
  for (char& c : forward)
    if (c == '\\') c = '/';
  const std::string spellings[] = {
      folder + "\\.\\memo.txt",  // .\memo.txt
      folder + "\\MEMO.TXT",     // another case
      forward,                   // forward slashes
      folder + "\\sub\\..\\memo.txt",
  };
  fs::create_directory(dir_ / "sub");
  for (const std::string& dst : spellings) {
    EXPECT_EQ(ConvertFile({folder + "\\memo.txt"}, {dst}), ConvertResult::SameFile) << dst;
    EXPECT_EQ(ReadBytes(dir_ / "memo.txt"), text_) << dst;
  }
  EXPECT_EQ(RunCli(dir_.path(), {L"-o", L".\\MEMO.TXT", L"memo.txt"}), 1u);
  EXPECT_EQ(ReadBytes(dir_ / "memo.txt"), text_);
  EXPECT_EQ(test::ListDir(dir_.path()), (std::vector<std::string>{"memo.txt", "sub"}));
}

TEST_F(WindowsTest, AnExistingDestinationIsReplacedWhole) {
  WriteBytes(dir_ / "memo.txt", text_);
  WriteBytes(dir_ / "out.txt", Bytes(100000, 'x'));
  EXPECT_EQ(ConvertFile({Utf8(dir_ / "memo.txt")}, {Utf8(dir_ / "out.txt")}), ConvertResult::Done);
  EXPECT_EQ(ReadBytes(dir_ / "out.txt"), utf8_);
  EXPECT_EQ(test::ListDir(dir_.path()), (std::vector<std::string>{"memo.txt", "out.txt"}));
}

TEST_F(WindowsTest, AReadOnlyDestinationIsKept) {
  WriteBytes(dir_ / "memo.txt", text_);
  WriteBytes(dir_ / "out.txt", old_);
  ASSERT_TRUE(SetFileAttributesW((dir_ / "out.txt").c_str(), FILE_ATTRIBUTE_READONLY));
  int error = 0;
  const ConvertResult result =
      ConvertFile({Utf8(dir_ / "memo.txt")}, {Utf8(dir_ / "out.txt")}, {}, &error);
  SetFileAttributesW((dir_ / "out.txt").c_str(), FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(result, ConvertResult::DestCreateFailed);
  EXPECT_EQ(error, EACCES);
  EXPECT_EQ(ReadBytes(dir_ / "out.txt"), old_);
  EXPECT_EQ(test::ListDir(dir_.path()), (std::vector<std::string>{"memo.txt", "out.txt"}));
}

TEST_F(WindowsTest, ADestinationOpenWithoutSharingFailsClearly) {
  WriteBytes(dir_ / "memo.txt", text_);
  WriteBytes(dir_ / "out.txt", old_);
  // As another program holding the file open and sharing nothing.
  const HANDLE holder = CreateFileW((dir_ / "out.txt").c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                                    nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  int error = 0;
  const ConvertResult result =
      ConvertFile({Utf8(dir_ / "memo.txt")}, {Utf8(dir_ / "out.txt")}, {}, &error);
  CloseHandle(holder);
  EXPECT_EQ(result, ConvertResult::DestCreateFailed);
  EXPECT_NE(error, 0);
  EXPECT_EQ(ReadBytes(dir_ / "out.txt"), old_);
  EXPECT_EQ(test::ListDir(dir_.path()), (std::vector<std::string>{"memo.txt", "out.txt"}));
}

TEST_F(WindowsTest, ExitStatuses) {
  WriteBytes(dir_ / "memo.txt", text_);
  EXPECT_EQ(RunCli(dir_.path(), {L"memo.txt"}), 0u);
  EXPECT_EQ(RunCli(dir_.path(), {L"memo.txt", L"missing.txt"}), 1u);
  EXPECT_EQ(RunCli(dir_.path(), {L"--frobnicate"}), 2u);
  EXPECT_EQ(RunCli(dir_.path(), {L"-o", L"x.txt", L"memo.txt", L"memo.txt"}), 2u);
  // A filter without a SOURCE, and the version.
  EXPECT_EQ(RunCli(dir_.path(), {}, dir_ / "memo.txt", dir_ / "stdout.txt"), 0u);
  EXPECT_EQ(ReadBytes(dir_ / "stdout.txt"), utf8_);
  EXPECT_EQ(RunCli(dir_.path(), {L"--version"}, {}, dir_ / "version.txt"), 0u);
  const Bytes version = ReadBytes(dir_ / "version.txt");
  EXPECT_EQ(std::string(version.begin(), version.end()).rfind("sorane-convert (Sorane) " SORANE_VERSION
                                                              "\nCopyright (C) 2026 Sorane Project\n", 0),
            0u);
  // getopt_long's forms, as on Linux.
  EXPECT_EQ(RunCli(dir_.path(), {L"-fo", L"bundled.txt", L"memo.txt"}), 0u);
  EXPECT_EQ(ReadBytes(dir_ / "bundled.txt"), utf8_);
  EXPECT_EQ(RunCli(dir_.path(), {L"--outp=prefix.txt", L"memo.txt"}), 0u);
  EXPECT_EQ(ReadBytes(dir_ / "prefix.txt"), utf8_);
}

// The first line the program wrote into `file`.
std::string FirstLine(const fs::path& file) {
  const Bytes bytes = ReadBytes(file);
  const std::string text(bytes.begin(), bytes.end());
  return text.substr(0, text.find_first_of("\r\n"));
}

// Messages as on Linux: mingw-w64's getopt_long reports an option given an
// argument it takes none of in its own way, and names are UTF-8 here.
TEST_F(WindowsTest, MessagesSayWhatWasWrongAndShowNamesSafely) {
  cli::InitMessages(nullptr);  // the user's language, as the program's
  char expected[256];
  std::snprintf(expected, sizeof expected, cli::Tr("option %s doesn't allow an argument"),
                "'--utf16'");
  EXPECT_EQ(RunCli(dir_.path(), {L"--utf=1"}, {}, dir_ / "usage.txt"), 2u);
  EXPECT_EQ(FirstLine(dir_ / "usage.txt"), std::string("sorane-convert: ") + expected);
  // ESC and CSI (U+009B) escaped, katakana as it is.
  EXPECT_EQ(RunCli(dir_.path(), {L"x\x1b[2J\x9b\u30e1.txt"}, {}, dir_ / "failure.txt"), 1u);
  const std::string failure = FirstLine(dir_ / "failure.txt");
  EXPECT_EQ(failure.rfind("sorane-convert: 'x'$'\\033''[2J'$'\\302\\233''\xE3\x83\xA1.txt': ", 0), 0u)
      << failure;
}

// In place, the file is replaced by its conversion while still open for
// reading: MoveFileExW over a file opened with FILE_SHARE_DELETE.
TEST_F(WindowsTest, InPlaceAndUtf16) {
  WriteBytes(dir_ / "emoji.txt", FromHex("FF FE 78 00 3D D8 00 DE 0D 00 0A 00"));
  EXPECT_EQ(RunCli(dir_.path(), {L"-u", L"--lf", L"-i", L"emoji.txt"}), 0u);
  EXPECT_EQ(ReadBytes(dir_ / "emoji.txt"), FromHex("78 F0 9F 98 80 0A"));
  EXPECT_EQ(test::ListDir(dir_.path()), std::vector<std::string>{"emoji.txt"});
}

}  // namespace
}  // namespace sorane
