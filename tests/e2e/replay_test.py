#!/usr/bin/python3
"""End-to-end: a flight played by keys in the real game, in a real window,
is kept in replays/ beside the ranking, `myupo --verify` flies it again with
no display to the distance the ranking holds, and refuses every copy with
one byte changed.

    /usr/bin/python3 tests/e2e/replay_test.py <myupo-binary> <repo-root> [scenario]"""

import os
import re
import shutil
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


DEMO_LINE = (10, 452, 400, 476)
FIXTURES = "tests/fixtures/replays"


def DemoShown(a):
    """A flight on screen, no title, and the demo's white line at the bottom."""
    return not L.TitleShown(a) and not L.TitlePanelsShown(a) and L.Count(a, DEMO_LINE, L.WHITE) > 150


def WithKeptReplay(root):
    """A replays/ folder holding one flight the real game recorded."""
    def prepare(work):
        os.mkdir(os.path.join(work, "replays"))
        best = max(os.listdir(os.path.join(root, FIXTURES)), key=lambda n: int(NAME.match(n).group(1))
                   if NAME.match(n) else -10**9)
        shutil.copy(os.path.join(root, FIXTURES, best), os.path.join(work, "replays", best))
    return prepare


def DemoOnIdleTitle(r, binary, root):
    with L.Game(r, binary, root, "demo", config="1\n3\n2\n", prepare=WithKeptReplay(root)) as g:
        if not r.check("title shows", g.WaitFor(L.TitleShown, 10) is not None):
            return
        started = time.monotonic()
        a = g.WaitFor(DemoShown, 8, "demo_shown")
        waited = time.monotonic() - started
        r.check("after 2 s untouched the title shows the best kept flight, its line, no panels",
                a is not None and waited >= 1.5, f"after {waited:.1f} s")
        time.sleep(1.5)
        later = g.Shot()
        r.check("the demo flies on", DemoShown(later) and (later != a).any())
        g.KeyDown("space")
        back = g.WaitFor(lambda s: L.TitleShown(s) and L.TitlePanelsShown(s), 1.0, "demo_key_pressed")
        r.check("a key brings the title back at once", back is not None)
        r.check("the press is not the title's: its prompt stays white", back is not None and not L.PromptHeld(back))
        time.sleep(0.3)
        g.KeyUp("space")
        time.sleep(1.0)
        after = g.Shot()
        r.check("letting go starts no flight", L.TitleShown(after) and L.TitlePanelsShown(after))
        g.Tap("space")
        r.check("the next press starts a flight", g.WaitFor(lambda s: not L.TitleShown(s), 5) is not None)
        L.DiveToResult(g)
        r.check("it reaches the result screen", L.WaitChoices(g) is not None)
        g.Tap("Escape")
        g.WaitFor(L.TitleShown, 5)
        g.Tap("Escape")
        r.check("the game quits with code 0", g.WaitExit(10) == 0, f"code {g.exitCode}")
        table = [int(v) for v in (g.ReadFile("__ranking.dat") or "").split()]
        shown = max(int(NAME.match(n).group(1)) for n in os.listdir(os.path.join(g.work, "replays")) if NAME.match(n))
        r.check("the ranking holds the visitor's flight and not the demo's",
                len(table) == 10 and shown not in table and table[1:] == [0] * 9, f"{table}, demo {shown} m")


def NoDemoWithoutItsLine(r, binary, root):
    # The file as before the demo's line (the third line's other readings
    # are the settings reader's unit test).
    for config in ("0\n0\n",):
        with L.Game(r, binary, root, "nodemo", config=config, prepare=WithKeptReplay(root)) as g:
            g.WaitFor(L.TitleShown, 10)
            a = g.WaitFor(DemoShown, 3)
            r.check(f"no demo with {config!r}", a is None)


SCENARIOS = {
    "kept_and_verified": ("a flight kept in replays/ and verified", KeptAndVerified),
    "demo": ("a demo on an idle title, and a key bringing the title back", DemoOnIdleTitle),
    "no_demo": ("no demo without a third line", NoDemoWithoutItsLine),
}

if __name__ == "__main__":
    L.RunScenarios(SCENARIOS)
