"""Background music: music/bgm.abc -> abc2midi -> fluidsynth (FluidR3_GM,
dry) -> sox (mono, reverb, gentle compression) -> a seamless 16-bit mono
loop at 32 kHz.

Mono and 32 kHz keep the file at about a third of a 44.1 kHz stereo one
while sounding the same in the game: no part is panned (the stereo that
fluidsynth gives is only the soundfont samples' own room, 6 dB under the
centre, and the game's effects are mono anyway), and the score has almost
nothing above 16 kHz, the 32 kHz band edge (-36 dB of its energy). The compressor narrows the gap between the tune's
peaks and its body, so at the game's music volume it sits close to the
effects instead of far under them.

The score holds one pass of the loop. We write it out three times, render,
and keep exactly the middle pass: it starts with the tails of the pass
before it (which ends like itself), so the wrap has no click. fluidsynth
runs with chorus and reverb off (they drift over time) and writes floats
(no dither); the reverb is added afterwards by sox, which is
deterministic with -R -D. The loop length is a whole number of 64-sample
fluidsynth blocks, so the three passes render identically."""

import os
import re
import subprocess
import tempfile

import numpy as np

from common import ASSETS, db_to_gain

RATE = 32000
SCORE = os.path.join(ASSETS, "music", "bgm.abc")
SOUNDFONT = "/usr/share/sounds/sf2/FluidR3_GM.sf2"

BPM = 120
BEATS_PER_BAR = 4
BARS = 24                         # one pass; 24 * 4 beats at 120 bpm = 48 s
PASSES = 3                        # rendered; the middle one is kept
SYNTH_GAIN = 0.5                  # fluidsynth master gain (headroom for the mix)
REVERB = ["reverb", "30", "55", "60", "90", "8", "-7"]   # sox: reverberance % HF-damping % room-scale % stereo-depth % pre-delay ms wet-gain dB
# sox compand: attack,decay s; soft knee dB: input->output dB points. About
# 2:1 above -34 dB; quiet passages pass unchanged.
COMPAND = ["compand", "0.003,0.2", "6:-70,-70,-34,-34,0,-16"]
# then a look-ahead peak limiter (numbers in dB under the loop's peak and ms):
# the loudest one in a thousand samples are brief note attacks, so pulling
# them down costs no audible change and raises the whole tune by as much
LIMIT_DB = -4.0
LIMIT_MS = 10.0
PEAK_DB = -1.5                    # final peak level
LOOP_CHECK = 1e-3                 # the kept pass must match the following one this closely


def loop_samples():
    n = BARS * BEATS_PER_BAR * 60 * RATE // BPM
    assert n * BPM == BARS * BEATS_PER_BAR * 60 * RATE, "loop is not a whole number of samples"
    assert n % 64 == 0, "loop is not a whole number of fluidsynth blocks"
    return n


def repeated_score(text, passes):
    """The score with each voice's music written out `passes` times. Lines
    before the first V: (the header) and directive/comment lines stay once."""
    out, body = [], []
    in_voice = False

    def flush():
        for _ in range(passes):
            out.extend(body)
        body.clear()

    bars = {}
    voice = None
    for line in text.splitlines():
        if line.startswith("V:"):
            flush()
            in_voice = True
            voice = line.split()[0]
            out.append(line)
            continue
        if in_voice and line.strip() and not line.startswith("%"):
            body.append(line)
            bars[voice] = bars.get(voice, 0) + len(re.findall(r"\|", line))
        else:
            out.append(line)
    flush()
    for v, n in bars.items():
        if n != BARS:
            raise ValueError(f"bgm.abc voice {v} has {n} bars, want {BARS}")
    return "\n".join(out) + "\n"


def _run(cmd):
    r = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    if r.returncode != 0:
        raise RuntimeError(f"{cmd[0]} failed ({r.returncode}):\n{r.stdout}")
    return r.stdout


def render():
    """Returns mono float samples (n,) in [-1, 1], exactly one loop long."""
    n = loop_samples()
    with open(SCORE, encoding="utf-8") as f:
        score = f.read()
    with tempfile.TemporaryDirectory(prefix="myupo-bgm-") as tmp:
        abc = os.path.join(tmp, "bgm3.abc")
        mid = os.path.join(tmp, "bgm3.mid")
        dry = os.path.join(tmp, "dry.raw")
        wet = os.path.join(tmp, "wet.raw")
        with open(abc, "w", encoding="utf-8") as f:
            f.write(repeated_score(score, PASSES))
        log = _run(["abc2midi", abc, "-o", mid])
        if "Error" in log:
            raise RuntimeError("abc2midi reported errors:\n" + log)
        _run(["fluidsynth", "-q", "-n", "-i", "-C0", "-R0", "-r", str(RATE), "-g", str(SYNTH_GAIN),
              "-T", "raw", "-O", "float", "-E", "little", "-F", dry, SOUNDFONT, mid])
        raw = ["-t", "raw", "-e", "floating-point", "-b", "32", "-r", str(RATE), "-L"]
        _run(["sox", "-R", "-D", *raw, "-c", "2", dry, *raw, "-c", "1", wet,
              "remix", "1v0.5,2v0.5", *REVERB, *COMPAND])
        audio = np.fromfile(wet, dtype="<f4").astype(np.float64)
    if len(audio) < PASSES * n:
        raise RuntimeError(f"render is {len(audio)} samples, want at least {PASSES * n}")
    loop = audio[n:2 * n]
    after = audio[2 * n:3 * n]
    drift = np.max(np.abs(loop - after))
    if drift > LOOP_CHECK:
        raise RuntimeError(f"the passes differ by {drift:.5f}; the loop would not be seamless")
    loop = limit(loop, np.max(np.abs(loop)) * db_to_gain(LIMIT_DB))
    return loop * (db_to_gain(PEAK_DB) / np.max(np.abs(loop)))


def limit(loop, ceiling):
    """Scales the loop so no sample exceeds ceiling. The gain is the lowest
    one needed within +-LIMIT_MS/2 of each sample, averaged over LIMIT_MS,
    so it slides down before each peak and back up after it. The loop is
    treated as circular, so the wrap stays seamless."""
    span = int(RATE * LIMIT_MS / 1000) // 2 * 2       # even
    half = span // 2
    need = np.minimum(1.0, ceiling / np.maximum(np.abs(loop), 1e-12))
    padded = np.concatenate([need[-span:], need, need[:span]])
    windows = np.lib.stride_tricks.sliding_window_view(padded, span + 1)
    lowest = windows.min(axis=1)                      # lowest[i]: min of need[i - half .. i + half]
    kernel = np.ones(half + 1) / (half + 1)
    gain = np.convolve(lowest, kernel, mode="valid")  # gain[i]: mean of lowest[i .. i + half]
    start = half - half // 2
    gain = gain[start:start + len(loop)]
    out = loop * gain
    assert np.max(np.abs(out)) <= ceiling * (1 + 1e-9)
    return out


def make():
    return render()
