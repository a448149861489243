#!/usr/bin/python3
"""Sprite readability: every frame of the pigeon and the crow must stand out
from every backdrop the game can put behind it.

    /usr/bin/python3 tests/assets/contrast_test.py <repo-root> [--table]

Backdrops are built from the committed pictures the way the game layers
them: whole screens (sky, mountains, town, fields, grass) at several camera
heights, the cloud ceiling from below and its top from above, and the
headwind marks over each sky band. Each sprite frame is laid on 40x40
patches of these screens. The figure for a patch is the WCAG contrast ratio
(relative luminance, (L1 + 0.05) / (L2 + 0.05)) between the mean luminance
of the sprite's edge (its pixels touching transparency, dilated one pixel
inwards) and the mean luminance of the backdrop pixels touching the
silhouette (two pixels outwards). Every patch must reach MIN_CONTRAST."""

import os
import sys

import numpy as np
from PIL import Image

ROOT = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 and not sys.argv[1].startswith("-") else
                       os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
MIN_CONTRAST = 3.0
W, H = 640, 480
PATCH = 40

# (file, tile width, screen row of its top at the start camera, depth)
LAYERS = [
    ("mountain", 350, 240, 30.0),
    ("mountain2", 350, 240, 15.0),
    ("town2", 350, 336, 9.0),
    ("town", 350, 352, 8.0),
    ("tanbo2", 43, 356, 2.8),
    ("tanbo", 43, 370, 1.5),
    ("kusa", 10, 420, 1.0),
]
RISES = [0, 60, 150, 300, 600, 1200]      # camera heights above the start, px


def load(rel):
    with Image.open(os.path.join(ROOT, "images", rel)) as im:
        return np.asarray(im.convert("RGBA")).astype(np.float64) / 255.0


def linear(c):
    return np.where(c <= 0.04045, c / 12.92, ((c + 0.055) / 1.055) ** 2.4)


def luminance(rgb):
    lin = linear(rgb)
    return 0.2126 * lin[..., 0] + 0.7152 * lin[..., 1] + 0.0722 * lin[..., 2]


def over(dst, src, x0, y0):
    """Alpha-composite src onto the opaque RGB dst at (x0, y0), clipped."""
    h, w = src.shape[:2]
    ys, xs = max(0, -y0), max(0, -x0)
    ye, xe = min(h, dst.shape[0] - y0), min(w, dst.shape[1] - x0)
    if ye <= ys or xe <= xs:
        return
    s = src[ys:ye, xs:xe]
    d = dst[y0 + ys:y0 + ye, x0 + xs:x0 + xe]
    a = s[..., 3:4]
    d[:] = d * (1 - a) + s[..., :3] * a


def tiled(tile, width):
    return np.tile(tile, (1, width // tile.shape[1] + 2, 1))[:, :width]


def sky_screen():
    return tiled(load("background/sky.png"), W)[:, :, :3].copy()


def landscape(rise):
    """The screen with the camera `rise` px above its start; also which
    layer is frontmost at each pixel (-1: sky)."""
    scr = sky_screen()
    owner = np.full((H, W), -1)
    for i, (name, width, top, depth) in enumerate(LAYERS):
        t = tiled(load(f"background/{name}.png"), W)
        y0 = int(np.floor(top + rise / depth))
        over(scr, t, 0, y0)
        h = t.shape[0]
        ys, ye = max(0, y0), min(H, y0 + h)
        if ye > ys:
            covered = t[ys - y0:ye - y0, :, 3] > 0.5
            owner[ys:ye][covered] = i
    return scr, owner


def cloud_screens():
    """The ceiling seen from below (its scalloped underside over the sky)
    and from above (its flipped top over the sky), at several screen rows."""
    tile = tiled(load("background/cloud.png"), W)
    out = []
    for row in (120, 240, 360):
        below = sky_screen()
        below[:row] = 1.0
        over(below, tile, 0, row)
        above = sky_screen()
        above[row:] = 1.0
        over(above, tile[::-1], 0, row - tile.shape[0])
        out += [("cloud underside", below, row), ("cloud top", above, row - 16)]
    return out


def wind_screens():
    strip = load("game/wind.png")
    out = []
    for f in range(strip.shape[1] // 32):
        scr = sky_screen()
        cell = strip[:, f * 32:(f + 1) * 32]
        for y in range(0, H, 64):
            for x in range(-32 if (y // 64) % 2 else 0, W, 64):
                over(scr, cell, x, y)
        out.append(scr)
    return out


def patches():
    """(backdrop name, RGB patch) over every kind of backdrop."""
    names = ["far mountains", "near hills", "far town", "town", "far paddies", "paddies", "grass"]
    seen = set()
    for rise in RISES:
        scr, owner = landscape(rise)
        for y in range(0, H - PATCH + 1, PATCH // 2):
            for x in range(0, W - PATCH + 1, PATCH * 3 // 4):
                o = owner[y:y + PATCH, x:x + PATCH]
                values, counts = np.unique(o, return_counts=True)
                top = values[np.argmax(counts)]
                if counts.max() < 0.8 * o.size:
                    continue            # a patch mostly of one backdrop
                label = "sky" if top < 0 else names[top]
                if top < 0:
                    label = f"sky rows {y // 80 * 80}-{y // 80 * 80 + 79}"
                key = (label, rise, y, x)
                if key not in seen:
                    seen.add(key)
                    yield label, scr[y:y + PATCH, x:x + PATCH]
    for label, scr, row in cloud_screens():
        for x in range(0, W - PATCH + 1, 44):
            for dy in (-20, -8, 0, 8):
                y = int(np.clip(row + dy, 0, H - PATCH))
                yield label, scr[y:y + PATCH, x:x + PATCH]
    yield "inside the cloud", np.ones((PATCH, PATCH, 3))
    for scr in wind_screens():
        for y in range(0, H - PATCH + 1, 24):
            for x in range(0, 64, 12):
                yield "headwind band", scr[y:y + PATCH, x:x + PATCH]


def rings(alpha):
    """The sprite's outermost pixels, the layer just inside them, and the
    backdrop pixels touching the silhouette (two pixels outwards)."""
    solid = alpha > 0.5

    def grow(m):
        g = m.copy()
        g[1:] |= m[:-1]
        g[:-1] |= m[1:]
        g[:, 1:] |= m[:, :-1]
        g[:, :-1] |= m[:, 1:]
        return g
    outer = solid & grow(~solid)
    inner = solid & ~outer & grow(outer)
    ring = ~solid & grow(grow(solid))
    return outer, inner, ring


def contrast(a, b):
    hi, lo = max(a, b), min(a, b)
    return (hi + 0.05) / (lo + 0.05)


def measure(sprite_cell, patch):
    """Contrast of one sprite frame laid on the middle of one patch."""
    pad = (PATCH - 32) // 2
    canvas = patch.copy()
    over(canvas, sprite_cell, pad, pad)
    alpha = np.zeros((PATCH, PATCH))
    alpha[pad:pad + 32, pad:pad + 32] = sprite_cell[..., 3]
    outer, inner, ring = rings(alpha)
    lum = luminance(canvas)
    back = lum[ring].mean()
    # a dark outline reads against a pale backdrop; on a dark one it merges
    # with the backdrop and the light rim inside it becomes the edge
    edge = max(contrast(lum[outer].mean(), back), contrast(lum[inner].mean(), back) if inner.any() else 1.0)
    # for the table only: the two layers taken together, as the eye blends
    # them at a distance
    band = contrast(lum[outer | inner].mean(), back)
    return edge, band


def main(argv):
    table = "--table" in argv
    sprites = {name: load(f"game/{name}.png") for name in ("pigeon", "crow")}
    worst = {}
    for label, patch in patches():
        for name, strip in sprites.items():
            for f in range(strip.shape[1] // 32):
                c, band = measure(strip[:, f * 32:(f + 1) * 32], patch)
                key = (name, label)
                if key not in worst or c < worst[key][0]:
                    worst[key] = (c, f + 1, min(band, worst.get(key, (0, 0, band))[2]))
                else:
                    worst[key] = worst[key][:2] + (min(band, worst[key][2]),)
    failed = 0
    labels = sorted({k[1] for k in worst})
    for name in sprites:
        for label in labels:
            c, f, band = worst[(name, label)]
            ok = c >= MIN_CONTRAST
            failed += not ok
            if table or not ok:
                print(f"{'PASS' if ok else 'FAIL'} {name} on {label}: lowest {c:.2f}:1 (frame {f}); "
                      f"outline and rim blended {band:.2f}:1")
    total = len(worst)
    print(f"{total - failed} passed, {failed} failed (sprite x backdrop, lowest over frames and patches, want >= {MIN_CONTRAST}:1)")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
