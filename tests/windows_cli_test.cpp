// SPDX-License-Identifier: MIT
// sorane-convert as Windows users run it: from cmd, which expands no
// wildcards, in a console whose code page is theirs, from Explorer, stopped
// with Ctrl-C, given names that Windows takes for devices.
// Pseudoconsoles came with Windows 10 1809.
#ifndef NTDDI_VERSION
#define NTDDI_VERSION 0x0A000006
#endif
#ifndef _WIN32_WINNT
#define _WIN32_WINNT 0x0A00
#endif
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <initializer_list>
#include <iostream>
#include <string>
#include <utility>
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
using test::WriteBytes;

std::string Text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

HANDLE Inheritable(HANDLE handle) {
  SetHandleInformation(handle, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
  return handle;
}

HANDLE OpenFile(const fs::path& path, bool write) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  return CreateFileW(path.empty() ? L"NUL" : path.c_str(), write ? GENERIC_WRITE : GENERIC_READ,
                     FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                     write && !path.empty() ? CREATE_ALWAYS : OPEN_EXISTING, 0, nullptr);
}

using test::JobChild;
using test::kHung;

// A running sorane-convert. Its exit status is kHung when it still ran after
// half a minute (it is then ended, with all it started): waiting for ever is
// among the faults looked for.

class Child {
 public:
  // Started in `dir` with the standard handles given; inside `console` when
  // one is given, else in the test's own console, if any.
  Child(const fs::path& dir, const std::vector<std::wstring>& args, HANDLE in, HANDLE out,
        HANDLE err, HPCON console = nullptr) {
    std::wstring command =
        L"\"" + fs::path(SORANE_CONVERT_PATH).make_preferred().wstring() + L"\"";
    for (const std::wstring& arg : args) command += L" \"" + arg + L"\"";
    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = in;
    startup.StartupInfo.hStdOutput = out;
    startup.StartupInfo.hStdError = err;
    std::vector<char> attributes;
    if (console) {
      SIZE_T size = 0;
      InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
      attributes.resize(size);
      startup.lpAttributeList = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributes.data());
      InitializeProcThreadAttributeList(startup.lpAttributeList, 1, 0, &size);
      UpdateProcThreadAttribute(startup.lpAttributeList, 0, PROC_THREAD_ATTRIBUTE_PSEUDOCONSOLE,
                                console, sizeof console, nullptr, nullptr);
    }
    process_.Start(command, dir.c_str(), &startup.StartupInfo, TRUE,
                   console ? EXTENDED_STARTUPINFO_PRESENT : 0);
    if (console) DeleteProcThreadAttributeList(startup.lpAttributeList);
  }
  ~Child() { Wait(); }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  DWORD id() const { return process_.id(); }
  bool Running() const { return process_.Running(); }
  DWORD Wait() { return process_.Wait(30000); }

 private:
  JobChild process_;
};

struct Ran {
  DWORD status;
  std::string out, err;
};

// A text of the program's in the user's language, formatted as the
// program formats it, without the newline at its end.
std::string Said(const char* english, const std::string& argument = {}) {
  char text[1024];
  std::snprintf(text, sizeof text, cli::Tr(english), argument.c_str());
  std::string said = text;
  if (!said.empty() && said.back() == '\n') said.pop_back();
  return said;
}

class WindowsCliTest : public ::testing::Test {
 protected:
  WindowsCliTest() { cli::InitMessages(nullptr); }  // the language the program speaks too

  // Runs sorane-convert in the work folder, standard input from `input` (or
  // NUL), standard output and error into files of their own elsewhere.
  Ran Run(const std::vector<std::wstring>& args, const fs::path& input = {}) {
    const HANDLE in = OpenFile(input, false);
    const HANDLE out = OpenFile(io_ / "out", true), err = OpenFile(io_ / "err", true);
    DWORD status;
    {
      Child child(dir_.path(), args, in, out, err);
      status = child.Wait();
    }
    CloseHandle(in);
    CloseHandle(out);
    CloseHandle(err);
    return {status, Text(ReadBytes(io_ / "out")), Text(ReadBytes(io_ / "err"))};
  }

  test::TempDir dir_;  // where sorane-convert works
  test::TempDir io_;   // its standard streams, out of its wildcards' way
  const Bytes text_ = FromHex("FF FE 41 00 42 30");
  const Bytes utf8_ = FromHex("41 E3 81 82");
};

// The lines of a text, without their ends.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  for (std::size_t end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
    lines.push_back(text.substr(at, end - at - (end > at && text[end - 1] == '\r')));
  if (at < text.size()) lines.push_back(text.substr(at));
  return lines;
}

TEST_F(WindowsCliTest, WildcardsAreExpandedAsCmdUsersExpect) {
  for (const char* name : {"b.txt", "A.txt", "c.TXT", "x.dat", "notes", "hidden.txt",
                           "memo.txt~", "page.html"})
    WriteBytes(dir_ / name, text_);
  ASSERT_TRUE(SetFileAttributesW((dir_ / "hidden.txt").c_str(), FILE_ATTRIBUTE_HIDDEN));
  fs::create_directory(dir_ / "folder.txt");
  fs::create_directory(dir_ / "sub");
  for (const char* name : {"B.txt", "a.txt", "C.txt"}) WriteBytes(dir_ / "sub" / name, {'h', 'e', 'l', 'l', 'o'});

  const Ran r = Run({L"*.txt", L"?.dat", L"notes.*", L"*.htm", L"sub\\*.txt"});
  EXPECT_EQ(r.status, 1u);  // the pattern that matched nothing, and the skipped ASCII files
  for (const char* name : {"A.utf8.txt", "b.utf8.txt", "c.utf8.TXT", "x.utf8.dat", "notes.utf8"})
    EXPECT_EQ(ReadBytes(dir_ / name), utf8_) << name;
  // Neither a hidden file nor a folder is picked by a wildcard, as dir shows
  // them; nor a name that only its 8.3 short name matches (MEMOTX~1.TXT).
  for (const char* name : {"hidden.utf8.txt", "folder.utf8.txt", "memo.utf8.txt~", "page.utf8.html"})
    EXPECT_FALSE(fs::exists(dir_ / name)) << name;
  // A pattern that matches nothing is a missing file; matches keep their
  // folder and come sorted without regard to case, as dir sorts them.
  const std::string skipped = cli::MessageText(ConvertResult::NotUcs2) +
                              cli::OverruleHint(ConvertResult::NotUcs2);
  const std::vector<std::string> expected = {
      "sorane-convert: '*.htm': " + cli::MessageText(ConvertResult::SourceOpenFailed) + " (" +
          cli::ReasonText(ENOENT) + ")",
      "sorane-convert: 'sub\\a.txt': " + skipped,
      "sorane-convert: 'sub\\B.txt': " + skipped,
      "sorane-convert: 'sub\\C.txt': " + skipped,
  };
  EXPECT_EQ(Lines(r.err), expected) << r.err;
}

// --from on Windows: the same tables as on Linux, a file and standard input,
// and the note on bad bytes.
TEST_F(WindowsCliTest, FromReadsShiftJisAndEucJp) {
  WriteBytes(dir_ / "sjis.csv", FromHex("8E 81 96 BC 2C 87 40 0D 0A"));  // "氏名,①" from Excel
  WriteBytes(dir_ / "euc.txt", FromHex("C9 BD A4 CE 8F B0 A1 A4 C7 A4 B9 A1 A3 0A"));  // 表の丂です。
  WriteBytes(dir_ / "bad.csv", FromHex("41 82 0D 0A"));  // a stray lead byte
  Ran r = Run({L"--from=auto", L"sjis.csv", L"euc.txt"});
  EXPECT_EQ(r.status, 0u) << r.err;
  EXPECT_EQ(ReadBytes(dir_ / "sjis.utf8.csv"), FromHex("E6 B0 8F E5 90 8D 2C E2 91 A0 0D 0A"));
  EXPECT_EQ(ReadBytes(dir_ / "euc.utf8.txt"),
            FromHex("E8 A1 A8 E3 81 AE E4 B8 82 E3 81 A7 E3 81 99 E3 80 82 0A"));
  r = Run({L"--from=cp932", L"--lf"}, dir_ / "bad.csv");
  EXPECT_EQ(r.status, 0u) << r.err;
  EXPECT_EQ(r.out, Text(FromHex("41 EF BF BD 0A")));
  char note[256];
  std::snprintf(note, sizeof note,
                cli::TrCount("%llu invalid CP932 sequence written as U+FFFD",
                             "%llu invalid CP932 sequences written as U+FFFD", 1),
                1ull);
  EXPECT_EQ(Lines(r.err), std::vector<std::string>{std::string("sorane-convert: -: ") + note});
  r = Run({L"--from=cp932", L"-o", L"-", L"euc.txt"});
  EXPECT_EQ(r.status, 1u);
  EXPECT_EQ(Lines(r.err), std::vector<std::string>{
                              "sorane-convert: euc.txt: " +
                              cli::MessageText(ConvertResult::NotChosenEncoding) +
                              cli::OverruleHint(ConvertResult::NotChosenEncoding)});
}

// A lone surrogate is legal in an NTFS name, and cannot be UTF-8.
TEST_F(WindowsCliTest, ANameWithALoneSurrogateFailsAloneAndSaysWhy) {
  WriteBytes(dir_ / "memo.txt", text_);
  const std::string why =
      Said("the name holds a lone UTF-16 surrogate, which sorane-convert cannot take");
  Ran r = Run({L"x\xD800.txt", L"memo.txt"});
  EXPECT_EQ(r.status, 1u);
  EXPECT_EQ(Lines(r.err),
            std::vector<std::string>{"sorane-convert: 'x'$'\\355\\240\\200''.txt': " + why});
  EXPECT_EQ(ReadBytes(dir_ / "memo.utf8.txt"), utf8_);

  r = Run({L"-o", L"\xDC00.txt", L"memo.txt"});
  EXPECT_EQ(r.status, 1u);
  EXPECT_EQ(Lines(r.err),
            std::vector<std::string>{"sorane-convert: ''$'\\355\\260\\200''.txt': " + why});
  EXPECT_EQ(test::ListDir(dir_.path()), (std::vector<std::string>{"memo.txt", "memo.utf8.txt"}));
}

TEST_F(WindowsCliTest, SlashQuestionMarkAnywhereShowsTheHelp) {
  WriteBytes(dir_ / "memo.txt", text_);
  for (const auto& args : {std::vector<std::wstring>{L"/?"}, {L"memo.txt", L"/?"},
                           {L"-o", L"out.txt", L"/?", L"memo.txt"}}) {
    const Ran r = Run(args);
    EXPECT_EQ(r.status, 0u) << r.err;
    EXPECT_EQ(r.out.rfind(Said("Usage: %s [OPTION]... [SOURCE]...\n", "sorane-convert") + "\n", 0),
              0u)
        << r.out;
  }
  EXPECT_EQ(test::ListDir(dir_.path()), std::vector<std::string>{"memo.txt"});
}

// Windows' own words for an error, in the language asked for (0: the user's).
std::string SystemWords(DWORD error, LANGID language) {
  wchar_t buffer[512];
  DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                           error, language, buffer, 512, nullptr);
  while (n > 0 && (buffer[n - 1] == L'\r' || buffer[n - 1] == L'\n' || buffer[n - 1] == L' ')) --n;
  return test::Utf8(std::wstring(buffer, n));
}

// It speaks the user's display language, as Windows' own commands do:
// Japanese throughout on a Japanese Windows (wine under LANG=ja_JP.UTF-8,
// as the suite runs), its usage and help too, with the system's reasons in
// Japanese; English elsewhere (the suite's windows_cli_english run).
TEST_F(WindowsCliTest, ItSpeaksTheUsersDisplayLanguage) {
  WriteBytes(dir_ / "ascii.txt", {'h', 'i'});
  WriteBytes(dir_ / "bad.csv", FromHex("41 82 0D 0A"));  // a stray lead byte
  const bool japanese = PRIMARYLANGID(GetUserDefaultUILanguage()) == LANG_JAPANESE;
  const std::string missing =
      SystemWords(ERROR_FILE_NOT_FOUND, japanese ? MAKELANGID(LANG_JAPANESE, SUBLANG_JAPANESE_JAPAN) : 0);
  ASSERT_FALSE(missing.empty());
  const struct {
    std::vector<std::wstring> args;
    DWORD status;
    std::string japanese, english;  // standard error, or the start of standard output
  } cases[] = {
      {{L"ascii.txt"}, 1,
       "sorane-convert: ascii.txt: 変換元ファイルは UCS-2 ではなく、UTF-8（または ASCII）のテキストのようです。"
       "（-f を付けると、そのまま変換します）\n",
       "sorane-convert: ascii.txt: the source file looks like UTF-8 (or ASCII) text, not UCS-2; "
       "-f converts it anyway\n"},
      {{L"missing.txt"}, 1, "sorane-convert: missing.txt: 変換元ファイルを開けません。 (" + missing + ")\n",
       "sorane-convert: missing.txt: cannot open the source file (" + missing + ")\n"},
      {{L"--from=cp932", L"bad.csv"}, 0,
       "sorane-convert: bad.csv: CP932 の文字にならないバイト列 1 個を U+FFFD にしました\n",
       "sorane-convert: bad.csv: 1 invalid CP932 sequence written as U+FFFD\n"},
      {{L"--bogus"}, 2,
       "sorane-convert: '--bogus' というオプションはありません\n"
       "詳しくは 'sorane-convert --help' を実行してください。\n",
       "sorane-convert: unrecognized option '--bogus'\n"
       "Try 'sorane-convert --help' for more information.\n"},
      {{L"--help"}, 0, "使い方: sorane-convert [オプション]... [SOURCE]...\nUCS-2 のテキストファイル",
       "Usage: sorane-convert [OPTION]... [SOURCE]...\nConvert UCS-2 text files"},
      {{L"/?"}, 0, "使い方: sorane-convert [オプション]... [SOURCE]...\nUCS-2 のテキストファイル",
       "Usage: sorane-convert [OPTION]... [SOURCE]...\nConvert UCS-2 text files"},
  };
  for (const auto& c : cases) {
    const std::string what = test::Utf8(c.args.front());
    const Ran r = Run(c.args);
    EXPECT_EQ(r.status, c.status) << what << ": " << r.err;
    const std::string& expected = japanese ? c.japanese : c.english;
    if (c.status == 0 && r.err.empty())
      EXPECT_EQ(r.out.substr(0, expected.size()), expected) << what;
    else
      EXPECT_EQ(Lines(r.err), Lines(expected)) << what;
  }
}

TEST_F(WindowsCliTest, DeviceNamesAreRefusedBeforeAnythingIsOpened) {
  WriteBytes(dir_ / "memo.txt", text_);
  const struct {
    std::vector<std::wstring> args;
    std::string name;  // as the message shows it
  } cases[] = {
      {{L"NUL"}, "NUL"},
      {{L"nul.txt"}, "nul.txt"},
      {{L"-i", L"NUL"}, "NUL"},
      {{L"memo.txt", L"AUX"}, "AUX"},
      {{L"COM1"}, "COM1"},
      {{L"sub\\Lpt3.log "}, "'sub\\Lpt3.log '"},
      {{L"-o", L"NUL", L"memo.txt"}, "NUL"},
      {{L"-o", L"con.txt", L"memo.txt"}, "con.txt"},
  };
  for (const auto& c : cases) {
    const Ran r = Run(c.args);
    EXPECT_EQ(r.status, 2u) << c.name;
    EXPECT_EQ(Lines(r.err),
              (std::vector<std::string>{
                  "sorane-convert: " + Said("%s names a Windows device, not a file", c.name),
                  Said("Try '%s --help' for more information.\n", "sorane-convert")}))
        << c.name;
  }
  EXPECT_EQ(test::ListDir(dir_.path()), std::vector<std::string>{"memo.txt"});
}

// --- the console ------------------------------------------------------------

// What a console showed, from the characters its pseudoconsole sent:
// terminal controls, spaces (sent as cursor moves too) and line ends left out.
std::string Shown(const std::string& sent) {
  std::string shown;
  for (std::size_t at = 0; at < sent.size(); ++at) {
    const char c = sent[at];
    if (c == '\x1b' && at + 1 < sent.size()) {
      const char kind = sent[++at];
      if (kind == '[') {  // CSI: parameters up to a final byte
        while (at + 1 < sent.size() && !(sent[at + 1] >= 0x40 && sent[at + 1] <= 0x7E)) ++at;
        ++at;
      } else if (kind == ']') {  // OSC (the title): up to BEL or ESC backslash
        while (at + 1 < sent.size() && sent[at + 1] != '\a' && sent[at + 1] != '\x1b') ++at;
        at += sent[at + 1] == '\x1b' ? 2 : 1;
      }
      continue;
    }
    if (c != ' ' && c != '\r' && c != '\n') shown += c;
  }
  return shown;
}

// A console of the test's own, made as a pseudoconsole, which needs no
// window (under wine either). The test attaches to it, to set its code page
// and send it Ctrl-C as a user would; what it shows comes out of a pipe.
// A process that has left its console cannot go back to it (under wine at
// all), and what it starts later would each get a console of its own: so
// these tests run in a process of their own, started without a console.
class TestConsole {
 public:
  explicit TestConsole(const fs::path& dir) {
    saved_ = {GetStdHandle(STD_INPUT_HANDLE), GetStdHandle(STD_OUTPUT_HANDLE),
              GetStdHandle(STD_ERROR_HANDLE)};
    HANDLE input_read, output_write;
    CreatePipe(&input_read, &input_, nullptr, 0);
    CreatePipe(&output_, &output_write, nullptr, 0);
    ok_ = SUCCEEDED(CreatePseudoConsole({200, 50}, input_read, output_write, 0, &console_));
    CloseHandle(input_read);
    CloseHandle(output_write);
    if (!ok_) return;
    reader_ = CreateThread(nullptr, 0, Read, this, 0, nullptr);
    // AttachConsole takes a process already in the console: sorane-convert,
    // reading a pipe until the test is attached.
    HANDLE hold_read, hold_write;
    CreatePipe(&hold_read, &hold_write, nullptr, 0);
    const HANDLE nul = OpenFile({}, true);
    {
      Child holder(dir, {}, Inheritable(hold_read), nul, nul, console_);
      FreeConsole();
      bool attached = false;
      for (int i = 0; i < 1000 && !attached && holder.Running(); ++i)
        if (!(attached = AttachConsole(holder.id()))) Sleep(10);
      CloseHandle(hold_write);
      ok_ = attached;
    }
    CloseHandle(hold_read);
    CloseHandle(nul);
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    conin_ = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);
    conout_ = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                          FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);
    ok_ = ok_ && conin_ != INVALID_HANDLE_VALUE && conout_ != INVALID_HANDLE_VALUE;
  }
  ~TestConsole() { Close(); }
  TestConsole(const TestConsole&) = delete;
  TestConsole& operator=(const TestConsole&) = delete;

  bool ok() const { return ok_; }
  HPCON handle() const { return console_; }
  HANDLE in() const { return conin_; }
  HANDLE out() const { return conout_; }
  // Keys typed at the console, as a terminal sends them.
  void Type(const std::string& keys) {
    DWORD written;
    WriteFile(input_, keys.data(), static_cast<DWORD>(keys.size()), &written, nullptr);
  }
  // Leaves the console to the programs started in it.
  void Detach() {
    if (!attached_) return;
    attached_ = false;
    FreeConsole();
    SetStdHandle(STD_INPUT_HANDLE, saved_[0]);
    SetStdHandle(STD_OUTPUT_HANDLE, saved_[1]);
    SetStdHandle(STD_ERROR_HANDLE, saved_[2]);
  }
  // Closes the console (which ends what still runs in it) and returns what it showed.
  std::string Close() {
    Detach();
    if (console_) {
      for (HANDLE h : {conin_, conout_})
        if (h && h != INVALID_HANDLE_VALUE) CloseHandle(h);
      conin_ = conout_ = nullptr;
      ClosePseudoConsole(console_);
      console_ = nullptr;
    }
    if (reader_) {
      // The pipe ends with the console; under wine it sometimes stays open
      // with nothing more to come, and the reader is then told to stop.
      if (WaitForSingleObject(reader_, 5000) != WAIT_OBJECT_0) {
        stop_reading_ = true;
        if (WaitForSingleObject(reader_, 5000) != WAIT_OBJECT_0) {
          std::cerr << "the console's reader never ended" << std::endl;
          TerminateProcess(GetCurrentProcess(), kHung);
        }
      }
      CloseHandle(std::exchange(reader_, nullptr));
    }
    for (HANDLE* h : {&input_, &output_})
      if (*h) CloseHandle(std::exchange(*h, nullptr));
    return Shown(sent_);
  }

 private:
  // What the console shows, gathered until its pipe ends or the reader is
  // told to stop; it reads only what is there, so that it never blocks.
  static DWORD WINAPI Read(void* self) {
    auto* console = static_cast<TestConsole*>(self);
    char buffer[4096];
    for (;;) {
      DWORD there = 0, got = 0;
      if (!PeekNamedPipe(console->output_, nullptr, 0, nullptr, &there, nullptr)) break;
      if (there == 0) {
        if (console->stop_reading_) break;
        Sleep(5);
        continue;
      }
      if (!ReadFile(console->output_, buffer, sizeof buffer, &got, nullptr) || got == 0) break;
      console->sent_.append(buffer, got);
    }
    return 0;
  }
  std::atomic<bool> stop_reading_{false};

  bool ok_ = false, attached_ = true;
  HPCON console_ = nullptr;
  HANDLE input_ = nullptr, output_ = nullptr, conin_ = nullptr, conout_ = nullptr;
  std::vector<HANDLE> saved_;
  HANDLE reader_ = nullptr;
  std::string sent_;
};

constexpr const wchar_t* kConsoleProcess = L"SORANE_CONSOLE_TESTS";
// The console tests together, a few seconds each under wine.
constexpr DWORD kConsoleTestsLimitMs = 90000;

class WindowsConsoleTest : public WindowsCliTest {
 protected:
  void SetUp() override {
    if (GetEnvironmentVariableW(kConsoleProcess, nullptr, 0) == 0)
      GTEST_SKIP() << "run in a process of its own by WindowsCliTest.ConsoleTestsInAProcessOfTheirOwn";
  }
};

TEST_F(WindowsCliTest, ConsoleTestsInAProcessOfTheirOwn) {
  if (GetEnvironmentVariableW(kConsoleProcess, nullptr, 0) != 0)
    GTEST_SKIP() << "this is that process";
  wchar_t self[MAX_PATH * 4];
  const DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH * 4);
  ASSERT_TRUE(n > 0 && n < MAX_PATH * 4);
  std::wstring command =
      L"\"" + std::wstring(self, n) + L"\" --gtest_filter=WindowsConsoleTest.*";
  const HANDLE nul = OpenFile({}, false), out = OpenFile(io_ / "console-tests", true);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = nul;
  startup.hStdOutput = out;
  startup.hStdError = out;
  JobChild process;
  SetEnvironmentVariableW(kConsoleProcess, L"1");
  const bool started = process.Start(command, nullptr, &startup, TRUE, DETACHED_PROCESS);
  SetEnvironmentVariableW(kConsoleProcess, nullptr);
  CloseHandle(nul);
  CloseHandle(out);
  ASSERT_TRUE(started);
  // Each of its own waits is bounded; this one too, should it hang elsewhere.
  const DWORD status = process.Wait(kConsoleTestsLimitMs);
  const std::string output = Text(ReadBytes(io_ / "console-tests"));
  std::cout << output;  // what ran, passed and was skipped there
  EXPECT_EQ(status, 0u);
  EXPECT_NE(output.find("[       OK ] WindowsConsoleTest."), std::string::npos);
}

// The console's code page is the user's (chcp 932, say), and stays theirs;
// messages still show Japanese names and texts right in it.
TEST_F(WindowsConsoleTest, TheConsoleKeepsItsCodePageAndShowsJapanese) {
  TestConsole console(io_.path());
  ASSERT_TRUE(console.ok());
  ASSERT_TRUE(SetConsoleOutputCP(932));
  ASSERT_EQ(GetConsoleOutputCP(), 932u);
  const HANDLE nul = OpenFile({}, false);
  DWORD status;
  {
    Child child(dir_.path(), {L"\u30e1\u30e2.txt"}, nul, console.out(), console.out());
    status = child.Wait();
  }
  CloseHandle(nul);
  EXPECT_EQ(status, 1u);
  EXPECT_EQ(GetConsoleOutputCP(), 932u);
  const std::string shown = console.Close();
  EXPECT_NE(shown.find("sorane-convert:\xE3\x83\xA1\xE3\x83\xA2.txt:" +
                       cli::MessageText(ConvertResult::SourceOpenFailed)),
            std::string::npos)
      << shown;
}

// Double-clicked in Explorer, it gets a console of its own and no SOURCE:
// it says what to do instead of waiting for UCS-2 typed at the console, and
// keeps its window until a key is pressed. At a prompt it returns at once.
TEST_F(WindowsConsoleTest, WithoutASourceAtTheConsoleItSaysWhatToDo) {
  // As the console shows them, without their spaces.
  const auto unspaced = [](std::string text) {
    std::erase_if(text, [](char c) { return c == ' ' || c == '\n'; });
    return text;
  };
  const std::string usage = unspaced(Said("Usage: %s [OPTION]... [SOURCE]...\n", "sorane-convert"));
  const std::string wait = unspaced(Said("\nPress any key to close this window.\n"));
  {
    TestConsole console(io_.path());  // shared with the test, as with cmd's
    ASSERT_TRUE(console.ok());
    DWORD status;
    {
      Child child(dir_.path(), {}, console.in(), console.out(), console.out());
      status = child.Wait();
    }
    EXPECT_EQ(status, 2u);
    const std::string shown = console.Close();
    EXPECT_NE(shown.find(usage), std::string::npos) << shown;
    EXPECT_EQ(shown.find(wait), std::string::npos) << shown;
  }
  {
    TestConsole console(io_.path());
    ASSERT_TRUE(console.ok());
    console.Detach();  // the console is sorane-convert's alone
    console.Type("x");
    DWORD status;
    {
      Child child(dir_.path(), {}, console.in(), console.out(), console.out(), console.handle());
      status = child.Wait();
    }
    EXPECT_EQ(status, 2u);
    const std::string shown = console.Close();
    EXPECT_NE(shown.find(usage), std::string::npos) << shown;
    EXPECT_NE(shown.find(wait), std::string::npos) << shown;
  }
}

BOOL WINAPI IgnoreConsoleEvents(DWORD) { return TRUE; }

// Starts `-f -o out.txt -` in the console, reading a pipe, over an old
// out.txt; once its new text has a file of its own, `stop` stops it. Then
// the old destination must be whole and alone, and the exit status 130.
template <typename Stop>
void StopWhileConverting(const fs::path& dir, const fs::path& io, TestConsole& console,
                         bool inside, const Stop& stop) {
  const Bytes old = FromHex("6F 6C 64");
  WriteBytes(dir / "out.txt", old);
  HANDLE read, write;
  CreatePipe(&read, &write, nullptr, 0);
  const HANDLE err = OpenFile(io / "err", true);
  DWORD status;
  {
    Child child(dir, {L"-f", L"-o", L"out.txt", L"-"}, Inheritable(read), err, err,
                inside ? console.handle() : nullptr);
    DWORD written;
    WriteFile(write, "\xFF\xFE\x41\x00", 4, &written, nullptr);
    // Under way: a second name in the folder, whatever it is called.
    for (int i = 0; i < 6000 && child.Running() && test::ListDir(dir).size() < 2; ++i) Sleep(10);
    EXPECT_EQ(test::ListDir(dir).size(), 2u);
    stop(child);
    status = child.Wait();
  }
  CloseHandle(write);
  CloseHandle(read);
  CloseHandle(err);
  EXPECT_EQ(status, 130u);
  EXPECT_EQ(test::ListDir(dir), std::vector<std::string>{"out.txt"});
  EXPECT_EQ(ReadBytes(dir / "out.txt"), old);
  EXPECT_NE(Text(ReadBytes(io / "err")).find(cli::MessageText(ConvertResult::Cancelled)),
            std::string::npos);
}

TEST_F(WindowsConsoleTest, CtrlCStopsCleanlyWithStatus130) {
  TestConsole console(io_.path());
  ASSERT_TRUE(console.ok());
  SetConsoleCtrlHandler(IgnoreConsoleEvents, TRUE);  // it reaches the test too
  StopWhileConverting(dir_.path(), io_.path(), console, false,
                      [](Child&) { EXPECT_TRUE(GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0)); });
  SetConsoleCtrlHandler(IgnoreConsoleEvents, FALSE);
}

// Without its own handler, either ended it at once, leaving its new text
// behind in a file of its own.
TEST_F(WindowsConsoleTest, CtrlBreakAndAClosedWindowStopCleanly) {
  if (test::UnderWine())
    GTEST_SKIP() << "wine sends no Ctrl-Break (GenerateConsoleCtrlEvent fails) and no close "
                    "event when a pseudoconsole closes: only Windows shows these";
  {
    TestConsole console(io_.path());
    ASSERT_TRUE(console.ok());
    SetConsoleCtrlHandler(IgnoreConsoleEvents, TRUE);
    StopWhileConverting(dir_.path(), io_.path(), console, false, [](Child&) {
      EXPECT_TRUE(GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, 0));
    });
    SetConsoleCtrlHandler(IgnoreConsoleEvents, FALSE);
  }
  {
    TestConsole console(io_.path());
    ASSERT_TRUE(console.ok());
    console.Detach();
    StopWhileConverting(dir_.path(), io_.path(), console, true,
                        [&](Child&) { console.Close(); });
  }
}

}  // namespace
}  // namespace sorane
