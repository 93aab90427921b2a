// SPDX-License-Identifier: MIT
#include "corpus.h"

#include <stdexcept>
#include <string_view>

namespace sorane::bench {

namespace {

// A fixed generator, so every machine makes the same corpus.
class Rng {
 public:
  // One xorshift step. The state must never be zero, which would map to itself for ever; changing
  // the seed or a shift changes every corpus.
  std::uint64_t Next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return state_;
  }
  // Gives 0 to n - 1; `n` must not be zero.
  unsigned Below(unsigned n) { return static_cast<unsigned>(Next() % n); }
  // Both ends are included: Between(20, 70) adds Below(51), which is 0 to 50, to 20.
  unsigned Between(unsigned lo, unsigned hi) { return lo + Below(hi - lo + 1); }

 private:
  std::uint64_t state_ = 0x5EED'50BA'E5EEDull;
};

// Collects 16-bit units as bytes in the current byte order. The generators test Full() only
// between lines or runs, so they overshoot the limit, and Take() cuts the text back to the exact
// size.
class Writer {
 public:
  Writer(std::size_t bytes) : limit_(bytes) { out_.reserve(bytes + 8); }
  bool Full() const { return out_.size() >= limit_; }
  // Bits above the sixteenth are lost, so a character beyond U+FFFF must come as two halves.
  // 0x3042 becomes 42 30 in little-endian order and 30 42 in big-endian.
  void Unit(unsigned u) {
    const auto lo = static_cast<std::uint8_t>(u), hi = static_cast<std::uint8_t>(u >> 8);
    if (big_) {
      out_.push_back(hi);
      out_.push_back(lo);
    } else {
      out_.push_back(lo);
      out_.push_back(hi);
    }
  }
  void Ascii(std::string_view s) {
    for (char c : s) Unit(static_cast<unsigned char>(c));
  }
  void Units(std::u16string_view s) {
    for (char16_t c : s) Unit(c);
  }
  // The order changes before the mark is written, so the mark is already in the new order: FE FF
  // for big-endian, FF FE for little-endian.
  void Mark(bool big) {
    big_ = big;
    Unit(0xFEFF);
  }
  // Cuts off the overshoot, through the middle of a line if need be, then moves the buffer out, so
  // the Writer is not to be used afterwards.
  std::vector<std::uint8_t> Take() {
    out_.resize(limit_);
    return std::move(out_);
  }

 private:
  std::size_t limit_;
  bool big_ = false;
  std::vector<std::uint8_t> out_;
};

constexpr std::u16string_view kKanji =
    u"日本語文章時間会社年月人大中小学生先今何行見言思出来上下前後手自分気持事業長市場経済政治"
    u"国際関係問題情報技術開発研究結果以場合方法必要可能理由意味説明確認作成変換処理入力保存読込"
    u"書表示設定選択実行終了始東京都道府県新古高低多少強弱明暗春夏秋冬朝昼夜空海山川森林花鳥風";
constexpr std::u16string_view kPunctuation = u"、。「」・ー（）！？";
constexpr std::string_view kAsciiWords[] = {"Unicode", "UTF-8", "OK", "Windows", "PC",
                                            "2026",    "Ver.1.0", "CSV", "ID",  "Web"};
constexpr std::string_view kEnglishWords[] = {
    "the",     "of",      "and",     "to",     "in",      "a",        "is",     "that",
    "for",     "it",      "as",      "was",    "with",    "be",       "by",     "on",
    "not",     "he",      "this",    "are",    "or",      "his",      "from",   "at",
    "which",   "but",     "have",    "an",     "had",     "they",     "you",    "were",
    "their",   "one",     "all",     "we",     "can",     "her",      "has",    "there",
    "been",    "if",      "more",    "when",   "will",    "would",    "who",    "so",
    "file",    "text",    "convert", "format", "program", "computer", "system", "data",
    "between", "through", "under",   "during", "without", "morning",  "river",  "mountain"};

void Japanese(Writer& w, Rng& rng) {
  w.Mark(false);
  while (!w.Full()) {
    const unsigned length = rng.Between(20, 70);
    // `n` counts units, not draws. The last run is written whole, so a line may end a few units
    // past `length`.
    for (unsigned n = 0; n < length;) {
      // Shares of the draws: 40% kanji, 35% hiragana, 12% katakana, 8% punctuation, 3% ASCII
      // words, 2% digits. Runs differ in length, so the shares of characters are not the same.
      const unsigned kind = rng.Below(100);
      unsigned run = 1;
      if (kind < 40) {
        run = rng.Between(1, 4);
        for (unsigned i = 0; i < run; ++i) w.Unit(kKanji[rng.Below(kKanji.size())]);
      } else if (kind < 75) {
        run = rng.Between(1, 6);
        for (unsigned i = 0; i < run; ++i) w.Unit(rng.Between(0x3041, 0x3093));
      } else if (kind < 87) {
        run = rng.Between(2, 6);
        for (unsigned i = 0; i < run; ++i) w.Unit(rng.Between(0x30A1, 0x30F6));
      } else if (kind < 95) {
        w.Unit(kPunctuation[rng.Below(kPunctuation.size())]);
      } else if (kind < 98) {
        const std::string_view word = kAsciiWords[rng.Below(std::size(kAsciiWords))];
        w.Unit(' ');
        w.Ascii(word);
        w.Unit(' ');
        run = static_cast<unsigned>(word.size()) + 2;
      } else {
        w.Unit(rng.Between(0xFF10, 0xFF19));  // fullwidth digits
      }
      n += run;
    }
    w.Units(u"\r\n");
  }
}

void English(Writer& w, Rng& rng) {
  w.Mark(false);
  while (!w.Full()) {
    unsigned column = 0;
    bool sentence_start = true;
    while (column < 70) {
      std::string word(kEnglishWords[rng.Below(std::size(kEnglishWords))]);
      // Works only while every entry of kEnglishWords begins with a lower-case ASCII letter: 't' -
      // 'a' + 'A' is 'T'.
      if (sentence_start) word[0] = static_cast<char>(word[0] - 'a' + 'A');
      // From here the flag means that this word ends its sentence; on the next turn it capitalizes
      // the word that follows. It is set anew for each line, so every line begins with a capital.
      sentence_start = rng.Below(12) == 0;
      if (sentence_start) word += ".";
      else if (rng.Below(10) == 0) word += ",";
      w.Ascii(word);
      w.Unit(' ');
      column += static_cast<unsigned>(word.size()) + 1;
    }
    w.Units(u"\r\n");
  }
}

void Marks(Writer& w, Rng& rng) {
  bool big = false;
  w.Mark(big);
  while (!w.Full()) {
    const unsigned run = rng.Between(1, 12);
    for (unsigned i = 0; i < run; ++i) {
      switch (rng.Below(4)) {
        case 0:  // an emoji as a surrogate pair
          // With this first half, second halves DE00 to DE4F give U+1F600 to U+1F64F.
          w.Unit(0xD83D);
          w.Unit(rng.Between(0xDE00, 0xDE4F));
          break;
        case 1: w.Unit(rng.Between(0x20, 0x7E)); break;
        case 2: w.Unit(rng.Between(0x3041, 0x3093)); break;
        default: w.Unit(rng.Between(0x0400, 0x04FF)); break;
      }
    }
    // The order switches after about one run in three, but a mark follows every run, so some marks
    // only repeat the order in force.
    if (rng.Below(3) == 0) big = !big;
    w.Mark(big);
  }
}

// UTF-16 as Windows writes it today: Japanese with emoji and JIS X 0213
// kanji beyond U+FFFF about every fifth character, one leading mark, CRLF.
void Emoji(Writer& w, Rng& rng) {
  constexpr char32_t kBeyond[] = {U'𠮷', U'𩸽', U'𡈽', U'𠀋', U'𪚲', U'😀', U'😂', U'👍',
                                  U'🎉', U'🍣', U'🗻', U'🙏', U'💡', U'📅', U'🚃', U'🌸'};
  w.Mark(false);
  while (!w.Full()) {
    const unsigned length = rng.Between(20, 70);
    for (unsigned n = 0; n < length; ++n) {
      const unsigned kind = rng.Below(100);
      if (kind < 20) {
        // For U+1F600 this leaves 0xF600: the upper ten bits, 0x3D, give D83D and the lower ten,
        // 0x200, give DE00.
        const char32_t c = kBeyond[rng.Below(std::size(kBeyond))] - 0x10000;
        w.Unit(0xD800 + (c >> 10));
        w.Unit(0xDC00 + (c & 0x3FF));
      } else if (kind < 50) {
        w.Unit(kKanji[rng.Below(kKanji.size())]);
      } else if (kind < 90) {
        w.Unit(rng.Between(0x3041, 0x3093));
      } else {
        w.Unit(kPunctuation[rng.Below(kPunctuation.size())]);
      }
    }
    w.Units(u"\r\n");
  }
}

}  // namespace

const std::vector<std::string>& CorpusNames() {
  // Each name needs its branch in MakeCorpus, which throws for a name it does not know; the kernel
  // benchmarks make every corpus listed here.
  static const std::vector<std::string> names = {"japanese", "english", "marks", "emoji"};
  return names;
}

// Each call starts a fresh Rng, so the same name and size give the same bytes however often and in
// whatever order corpora are made.
std::vector<std::uint8_t> MakeCorpus(const std::string& name, std::size_t bytes) {
  Writer w(bytes);
  Rng rng;
  if (name == "japanese") Japanese(w, rng);
  else if (name == "english") English(w, rng);
  else if (name == "marks") Marks(w, rng);
  else if (name == "emoji") Emoji(w, rng);
  else throw std::invalid_argument("unknown corpus " + name);
  std::vector<std::uint8_t> out = w.Take();
  // Cut to size, the text must not end in the first half of a pair: every
  // UTF-16 converter would call that an error.
  if (name == "emoji" && out.size() >= 2 && (out[out.size() - 1] & 0xFC) == 0xD8) {
    out[out.size() - 2] = ' ';
    out[out.size() - 1] = 0;
  }
  return out;
}

}  // namespace sorane::bench
