#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Writes real sentences in many languages, taken from the translations
Debian's packages carry (msgunfmt of the .mo files under /usr/share/locale),
as "language<TAB>sentence" lines: the sample the judgement of what a file
holds is tested on (tests/data/real_sentences.txt) and measured on
(bench/text_guess_report.py, with more per language).

Usage: tools/make_real_sentences.py [--per-language N] [--locale-dir DIR] > FILE
"""
import argparse
import glob
import hashlib
import os
import re
import subprocess
import sys


def messages(mo):
    """The translated strings of one catalogue, one line each."""
    try:
        po = subprocess.run(["msgunfmt", "--no-wrap", mo], capture_output=True, check=True,
                            timeout=60).stdout.decode("utf-8", "replace")
    except (subprocess.SubprocessError, OSError):
        return []
    found = []
    for m in re.finditer(r'^msgstr(?:\[0\])? "(.*)"$', po, re.M):
        text = m.group(1).encode().decode("unicode_escape", "replace")
        try:
            text = text.encode("latin-1").decode("utf-8")
        except (UnicodeEncodeError, UnicodeDecodeError):
            continue
        found.append(text)
    return found


def usable(text):
    # Plain sentences: no format directives, markup or line breaks, and more
    # than a word, so that the script of the language shows.
    if not 24 <= len(text) <= 160 or any(c in text for c in "%\\<>{}\t\n\r$_|"):
        return False
    if "\ufffd" in text or any(ord(c) < 0x20 or 0xD800 <= ord(c) <= 0xDFFF or ord(c) > 0xFFFF
                               for c in text):
        return False
    letters = sum(c.isalpha() for c in text)
    return letters * 2 >= len(text)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--per-language", type=int, default=3)
    parser.add_argument("--locale-dir", default="/usr/share/locale")
    args = parser.parse_args()
    for lang in sorted(os.listdir(args.locale_dir)):
        mos = sorted(glob.glob(os.path.join(args.locale_dir, lang, "LC_MESSAGES", "*.mo")))
        if not mos or lang.startswith("en"):
            continue
        # The largest catalogues first: the most complete translations.
        mos.sort(key=lambda p: -os.path.getsize(p))
        chosen = {}
        for mo in mos[:6]:
            for text in messages(mo):
                if usable(text):
                    chosen.setdefault(text, hashlib.sha1(text.encode()).hexdigest())
        # The sentences with the most letters beyond ASCII, in a fixed order.
        ranked = sorted(chosen, key=lambda t: (-min(sum(ord(c) > 0x7F for c in t), 40), chosen[t]))
        for text in ranked[:args.per_language]:
            sys.stdout.write(f"{lang}\t{text}\n")


if __name__ == "__main__":
    main()
