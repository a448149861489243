#!/usr/bin/python3
"""Draws the hicolor application icons from the game's own pixel art.

    /usr/bin/python3 packaging/make_icons.py <pigeon.png> <icon16.txt> <out-dir>

writes <out-dir>/<n>x<n>/apps/myupo.png for n = 16, 32, 64, 128, 256. The
32 px icon is the gliding frame of the pigeon strip; 64, 128 and 256 px are
that frame at 2×, 4× and 8× with every pixel kept sharp. 16 px would be a
half scale, which blurs pixel art, so it comes from a hand-drawn grid."""

import os
import sys

from PIL import Image

FRAME = 32
GLIDE_FRAME = 1  # wings level: reads best as a small picture
SIZES = (16, 32, 64, 128, 256)


def ReadGrid(path):
    """The palette lines ("c r g b"), a line of dashes, then the rows."""
    palette = {".": (0, 0, 0, 0)}
    rows = []
    seenRule = False
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if line.startswith("#") or not line:
                continue
            if not seenRule:
                if set(line) == {"-"}:
                    seenRule = True
                    continue
                key, r, g, b = line.split()
                palette[key] = (int(r), int(g), int(b), 255)
            else:
                rows.append(line)
    if len(rows) != 16 or any(len(row) != 16 for row in rows):
        raise ValueError(f"{path}: the grid must be 16 rows of 16 characters")
    image = Image.new("RGBA", (16, 16))
    for y, row in enumerate(rows):
        for x, key in enumerate(row):
            if key not in palette:
                raise ValueError(f"{path}: row {y + 1} uses '{key}', which has no colour")
            image.putpixel((x, y), palette[key])
    return image


def Icons(strip, small):
    frame = strip.crop((GLIDE_FRAME * FRAME, 0, (GLIDE_FRAME + 1) * FRAME, FRAME))
    icons = {16: small}
    for size in SIZES[1:]:
        icons[size] = frame.resize((size, size), Image.NEAREST)
    return icons


def main():
    if len(sys.argv) != 4:
        print(__doc__.strip().splitlines()[2].strip(), file=sys.stderr)
        return 2
    strip = Image.open(sys.argv[1]).convert("RGBA")
    if strip.size[1] != FRAME or strip.size[0] < (GLIDE_FRAME + 1) * FRAME:
        print(f"{sys.argv[1]}: expected a strip of {FRAME} px frames, got {strip.size}", file=sys.stderr)
        return 1
    small = ReadGrid(sys.argv[2])
    for size, image in Icons(strip, small).items():
        folder = os.path.join(sys.argv[3], f"{size}x{size}", "apps")
        os.makedirs(folder, exist_ok=True)
        image.save(os.path.join(folder, "myupo.png"), optimize=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
