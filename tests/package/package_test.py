#!/usr/bin/python3
"""The Debian package, installed with apt-get as a player would: the game
starts from an empty folder and from its desktop entry, finds its pictures in
/usr/share/games/myupo, shows the title, quits with code 0 on SIGTERM and
leaves its ranking in the folder it was started in (from the menu: with a
home player's settings written beside it); then the package is
removed again. Needs root; skipped (exit code 77) otherwise, and when a
myupo package is already installed, which it leaves alone.

    /usr/bin/python3 tests/package/package_test.py <build-dir> <repo-root> [myupo_….deb]

Without a package path it makes one from the build folder with cpack."""

import glob
import os
import shutil
import signal
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))

import e2e_lib as L  # noqa: E402

APP_ID = "io.github.myupo.Myupo"
# Title rows with no text on them: the backdrop shows there, or black when
# the pictures are missing.
TITLE_FREE_ROWS = [(0, 18), (100, 128), (412, 480)]
APT = ["apt-get", "-o", "DPkg::Lock::Timeout=900", "-y", "-q"]


def Installed():
    out = subprocess.run(["dpkg-query", "-W", "-f=${Status}", "myupo"], capture_output=True, text=True)
    return "install ok installed" in out.stdout


def MakePackage(build, folder):
    out = subprocess.run(["cpack", "--config", os.path.join(build, "CPackConfig.cmake"), "-B", folder],
                         capture_output=True, text=True)
    debs = glob.glob(os.path.join(folder, "myupo_*.deb"))
    if out.returncode != 0 or len(debs) != 1:
        raise RuntimeError("cpack failed: " + out.stdout + out.stderr)
    return debs[0]


def Apt(*args):
    out = subprocess.run(APT + list(args), capture_output=True, text=True,
                         env=dict(os.environ, DEBIAN_FRONTEND="noninteractive"))
    return out.returncode, (out.stdout + out.stderr).strip()


def CheckRun(r, tag, label, command, env=None):
    """Starts command in an empty folder of its own; returns the names in
    that folder after SIGTERM and the ranking written there."""
    with L.Game(r, command, "/nonexistent", tag, assets=(), env=env) as g:
        title = g.WaitFor(L.TitleShown, 15)
        r.check(f"{label}: the title shows", title is not None)
        if title is not None:
            black = float(L.Near(title, (0, 0, 0), 0)[L.RowsMask(TITLE_FREE_ROWS)].mean())
            r.check(f"{label}: the pictures are found (backdrop behind the title, not black)", black < 0.2,
                    f"{black:.2f} of the text-free rows black")
        g.proc.send_signal(signal.SIGTERM)
        code = g.WaitExit(10)
        r.check(f"{label}: exits with code 0 after SIGTERM", code == 0, f"code {code}; {g.GameLog()[-300:]}")
        return sorted(os.listdir(g.work)), (g.ReadFile("__ranking.dat") or "").split()


def Play(r):
    names, lines = CheckRun(r, "pkg_game", "/usr/games/myupo from an empty folder", "/usr/games/myupo")
    r.check("/usr/games/myupo: __ranking.dat written in the folder it started in", len(lines) == 10, f"{names}")


def PlayFromMenu(r):
    with open(f"/usr/share/applications/{APP_ID}.desktop", encoding="utf-8") as f:
        entry = dict(line.rstrip("\n").split("=", 1) for line in f if "=" in line)
    home = tempfile.mkdtemp(prefix="myupo_pkg_home_")
    try:
        names, _ = CheckRun(r, "pkg_menu", "the desktop entry's command", entry["Exec"],
                            {"HOME": home, "XDG_DATA_HOME": ""})
        r.check("desktop entry: nothing written where it was started", names == [], f"{names}")
        lines = open(os.path.join(home, ".local/share/myupo/__ranking.dat")).read().split()
        r.check("desktop entry: the ranking lands in ~/.local/share/myupo", len(lines) == 10)
        config = os.path.join(home, ".local/share/myupo/__config.dat")
        settings = open(config).read() if os.path.isfile(config) else None
        r.check("desktop entry: a home player's settings beside it, exhibition mode off", settings == "0\n3\n",
                f"{settings!r}")
    finally:
        shutil.rmtree(home, ignore_errors=True)


def main():
    if len(sys.argv) not in (3, 4):
        print(f"usage: {sys.argv[0]} <build-dir> <repo-root> [package.deb]", file=sys.stderr)
        return 2
    if os.geteuid() != 0:
        print("SKIP: installing the package needs root; run the tests as root to check it", flush=True)
        return 77
    if Installed():
        print("SKIP: a myupo package is installed already; the test leaves it alone", flush=True)
        return 77
    r = L.Results()
    scratch = tempfile.mkdtemp(prefix="myupo_pkg_")
    try:
        deb = os.path.abspath(sys.argv[3]) if len(sys.argv) == 4 else MakePackage(os.path.abspath(sys.argv[1]),
                                                                                    scratch)
        code, log = Apt("install", deb)
        ok = code == 0 and Installed()
        r.check(f"apt-get install {os.path.basename(deb)}", ok, "" if ok else log[-2000:])
        if Installed():
            files = subprocess.run(["dpkg", "-L", "myupo"], capture_output=True, text=True).stdout.split()
            wanted = ["/usr/games/myupo", "/usr/games/myupo-launch", "/usr/share/games/myupo/images/game/pigeon.png",
                      "/usr/share/games/myupo/sounds/bgm.wav", f"/usr/share/applications/{APP_ID}.desktop",
                      "/usr/share/icons/hicolor/16x16/apps/myupo.png", "/usr/share/man/man6/myupo.6.gz",
                      "/usr/share/doc/myupo/copyright",
                      f"/usr/share/metainfo/{APP_ID}.metainfo.xml", "/usr/lib/systemd/user/myupo-stand.service"]
            r.check("the package holds the game, its data, menu entry, icons, manual and stand unit",
                    all(w in files for w in wanted), f"missing {[w for w in wanted if w not in files]}")
            depends = subprocess.run(["dpkg-query", "-W", "-f=${Depends}", "myupo"], capture_output=True,
                                     text=True).stdout
            needed = ["libsdl2-2.0-0", "libsdl2-image", "libsdl2-mixer", "libsdl2-ttf", "libfontconfig1",
                      "fonts-ipafont-gothic"]
            r.check("it depends on SDL2 and its image, mixer and ttf libraries, fontconfig and the font",
                    all(n in depends for n in needed), depends)
            r.Scenario("run from an empty folder", Play)
            r.Scenario("run from the menu", PlayFromMenu)
    finally:
        if Installed():
            code, log = Apt("remove", "myupo")
            ok = code == 0 and not Installed() and not os.path.exists("/usr/games/myupo")
            r.check("apt-get remove myupo", ok, "" if ok else log[-2000:])
        shutil.rmtree(scratch, ignore_errors=True)
    r.Finish()


if __name__ == "__main__":
    sys.exit(main())
