"""Sky: a vertical gradient, deep blue at the top to pale haze at the
horizon, warming to a faint evening peach where the sky meets the land.

The colour of each row is interpolated between the STOPS (in linear light,
so the blend does not sag into grey) and then rounded to 8 bits with a 2x2
ordered dither per channel: each pixel is the row colour's floor or ceiling
in each channel, so the steps are one level apart and no band shows. The
2x2 pattern divides the tile's width (10)."""

import numpy as np

WIDTH = 10
HEIGHT = 480

# (screen y, palette colour): the gradient passes through each at its y;
# sky7..sky9 are the haze catching the low sun
STOPS = [(0, "sky0"), (60, "sky1"), (120, "sky2"), (180, "sky3"), (230, "sky4"),
         (280, "sky5"), (320, "sky6"), (360, "sky7"), (420, "sky8"), (HEIGHT, "sky9")]

# 2x2 ordered-dither thresholds
BAYER2 = np.array([[0.125, 0.625], [0.875, 0.375]])


def _linear(c):
    c = c / 255.0
    return np.where(c <= 0.04045, c / 12.92, ((c + 0.055) / 1.055) ** 2.4)


def _srgb(v):
    v = np.where(v <= 0.0031308, v * 12.92, 1.055 * np.power(np.maximum(v, 0), 1 / 2.4) - 0.055)
    return v * 255.0


def row_colours(pal):
    """(HEIGHT, 3) float sRGB 0..255 of each row before dithering."""
    ys = np.array([y for y, _ in STOPS], float)
    cols = np.array([pal[name][:3] for _, name in STOPS], float)
    lin = _linear(cols)
    y = np.arange(HEIGHT, dtype=float)
    out = np.stack([np.interp(y, ys, lin[:, k]) for k in range(3)], axis=1)
    return _srgb(out)


def make(pal):
    rows = row_colours(pal)
    img = np.zeros((HEIGHT, WIDTH, 4), np.uint8)
    img[..., 3] = 255
    for y in range(HEIGHT):
        base = np.floor(rows[y])
        frac = rows[y] - base
        for x in range(WIDTH):
            up = frac > BAYER2[y % 2, x % 2]
            img[y, x, :3] = np.clip(base + up, 0, 255).astype(np.uint8)
    return img
