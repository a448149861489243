#!/usr/bin/python3
"""End-to-end: a flight played by keys in the real game, in a real window,
is kept in replays/ beside the ranking, `myupo --verify` flies it again with
no display to the distance the ranking holds, and refuses every copy with
one byte changed.

    /usr/bin/python3 tests/e2e/replay_test.py <myupo-binary> <repo-root> [scenario]"""

import os
import re
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import e2e_lib as L  # noqa: E402

NAME = re.compile(r"^\d{13}-(-?\d+)-[0-9a-f]{32}\.myr$")


def Verify(binary, files):
    """`myupo --verify` with no display at all: its lines and exit code."""
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    done = subprocess.run([binary, "--verify", *files], env=env, capture_output=True, text=True, timeout=300)
    return done.stdout.splitlines(), done.returncode, done.stderr


def KeptAndVerified(r, binary, root):
    with L.Game(r, binary, root, "replay", config="0\n0\n") as g:
        if not r.check("title shows", g.WaitFor(L.TitleShown, 10) is not None):
            return
        g.Tap("space")
        if not r.check("the flight starts", g.WaitFor(lambda a: not L.TitleShown(a), 5) is not None):
            return
        # Taps for a while, so the replay holds presses and releases, then a
        # dive into the ground.
        for _ in range(6):
            g.Tap("space", 0.05)
            time.sleep(0.25)
        L.DiveToResult(g)
        r.check("the result screen's choices show", L.WaitChoices(g) is not None)
        g.Tap("Escape")
        r.check("back on the title", g.WaitFor(L.TitleShown, 5) is not None)
        g.Tap("Escape")
        r.check("the game quits with code 0", g.WaitExit(10) == 0, f"code {g.exitCode}")

        table = [int(line) for line in (g.ReadFile("__ranking.dat") or "").split()]
        folder = os.path.join(g.work, "replays")
        names = sorted(os.listdir(folder)) if os.path.isdir(folder) else []
        if not r.check("replays/ holds one replay, named as kept", len(names) == 1 and NAME.match(names[0]),
                       f"{names}"):
            return
        path = os.path.join(folder, names[0])
        claimed = int(NAME.match(names[0]).group(1))
        r.check("the ranking holds the flight's distance", table and table[0] == claimed,
                f"table {table}, name {names[0]}")
        lines, code, err = Verify(binary, [path])
        r.check("--verify with no display flies it to the ranking's distance and exits 0",
                code == 0 and lines == [f"{path}: {claimed} m"], f"{lines} code {code} {err.strip()}")

        data = open(path, "rb").read()
        r.check("the replay is small", len(data) < 4096, f"{len(data)} bytes")
        with tempfile.TemporaryDirectory(prefix="myupo_replay_flips_") as scratch:
            copies = []
            for i in range(len(data)):
                changed = bytearray(data)
                changed[i] ^= 1 << (i % 8)
                copy = os.path.join(scratch, f"{i:05d}.myr")
                with open(copy, "wb") as f:
                    f.write(changed)
                copies.append(copy)
            lines, code, err = Verify(binary, copies)
            refused = [line for line in lines if ": invalid: " in line]
            r.check(f"every one of the {len(data)} copies with one byte changed is refused, exit 1",
                    code == 1 and len(refused) == len(copies), f"{len(refused)} refused, code {code}, "
                    f"accepted: {[line for line in lines if ': invalid: ' not in line][:3]}")


SCENARIOS = {
    "kept_and_verified": ("a flight kept in replays/ and verified", KeptAndVerified),
}

if __name__ == "__main__":
    L.RunScenarios(SCENARIOS)
