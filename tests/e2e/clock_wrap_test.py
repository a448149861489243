#!/usr/bin/python3
"""End-to-end: a flight across the wrap of the game's 31-bit millisecond
clock, in the real game in a real window. A preloaded library
(tests/clock_offset, LD_PRELOAD) moves SDL's clock ahead so that it wraps a
few seconds after start-up; the game itself takes no options.

Title → Space → kept aloft by taps until well past the wrap (the bird flies
on: the distance counter stays up and grows, no "Game Over") → a dive into
the ground → the result screen runs its whole timeline → Esc → the title →
a second flight starts → Esc → title → Esc quits with code 0.

    /usr/bin/python3 tests/e2e/clock_wrap_test.py <myupo-binary> <repo-root>

The library is found through MYUPO_CLOCK_OFFSET_LIB (CTest sets it), else
beside the binary's build folder."""

import glob
import os
import sys
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import e2e_lib as L  # noqa: E402

# The clock wraps this long after SDL starts counting (at start-up).
WRAP_AFTER_S = 12
# Keep flying this long after the wrap before the dive.
FLY_PAST_WRAP_S = 4


def OffsetLibrary(binary):
    path = os.environ.get("MYUPO_CLOCK_OFFSET_LIB")
    if path:
        return path
    found = glob.glob(os.path.join(os.path.dirname(binary), "tests", "libmyupo_clock_offset.so"))
    return found[0] if found else None


def CounterWidth(a):
    box = L.CounterBox(a)
    return None if box is None else box[2] - box[0]


def Run(r, binary, root):
    library = OffsetLibrary(binary)
    r.check("the clock offset library is built", library and os.path.exists(library), f"path {library}")
    if not library or not os.path.exists(library):
        return
    env = {
        "LD_PRELOAD": library,
        "MYUPO_CLOCK_OFFSET_MS": str(2**31 - WRAP_AFTER_S * 1000),
        # A sanitizer build wants its runtime first in the library list.
        "ASAN_OPTIONS": ":".join(filter(None, [os.environ.get("ASAN_OPTIONS"), "verify_asan_link_order=0"])),
    }
    # Xvfb is up within a second; SDL starts counting once the game runs.
    launched = time.monotonic()
    with L.Game(r, binary, root, "clock_wrap", config="0\n0\n", ranking="0\n" * 10, env=env) as g:
        title = g.WaitFor(L.TitleShown, 10, "title")
        r.check("start-up shows the title", title is not None)
        if title is None:
            return
        wrapAt = launched + WRAP_AFTER_S
        r.check("the title shows before the clock wraps", time.monotonic() < wrapAt - 2,
                f"{wrapAt - time.monotonic():.1f} s before the wrap")
        g.PressUntil("space", L.PromptHeld)
        play = g.WaitFor(lambda a: not L.TitlePanelsShown(a), 5, "flight")
        r.check("Space starts a flight", play is not None)
        if play is None:
            return

        # Taps keep the bird up across the wrap; note the counter on the way.
        beforeWrap = None
        afterWrap = None
        ended = None
        nextTap = time.monotonic()
        while time.monotonic() < wrapAt + FLY_PAST_WRAP_S and g.Running():
            a = g.Shot()
            if L.GameOverShown(a):
                ended = a
                break
            width = CounterWidth(a)
            if time.monotonic() < wrapAt - 1:
                beforeWrap = width if width is not None else beforeWrap
            elif time.monotonic() > wrapAt + 1:
                afterWrap = width
            if time.monotonic() >= nextTap:
                g.Tap("space")
                nextTap = time.monotonic() + 1.5
            time.sleep(0.05)
        g.Shot("past_the_wrap")
        r.check("the flight goes on across the wrap: no \"Game Over\"", ended is None and g.Running())
        # A digit is 10 px: a lost digit (the distance thrown back) shrinks the
        # counter by 10, while the ink of the same count of digits differs by
        # a few pixels from number to number.
        r.check("the distance counter shows after the wrap, with no fewer digits than before it",
                afterWrap is not None and (beforeWrap is None or afterWrap > beforeWrap - 6),
                f"before {beforeWrap} px, after {afterWrap} px")

        seen = L.DiveToResult(g)
        r.check("a dive into the ground after the wrap ends in the result screen",
                seen and L.GameOverShown(seen[-1]))
        if not seen or not L.GameOverShown(seen[-1]):
            return
        choices = L.WaitChoices(g)
        r.check("result: the choice lines come (the whole timeline runs)", choices is not None)
        if choices is not None:
            r.check("result: the distance line shows with the choices",
                    L.RowCount(choices, L.ROW_DISTANCE, L.WHITE) > 20)

        g.Tap("Escape")
        back = g.WaitFor(L.TitleShown, 5, "title_again")
        r.check("Esc on the result screen goes back to the title", back is not None)
        if back is None:
            return
        g.PressUntil("space", L.PromptHeld)
        again = g.WaitFor(lambda a: not L.TitlePanelsShown(a), 5, "second_flight")
        r.check("the title starts a second flight", again is not None)
        g.Tap("Escape")
        r.check("Esc in flight goes to the title", g.WaitFor(L.TitleShown, 5) is not None)
        g.Tap("Escape")
        code = g.WaitExit(10)
        r.check("Esc on the title quits with exit code 0", code == 0, f"exit code {code}, log {g.GameLog()[-300:]!r}")


if __name__ == "__main__":
    binary, root = L.Args()
    results = L.Results()
    results.Scenario("a flight across the clock's wrap", Run, binary, root)
    results.Finish()
