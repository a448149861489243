#!/usr/bin/python3
"""Encodes the looping tune to Ogg Vorbis for the browser build (the WAV is
8 MB; the page would download it before the title shows) and checks that
the encoded tune still loops cleanly.

The tune loops end to start, so the encoding must keep its exact length
(an encoder's priming or padding would leave a gap at every loop) and its
timing (a shift would put a click at the seam). Both are measured on the
decoded result against the WAV, and the step across the seam must be no
larger than steps the music itself makes (give or take coding noise).

Usage: encode_tune.py IN.wav OUT.ogg [--quality Q]
"""

import argparse
import pathlib
import subprocess
import sys
import tempfile
import wave

import numpy as np


def read_wav(path):
    with wave.open(str(path)) as w:
        if w.getsampwidth() != 2:
            raise SystemExit(f"encode_tune: {path} is not 16-bit PCM")
        frames = np.frombuffer(w.readframes(w.getnframes()), dtype="<i2")
        return frames.reshape(-1, w.getnchannels()).astype(np.float64), w.getframerate()


def loop_faults(original, decoded, edge=2048):
    """What would be heard wrong when `decoded` loops in place of `original`;
    an empty list when nothing."""
    faults = []
    if decoded.shape != original.shape:
        return [f"decoded {decoded.shape[0]} frames x {decoded.shape[1]} channels, "
                f"the WAV has {original.shape[0]} x {original.shape[1]}"]
    level = np.sqrt(np.mean(original**2))
    if level == 0:
        return faults
    # Start and end must line up with the WAV sample for sample.
    for name, part in (("start", slice(0, edge)), ("end", slice(-edge, None))):
        error = np.sqrt(np.mean((original[part] - decoded[part]) ** 2)) / level
        if error > 0.35:
            faults.append(f"the {name} differs from the WAV by {error:.0%} of its level (shifted?)")
    steps = np.abs(np.diff(original, axis=0))
    ordinary = max(np.percentile(steps, 99.9), np.abs(original[0] - original[-1]).max())
    seam = np.abs(decoded[0] - decoded[-1]).max()
    # Lossy coding roughens a step a little; a click is many times larger.
    if seam > 1.5 * ordinary:
        faults.append(f"a step of {seam:.0f} across the loop, the music's own steps reach {ordinary:.0f}")
    return faults


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("wav")
    parser.add_argument("ogg")
    parser.add_argument("--quality", default="4")
    args = parser.parse_args()
    subprocess.run(["oggenc", "-Q", "-q", args.quality, "-o", args.ogg, args.wav], check=True)
    with tempfile.TemporaryDirectory() as scratch:
        decoded_path = pathlib.Path(scratch) / "decoded.wav"
        subprocess.run(["oggdec", "-Q", "-o", str(decoded_path), args.ogg], check=True)
        decoded, _ = read_wav(decoded_path)
    original, rate = read_wav(args.wav)
    faults = loop_faults(original, decoded)
    for fault in faults:
        print(f"encode_tune: {args.ogg}: {fault}", file=sys.stderr)
    if faults:
        pathlib.Path(args.ogg).unlink()
        sys.exit(1)
    size = pathlib.Path(args.ogg).stat().st_size
    print(f"encode_tune: {original.shape[0] / rate:.2f} s, {size} bytes, loops cleanly -> {args.ogg}", file=sys.stderr)


if __name__ == "__main__":
    main()
