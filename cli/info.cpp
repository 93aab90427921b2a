// SPDX-License-Identifier: MIT
#include "info.h"

#include <cstdio>

#include "dest_name.h"
#include "file_identity.h"
#include "source_check.h"
#include "cli/messages.h"

namespace sorane::cli {

namespace {

// Each conversion in `format` must be %llu, at most four of them, in translations too. Arguments
// the format doesn't use are ignored by snprintf, so the zero defaults are harmless. Text beyond
// 255 bytes is cut off, which is why file names don't go through here.
std::string Format(const char* format, unsigned long long a, unsigned long long b = 0,
                   unsigned long long c = 0, unsigned long long d = 0) {
  char text[256];
  std::snprintf(text, sizeof text, format, a, b, c, d);
  return text;
}

// Size is tested before the guess, so an empty source is called empty whatever `kind` says.
std::string Kind(const SourceInfo& info) {
  if (info.size == 0) return Tr("empty");
  const bool big = info.order == ByteOrder::Big;
  switch (info.kind) {
    case TextGuess::Ucs2:
    case TextGuess::Ucs2Big: {
      // The wording follows the order the text is read in, not the guess: Ucs2Big read as
      // little-endian without a mark gives "UCS-2 little-endian without mark (looks big-endian)".
      std::string kind = big ? (info.mark ? Tr("UCS-2 big-endian with mark")
                                          : Tr("UCS-2 big-endian without mark"))
                             : (info.mark ? Tr("UCS-2 little-endian with mark")
                                          : Tr("UCS-2 little-endian without mark"));
      // Read in the order asked for, against what its bytes show.
      if (info.kind == TextGuess::Ucs2Big && !big) kind += Tr(" (looks big-endian)");
      return kind;
    }
    case TextGuess::Utf8:
      // A mark outranks `ascii`: ASCII text behind a UTF-8 mark is reported as UTF-8 with mark.
      return info.mark ? Tr("UTF-8 with mark") : info.ascii ? Tr("ASCII") : Tr("UTF-8");
    case TextGuess::ShiftJis: return Tr("Shift_JIS (CP932)");
    case TextGuess::EucJp: return Tr("EUC-JP");
    case TextGuess::Iso2022Jp: return Tr("ISO-2022-JP");
    case TextGuess::OtherText: return Tr("8-bit text, not UCS-2");
    case TextGuess::MaybeUcs2: return Tr("UCS-2 or 8-bit text: its bytes do not tell");
    case TextGuess::Utf32: return big ? Tr("UTF-32 big-endian") : Tr("UTF-32 little-endian");
    case TextGuess::Binary:
      return info.format.empty() ? std::string(Tr("binary data"))
                                 : std::string(Tr("binary data")) + " (" + info.format + ")";
  }
  return {};
}

std::string Contents(const SourceInfo& info) {
  std::string text = Kind(info);
  // Line and surrogate counts mean nothing for binary data or an empty source, so the kind stands
  // alone.
  if (info.kind == TextGuess::Binary || info.size == 0) return text;
  // `lines` goes in twice: to TrCount to choose singular or plural, then to Format to fill the
  // first %llu.
  text += ", " + Format(TrCount("%llu line (CRLF %llu, LF %llu, CR %llu)",
                                "%llu lines (CRLF %llu, LF %llu, CR %llu)", info.lines),
                        info.lines, info.crlf, info.lf, info.cr);
  // From here on a part appears only when there is something to report; the line counts above are
  // shown even when zero.
  if (info.pairs)
    text += ", " + Format(TrCount("%llu surrogate pair", "%llu surrogate pairs", info.pairs),
                          info.pairs);
  if (info.lone_halves)
    text += ", " + Format(TrCount("%llu lone surrogate half", "%llu lone surrogate halves",
                                  info.lone_halves),
                          info.lone_halves);
  if (info.odd_byte) text += std::string(", ") + Tr("an odd last byte");
  return text;
}

// "-" is tested first, so standard input is never looked up as a file of that name.
bool IsSpecial(const std::string& source) { return source == "-" || IsSpecialFile(source); }

std::string Destination(const std::string& source, const InfoPlan& plan) {
  // -i is settled before any destination is looked at, so `plan.dest` plays no part in place.
  if (plan.options.in_place)
    return IsSpecial(source) ? Tr("not a regular file: -i cannot replace it")
                             : Tr("converts in place");
  std::string dest;
  if (plan.have_dest) dest = plan.dest;
  else if (source == "-") dest = "-";
  else if (IsSpecialFile(source)) return Tr("not a regular file: name its destination with -o");
  else dest = MakeDestFileName(source);
  if (dest == "-") return Tr("converts to standard output");
  std::string text = Tr("converts to %s");
  // The name is put in by hand, so it may have any length and its own percent signs stay literal.
  // A translation lacking %s is left unchanged.
  if (const std::size_t at = text.find("%s"); at != std::string::npos)
    text.replace(at, 2, QuoteName(dest));
  return text;
}

// The conversion's own judgement: for CP932, EUC-JP and ISO-2022-JP it looks
// at the start's bytes too, which a named file gives again.
ConvertResult Check(const std::string& source, const SourceInfo& info, const SourceCheck& check) {
  const bool japanese = check.from == SourceEncoding::Cp932 || check.from == SourceEncoding::EucJp ||
                        check.from == SourceEncoding::Iso2022Jp;
  // A second look needs bytes that can be read again. What a pipe gave is gone, so standard input
  // and special files are judged by `info.kind` alone, as is everything when the check is off.
  if (japanese && check.enabled && !IsSpecial(source)) return CheckSourceFile(source, check);
  return CheckSourceText(info.kind, check);
}

// What the text is read as, when not UCS-2 or UTF-16.
std::string Reading(const SourceInfo& info, SourceEncoding from) {
  const std::optional<JapaneseEncoding> japanese = JapaneseReading(from, info.kind);
  // UCS-2 and UTF-16 sources end here, adding nothing to the verdict.
  if (!japanese) return {};
  if (*japanese == JapaneseEncoding::Iso2022Jp) return Tr(" (read as ISO-2022-JP)");
  return *japanese == JapaneseEncoding::Cp932 ? Tr(" (read as CP932)") : Tr(" (read as EUC-JP)");
}

std::string Verdict(const std::string& source, const SourceInfo& info, const InfoPlan& plan) {
  const ConvertOptions& options = plan.options;
  const ConvertResult check = Check(source, info, options.check);
  const bool utf8 = check == ConvertResult::NotUcs2 ||
                    (check == ConvertResult::NotChosenEncoding && info.kind == TextGuess::Utf8);
  // The guess rests on the source's start, so a regular file is read through before it is called
  // UTF-8. IsSpecial comes first to keep standard input and special files out of that reading.
  if (options.in_place && utf8 && (IsSpecial(source) || WholeFileIsUtf8(source)))
    return Tr("left as it is: already UTF-8 (or ASCII) text");
  // Without -i, UTF-8 text lands here too and is reported as skipped.
  if (check != ConvertResult::Done) return std::string(Tr("skipped")) + OverruleHint(check);
  return Destination(source, plan) + Reading(info, options.check.from);
}

}  // namespace

// No newline is added; the caller appends it.
std::string InfoLine(const std::string& source, const SourceInfo& info, const InfoPlan& plan) {
  return QuoteName(source) + ": " + Contents(info) + ": " + Verdict(source, info, plan);
}

}  // namespace sorane::cli
