"""Shared helpers for the asset generator: palette, pixel grids, seeded noise,
PNG and WAV writers. Everything here is deterministic."""

import os
import wave

import numpy as np
from PIL import Image

ASSETS = os.path.dirname(os.path.abspath(__file__))


# ---------------------------------------------------------------- palette

def load_palette(path=os.path.join(ASSETS, "palette.txt")):
    """name -> (r, g, b, a)"""
    pal = {}
    with open(path, encoding="utf-8") as f:
        for raw in f:
            line = raw.split("#", 1)[0].strip()
            if not line:
                continue
            parts = line.split()
            name, hexcol = parts[0], parts[1]
            alpha = int(parts[2]) if len(parts) > 2 else 255
            rgb = tuple(int(hexcol[i:i + 2], 16) for i in (0, 2, 4))
            if name in pal:
                raise ValueError(f"palette: {name} defined twice")
            pal[name] = rgb + (alpha,)
    return pal


# ---------------------------------------------------------------- pixel grids

def load_grid_file(path, pal):
    """A grid file holds 'size W H' lines (each applies to the cells after
    it), a 'palette' block (letter, colour name) closed by 'end', and cells:
    a 'cell KEY description' line followed by H rows of W letters. KEY is a
    number for animation cells or a name for stamps.
    Returns ([(key, RGBA array)] in file order, {key: description})."""
    with open(path, encoding="utf-8") as f:
        lines = [ln.rstrip("\n") for ln in f]
    size = None
    letters = {}
    cells = []
    names = {}
    i = 0
    while i < len(lines):
        line = lines[i]
        stripped = line.strip()
        if not stripped or stripped.startswith("#"):
            i += 1
            continue
        word = stripped.split()[0]
        if word == "size":
            _, w, h = stripped.split()
            size = (int(w), int(h))
            i += 1
        elif word == "palette":
            i += 1
            while i < len(lines) and lines[i].strip() != "end":
                s = lines[i].strip()
                if s and not s.startswith("#"):
                    letter, name = s.split()[:2]
                    if len(letter) != 1:
                        raise ValueError(f"{path}: palette key {letter!r} is not one letter")
                    if name not in pal:
                        raise ValueError(f"{path}: unknown colour {name}")
                    letters[letter] = pal[name]
                i += 1
            i += 1
        elif word == "cell":
            if size is None:
                raise ValueError(f"{path}: cell before size")
            parts = stripped.split(None, 2)
            number = int(parts[1]) if parts[1].isdigit() else parts[1]
            names[number] = parts[2] if len(parts) > 2 else ""
            w, h = size
            rows = lines[i + 1:i + 1 + h]
            img = np.zeros((h, w, 4), np.uint8)
            for y, row in enumerate(rows):
                if len(row) != w:
                    raise ValueError(f"{path}: cell {number} row {y} has {len(row)} letters, want {w}")
                for x, ch in enumerate(row):
                    if ch not in letters:
                        raise ValueError(f"{path}: cell {number} row {y}: letter {ch!r} not in palette")
                    img[y, x] = letters[ch]
            cells.append((number, img))
            i += 1 + h
        else:
            raise ValueError(f"{path}: cannot read line {i + 1}: {line!r}")
    return cells, names


def strip_of(cells):
    """Cells side by side, in cell-number order; all must be one size."""
    cells = sorted(cells, key=lambda c: c[0])
    return np.concatenate([img for _, img in cells], axis=1)


# ---------------------------------------------------------------- noise

class XorShift32:
    """Tiny seeded generator, identical on every machine and Python."""

    def __init__(self, seed):
        self.s = (seed & 0xFFFFFFFF) or 0x9E3779B9

    def next(self):
        x = self.s
        x ^= (x << 13) & 0xFFFFFFFF
        x ^= x >> 17
        x ^= (x << 5) & 0xFFFFFFFF
        self.s = x
        return x

    def uniform(self):
        """float in [0, 1)"""
        return self.next() / 4294967296.0

    def array(self, n):
        return np.array([self.uniform() for _ in range(n)], np.float64)


def periodic_noise(width, rng, harmonics, amplitudes, phases=None):
    """A 1-D curve over x in [0, width) that is exactly periodic in width:
    a sum of sines with whole numbers of cycles per tile."""
    x = np.arange(width, dtype=np.float64)
    y = np.zeros(width)
    for k, amp in zip(harmonics, amplitudes):
        ph = rng.uniform() * 2 * np.pi
        y += amp * np.sin(2 * np.pi * k * x / width + ph)
    return y


# ---------------------------------------------------------------- writers

def save_png(arr, path):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    arr = np.ascontiguousarray(arr, dtype=np.uint8)
    mode = "RGBA" if arr.shape[2] == 4 else "RGB"
    Image.fromarray(arr, mode).save(path, optimize=True)


def save_wav(samples, path, rate=44100):
    """samples: float array in [-1, 1], shape (n,) or (n, channels).
    Rounded to 16 bit without dither (deterministic)."""
    os.makedirs(os.path.dirname(path), exist_ok=True)
    s = np.asarray(samples, dtype=np.float64)
    if s.ndim == 1:
        s = s[:, None]
    q = np.clip(np.round(s * 32767.0), -32767, 32767).astype("<i2")
    with wave.open(path, "wb") as w:
        w.setnchannels(s.shape[1])
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(q.tobytes())


def db_to_gain(db):
    return 10.0 ** (db / 20.0)
