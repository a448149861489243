#!/usr/bin/python3
"""End-to-end: the signals a stand's game gets from outside. SIGTERM,
SIGHUP (the terminal or the session went away) and SIGINT (Ctrl+C) all end
the game as Esc on the title does: exit code 0 and the ranking saved. A
game started in the background, SIGINT ignored, still stops on SIGINT; one
started under nohup keeps running through SIGHUP.

    /usr/bin/python3 tests/e2e/signals_test.py <myupo-binary> <repo-root>"""

import os
import signal
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import e2e_lib as L  # noqa: E402

TEN_ZEROS = "0\n" * 10


def StartedWithIgnored(r, binary, root, label, ignored):
    """The game started with the given signals ignored, as a shell starts a
    background job (SIGINT) or nohup does (SIGHUP): they stay ignored
    through exec."""
    saved = {s: signal.signal(s, signal.SIG_IGN) for s in ignored}
    try:
        return L.Game(r, binary, root, label).__enter__()
    finally:
        for s, handler in saved.items():
            signal.signal(s, handler)


def EndsAndSaves(r, binary, root, name, ignored=()):
    sig = getattr(signal, name)
    label = f"{name}" + (" (started with it ignored)" if ignored else "")
    g = StartedWithIgnored(r, binary, root, name.lower(), ignored)
    try:
        r.check(f"{label}: starts and shows the title", g.WaitFor(L.TitleShown, 10) is not None)
        g.proc.send_signal(sig)
        code = g.WaitExit(10)
        r.check(f"{label}: ends the game with exit code 0", code == 0,
                f"exit code {code}, output {g.GameLog()[-300:]!r}")
        r.check(f"{label}: the ranking is saved at exit", g.ReadFile("__ranking.dat") == TEN_ZEROS,
                repr(g.ReadFile("__ranking.dat")))
    finally:
        g.Cleanup()


def Ignored(pid):
    """The signals the process ignores, from its status in /proc."""
    with open(f"/proc/{pid}/status") as f:
        mask = int(next(line.split()[1] for line in f if line.startswith("SigIgn:")), 16)
    return {s for s in signal.Signals if mask >> (s - 1) & 1}


def HangUpIgnoredUnderNohup(r, binary, root):
    label = "SIGHUP under nohup"
    g = StartedWithIgnored(r, binary, root, "nohup", (signal.SIGHUP,))
    try:
        r.check(f"{label}: starts and shows the title", g.WaitFor(L.TitleShown, 10) is not None)
        # The kernel drops a signal its process ignores as it is sent: the
        # game must have left SIGHUP ignored rather than caught it.
        r.check(f"{label}: the game leaves SIGHUP ignored", signal.SIGHUP in Ignored(g.proc.pid))
        g.proc.send_signal(signal.SIGHUP)
        r.check(f"{label}: the game keeps running and drawing",
                g.WaitExit(0.3) is None and g.WaitFor(L.TitleShown, 5) is not None and g.Running())
        g.Tap("Escape")
        code = g.WaitExit(10)
        r.check(f"{label}: Esc on the title still quits with exit code 0", code == 0, f"exit code {code}")
    finally:
        g.Cleanup()


if __name__ == "__main__":
    binary, root = L.Args()
    results = L.Results()
    results.Scenario("SIGTERM", EndsAndSaves, binary, root, "SIGTERM")
    results.Scenario("SIGHUP", EndsAndSaves, binary, root, "SIGHUP")
    results.Scenario("SIGINT", EndsAndSaves, binary, root, "SIGINT")
    results.Scenario("SIGINT in the background", EndsAndSaves, binary, root, "SIGINT", (signal.SIGINT,))
    results.Scenario("SIGHUP under nohup", HangUpIgnoredUnderNohup, binary, root)
    results.Finish()
