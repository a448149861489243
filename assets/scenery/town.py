"""The town: town.png (near, depth 8) and town2.png (farther, depth 9).

Buildings are hand-drawn stamps from grids/town.txt and grids/town_far.txt;
trees are drawn here. Everything is placed at the x positions listed below
and stamped with wrap-around, so each tile repeats seamlessly every WIDTH px.
Above the roofs the tiles are transparent (the range behind shows through);
below the ground row they are opaque: hedges, then garden fields, which
come into view as the bird climbs and the near fields scroll away."""

import os

import numpy as np

from common import ASSETS, load_grid_file

WIDTH = 350

NEAR = {
    "height": 140,
    "ground_row": 32,         # stamps stand on this row (their last row is just above)
    # (kind, x of the piece's left edge or centre for trees, size)
    "pieces": [
        ("sugi", 4, 17), ("round", 14, 7),
        ("minka", 20, 0),
        ("round", 54, 6), ("machiya", 60, 0), ("machiya", 79, 0),
        ("pine", 106, 8),
        ("sugi", 128, 21), ("sugi", 135, 18), ("round", 144, 8),
        ("torii", 150, 0),
        ("round", 170, 6),
        ("kura", 180, 0), ("minka", 194, 0),
        ("round", 232, 7),
        ("machiya", 246, 0),
        ("pine", 276, 7),
        ("kura", 288, 0), ("round", 308, 6), ("minka", 314, 0),
        ("round", 348, 5),    # straddles the tile's seam
    ],
    "hedge_rows": 7,          # shrubs along the ground row
    "field_colours": ("rice_mid", "rice_dark"),
}

FAR = {
    "height": 156,
    "ground_row": 38,
    # low wooded hills behind the far houses: (centre x, top row, half-width)
    "hills": [(118, 6, 60), (300, 14, 55)],
    "pieces": [
        ("house", 6, 0), ("fround", 24, 5), ("longhouse", 32, 0),
        ("fsugi", 58, 13), ("house", 64, 0), ("fround", 84, 6),
        ("pagoda", 112, 0), ("fsugi", 128, 15), ("fround", 138, 5),
        ("longhouse", 146, 0), ("house", 170, 0), ("fround", 190, 6),
        ("house", 200, 0), ("fsugi", 220, 12), ("longhouse", 228, 0),
        ("fround", 256, 6), ("house", 264, 0), ("fround", 283, 5),
        ("longhouse", 292, 0), ("fsugi", 316, 14), ("house", 324, 0),
        ("fround", 345, 5),   # straddles the tile's seam
    ],
    "hedge_rows": 5,
    "field_colours": ("frice", "frice_dark"),
}

BAYER2 = np.array([[0.125, 0.625], [0.875, 0.375]])


class Canvas:
    """An RGBA tile that wraps sideways."""

    def __init__(self, width, height):
        self.img = np.zeros((height, width, 4), np.uint8)
        self.w, self.h = width, height

    def put(self, x, y, colour):
        if 0 <= y < self.h:
            self.img[y, x % self.w] = colour

    def stamp(self, art, x0, bottom):
        h, w = art.shape[:2]
        for yy in range(h):
            for xx in range(w):
                if art[yy, xx, 3]:
                    self.put(x0 + xx, bottom - h + yy, art[yy, xx])


def _round_tree(cv, pal, cx, bottom, r, names):
    light, mid, dark, trunk = names
    cy = bottom - r - 2
    for y in range(bottom - 3, bottom):
        cv.put(cx, y, pal[trunk])
    # a crown of three overlapping blobs
    blobs = [(cx, cy, r), (cx - r * 0.55, cy + r * 0.35, r * 0.7), (cx + r * 0.6, cy + r * 0.3, r * 0.72)]
    for bx, by, br in blobs:
        for y in range(int(by - br) - 1, int(by + br) + 2):
            for x in range(int(bx - br) - 1, int(bx + br) + 2):
                dx, dy = x + 0.5 - bx, y + 0.5 - by
                d2 = dx * dx + dy * dy
                if d2 > br * br:
                    continue
                # light from the upper left
                shade = (dx * 0.6 + dy * 0.8) / br + (BAYER2[y % 2, x % 2] - 0.5) * 0.5
                name = light if shade < -0.35 else mid if shade < 0.35 else dark
                cv.put(x, y, pal[name])


def _sugi(cv, pal, cx, bottom, height, names):
    """Japanese cedar: a tall narrow cone with ragged tiers."""
    light, mid, dark, trunk = names
    top = bottom - height
    cv.put(cx, bottom - 1, pal[trunk])
    cv.put(cx, bottom - 2, pal[trunk])
    for y in range(top, bottom - 2):
        t = (y - top) / (height - 2)
        half = 0.5 + t * 3.2 + (0.8 if (y - top) % 4 == 3 else 0.0)
        for x in range(int(cx - half), int(cx + half) + 1):
            dx = x - cx
            name = light if dx < -half * 0.35 else dark if dx > half * 0.3 else mid
            cv.put(x, y, pal[name])


def _pine(cv, pal, cx, bottom, size, names):
    """Japanese pine: a leaning trunk with flat cloud-like tiers."""
    light, mid, dark, trunk = names
    for i in range(size + 2):
        cv.put(cx + i // 4, bottom - 1 - i, pal[trunk])
    tiers = [(cx - 3, bottom - size + 2, size - 1), (cx + 4, bottom - size - 3, size - 3),
             (cx + 1, bottom - size - 7, size - 4)]
    for tx, ty, half in tiers:
        for y in range(ty - 2, ty + 2):
            for x in range(tx - half, tx + half + 1):
                dx = abs(x - tx) / max(half, 1)
                if y == ty - 2 and dx > 0.55:
                    continue
                if y == ty + 1 and dx > 0.8:
                    continue
                name = light if y == ty - 2 or (y == ty - 1 and x < tx) else dark if y == ty + 1 else mid
                cv.put(x, y, pal[name])


def _ground(cv, pal, cfg, names, field):
    """Shrubs along the ground row, then fields down to the bottom."""
    light, mid, dark, _ = names
    g = cfg["ground_row"]
    x = np.arange(WIDTH)
    bumps = 1.5 + 1.2 * np.sin(2 * np.pi * 35 * x / WIDTH) + 0.8 * np.sin(2 * np.pi * 13 * x / WIDTH + 1.0)
    for xx in range(WIDTH):
        top = g - int(round(bumps[xx]))
        for y in range(top, g + cfg["hedge_rows"]):
            d = BAYER2[y % 2, xx % 2]
            name = light if y == top and d < 0.5 else mid if y < g + 2 else dark
            cv.put(xx, y, pal[name])
    f0, f1 = field
    for y in range(g + cfg["hedge_rows"], cv.h):
        k = y - g - cfg["hedge_rows"]
        for xx in range(WIDTH):
            # wide field strips separated by thin darker rows
            stripe = (k % 9) in (0,)
            cv.put(xx, y, pal[f1 if stripe or (k % 9 == 1 and BAYER2[y % 2, xx % 2] < 0.5) else f0])


def make_near(pal):
    cfg = NEAR
    stamps = dict(load_grid_file(os.path.join(ASSETS, "grids", "town.txt"), pal)[0])
    cv = Canvas(WIDTH, cfg["height"])
    trees = ("tree_light", "tree", "tree_dark", "timber_dark")
    g = cfg["ground_row"]
    for kind, x, size in cfg["pieces"]:
        if kind in stamps:
            cv.stamp(stamps[kind], x, g)
        elif kind == "round":
            _round_tree(cv, pal, x, g, size, trees)
        elif kind == "sugi":
            _sugi(cv, pal, x, g, size, trees)
        elif kind == "pine":
            _pine(cv, pal, x, g, size, trees)
        else:
            raise ValueError(kind)
    _ground(cv, pal, cfg, trees, tuple(cfg["field_colours"]))
    return cv.img


def make_far(pal):
    cfg = FAR
    stamps = dict(load_grid_file(os.path.join(ASSETS, "grids", "town_far.txt"), pal)[0])
    cv = Canvas(WIDTH, cfg["height"])
    trees = ("ftown_tree", "ftown_tree", "ftown_tree_dark", "ftown_tree_dark")
    g = cfg["ground_row"]
    # wooded hills behind the houses
    for hx, top, half in cfg["hills"]:
        for x in range(int(hx - half), int(hx + half) + 1):
            t = abs(x - hx) / half
            row = int(round(top + (g - top) * t * t))
            for y in range(row, g):
                d = BAYER2[y % 2, x % 2]
                name = "ftown_tree" if (y == row or x < hx) and d < 0.75 else "ftown_tree_dark"
                cv.put(x, y, pal[name])
    for kind, x, size in cfg["pieces"]:
        if kind in stamps:
            cv.stamp(stamps[kind], x, g)
        elif kind == "fround":
            _round_tree(cv, pal, x, g, size, trees)
        elif kind == "fsugi":
            _sugi(cv, pal, x, g, size, trees)
        else:
            raise ValueError(kind)
    _ground(cv, pal, cfg, trees, tuple(cfg["field_colours"]))
    return cv.img


def make(pal):
    return {"town": make_near(pal), "town2": make_far(pal)}
