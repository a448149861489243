"""Mountains: a far hazy blue range (mountain.png) and a nearer green range
(mountain2.png). Both tiles start at the same screen row (240) with
transparent sky above the ridges.

Each range is a few overlapping mountains drawn back to front. A mountain's
outline is a cone/dome blend plus small wobbles; every term is periodic in
WIDTH (whole numbers of sine cycles, wrap-around distances), so the tiles
join seamlessly. Light comes from the upper left: the left face is lit, the
right face shaded, split by a line running down from the summit. The only
dither is the 2x2 ordered pattern (2 divides 350)."""

import numpy as np

from common import XorShift32

WIDTH = 350
HEIGHT = 248          # tall enough to reach the screen bottom from row 240

BAYER2 = np.array([[0.125, 0.625], [0.875, 0.375]])

FAR = {
    "seed": 1407,
    # mountains back to front: (centre x, summit row, half-width at the
    # base row, roundness 0 cone .. 1 dome)
    "peaks": [(40, 22, 110, 0.35), (222, 14, 120, 0.3), (130, 40, 80, 0.6),
              (306, 38, 70, 0.6)],
    "base_row": 100,
    "wobble": [(7, 1.2), (13, 0.9), (29, 0.5)],   # (cycles per tile, px)
    "split_slant": 0.35,      # the light/shade split drifts right per row
    "split_wobble": 3.0,      # px the split line meanders
    "colours": {"rim": "far_light", "lit": "far_body", "shade": "far_shade",
                "edge": "far_deep", "haze": "far_light"},
    "haze_from": 58, "haze_to": 92,   # rows where the foot fades into mist
    "crowns": 0,
}

NEAR = {
    "seed": 2718,
    "peaks": [(95, 56, 105, 0.65), (250, 50, 110, 0.6), (12, 70, 80, 0.75),
              (176, 74, 70, 0.8), (318, 78, 64, 0.8)],
    "base_row": 130,
    "wobble": [(11, 1.0), (23, 0.7), (47, 0.5)],
    "split_slant": 0.5,
    "split_wobble": 4.0,
    "colours": {"rim": "near_light", "lit": "near_body", "shade": "near_shade",
                "edge": "near_deep", "haze": "near_deep"},
    "haze_from": 118, "haze_to": 150,
    # forest: tree crowns (radius 1..2) over the faces, densest at the top
    "crowns": 900,
    "crown_depth": 60,
    "crown_colours": {"lit": ("near_light", "near_body", "near_shade"),
                      "shade": ("near_shade", "near_deep", "near_dark")},
}


def _wrap(d):
    return (d + WIDTH / 2) % WIDTH - WIDTH / 2


def _outline(cfg, peak, rng):
    cx, summit, half, round_ = peak
    x = np.arange(WIDTH, dtype=float)
    t = np.clip(np.abs(_wrap(x - cx)) / half, 0, 1)
    shape = round_ * (1 - t * t) + (1 - round_) * (1 - t)
    row = cfg["base_row"] - (cfg["base_row"] - summit) * shape
    for cycles, amp in cfg["wobble"]:
        row += amp * np.sin(2 * np.pi * cycles * x / WIDTH + rng.uniform() * 2 * np.pi)
    # beyond the foot the mountain is just the plain
    row = np.where(t >= 1, HEIGHT * 2, row)
    return np.round(row).astype(int)


def make_range(pal, cfg):
    rng = XorShift32(cfg["seed"])
    col = cfg["colours"]
    img = np.zeros((HEIGHT, WIDTH, 4), np.uint8)
    face = np.zeros((HEIGHT, WIDTH), np.int8)      # 0 none, 1 lit, 2 shade
    tops = []
    for peak in cfg["peaks"]:
        cx, summit = peak[0], peak[1]
        top = _outline(cfg, peak, rng)
        tops.append(top)
        phase = rng.uniform() * 2 * np.pi
        for x in range(WIDTH):
            y0 = top[x]
            if y0 >= HEIGHT:
                continue
            for y in range(y0, HEIGHT):
                split = cx + (y - summit) * cfg["split_slant"] \
                    + cfg["split_wobble"] * np.sin(y * 0.21 + phase)
                lit = _wrap(x - split) < 0
                if y == y0:
                    name = col["rim"] if lit else col["edge"]
                elif lit:
                    name = col["lit"]
                else:
                    name = col["shade"]
                img[y, x] = pal[name]
                face[y, x] = 1 if lit else 2
        # a dark edge down the steep sides of the lit face, so the mountain
        # stands out from the one behind it
        for x in range(WIDTH):
            for dx in (-1, 1):
                xn = (x + dx) % WIDTH
                if top[xn] > top[x] + 1:
                    for y in range(top[x], min(top[xn], cfg["base_row"], HEIGHT)):
                        if face[y, x] == 1:
                            img[y, x] = pal[col["edge"]]
    if cfg["crowns"]:
        _crowns(img, pal, cfg, rng, np.min(np.stack(tops), axis=0), face)
    _haze(img, pal, cfg)
    return img


def _crowns(img, pal, cfg, rng, top, face):
    """Round tree crowns scattered over the faces, lit or shaded like the
    face they sit on; stamped with wrap-around so the tile stays seamless."""
    for _ in range(cfg["crowns"]):
        x = int(rng.uniform() * WIDTH)
        y = top[x] + int(rng.uniform() ** 1.6 * cfg["crown_depth"])
        r = 1 + int(rng.uniform() * 1.7)
        if y >= HEIGHT or face[y, x] == 0:
            continue
        light, mid, dark = cfg["crown_colours"]["lit" if face[y, x] == 1 else "shade"]
        for dy in range(-r, r + 1):
            for dx in range(-r, r + 1):
                if dx * dx + dy * dy > r * r + 1:
                    continue
                xx = (x + dx) % WIDTH
                yy = y + dy
                if yy < top[xx] or yy >= HEIGHT:
                    continue
                if dy < 0 and dx <= 0:
                    name = light
                elif dy > 0 and dx >= 0:
                    name = dark
                else:
                    name = mid
                img[yy, xx] = pal[name]


def _haze(img, pal, cfg):
    hz0, hz1 = cfg["haze_from"], cfg["haze_to"]
    haze = pal[cfg["colours"]["haze"]]
    for y in range(hz0, HEIGHT):
        t = 1.0 if y >= hz1 else (y - hz0) / (hz1 - hz0)
        for x in range(WIDTH):
            if img[y, x, 3] and t > BAYER2[y % 2, x % 2]:
                img[y, x] = haze
    # below the foot of the range everything is opaque haze colour
    for y in range(cfg["base_row"], HEIGHT):
        img[y, img[y, :, 3] == 0] = haze


def make(pal):
    return {"mountain": make_range(pal, FAR), "mountain2": make_range(pal, NEAR)}
