"""Short sound effects, synthesised sample by sample (mono, 44.1 kHz).

Levels: the game plays the hit and the confirm at full volume (255) and the
chime at 150 (about -11.5 dB in the mixer), like the music. Each effect is
set by its loudness over its audible length (RMS over the span of 10 ms
windows within AUDIBLE_DB of its loudest one), in dBFS, so that in the
game's mix the hit and the confirm land 2-3 dB over the music's typical
level (the music sits near -24 dBFS there) and the chime level with it;
every effect starts and ends in silence.
Noise comes from a seeded xorshift, so every run gives the same samples."""

import numpy as np

from common import XorShift32, db_to_gain

RATE = 44100
AUDIBLE_DB = 30.0

DAMAGE = {
    "length": 0.42,
    "level_db": -21.5,
    # thud: a sine falling in pitch with a fast decay
    "thud_from_hz": 170.0, "thud_to_hz": 52.0, "thud_decay": 0.075, "thud_level": 1.0,
    # smack: a short burst of low-passed noise
    "smack_length": 0.025, "smack_level": 0.55, "smack_smooth": 0.35,
    # squawk: a raspy bird cry sliding down, rough with a fast flutter
    "squawk_start": 0.03, "squawk_length": 0.2, "squawk_from_hz": 1150.0, "squawk_to_hz": 720.0,
    "squawk_flutter_hz": 38.0, "squawk_level": 0.42,
    "squawk_harmonics": [1.0, 0.7, 0.55, 0.3, 0.2, 0.12],
    "seed": 4242,
}

ENTER = {
    "level_db": -21.5,
    # two bright blips a fourth apart (B5, E6), soft square-ish tone
    "notes_hz": [987.77, 1318.51],
    "note_length": 0.065,
    "gap": 0.0,
    "tail": 0.12,               # each note rings on this long after its slot
    "harmonics": [1.0, 0.0, 0.28, 0.0, 0.12, 0.0, 0.05],
    "attack": 0.003,
}

HINT = {
    "level_db": -14.0,          # -25.5 at the game's volume 150; peaks near -1.4 dBFS
    # a soft two-note bell (G5 then D6), mostly the fundamental
    "notes_hz": [783.99, 1174.66],
    "onsets": [0.0, 0.16],
    "length": 1.8,
    # bell partials: (ratio to the fundamental, level, decay time in s)
    "partials": [(1.0, 1.0, 0.7), (2.0, 0.22, 0.3), (2.76, 0.12, 0.16), (5.4, 0.05, 0.06)],
    # the last stretch dies away on a half cosine (on top of the bell's own
    # decay), so the ring is already below hearing where the file ends
    "release": 0.9,
    "attack": 0.006,
    "note_levels": [0.8, 1.0],
}


def _t(seconds):
    return np.arange(int(round(seconds * RATE))) / RATE


def _fade_out(x, seconds=0.01):
    n = min(len(x), int(seconds * RATE))
    x[-n:] *= np.linspace(1.0, 0.0, n)
    return x


def audible_level(x):
    """RMS in dBFS over the audible span: from the first to the last 10 ms
    window within AUDIBLE_DB of the loudest window."""
    w = int(0.01 * RATE)
    k = len(x) // w
    rms = np.sqrt((x[:k * w] ** 2).reshape(k, w).mean(axis=1))
    loud = np.nonzero(rms >= rms.max() * db_to_gain(-AUDIBLE_DB))[0]
    span = x[loud[0] * w:(loud[-1] + 1) * w]
    return 20 * np.log10(np.sqrt(np.mean(span ** 2)))


def _normalise(x, level_db):
    return x * db_to_gain(level_db - audible_level(x))


def damage():
    c = DAMAGE
    t = _t(c["length"])
    out = np.zeros_like(t)
    # thud: exponential pitch fall, phase from the integrated frequency
    f = c["thud_to_hz"] + (c["thud_from_hz"] - c["thud_to_hz"]) * np.exp(-t / 0.05)
    phase = 2 * np.pi * np.cumsum(f) / RATE
    out += c["thud_level"] * np.sin(phase) * np.exp(-t / c["thud_decay"])
    # smack: low-passed noise burst
    rng = XorShift32(c["seed"])
    n = int(c["smack_length"] * RATE)
    noise = rng.array(n) * 2 - 1
    smooth = np.zeros(n)
    acc = 0.0
    for i in range(n):
        acc += (noise[i] - acc) * c["smack_smooth"]
        smooth[i] = acc
    smooth *= np.linspace(1, 0, n) ** 2
    out[:n] += c["smack_level"] * smooth / np.max(np.abs(smooth))
    # squawk
    s0 = int(c["squawk_start"] * RATE)
    ts = _t(c["squawk_length"])
    fs = c["squawk_from_hz"] * (c["squawk_to_hz"] / c["squawk_from_hz"]) ** (ts / ts[-1])
    fs *= 1 + 0.04 * np.sin(2 * np.pi * c["squawk_flutter_hz"] * ts)
    ph = 2 * np.pi * np.cumsum(fs) / RATE
    sq = sum(a * np.sin((k + 1) * ph) for k, a in enumerate(c["squawk_harmonics"]))
    env = np.minimum(ts / 0.012, 1.0) * np.exp(-ts / 0.09) * np.minimum((ts[-1] - ts) / 0.03, 1.0)
    rough = 0.7 + 0.3 * np.sin(2 * np.pi * c["squawk_flutter_hz"] * 1.5 * ts)
    sq *= env * rough
    out[s0:s0 + len(sq)] += c["squawk_level"] * sq / np.max(np.abs(sq))
    out[:8] *= np.linspace(0, 1, 8)
    return _normalise(_fade_out(out), c["level_db"])


def enter():
    c = ENTER
    slot = c["note_length"] + c["gap"]
    total = slot * len(c["notes_hz"]) + c["tail"]
    t = _t(total)
    out = np.zeros_like(t)
    for i, hz in enumerate(c["notes_hz"]):
        start = int(round(i * slot * RATE))
        tn = t[: len(t) - start]
        tone = sum(a * np.sin(2 * np.pi * hz * (k + 1) * tn) for k, a in enumerate(c["harmonics"]) if a)
        env = np.minimum(tn / c["attack"], 1.0) * np.exp(-tn / (c["note_length"] * 0.9))
        out[start:] += tone * env
    return _normalise(_fade_out(out, 0.02), c["level_db"])


def hint():
    c = HINT
    t = _t(c["length"])
    out = np.zeros_like(t)
    for hz, onset, level in zip(c["notes_hz"], c["onsets"], c["note_levels"]):
        start = int(round(onset * RATE))
        tn = t[: len(t) - start]
        env0 = np.minimum(tn / c["attack"], 1.0)
        bell = sum(a * np.sin(2 * np.pi * hz * r * tn) * np.exp(-tn / d) for r, a, d in c["partials"])
        out[start:] += level * bell * env0
    n = int(c["release"] * RATE)
    out[-n:] *= 0.5 + 0.5 * np.cos(np.linspace(0.0, np.pi, n))
    return _normalise(out, c["level_db"])


def make():
    return {"damage": damage(), "enter": enter(), "hint": hint()}
