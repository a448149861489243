"""Sky: a vertical gradient, deep blue at the top to pale haze at the
horizon, in the palette's ten sky colours with a 2x2 ordered dither
between neighbouring bands (2 divides the width)."""

import numpy as np

WIDTH = 10
HEIGHT = 480

# (screen y, palette colour): the band colour is exact at its y and blends
# into the next one below it.
STOPS = [
    (0, "sky0"),
    (50, "sky1"),
    (100, "sky2"),
    (145, "sky3"),
    (185, "sky4"),
    (220, "sky5"),
    (250, "sky6"),
    (276, "sky7"),
    (300, "sky8"),
    (326, "sky9"),
    (HEIGHT, "sky9"),
]

# 2x2 ordered-dither thresholds
BAYER2 = np.array([[0.125, 0.625], [0.875, 0.375]])


def make(pal):
    img = np.zeros((HEIGHT, WIDTH, 4), np.uint8)
    for y in range(HEIGHT):
        for i in range(len(STOPS) - 1):
            y0, c0 = STOPS[i]
            y1, c1 = STOPS[i + 1]
            if y0 <= y < y1:
                t = (y - y0) / (y1 - y0)
                break
        for x in range(WIDTH):
            img[y, x] = pal[c1] if t > BAYER2[y % 2, x % 2] else pal[c0]
    return img
