"""Headwind marks, wind.png: 4 cells of 32x32, a looping animation of gusts
blowing to the LEFT (against the bird, which flies right).

Each gust is a long, gently waving stroke: a bright head on its left that
thins and fades towards its tail on the right, with a pale blue-grey
underside one pixel below it, so the stroke shows both on the deep sky
(the white) and on the pale sky near the horizon (the underside). The long
strokes roll up into a curl at the head. Per frame everything moves STEP px
to the left and wraps inside the cell; a window fades the marks out near
the cell's left and right edges, so nothing is cut off where the game tiles
the cells and the fourth frame leads back into the first. The game lays the
cells in rows 64 px apart, every other row shifted by 32, so the strokes of
one cell sit at different heights and lengths to break up that lattice."""

import numpy as np

CELL = 32
FRAMES = 4
STEP = 8                      # px moved per frame: FRAMES * STEP == CELL
EDGE_FADE = 4                 # px over which marks fade out at the cell's sides

# gusts: (head x in frame 1, row, length, wave height px, waves along it, curl)
GUSTS = [
    (4, 9, 25, 1.5, 1.0, True),
    (20, 17, 12, 1.0, 0.5, False),
    (12, 24, 20, 1.2, 0.8, True),
]

# the curl rising from the head and rolling back over it, as (dx, dy)
CURL = [(-1, -1), (-1, -2), (0, -3), (1, -3), (2, -2)]

# (fraction along the stroke from the head, palette colour)
BODY = [(0.35, "wind_white"), (0.7, "wind_soft"), (1.01, "wind_faint")]
SHADE_UNTIL = 0.7             # the underside runs along this much of the stroke


def _window(x):
    """1 in the middle of the cell, falling to 0 at its sides."""
    left = np.clip(x / EDGE_FADE, 0, 1)
    right = np.clip((CELL - 1 - x) / EDGE_FADE, 0, 1)
    return np.minimum(left, right)


def make(pal):
    assert FRAMES * STEP == CELL
    strip = np.zeros((CELL, CELL * FRAMES, 4), np.uint8)
    for f in range(FRAMES):
        cell = np.zeros((CELL, CELL, 4), np.float64)

        def put(x, y, name):
            xx = x % CELL
            if not 1 <= y < CELL - 1:
                return
            colour = pal[name]
            a = colour[3] * _window(xx)
            if a > cell[y, xx, 3]:
                cell[y, xx] = (*colour[:3], a)

        for head, row, length, wave, waves, curl in GUSTS:
            hx = head - STEP * f
            for i in range(length):
                frac = i / length
                # the wave is measured from the head, so it travels with it
                y = row + int(round(wave * np.sin(2 * np.pi * waves * frac)))
                name = next(n for lim, n in BODY if frac < lim)
                put(hx + i, y, name)
                if frac < SHADE_UNTIL:
                    put(hx + i, y + 1, "wind_shade")
            if curl:
                for dx, dy in CURL:
                    put(hx + dx, row + dy, "wind_white")
                for dx, dy in CURL[2:]:
                    put(hx + dx, row + dy + 1, "wind_shade")
        strip[:, f * CELL:(f + 1) * CELL] = np.round(cell).astype(np.uint8)
    return strip
