#!/usr/bin/env python3
"""Draws Sorane's icon (a page under a blue sky, with a red arrow) in the 16
standard colours, at 32 x 32 and 16 x 16, and writes sorane.ico (both sizes),
sorane-32.png and sorane-16.png. Run it again after a change;
its outputs are committed."""
import struct
import zlib

PALETTE = [  # the 16 standard colours
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0), (0, 0, 128), (128, 0, 128),
    (0, 128, 128), (192, 192, 192), (128, 128, 128), (255, 0, 0), (0, 255, 0),
    (255, 255, 0), (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255)]
BLACK, NAVY, SILVER, GRAY, RED, YELLOW, BLUE, CYAN, WHITE = 0, 4, 7, 8, 9, 11, 12, 14, 15


def draw(n):
    """Returns n rows of n palette indices, None for transparent."""
    s = n / 32.0
    px = [[None] * n for _ in range(n)]

    def fill(x0, y0, x1, y1, c):
        for y in range(int(y0 * s), int(y1 * s)):
            for x in range(int(x0 * s), int(x1 * s)):
                px[y][x] = c

    def disc(cx, cy, r, c):
        for y in range(n):
            for x in range(n):
                if (x + 0.5 - cx * s) ** 2 + (y + 0.5 - cy * s) ** 2 <= (r * s) ** 2:
                    px[y][x] = c

    # the page, with a folded corner
    fill(4, 1, 28, 31, WHITE)
    for y in range(int(1 * s), int(31 * s)):
        px[y][int(4 * s)] = BLACK
        px[y][int(28 * s) - 1] = BLACK
    for x in range(int(4 * s), int(28 * s)):
        px[int(1 * s)][x] = BLACK
        px[int(31 * s) - 1][x] = BLACK
    fold = int(6 * s)
    for i in range(fold):
        for j in range(fold - i):
            px[int(1 * s) + i][int(28 * s) - 1 - j] = None
        px[int(1 * s) + i][int(28 * s) - 1 - (fold - i)] = BLACK
    for x in range(int(28 * s) - fold, int(28 * s)):
        px[int(1 * s) + fold][x] = BLACK  # the fold's lower edge
    # the sky, the sun and a cloud
    fill(6, 3, 21, 15, CYAN)
    fill(6, 3, 21, 5, BLUE)
    disc(17, 8, 2.5, YELLOW)
    disc(10, 12, 2.6, WHITE)
    disc(13.5, 11.5, 3, WHITE)
    fill(8, 12, 17, 15, WHITE)
    # lines of text and the arrow into UTF-8
    for y in (18, 22, 26):
        fill(7, y, 16 if y != 22 else 13, y + 2 if n >= 32 else y + 1.5, NAVY)
    fill(17, 21, 22, 24, RED)
    for i in range(5):
        fill(22 + i, 18 + i, 23 + i, 27 - i, RED)
    return px


def png(px, path):
    n = len(px)
    raw = b""
    for row in px:
        raw += b"\0" + b"".join(
            bytes((0, 0, 0, 0)) if c is None else bytes(PALETTE[c] + (255,)) for c in row)
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(
            ">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", n, n, 8, 6, 0, 0, 0))
                + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def ico_image(px):
    n = len(px)
    header = struct.pack("<IiiHHIIiiII", 40, n, 2 * n, 1, 4, 0, 0, 0, 0, 16, 0)
    palette = b"".join(bytes((b, g, r, 0)) for r, g, b in PALETTE)
    xor = b""
    for row in reversed(px):
        nibbles = [0 if c is None else c for c in row]
        line = bytes(nibbles[i] << 4 | nibbles[i + 1] for i in range(0, n, 2))
        xor += line + b"\0" * (-len(line) % 4)
    mask = b""
    for row in reversed(px):
        bits = 0
        line = b""
        for i, c in enumerate(row):
            bits = bits << 1 | (c is None)
            if i % 8 == 7:
                line += bytes((bits,))
                bits = 0
        mask += line + b"\0" * (-len(line) % 4)
    return header + palette + xor + mask


def ico(images, path):
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    blobs = []
    for px in images:
        blob = ico_image(px)
        n = len(px)
        out += struct.pack("<BBBBHHII", n, n, 16, 0, 1, 4, len(blob), offset)
        offset += len(blob)
        blobs.append(blob)
    with open(path, "wb") as f:
        f.write(out + b"".join(blobs))


if __name__ == "__main__":
    big, small = draw(32), draw(16)
    ico([big, small], "sorane.ico")
    png(big, "sorane-32.png")
    png(small, "sorane-16.png")
