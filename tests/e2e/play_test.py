#!/usr/bin/python3
"""End-to-end: one player's visit to the real game, in a real window on a
640×480 Xvfb display, keys pressed as a person would and the screen read back.

Title (heading, translucent panels, ranking from a prepared file, the prompt
turning yellow while Space is held) → a flight started by the Space release
(title gone, debug overlay on and off with D, the distance counter appearing
at the 0 m line, kept aloft by taps until 10 m) → a dive into the ground →
the result screen (veil, "Game Over", its lines appearing in order) → Esc to
the title, which now ranks the flight → Esc quits with code 0 → the ranking
file holds the flight.

    /usr/bin/python3 tests/e2e/play_test.py <myupo-binary> <repo-root>"""

import os
import sys
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import e2e_lib as L  # noqa: E402

# Out of order, one negative entry, five missing lines: the game sorts it to
# 12345, 900, 500, 7, 0, 0, 0, 0, 0, -3.
RANKING_FILE = "500\n900\n12345\n7\n-3\n"
RANKING_SORTED = [12345, 900, 500, 7, 0, 0, 0, 0, 0, -3]

DEBUG_BOX = (0, 0, 225, 100)
# "FPS" at y 0, "Entities" at 20, "CrowSpawnInterval" at 40, "pigeon.y" at 60
# and "pigeon.vx" on the next line of the 16 px default font.
DEBUG_LINES = [(0, 18), (20, 38), (40, 58), (60, 77), (77, 96)]


def Insert(table, distance):
    """The ranking's own rule: replaces the tenth entry when strictly
    greater, then sorts best first (stable)."""
    table = list(table)
    if distance > table[9]:
        table[9] = distance
        table.sort(key=lambda v: -v)
    return table


def CheckTitle(r, a):
    white = L.Bbox(a, (150, 10, 490, 110), L.WHITE)
    shadow = L.Bbox(a, (150, 10, 490, 110), L.TITLE_SHADOW)
    r.check("title: white heading and its (255,200,2) shadow between y 20 and 95",
            white and shadow and L.Count(a, (150, 10, 490, 110), L.WHITE) > 500
            and L.Count(a, (150, 10, 490, 110), L.TITLE_SHADOW) > 150 and white[1] >= 20 and white[3] <= 95,
            f"white {white}, shadow {shadow}")
    r.check("title: heading centred, shadow 2 px right and down",
            white and shadow and abs((white[0] + white[2]) / 2 - 320) <= 6 and abs(shadow[2] - white[2] - 2) <= 1
            and abs(shadow[3] - white[3] - 2) <= 1, f"white {white}, shadow {shadow}")
    for name, box, colour in (("prompt", L.PANEL_PROMPT, L.PROMPT_PANEL), ("ranking", L.PANEL_RANKING, L.DIM),
                              ("text", L.PANEL_TEXT, L.DIM)):
        ok, detail = L.PanelCheck(a, box, colour)
        r.check(f"title: {name} panel {box} in {colour} at alpha 128", ok, detail)
    prompt = L.Bbox(a, L.PANEL_PROMPT, L.WHITE)
    r.check("title: prompt white, centred in its panel, not yellow",
            prompt and L.Count(a, L.PANEL_PROMPT, L.WHITE) > 100 and L.Count(a, L.PANEL_PROMPT, L.YELLOW) == 0
            and abs((prompt[0] + prompt[2]) / 2 - 320) <= 4, f"bbox {prompt}")
    r.check("title: ranking heading in white at (420, 140)", L.Count(a, (418, 140, 600, 160), L.WHITE) > 100)
    problems = L.RankingRowProblems(a, RANKING_SORTED)
    r.check("title: ten ranking rows show the file's values sorted, one per 20 px row", not problems,
            "; ".join(problems))
    r.check("title: description in white and controls in (255,255,100) in the text panel",
            L.Count(a, (20, 160, 400, 200), L.WHITE) > 200 and L.Count(a, (20, 220, 400, 320), L.CONTROLS) > 300,
            f"white {L.Count(a, (20, 160, 400, 200), L.WHITE)}, controls {L.Count(a, (20, 220, 400, 320), L.CONTROLS)}")


def Run(r, binary, root):
    with L.Game(r, binary, root, "play", config="0\n0\n", ranking=RANKING_FILE) as g:
        title = g.WaitFor(L.TitleShown, 10, "title")
        r.check("start-up shows the title", title is not None)
        if title is None:
            return
        CheckTitle(r, title)

        # Holding Space only colours the prompt; the release starts the flight.
        g.KeyDown("space")
        held = g.WaitFor(lambda a: L.Count(a, L.PANEL_PROMPT, L.YELLOW) > 100, 5, "title_space_held")
        g.KeyUp("space")
        r.check("title: prompt turns (255,255,0) while Space is held, title stays",
                held is not None and L.Count(held, L.PANEL_PROMPT, L.WHITE) == 0 and L.TitleShown(held))

        play = g.WaitFor(lambda a: not L.TitleShown(a), 5, "flight_start")
        r.check("Space release leaves the title", play is not None)
        if play is None:
            return
        r.check("flight: title overlay gone (heading, ranking rows, panels)",
                L.Count(play, (150, 10, 490, 110), L.TITLE_SHADOW) == 0
                and L.Count(play, L.PANEL_RANKING, L.WHITE) == 0
                and all(L.PanelAbsent(play, b, c) for b, c in ((L.PANEL_PROMPT, L.PROMPT_PANEL),
                                                                (L.PANEL_RANKING, L.DIM), (L.PANEL_TEXT, L.DIM))))
        r.check("flight: no distance counter at the start (-7 m)", L.CounterBox(play) is None,
                f"counter {L.CounterBox(play)}")

        # The debug overlay, toggled by releasing D.
        before = L.Count(play, DEBUG_BOX, L.WHITE)
        g.Tap("d")
        on = g.WaitFor(lambda a: L.Count(a, DEBUG_BOX, L.WHITE) > 150, 5, "debug_on")
        lines = [L.Bbox(on, (0, y0, 240, y1), L.WHITE) for y0, y1 in DEBUG_LINES] if on is not None else []
        # Each line's dark edge starts one pixel left of its first glyph.
        edges = [L.Bbox(on, (0, y0, 240, y1), L.TEXT_EDGE, 24) for y0, y1 in DEBUG_LINES] if on is not None else []
        r.check("D: five debug lines in white, edged, from the left edge at y 0, 20, 40, 60 and below",
                before == 0 and len(lines) == 5 and all(b is not None for b in lines)
                and all(e is not None and e[0] <= 2 for e in edges),
                f"white before {before}, lines {lines}, edges {edges}")
        g.Tap("d")
        off = g.WaitFor(lambda a: L.Count(a, DEBUG_BOX, L.WHITE) == 0, 5, "debug_off")
        r.check("D again: debug lines gone", on is not None and off is not None)

        counter = g.WaitFor(lambda a: L.CounterBox(a) is not None, 15, "counter")
        box = counter is not None and L.CounterBox(counter)
        r.check("flight: distance counter appears at the 0 m line, white, centred on x 320 at y 20",
                box and abs((box[0] + box[2]) / 2 - 320) <= 3 and 20 <= box[1] <= 28 and box[3] <= 42,
                f"box {box}")

        # Taps keep the bird up while it flies on; a two-digit count is 10 m.
        deadline = time.monotonic() + 30
        nextTap = time.monotonic() + 1.0
        far = None
        while time.monotonic() < deadline and g.Running():
            a = g.Shot()
            box = L.CounterBox(a)
            if box and box[2] - box[0] >= 34:
                far = a
                break
            if L.GameOverShown(a):
                break
            if time.monotonic() >= nextTap:
                g.Tap("space")
                nextTap = time.monotonic() + 2.0
            time.sleep(0.05)
        r.check("flight: kept aloft by taps past 10 m (two-digit counter)", far is not None, f"last counter {box}")

        seen = L.DiveToResult(g)
        r.check("dive into the ground ends in the result screen", seen and L.GameOverShown(seen[-1]))
        if not seen or not L.GameOverShown(seen[-1]):
            return
        lastPlay = seen[-2] if len(seen) > 1 else None

        # Poll the result screen and note when each line first shows.
        rows = {"distance": (L.ROW_DISTANCE, L.WHITE, 20), "placement": (L.ROW_PLACE, L.WHITE, 3),
                "choices": (L.ROW_SPACE, L.CHOICE, 20)}
        first = {}
        vanished = []
        shots = [seen[-1]]
        deadline = time.monotonic() + 10
        while True:
            a = shots[-1]
            for name, (row, colour, least) in rows.items():
                shown = L.RowCount(a, row, colour) + L.RowCount(a, row, L.YELLOW) > least
                if shown and name not in first:
                    first[name] = len(shots) - 1
                if not shown and name in first:
                    vanished.append(name)
            if "choices" in first or time.monotonic() > deadline:
                break
            shots.append(g.Shot())
            time.sleep(0.02)
        result = shots[-1]
        g.Shot("result")
        order = [first.get(n) for n in ("distance", "placement", "choices")]
        r.check("result: \"Game Over\" alone first, then the distance, placement and choice lines in that order",
                None not in order and 0 < order[0] < order[1] < order[2] and not vanished,
                f"first seen at shot {first} of {len(shots)}, vanished {vanished}")
        r.check("result: \"Game Over\" stays up and the Space release during the wait did nothing",
                all(L.GameOverShown(a) for a in shots))

        go = L.Bbox(result, (200, 110, 440, 150), L.GAME_OVER)
        r.check("result: \"Game Over\" in (255,255,200) over its (150,150,0) shadow, centred at y 120",
                go and L.Count(result, (200, 110, 440, 150), L.GAME_OVER_SHADOW) > 10
                and abs((go[0] + go[2]) / 2 - 320) <= 3 and 120 <= go[1] <= 126, f"bbox {go}")
        mask = L.RowsMask(L.VEIL_ROWS)
        inVeil = L.VeilBounds(result, L.DIM, mask)
        meanNow = result[mask].mean(axis=0)
        meanWant = L.Blend(lastPlay[mask].mean(axis=0), L.DIM) if lastPlay is not None else None
        r.check("result: the whole play field dimmed by (100,100,120) at alpha 128",
                inVeil > 0.995 and meanWant is not None and abs(meanNow - meanWant).max() <= 8,
                f"{inVeil:.3f} of pixels in the veil's range; mean {meanNow.round(1)}, "
                f"wanted ≈ {None if meanWant is None else meanWant.round(1)}")
        dist = L.RowBbox(result, L.ROW_DISTANCE, L.WHITE)
        digits = L.ResultDistanceDigits(result)
        r.check("result: distance line white, centred at y 175, number right-aligned in its 8-wide field",
                dist and abs((dist[0] + dist[2]) / 2 - 320) <= 3 and digits is not None and digits >= 2,
                f"bbox {dist}, digits {digits}")
        place = L.RowBbox(result, L.ROW_PLACE, L.WHITE)
        r.check("result: a ranked flight congratulates (long white line at y 200, centred)",
                place and place[2] - place[0] > 300 and abs((place[0] + place[2]) / 2 - 320) <= 4, f"bbox {place}")
        space = L.RowBbox(result, L.ROW_SPACE, L.CHOICE)
        esc = L.RowBbox(result, L.ROW_ESC, L.CHOICE)
        # "Space : リトライ　" is 180 px wide with its full-width trailing space,
        # " Esc  : タイトルへ" too with its leading one: both start at 230.
        r.check("result: \"Space : リトライ\" in (230,230,230) at y 280, centred with its trailing full-width space",
                space and abs(space[0] - 231) <= 2 and space[2] <= 392, f"bbox {space}")
        r.check("result: \" Esc  : タイトルへ\" in (230,230,230) at y 302, no thank-you line",
                esc and abs(esc[0] - 241) <= 2 and abs(esc[2] - 408) <= 3
                and L.RowCount(result, L.ROW_THANKS, L.CHOICE) < 5, f"bbox {esc}")

        g.Tap("Escape")
        back = g.WaitFor(L.TitleShown, 5, "title_again")
        r.check("Esc on the result screen goes to the title", back is not None)
        if back is None:
            return
        g.Tap("Escape")
        code = g.WaitExit(10)
        r.check("Esc on the title quits with exit code 0", code == 0, f"exit code {code}")

        saved = g.ReadFile("__ranking.dat")
        lines = saved.split("\n") if saved is not None else []
        try:
            table = [int(v) for v in lines[:10]]
        except ValueError:
            table = []
        ok = len(lines) == 11 and lines[10] == "" and len(table) == 10
        r.check("ranking file: ten \"%d\\n\" lines", ok, repr(saved))
        if not ok:
            return
        flown = [v for v in table if v not in RANKING_SORTED]
        distance = flown[0] if len(flown) == 1 else None
        r.check("ranking file: the flight's distance (> 9 m) entered in its place, -3 dropped",
                distance is not None and distance > 9 and table == Insert(RANKING_SORTED, distance),
                f"table {table}")
        if distance is not None:
            r.check("result distance field shows as many characters as the saved distance",
                    digits == len(str(distance)), f"{digits} shown, saved {distance}")
            problems = L.RankingRowProblems(back, table)
            r.check("title after the flight: rows show the new table", not problems, "; ".join(problems))


if __name__ == "__main__":
    binary, root = L.Args()
    results = L.Results()
    results.Scenario("one visit: title, flight, dive, result, title, quit", Run, binary, root)
    results.Finish()
