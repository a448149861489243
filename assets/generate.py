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

import common  # noqa: E402
from scenery import cloud, kusa, mountains, sky, tanbo, testcard, town, wind  # noqa: E402
from sound import effects, music  # noqa: E402

SPRITES = {
    # output name: (grid file, number of cells)
    "pigeon": ("pigeon.txt", 4),
    "crow": ("crow.txt", 4),
}


def sprite_strip(pal, grid, cells):
    loaded, _ = common.load_grid_file(os.path.join(HERE, "grids", grid), pal)
    keys = sorted(k for k, _ in loaded)
    if keys != list(range(1, cells + 1)):
        raise ValueError(f"{grid}: cells {keys}, want 1..{cells}")
    return common.strip_of(loaded)


def make_images(pal):
    out = {}
    for name, (grid, cells) in SPRITES.items():
        out[f"game/{name}.png"] = sprite_strip(pal, grid, cells)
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
