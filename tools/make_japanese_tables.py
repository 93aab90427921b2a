#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Writes conversion/japanese_tables.cpp: the CP932 and EUC-JP-MS tables of
the decoder, read off glibc's iconv(3) code by code.

One table, compiled into the program, reads the same on Linux and Windows
(where no glibc is at hand) and costs one lookup a character.

    python3 tools/make_japanese_tables.py [conversion/japanese_tables.cpp]
"""
import ctypes
import ctypes.util
import errno
import sys

LEAD = 0xFFFF         # a single byte that begins a longer character
NONE = 0xFFFD         # no character: written as U+FFFD

libc = ctypes.CDLL(ctypes.util.find_library("c"), use_errno=True)
libc.iconv_open.restype = ctypes.c_void_p
libc.iconv_open.argtypes = [ctypes.c_char_p, ctypes.c_char_p]
libc.iconv.restype = ctypes.c_size_t
libc.iconv.argtypes = [ctypes.c_void_p] + [ctypes.c_void_p] * 4
FAILED = ctypes.c_size_t(-1).value


class Decoder:
    def __init__(self, name):
        self.cd = libc.iconv_open(b"UTF-32LE", name.encode())
        if self.cd in (None, FAILED):
            sys.exit(f"iconv cannot read {name}")
        self.out = ctypes.create_string_buffer(64)

    def __call__(self, data):
        """The characters `data` decodes to in full, or errno's name for
        why not: EILSEQ (invalid) or EINVAL (cut short)."""
        libc.iconv(self.cd, None, None, None, None)
        inb = ctypes.create_string_buffer(bytes(data), len(data))
        ip = ctypes.c_void_p(ctypes.addressof(inb))
        il = ctypes.c_size_t(len(data))
        op = ctypes.c_void_p(ctypes.addressof(self.out))
        ol = ctypes.c_size_t(64)
        r = libc.iconv(self.cd, ctypes.byref(ip), ctypes.byref(il), ctypes.byref(op),
                       ctypes.byref(ol))
        if r == FAILED:
            return errno.errorcode[ctypes.get_errno()]
        raw = self.out.raw[:64 - ol.value]
        return [int.from_bytes(raw[i:i + 4], "little") for i in range(0, len(raw), 4)]


def one(result, what):
    """The code point of a sequence that decodes to one character, else NONE."""
    if isinstance(result, str):
        return NONE
    if len(result) != 1 or result[0] > 0xFFFF or result[0] in (NONE, LEAD):
        sys.exit(f"{what}: {result} does not fit a 16-bit table")
    return result[0]


def singles(decode):
    table = []
    for b in range(256):
        r = decode([b])
        table.append(LEAD if r == "EINVAL" else one(r, f"{b:02X}"))
    return table


def check_outside(decode, leads, inside, what):
    """No pair outside the table's ranges decodes: they are all U+FFFD."""
    for lead in leads:
        for trail in range(256):
            if not inside(lead, trail) and not isinstance(decode([lead, trail]), str):
                sys.exit(f"{what}: {lead:02X} {trail:02X} decodes outside the table")


def cp932():
    decode = Decoder("CP932")
    single = singles(decode)
    leads = [b for b in range(256) if single[b] == LEAD]
    if leads != list(range(0x81, 0xA0)) + list(range(0xE0, 0xFD)):
        sys.exit(f"CP932 lead bytes not as expected: {leads}")
    double = [NONE] * (128 * 192)  # lead 80..FF, trail 40..FF
    for lead in leads:
        for trail in range(0x40, 0x100):
            double[(lead - 0x80) * 192 + trail - 0x40] = one(decode([lead, trail]),
                                                             f"{lead:02X}{trail:02X}")
    check_outside(decode, leads, lambda lead, trail: trail >= 0x40, "CP932")
    return single, double


def euc_jp_ms():
    decode = Decoder("EUC-JP-MS")
    single = singles(decode)
    leads = [b for b in range(256) if single[b] == LEAD]
    # 0xA0 begins a pair to glibc, though none decodes.
    if leads != [0x8E, 0x8F] + list(range(0xA0, 0xFF)):
        sys.exit(f"EUC-JP-MS lead bytes not as expected: {leads}")
    rows = range(0xA1, 0xFF)
    double = [one(decode([a, b]), f"{a:02X}{b:02X}") for a in rows for b in rows]
    kana = [one(decode([0x8E, b]), f"8E{b:02X}") for b in rows]
    triple = [one(decode([0x8F, a, b]), f"8F{a:02X}{b:02X}") for a in rows for b in rows]
    check_outside(decode, [b for b in leads if b != 0x8F],
                  lambda lead, trail: lead != 0xA0 and 0xA1 <= trail <= 0xFE, "EUC-JP-MS")
    # After 0x8F, 0xA1-0xFF begin a triple (0xFF one that never decodes),
    # 0x80-0xA0 end the sequence as invalid at once.
    for a in range(0x80, 0x100):
        want = "EINVAL" if a >= 0xA1 else "EILSEQ"
        if decode([0x8F, a]) != want:
            sys.exit(f"EUC-JP-MS: 8F {a:02X} is not {want}")
        for b in range(256) if a >= 0xA1 else []:
            if (a not in rows or b not in rows) and not isinstance(decode([0x8F, a, b]), str):
                sys.exit(f"EUC-JP-MS: 8F {a:02X} {b:02X} decodes outside the table")
    return single, double, kana, triple


def emit(out, name, values, comment):
    out.append(f"// {comment}")
    out.append(f"extern const std::uint16_t {name}[{len(values)}] = {{")
    for i in range(0, len(values), 12):
        out.append("    " + " ".join(f"0x{v:04X}," for v in values[i:i + 12]))
    out.append("};")
    out.append("")


def main():
    path = sys.argv[1] if len(sys.argv) > 1 else "conversion/japanese_tables.cpp"
    c_single, c_double = cp932()
    e_single, e_double, e_kana, e_triple = euc_jp_ms()
    out = [
        "// SPDX-License-Identifier: MIT",
        "// Generated by tools/make_japanese_tables.py from glibc's iconv (CP932,",
        "// EUC-JP-MS): do not edit. 0xFFFF marks a lead byte, 0xFFFD a code with",
        "// no character.",
        '#include "japanese.h"',
        "",
        "namespace sorane::detail {",
        "",
    ]
    emit(out, "kCp932Single", c_single, "CP932, one byte.")
    emit(out, "kCp932Double", c_double, "CP932, lead 0x80-0xFF by trail 0x40-0xFF.")
    emit(out, "kEucJpSingle", e_single, "EUC-JP-MS, one byte.")
    emit(out, "kEucJpDouble", e_double, "EUC-JP-MS, 0xA1-0xFE by 0xA1-0xFE.")
    emit(out, "kEucJpKana", e_kana, "EUC-JP-MS, 0x8E then 0xA1-0xFE.")
    emit(out, "kEucJpTriple", e_triple, "EUC-JP-MS, 0x8F then 0xA1-0xFE by 0xA1-0xFE.")
    out.append("}  // namespace sorane::detail")
    with open(path, "w", encoding="utf-8") as f:
        f.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
