// SPDX-License-Identifier: MIT
// CP932 and EUC-JP decoding: every code against glibc's iconv(3) where it
// is at hand, known characters on every system, and pieces cut anywhere.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#ifndef _WIN32
#include <iconv.h>
#endif

#include "japanese.h"
#include "test_support.h"

namespace sorane {
namespace {

using test::Bytes;
using test::FromHex;
using test::Hex;

// The stream's output for `in`, fed in pieces that end at `cuts`.
Bytes Decode(JapaneseEncoding encoding, const Bytes& in, const TextOptions& options = {},
             TextStats* stats = nullptr, const std::vector<std::size_t>& cuts = {}) {
  JapaneseToUtf8Stream stream(encoding, options);
  Bytes out;
  std::size_t from = 0;
  std::vector<std::size_t> ends = cuts;
  ends.push_back(in.size());
  for (const std::size_t end : ends) {
    std::vector<std::uint8_t> buffer(JapaneseToUtf8Stream::OutputBound(end - from));
    const std::size_t n = stream.Feed(in.data() + from, end - from, buffer.data());
    out.insert(out.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(n));
    from = end;
  }
  std::vector<std::uint8_t> buffer(JapaneseToUtf8Stream::OutputBound(0));
  const std::size_t n = stream.Finish(buffer.data());
  out.insert(out.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(n));
  if (stats) *stats = stream.stats();
  return out;
}

const char* Name(JapaneseEncoding encoding) {
  return encoding == JapaneseEncoding::Cp932 ? "CP932" : "EUC-JP-MS";
}

// Characters the tables must hold on any system, and the way bad bytes are
// written: U+FFFD each, an ASCII byte after a bad lead read on its own.
TEST(Japanese, KnownCharactersAndInvalidBytes) {
  const struct {
    JapaneseEncoding encoding;
    const char* in;
    const char* out;
    std::uint64_t invalid;
  } cases[] = {
      {JapaneseEncoding::Cp932, "87 40 87 8A 81 E0", "E2 91 A0 E3 88 B1 E2 89 92", 0},  // ① ㈱ ≒
      {JapaneseEncoding::Cp932, "81 60 95 5C 5C 7E", "EF BD 9E E8 A1 A8 5C 7E", 0},  // ～ 表 \ ~
      {JapaneseEncoding::Cp932, "F0 40 F9 FC B1", "EE 80 80 EE 9D 97 EF BD B1", 0},  // user area, ｱ
      {JapaneseEncoding::Cp932, "ED 40 FA 40 81 5F", "E7 BA 8A E2 85 B0 EF BC BC", 0},  // 纊 ⅰ ＼
      {JapaneseEncoding::Cp932, "81 0D 0A", "EF BF BD 0D 0A", 1},  // the line end survives
      {JapaneseEncoding::Cp932, "82 FF 41 80 A0 FD", "EF BF BD 41 EF BF BD EF BF BD EF BF BD", 4},
      {JapaneseEncoding::Cp932, "41 82", "41 EF BF BD", 1},  // cut off by the end
      {JapaneseEncoding::EucJp, "A4 A2 8E B1 8F B0 A1", "E3 81 82 EF BD B1 E4 B8 82", 0},  // あ ｱ 丂
      {JapaneseEncoding::EucJp, "AD A1 F5 A1 8F F5 A1", "E2 91 A0 EE 80 80 EE 8E AC", 0},  // ① user areas
      {JapaneseEncoding::EucJp, "A1 C1 8F A2 B7 5C 7E", "EF BD 9E EF BD 9E 5C 7E", 0},  // ～ twice
      {JapaneseEncoding::EucJp, "8F A1 0A A4 41", "EF BF BD 0A EF BF BD 41", 2},
      {JapaneseEncoding::EucJp, "8F 80 8E E0 A0 A1 FF", "EF BF BD EF BF BD EF BF BD EF BF BD", 4},
      {JapaneseEncoding::EucJp, "8F B0", "EF BF BD", 1},
  };
  for (const auto& c : cases) {
    TextStats stats;
    EXPECT_EQ(Hex(Decode(c.encoding, FromHex(c.in), {}, &stats)), c.out) << Name(c.encoding) << " " << c.in;
    const std::uint64_t invalid =
        c.encoding == JapaneseEncoding::Cp932 ? stats.invalid_cp932 : stats.invalid_euc_jp;
    EXPECT_EQ(invalid, c.invalid) << c.in;
  }
}

// A text with every kind of character, invalid ones and line ends, read whole
// and in two pieces cut at every place, then byte by byte: the same output.
TEST(Japanese, PiecesCutAnywhereReadAsWhole) {
  const struct {
    JapaneseEncoding encoding;
    const char* in;
  } texts[] = {
      {JapaneseEncoding::Cp932,
       "41 87 40 0D 0A B1 81 0D 0D 0A 95 5C 82 FF 0D F0 40 61 62 63 64 65 66 67 68 69 0D 0A 82"},
      {JapaneseEncoding::EucJp,
       "41 8F B0 A1 0D 0A 8E B1 A4 0D 0D 0A A4 A2 8F A1 0D 8F 80 61 62 63 64 65 66 67 68 69 0D 0A 8F"},
  };
  const TextOptions option_sets[] = {{}, {.lf = true}, {.lf = true, .bom = true}};
  for (const auto& t : texts) {
    const Bytes in = FromHex(t.in);
    for (const TextOptions& options : option_sets) {
      TextStats whole_stats;
      const Bytes whole = Decode(t.encoding, in, options, &whole_stats);
      ASSERT_TRUE(test::IsUtf8(whole));
      std::vector<std::size_t> every;
      for (std::size_t cut = 0; cut <= in.size(); ++cut) {
        TextStats stats;
        EXPECT_EQ(Decode(t.encoding, in, options, &stats, {cut}), whole)
            << Name(t.encoding) << " cut at " << cut << " lf " << options.lf;
        EXPECT_EQ(stats.invalid_cp932 + stats.invalid_euc_jp,
                  whole_stats.invalid_cp932 + whole_stats.invalid_euc_jp);
        if (cut > 0) every.push_back(cut);
      }
      EXPECT_EQ(Decode(t.encoding, in, options, nullptr, every), whole) << Name(t.encoding);
    }
  }
  // CR LF made LF, a lone CR kept, the mark first: what the options say.
  EXPECT_EQ(Hex(Decode(JapaneseEncoding::Cp932, FromHex("41 0D 0A 42 0D 43 0D"),
                       {.lf = true, .bom = true}, nullptr, {2, 3})),
            "EF BB BF 41 0A 42 0D 43 0D");
  EXPECT_EQ(Hex(Decode(JapaneseEncoding::EucJp, {}, {.bom = true})), "EF BB BF");
}

#ifdef _WIN32

TEST(Japanese, EveryCodeReadsAsIconvDoes) {
  GTEST_SKIP() << "glibc's iconv is the reference, and Windows has none; the tables are the "
                  "same compiled in, and their known characters are checked above";
}

#else

// What iconv(3) reads `in` as, character by character, with bad bytes
// written as the stream writes them: a sequence iconv turns down (EILSEQ)
// is one U+FFFD, but for an ASCII byte last, which is then read on its own;
// one it waits to see finished (EINVAL) goes on with the next byte; one the
// input ends inside is one U+FFFD.
class IconvReader {
 public:
  explicit IconvReader(const char* encoding) : cd_(iconv_open("UTF-8", encoding)) {}
  ~IconvReader() {
    if (ok()) iconv_close(cd_);
  }
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

  Bytes Read(const Bytes& in) {
    Bytes out;
    static const std::uint8_t kReplacement[] = {0xEF, 0xBF, 0xBD};
    for (std::size_t at = 0; at < in.size();) {
      std::size_t length = 1;
      for (;; ++length) {
        if (at + length > in.size()) {  // cut off by the end
          --length;
          out.insert(out.end(), kReplacement, kReplacement + 3);
          break;
        }
        const int got = One(in.data() + at, length, out);
        if (got == 0) break;  // one character
        if (length > 1 && in[at + length - 1] < 0x80) {  // the ASCII byte is read on its own
          --length;
          out.insert(out.end(), kReplacement, kReplacement + 3);
          break;
        }
        if (got == EILSEQ) {
          out.insert(out.end(), kReplacement, kReplacement + 3);
          break;
        }
      }
      at += length;
    }
    return out;
  }

 private:
  // 0 when the bytes are one whole character (appended), else errno.
  int One(const std::uint8_t* p, std::size_t size, Bytes& out) {
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    char buffer[16];
    char* in = const_cast<char*>(reinterpret_cast<const char*>(p));
    char* o = buffer;
    std::size_t left = size, room = sizeof buffer;
    if (iconv(cd_, &in, &left, &o, &room) == static_cast<std::size_t>(-1)) return errno;
    out.insert(out.end(), buffer, o);
    return 0;
  }
  iconv_t cd_;
};

// Every byte, every pair of bytes and every triple that begins with 0x8F:
// each read by the stream as iconv reads it.
TEST(Japanese, EveryCodeReadsAsIconvDoes) {
  for (const JapaneseEncoding encoding : {JapaneseEncoding::Cp932, JapaneseEncoding::EucJp}) {
    IconvReader iconv_reader(Name(encoding));
    ASSERT_TRUE(iconv_reader.ok()) << "iconv cannot read " << Name(encoding);
    std::vector<Bytes> inputs;
    for (unsigned a = 0; a < 256; ++a) {
      inputs.push_back({static_cast<std::uint8_t>(a)});
      for (unsigned b = 0; b < 256; ++b) {
        inputs.push_back({static_cast<std::uint8_t>(a), static_cast<std::uint8_t>(b)});
        inputs.push_back({0x8F, static_cast<std::uint8_t>(a), static_cast<std::uint8_t>(b)});
      }
    }
    std::size_t differ = 0, characters = 0;
    for (const Bytes& in : inputs) {
      const Bytes want = iconv_reader.Read(in);
      const Bytes got = Decode(encoding, in);
      characters += want.size() >= 2 && !(want[0] == 0xEF && want[1] == 0xBF);
      if (got != want && ++differ <= 10)
        ADD_FAILURE() << Name(encoding) << " " << Hex(in) << ": " << Hex(got) << ", iconv "
                      << Hex(want);
    }
    EXPECT_EQ(differ, 0u) << Name(encoding);
    // The tables are not empty: CP932 has some 7,900 double-byte characters.
    EXPECT_GT(characters, 7000u) << Name(encoding);
  }
}

#endif

}  // namespace
}  // namespace sorane
