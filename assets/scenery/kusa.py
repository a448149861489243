"""Front grass, kusa.png: the hand-drawn fringe from grids/kusa.txt on top,
its body block repeated below down to HEIGHT. 10 px wide.

Height: the tile's top sits at screen row 420 and can rise 30 px when the
camera dips, so it must reach past 480 + 30 = 510 - 420 = 90 px; 96 gives
some margin."""

import os

import numpy as np

from common import ASSETS, load_grid_file

HEIGHT = 96


def make(pal):
    cells = dict(load_grid_file(os.path.join(ASSETS, "grids", "kusa.txt"), pal)[0])
    fringe, body = cells["fringe"], cells["body"]
    parts = [fringe]
    rows = fringe.shape[0]
    while rows < HEIGHT:
        parts.append(body)
        rows += body.shape[0]
    return np.concatenate(parts, axis=0)[:HEIGHT]
