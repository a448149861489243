"""Test card, test.png: 64x64, four 32x32 cells numbered 1 to 4 in reading
order (1 2 / 3 4), each on its own background colour, with the digit drawn
3x from grids/digits.txt and a dark edge round it."""

import os

import numpy as np

from common import ASSETS, load_grid_file

CELL = 32
SCALE = 3
BACKGROUNDS = {1: "test_red", 2: "test_green", 3: "test_blue", 4: "test_amber"}


def make(pal):
    glyphs = dict(load_grid_file(os.path.join(ASSETS, "grids", "digits.txt"), pal)[0])
    img = np.zeros((2 * CELL, 2 * CELL, 4), np.uint8)
    for n in range(1, 5):
        cell = np.zeros((CELL, CELL, 4), np.uint8)
        cell[:] = pal[BACKGROUNDS[n]]
        g = glyphs[n]
        ink = np.kron(g[..., 3] > 0, np.ones((SCALE, SCALE), bool))
        h, w = ink.shape
        y0, x0 = (CELL - h) // 2, (CELL - w) // 2
        mask = np.zeros((CELL, CELL), bool)
        mask[y0:y0 + h, x0:x0 + w] = ink
        edge = np.zeros_like(mask)
        for dy in (-1, 0, 1):
            for dx in (-1, 0, 1):
                edge |= np.roll(np.roll(mask, dy, 0), dx, 1)
        cell[edge & ~mask] = pal["test_edge"]
        cell[mask] = pal["test_ink"]
        r, c = divmod(n - 1, 2)
        img[r * CELL:(r + 1) * CELL, c * CELL:(c + 1) * CELL] = cell
    return img
