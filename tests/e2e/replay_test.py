#!/usr/bin/python3
"""End-to-end: a flight played by keys in the real game, in a real window,
is kept in replays/ beside the ranking, `myupo --verify` flies it again with
no display to the distance the ranking holds, and refuses every copy with
one byte changed or bytes after its last answer; `myupo --replay` shows a
kept flight in the window, with its sound, and leaves the ranking alone; the
idle title shows no demo of a kept replay that carries such bytes.

    /usr/bin/python3 tests/e2e/replay_test.py <myupo-binary> <repo-root> [scenario]"""

import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import zlib

import numpy as np

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import e2e_lib as L  # noqa: E402

NAME = re.compile(r"^\d{13}-(-?\d+)-[0-9a-f]{32}\.myr$")
PADDED = "the replay carries bytes after its last answer"


def Padded(data, extra):
    """The replay with extra bytes after its coded answers, inside their length (checksum made right)."""
    body = bytearray(data[:-4]) + (b"<p>not a flight</p>\n" * (extra // 20 + 1))[:extra]
    struct.pack_into("<I", body, 88, len(body) - 92)
    return bytes(body) + struct.pack("<I", zlib.crc32(body))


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
            padded = []
            for extra in (1, 256 * 1024 - len(data)):
                copy = os.path.join(scratch, f"padded_{extra}.myr")
                with open(copy, "wb") as f:
                    f.write(Padded(data, extra))
                padded.append(copy)
            lines, code, err = Verify(binary, padded)
            r.check("copies with bytes after the last answer are refused, saying so, exit 1",
                    code == 1 and lines == [f"{p}: invalid: {PADDED}" for p in padded], f"{lines} code {code}")


DEMO_LINE = (10, 452, 400, 476)
FIXTURES = "tests/fixtures/replays"


def DemoShown(a):
    """A flight on screen, no title, and the demo's white line at the bottom."""
    return not L.TitleShown(a) and not L.TitlePanelsShown(a) and L.Count(a, DEMO_LINE, L.WHITE) > 150


def WithKeptReplay(root, extra=0):
    """A replays/ folder holding one flight the real game recorded (extra bytes after its last answer)."""
    def prepare(work):
        os.mkdir(os.path.join(work, "replays"))
        best = max(os.listdir(os.path.join(root, FIXTURES)), key=lambda n: int(NAME.match(n).group(1))
                   if NAME.match(n) else -10**9)
        data = open(os.path.join(root, FIXTURES, best), "rb").read()
        with open(os.path.join(work, "replays", best), "wb") as f:
            f.write(Padded(data, extra) if extra else data)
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
    # The best kept replay carries bytes after its last answer: no demo of it.
    with L.Game(r, binary, root, "nodemo_padded", config="1\n3\n2\n", prepare=WithKeptReplay(root, 1000)) as g:
        g.WaitFor(L.TitleShown, 10)
        a = g.WaitFor(DemoShown, 5)
        r.check("no demo of a kept replay with bytes after its last answer", a is None)
        r.check("the title stays", L.TitleShown(g.Shot()))


def Fixture(root, metres):
    folder = os.path.join(root, FIXTURES)
    return os.path.join(folder, next(n for n in os.listdir(folder) if NAME.match(n)
                                     and int(NAME.match(n).group(1)) == metres))


def Loudest(path):
    """The largest sample the game mixed into SDL's disk audio file (signed 16-bit)."""
    try:
        samples = np.fromfile(path, dtype="<i2").astype(np.int32)
    except OSError:
        return 0
    return int(np.abs(samples).max()) if samples.size else 0


def ReplayShown(r, binary, root):
    # Files it cannot fly are refused with one line, before any window, so
    # with no display at all.
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    with tempfile.TemporaryDirectory(prefix="myupo_e2e_replay_files_") as scratch:
        good = open(Fixture(root, 160), "rb").read()
        damaged = bytearray(good)
        damaged[len(damaged) // 2] ^= 0x40
        files = {"missing": None, "empty": b"", "random bytes": os.urandom(2048), "one byte changed": bytes(damaged),
                 "cut short": good[:len(good) // 2], "with bytes after its last answer": Padded(good, 300)}
        for label, content in files.items():
            path = os.path.join(scratch, label.replace(" ", "_") + ".myr")
            if content is not None:
                with open(path, "wb") as f:
                    f.write(content)
            done = subprocess.run([binary, "--replay", path], env=env, capture_output=True, text=True, timeout=30)
            lines = done.stderr.strip().splitlines()
            r.check(f"--replay refuses a file {label}: code 1, one line naming it, no display asked for",
                    done.returncode == 1 and len(lines) == 1 and path in lines[0] and "display" not in done.stderr
                    and (PADDED in lines[0] or "after its last" not in label), f"code {done.returncode}, {done.stderr!r}")

    ranking = "".join(f"{v}\n" for v in (900, 800, 700, 600, 500, 400, 300, 200, 100, 50))
    audio = os.path.join(tempfile.gettempdir(), f"myupo_e2e_replay_audio_{os.getpid()}.raw")
    try:
        with L.Game(r, [binary, "--replay", Fixture(root, 285)], root, "replay_show", ranking=ranking,
                    env={"SDL_AUDIODRIVER": "disk", "SDL_DISKAUDIOFILE": audio}) as g:
            first = g.Shot()
            r.check("a flight in the window, not the title", not L.TitleShown(first) and not L.TitlePanelsShown(first))
            time.sleep(1.5)
            later = g.Shot()
            r.check("the flight flies on", (later != first).any() and not L.TitleShown(later))
            # The music comes in from the 0 m line on, fading in.
            deadline = time.monotonic() + 10
            while Loudest(audio) <= 1000 and time.monotonic() < deadline:
                time.sleep(0.25)
            r.check("its sound is mixed", Loudest(audio) > 1000, f"loudest sample {Loudest(audio)}")
            g.Tap("Escape")
            r.check("Esc ends it with code 0", g.WaitExit(10) == 0, f"code {g.exitCode}")
            r.check("the ranking is left as it was, and no flight kept",
                    g.ReadFile("__ranking.dat") == ranking and not os.path.exists(os.path.join(g.work, "replays")))
        with L.Game(r, [binary, "--replay", Fixture(root, -1)], root, "replay_end") as g:
            code = g.WaitExit(30)
            r.check("a flight shown to its end ends by itself with code 0, its distance said",
                    code == 0 and ": -1 m" in g.GameLog(), f"code {code}, {g.GameLog()!r}")
    finally:
        if os.path.exists(audio):
            os.remove(audio)


SCENARIOS = {
    "kept_and_verified": ("a flight kept in replays/ and verified", KeptAndVerified),
    "demo": ("a demo on an idle title, and a key bringing the title back", DemoOnIdleTitle),
    "no_demo": ("no demo without a third line, nor of a replay with bytes after its last answer",
                NoDemoWithoutItsLine),
    "replay_shown": ("a kept flight shown with --replay; files it cannot fly refused", ReplayShown),
}

if __name__ == "__main__":
    L.RunScenarios(SCENARIOS)
