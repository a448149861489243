#!/usr/bin/python3
"""End-to-end: the result screen's choices with the real game in a real
window, for free play and for exhibition mode (a fixed number of flights per
visitor, set by "__config.dat"). Every flight is a dive into the ground right
after the start, so it ends at about the 0 m line.

    /usr/bin/python3 tests/e2e/menus_test.py <myupo-binary> <repo-root> [scenario]"""

import os
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import e2e_lib as L  # noqa: E402

ALL_ZERO = "0\n" * 10

# "Space : リトライ (あと%d回まで)" is 300 px wide (left edge 170), and its
# count is the 23rd character: cell 390..400.
RETRY_COUNT_CELL = 390


def Choices(r, g, label):
    """Dives into the ground and waits for the result screen's choices."""
    seen = L.DiveToResult(g)
    if not seen or not L.GameOverShown(seen[-1]):
        r.check(f"{label}: the dive ends in the result screen", False)
        return None
    a = L.WaitChoices(g)
    g.Keep(label)
    r.check(f"{label}: choices shown, still on the result screen (the early Space release did nothing)",
            a is not None and L.GameOverShown(a))
    return a


def StartFlight(r, g, label):
    """Space on the title, held until the prompt turns yellow."""
    ok = g.PressUntil("space", L.PromptHeld) and g.WaitFor(lambda a: not L.TitleShown(a), 5) is not None
    r.check(f"{label}: Space on the title starts a flight", ok)
    return ok


def Centred(box, slack=3):
    return box is not None and abs((box[0] + box[2]) / 2 - 320) <= slack


def LeftResult(g):
    """Waits until "Game Over" has gone."""
    return g.WaitFor(lambda a: not L.GameOverShown(a), 5)


def CheckNewFlight(r, a, label):
    r.check(f"{label}: a new flight from the start (no title, no veil, no counter before 0 m)",
            a is not None and not L.TitleShown(a) and L.VeilBounds(a, L.DIM) < 0.9 and L.CounterBox(a) is None)


def Glyph(a, left, top, colour):
    """Fully covered pixels of the character cell at (left, top): they have
    the text's own colour whatever lies behind (a tight tolerance leaves out
    the anti-aliased edges, which depend on the backdrop)."""
    return L.Near(a[top:top + 20, left:left + L.HALF], colour, 3)


def SameGlyph(a, b):
    return a.sum() > 5 and int((a != b).sum()) <= 2


def FreePlay(r, binary, root):
    with L.Game(r, binary, root, "freeplay", config="0\n0\n") as g:
        if g.WaitFor(L.TitleShown, 10) is None:
            r.check("start-up shows the title", False)
            return
        if not StartFlight(r, g, "free play"):
            return
        a = Choices(r, g, "free play, flight 1")
        if a is None:
            return
        # A dive right from the start ends at about -1 m, at 0 m on a slow
        # machine (the fall's braking is per frame): "…" below 0, and 0 m
        # still has place 10 in an all-zero table.
        digits = L.ResultDistanceDigits(a)
        place = L.RowBbox(a, L.ROW_PLACE, L.WHITE)
        if digits == 1:
            r.check("free play: a 0 m flight in an all-zero table is congratulated (place 10)",
                    place is not None and 360 <= place[2] - place[0] <= 372 and Centred(place, 4), f"bbox {place}")
        else:
            r.check("free play: a flight ended before 0 m (-1..-9 m) shows \"…\" as its placement line, centred",
                    digits == 2 and place is not None and place[2] - place[0] < 24 and Centred(place, 4),
                    f"distance digits {digits}, placement bbox {place}")
        space = L.RowBbox(a, L.ROW_SPACE, L.CHOICE)
        esc = L.RowBbox(a, L.ROW_ESC, L.CHOICE)
        r.check("free play: Space line at y 280 and Esc line at y 302, both (230,230,230), no thank-you line",
                space and esc and abs(space[0] - 231) <= 2 and abs(esc[0] - 241) <= 2
                and L.RowCount(a, L.ROW_THANKS, L.CHOICE) < 5, f"space {space}, esc {esc}")

        g.KeyDown("space")
        held = g.WaitFor(lambda s: L.RowCount(s, L.ROW_SPACE, L.YELLOW) > 40, 5, "freeplay_space_held")
        g.KeyUp("space")
        r.check("free play: Space line turns (255,255,0) while Space is held, Esc line stays (230,230,230)",
                held is not None and L.RowCount(held, L.ROW_SPACE, L.CHOICE) == 0
                and L.RowCount(held, L.ROW_ESC, L.CHOICE) > 40 and L.GameOverShown(held))
        CheckNewFlight(r, LeftResult(g), "free play: Space release retries")

        a = Choices(r, g, "free play, flight 2")
        if a is None:
            return
        g.KeyDown("Escape")
        held = g.WaitFor(lambda s: L.RowCount(s, L.ROW_ESC, L.YELLOW) > 40, 5, "freeplay_esc_held")
        g.KeyUp("Escape")
        r.check("free play: Esc line turns (255,255,0) while Esc is held, Space line stays (230,230,230)",
                held is not None and L.RowCount(held, L.ROW_SPACE, L.CHOICE) > 40
                and L.RowCount(held, L.ROW_SPACE, L.YELLOW) == 0)
        r.check("free play: Esc release on the result screen goes to the title",
                g.WaitFor(L.TitleShown, 5) is not None)
        g.Tap("Escape")
        code = g.WaitExit(10)
        r.check("free play: Esc on the title quits with exit code 0", code == 0, f"exit code {code}")
        saved = g.ReadFile("__ranking.dat")
        r.check("free play: flights of 0 m or less stay out of the ranking; no file at start gives ten zero lines",
                saved == ALL_ZERO, repr(saved))


def Visitor(r, g, label, flights, title):
    """One visitor's flights from the title; the last result must offer only
    the way back to the title."""
    if not StartFlight(r, g, label):
        return
    for n in range(1, flights + 1):
        a = Choices(r, g, f"{label}, flight {n} of {flights}")
        if a is None:
            return
        space = L.RowBbox(a, L.ROW_SPACE, L.CHOICE)
        thanks = L.RowBbox(a, L.ROW_THANKS, L.CHOICE)
        noEsc = L.RowCount(a, L.ROW_ESC, L.CHOICE) < 5
        if n < flights:
            r.check(f"{label}, flight {n}: \"Space : リトライ (あと…回まで)\" at y 280, no Esc or thank-you line",
                    space and space[2] - space[0] > 280 and Centred(space, 4) and noEsc and thanks is None,
                    f"space {space}, thanks {thanks}")
            count = Glyph(a, RETRY_COUNT_CELL, L.ROW_SPACE[0], L.CHOICE)
            digit = flights - n
            if 1 <= digit <= 9:
                # The title's place column shows every digit 1..9 in the same face.
                want = Glyph(title, 430, 140 + 20 * digit, L.WHITE)
                r.check(f"{label}, flight {n}: the retry line counts {digit} left", SameGlyph(count, want),
                        f"{int((count != want).sum())} pixels differ")
            g.PressUntil("space", L.SpaceChoiceHeld)
            CheckNewFlight(r, LeftResult(g), f"{label}, flight {n}: Space release retries")
        else:
            r.check(f"{label}, last flight: \"Space : タイトルへ\" at y 280 and the thank-you line at y 320, "
                    "both (230,230,230), no Esc line",
                    space and 160 <= space[2] - space[0] <= 185 and Centred(space, 4) and thanks
                    and thanks[2] - thanks[0] > 300 and Centred(thanks, 8) and noEsc,
                    f"space {space}, thanks {thanks}")
            g.KeyDown("space")
            held = g.WaitFor(lambda s: L.RowCount(s, L.ROW_SPACE, L.YELLOW) > 40
                             and L.RowCount(s, L.ROW_THANKS, L.YELLOW) > 40, 5)
            g.KeyUp("space")
            r.check(f"{label}, last flight: both lines turn (255,255,0) while Space is held", held is not None)
            r.check(f"{label}, last flight: Space release goes to the title",
                    g.WaitFor(L.TitleShown, 5) is not None)


def Exhibition(r, binary, root, config, flights, label, again):
    with L.Game(r, binary, root, label, config=config) as g:
        title = g.WaitFor(L.TitleShown, 10)
        if title is None:
            r.check(f"{label}: start-up shows the title", False)
            return
        Visitor(r, g, label, flights, title)
        if again:
            # The title gives the next visitor the full number of flights.
            if not StartFlight(r, g, f"{label}, next visitor"):
                return
            a = Choices(r, g, f"{label}, next visitor's flight 1")
            if a is None:
                return
            space = L.RowBbox(a, L.ROW_SPACE, L.CHOICE)
            r.check(f"{label}, next visitor: the retry line is offered again", space and space[2] - space[0] > 280,
                    f"space {space}")
            g.Tap("Escape")
            r.check(f"{label}: Esc leaves the result screen in exhibition mode too",
                    g.WaitFor(L.TitleShown, 5) is not None)
        g.Tap("Escape")
        code = g.WaitExit(10)
        r.check(f"{label}: Esc on the title quits with exit code 0", code == 0, f"exit code {code}")
        saved = g.ReadFile("__ranking.dat")
        r.check(f"{label}: ranking file of ten zero lines (no file at start, flights of 0 m or less)",
                saved == ALL_ZERO, repr(saved))


SCENARIOS = {
    "free_play": ("free play: retry with Space, title with Esc", FreePlay),
    "exhibition_two": ("exhibition, two flights per visitor (\"1\\n2\\n\")", Exhibition, "1\n2\n", 2, "exhibition2",
                       True),
    "exhibition_default": ("exhibition by default (no \"__config.dat\"): three flights", Exhibition, None, 3,
                           "exhibition3", False),
}

if __name__ == "__main__":
    L.RunScenarios(SCENARIOS)
