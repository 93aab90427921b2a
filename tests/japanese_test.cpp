// SPDX-License-Identifier: MIT
// CP932, EUC-JP and ISO-2022-JP decoding: every code against glibc's
// iconv(3) where it is at hand, known characters on every system, and
// pieces cut anywhere.
#include <gtest/gtest.h>

#include <cerrno>
#include <optional>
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
  return encoding == JapaneseEncoding::Cp932   ? "CP932"
         : encoding == JapaneseEncoding::EucJp ? "EUC-JP-MS"
                                               : "ISO-2022-JP";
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
      {JapaneseEncoding::Cp932, "82 FF 41 80 A0 FD", "EF BF BD 41 C2 80 EF BF BD EF BF BD", 3},
      // A lead with no character after it costs itself alone: あ is kept.
      {JapaneseEncoding::Cp932, "78 85 82 A0 79", "78 EF BF BD E3 81 82 79", 1},
      {JapaneseEncoding::Cp932, "81 B1 81 80", "EF BF BD EF BD B1 C3 B7", 1},  // ｱ kept, ÷
      {JapaneseEncoding::Cp932, "41 82", "41 EF BF BD", 1},  // cut off by the end
      {JapaneseEncoding::EucJp, "A4 A2 8E B1 8F B0 A1", "E3 81 82 EF BD B1 E4 B8 82", 0},  // あ ｱ 丂
      {JapaneseEncoding::EucJp, "AD A1 F5 A1 8F F5 A1", "E2 91 A0 EE 80 80 EE 8E AC", 0},  // ① user areas
      {JapaneseEncoding::EucJp, "A1 C1 8F A2 B7 5C 7E", "EF BD 9E EF BD 9E 5C 7E", 0},  // ～ twice
      {JapaneseEncoding::EucJp, "8F A1 0A A4 41", "EF BF BD EF BF BD 0A EF BF BD 41", 3},
      {JapaneseEncoding::EucJp, "8F 80 8E E0 A0 A1 FF",
       "EF BF BD C2 80 EF BF BD EF BF BD EF BF BD EF BF BD", 5},
      {JapaneseEncoding::EucJp, "78 A0 A4 A2 79", "78 EF BF BD E3 81 82 79", 1},  // あ kept
      {JapaneseEncoding::EucJp, "A4 FF A4 A2 8F A2 A1", "EF BF BD E3 81 82 EF BF BD E2 97 86", 2},
      // The NEC-selected IBM extensions as browsers write them: 髙 﨑 德 纊;
      // the user area around them as before.
      {JapaneseEncoding::EucJp, "FC E2 F9 F5 F9 FE F9 A1", "E9 AB 99 EF A8 91 E5 BE B7 E7 BA 8A", 0},
      {JapaneseEncoding::EucJp, "F8 FE FD A1", "EE 85 B7 EE 8B B0", 0},
      // ISO-2022-JP: この, then ¥ ‾ in JIS X 0201 Roman, ASCII again.
      {JapaneseEncoding::Iso2022Jp, "1B 24 42 24 33 24 4E 1B 28 4A 5C 7E 1B 28 42 5C 0A",
       "E3 81 93 E3 81 AE C2 A5 E2 80 BE 5C 0A", 0},
      // ESC $ @ as ESC $ B; half-width kana as CP50221 writes them; JIS X 0212.
      {JapaneseEncoding::Iso2022Jp, "1B 24 40 24 22 1B 28 49 31 5F 1B 24 28 44 30 21 22 37",
       "E3 81 82 EF BD B1 EF BE 9F E4 B8 82 EF BD 9E", 0},
      // NEC row 13 and the IBM extensions, as CP50221 writes them: ① 髙.
      {JapaneseEncoding::Iso2022Jp, "1B 24 42 2D 21 7C 62", "E2 91 A0 E9 AB 99", 0},
      // Controls read as themselves in the two-byte sets, and the set stays.
      {JapaneseEncoding::Iso2022Jp, "1B 24 42 24 22 0D 0A 0E 7F 20 24 22",
       "E3 81 82 0D 0A 0E 7F 20 E3 81 82", 0},
      // Escapes of no set, whole or cut by a control: one U+FFFD each.
      {JapaneseEncoding::Iso2022Jp, "41 1B 24 41 42 1B 0A 1B 24 0A 1B 28 28 28 43",
       "41 EF BF BD 42 EF BF BD 0A EF BF BD 0A EF BF BD 28 43", 4},
      // A pair cut by a line end costs its first byte; one of no character
      // (row 9), a kana byte past 0x5F and a byte above 0x7F one U+FFFD each.
      {JapaneseEncoding::Iso2022Jp, "1B 24 42 24 0A 24 22 29 21 1B 28 49 60 80 B1 1B 28 42 41",
       "EF BF BD 0A E3 81 82 EF BF BD EF BF BD EF BF BD EF BF BD 41", 5},
      {JapaneseEncoding::Iso2022Jp, "41 1B 24", "41 EF BF BD", 1},  // cut off by the end
      {JapaneseEncoding::Iso2022Jp, "1B 24 42 24", "EF BF BD", 1},
      {JapaneseEncoding::EucJp, "8F B0", "EF BF BD", 1},
  };
  for (const auto& c : cases) {
    TextStats stats;
    EXPECT_EQ(Hex(Decode(c.encoding, FromHex(c.in), {}, &stats)), c.out) << Name(c.encoding) << " " << c.in;
    const std::uint64_t invalid = stats.invalid_cp932 + stats.invalid_euc_jp + stats.invalid_iso2022jp;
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
      {JapaneseEncoding::Iso2022Jp,
       "41 1B 24 42 24 22 0D 0A 24 0D 1B 24 28 44 30 21 1B 28 49 31 1B 28 4A 5C 1B 24 41 0D 1B 28 "
       "42 61 62 63 64 65 66 67 68 69 0D 0A 1B 24"},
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
        EXPECT_EQ(stats.invalid_cp932 + stats.invalid_euc_jp + stats.invalid_iso2022jp,
                  whole_stats.invalid_cp932 + whole_stats.invalid_euc_jp +
                      whole_stats.invalid_iso2022jp);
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

TEST(Japanese, Iso2022JpReadsAsIconvDoes) {
  GTEST_SKIP() << "glibc's iconv is the reference, and Windows has none";
}

TEST(Japanese, EveryCodeReadsAsIconvDoes) {
  GTEST_SKIP() << "glibc's iconv is the reference, and Windows has none; the tables are the "
                  "same compiled in, and their known characters are checked above";
}

#else

// What iconv(3) reads `in` as, character by character, with bad bytes
// written as the stream writes them: a sequence iconv turns down (EILSEQ) is
// one U+FFFD, and the byte after its first is read anew if it can begin a
// character to iconv (one it waits to see finished or takes alone), else
// taken into the U+FFFD; one iconv waits to see finished (EINVAL) goes on
// with the next byte; one the input ends inside is one U+FFFD. Where the
// decoder reads on purpose what glibc does not, so does this: CP932's 0x80
// as U+0080, EUC-JP's 0xF9-0xFC rows as CP932's 0xED-0xEE leads.
class IconvReader {
 public:
  explicit IconvReader(JapaneseEncoding encoding)
      : encoding_(encoding), cd_(iconv_open("UTF-8", Name(encoding))), cp932_(iconv_open("UTF-8", "CP932")) {}
  ~IconvReader() {
    if (cd_ != kFailed) iconv_close(cd_);
    if (cp932_ != kFailed) iconv_close(cp932_);
  }
  bool ok() const { return cd_ != kFailed && cp932_ != kFailed; }

  Bytes Read(const Bytes& in) {
    Bytes out;
    static const std::uint8_t kReplacement[] = {0xEF, 0xBF, 0xBD};
    for (std::size_t at = 0; at < in.size();) {
      for (std::size_t length = 1;; ++length) {
        if (at + length > in.size()) {  // cut off by the end
          out.insert(out.end(), kReplacement, kReplacement + 3);
          at = in.size();
          break;
        }
        const int got = One(in.data() + at, length, out);
        if (got == 0) {  // one character
          at += length;
          break;
        }
        if (got == EILSEQ) {
          out.insert(out.end(), kReplacement, kReplacement + 3);
          at += length == 1 || Begins(in[at + 1]) ? 1 : 2;
          break;
        }
      }
    }
    return out;
  }

  // Whether `byte` can begin a character.
  bool Begins(std::uint8_t byte) {
    Bytes ignored;
    return One(&byte, 1, ignored) != EILSEQ;
  }

 private:
  static inline const iconv_t kFailed = reinterpret_cast<iconv_t>(-1);

  // 0 when the bytes are one whole character (appended), else errno.
  int One(const std::uint8_t* p, std::size_t size, Bytes& out) {
    if (encoding_ == JapaneseEncoding::Cp932 && size == 1 && p[0] == 0x80) {
      out.insert(out.end(), {0xC2, 0x80});
      return 0;
    }
    if (encoding_ == JapaneseEncoding::EucJp && size == 2 && p[0] >= 0xF9 && p[0] <= 0xFC &&
        p[1] >= 0xA1 && p[1] <= 0xFE) {
      // JIS row and cell, as Shift_JIS: lead 0xC1 + (row - 1) / 2; trail
      // cell + 0x9E in even rows, cell + 0x3F (0x40 from 0x7F on) in odd ones.
      const unsigned row = p[0] - 0xA0, cell = p[1] - 0xA0;
      const unsigned trail = row % 2 == 0 ? cell + 0x9E : cell + 0x3F + (cell + 0x3F >= 0x7F);
      const std::uint8_t sjis[] = {static_cast<std::uint8_t>(0xC1 + (row - 1) / 2),
                                   static_cast<std::uint8_t>(trail)};
      return Convert(cp932_, sjis, 2, out);
    }
    return Convert(cd_, p, size, out);
  }
  static int Convert(iconv_t cd, const std::uint8_t* p, std::size_t size, Bytes& out) {
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char buffer[16];
    char* in = const_cast<char*>(reinterpret_cast<const char*>(p));
    char* o = buffer;
    std::size_t left = size, room = sizeof buffer;
    if (iconv(cd, &in, &left, &o, &room) == static_cast<std::size_t>(-1)) return errno;
    out.insert(out.end(), buffer, o);
    return 0;
  }
  JapaneseEncoding encoding_;
  iconv_t cd_;
  iconv_t cp932_;
};

// Every byte, every pair of bytes and every triple that begins with 0x8F:
// each read by the stream as iconv reads it. Then every pair before a
// character of each kind and an ASCII byte: what a stray byte costs.
TEST(Japanese, EveryCodeReadsAsIconvDoes) {
  for (const JapaneseEncoding encoding : {JapaneseEncoding::Cp932, JapaneseEncoding::EucJp}) {
    IconvReader iconv_reader(encoding);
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

    // ｱ, あ, 丂 (EUC-JP's three bytes), U+0080, each then "y".
    const char* const after[] = {"B1 79", "82 A0 79", "80 79", "8E B1 79", "A4 A2 79",
                                 "8F B0 A1 79"};
    const auto first = encoding == JapaneseEncoding::Cp932 ? std::begin(after) : std::begin(after) + 2;
    const auto last = encoding == JapaneseEncoding::Cp932 ? std::begin(after) + 3 : std::end(after);
    std::size_t lost = 0;
    differ = 0;
    for (auto text = first; text != last; ++text) {
      const Bytes tail = FromHex(*text);
      const Bytes tail_read = iconv_reader.Read(tail);
      for (unsigned a = 0x80; a < 256; ++a) {
        for (unsigned b = 0; b < 256; ++b) {
          Bytes in = {static_cast<std::uint8_t>(a), static_cast<std::uint8_t>(b)};
          const Bytes pair_read = iconv_reader.Read(in);
          in.insert(in.end(), tail.begin(), tail.end());
          const Bytes got = Decode(encoding, in);
          if (got != iconv_reader.Read(in) && ++differ <= 10)
            ADD_FAILURE() << Name(encoding) << " " << Hex(in) << ": " << Hex(got) << ", iconv "
                          << Hex(iconv_reader.Read(in));
          // A bad pair whose second byte begins no longer character keeps
          // the character after it.
          const bool bad = pair_read.size() >= 3 &&
                           Bytes(pair_read.end() - 3, pair_read.end()) == FromHex("EF BF BD");
          const bool b_leads = iconv_reader.Begins(static_cast<std::uint8_t>(b)) &&
                               Decode(encoding, {static_cast<std::uint8_t>(b)}) == FromHex("EF BF BD");
          if (bad && !b_leads &&
              !(got.size() >= tail_read.size() &&
                Bytes(got.end() - static_cast<std::ptrdiff_t>(tail_read.size()), got.end()) == tail_read) &&
              ++lost <= 10)
            ADD_FAILURE() << Name(encoding) << " " << Hex(in) << " loses what follows: " << Hex(got);
        }
      }
    }
    EXPECT_EQ(differ, 0u) << Name(encoding);
    EXPECT_EQ(lost, 0u) << Name(encoding);
  }
}

// What iconv(3) makes of `in` whole, or nullopt when it turns any of it down.
std::optional<Bytes> IconvWhole(const char* encoding, const Bytes& in) {
  const iconv_t cd = iconv_open("UTF-8", encoding);
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  Bytes out(in.size() * 3 + 16);
  char* from = const_cast<char*>(reinterpret_cast<const char*>(in.data()));
  char* to = reinterpret_cast<char*>(out.data());
  std::size_t left = in.size(), room = out.size();
  const bool ok = iconv(cd, &from, &left, &to, &room) != static_cast<std::size_t>(-1) &&
                  iconv(cd, nullptr, nullptr, &to, &room) != static_cast<std::size_t>(-1);
  iconv_close(cd);
  if (!ok) return std::nullopt;
  out.resize(out.size() - room);
  return out;
}

// Every JIS X 0208 code after ESC $ B and ESC $ @ as glibc's ISO-2022-JP
// reads it, JIS X 0212 and the half-width kana as its ISO-2022-JP-2 does;
// the codes glibc turns down as our EUC-JP reads the same code. Then whole
// texts of every set, escapes, controls and line ends, byte for byte as
// iconv reads them, whole and cut at every place.
TEST(Japanese, Iso2022JpReadsAsIconvDoes) {
  ASSERT_TRUE(IconvWhole("ISO-2022-JP", {}) && IconvWhole("ISO-2022-JP-2", {}));
  struct Set {
    const char* escape;
    const char* encoding;  // the glibc reading
    bool euc_fallback;
  };
  const Set sets[] = {{"1B 24 42", "ISO-2022-JP", true},
                      {"1B 24 40", "ISO-2022-JP", true},
                      {"1B 24 28 44", "ISO-2022-JP-2", false}};
  std::vector<Bytes> x0208, x0212;  // the codes glibc reads, for the texts below
  std::size_t differ = 0;
  for (const Set& set : sets) {
    for (unsigned a = 0x21; a < 0x7F; ++a) {
      for (unsigned b = 0x21; b < 0x7F; ++b) {
        const Bytes code = {static_cast<std::uint8_t>(a), static_cast<std::uint8_t>(b)};
        Bytes in = FromHex(set.escape);
        in.insert(in.end(), code.begin(), code.end());
        const Bytes got = Decode(JapaneseEncoding::Iso2022Jp, in);
        std::optional<Bytes> want = IconvWhole(set.encoding, in);
        if (want) {
          (set.euc_fallback ? x0208 : x0212).push_back(code);
        } else if (set.euc_fallback) {
          want = Decode(JapaneseEncoding::EucJp, {static_cast<std::uint8_t>(a + 0x80),
                                                  static_cast<std::uint8_t>(b + 0x80)});
        } else {
          // JIS X 0212's IBM extensions and user area, as EUC-JP's 0x8F reads them.
          want = Decode(JapaneseEncoding::EucJp, {0x8F, static_cast<std::uint8_t>(a + 0x80),
                                                  static_cast<std::uint8_t>(b + 0x80)});
        }
        if (want->size() >= 3 && Hex(Bytes(want->begin(), want->begin() + 3)) == "EF BF BD")
          want = FromHex("EF BF BD");  // no character: one U+FFFD for the pair
        if (got != *want && ++differ <= 10)
          ADD_FAILURE() << Hex(in) << ": " << Hex(got) << ", want " << Hex(*want);
      }
    }
  }
  EXPECT_EQ(differ, 0u);
  EXPECT_GT(x0208.size(), 2 * 6800u);  // JIS X 0208's 6,879, after both escapes
  EXPECT_GT(x0212.size(), 5800u);      // JIS X 0212's 6,067
  for (unsigned k = 0x21; k < 0x60; ++k) {
    const Bytes in = {0x1B, 0x28, 0x49, static_cast<std::uint8_t>(k)};
    EXPECT_EQ(Decode(JapaneseEncoding::Iso2022Jp, in), IconvWhole("ISO-2022-JP-2", in)) << Hex(in);
  }

  // Texts from a fixed seed: pieces of each set between their escapes.
  std::uint32_t seed = 2022;
  const auto next = [&seed](std::uint32_t n) {
    seed = seed * 1664525u + 1013904223u;
    return (seed >> 8) % n;
  };
  const char* const controls[] = {"0A", "0D 0A", "0D", "20", "09", "0E", "0F", "7F"};
  for (const bool jp2 : {false, true}) {
    for (int round = 0; round < 200; ++round) {
      Bytes in;
      const unsigned sets_used = jp2 ? 5 : 3;
      for (int piece = 0, pieces = 1 + static_cast<int>(next(6)); piece < pieces; ++piece) {
        const unsigned set = next(sets_used);
        static const char* const escapes[] = {"1B 28 42", "1B 28 4A", "1B 24 42", "1B 28 49",
                                              "1B 24 28 44"};
        const Bytes escape = FromHex(set == 2 && next(2) ? "1B 24 40" : escapes[set]);
        in.insert(in.end(), escape.begin(), escape.end());
        for (int i = 0, n = static_cast<int>(next(12)); i < n; ++i) {
          Bytes c;
          if (next(5) == 0) c = FromHex(controls[next(8)]);
          else if (set <= 1) c = {static_cast<std::uint8_t>(0x21 + next(94))};
          else if (set == 3) c = {static_cast<std::uint8_t>(0x21 + next(63))};
          else c = (set == 2 ? x0208 : x0212)[next(static_cast<std::uint32_t>((set == 2 ? x0208 : x0212).size()))];
          in.insert(in.end(), c.begin(), c.end());
        }
      }
      if (next(2)) in.insert(in.end(), {0x1B, 0x28, 0x42});
      const std::optional<Bytes> want = IconvWhole(jp2 ? "ISO-2022-JP-2" : "ISO-2022-JP", in);
      ASSERT_TRUE(want) << Hex(in);
      TextStats stats;
      EXPECT_EQ(Hex(Decode(JapaneseEncoding::Iso2022Jp, in, {}, &stats)), Hex(*want)) << Hex(in);
      EXPECT_EQ(stats.invalid_iso2022jp, 0u) << Hex(in);
      for (std::size_t cut = 1; cut < in.size(); ++cut)
        if (Decode(JapaneseEncoding::Iso2022Jp, in, {}, nullptr, {cut}) != *want && ++differ <= 10)
          ADD_FAILURE() << Hex(in) << " cut at " << cut;
    }
  }
  EXPECT_EQ(differ, 0u);
}

#endif

}  // namespace
}  // namespace sorane
