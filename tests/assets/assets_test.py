#!/usr/bin/python3
"""Asset checks: regenerate every picture and sound into a temporary folder,
compare them with the committed files (decoded pixels and samples, not file
bytes), and check each file's properties: sizes, transparency, seamless
tiles, screen coverage, sound format and levels, the music loop's wrap.

    /usr/bin/python3 tests/assets/assets_test.py <repo-root>

Prints one line per check and a closing line 'N passed, M failed'; exits
nonzero if any check failed."""

import os
import subprocess
import sys
import tempfile
import traceback
import wave

import numpy as np
from PIL import Image

sys.dont_write_bytecode = True   # keep assets/ free of __pycache__

ROOT = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else
                       os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "assets"))

RATE = 44100
SCREEN_W, SCREEN_H = 640, 480
CAMERA_DIP = 30               # the camera centre can go 30 px below its start

# background layers: (file, width, screen row of the tile's top at the start
# camera, depth); drawn back to front in this order
LAYERS = [
    ("mountain", 350, 240, 30.0),
    ("mountain2", 350, 240, 15.0),
    ("town2", 350, 336, 9.0),
    ("town", 350, 352, 8.0),
    ("tanbo2", 43, 356, 2.8),
    ("tanbo", 43, 370, 1.5),
    ("kusa", 10, 420, 1.0),
]
GROUND_LINE = 440             # screen row of the ground at the start camera

IMAGES = ["game/pigeon.png", "game/crow.png", "game/wind.png", "background/sky.png",
          "background/cloud.png", "test.png"] + [f"background/{n}.png" for n, *_ in LAYERS]
SOUNDS = ["bgm.wav", "damage.wav", "enter.wav", "hint.wav"]
EFFECT_MAX_SECONDS = {"damage.wav": 1.0, "enter.wav": 0.6, "hint.wav": 2.0}
BGM_TOLERANCE = 2             # LSB; the render has been bit-exact, this only absorbs CPU float quirks

results = []


def check(name):
    def wrap(fn):
        try:
            msg = fn()
            results.append((name, True, msg or ""))
        except AssertionError as e:
            results.append((name, False, str(e) or "assertion failed"))
        except Exception as e:  # a crash in a check is a failure, not an abort
            results.append((name, False, f"{type(e).__name__}: {e}\n{traceback.format_exc(limit=2)}"))
        ok, msg = results[-1][1], results[-1][2]
        print(f"{'PASS' if ok else 'FAIL'} {name}" + (f": {msg}" if msg else ""), flush=True)
        return fn
    return wrap


def load_png(path):
    with Image.open(path) as im:
        return np.asarray(im.convert("RGBA")).astype(np.int32)


def load_wav(path):
    with wave.open(path, "rb") as w:
        params = (w.getsampwidth(), w.getframerate(), w.getnchannels(), w.getcomptype())
        data = w.readframes(w.getnframes())
    samples = np.frombuffer(data, dtype="<i2").astype(np.int32).reshape(-1, params[2])
    return params, samples


def img(rel):
    return load_png(os.path.join(ROOT, "images", rel))


def wav(rel):
    return load_wav(os.path.join(ROOT, "sounds", rel))


def cells(strip, size=32):
    return [strip[:, i:i + size] for i in range(0, strip.shape[1], size)]


def column_wrap(a):
    """(wrap difference, neighbouring-column differences) as mean absolute
    RGBA differences between adjacent columns, colour weighted by alpha."""
    pre = a.astype(float).copy()
    pre[..., :3] *= pre[..., 3:4] / 255.0
    cols = np.abs(np.diff(pre, axis=1)).mean(axis=(0, 2))
    wrap = np.abs(pre[:, -1] - pre[:, 0]).mean()
    return wrap, cols


def first_opaque_rows(a):
    h = a.shape[0]
    solid = a[..., 3] > 0
    return np.where(solid.any(axis=0), solid.argmax(axis=0), h)


def luminance(rgb):
    rgb = np.asarray(rgb, float)
    return 0.299 * rgb[..., 0] + 0.587 * rgb[..., 1] + 0.114 * rgb[..., 2]


# ------------------------------------------------------------- regenerate

GEN = tempfile.TemporaryDirectory(prefix="myupo-assets-")
gen_ok = False
gen_log = ""


@check("generator runs into a temporary folder")
def _():
    global gen_ok, gen_log
    r = subprocess.run(["/usr/bin/python3", os.path.join(ROOT, "assets", "generate.py"), GEN.name],
                       stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=800)
    gen_log = r.stdout
    assert r.returncode == 0, f"exit {r.returncode}\n{r.stdout[-2000:]}"
    gen_ok = True
    return gen_log.strip().splitlines()[-1]


@check("generated file set equals the committed file set")
def _():
    assert gen_ok, "generator failed"

    def listing(base):
        out = set()
        for sub in ("images", "sounds"):
            for d, _, files in os.walk(os.path.join(base, sub)):
                for f in files:
                    out.add(os.path.relpath(os.path.join(d, f), base))
        return out
    mine, theirs = listing(ROOT), listing(GEN.name)
    expected = {f"images/{p}" for p in IMAGES} | {f"sounds/{s}" for s in SOUNDS}
    assert theirs == expected, f"generator wrote {sorted(theirs ^ expected)} unexpectedly/missing"
    assert mine == expected, f"committed differs: extra {sorted(mine - expected)}, missing {sorted(expected - mine)}"


for rel in IMAGES:
    @check(f"images/{rel}: committed pixels equal regenerated")
    def _(rel=rel):
        assert gen_ok, "generator failed"
        a, b = img(rel), load_png(os.path.join(GEN.name, "images", rel))
        assert a.shape == b.shape, f"size {a.shape} vs regenerated {b.shape}"
        diff = np.argwhere(np.any(a != b, axis=2))
        assert len(diff) == 0, f"{len(diff)} pixels differ, first at (x,y)={tuple(diff[0][::-1])}"

for rel in SOUNDS:
    @check(f"sounds/{rel}: committed samples equal regenerated")
    def _(rel=rel):
        assert gen_ok, "generator failed"
        (pa, a), (pb, b) = wav(rel), load_wav(os.path.join(GEN.name, "sounds", rel))
        assert pa == pb, f"format {pa} vs regenerated {pb}"
        assert a.shape == b.shape, f"{a.shape} samples vs regenerated {b.shape}"
        d = int(np.max(np.abs(a - b))) if a.size else 0
        limit = BGM_TOLERANCE if rel == "bgm.wav" else 0
        assert d <= limit, f"max sample difference {d} > {limit}"
        return f"max difference {d}"


# ------------------------------------------------------------- sprites

def sprite_checks(name, want_cells=4):
    strip = img(f"game/{name}.png")
    assert strip.shape == (32, 32 * want_cells, 4), f"size {strip.shape[1]}x{strip.shape[0]}"
    out = []
    for i, c in enumerate(cells(strip)):
        a = c[..., 3]
        assert a[0, 0] == a[0, -1] == a[-1, 0] == a[-1, -1] == 0, f"cell {i + 1}: corners not transparent"
        cover = (a > 0).mean()
        assert 0.08 < cover < 0.6, f"cell {i + 1}: {cover:.0%} of the cell covered"
        out.append(c)
    for i in range(want_cells):
        for j in range(i + 1, want_cells):
            assert np.any(out[i] != out[j]), f"cells {i + 1} and {j + 1} are identical"
    return strip, out


def body_centred(beat):
    """The body is what stays covered through the wing beat (the wings
    move); it must sit on the cell's centre."""
    body = np.logical_and.reduce([c[..., 3] > 0 for c in beat])
    assert body.sum() >= 60, f"the body changes through the beat ({body.sum()} px in common)"
    ys, xs = np.nonzero(body)
    cx, cy = (xs.min() + xs.max() + 1) / 2, (ys.min() + ys.max() + 1) / 2
    assert abs(cx - 16) <= 3 and abs(cy - 16) <= 3, f"body centred at ({cx:.1f}, {cy:.1f})"


def centre_of(c):
    """Mass centre of the covered pixels (pixel centres)."""
    ys, xs = np.nonzero(c[..., 3])
    return xs.mean() + 0.5, ys.mean() + 0.5


@check("pigeon.png: 4 cells of 32x32, transparent background, distinct poses")
def _():
    sprite_checks("pigeon")


def eye_of(c):
    """The pigeon's orange eye pixels (y, x)."""
    return np.argwhere((c[..., 0] > 200) & (c[..., 1] > 100) & (c[..., 1] < 170) & (c[..., 2] < 80))


@check("pigeon.png: each pose is centred on its cell, the head steady through the beat")
def _():
    _, cs = sprite_checks("pigeon")
    body_centred(cs[:3])
    cx, cy = centre_of(cs[3])
    assert abs(cx - 16) <= 4 and abs(cy - 16) <= 4, f"dive pose centred at ({cx:.1f}, {cy:.1f})"
    eyes = [tuple(eye_of(c).mean(axis=0)) for c in cs[:3]]
    assert len(set(eyes)) == 1, f"the eye moves during the wing beat: {eyes}"


@check("pigeon.png: blue-grey bird with an iridescent neck, facing right")
def _():
    strip, cs = sprite_checks("pigeon")
    solid = strip[strip[..., 3] == 255][:, :3]
    mean = solid.mean(axis=0)
    assert mean[2] >= mean[0] and mean[2] >= mean[1], f"mean colour {mean.round()} is not blue-grey"
    assert np.ptp(mean) < 40, f"mean colour {mean.round()} too saturated for a grey pigeon"
    green = (solid[:, 1] > solid[:, 0] + 30) & (solid[:, 1] > solid[:, 2])
    purple = (solid[:, 0] > solid[:, 1] + 25) & (solid[:, 2] > solid[:, 1] + 25)
    assert green.sum() >= 8 and purple.sum() >= 8, "no green/purple neck sheen"
    # the head (with the orange eye) is in the right part of every cell
    for i, c in enumerate(cs):
        eye = eye_of(c)
        assert len(eye) and eye[:, 1].min() >= 20, f"cell {i + 1}: eye not on the right"


@check("pigeon.png: cell 4 (dive) tilts nose-down, cell 2 (glide) is level")
def _():
    _, cs = sprite_checks("pigeon")

    def drop(c):
        """How far the eye sits below the tail end (the 3 leftmost covered columns)."""
        ys, xs = np.nonzero(c[..., 3])
        tail = ys[xs <= xs.min() + 2].mean()
        return eye_of(c)[:, 0].mean() - tail
    assert drop(cs[3]) >= 6, f"dive: eye only {drop(cs[3]):.1f} px below the tail"
    assert abs(drop(cs[1])) <= 4, f"glide: eye {drop(cs[1]):.1f} px off the tail's level"
    return f"eye below tail: dive {drop(cs[3]):.1f} px, glide {drop(cs[1]):.1f} px"


@check("crow.png: 4 cells of 32x32, dark bird with a blue sheen, centred")
def _():
    strip, cs = sprite_checks("crow")
    solid = strip[strip[..., 3] == 255][:, :3]
    lum = luminance(solid).mean()
    assert lum < 60, f"mean luminance {lum:.0f} is not a black crow"
    sheen = (solid[:, 2] > solid[:, 0] + 25).sum()
    assert sheen >= 40, f"only {sheen} blue highlight pixels"
    body_centred(cs)


@check("wind.png: 4 cells, pale semi-transparent marks kept inside the cell")
def _():
    strip = img("game/wind.png")
    assert strip.shape == (32, 128, 4), f"size {strip.shape}"
    a = strip[..., 3]
    assert a.max() < 255 and a.max() > 100, f"alpha range up to {a.max()}"
    marks = strip[a > 0][:, :3]
    assert marks.min() >= 180, "marks are not white/pale blue"
    for i, c in enumerate(cells(strip)):
        assert (c[..., 3] > 0).sum() >= 20, f"cell {i + 1} nearly empty"
        assert c[:, 0, 3].max() == 0 and c[:, -1, 3].max() == 0, f"cell {i + 1} touches its side edges"
        assert c[0, :, 3].max() == 0 and c[-1, :, 3].max() == 0, f"cell {i + 1} touches its top/bottom"


@check("wind.png: the animation moves the marks leftwards and loops")
def _():
    cs = [c[..., 3].astype(float) for c in cells(img("game/wind.png"))]
    for f in range(4):
        a, b = cs[f], cs[(f + 1) % 4]
        scores = {s: float((b * np.roll(a, s, axis=1)).sum()) for s in range(-12, 13)}
        best = max(scores, key=scores.get)
        assert best < 0, f"frame {f + 1} -> {(f + 1) % 4 + 1} best matches a shift of {best} px (want leftwards)"


# ------------------------------------------------------------- backgrounds

@check("sky.png: 10x480, opaque, deep blue at the top to pale at the horizon")
def _():
    s = img("background/sky.png")
    assert s.shape == (480, 10, 4), f"size {s.shape}"
    assert s[..., 3].min() == 255, "not opaque"
    rows = s[..., :3].mean(axis=1)
    top, horizon = rows[:8].mean(axis=0), rows[300:330].mean(axis=0)
    assert top[2] > top[0] + 60, f"top {top.round()} is not deep blue"
    assert luminance(horizon) > luminance(top) + 50, "horizon not paler than the top"
    lum = luminance(rows)
    blocks = [lum[i:i + 20].mean() for i in range(0, 340, 20)]
    assert all(b2 >= b1 - 0.5 for b1, b2 in zip(blocks, blocks[1:])), "gradient not monotonic"


@check("cloud.png: 32 wide, top rows opaque white, edge fades to transparent below")
def _():
    c = img("background/cloud.png")
    assert c.shape[1] == 32 and c.shape[0] >= 16, f"size {c.shape}"
    assert np.all(c[0] == 255) and np.all(c[1] == 255), "top rows are not opaque white"
    assert c[-1, :, 3].max() == 0, "bottom row not transparent"
    semi = ((c[..., 3] > 0) & (c[..., 3] < 255)).sum()
    assert semi > 0, "no soft fringe"
    solid_depth = (np.cumprod(c[..., 3] == 255, axis=0)).sum(axis=0)   # opaque rows from the top, per column
    assert np.ptp(solid_depth) >= 4, "the edge is not scalloped"


def tile_names():
    return [("sky", 10), ("cloud", 32)] + [(n, w) for n, w, *_ in LAYERS]


for name, width in tile_names():
    @check(f"{name}.png: {width} px wide and seamless sideways")
    def _(name=name, width=width):
        t = img(f"background/{name}.png")
        assert t.shape[1] == width, f"width {t.shape[1]}"
        wrap, cols = column_wrap(t)
        typical = np.percentile(cols, 95)
        assert wrap <= typical + 1e-9, f"wrap difference {wrap:.2f} > typical column step {typical:.2f}"
        # the outline (first covered row of each column) must run on across
        # the wrap like it does between the columns just beside it
        tops = first_opaque_rows(t).astype(int)
        jump = abs(tops[-1] - tops[0])
        near = np.concatenate([tops[-9:], tops[:9]])
        local = np.abs(np.diff(near[:9])).tolist() + np.abs(np.diff(near[9:])).tolist()
        assert jump <= max(local) + 1, f"outline jumps {jump} px at the wrap (at most {max(local)} beside it)"
        # and so must each row's colours: no more rows change across the wrap
        # than across a typical column boundary
        changes = np.any(t[:, 1:] != t[:, :-1], axis=2).sum(axis=0)
        at_wrap = int(np.any(t[:, -1] != t[:, 0], axis=1).sum())
        limit = np.percentile(changes, 95)
        assert at_wrap <= limit, f"{at_wrap} rows change across the wrap, typical at most {limit:.0f}"
        return f"wrap {wrap:.2f}, 95th percentile column step {typical:.2f}; rows changing at the wrap {at_wrap}"


@check("layers: transparent above their content, opaque bottoms")
def _():
    for name, _, _, _ in LAYERS:
        t = img(f"background/{name}.png")
        assert t[-8:, :, 3].min() == 255, f"{name}: bottom rows not opaque"
        if name != "kusa":       # grass blade tips may reach the top row
            assert t[0, :, 3].max() == 0, f"{name}: top row not transparent"
        assert (t[0:4, :, 3] == 0).mean() > 0.5, f"{name}: no sky left above its top edge"


def composite(camera_dip):
    """Screen coverage (alpha 0..1) of the layers in front of the sky."""
    cover = np.zeros((SCREEN_H, SCREEN_W))
    for name, width, top, depth in LAYERS:
        t = img(f"background/{name}.png")
        y0 = int(np.floor(top - camera_dip / depth))
        alpha = t[..., 3] / 255.0
        tiled = np.tile(alpha, (1, SCREEN_W // width + 2))[:, :SCREEN_W]
        for yy in range(t.shape[0]):
            y = y0 + yy
            if 0 <= y < SCREEN_H:
                cover[y] = cover[y] + (1 - cover[y]) * tiled[yy]
    return cover


@check("layers: each reaches the screen bottom, also with the camera 30 px down")
def _():
    for name, _, top, depth in LAYERS:
        h = img(f"background/{name}.png").shape[0]
        bottom = top - CAMERA_DIP / depth + h
        assert bottom >= SCREEN_H, f"{name}: bottom at screen row {bottom:.1f} < {SCREEN_H}"


@check("layers: ground and below fully covered at the start and dipped cameras")
def _():
    for dip in (0, CAMERA_DIP):
        cover = composite(dip)
        rows = np.nonzero(cover.min(axis=1) < 1.0)[0]
        low = rows[rows >= GROUND_LINE - 20 - dip]
        assert len(low) == 0, f"camera dip {dip}: gaps at screen rows {low[:5]}"
        assert cover[:240].max() == 0, f"camera dip {dip}: layers cover the sky above row 240"


@check("mountains: the far range is paler and bluer, the near one greener")
def _():
    def mean_visible(name):
        t = img(f"background/{name}.png")[:96]
        return t[t[..., 3] == 255][:, :3].mean(axis=0)
    far, near = mean_visible("mountain"), mean_visible("mountain2")
    assert far[2] - far[1] > near[2] - near[1] + 20, f"far {far.round()} not bluer than near {near.round()}"
    assert luminance(far) > luminance(near), "far range not paler"
    assert near[1] > near[0] and near[1] > near[2], f"near {near.round()} not green"
    # peaks sit low in the tiles, under transparent sky
    for name in ("mountain", "mountain2"):
        tops = first_opaque_rows(img(f"background/{name}.png"))
        assert tops.min() >= 4, f"{name}: ridge touches the tile top"
        assert np.ptp(tops) >= 20, f"{name}: ridge is flat"


@check("tanbo: the nearer field is brighter and has bigger rows")
def _():
    def stats(name):
        t = img(f"background/{name}.png")
        solid = t[t[..., 3] == 255][:, :3]
        return luminance(solid.mean(axis=0)), solid
    (near_l, near), (far_l, far) = stats("tanbo"), stats("tanbo2")
    assert near_l > far_l, "tanbo is not brighter than tanbo2"
    for name, solid in (("tanbo", near), ("tanbo2", far)):
        green = (solid[:, 1] > solid[:, 0] + 30) & (solid[:, 1] > solid[:, 2])
        water = (solid[:, 2] > solid[:, 0] + 30) & (solid[:, 2] >= solid[:, 1])
        assert green.mean() > 0.4, f"{name}: only {green.mean():.0%} rice green"
        assert water.mean() > 0.05, f"{name}: only {water.mean():.0%} water"


@check("test.png: 64x64, four numbered cells on distinct backgrounds")
def _():
    import common
    t = img("test.png")
    assert t.shape == (64, 64, 4), f"size {t.shape}"
    assert t[..., 3].min() == 255, "not opaque"
    pal = common.load_palette()
    glyphs = dict(common.load_grid_file(os.path.join(ROOT, "assets", "grids", "digits.txt"), pal)[0])
    bgs = set()
    for n in range(1, 5):
        r, c = divmod(n - 1, 2)
        cell = t[r * 32:(r + 1) * 32, c * 32:(c + 1) * 32]
        bgs.add(tuple(cell[0, 0]))
        ink = np.all(cell[..., :3] == 255, axis=2)
        assert ink.sum() > 60, f"cell {n}: digit too small ({ink.sum()} px)"
        g = np.kron(glyphs[n][..., 3] > 0, np.ones((3, 3), bool))
        gy, gx = np.nonzero(g)
        g = g[gy.min():gy.max() + 1, gx.min():gx.max() + 1]
        ys, xs = np.nonzero(ink)
        box = ink[ys.min():ys.max() + 1, xs.min():xs.max() + 1]
        assert box.shape == g.shape and np.array_equal(box, g), f"cell {n} does not show the digit {n}"
    assert len(bgs) == 4, "cell backgrounds not distinct"


# ------------------------------------------------------------- sounds

# the effects play as they are; the tune is mono at 32 kHz to keep it small
FORMATS = {"bgm.wav": (32000, 1)}


for rel in SOUNDS:
    want_rate, want_channels = FORMATS.get(rel, (RATE, 1))

    @check(f"sounds/{rel}: 16-bit {want_rate} Hz PCM, {want_channels} ch, no clipping, peak <= -1 dBFS")
    def _(rel=rel, want_rate=want_rate, want_channels=want_channels):
        (width, rate, channels, comp), s = wav(rel)
        assert width == 2 and rate == want_rate and comp == "NONE", f"format {width * 8}-bit {rate} Hz {comp}"
        assert channels == want_channels, f"{channels} channels"
        peak = int(np.max(np.abs(s)))
        assert peak < 32767, f"clipped (peak {peak})"
        peak_db = 20 * np.log10(peak / 32768)
        rms_db = 20 * np.log10(np.sqrt(np.mean((s / 32768.0) ** 2)))
        assert peak_db <= -1.0, f"peak {peak_db:.2f} dBFS"
        assert peak_db >= -20, f"too quiet: peak {peak_db:.2f} dBFS"
        return f"peak {peak_db:.1f} dBFS, RMS {rms_db:.1f} dBFS, {len(s) / rate:.2f} s, {channels} ch"

for rel, limit in EFFECT_MAX_SECONDS.items():
    @check(f"sounds/{rel}: short, starts and ends in silence")
    def _(rel=rel, limit=limit):
        _, s = wav(rel)
        assert 0.05 <= len(s) / RATE <= limit, f"{len(s) / RATE:.2f} s"
        assert np.abs(s[:2]).max() < 330 and np.abs(s[-2:]).max() < 330, "clicks at the start or end"


@check("sounds/bgm.wav: 20-60 s, a whole number of 64-sample blocks")
def _():
    (_, rate, _, _), s = wav("bgm.wav")
    seconds = len(s) / rate
    assert 20 <= seconds <= 60, f"{seconds:.2f} s"
    assert len(s) % 64 == 0, f"{len(s)} samples"
    return f"{seconds:.2f} s"


@check("sounds/bgm.wav: the loop wraps without a click")
def _():
    _, s = wav("bgm.wav")
    x = s.astype(float)
    steps = np.abs(np.diff(x, axis=0))
    wrap = np.abs(x[0] - x[-1])
    typical = np.percentile(steps, 99.0, axis=0)
    assert np.all(wrap <= typical), f"wrap step {wrap} > 99th percentile step {typical}"
    # the wrap also continues the waveform's slope like any other sample
    pred_err = np.abs(x[2:] - 2 * x[1:-1] + x[:-2])
    wrap_err = np.abs(x[0] - 2 * x[-1] + x[-2])
    limit = np.percentile(pred_err, 99.9, axis=0)
    assert np.all(wrap_err <= limit), f"wrap curvature {wrap_err} > 99.9th percentile {limit}"
    return f"wrap step {wrap.round()}, typical 99th percentile {typical.round()}"


# the game's mixer volumes as gains: Mix_Volume's 0..128 from the game's
# 0..255 on its curve 50*log10(v/255) dB, rounded like the game rounds it
MIX_GAIN = {v: round(128 * 10 ** (50 * np.log10(v / 255) / 20)) / 128 for v in (150, 255)}


def music_level(s, rate, volume):
    """The tune's typical level in the game: median RMS of 100 ms windows."""
    x = s.astype(float).mean(axis=1) / 32768 * MIX_GAIN[volume]
    w = rate // 10
    rms = np.sqrt((x[:len(x) // w * w] ** 2).reshape(-1, w).mean(axis=1))
    return 20 * np.log10(np.median(rms))


def effect_level(s, rate, volume):
    """An effect's level in the game: RMS over its audible span, from the
    first to the last 10 ms window within 30 dB of its loudest window."""
    x = s[:, 0].astype(float) / 32768 * MIX_GAIN[volume]
    w = rate // 100
    rms = np.sqrt((x[:len(x) // w * w] ** 2).reshape(-1, w).mean(axis=1))
    loud = np.nonzero(rms >= rms.max() * 10 ** (-30 / 20))[0]
    span = x[loud[0] * w:(loud[-1] + 1) * w]
    return 20 * np.log10(np.sqrt(np.mean(span ** 2)))


@check("sounds: effects sit just over the music at the game's volumes, the chime level with it")
def _():
    (_, rate, _, _), bgm = wav("bgm.wav")
    music = music_level(bgm, rate, 150)
    assert music >= -27, f"the music sits at {music:.1f} dBFS in play, too quiet"
    out = [f"music {music:.1f}"]
    for rel, vol, lo, hi in (("damage.wav", 255, 0.0, 4.0), ("enter.wav", 255, 0.0, 4.0),
                             ("hint.wav", 150, -3.0, 3.0)):
        (_, r, _, _), s = wav(rel)
        lv = effect_level(s, r, vol)
        assert music + lo <= lv <= music + hi, \
            f"{rel} at {lv:.1f} dBFS is {lv - music:+.1f} dB from the music (want {lo:+.0f}..{hi:+.0f})"
        out.append(f"{rel[:-4]} {lv:.1f}")
    return "in-game levels: " + ", ".join(out) + " dBFS"


@check("sounds: the mix's worst peak (music, a hit or a confirm, and a chime at once) stays under -1 dBFS")
def _():
    def peak(rel, vol):
        return np.abs(wav(rel)[1]).max() / 32768 * MIX_GAIN[vol]
    # a hit sets off a spoken hint with its chime; the confirm plays on the
    # menus, never with a hit
    worst = peak("bgm.wav", 150) + max(peak("damage.wav", 255), peak("enter.wav", 255)) + peak("hint.wav", 150)
    peak_db = 20 * np.log10(worst)
    assert peak_db < -1.0, f"music and an effect together can reach {peak_db:.1f} dBFS"
    return f"worst case {peak_db:.1f} dBFS"


@check("sounds/hint.wav: the chime has died away before the file ends")
def _():
    (_, rate, _, _), s = wav("hint.wav")
    x = s[:, 0].astype(float)
    w = rate // 100
    rms = np.sqrt((x[:len(x) // w * w] ** 2).reshape(-1, w).mean(axis=1))
    tail = 20 * np.log10(max(rms[-3:].max(), 1e-9) / rms.max())
    assert tail <= -50, f"the last 30 ms still ring at {tail:.1f} dB under the loudest moment"
    return f"last 30 ms at {tail:.1f} dB"


GEN.cleanup()
passed = sum(1 for _, ok, _ in results if ok)
failed = len(results) - passed
print(f"{passed} passed, {failed} failed")
sys.exit(1 if failed else 0)
