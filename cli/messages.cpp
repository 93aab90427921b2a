// SPDX-License-Identifier: MIT
#include "cli/messages.h"

#include <cstring>
#include <filesystem>
#include <string_view>

#ifndef SORANE_NLS
#include "language.h"
#endif

#ifdef SORANE_NLS
#include <libintl.h>
#include <unistd.h>

#include <cctype>
#include <clocale>
#include <cwchar>
#include <cwctype>
#endif

namespace sorane::cli {

namespace {

constexpr const char* kDomain = "sorane-convert";

#define N_(text) text  // marks a text for the catalogue; translated later

// The English text of each outcome; the catalogue maps them to the user's
// language.
const char* EnglishMessage(ConvertResult result) {
  // Every outcome has its case: a new one without a message stops the build.
  switch (result) {
    case ConvertResult::Done: return N_("converted");
    case ConvertResult::SourceOpenFailed: return N_("cannot open the source file");
    case ConvertResult::DestCreateFailed: return N_("cannot create the destination file");
    case ConvertResult::SameFile: return N_("the source and the destination are the same file");
    case ConvertResult::ReadFailed: return N_("cannot read the source file");
    case ConvertResult::WriteFailed: return N_("cannot write the destination file");
    case ConvertResult::Cancelled: return N_("conversion stopped");
    case ConvertResult::DestIsOtherSource:
      return N_("the destination is another of the source files");
    case ConvertResult::NotUcs2:
      return N_("the source file looks like UTF-8 (or ASCII) text, not UCS-2");
    case ConvertResult::NotUcs2ShiftJis:
      return N_("the source file looks like Shift_JIS text, not UCS-2");
    case ConvertResult::NotUcs2EucJp:
      return N_("the source file looks like EUC-JP text, not UCS-2");
    case ConvertResult::NotUcs2Iso2022Jp:
      return N_("the source file looks like ISO-2022-JP text, not UCS-2");
    case ConvertResult::NotUcs2OtherText:
      return N_("the source file looks like 8-bit text, not UCS-2");
    case ConvertResult::NotUcs2Utf32:
      return N_("the source file looks like UTF-32 text, not UCS-2");
    case ConvertResult::NotUcs2BigEndian:
      return N_("the source file looks like big-endian UCS-2 without a byte-order mark");
    case ConvertResult::NotText:
      return N_("the source file looks like binary data, not text");
    case ConvertResult::DestOfOtherSource:
      return N_("another source goes to the same destination file");
    case ConvertResult::OutOfMemory: return N_("memory exhausted");
    case ConvertResult::NotChosenEncoding:
      return N_("the source file does not look like text in the encoding chosen with --from");
    case ConvertResult::DestReplaced:
      return N_("another program replaced the destination while it was converted; nothing written");
    case ConvertResult::SourceChanged:
      return N_("the source file changed while it was read; nothing written");
    case ConvertResult::MaybeUcs2:
      return N_("the source file may be UCS-2 text, or 8-bit text: its bytes do not tell");
  }
  return N_("cannot write the destination file");  // no outcome: a value from nowhere
}

#ifndef SORANE_NLS
// Without gettext (Windows), the Japanese catalogue compiled in: for a user
// who reads Japanese, every text as a Japanese locale gives it on Linux,
// the outcomes' messages the window's own.
struct Translation {
  std::string_view english, translated;
};
constexpr Translation kJapanese[] = {
#include "ja_messages.inc"
};

bool g_japanese = false;  // set once, by InitMessages

const char* Translated(const char* english) {
  if (!g_japanese) return english;
  const std::string_view wanted = english;
  for (const Translation& t : kJapanese)
    if (t.english == wanted) return t.translated.data();  // a literal: NUL-terminated
  return english;
}
#endif

}  // namespace

void InitMessages([[maybe_unused]] const char* argv0,
                  [[maybe_unused]] const char* catalogue_dir) {
#ifdef SORANE_NLS
  std::setlocale(LC_ALL, "");
  // The catalogue beside the program (a build tree), then where an
  // installation under the same prefix puts it, then the configured place.
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  const fs::path dir = ec ? fs::path(argv0).parent_path() : self.parent_path();
  std::string chosen = catalogue_dir ? catalogue_dir : SORANE_LOCALEDIR;
  for (const fs::path& candidate : {dir / "locale", dir / ".." / "share" / "locale"}) {
    if (catalogue_dir) break;
    if (fs::exists(candidate / "ja" / "LC_MESSAGES" / "sorane-convert.mo", ec)) {
      chosen = candidate.string();
      break;
    }
  }
  bindtextdomain(kDomain, chosen.c_str());
#else
  g_japanese = UserReadsJapanese();
#endif
}

const char* Tr(const char* english) {
#ifdef SORANE_NLS
  return dgettext(kDomain, english);
#else
  return Translated(english);
#endif
}

const char* TrCount(const char* singular, const char* plural, std::uint64_t n) {
  // ngettext takes an unsigned long; past its range, the plural rule of the
  // largest value it can hold.
  const unsigned long count = n > 0xFFFFFFFFu ? 0xFFFFFFFFul : static_cast<unsigned long>(n);
#ifdef SORANE_NLS
  return dngettext(kDomain, singular, plural, count);
#else
  return Translated(count == 1 ? singular : plural);
#endif
}

std::string OverruleHint(ConvertResult result) {
  // Read as UCS-2, Japanese 8-bit text would be nonsense: name the reading.
  if (result == ConvertResult::NotUcs2ShiftJis)
    return Tr("; --from=cp932 (or --from=auto) converts it from Shift_JIS");
  if (result == ConvertResult::NotUcs2EucJp)
    return Tr("; --from=euc-jp (or --from=auto) converts it from EUC-JP");
  if (result == ConvertResult::NotUcs2Iso2022Jp)
    return Tr("; --from=iso-2022-jp (or --from=auto) converts it from ISO-2022-JP");
  if (result == ConvertResult::NotUcs2BigEndian)
    return Tr("; --be converts it as big-endian, --le as little-endian");
  if (result == ConvertResult::MaybeUcs2)
    return Tr("; -f (or --le, --be) converts it as UCS-2");
  // EUC-JP without kana shares EUC-KR's and GB2312's bytes, and is not named.
  if (result == ConvertResult::NotUcs2OtherText)
    return Tr("; --from=euc-jp or --from=cp932 converts Japanese text, -f converts it anyway");
  if (IsNotUcs2(result)) return Tr("; -f converts it anyway");
  return {};
}

std::string MessageText(ConvertResult result) { return Tr(EnglishMessage(result)); }

std::string ReasonText(int error) {
#ifdef SORANE_NLS
  return std::strerror(error);
#else
  return SystemReasonText(error, g_japanese);
#endif
}

namespace {

// One character of a name: its bytes, and whether a terminal shows it as it
// is. A byte that begins no character is one unprintable character of its
// own; a character cut off by the end of the name takes the rest.
struct NameChar {
  std::size_t length;
  bool printable;
};

NameChar CharAt(std::string_view name, std::size_t at) {
  const auto b = static_cast<unsigned char>(name[at]);
  if (b < 0x80) return {1, b >= 0x20 && b != 0x7F};
  const std::size_t left = name.size() - at;
#ifdef SORANE_NLS
  // The locale's encoding, as the terminal reads it: in the C locale every
  // byte past ASCII is escaped.
  if (MB_CUR_MAX == 1) return {1, std::isprint(b) != 0};
  std::mbstate_t state{};
  wchar_t c;
  const std::size_t n = std::mbrtowc(&c, name.data() + at, left, &state);
  if (n == static_cast<std::size_t>(-1) || n == 0) return {1, false};
  if (n == static_cast<std::size_t>(-2)) return {left, false};
  return {n, std::iswprint(static_cast<wint_t>(c)) != 0};
#else
  // Names are UTF-8 here (Windows); U+0080 to U+009F are the C1 controls.
  const std::size_t n =
      Utf8SequenceLength(reinterpret_cast<const std::uint8_t*>(name.data() + at), left);
  if (n == 0) return {1, false};
  if (n == kUtf8Truncated) return {left, false};
  return {n, !(b == 0xC2 && static_cast<unsigned char>(name[at + 1]) < 0xA0)};
#endif
}

// Characters the shell would take for something else (gnulib's list for
// its shell quoting), and the colon, which would end the name in a message.
bool ShellSpecial(std::string_view name, std::size_t at) {
  switch (name[at]) {
    case '#': case '~': return at == 0;           // at the start of a word
    case '{': case '}': return name.size() == 1;  // alone
    case ' ': case '!': case '"': case '$': case '&': case '\'': case '(': case ')':
    case '*': case ';': case '<': case '=': case '>': case '?': case '[': case '\\':
    case '^': case '`': case '|': case ':':
      return true;
    default: return false;
  }
}

// Whether the character may stand as it is between double quotes: a name
// with an apostrophe whose every character may is quoted so, as gnulib
// does ("it's.txt" rather than 'it'\''s.txt').
bool DoubleQuotable(std::string_view name, std::size_t at, const NameChar& c) {
  if (!c.printable) return false;
  if (c.length > 1) return true;
  switch (name[at]) {
    case ' ': case '\'': case ':': return true;
    case '#': case '~': return at == 0;
    case '{': case '}': return name.size() == 1;
    default: return !ShellSpecial(name, at);
  }
}

// The letter of a control character that $'...' knows by one.
char EscapeLetter(unsigned char b) {
  switch (b) {
    case '\a': return 'a';
    case '\b': return 'b';
    case '\f': return 'f';
    case '\n': return 'n';
    case '\r': return 'r';
    case '\t': return 't';
    case '\v': return 'v';
    default: return 0;
  }
}

}  // namespace

std::string QuoteName(std::string_view name) {
  bool plain = !name.empty(), apostrophe = false, double_quotable = true;
  for (std::size_t at = 0; at < name.size();) {
    const NameChar c = CharAt(name, at);
    plain = plain && c.printable && !(c.length == 1 && ShellSpecial(name, at));
    apostrophe = apostrophe || name[at] == '\'';
    double_quotable = double_quotable && DoubleQuotable(name, at, c);
    at += c.length;
  }
  if (plain) return std::string(name);
  if (apostrophe && double_quotable) return '"' + std::string(name) + '"';  // "it's.txt"

  std::string quoted = "'";
  bool escaping = false;  // inside $'...'
  for (std::size_t at = 0; at < name.size();) {
    const NameChar c = CharAt(name, at);
    if (!c.printable) {
      if (!escaping) quoted += "'$'";
      escaping = true;
      for (std::size_t k = at; k < at + c.length; ++k) {
        const auto b = static_cast<unsigned char>(name[k]);
        quoted += '\\';
        if (const char letter = EscapeLetter(b)) {
          quoted += letter;
        } else {
          quoted += static_cast<char>('0' + (b >> 6));
          quoted += static_cast<char>('0' + ((b >> 3) & 7));
          quoted += static_cast<char>('0' + (b & 7));
        }
      }
    } else if (name[at] == '\'') {
      quoted += "'\\''";  // ends any $'...' too
      escaping = false;
    } else {
      if (escaping) quoted += "''";
      escaping = false;
      quoted.append(name.substr(at, c.length));
    }
    at += c.length;
  }
  quoted += '\'';
  return quoted;
}

std::string QuoteArgument(std::string_view argument) {
  std::string quoted = QuoteName(argument);
  if (quoted == argument) quoted = '\'' + quoted + '\'';
  return quoted;
}

}  // namespace sorane::cli
