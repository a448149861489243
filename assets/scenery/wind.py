"""Headwind marks, wind.png: 4 cells of 32x32, a looping animation of
streaks blowing to the LEFT (against the bird, which flies right).

Each streak is a line with a bright head on its left, fading towards its
tail on the right; the long ones curl up at the head like a gust. Per frame
everything moves STEP px to the left and wraps inside the cell; a window
fades the marks out near the cell's left and right edges, so nothing is cut
off where the game tiles the cells and the fourth frame leads back into the
first."""

import numpy as np

CELL = 32
FRAMES = 4
STEP = 8                      # px moved per frame: FRAMES * STEP == CELL
EDGE_FADE = 5                 # px over which marks fade out at the cell's sides

# streaks: (head x in frame 1, row, length, thickness, curl)
STREAKS = [
    (9, 10, 17, 2, True),
    (27, 15, 8, 1, False),
    (21, 22, 13, 2, True),
    (3, 27, 7, 1, False),
]

# the curl rising from the head and rolling back over it, as (dx, dy)
CURL = [(-1, -1), (-2, -2), (-2, -3), (-1, -4), (0, -4), (1, -3)]

# (fraction along the streak from the head, palette colour); the second
# row of a thick streak is one step fainter
BODY = [(0.4, "wind_white"), (0.75, "wind_soft"), (1.01, "wind_faint")]
FAINTER = {"wind_white": "wind_soft", "wind_soft": "wind_faint", "wind_faint": "wind_faint"}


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
        for head, row, length, thick, curl in STREAKS:
            hx = head - STEP * f
            pts = []
            for i in range(length):
                frac = i / length
                name = next(n for lim, n in BODY if frac < lim)
                pts.append((hx + i, row, name))
                if thick > 1 and 1 <= i < length - 3:
                    pts.append((hx + i, row + 1, FAINTER[name]))
            if curl:
                for k, (dx, dy) in enumerate(CURL):
                    pts.append((hx + dx, row + dy, "wind_white" if k < 3 else "wind_soft"))
            for x, y, name in pts:
                xx = x % CELL
                colour = pal[name]
                a = colour[3] * _window(xx)
                if a > cell[y, xx, 3]:
                    cell[y, xx] = (*colour[:3], a)
        strip[:, f * CELL:(f + 1) * CELL] = np.round(cell).astype(np.uint8)
    return strip
