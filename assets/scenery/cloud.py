"""Cloud ceiling edge, cloud.png: the hanging underside of a white slab.

The tile's top rows are pure opaque white so it joins the slab the game
draws directly above it. Below, round puffs hang down, overlapping; inside
the outline the colour shades from white into soft blue-grey bands by the
height above the outline in each column, so the bands curve with each puff
and run up into the creases between puffs. A faint semi-transparent white
fringe fades out just under the outline. Everything wraps sideways, so the
tile repeats seamlessly every WIDTH px. The game also draws the tile
flipped as the slab's top surface, so the shading stays soft."""

import numpy as np

WIDTH = 32
HEIGHT = 64
# rows 0..31 are always pure white: the top half is solid so that the edge
# sits in the bottom half. Drawn flipped and centred on the slab's top line,
# the bottom half is the part that shows above the slab.
SOLID_ROWS = 32

# puffs: (centre x, centre row, radius)
PUFFS = [
    (9.0, 34.0, 9.0),
    (24.0, 34.0, 6.5),
    (31.0, 33.0, 3.2),
]

# bands by height above the outline (px): (up to, colour); white beyond
BANDS = [(1.0, "cloud_shadow"), (2.4, "cloud_shade"), (4.4, "cloud_light")]
DITHER = 1.0             # px of dithered overlap at band boundaries
FRINGE = [(1, 96), (2, 40)]   # rows under the outline: alpha of white

BAYER2 = np.array([[0.125, 0.625], [0.875, 0.375]])


def _wrap_dx(a, b):
    d = np.abs(a - b)
    return np.minimum(d, WIDTH - d)


def outline():
    """The cloud's lower edge (fractional row) in each column: the lowest
    puff there, or the solid rows where no puff reaches."""
    cols = np.arange(WIDTH) + 0.5
    bottom = np.full(WIDTH, float(SOLID_ROWS))
    for cx, cy, r in PUFFS:
        dx = _wrap_dx(cols, cx)
        reach = cy + np.sqrt(np.maximum(r * r - dx * dx, 0.0))
        bottom = np.maximum(bottom, np.where(dx <= r, reach, 0.0))
    return bottom


def make(pal):
    bottom = outline()
    img = np.zeros((HEIGHT, WIDTH, 4), np.uint8)
    for x in range(WIDTH):
        last = int(np.ceil(bottom[x])) - 1          # last covered row
        # the outline's slope here: steep sides get thinner bands
        slope = abs(bottom[(x + 1) % WIDTH] - bottom[x - 1]) / 2
        squeeze = 1.0 / (1.0 + 0.35 * slope)
        for y in range(HEIGHT):
            if y <= last:
                up = (last - y) / squeeze + (BAYER2[y % 2, x % 2] - 0.5) * DITHER
                name = "cloud_white"
                for limit, band in BANDS:
                    if up < limit:
                        name = band
                        break
                img[y, x] = pal[name]
            else:
                for rows, alpha in FRINGE:
                    if y - last == rows:
                        img[y, x] = pal["cloud_white"][:3] + (alpha,)
    img[:SOLID_ROWS] = pal["cloud_white"]
    return img
