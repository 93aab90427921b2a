// SPDX-License-Identifier: MIT
// The outcomes' messages of both programs: the window's table, and
// sorane-convert's in a Japanese locale, which says exactly the same.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <locale.h>
#include <set>
#include <string>

#include "cli/messages.h"
#include "convert.h"
#include "ui/messages.h"

namespace sorane {
namespace {

// The window's texts are pinned here word for word, and the last test then holds sorane-convert's
// to them. The leading :: picks the global MessageFor from inside this namespace. An outcome new
// to kAllResults needs a row here too.
TEST(WindowMessages, TheTextsItShows) {
  const struct {
    ConvertResult result;
    const char* text;
  } cases[] = {
      {ConvertResult::Done, "できました。"},
      {ConvertResult::SourceOpenFailed, "変換元ファイルを開けません。"},
      {ConvertResult::DestCreateFailed, "変換後ファイルをつくれません。"},
      {ConvertResult::SameFile, "変換元と変換後が同じファイルです。"},
      {ConvertResult::ReadFailed, "変換元ファイルを読み込めません。"},
      {ConvertResult::WriteFailed, "変換後ファイルに書き込めません。"},
      {ConvertResult::Cancelled, "変換を中止しました。"},
      {ConvertResult::OutOfMemory, "メモリが足りません。"},
  };
  for (const auto& c : cases) EXPECT_EQ(::MessageFor(c.result), c.text);
}

// insert() gives false in .second when an equal text is already there.
TEST(WindowMessages, EachOutcomeHasItsOwn) {
  std::set<std::string_view> seen;
  for (const ConvertResult result : kAllResults)
    EXPECT_TRUE(seen.insert(::MessageFor(result)).second) << ::MessageFor(result);
}

TEST(WindowMessages, SoraneConvertSaysTheSameInJapanese) {
  // Only a probe for the locale: it is freed unused, and a skip leaves the environment untouched.
  const locale_t ja = newlocale(LC_ALL_MASK, "ja_JP.UTF-8", nullptr);
  if (!ja) GTEST_SKIP() << "no ja_JP.UTF-8 locale";
  freelocale(ja);
  // LC_ALL outranks LANG and the other LC_ variables, and is set before the messages are
  // initialised.
  setenv("LC_ALL", "ja_JP.UTF-8", 1);
  cli::InitMessages(nullptr, SORANE_LOCALE_BUILD_DIR);
  for (const ConvertResult result : kAllResults)
    EXPECT_EQ(cli::MessageText(result), ::MessageFor(result));
  // Environment and locale belong to the whole process, so both are reset for later tests; EXPECT
  // above lets a mismatch still reach this.
  unsetenv("LC_ALL");
  std::setlocale(LC_ALL, "C");
}

}  // namespace
}  // namespace sorane
