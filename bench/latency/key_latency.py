#!/usr/bin/python3
"""Key to screen, as a player feels it: the release build in a real window
on a private Xvfb, no SDL variables set, a preloaded shim noting the time
of every present and a digest of the window's top-left corner. D is
released through XTest on the title many times, at random moments of the
frame; each time the latency is from the release (once the X server has it)
to the first present whose corner differs from the one before the release
(D shows or hides the debug lines in the same frame). Prints the median and
the 90th percentile.

    /usr/bin/python3 bench/latency/key_latency.py [releases, default 60]

Uses build/release/myupo and build/release/bench/latency/libmyupo_present_shim.so
(make bench builds both)."""

import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

from Xlib import X, XK, display as xdisplay
from Xlib.ext import xtest

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "e2e"))
import e2e_lib as L  # noqa: E402

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
GAME = os.environ.get("MYUPO_BIN", os.path.join(ROOT, "build/release/myupo"))
SHIM = os.path.join(ROOT, "build/release/bench/latency/libmyupo_present_shim.so")


def Presents(path):
    out = []
    with open(path) as f:
        for line in f:
            parts = line.split()
            if len(parts) == 2:
                out.append((int(parts[0]), int(parts[1])))
    return out


def main():
    releases = int(sys.argv[1]) if len(sys.argv) > 1 else 60
    for path in (GAME, SHIM):
        if not os.path.exists(path):
            sys.exit(f"key_latency: {path} is missing (make bench builds it)")
    work = tempfile.mkdtemp(prefix="myupo_latency_")
    xvfb = game = None
    try:
        xvfb, name = L.StartXvfb("640x480", os.path.join(work, "xvfb.log"))
        env = {k: v for k, v in os.environ.items() if not k.startswith("SDL_")}
        env.update(DISPLAY=name, LD_PRELOAD=SHIM, LATENCY_REPORT=os.path.join(work, "presents"))
        game = subprocess.Popen([GAME], cwd=work, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        report = os.path.join(work, "presents")
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline and (not os.path.exists(report) or len(Presents(report)) < 120):
            time.sleep(0.1)
        if not os.path.exists(report):
            sys.exit(f"key_latency: the game did not start (exit code {game.poll()})")
        x = xdisplay.Display(name)
        keycode = x.keysym_to_keycode(XK.string_to_keysym("d"))
        latencies = []
        missed = 0
        for _ in range(releases):
            xtest.fake_input(x, X.KeyPress, keycode)
            x.sync()
            time.sleep(0.05 + random.random() / 60)
            xtest.fake_input(x, X.KeyRelease, keycode)
            x.sync()
            released = time.monotonic_ns()
            time.sleep(0.12)
            presents = Presents(report)
            before = [d for t, d in presents if t < released]
            after = [(t, d) for t, d in presents if t >= released]
            if not before:
                missed += 1
                continue
            changed = next((t for t, d in after if d != before[-1]), None)
            if changed is None:
                missed += 1
                continue
            latencies.append((changed - released) / 1e6)
            time.sleep(random.random() / 30)
        if not latencies:
            sys.exit("key_latency: no release showed on screen")
        latencies.sort()
        p90 = latencies[min(len(latencies) - 1, int(round(0.9 * (len(latencies) - 1))))]
        print(f"key to screen (D on the title, 640x480 window, no SDL variables): "
              f"median {statistics.median(latencies):.1f} ms, p90 {p90:.1f} ms, "
              f"min {latencies[0]:.1f} ms, max {latencies[-1]:.1f} ms, {len(latencies)} releases"
              + (f", {missed} not seen" if missed else ""))
    finally:
        if game is not None and game.poll() is None:
            game.kill()
            game.wait()
        if xvfb is not None:
            L.StopXvfb(xvfb)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
