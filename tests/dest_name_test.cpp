// SPDX-License-Identifier: MIT
#include "dest_name.h"

#include <gtest/gtest.h>

namespace sorane {
namespace {

// Tables of paths and expected answers pin down three name functions; no file is opened. A
// proposed name gets ".utf8" before the last full stop of the last path part, or at its end where
// that part has none, so the stop in "my.dir/README" does not count. An empty path still gives
// ".utf8.", with the closing stop that "README" does not get.
TEST(MakeDestFileName, ProposesNamesBesideTheSource) {
  const struct {
    const char* path;
    const char* expected;
  } cases[] = {
      {"/home/a/memo.txt", "/home/a/memo.utf8.txt"},
      {"/home/a/archive.tar.gz", "/home/a/archive.tar.utf8.gz"},  // last full stop only
      {"/home/a/memo.", "/home/a/memo.utf8."},                    // empty extension
      {"", ".utf8."},                                             // nothing selected
      {"/home/my.dir/memo.txt", "/home/my.dir/memo.utf8.txt"},
      {"memo.txt", "memo.utf8.txt"},
      {"/home/a/.profile", "/home/a/.utf8.profile"},
      {"/home/a/README", "/home/a/README.utf8"},                  // no full stop in the name
      {"/home/a/my.dir/README", "/home/a/my.dir/README.utf8"},
      {"README", "README.utf8"},
      {"/home/a/メモ.txt", "/home/a/メモ.utf8.txt"},               // bytes pass unchanged
  };
  // The path is streamed into the failure message, as the row is not otherwise told; EXPECT lets
  // the later rows run.
  for (const auto& c : cases) EXPECT_EQ(MakeDestFileName(c.path), c.expected) << c.path;
}

// A path that ends in a separator has an empty last part, not the directory's name. A backslash
// separates on Windows only, where both kinds may be mixed in one path.
TEST(BaseNameOf, TheLastPartAfterTheSystemsSeparators) {
  const struct {
    const char* path;
    const char* expected;
  } cases[] = {
      {"/home/a/memo.txt", "memo.txt"},
      {"memo.txt", "memo.txt"},
      {"/home/a/", ""},
      {"", ""},
      {"/", ""},
#ifdef _WIN32
      {"C:\\dir\\memo.txt", "memo.txt"},
      {"dir\\sub/memo.txt", "memo.txt"},
#else
      // 0x5C ends 表 in Shift_JIS: no separator here.
      {"/home/a/\x95\\.txt", "\x95\\.txt"},
      {"dir\\memo.txt", "dir\\memo.txt"},
#endif
  };
  for (const auto& c : cases) EXPECT_EQ(BaseNameOf(c.path), c.expected) << c.path;
}

// Names Windows opens as devices, which sorane-convert refuses there before
// opening anything, and names alike that are files.
TEST(IsWindowsDeviceName, TellsDevicesFromFiles) {
  // No row depends on the system, so backslash and drive colon count here everywhere, unlike in
  // BaseNameOf. Only the last part matters, case aside, up to its first stop or colon and without
  // the spaces before that: "nul .txt" is read as "nul". C2 B9 and C2 B3 are superscript 1 and 3
  // in UTF-8 and pass as port digits; 0, 10 and C2 B4 do not.
  const struct {
    const char* path;
    bool device;
  } cases[] = {
      {"NUL", true},          {"nul", true},           {"Con", true},
      {"aux", true},          {"PRN", true},           {"COM1", true},
      {"com9", true},         {"LPT1", true},          {"lpt9", true},
      {"nul.txt", true},      {"NUL.tar.gz", true},    {"con.utf8.txt", true},
      {"nul ", true},         {"nul. .", true},        {"nul .txt", true},
      {"aux:", true},         {"nul:stream", true},    {"C:\\dir\\nul.txt", true},
      {"dir/com1.log", true}, {"C:nul", true},         {".\\PRN", true},
      {"COM\xC2\xB9", true},  {"lpt\xC2\xB3.txt", true}, {"CONIN$", true},
      {"conout$", true},      {"nul\\memo.txt", false}, {"COM0", false},
      {"COM10", false},       {"LPT", false},          {"console.txt", false},
      {"nul_.txt", false},    {"xnul", false},         {"CONIN$.txt", false},
      {" nul", false},        {"memo.txt", false},     {"", false},
      {"-", false},           {"C:\\", false},         {"COM\xC2\xB4", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsWindowsDeviceName(c.path), c.device) << c.path;
}

}  // namespace
}  // namespace sorane
