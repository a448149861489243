#!/usr/bin/python3
"""End-to-end: the real game in a bad environment still starts, plays a
flight and quits with exit code 0 — a ranking file it cannot write, no
pictures and no sounds, no usable font, no audio device.

    /usr/bin/python3 tests/e2e/robustness_test.py <myupo-binary> <repo-root> [scenario]"""

import os
import shutil
import sys
import tempfile

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import e2e_lib as L  # noqa: E402

BLACK = (0, 0, 0)
# Rows the title leaves to the backdrop alone.
TITLE_FREE_ROWS = [(0, 18), (100, 128), (412, 480)]
# The result screen's rows with nothing drawn over the veil: no text, and not
# the narrator's banner (376..403), which lies under it.
BARE_VEIL_ROWS = [(0, 115), (145, 172), (225, 278), (345, 376), (404, 480)]


def PlayThrough(r, g, label, titleShown=L.TitleShown, resultShown=L.GameOverShown, waitChoices=False,
                promptShown=True):
    """Title → Space → dive → result → Esc → title → Esc → exit. Returns the
    screens (title, result, title again); None where one did not show."""
    title = g.WaitFor(titleShown, 10, "title")
    r.check(f"{label}: starts and shows the title", title is not None)
    if title is None:
        return None, None, None
    if promptShown:
        g.PressUntil("space", L.PromptHeld)
    else:
        g.Tap("space", 0.3)
    play = g.WaitFor(lambda a: not L.TitlePanelsShown(a), 5)
    r.check(f"{label}: Space starts a flight", play is not None)
    seen = L.DiveToResult(g, done=resultShown)
    result = seen[-1] if seen and resultShown(seen[-1]) else None
    r.check(f"{label}: a dive into the ground ends in the result screen", result is not None)
    if result is not None and waitChoices:
        result = L.WaitChoices(g)
    g.Keep("result")
    g.Tap("Escape")
    back = g.WaitFor(titleShown, 5)
    r.check(f"{label}: Esc goes back to the title", back is not None)
    g.Tap("Escape")
    code = g.WaitExit(10)
    r.check(f"{label}: Esc on the title quits with exit code 0", code == 0,
            f"exit code {code}, output {g.GameLog()[-300:]!r}")
    return title, result, back


def StrayLockFolder(r, binary, root):
    label = "a folder named __ranking.dat.lock"
    original = "-50\n" * 10

    def Prepare(folder):
        # Copies of the game once took turns through a lock file of that
        # name; whatever is left there must not stop a save.
        os.mkdir(os.path.join(folder, "__ranking.dat.lock"))

    with L.Game(r, binary, root, "lockdir", ranking=original, prepare=Prepare) as g:
        title, result, back = PlayThrough(r, g, label, waitChoices=True)
        if title is not None:
            problems = L.RankingRowProblems(title, [-50] * 10)
            r.check(f"{label}: title ranks the file's ten -50 entries", not problems, "; ".join(problems))
        # The dive ends at about -1 m, or 0 m on a slow machine: first place
        # either way.
        digits = L.ResultDistanceDigits(result) if result is not None else None
        if result is not None:
            # Below 0 the placement line is "…" even when the flight enters the table.
            place = L.RowBbox(result, L.ROW_PLACE, L.WHITE)
            r.check(f"{label}: the flight beating -50 gets \"…\" below 0 m, else the congratulation",
                    place is not None and (place[2] - place[0] < 24 if digits == 2 else place[2] - place[0] > 300),
                    f"distance digits {digits}, placement {place}")
        if back is not None:
            problems = L.RankingRowProblems(back, ["n" * (digits or 1)] + [-50] * 9)
            r.check(f"{label}: title ranks the flight first", not problems, "; ".join(problems))
        saved = g.ReadFile("__ranking.dat")
        lines = (saved or "").split("\n")
        updated = (len(lines) == 11 and lines[1:10] == ["-50"] * 9 and lines[10] == ""
                   and lines[0].lstrip("-").isdigit() and -10 < int(lines[0]) <= 0)
        r.check(f"{label}: the flight is saved all the same", updated, repr(saved))
        r.check(f"{label}: the folder is left alone", os.path.isdir(os.path.join(g.work, "__ranking.dat.lock")))


def RefusedLink(r, binary, root):
    label = "__ranking.dat a link that leads nowhere"

    def Prepare(folder):
        os.symlink("gone/ranking.dat", os.path.join(folder, "__ranking.dat"))

    with L.Game(r, binary, root, "deadlink", prepare=Prepare) as g:
        # The dive ends at about 0 m, which an empty table does not take:
        # what the table keeps in memory is the unit tests' to check.
        PlayThrough(r, g, label, waitChoices=True)
        link = os.path.join(g.work, "__ranking.dat")
        r.check(f"{label}: the link is left as it was",
                os.path.islink(link) and os.readlink(link) == "gone/ranking.dat"
                and not os.path.exists(os.path.join(g.work, "gone")))
        said = [line for line in g.GameLog().splitlines() if "__ranking.dat" in line]
        r.check(f"{label}: said once why nothing is saved",
                len(said) == 1 and "leads nowhere" in said[0], repr(said))


def RankingIsFolder(r, binary, root):
    label = "ranking is a folder"

    def Prepare(folder):
        os.mkdir(os.path.join(folder, "__ranking.dat"))

    with L.Game(r, binary, root, "rankingdir", prepare=Prepare) as g:
        title, _, _ = PlayThrough(r, g, label)
        if title is not None:
            problems = L.RankingRowProblems(title, [0] * 10)
            r.check(f"{label}: title shows ten places of 0 m", not problems, "; ".join(problems))
        r.check(f"{label}: the folder is left alone", os.path.isdir(os.path.join(g.work, "__ranking.dat")))


def NoAssets(r, binary, root):
    label = "no images/ and no sounds/"
    # A copy of the game on its own: the build tree links images/ and
    # sounds/ beside the executable, where the game looks first.
    alone = tempfile.mkdtemp(prefix="myupo_e2e_alone_")
    binary = shutil.copy(binary, alone)
    try:
        NoAssetsWith(r, binary, root, label)
    finally:
        shutil.rmtree(alone, ignore_errors=True)


def NoAssetsWith(r, binary, root, label):
    with L.Game(r, binary, root, "noassets", assets=()) as g:
        title, result, _ = PlayThrough(r, g, label)
        if title is not None:
            free = L.RowsMask(TITLE_FREE_ROWS)
            r.check(f"{label}: title texts over a black screen", L.Near(title, BLACK, 0)[free].mean() == 1.0,
                    f"{L.Near(title, BLACK, 0)[free].mean():.3f} of the text-free rows black")
            # Over black, an alpha-128 panel is exactly half its colour.
            shares = []
            for box, colour in ((L.PANEL_PROMPT, L.PROMPT_PANEL), (L.PANEL_RANKING, L.DIM), (L.PANEL_TEXT, L.DIM)):
                x0, y0, x1, y1 = box
                shares.append(float(L.Near(title[y0:y1, x0:x1], tuple(c // 2 for c in colour), 2).mean()))
            r.check(f"{label}: title panels are half their colours over black (alpha 128), text on them",
                    min(shares) > 0.6 and L.TitlePanelsShown(title), f"shares {[round(s, 2) for s in shares]}")
        if result is not None:
            bare = L.RowsMask(BARE_VEIL_ROWS)
            share = float(L.Near(result, (50, 50, 60), 2)[bare].mean())
            r.check(f"{label}: result veil (100,100,120) at alpha 128 over black gives (50,50,60)", share > 0.99,
                    f"{share:.3f}")


def NoFont(r, binary, root):
    label = "no usable font"
    # A fontconfig set-up that knows no font at all; FONTCONFIG_FILE must name
    # it before the start, so it lives in a folder of its own.
    confDir = tempfile.mkdtemp(prefix="myupo_e2e_fonts_")
    try:
        conf = os.path.join(confDir, "fonts.conf")
        with open(conf, "w") as f:
            f.write('<?xml version="1.0"?>\n<!DOCTYPE fontconfig SYSTEM "fonts.dtd">\n<fontconfig></fontconfig>\n')
        with L.Game(r, binary, root, "nofont", env={"FONTCONFIG_FILE": conf}) as g:
            title, result, _ = PlayThrough(r, g, label, titleShown=L.TitlePanelsShown, resultShown=L.VeilShown,
                                           promptShown=False)
            if title is not None:
                heading = (150, 10, 490, 110)
                texts = (L.Count(title, heading, L.WHITE) + L.Count(title, heading, L.TITLE_SHADOW)
                         + L.Count(title, L.PANEL_PROMPT, L.WHITE) + L.Count(title, L.PANEL_RANKING, L.WHITE)
                         + L.Count(title, L.PANEL_TEXT, L.WHITE) + L.Count(title, L.PANEL_TEXT, L.CONTROLS))
                black = float(L.Near(title, BLACK, 0).mean())
                r.check(f"{label}: title shows the backdrop and panels without any text", texts == 0 and black < 0.5,
                        f"{texts} text-coloured pixels, {black:.2f} black")
            if result is not None:
                r.check(f"{label}: result veil without \"Game Over\"",
                        L.Count(result, (200, 110, 440, 150), L.GAME_OVER) == 0)
    finally:
        shutil.rmtree(confDir, ignore_errors=True)


def NoAudio(r, binary, root):
    label = "no audio driver (SDL_AUDIODRIVER=nonexistent)"
    with L.Game(r, binary, root, "noaudio", env={"SDL_AUDIODRIVER": "nonexistent"}) as g:
        PlayThrough(r, g, label)


def NoSoundCard(r, binary, root):
    label = "ALSA without a sound card"
    if os.path.exists("/dev/snd"):
        print(f"SKIP {label}: this machine has /dev/snd")
        return
    with L.Game(r, binary, root, "alsa", env={"SDL_AUDIODRIVER": "alsa"}) as g:
        r.check(f"{label}: starts and shows the title", g.WaitFor(L.TitleShown, 10) is not None)
        g.Tap("space")
        r.check(f"{label}: Space starts a flight", g.WaitFor(lambda a: not L.TitleShown(a), 5) is not None)
        g.Tap("Escape")
        r.check(f"{label}: Esc during the flight goes back to the title", g.WaitFor(L.TitleShown, 5) is not None)
        g.Tap("Escape")
        code = g.WaitExit(10)
        r.check(f"{label}: Esc on the title quits with exit code 0", code == 0, f"exit code {code}")


SCENARIOS = {
    "lock_folder": ("a folder named __ranking.dat.lock", StrayLockFolder),
    "dead_link": ("__ranking.dat a link that leads nowhere", RefusedLink),
    "ranking_folder": ("__ranking.dat is a folder", RankingIsFolder),
    "no_assets": ("no images/ and no sounds/", NoAssets),
    "no_font": ("no usable font", NoFont),
    "no_audio": ("no audio driver", NoAudio),
    "no_sound_card": ("ALSA without a sound card", NoSoundCard),
}

if __name__ == "__main__":
    L.RunScenarios(SCENARIOS)
