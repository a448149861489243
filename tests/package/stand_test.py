#!/usr/bin/python3
"""The exhibition stand's unit: its restart policy, `systemd-analyze verify`
where systemd is installed, and its command run the way systemd's restart
loop runs it, on a real X display: each time a visitor presses Esc on the
title the game quits with code 0 and the loop starts it again, back on the
title, with the ranking kept in the stand user's data folder and no home
player's settings written there.

    /usr/bin/python3 tests/package/stand_test.py <myupo-binary> <repo-root>"""

import configparser
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))

import e2e_lib as L  # noqa: E402

ROUNDS = 5  # more than systemd's default burst of five starts in ten seconds


def ReadUnit(path):
    unit = configparser.ConfigParser(strict=False, interpolation=None)
    unit.optionxform = str  # keys are case-sensitive
    unit.read(path)
    return unit


def Install(root, binary, folder):
    """The launcher beside a link to the built game, and the unit naming it,
    as the install rules lay them out."""
    games = os.path.join(folder, "games")
    os.mkdir(games)
    shutil.copy(os.path.join(root, "packaging/myupo-launch"), games)
    os.symlink(binary, os.path.join(games, "myupo"))
    with open(os.path.join(root, "packaging/myupo-stand.service.in")) as f:
        text = f.read().replace("@GAMES_DIR@", games)
    unitPath = os.path.join(folder, "myupo-stand.service")
    with open(unitPath, "w") as f:
        f.write(text)
    return unitPath


def CheckPolicy(r, unitPath):
    unit = ReadUnit(unitPath)
    r.check("unit restarts the game whatever way it ends (Restart=always)",
            unit.get("Service", "Restart", fallback=None) == "always")
    r.check("unit has no start-rate limit (StartLimitIntervalSec=0 in [Unit])",
            unit.get("Unit", "StartLimitIntervalSec", fallback=None) == "0")
    if shutil.which("systemd-analyze"):
        # System mode: the user mode needs a running user manager. Manual
        # pages named in Documentation= are not installed here.
        out = subprocess.run(["systemd-analyze", "verify", "--man=no", unitPath], capture_output=True, text=True)
        r.check("systemd-analyze verify finds nothing", out.returncode == 0 and not out.stderr.strip(),
                (out.stdout + out.stderr).strip())
    else:
        print("SKIP systemd-analyze verify: systemd is not installed", flush=True)


def RestartLoop(r, unitPath, home):
    unit = ReadUnit(unitPath)
    command = unit.get("Service", "ExecStart").split()
    delay = float(unit.get("Service", "RestartSec", fallback="0.1"))
    r.check("ExecStart is the launcher by its absolute path, as a stand",
            command[1:] == ["--stand"] and os.path.isabs(command[0]), str(command))
    data = os.path.join(home, ".local/share/myupo")
    # A ranking from earlier days: every start must show it, which proves the
    # game runs in the data folder.
    os.makedirs(data)
    ranking = os.path.join(data, "__ranking.dat")
    table = [9100 - 700 * i for i in range(10)]
    with open(ranking, "w") as f:
        f.write("".join(f"{v}\n" for v in table))
    # The folder the Game helper makes is only the current folder of the
    # launcher, which moves to the data folder itself.
    with L.Game(r, command, home, "stand", assets=(), env={"HOME": home, "XDG_DATA_HOME": ""}) as g:
        for round in range(1, ROUNDS + 1):
            if round > 1:
                time.sleep(delay)
                g.StartGame()
            title = g.WaitFor(L.TitleShown, 15)
            r.check(f"start {round}: the title shows", title is not None)
            if title is None:
                return
            problems = L.RankingRowProblems(title, table)
            r.check(f"start {round}: the title shows the stand's own ranking", not problems, "; ".join(problems))
            g.Tap("Escape")
            code = g.WaitExit(10)
            r.check(f"start {round}: Esc on the title quits with code 0", code == 0, f"code {code}")
            if code is None:
                return
        lines = open(ranking).read().split() if os.path.isfile(ranking) else []
        r.check("the ranking is still the stand's own after the last exit", lines == [str(v) for v in table],
                f"{lines}")
        # A home player's settings would turn exhibition mode off.
        r.check("no settings written: the stand stays in exhibition mode",
                not os.path.lexists(os.path.join(data, "__config.dat")), f"{os.listdir(data)}")


def main():
    binary, root = L.Args()
    r = L.Results()
    folder = tempfile.mkdtemp(prefix="myupo_stand_")
    try:
        unitPath = Install(root, binary, folder)
        home = os.path.join(folder, "home")
        os.mkdir(home)
        r.Scenario("unit", CheckPolicy, unitPath)
        r.Scenario("restart loop", RestartLoop, unitPath, home)
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    r.Finish()


if __name__ == "__main__":
    sys.exit(main())
