#!/usr/bin/python3
"""ミュポ asset generator: makes every picture and sound the game reads.

    /usr/bin/python3 assets/generate.py [outdir]

writes images/ and sounds/ under outdir (default: the repository root).
Sources, all in assets/:
  palette.txt          the named colours every picture uses
  grids/*.txt          hand-drawn pixel grids (sprites, buildings, grass, digits)
  scenery/*.py         procedural pictures; their numbers are at the top
  sound/effects.py     synthesised effects; numbers at the top
  sound/music.py       renders music/bgm.abc (abc2midi + fluidsynth + sox)
The output is the same pixels and samples on every run."""

import os
import sys
import time

sys.dont_write_bytecode = True   # keep assets/ free of __pycache__
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import numpy as np  # noqa: E402

import common  # noqa: E402
from scenery import cloud, kusa, mountains, sky, tanbo, testcard, town, wind  # noqa: E402
from sound import effects, music  # noqa: E402

SPRITES = {
    # output name: (grid file, number of cells, rim light)
    "pigeon": ("pigeon.txt", 4, "pigeon"),
    "crow": ("crow.txt", 4, None),
}

# Rim light: light from above catches the pixels just inside the outline
# along the top of the silhouette, so the bird reads on dark hills and the
# deep sky, where its dark outline melts into the backdrop. Only the listed
# plumage colours are lit (not the eye, beak, feet or neck sheen).
RIMS = {
    "pigeon": ("pig_rim", ["pig_dark", "pig_bar", "pig_body", "pig_light", "pig_pale"]),
}


def rim_light(pal, img, rim):
    colour, plumage = rim
    lit = np.array(pal[colour], np.uint8)
    keys = {pal[n] for n in plumage}
    solid = img[..., 3] > 0
    clear = ~solid
    outer = solid.copy()
    outer[:] = False
    # the outline: solid pixels with a clear pixel beside them
    for dy, dx in ((-1, 0), (1, 0), (0, -1), (0, 1)):
        outer |= solid & np.roll(clear, (dy, dx), axis=(0, 1))
    out = img.copy()
    h, w = solid.shape
    for y in range(1, h):
        for x in range(1, w - 1):
            # lit from above: the outline pixel straight above (or above and
            # to one side) faces the open sky
            if not solid[y, x] or outer[y, x] or tuple(img[y, x]) not in keys:
                continue
            if any(outer[y - 1, x + d] and clear[y - 2, x + d] for d in (-1, 0, 1) if y >= 2):
                out[y, x] = lit
    return out


def sprite_strip(pal, grid, cells, rim=None):
    loaded, _ = common.load_grid_file(os.path.join(HERE, "grids", grid), pal)
    keys = sorted(k for k, _ in loaded)
    if keys != list(range(1, cells + 1)):
        raise ValueError(f"{grid}: cells {keys}, want 1..{cells}")
    if rim:
        loaded = [(k, rim_light(pal, img, RIMS[rim])) for k, img in loaded]
    return common.strip_of(loaded)


def make_images(pal):
    out = {}
    for name, (grid, cells, rim) in SPRITES.items():
        out[f"game/{name}.png"] = sprite_strip(pal, grid, cells, rim)
    out["game/wind.png"] = wind.make(pal)
    out["background/sky.png"] = sky.make(pal)
    out["background/cloud.png"] = cloud.make(pal)
    for name, img in mountains.make(pal).items():
        out[f"background/{name}.png"] = img
    for name, img in town.make(pal).items():
        out[f"background/{name}.png"] = img
    for name, img in tanbo.make(pal).items():
        out[f"background/{name}.png"] = img
    out["background/kusa.png"] = kusa.make(pal)
    out["test.png"] = testcard.make(pal)
    return out


def make_sounds():
    """file name -> (samples, sample rate)"""
    out = {f"{name}.wav": (samples, effects.RATE) for name, samples in effects.make().items()}
    out["bgm.wav"] = (music.make(), music.RATE)
    return out


def main(argv):
    outdir = os.path.abspath(argv[1]) if len(argv) > 1 else os.path.dirname(HERE)
    started = time.time()
    pal = common.load_palette()
    for rel, img in make_images(pal).items():
        path = os.path.join(outdir, "images", rel)
        common.save_png(img, path)
        print(f"images/{rel}  {img.shape[1]}x{img.shape[0]}")
    for rel, (samples, rate) in make_sounds().items():
        path = os.path.join(outdir, "sounds", rel)
        common.save_wav(samples, path, rate)
        channels = 1 if samples.ndim == 1 else samples.shape[1]
        print(f"sounds/{rel}  {len(samples) / rate:.2f} s, {channels} ch, {rate} Hz")
    print(f"done in {time.time() - started:.1f} s -> {outdir}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
