#!/usr/bin/python3
"""Records replays with the real game in a real window: flights played by
keys (taps, held dives, a long stay aloft, the debug overlay) one after
another in free play, then copies the replays the game kept into a folder.
The corpus in tests/fixtures/replays/ was made with it.

    /usr/bin/python3 tests/e2e/record_replays.py <myupo-binary> <repo-root> <out-folder>"""

import os
import random
import shutil
import sys
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import e2e_lib as L  # noqa: E402


def Fly(g, style, rng):
    """One flight from its first frame until the result screen's choices."""
    deadline = time.monotonic() + 90
    if style == "debug":
        g.Tap("d")
    while time.monotonic() < deadline and g.Running():
        a = g.Shot()
        if L.GameOverShown(a):
            break
        if style == "dive":
            g.KeyDown("space")
            time.sleep(rng.uniform(0.3, 1.2))
            g.KeyUp("space")
            time.sleep(rng.uniform(0.1, 0.5))
        elif style == "aloft":
            # Quick taps keep the bird up for a long while.
            g.Tap("space", 0.03)
            time.sleep(rng.uniform(0.05, 0.35))
        else:
            g.Tap("space", rng.uniform(0.03, 0.2))
            time.sleep(rng.uniform(0.1, 0.8))
    if style == "debug":
        g.Tap("d")
    L.WaitChoices(g, 10)


def main():
    if len(sys.argv) != 4:
        sys.exit(f"usage: {sys.argv[0]} <myupo-binary> <repo-root> <out-folder>")
    binary, root, out = (os.path.abspath(p) for p in sys.argv[1:])
    rng = random.Random(2026)
    r = L.Results()
    with L.Game(r, binary, root, "record", config="0\n0\n") as g:
        g.WaitFor(L.TitleShown, 10)
        g.Tap("space")
        for i, style in enumerate(["taps", "dive", "aloft", "debug", "taps", "aloft"]):
            Fly(g, style, rng)
            print(f"flight {i}: {style}", flush=True)
            g.Tap("space")
        L.DiveToResult(g)
        L.WaitChoices(g, 10)
        g.Tap("Escape")
        g.WaitFor(L.TitleShown, 5)
        g.Tap("Escape")
        g.WaitExit(10)
        os.makedirs(out, exist_ok=True)
        folder = os.path.join(g.work, "replays")
        for name in sorted(os.listdir(folder)):
            shutil.copy(os.path.join(folder, name), os.path.join(out, name))
            print(name, os.path.getsize(os.path.join(folder, name)), "bytes")


if __name__ == "__main__":
    main()
