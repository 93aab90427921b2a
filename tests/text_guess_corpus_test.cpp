// SPDX-License-Identifier: MIT
// The judgement of what a file holds, on real sentences of about 150
// languages (tests/data/real_sentences.txt, from the translations Debian's
// packages carry: tools/make_real_sentences.py) at several lengths and with
// each kind of line end: as UCS-2 of either order, with and without a mark,
// always UCS-2; as UTF-8, UTF-8; and, where iconv is there to write them,
// in the legacy encodings that hold them, never UCS-2, the Japanese ones
// named.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

#ifdef SORANE_TEST_ICONV
#include <iconv.h>
#endif

#include "test_support.h"
#include "text_guess.h"

namespace sorane {
namespace {

struct Language {
  std::string name;
  std::vector<std::string> lines;  // UTF-8
};

std::vector<Language> ReadSentences() {
  std::ifstream in(SORANE_TEST_DATA_DIR "/real_sentences.txt", std::ios::binary);
  std::vector<Language> languages;
  for (std::string line; std::getline(in, line);) {
    const std::size_t tab = line.find('\t');
    if (tab == std::string::npos) continue;
    const std::string name = line.substr(0, tab);
    if (languages.empty() || languages.back().name != name) languages.push_back({name, {}});
    languages.back().lines.push_back(line.substr(tab + 1));
  }
  return languages;
}

// UTF-8 to UTF-16 units; empty for text beyond U+FFFF, which UCS-2 does not hold.
std::u16string Units(const std::string& utf8) {
  std::u16string units;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto b = static_cast<unsigned char>(utf8[i]);
    const std::size_t length = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    if (length == 4 || i + length > utf8.size()) return {};
    unsigned u = length == 1 ? b : b & (length == 2 ? 0x1F : 0x0F);
    for (std::size_t k = 1; k < length; ++k) u = u << 6 | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    units += static_cast<char16_t>(u);
    i += length;
  }
  return units;
}

using test::Ucs2;

// A language's texts: a few characters, a line without a line end, and one,
// three and all of its lines (repeated to some 2,000 bytes) with each line end.
std::vector<std::pair<std::string, std::string>> Texts(const Language& language) {
  std::vector<std::pair<std::string, std::string>> texts;
  const std::u16string first = Units(language.lines[0]);
  std::string few;  // six characters, in UTF-8
  for (std::size_t i = 0, n = 0; i < language.lines[0].size() && n < 6; ++n) {
    std::size_t j = i + 1;
    while (j < language.lines[0].size() && (language.lines[0][j] & 0xC0) == 0x80) ++j;
    few += language.lines[0].substr(i, j - i);
    i = j;
  }
  texts.emplace_back("a few characters", few);
  texts.emplace_back("a line without its end", language.lines[0]);
  for (const char* end : {"\n", "\r\n", "\r"}) {
    const std::string name = end[0] == '\n' ? " LF" : end[1] ? " CR LF" : " CR";
    texts.emplace_back("a line" + name, language.lines[0] + end);
    std::string three, all;
    for (std::size_t i = 0; i < language.lines.size() && i < 3; ++i) three += language.lines[i] + end;
    texts.emplace_back("three lines" + name, three);
    while (all.size() < 2000)
      for (const std::string& line : language.lines) all += line + end;
    texts.emplace_back("all lines" + name, all);
  }
  return texts;
}

TextGuess Guess(const std::string& bytes) {
  const std::size_t look = std::min(bytes.size(), kSniffSize);
  return GuessText(reinterpret_cast<const std::uint8_t*>(bytes.data()), look, look == bytes.size());
}

TEST(GuessTextOnRealText, Ucs2InEveryScriptIsUcs2AndUtf8IsUtf8) {
  const std::vector<Language> languages = ReadSentences();
  ASSERT_GE(languages.size(), 100u);
  for (const Language& language : languages) {
    for (const auto& [length, text] : Texts(language)) {
      const std::u16string units = Units(text);
      const std::string what = language.name + ", " + length;
      EXPECT_EQ(Guess(text), TextGuess::Utf8) << what << ", UTF-8";
      if (units.empty()) continue;
      // Six ideographs without a mark are twelve bytes that 8-bit text may
      // hold as well: asked, never taken for something else.
      const auto is = [&](TextGuess guess, TextGuess expected) {
        return guess == expected || (length == "a few characters" && guess == TextGuess::MaybeUcs2);
      };
      EXPECT_PRED2(is, Guess(Ucs2(units, false, false)), TextGuess::Ucs2) << what << ", UCS-2LE";
      EXPECT_PRED2(is, Guess(Ucs2(units, true, false)), TextGuess::Ucs2Big) << what << ", UCS-2BE";
      EXPECT_EQ(Guess(Ucs2(units, false, true)), TextGuess::Ucs2) << what << ", UCS-2LE with mark";
      EXPECT_EQ(Guess(Ucs2(units, true, true)), TextGuess::Ucs2) << what << ", UCS-2BE with mark";
    }
  }
}

#ifdef SORANE_TEST_ICONV
// Writes text in the legacy encodings, each opened once: opening takes
// longer than the text.
class Encoder {
 public:
  Encoder() = default;
  Encoder(const Encoder&) = delete;
  Encoder& operator=(const Encoder&) = delete;
  ~Encoder() {
    for (const auto& [name, cd] : opened_)
      if (cd != reinterpret_cast<iconv_t>(-1)) iconv_close(cd);
  }
  // `text` in `encoding`; false when it does not hold all of it.
  bool operator()(const std::string& text, const char* encoding, std::string& out);

 private:
  std::map<std::string, iconv_t> opened_;
};

bool Encoder::operator()(const std::string& text, const char* encoding, std::string& out) {
  auto [at, added] = opened_.try_emplace(encoding);
  if (added) at->second = iconv_open(encoding, "UTF-8");
  const iconv_t cd = at->second;
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  out.assign(text.size() * 4 + 16, '\0');
  char* in = const_cast<char*>(text.data());
  std::size_t in_left = text.size(), out_left = out.size();
  char* to = out.data();
  bool ok = iconv(cd, &in, &in_left, &to, &out_left) != static_cast<std::size_t>(-1) &&
            iconv(cd, nullptr, nullptr, &to, &out_left) != static_cast<std::size_t>(-1);
  out.resize(out.size() - out_left);
  return ok;
}

TEST(GuessTextOnRealText, EightBitTextIsNeverUcs2AndJapaneseIsNamed) {
  const struct {
    const char* encoding;
    TextGuess japanese;  // what Japanese text in it is named
  } encodings[] = {
      {"BIG5", TextGuess::OtherText},      {"BIG5-HKSCS", TextGuess::OtherText},
      {"GBK", TextGuess::OtherText},       {"GB2312", TextGuess::OtherText},
      {"GB18030", TextGuess::OtherText},   {"EUC-KR", TextGuess::OtherText},
      {"CP949", TextGuess::OtherText},     {"JOHAB", TextGuess::OtherText},
      {"SHIFT_JIS", TextGuess::ShiftJis},  {"CP932", TextGuess::ShiftJis},
      {"EUC-JP", TextGuess::EucJp},        {"ISO-2022-JP", TextGuess::Iso2022Jp},
      {"KOI8-R", TextGuess::OtherText},    {"KOI8-U", TextGuess::OtherText},
      {"IBM855", TextGuess::OtherText},    {"IBM866", TextGuess::OtherText},
      {"IBM437", TextGuess::OtherText},    {"IBM850", TextGuess::OtherText},
      {"MACINTOSH", TextGuess::OtherText}, {"MAC-CYRILLIC", TextGuess::OtherText},
      {"MAC-CENTRALEUROPE", TextGuess::OtherText}, {"MAC-IS", TextGuess::OtherText},
      {"TIS-620", TextGuess::OtherText},   {"CP874", TextGuess::OtherText},
      {"ISO-8859-1", TextGuess::OtherText}, {"ISO-8859-2", TextGuess::OtherText},
      {"ISO-8859-3", TextGuess::OtherText}, {"ISO-8859-4", TextGuess::OtherText},
      {"ISO-8859-5", TextGuess::OtherText}, {"ISO-8859-6", TextGuess::OtherText},
      {"ISO-8859-7", TextGuess::OtherText}, {"ISO-8859-8", TextGuess::OtherText},
      {"ISO-8859-9", TextGuess::OtherText}, {"ISO-8859-10", TextGuess::OtherText},
      {"ISO-8859-11", TextGuess::OtherText}, {"ISO-8859-13", TextGuess::OtherText},
      {"ISO-8859-14", TextGuess::OtherText}, {"ISO-8859-15", TextGuess::OtherText},
      {"ISO-8859-16", TextGuess::OtherText}, {"CP1250", TextGuess::OtherText},
      {"CP1251", TextGuess::OtherText},    {"CP1252", TextGuess::OtherText},
      {"CP1253", TextGuess::OtherText},    {"CP1254", TextGuess::OtherText},
      {"CP1255", TextGuess::OtherText},    {"CP1256", TextGuess::OtherText},
      {"CP1257", TextGuess::OtherText},    {"CP1258", TextGuess::OtherText},
  };
  Encoder encode;
  std::size_t tried = 0;
  for (const Language& language : ReadSentences()) {
    for (const auto& [length, text] : Texts(language)) {
      const bool few = length == "a few characters";
      for (const auto& e : encodings) {
        std::string bytes;
        if (!encode(text, e.encoding, bytes) || bytes == text) continue;  // ASCII is UTF-8's
        ++tried;
        const std::string what = language.name + ", " + length + ", " + e.encoding;
        const TextGuess guess = Guess(bytes);
        EXPECT_NE(guess, TextGuess::Ucs2) << what;
        EXPECT_NE(guess, TextGuess::Ucs2Big) << what;
        // Six characters may read as UCS-2 of three: asked, never guessed.
        if (!few) {
          EXPECT_NE(guess, TextGuess::MaybeUcs2) << what;
        }
        if (language.name == "ja" && !few) {
          EXPECT_EQ(guess, e.japanese) << what;
        }
      }
    }
  }
  EXPECT_GT(tried, 10000u);  // iconv wrote the encodings
}
#endif

}  // namespace
}  // namespace sorane
