#!/usr/bin/python3
"""A soak of the real game in a real X window: the game on a private
640×480 Xvfb, a visitor at the keyboard pressing Space at random (taps,
holds and long dives; never Esc, which quits on the title), with the
resident set sampled from /proc and the screen looked at every two seconds.
Space alone cycles the game round title → flight → result → retry …; with
no __config.dat the stand's exhibition mode sends the visitor back to the
title after three flights.

Passes when, at the end, the game is still running, its resident set over
the last window is less than 2 MB above the first window after warm-up
(window: a minute, or a quarter of a short run; warm-up: a minute, or a
fifth of a short run), a sample has seen the result screen's "Game Over"
at least once, and on SIGTERM it exits with code 0. In an AddressSanitizer
build the growth is shown but not judged: its quarantine holds on to freed
blocks by design.

    /usr/bin/python3 tests/e2e/window_soak.py <seconds> <myupo-binary> <repo-root>

`sh scripts/window_soak.sh` runs ten minutes of it, the test run 40 s
(window_soak_test.py). SOAK_SEED fixes the key schedule; SOAK_SAMPLES=<file>
keeps the samples ("seconds rss_kb" lines)."""

import os
import random
import signal
import statistics
import sys
import threading
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import e2e_lib as L  # noqa: E402

SAMPLE_EVERY = 2
GROWTH_LIMIT_KB = 2048


def KeySchedule(seed, seconds):
    """(hold, gap) pairs in seconds. First a tap that starts a flight and a
    dive straight into the ground, so even a short run sees a result screen;
    then mostly wing-beat taps, now and then a glide, a long dive, or a long
    hold on the result screen."""
    rng = random.Random(seed)
    schedule = [(0.15, 0.60), (4.00, 0.50)]
    t = 5.25
    while t < seconds + 5:
        r = rng.random()
        if r < 0.65:
            hold, gap = 0.05 + rng.random() * 0.15, 0.08 + rng.random() * 0.4
        elif r < 0.85:
            hold, gap = 0.05 + rng.random() * 0.1, 0.5 + rng.random() * 2.0
        else:
            hold, gap = 0.4 + rng.random() * 2.5, 0.1 + rng.random() * 0.8
        schedule.append((hold, gap))
        t += hold + gap
    return schedule


def Visitor(g, schedule, stop):
    for hold, gap in schedule:
        g.KeyDown("space")
        stop.wait(hold)
        g.KeyUp("space")
        if stop.wait(gap):
            return


def Status(pid, field):
    """A "VmRSS:"-like field of /proc/PID/status in KB, None when gone."""
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith(field + ":"):
                    return int(line.split()[1])
    except OSError:
        pass
    return None


def Sanitized(binary):
    """Whether AddressSanitizer is built in (its runtime linked statically
    by clang, dynamically by GCC: its entry point is named either way)."""
    with open(binary, "rb") as f:
        return b"__asan_init" in f.read()


def Soak(r, binary, root, seconds):
    seed = int(os.environ.get("SOAK_SEED") or random.randrange(65536))
    # A sanitizer build reports leaks at exit; only those inside third-party
    # libraries are suppressed. Other builds ignore the variable.
    lsan = ":".join(filter(None, [f"suppressions={root}/tests/sdl/lsan.supp", os.environ.get("LSAN_OPTIONS")]))
    with L.Game(r, binary, root, "window_soak", env={"LSAN_OPTIONS": lsan}) as g:
        print(f"window soak: {seconds} s on {g.display}, seed {seed}, load "
              + " ".join(open("/proc/loadavg").read().split()[:3]), flush=True)
        # The window shows before the game has loaded; the visitor comes to the title.
        if not r.check("start-up shows the title", g.WaitFor(L.TitleShown, 20) is not None):
            return
        stop = threading.Event()
        visitor = threading.Thread(target=Visitor, args=(g, KeySchedule(seed, seconds), stop), daemon=True)
        start = time.monotonic()
        visitor.start()
        samples = []
        results = 0
        firstResult = None
        inResult = False
        ranThrough = True
        nextLook = start
        try:
            while (elapsed := time.monotonic() - start) < seconds:
                if not g.Running():
                    ranThrough = False
                    break
                rss = Status(g.proc.pid, "VmRSS")
                if rss is not None:
                    samples.append((elapsed, rss))
                # A result screen stays at least 2.1 s, so a look every 2 s
                # sees most of them; one seen by several looks counts once.
                shown = L.GameOverShown(g.Shot())
                if shown and not inResult:
                    results += 1
                    firstResult = elapsed if firstResult is None else firstResult
                inResult = shown
                nextLook += SAMPLE_EVERY
                time.sleep(max(0.0, nextLook - time.monotonic()))
        finally:
            stop.set()
            visitor.join()
            g.KeyUp("space")
        ran = ranThrough and g.Running()
        if not r.check(f"the game runs the whole {seconds} s", ran,
                       "" if ran else f"it ended after {elapsed:.0f} s; output {g.GameLog()[-500:]!r}"):
            return
        peak = Status(g.proc.pid, "VmHWM")
        if os.environ.get("SOAK_SAMPLES"):
            with open(os.environ["SOAK_SAMPLES"], "w") as f:
                f.writelines(f"{t:.0f} {kb}\n" for t, kb in samples)

        window = min(seconds // 4, 60)
        warm = min(seconds // 5, 60)
        first = [kb for t, kb in samples if warm <= t < warm + window]
        last = [kb for t, kb in samples if t >= seconds - window]
        if not r.check("memory samples in the first and the last window", first and last,
                       f"{len(first)} and {len(last)} of {len(samples)}"):
            return
        growth = statistics.median(last) - statistics.median(first)
        most = max(kb for t, kb in samples if t >= warm)
        summary = (f"RSS median {statistics.median(first):.0f} KB in s {warm}-{warm + window}, "
                   f"{statistics.median(last):.0f} KB in the last {window} s (growth {growth:.0f} KB, limit "
                   f"{GROWTH_LIMIT_KB}); max after warm-up {most} KB, peak (VmHWM) {peak} KB; {results} result "
                   f"screens seen, the first at {'never' if firstResult is None else f'{firstResult:.0f}'} s")
        r.check("a result screen was seen (the keys reach the window)", firstResult is not None, summary)
        if Sanitized(binary):
            print(f"AddressSanitizer build: growth not judged; {summary}", flush=True)
        else:
            r.check("the resident set stays flat", growth < GROWTH_LIMIT_KB, summary)

        g.proc.send_signal(signal.SIGTERM)
        code = g.WaitExit(10)
        r.check("SIGTERM ends the game with exit code 0", code == 0,
                "" if code == 0 else f"exit code {code}; output {g.GameLog()[-500:]!r}")


def Main(seconds, binary, root):
    r = L.Results()
    r.Scenario(f"{seconds} s in a real window", Soak, os.path.abspath(binary), os.path.abspath(root), seconds)
    r.Finish()


if __name__ == "__main__":
    if len(sys.argv) != 4 or not sys.argv[1].isdigit() or int(sys.argv[1]) < 20:
        print(f"usage: {sys.argv[0]} <seconds, at least 20> <myupo-binary> <repo-root>", file=sys.stderr)
        sys.exit(2)
    Main(int(sys.argv[1]), sys.argv[2], sys.argv[3])
