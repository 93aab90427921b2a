#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Writes conversion/japanese_tables.cpp: the CP932, EUC-JP and ISO-2022-JP
tables of the decoder, read off glibc's iconv(3) code by code.

Where the tables part from glibc, and why:
- CP932 0x80 is U+0080, as Windows and the WHATWG Encoding Standard read it
  (glibc has no character there).
- EUC-JP 0xF9A1-0xFCFE (JIS rows 89-92) are the NEC-selected IBM extension
  kanji (髙 at FC E2, 﨑, 德, ...), as the WHATWG index jis0208 has them and
  as browsers, mail programs and .NET's code page 51932 write them; glibc's
  EUC-JP-MS has private-use characters there. The WHATWG index for these
  rows is CP932's 0xED40-0xEEFC (the same rows in Shift_JIS terms), so they
  are read off glibc's CP932 there.
- ISO-2022-JP: JIS X 0208 (ESC $ B, ESC $ @) as glibc's ISO-2022-JP reads
  it; the codes it turns down that Windows' CP50221 writes (NEC row 13, the
  rows above) as our EUC-JP reads the same code. JIS X 0212 (ESC $ ( D) as
  glibc's ISO-2022-JP-2 reads it (its ISO-2022-JP knows no such escape),
  the rest as our EUC-JP's 0x8F. Half-width kana (ESC ( I, as CP50221
  writes them) as ISO-2022-JP-2 reads them.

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
    if single[0x80] != NONE:
        sys.exit("CP932 0x80 is a character to glibc now")
    single[0x80] = 0x0080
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
    # Rows 89-92 from CP932's 0xED40-0xEEFC: JIS row r, cell c is Shift_JIS
    # lead 0xC1 + (r - 1) / 2, trail c + 0x3F (+1 past 0x7E) in odd rows,
    # c + 0x9E in even ones.
    ibm = Decoder("CP932")
    for row in range(89, 93):
        for cell in range(1, 95):
            lead = 0xC1 + (row - 1) // 2
            trail = cell + 0x9E if row % 2 == 0 else cell + 0x3F + (cell + 0x3F >= 0x7F)
            double[(row - 1) * 94 + cell - 1] = one(ibm([lead, trail]), f"{lead:02X}{trail:02X}")
    nec_ibm = sum(double[i] != NONE for i in range(88 * 94, 92 * 94))
    known = {(0xFC, 0xE2): 0x9AD9, (0xF9, 0xF5): 0xFA11, (0xF9, 0xFE): 0x5FB7,
             (0xF9, 0xA1): 0x7E8A}  # 髙 﨑 德 纊
    if nec_ibm != 374 or any(double[(a - 0xA1) * 94 + b - 0xA1] != u for (a, b), u in known.items()):
        sys.exit(f"EUC-JP rows 89-92 not the NEC-selected IBM extensions ({nec_ibm} codes)")
    return single, double, kana, triple


def iso_2022_jp(euc_double, euc_triple):
    jis = Decoder("ISO-2022-JP")
    jis2 = Decoder("ISO-2022-JP-2")
    rows = range(0x21, 0x7F)
    x0208, x0212 = [], []
    for a in rows:
        for b in rows:
            at = (a - 0x21) * 94 + b - 0x21
            new, old = jis(b"\x1b$B" + bytes([a, b])), jis(b"\x1b$@" + bytes([a, b]))
            if new != old:
                sys.exit(f"ISO-2022-JP: {a:02X}{b:02X} differs after ESC $ @ and ESC $ B")
            x0208.append(euc_double[at] if isinstance(new, str) else one(new, f"{a:02X}{b:02X}"))
            r = jis2(b"\x1b$(D" + bytes([a, b]))
            x0212.append(euc_triple[at] if isinstance(r, str) else one(r, f"D {a:02X}{b:02X}"))
    kana = [one(jis2(b"\x1b(I" + bytes([b])), f"I {b:02X}") for b in range(0x21, 0x60)]
    if kana != list(range(0xFF61, 0xFFA0)):
        sys.exit("ISO-2022-JP-2's half-width kana are not U+FF61-U+FF9F")
    return x0208, x0212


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
    j_x0208, j_x0212 = iso_2022_jp(e_double, e_triple)
    out = [
        "// SPDX-License-Identifier: MIT",
        "// Generated by tools/make_japanese_tables.py from glibc's iconv (CP932,",
        "// EUC-JP-MS, ISO-2022-JP), with the changes it names: do not edit.",
        "// 0xFFFF marks a lead byte, 0xFFFD a code with no character.",
        '#include "japanese.h"',
        "",
        "namespace sorane::detail {",
        "",
    ]
    emit(out, "kCp932Single", c_single, "CP932, one byte (0x80 as U+0080).")
    emit(out, "kCp932Double", c_double, "CP932, lead 0x80-0xFF by trail 0x40-0xFF.")
    emit(out, "kEucJpSingle", e_single, "EUC-JP-MS, one byte.")
    emit(out, "kEucJpDouble", e_double,
         "EUC-JP-MS, 0xA1-0xFE by 0xA1-0xFE (0xF9-0xFC: CP932's 0xED40-0xEEFC).")
    emit(out, "kEucJpKana", e_kana, "EUC-JP-MS, 0x8E then 0xA1-0xFE.")
    emit(out, "kEucJpTriple", e_triple, "EUC-JP-MS, 0x8F then 0xA1-0xFE by 0xA1-0xFE.")
    emit(out, "kIso2022JpX0208", j_x0208, "ISO-2022-JP, JIS X 0208: 0x21-0x7E by 0x21-0x7E.")
    emit(out, "kIso2022JpX0212", j_x0212, "ISO-2022-JP, JIS X 0212: 0x21-0x7E by 0x21-0x7E.")
    out.append("}  // namespace sorane::detail")
    with open(path, "w", encoding="utf-8") as f:
        f.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
