#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Measures the judgement of what a file holds on real text: sentences in
about 150 languages (tools/make_real_sentences.py: msgunfmt of the .mo files
under /usr/share/locale, or a file of them), at several lengths and with each
kind of line end, encoded into every legacy encoding that holds them and into
UCS-2 of both orders with and without a mark; beside ICU's charset detector
when sorane-guess-report was built with ICU.

A miss is a UCS-2 form not read as UCS-2 in its order; a false UCS-2 is an
8-bit (or UTF-8) form read as UCS-2; "maybe" is the outcome that asks.

Usage: bench/text_guess_report.py [--build build] [--sentences FILE] [--per-language N]
"""
import argparse
import collections
import os
import struct
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)

# Python's codec name, and the name the report gives it.
LEGACY = [
    "big5", "big5hkscs", "gbk", "gb2312", "gb18030", "euc_kr", "cp949", "johab",
    "shift_jis", "cp932", "euc_jp", "iso2022_jp",
    "koi8_r", "koi8_u", "cp855", "cp866", "mac_roman", "mac_cyrillic", "mac_greek",
    "mac_latin2", "mac_turkish", "mac_iceland", "tis_620", "cp874", "cp437", "cp850",
] + [f"iso8859_{n}" for n in (1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 14, 15, 16)] + [
    f"cp{n}" for n in range(1250, 1259)]
JAPANESE = {"shift_jis": "Shift_JIS", "cp932": "Shift_JIS", "euc_jp": "EUC-JP",
            "iso2022_jp": "ISO-2022-JP"}


def sentences(args):
    if args.sentences:
        path = args.sentences
        with open(path, encoding="utf-8") as f:
            lines = f.read().splitlines()
    else:
        lines = subprocess.run([sys.executable, os.path.join(ROOT, "tools", "make_real_sentences.py"),
                                "--per-language", str(args.per_language)], capture_output=True,
                               check=True, text=True).stdout.splitlines()
    by_language = collections.OrderedDict()
    for line in lines:
        lang, _, text = line.partition("\t")
        by_language.setdefault(lang, []).append(text)
    return by_language


def texts(lines):
    """The texts of one language: a few characters, one line, three, all."""
    yield "short", lines[0][:6]
    yield "line", lines[0]
    for name, end in (("LF", "\n"), ("CRLF", "\r\n"), ("CR", "\r")):
        yield "line+" + name, lines[0] + end
        yield "3 lines " + name, end.join(lines[:3]) + end
        yield "all " + name, end.join(lines * max(1, 2000 // max(1, len(end.join(lines))))) + end


def samples(by_language):
    for lang, lines in by_language.items():
        for length, text in texts(lines):
            if any(ord(c) > 0xFFFF for c in text):
                continue
            base = f"{lang}|{length}"
            yield base + "|UCS-2LE", "ucs2", "UCS-2LE", text.encode("utf-16-le")
            yield base + "|UCS-2BE", "ucs2", "UCS-2BE", text.encode("utf-16-be")
            yield base + "|UCS-2LE mark", "ucs2", "UCS-2LE", b"\xff\xfe" + text.encode("utf-16-le")
            yield base + "|UCS-2BE mark", "ucs2", "UCS-2LE", b"\xfe\xff" + text.encode("utf-16-be")
            yield base + "|UTF-8", "utf8", "UTF-8", text.encode("utf-8")
            for codec in LEGACY:
                try:
                    data = text.encode(codec)
                except UnicodeError:
                    continue
                if all(b < 0x80 for b in data) and codec != "iso2022_jp":
                    continue  # ASCII: the UTF-8 form says it
                if codec == "iso2022_jp" and b"\x1b" not in data:
                    continue
                named = JAPANESE.get(codec) if lang == "ja" else None
                if codec not in JAPANESE:
                    named = "not Japanese"
                yield f"{base}|{codec}", "8bit", named, data


def found_files(top, limit=2000):
    """8-bit text files as programs install them: not UTF-8, no zero byte,
    mostly printable, under 1 MB."""
    for root, dirs, files in os.walk(top):
        dirs.sort()
        for name in sorted(files):
            path = os.path.join(root, name)
            try:
                if os.path.islink(path) or not 16 <= os.path.getsize(path) <= 1 << 20:
                    continue
                with open(path, "rb") as f:
                    data = f.read()
            except OSError:
                continue
            if b"\0" in data or data[:2] in (b"\xff\xfe", b"\xfe\xff"):
                continue
            try:
                data.decode("utf-8")
                continue
            except UnicodeDecodeError:
                pass
            printable = sum(32 <= b < 127 or b in (9, 10, 13) or b >= 0x80 for b in data)
            if printable < len(data) * 0.98 or not any(b >= 0x80 for b in data):
                continue
            yield path, data
            limit -= 1
            if limit == 0:
                return


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default="build")
    parser.add_argument("--sentences", help="language<TAB>sentence lines (default: from /usr/share/locale)")
    parser.add_argument("--per-language", type=int, default=6)
    parser.add_argument("--list", action="store_true", help="list every misjudgement")
    parser.add_argument("--files-under", metavar="DIR",
                        help="also the 8-bit text files found there (say /usr/share)")
    args = parser.parse_args()
    tool = os.path.join(args.build, "sorane-guess-report")
    if not os.path.exists(tool):
        tool = os.path.join(args.build, "bench", "sorane-guess-report")
    all_samples = list(samples(sentences(args)))
    if args.files_under:
        all_samples += [(f"{path}|installed 8-bit file", "8bit", None, data)
                        for path, data in found_files(args.files_under)]
    stream = bytearray()
    for name, _, _, data in all_samples:
        for chunk in (name.encode(), data):
            stream += struct.pack("<I", len(chunk)) + chunk
    out = subprocess.run([tool], input=bytes(stream), capture_output=True, check=True).stdout
    results = [line.split("\t") for line in out.decode().splitlines()]
    icu_built = any(r[2] != "-" for r in results)

    rows = collections.OrderedDict()  # form -> counters
    wrong = []
    for (name, kind, expected, _), (_, guess, icu) in zip(all_samples, results):
        form = name.rsplit("|", 1)[1]
        row = rows.setdefault(form, collections.Counter())
        row["files"] += 1
        icu_ucs2 = icu.startswith("UTF-16")
        if kind == "ucs2":
            ok = guess == expected
            row["sorane wrong"] += not ok and guess != "maybe-UCS-2"
            row["sorane maybe"] += guess == "maybe-UCS-2"
            row["icu wrong"] += not icu_ucs2
        else:
            ucs2 = guess in ("UCS-2LE", "UCS-2BE")
            if expected == "not Japanese":
                misnamed = guess in JAPANESE.values()
            else:
                misnamed = expected is not None and guess != expected
            ok = not ucs2 and guess != "maybe-UCS-2" and not misnamed
            row["sorane wrong"] += ucs2 or misnamed
            row["sorane misnamed"] += misnamed and not ucs2
            row["sorane maybe"] += guess == "maybe-UCS-2"
            row["icu wrong"] += icu_ucs2
        if not ok:
            wrong.append(f"{name}\t{guess}\t{icu}")

    languages = set(n.split("|")[0] for n, *_ in all_samples if not n.endswith("|installed 8-bit file"))
    print(f"{len(all_samples)} samples, of {len(languages)} languages"
          + ("" if icu_built else "; ICU's detector not built in (no ICU found): its column is empty"))
    print()
    print("| form | files | Sorane wrong | of them named wrong | Sorane asks | ICU wrong |")
    print("|---|---:|---:|---:|---:|---:|")
    total = collections.Counter()
    for form, row in rows.items():
        total.update(row)
        print(f"| {form} | {row['files']} | {row['sorane wrong']} | {row['sorane misnamed']} | {row['sorane maybe']} | "
              f"{row['icu wrong'] if icu_built else '-'} |")
    print(f"| all | {total['files']} | {total['sorane wrong']} | {total['sorane misnamed']} | {total['sorane maybe']} | "
          f"{total['icu wrong'] if icu_built else '-'} |")
    print()
    print("Wrong for UCS-2 forms: not read as UCS-2 in their order; for the others: read as UCS-2,")
    print("Japanese text not named, or other encodings named Japanese. ICU wrong: UTF-16 said of an")
    print("8-bit form, or not said of a UCS-2 one.")
    if args.list:
        print()
        print("\n".join(wrong))


if __name__ == "__main__":
    main()
