"""Rice paddies: tanbo2.png (farther, depth 2.8) and tanbo.png (nearer,
depth 1.5). Both are WIDTH = 43 px wide; 43 is odd (and prime), so no
regular sideways pattern fits it: plants, water glints and levee grass all
sit at an uneven spacing that sums to exactly 43, and nothing is dithered.

Seen from the side the paddy is a stack of planted rows, thin and tight far
away and taller nearer, with the sky reflected in the water between them.
An earth levee (aze) with grass tops the field; the nearer tile is bigger
and brighter. Above the levee the tiles are transparent."""

import numpy as np

WIDTH = 43

# plant spacing along a row; must sum to WIDTH
SPACING = [4, 4, 5, 4, 4, 5, 4, 4, 5, 4]
assert sum(SPACING) == WIDTH
# how much taller than the row's usual tip each plant along a row stands
TIP_EXTRA = [0, 1, 0, 2, 1, 0, 1, 0, 2, 0]

FAR = {
    "height": 144,
    "field_top": 28,          # first row of the levee
    "levee_rows": 2,
    # row heights, top (far) to bottom (near); the last repeats to the bottom
    "rows": [2, 2, 3, 3, 3, 4, 4, 4, 5, 5, 6],
    "colours": {"light": "frice_light", "mid": "frice", "dark": "frice_dark",
                "water": "water", "water_light": "water_light", "water_dark": "water_dark",
                "levee": "levee", "levee_dark": "levee_dark", "levee_grass": "frice",
                "water_glow": "water_glow"},
    "shift": 2,               # plants of the next row start this many px later
    "lilies": [],
}

NEAR = {
    "height": 148,
    "field_top": 33,
    "levee_rows": 3,
    "rows": [4, 5, 6, 7, 8, 9, 10],
    "colours": {"light": "rice_light", "mid": "rice", "dark": "rice_mid",
                "water": "water", "water_light": "water_light", "water_dark": "water_dark",
                "levee": "levee", "levee_dark": "levee_dark", "levee_grass": "rice_mid",
                "water_glow": "water_glow", "lily": "lily", "lily_dark": "lily_dark"},
    "shift": 3,
    "lilies": [2, 9, 10, 24, 31, 32],   # x of the flowers along the levee
}


def _positions(offset):
    xs, x = [], offset
    for step in SPACING:
        xs.append(x % WIDTH)
        x += step
    return xs


def _row_heights(cfg):
    rows, total, heights = list(cfg["rows"]), 0, []
    limit = cfg["height"] - cfg["field_top"] - cfg["levee_rows"]
    i = 0
    while total < limit:
        h = rows[min(i, len(rows) - 1)]
        heights.append(h)
        total += h
        i += 1
    return heights


def make_field(pal, cfg):
    c = {k: pal[v] for k, v in cfg["colours"].items()}
    img = np.zeros((cfg["height"], WIDTH, 4), np.uint8)
    top = cfg["field_top"]
    # levee: a grassy top edge over packed earth
    grass_x = set(_positions(1))
    for x in range(WIDTH):
        if x in grass_x:
            img[top - 1, x] = c["levee_grass"]
    for k in range(cfg["levee_rows"]):
        img[top + k, :] = c["levee"] if k < cfg["levee_rows"] - 1 else c["levee_dark"]
        if k == 0:
            for x in grass_x:
                img[top, x] = c["levee_grass"]
    # pebbles and clods in the packed earth
    if cfg["levee_rows"] > 2:
        for x in _positions(6)[::2]:
            img[top + 1, x] = c["levee_dark"]
    # spider lilies: a red head on a short stalk, pairs leaning together
    for x in cfg["lilies"]:
        img[top - 2, x] = c["lily"]
        img[top - 3, x] = c["lily"] if x % 2 else c["lily_dark"]
        img[top - 1, x] = c["levee_grass"]

    def put(yy, x, colour):
        if yy < cfg["height"]:
            img[yy, x] = colour

    y = top + cfg["levee_rows"]
    for i, h in enumerate(_row_heights(cfg)):
        # each band: open water (the sky reflected) over a strip of plants;
        # plant tips poke up into the water at the uneven spacing
        water = max(1, h // 3)
        for k in range(h):
            yy = y + k
            if yy >= cfg["height"]:
                break
            if k < water:
                img[yy, :] = c["water"]
            elif k == h - 1 and h >= 3:
                img[yy, :] = c["dark"]
            else:
                img[yy, :] = c["mid"]
        # glints on the water between the plants, every other one warm
        for j, x in enumerate(_positions(i * 5 + 3)[1::3]):
            glint = c["water_glow"] if (i + j) % 2 else c["water_light"]
            put(y, x, glint)
            put(y, (x + 1) % WIDTH, glint)
        # each plant's clump: lit stalk, shaded right side, down the strip
        for x in _positions(i * cfg["shift"]):
            for k in range(water + 1, h - 1):
                put(y + k, x, c["light"] if k < water + 1 + h // 3 else c["mid"])
                if h >= 5:
                    put(y + k, (x + 1) % WIDTH, c["dark"])
        # plant tips, at uneven heights, and their lit left sides
        for j, x in enumerate(_positions(i * cfg["shift"])):
            tip = min(water, 1 + h // 4 + TIP_EXTRA[(j + i) % len(TIP_EXTRA)])
            for k in range(water - tip, water):
                put(y + k, x, c["light"])
            put(y + water, x, c["light"])
            if h >= 4:
                put(y + water, (x - 1) % WIDTH, c["light"])
                put(y + water + 1, x, c["light"])
            if h >= 6:
                put(y + water - 1, (x + 1) % WIDTH, c["mid"])
                put(y + h - 2, (x + 2) % WIDTH, c["dark"])
        # the dark reflection of the plants just under the water line
        for x in _positions(i * cfg["shift"] + 2)[::2]:
            if water >= 2:
                put(y + water - 1, x, c["water_dark"])
        y += h
    return img


def make(pal):
    return {"tanbo2": make_field(pal, FAR), "tanbo": make_field(pal, NEAR)}
