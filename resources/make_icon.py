#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Draws Sorane's icon (a page under a blue sky, with a red arrow) pixel by
pixel in the 16 standard colours, at 32 x 32 and 16 x 16, and writes
sorane.ico (both sizes), sorane-32.png and sorane-16.png with Pillow
(python3-pil). Larger sizes come from sorane.svg, which follows the same
design. Run it again after a change; its outputs are committed."""
from PIL import Image

PALETTE = [  # the 16 standard colours
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0), (0, 0, 128), (128, 0, 128),
    (0, 128, 128), (192, 192, 192), (128, 128, 128), (255, 0, 0), (0, 255, 0),
    (255, 255, 0), (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255)]
BLACK, NAVY, SILVER, GRAY, RED, YELLOW, BLUE, CYAN, WHITE = 0, 4, 7, 8, 9, 11, 12, 14, 15
TRANSPARENT = 16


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


def image(px):
    """A palette image: the 16 colours, and one more index for transparency."""
    n = len(px)
    im = Image.new("P", (n, n), TRANSPARENT)
    im.putpalette([v for rgb in PALETTE + [(0, 0, 0)] for v in rgb])
    im.putdata([TRANSPARENT if c is None else c for row in px for c in row])
    im.info["transparency"] = TRANSPARENT
    return im


if __name__ == "__main__":
    big, small = image(draw(32)), image(draw(16))
    big.save("sorane-32.png", optimize=True)
    small.save("sorane-16.png", optimize=True)
    # Palette PNGs inside the .ico, transparency and all.
    big.save("sorane.ico", sizes=[(32, 32), (16, 16)], append_images=[small])
