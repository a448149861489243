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
    # evening light: the lit faces warm for this many rows under the ridge
    "glow_rows": 9, "glow": "far_glow",
    # gullies scoring the faces: count, rows long (min, max), colour on the
    # lit face and on the shaded face
    "gullies": 71, "gully_rows": (8, 34), "gully_colours": ("far_gully", "far_deep"),
    "plain_crowns": 1400,
    "plain_colours": ("far_light", "far_light", "far_body"),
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
    "crowns": 2200,
    "crown_depth": 80,
    "crown_colours": {"lit": ("near_light", "near_body", "near_shade"),
                      "shade": ("near_shade", "near_deep", "near_dark")},
    # a few crowns catch the low sun, are in blossom or turning: (share of
    # the crowns, colours on the lit face, colours on the shaded face)
    "crown_accents": [
        (0.10, ("near_warm", "near_light", "near_body"), ("near_light", "near_body", "near_shade")),
        (0.018, ("blossom", "blossom", "blossom_shade"), ("blossom", "blossom_shade", "near_deep")),
        (0.012, ("maple", "maple", "maple_shade"), ("maple", "maple_shade", "near_dark")),
    ],
    # the wooded plain at the foot, seen through the haze: crowns in haze
    # tones from haze_from down to the tile's bottom
    "plain_crowns": 2600,
    "plain_colours": ("near_shade", "near_deep", "near_dark"),
    "glow_rows": 0,
    "gullies": 0,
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
    under = np.zeros((HEIGHT, WIDTH), np.int32)    # rows below the ridge of the mountain seen there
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
                under[y, x] = y - y0
        # a dark edge down the steep sides of the lit face, so the mountain
        # stands out from the one behind it
        for x in range(WIDTH):
            for dx in (-1, 1):
                xn = (x + dx) % WIDTH
                if top[xn] > top[x] + 1:
                    for y in range(top[x], min(top[xn], cfg["base_row"], HEIGHT)):
                        if face[y, x] == 1:
                            img[y, x] = pal[col["edge"]]
    if cfg["glow_rows"]:
        _glow(img, pal, cfg, face, under)
    if cfg["gullies"]:
        _gullies(img, pal, cfg, rng, np.min(np.stack(tops), axis=0), face, under)
    if cfg["crowns"]:
        _crowns(img, pal, cfg, rng, np.min(np.stack(tops), axis=0), face)
    _haze(img, pal, cfg)
    if cfg["plain_crowns"]:
        _plain(img, pal, cfg, rng)
    return img


def _plain(img, pal, cfg, rng):
    """Small hazy crowns dotting the plain under the range, so it is not a
    flat fill where the camera climbs and it comes into view."""
    light, mid, dark = (pal[n] for n in cfg["plain_colours"])
    y0 = cfg["haze_to"]
    for _ in range(cfg["plain_crowns"]):
        x = int(rng.uniform() * WIDTH)
        y = y0 + int(rng.uniform() * (HEIGHT - y0))
        r = 1 + int(rng.uniform() * 1.5)
        for dy in range(-r, r + 1):
            for dx in range(-r, r + 1):
                yy, xx = y + dy, (x + dx) % WIDTH
                if dx * dx + dy * dy > r * r or yy < y0 or yy >= HEIGHT:
                    continue
                img[yy, xx] = light if dy < 0 and dx <= 0 else dark if dy > 0 else mid


def _glow(img, pal, cfg, face, under):
    """The low sun warms the lit faces just under each ridge, fading out
    downwards through the 2x2 dither."""
    rows = cfg["glow_rows"]
    glow = pal[cfg["glow"]]
    for y in range(HEIGHT):
        for x in range(WIDTH):
            u = under[y, x]
            if face[y, x] == 1 and 1 <= u <= rows and u / (rows + 1) < BAYER2[y % 2, x % 2] + 0.25:
                img[y, x] = glow


def _gullies(img, pal, cfg, rng, top, face, under):
    """Gullies running down each face from near the ridge, outwards from
    the summit (down-left on the lit face, down-right on the shaded one):
    one-pixel lines a tone darker than the face, wrapped sideways."""
    lit_colour, shade_colour = (pal[n] for n in cfg["gully_colours"])
    lo, hi = cfg["gully_rows"]
    for _ in range(cfg["gullies"]):
        x = rng.uniform() * WIDTH
        y = int(top[int(x)]) + 2 + int(rng.uniform() * 6)
        rows = lo + int(rng.uniform() * (hi - lo))
        slope = 0.35 + rng.uniform() * 0.5
        if y >= HEIGHT:
            continue
        side = face[y, int(x) % WIDTH]
        if side == 0:
            continue
        step = -slope if side == 1 else slope
        for _ in range(rows):
            xi = int(x) % WIDTH
            if y >= cfg["base_row"] or face[y, xi] != side or under[y, xi] < 2:
                break
            img[y, xi] = lit_colour if side == 1 else shade_colour
            y += 1
            x += step


def _crowns(img, pal, cfg, rng, top, face):
    """Round tree crowns scattered over the faces, lit or shaded like the
    face they sit on; stamped with wrap-around so the tile stays seamless."""
    for _ in range(cfg["crowns"]):
        x = int(rng.uniform() * WIDTH)
        y = top[x] + int(rng.uniform() ** 1.6 * cfg["crown_depth"])
        r = 1 + int(rng.uniform() * 1.7)
        if y >= HEIGHT or face[y, x] == 0:
            continue
        side = "lit" if face[y, x] == 1 else "shade"
        light, mid, dark = cfg["crown_colours"][side]
        pick = rng.uniform()
        for share, lit_names, shade_names in cfg.get("crown_accents", []):
            if pick < share:
                light, mid, dark = lit_names if side == "lit" else shade_names
                break
            pick -= share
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
