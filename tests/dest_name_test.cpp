// SPDX-License-Identifier: MIT
#include "dest_name.h"

#include <gtest/gtest.h>

namespace sorane {
namespace {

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
  for (const auto& c : cases) EXPECT_EQ(MakeDestFileName(c.path), c.expected) << c.path;
}

}  // namespace
}  // namespace sorane
