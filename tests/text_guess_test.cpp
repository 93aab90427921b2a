// SPDX-License-Identifier: MIT
// The judgement of what a source holds: what users pick by mistake, what
// they mean to pick, and the conversion's own output.
#include "text_guess.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <string>
#include <string_view>

#include "convert.h"
#include "test_support.h"

namespace sorane {
namespace {

using test::Bytes;
using test::FromHex;
using test::WriteBytes;

// Checks the judgement that tells from a source's first bytes which encoding they hold, and the
// variant that takes a path. A table of samples goes through Guess, which passes a string's bytes
// to GuessText together with whether they reach the source's end. A second test sends short texts
// through Ucs2ToUtf8Stream and judges what comes out, so the converter and the judgement are held
// to agree. The last one writes files into a temporary directory and puts their paths to
// GuessSourceText, which has to find out for itself whether its look met the file's end.
std::string Text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

using test::Ucs2;

// `complete` says whether the bytes run to the source's end or are a sample of a longer one. It
// decides about a character cut at the last byte: "plain text then" followed by E3 81 is OtherText
// when complete and Utf8 when not.
TextGuess Guess(const std::string& bytes, bool complete = true) {
  // The size goes along because UCS-2 samples are full of zero bytes; read up to a terminator, 41
  // 00 42 00 would end after one byte.
  return GuessText(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), complete);
}

// Samples of what users pick by mistake, and of what they mean to pick. The
// judgement errs on the side of converting: a UCS-2 file should never be
// questioned, and the misjudgements it still makes are listed as such.
TEST(GuessText, TellsWhatASourceHoldsByItsStart) {
  using G = TextGuess;
  // A row whose literal holds a zero byte must give its length or come from FromHex, since a bare
  // literal ends at the first zero. A letter that is also a hex digit must not follow an \x escape
  // directly, or the escape swallows it; hence the split literal "\xED" "a".
  const struct {
    // Printed when the row fails; the check sits in one loop, so its line alone would not tell the
    // rows apart.
    const char* what;
    // The bytes in file order: Ucs2(u"A") is 41 00, and with the second argument true it is 00 41.
    // The third argument puts the mark in front.
    std::string start;
    // False makes the row a sample that stops before the source does. The Shift_JIS row ending in
    // a lone 82 keeps its name only because of it.
    bool complete;
    // Big-endian text with a mark is expected as plain Ucs2, since the converter takes the order
    // from the mark. Ucs2Big is for big-endian text without one, where the order has to be told to
    // the converter.
    G expected;
  } cases[] = {
      // UCS-2 as meant.
      {"UCS-2 ASCII without a mark", Ucs2(u"Hello, world"), true, G::Ucs2},
      {"UCS-2 with its mark", Ucs2(u"あいうえおかきく", false, true), true, G::Ucs2},
      {"big-endian mark", Ucs2(u"あいうえおかき", true, true), true, G::Ucs2},
      {"one character", Ucs2(u"A"), true, G::Ucs2},
      {"はい and CR LF, no mark", Ucs2(u"はい\r\n"), true, G::Ucs2},
      {"UCS-2 Japanese, no zero byte", Ucs2(u"こんにちは世界"), true, G::Ucs2},
      // Kana alone would read as the ASCII "B0D0F0..." without the look at
      // the high bytes.
      {"UCS-2 kana only, no mark, no zero byte", Ucs2(u"あいうえおかきくけこさしすせそ"), true, G::Ucs2},
      {"UCS-2 kanji, no mark, no zero byte", Ucs2(u"漢字仮名交じり文書作成支援機能"), true, G::Ucs2},
      {"UCS-2 company name, no mark", Ucs2(u"株式会社山田商事彼方"), true, G::Ucs2},
      {"UCS-2 ideographic spaces and kanji", Ucs2(u"\u3000\u3000一二三\u3000四\u3000五六七"), true, G::Ucs2},
      {"surrogate pairs, one zero byte", std::string("\x3D\xD8\x00\xDE\x3D\xD8\x01\xDE", 8), true, G::Ucs2},
      {"UTF-32's mark alone is no UTF-32", std::string("\xFF\xFE\x00\x00", 4), true, G::Ucs2},
      // UCS-2 without a byte above 0x7F: the high bytes are the small
      // alphabets' blocks, which no ASCII text holds.
      {"UCS-2 Russian, CR LF",
       Ucs2(u"Съешь же ещё этих мягких французских булок, да выпей чаю.\r\n"), true, G::Ucs2},
      {"UCS-2 Greek", Ucs2(u"Ξεσκεπάζω την ψυχοφθόρα βδελυγμία\n"), true, G::Ucs2},
      {"UCS-2 Hebrew", Ucs2(u"דג סקרן שט בים מאוכזב ולפתע מצא חברה\r\n"), true, G::Ucs2},
      {"UCS-2 Arabic", Ucs2(u"نص حكيم له سر قاطع وذو شأن عظيم\r\n"), true, G::Ucs2},
      {"UCS-2 Armenian", Ucs2(u"Բարեւ, աշխարհ\r\n"), true, G::Ucs2},
      {"UCS-2 Devanagari", Ucs2(u"नमस्ते दुनिया\r\n"), true, G::Ucs2},
      {"UCS-2 Thai, one line without its end", Ucs2(u"สวัสดีชาวโลก"), true, G::Ucs2},
      {"UCS-2 one Cyrillic word", Ucs2(u"Привет"), true, G::Ucs2},
      {"UCS-2 Hangul, one line without its end", Ucs2(u"안녕하세요반갑습니다"), true, G::Ucs2},
      {"UCS-2 Hangul with spaces", Ucs2(u"안녕하세요. 반갑습니다.\r\n"), true, G::Ucs2},
      {"UCS-2 Latin Extended", Ucs2(u"Łódź, Žluťoučký kůň, Ærøskøbing\n"), true, G::Ucs2},
      {"UCS-2 Vietnamese", Ucs2(u"Tiếng Việt có dấu\r\n"), true, G::Ucs2},
      {"big-endian Russian", Ucs2(u"Съешь же ещё этих мягких булок\r\n", true), true, G::Ucs2Big},
      {"big-endian Chinese with 一 (a zero low byte)", Ucs2(u"这是一个测试。最后一个项目前显示，以字母顺序排序。", true),
       true, G::Ucs2Big},
      {"a lone half among ASCII", std::string("\x3D\xD8\x41\x00", 4), true, G::Ucs2},
      // Big-endian without a mark: converted only in its order.
      {"big-endian ASCII", Ucs2(u"Hello, world\r\n", true), true, G::Ucs2Big},
      {"big-endian, one character", Ucs2(u"A", true), true, G::Ucs2Big},
      {"big-endian Japanese with ASCII", Ucs2(u"会議は 3 時から、場所は A 室", true), true, G::Ucs2Big},
      {"big-endian kana, no zero byte", Ucs2(u"あいうえおかきくけこ", true), true, G::Ucs2Big},
      // Converted already, at any length: what the conversion writes.
      {"two ASCII bytes", "AB", true, G::Utf8},
      {"one byte, which UCS-2 would drop", "A", true, G::Utf8},
      {"too short for the old look", "Hello, world.", true, G::Utf8},
      {"ASCII", "Hello, world. This is plain text.\r\n", true, G::Utf8},
      {"a year is no kana", "2030", true, G::Utf8},
      {"ASCII and CR LF, even", "Hi\r\n", true, G::Utf8},
      {"a tab and a line end, which read as Devanagari and Gurmukhi", "x\ty\n", true, G::Utf8},
      {"UTF-8 Japanese", "こんにちは、世界。これはテキストです。", true, G::Utf8},
      {"はい and CR LF, converted", "はい\r\n", true, G::Utf8},
      {"UTF-8 with its mark", "\xEF\xBB\xBFmemo: こんにちは", true, G::Utf8},
      {"UTF-8 mark and two letters", "\xEF\xBB\xBFOK", true, G::Utf8},
      {"UTF-8 mark alone", "\xEF\xBB\xBF", true, G::Utf8},
      {"an emoji as two halves", "A\xED\xA0\xBD\xED\xB8\x80\r\n", true, G::Utf8},
      {"a lone half", "plain text then \xED\xA0\x80 and more", true, G::Utf8},
      {"U+0000 converted to a zero byte", std::string("A\0BCDEFGHIJ", 11), true, G::Utf8},
      {"cut inside a character at the sample's end", "plain text then \xE3\x81", false, G::Utf8},
      // 8-bit text of other encodings.
      {"Excel CSV in CP932",
       Text(FromHex("8E 81 96 BC 2C 8F 5A 8F 8A 2C 93 64 98 62 94 D4 8D 86 0D 0A 8E 52 93 63 91 BE "
                    "98 59 2C 93 8C 8B 9E 93 73 90 E7 91 E3 93 63 8B E6 2C 30 33 2D 31 32 33 34 2D "
                    "35 36 37 38 0D 0A")),
       true, G::ShiftJis},
      {"CP932 with half-width kana and 0x5C trail bytes",
       Text(FromHex("B6 C0 B6 C5 2C C3 DE B0 C0 2C 95 5C 8E A6 2C 97 5C 92 E8 2C 83 5C 83 74 83 67 0D 0A")),
       true, G::ShiftJis},
      {"Shift_JIS kana and kanji", Text(FromHex("82 B1 82 F1 82 C9 82 BF 82 CD 81 41 90 A2 8A 45")), true, G::ShiftJis},
      {"Shift_JIS hiragana only", Text(FromHex("82 B1 82 F1 82 C9 82 BF 82 CD")), true, G::ShiftJis},
      {"Shift_JIS cut inside a character at the sample's end",
       Text(FromHex("82 B1 82 F1 82 C9 82 BF 82 CD 81 41 90 A2 8A 45 82")), false, G::ShiftJis},
      {"Shift_JIS, four kanji", Text(FromHex("8E 52 93 63 91 BE 98 59")), true, G::ShiftJis},
      {"EUC-JP mail",
       Text(FromHex("B7 EF CC BE 3A 20 B2 F1 B5 C4 A4 CE B7 EF 0D 0A 0D 0A B3 A7 CD CD A1 A2 CC C0 "
                    "C6 FC A4 CE B2 F1 B5 C4 A4 CF BD BD BB FE A4 AB A4 E9 A4 C7 A4 B9 A1 A3 0D 0A")),
       true, G::EucJp},
      {"EUC-JP kana", Text(FromHex("A4 B3 A4 F3 A4 CB A4 C1 A4 CF A1 A2 B8 B5 B5 A4 A4 C7 A4 B9 A4 AB A1 A3 0D 0A")),
       true, G::EucJp},
      {"ISO-2022-JP", Text(FromHex("1B 24 42 32 71 35 44 24 4F 3B 30 3B 7E 24 2B 24 69 24 47 24 39 21 23 1B 28 42 0D 0A")),
       true, G::Iso2022Jp},
      // Not named as Japanese: EUC-KR and GB2312 share EUC-JP's bytes.
      {"EUC-KR",
       Text(FromHex("BE C8 B3 E7 C7 CF BC BC BF E4 2E 20 BF C0 B4 C3 C0 BA 20 B3 AF BE BE B0 A1 20 C1 C1 "
                    "BD C0 B4 CF B4 D9 2E 0D 0A")),
       true, G::OtherText},
      {"GB2312",
       Text(FromHex("C4 E3 BA C3 A3 AC CA C0 BD E7 A1 A3 BD F1 CC EC CC EC C6 F8 BA DC BA C3 A3 AC BB E1 "
                    "D2 E9 D4 DA C8 FD B5 E3 A1 A3 0D 0A")),
       true, G::OtherText},
      // 8-bit text with LF, or none: taken for UCS-2 before.
      {"Latin-1 with LF", "Hello world, caf\xE9 au lait.\nSecond line here.\n", true, G::OtherText},
      {"ISO-8859-1 Spanish with LF",
       "Bienvenido al tutor de Vim. Esta versi\xF3n est\xE1 en espa\xF1ol.\nLas l\xEDneas "
       "se mueven as\xED.\n", true, G::OtherText},
      {"KOI8-R with LF", Text(FromHex("F3 DF C5 DB D8 20 D6 C5 20 C5 DD A3 20 DC D4 C9 C8 0A")), true,
       G::OtherText},
      {"CP1251 with CR", Text(FromHex("D1 FA E5 F8 FC 20 E6 E5 20 E5 F9 B8 0D")), true, G::OtherText},
      {"Big5 with LF", Text(FromHex("A7 41 A6 6E A1 41 A5 40 AC C9 A1 43 0A")), true, G::OtherText},
      {"GBK with LF", Text(FromHex("C4 E3 BA C3 A3 AC CA C0 BD E7 A1 A3 0A")), true, G::OtherText},
      {"TIS-620 with LF", Text(FromHex("CA C7 D1 CA B4 D5 A4 C3 D1 BA 0A")), true, G::OtherText},
      {"EUC-KR with LF and jamo, not EUC-JP",
       Text(FromHex("BE C8 B3 E7 C7 CF BC BC BF E4 20 A4 BB A4 BB A4 BB 20 C1 C1 BE C6 BF E4 0A")), true,
       G::OtherText},
      {"UTF-8 with one stray byte", "na\xC3\xAFve \xFF caf\xC3\xA9\n", true, G::OtherText},
      {"UTF-8 cut in its last character, even size", "caf\xC3", true, G::OtherText},
      {"Shift_JIS 日本語 and LF", Text(FromHex("93 FA 96 7B 8C EA 0A")), true, G::ShiftJis},
      {"EUC-JP 日本語です and LF", Text(FromHex("C6 FC CB DC B8 EC A4 C7 A4 B9 0A")), true, G::EucJp},
      {"ISO-2022-JP この and LF", "\x1B$B$3$N\x1B(B\n", true, G::Iso2022Jp},
      // Too little to tell, either way: asked.
      {"three ideographs' worth of Latin-1, or UCS-2", "El d\xED" "a", true, G::MaybeUcs2},
      // UTF-32 and binary data.
      {"UTF-32LE", Text(FromHex("1A 4F 00 00 70 8B 00 00 6E 30 00 00 F6 4E 00 00 0D 00 00 00 0A 00 00 00")),
       true, G::Utf32},
      {"UTF-32LE with its mark", Text(FromHex("FF FE 00 00 41 00 00 00 42 00 00 00")), true, G::Utf32},
      {"UTF-32BE with its mark", Text(FromHex("00 00 FE FF 00 00 00 41 00 01 F6 00")), true, G::Utf32},
      {"ELF", Text(FromHex("7F 45 4C 46 02 01 01 00 00 00 00 00 00 00 00 00 03 00 3E 00")), true, G::Binary},
      {"gzip", Text(FromHex("1F 8B 08 00 5C 2E 6B 65 00 03 CB 48 CD C9 C9 57")), true, G::Binary},
      {"ZIP (an .xlsx too)", Text(FromHex("50 4B 03 04 14 00 06 00 08 00 00 00 21 00")), true, G::Binary},
      {"PNG", Text(FromHex("89 50 4E 47 0D 0A 1A 0A 00 00 00 0D 49 48 44 52")), true, G::Binary},
      {"PDF", "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n1 0 obj", true, G::Binary},
      {"gettext MO", Text(FromHex("DE 12 04 95 00 00 00 00 26 00 00 00 1C 00 00 00")), true, G::Binary},
      {"WAV", Text(FromHex("52 49 46 46 24 08 00 00 57 41 56 45 66 6D 74 20 10 00 00 00")), true, G::Binary},
      {"no known format, controls in both orders",
       Text(FromHex("01 00 00 00 02 00 00 00 10 00 00 00 00 00 00 00 05 07 00 00 01 00 00 00")), true, G::Binary},
      // CR LF as two bytes is 8-bit text: one double-byte character names it.
      {"Shift_JIS テスト and CR LF", Text(FromHex("83 65 83 58 83 67 0D 0A")), true, G::ShiftJis},
      {"Shift_JIS, one kanji in English, CR LF", "Total amount: 100 yen (\x89\x7E)\r\n", true,
       G::ShiftJis},
      {"EUC-JP, one kana, CR LF", "memo \xA4\xA2\r\n", true, G::EucJp},
      {"Latin-1 with CR LF", "caf\xE9 cr\xE8me\r\n", true, G::OtherText},
      // Once taken for UCS-2 without a mark: little to go on, but 8-bit all the same.
      {"Shift_JIS, one kanji in English, LF", "Total amount: 100 yen (\x89\x7E)\n", true,
       G::ShiftJis},
      {"Latin-1", "caf\xE9 cr\xE8me br\xFBl\xE9\x65 menu", true, G::OtherText},
      {"overlong form", "plain text then \xC0\xAF and more", true, G::OtherText},
      {"cut inside a character at the file's end", "plain text then \xE3\x81", true, G::OtherText},
  };
  // EXPECT rather than ASSERT, so one misjudged row does not hide those after it.
  for (const auto& c : cases) EXPECT_EQ(Guess(c.start, c.complete), c.expected) << c.what;
}

// Whatever the conversion writes reads as converted, so that running it
// again over its own output changes nothing: every start of a few texts,
// in every mode, from one byte up.
TEST(GuessText, TheConversionsOwnOutputIsNeverUcs2) {
  const std::u16string texts[] = {
      u"Hello, world.\r\n",
      u"はい\r\n",
      u"2030年1月15日 会議\r\n",
      u"東京都千代田区、電話 03-1234-5678。\r\n",
      u"\xD83D\xDE00 ok \xD842\xDFB7野家\r\n",
      u"\xD83D lone, and \xDE00 alone\r\n",
      u"ｱｲｳｴｵ ＡＢＣ！\r\n",
  };
  // The default, then each option by itself. They change the bytes to be judged: .bom puts EF BB
  // BF in front, .lf turns 0D 0A into 0A, and .utf16 makes D83D DE00 into F0 9F 98 80 instead of
  // ED A0 BD ED B8 80.
  const TextOptions modes[] = {{}, {.bom = true}, {.lf = true}, {.utf16 = true}};
  for (const std::u16string& text : texts) {
    // Counted in UTF-16 units, so a cut can fall between CR and LF or between two halves: the
    // first unit of the emoji text is D83D alone.
    for (std::size_t n = 1; n <= text.size(); ++n) {
      // The converter drops the mark, so the judgement cannot lean on it having been there.
      for (const bool mark : {false, true}) {
        // The prefix has n units, which makes 2n bytes, or 2n + 2 with the mark: 6 or 8 for n = 3.
        const std::string in = Ucs2(std::u16string_view(text).substr(0, n), false, mark);
        for (const TextOptions& mode : modes) {
          // A new stream for each run, because a stream carries things from call to call: the byte
          // order last marked, an odd byte, a CR or a high half waiting for what follows.
          Ucs2ToUtf8Stream stream(mode);
          // Neither Feed nor Finish is told how much room there is, so the buffer must hold the
          // most both can write: the bound for the input, plus the bound for 0 bytes that Finish
          // needs behind it.
          Bytes out(Ucs2ToUtf8Stream::OutputBound(in.size()) + Ucs2ToUtf8Stream::OutputBound(0));
          // Feed returns how much it wrote, usually less than the bound; only that many bytes may
          // be judged, not the unused room after them.
          std::size_t size =
              stream.Feed(reinterpret_cast<const std::uint8_t*>(in.data()), in.size(), out.data());
          // Finish must come after the last Feed and write right behind its output. A prefix
          // ending in CR under .lf, or in a high half under .utf16, gets its last bytes only here.
          size += stream.Finish(out.data() + size);
          // Marks alone convert to nothing, and no bytes means no output to judge.
          if (size == 0) continue;
          // Passed as complete, since this is all the conversion wrote: a character cut at the end
          // would count against it.
          const TextGuess guess = GuessText(out.data(), size, true);
          // Rules out the two answers that take the bytes for UCS-2 outright. Utf8 itself is not
          // demanded here; the table above does that for its samples.
          EXPECT_TRUE(guess != TextGuess::Ucs2 && guess != TextGuess::Ucs2Big)
              << test::Hex(Bytes(out.begin(), out.begin() + size)) << " (" << n << " units of "
              << test::Hex(Bytes(in.begin(), in.end())) << ")";
        }
      }
    }
  }
}

// GuessSourceText answers Ucs2 also where it has nothing to look at, a missing path or a pipe.
// That answer raises no question, so the judgement alone never stops such a source.
TEST(GuessText, LooksOnlyAtRegularFiles) {
  test::TempDir dir;
  WriteBytes(dir / "utf8.txt", FromHex("48 65 6C 6C 6F 2C 20 77 6F 72 6C 64 2E 20 48 69 0A"));
  WriteBytes(dir / "ucs2.txt", FromHex("48 00 65 00 6C 00 6C 00 6F 00 2C 00 20 00 77 00 6F 00"));
  // The name has no extension, so the verdict can only come from the bytes.
  WriteBytes(dir / "elf", FromHex("7F 45 4C 46 02 01 01 00 00 00 00 00 00 00 00 00"));
  EXPECT_EQ(GuessSourceText((dir / "utf8.txt").string()), TextGuess::Utf8);
  EXPECT_EQ(GuessSourceText((dir / "ucs2.txt").string()), TextGuess::Ucs2);
  // A path that does not exist is no error at this point.
  EXPECT_EQ(GuessSourceText((dir / "missing.txt").string()), TextGuess::Ucs2);
  // Filled beforehand, so that the check for "ELF" shows the string is replaced and not appended
  // to or left as it was.
  std::string format = "left over";
  // The second argument is optional and receives the name of the binary format; the other calls
  // leave it out.
  EXPECT_EQ(GuessSourceText((dir / "elf").string(), &format), TextGuess::Binary);
  EXPECT_EQ(format, "ELF");
  // A character cut at the file's end is not UTF-8; one cut where the look
  // stops may be.
  const std::string cut = "plain text then \xE3\x81";
  // The same 18 bytes as the table's row cut at the file's end, now with GuessSourceText itself
  // having to notice that the file stops there.
  WriteBytes(dir / "cut.txt", Bytes(cut.begin(), cut.end()));
  EXPECT_EQ(GuessSourceText((dir / "cut.txt").string()), TextGuess::OtherText);
  // With kSniffSize - 1 letters in front, a look of kSniffSize bytes takes in E3 as its last byte
  // and leaves 81 82 outside. One letter more or less would move the cut, so the count must follow
  // the constant.
  const std::string long_text = std::string(kSniffSize - 1, 'a') + "\xE3\x81\x82 and on";
  WriteBytes(dir / "long.txt", Bytes(long_text.begin(), long_text.end()));
  // Utf8 comes out only if the look is judged as incomplete; taken for the whole file, the lone E3
  // would make it OtherText.
  EXPECT_EQ(GuessSourceText((dir / "long.txt").string()), TextGuess::Utf8);
#ifndef _WIN32
  // ASSERT, because without the pipe the next check would ask about a missing path, which also
  // gives Ucs2, and pass without testing anything.
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  // Nobody writes to this pipe, and a plain open for reading waits for a writer, so a look that
  // opened it that way would hang the test. Bytes read from a pipe would also be gone for the
  // conversion that follows.
  EXPECT_EQ(GuessSourceText((dir / "fifo").string()), TextGuess::Ucs2);  // must not block either
#endif
}

}  // namespace
}  // namespace sorane
