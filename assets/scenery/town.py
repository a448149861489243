"""The town: town.png (near, depth 8) and town2.png (farther, depth 9).

Buildings are hand-drawn stamps from grids/town.txt and grids/town_far.txt;
trees are drawn here. Everything is placed at the x positions listed below
and stamped with wrap-around, so each tile repeats seamlessly every WIDTH px.
Above the roofs the tiles are transparent (the range behind shows through);
below the ground row they are opaque: hedges, then garden fields, which
come into view as the bird climbs and the near fields scroll away."""

import os

import numpy as np

from common import ASSETS, XorShift32, load_grid_file

WIDTH = 350

NEAR = {
    "height": 140,
    "ground_row": 32,         # stamps stand on this row (their last row is just above)
    # (kind, x of the piece's left edge or centre for trees, size)
    "pieces": [
        ("sugi", 4, 17), ("round", 14, 7),
        ("minka", 20, 0, "thatch"),
        ("round", 54, 6), ("machiya", 60, 0, "lamp"), ("machiya", 79, 0, "brown"),
        ("pine", 106, 8),
        ("sugi", 128, 21), ("sugi", 135, 18), ("round", 144, 8),
        ("torii", 150, 0),
        ("round", 170, 6),
        ("kura", 180, 0), ("minka", 194, 0, "lamp"),
        ("round", 232, 7),
        ("machiya", 246, 0, "brown"),
        ("pine", 276, 7),
        ("kura", 288, 0), ("round", 308, 6), ("minka", 314, 0, "thatch"),
        ("round", 348, 5),    # straddles the tile's seam
    ],
    "hedge_rows": 7,          # shrubs along the ground row
    "field_colours": ("rice_mid", "rice_dark"),
}

# Warm accents: a stamp may be drawn with some colours swapped, e.g. a
# farmhouse under thatch, brown tiles, or a lamp already lit at dusk.
RECOLOURS = {
    "thatch": {"roof_edge": "thatch_edge", "roof": "thatch", "roof_dark": "thatch_shade",
               "roof_light": "thatch_light"},
    "brown": {"roof": "roof_brown", "roof_dark": "roof_brown_dark", "roof_light": "roof_brown_light"},
    "lamp": {"window": "window_lit"},
    "warm": {"ftown_roof": "ftown_roof_warm", "ftown_roof_dark": "ftown_roof_warm_dark"},
}

# Garden fields below the hedges: strips FIELD_ROWS tall cut into plots at
# these x positions (they wrap). Each plot draws its crop from a seeded
# roll: (share, (colour, furrow colour)); the rest are the usual green.
FIELD_ROWS = 9
PLOT_EDGES = [15, 52, 96, 135, 181, 218, 266, 305, 337]
CROPS_NEAR = [(0.07, ("nanohana", "nanohana_dark")), (0.07, ("stubble", "stubble_dark"))]
CROPS_FAR = [(0.1, ("stubble", "stubble_dark"))]

FAR = {
    "height": 156,
    "ground_row": 38,
    # low wooded hills behind the far houses: (centre x, top row, half-width)
    "hills": [(118, 6, 60), (300, 14, 55)],
    "pieces": [
        ("house", 6, 0, "warm"), ("fround", 24, 5), ("longhouse", 32, 0),
        ("fsugi", 58, 13), ("house", 64, 0), ("fround", 84, 6),
        ("pagoda", 112, 0), ("fsugi", 128, 15), ("fround", 138, 5),
        ("longhouse", 146, 0, "warm"), ("house", 170, 0), ("fround", 190, 6),
        ("house", 200, 0), ("fsugi", 220, 12), ("longhouse", 228, 0),
        ("fround", 256, 6), ("house", 264, 0, "warm"), ("fround", 283, 5),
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

    def stamp(self, art, x0, bottom, swap=None):
        h, w = art.shape[:2]
        if swap:
            art = art.copy()
            for old, new in swap:
                art[np.all(art == old, axis=2)] = new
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


def _swap(pal, recolour):
    return [(np.array(pal[a], np.uint8), np.array(pal[b], np.uint8)) for a, b in RECOLOURS[recolour].items()]


def _crop(crops, plot, strip):
    roll = XorShift32(1 + plot * 7919 + strip * 104729)
    roll.next()
    u = roll.uniform()
    for share, crop in crops:
        if u < share:
            return crop
        u -= share
    return None


def _ground(cv, pal, cfg, names, field, crops):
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
    x = np.arange(WIDTH)
    for y in range(g + cfg["hedge_rows"], cv.h):
        k = y - g - cfg["hedge_rows"]
        strip = k // FIELD_ROWS
        # rows of plants in each plot: specks where two periodic waves meet
        speck = np.sin(2 * np.pi * 35 * x / WIDTH + 1.7 * k) + 0.7 * np.sin(2 * np.pi * 61 * x / WIDTH + 0.9 * k) > 1.15
        for xx in range(WIDTH):
            plot = sum(1 for e in PLOT_EDGES if e <= xx)
            crop = _crop(crops, plot % len(PLOT_EDGES), strip)
            f0, f1 = (pal[crop[0]], pal[crop[1]]) if crop else (pal[field[0]], pal[field[1]])
            # wide field strips separated by thin darker rows, and a
            # furrow line down each plot's left edge
            furrow = (k % FIELD_ROWS == 0) or (k % FIELD_ROWS == 1 and BAYER2[y % 2, xx % 2] < 0.5) \
                or xx in PLOT_EDGES or speck[xx]
            cv.put(xx, y, f1 if furrow else f0)


def make_near(pal):
    cfg = NEAR
    stamps = dict(load_grid_file(os.path.join(ASSETS, "grids", "town.txt"), pal)[0])
    cv = Canvas(WIDTH, cfg["height"])
    trees = ("tree_light", "tree", "tree_dark", "timber_dark")
    g = cfg["ground_row"]
    for kind, x, size, *recolour in cfg["pieces"]:
        if kind in stamps:
            cv.stamp(stamps[kind], x, g, _swap(pal, recolour[0]) if recolour else None)
        elif kind == "round":
            _round_tree(cv, pal, x, g, size, trees)
        elif kind == "sugi":
            _sugi(cv, pal, x, g, size, trees)
        elif kind == "pine":
            _pine(cv, pal, x, g, size, trees)
        else:
            raise ValueError(kind)
    _ground(cv, pal, cfg, trees, tuple(cfg["field_colours"]), CROPS_NEAR)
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
    for kind, x, size, *recolour in cfg["pieces"]:
        if kind in stamps:
            cv.stamp(stamps[kind], x, g, _swap(pal, recolour[0]) if recolour else None)
        elif kind == "fround":
            _round_tree(cv, pal, x, g, size, trees)
        elif kind == "fsugi":
            _sugi(cv, pal, x, g, size, trees)
        else:
            raise ValueError(kind)
    _ground(cv, pal, cfg, trees, tuple(cfg["field_colours"]), CROPS_FAR)
    return cv.img


def make(pal):
    return {"town": make_near(pal), "town2": make_far(pal)}
