#!/usr/bin/python3
"""What `make install` puts where, staged into a temporary prefix: the game
and its launcher in games/, pictures and sounds in share/games/myupo/, the
icons (each size a whole-number scale of the pigeon's art, 16 px drawn by
hand), the desktop entry, the metainfo, the manual page, the documents and
the stand unit. Then the launcher's choice of data folder and the home
player's settings it writes there, with a stand-in game.

    /usr/bin/python3 tests/package/files_test.py <build-dir> <repo-root>"""

import gzip
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))

import e2e_lib as L  # noqa: E402
import numpy as np  # noqa: E402
from PIL import Image  # noqa: E402

APP_ID = "io.github.myupo.Myupo"
SIZES = (16, 32, 64, 128, 256)


def Stage(build, prefix):
    out = subprocess.run(["cmake", "--install", build, "--prefix", prefix], capture_output=True, text=True)
    if out.returncode != 0:
        raise RuntimeError("cmake --install failed: " + out.stdout + out.stderr)


def CheckLayout(r, prefix, root):
    wanted = ["games/myupo", "games/myupo-launch", "lib/games/myupo/myupo-verify",
              "share/games/myupo/images/game/pigeon.png",
              "share/games/myupo/sounds/bgm.wav", f"share/applications/{APP_ID}.desktop",
              f"share/metainfo/{APP_ID}.metainfo.xml", "share/man/man6/myupo.6.gz",
              "share/man/man6/myupo-launch.6.gz", "lib/systemd/user/myupo-stand.service",
              "share/doc/myupo/README.md.gz", "share/doc/myupo/changelog.gz", "share/doc/myupo/copyright"]
    wanted += [f"share/icons/hicolor/{n}x{n}/apps/myupo.png" for n in SIZES]
    missing = [p for p in wanted if not os.path.isfile(os.path.join(prefix, p))]
    r.check("every installed file is in its place", not missing, f"missing {missing}")
    docs = sorted(os.listdir(os.path.join(prefix, "share/doc/myupo")))
    r.check("share/doc/myupo holds the README, the changelog and the copyright, not the README's pictures",
            docs == ["README.md.gz", "changelog.gz", "copyright"], f"{docs}")
    with gzip.open(os.path.join(prefix, "share/doc/myupo/README.md.gz"), "rb") as f, \
            open(os.path.join(root, "README.md"), "rb") as g:
        r.check("README.md.gz is the README", f.read() == g.read())
    notExec = [p for p in ("games/myupo", "games/myupo-launch", "lib/games/myupo/myupo-verify")
               if not os.access(os.path.join(prefix, p), os.X_OK)]
    r.check("the game, the launcher and the verifier are executable", not notExec, f"not executable: {notExec}")
    # The installed game finds its verifier: a replay the game recorded flies
    # to its distance, with no display.
    replays = os.path.join(root, "tests/fixtures/replays")
    replay = os.path.join(replays, sorted(n for n in os.listdir(replays) if n.endswith(".myr"))[0])
    env = {k: v for k, v in os.environ.items() if k != "DISPLAY"}
    out = subprocess.run([os.path.join(prefix, "games/myupo"), "--verify", replay], env=env, capture_output=True,
                         text=True)
    r.check("the installed `myupo --verify` flies a replay", out.returncode == 0
            and re.fullmatch(r".*: -?\d+ m\n", out.stdout) is not None, f"{out.returncode} {out.stdout!r} {out.stderr!r}")
    # Every picture and sound, not just a few.
    for folder in ("images", "sounds"):
        src = sorted(os.path.relpath(os.path.join(d, f), root) for d, _, fs in os.walk(os.path.join(root, folder))
                     for f in fs)
        base = os.path.join(prefix, "share/games/myupo")
        dst = sorted(os.path.relpath(os.path.join(d, f), base) for d, _, fs in os.walk(os.path.join(base, folder))
                     for f in fs)
        r.check(f"{folder}/ installed whole", src == dst and src, f"{len(src)} in the source, {len(dst)} installed")


def CheckIcons(r, prefix, root):
    icons = {}
    for n in SIZES:
        image = Image.open(os.path.join(prefix, f"share/icons/hicolor/{n}x{n}/apps/myupo.png"))
        icons[n] = np.asarray(image.convert("RGBA")).astype(np.int16)
        r.check(f"{n} px icon is {n}×{n} RGBA", image.size == (n, n) and image.mode == "RGBA",
                f"{image.size} {image.mode}")
    strip = np.asarray(Image.open(os.path.join(root, "images/game/pigeon.png")).convert("RGBA")).astype(np.int16)
    glide = strip[:, 32:64]
    r.check("32 px icon is the gliding frame of the pigeon, pixel for pixel", np.array_equal(icons[32], glide))
    for n in (64, 128, 256):
        k = n // 32
        r.check(f"{n} px icon is the 32 px one at {k}×, every pixel a sharp {k}×{k} block",
                np.array_equal(icons[n], np.repeat(np.repeat(icons[32], k, axis=0), k, axis=1)))
    # The hand-drawn 16 px icon: a real picture in the pigeon's own colours.
    opaque = icons[16][icons[16][:, :, 3] > 0]
    artColours = {tuple(c) for c in strip.reshape(-1, 4) if c[3] > 0}
    colours = {tuple(c) for c in opaque}
    r.check("16 px icon uses only the pigeon's colours, fully opaque",
            colours <= artColours and (opaque[:, 3] == 255).all(), f"{len(colours - artColours)} foreign colours")
    r.check("16 px icon draws a bird, not a speck (30–150 pixels, 6+ colours incl. eye and neck)",
            30 <= len(opaque) <= 150 and len(colours) >= 6 and (239, 138, 42, 255) in colours
            and (79, 163, 131, 255) in colours, f"{len(opaque)} pixels, {len(colours)} colours")


def CheckDesktopEntry(r, prefix):
    path = os.path.join(prefix, f"share/applications/{APP_ID}.desktop")
    with open(path, encoding="utf-8") as f:
        entry = dict(line.rstrip("\n").split("=", 1) for line in f if "=" in line)
    launcher = os.path.join(prefix, "games/myupo-launch")
    r.check("desktop entry starts the installed launcher by its full path",
            entry.get("Exec") == launcher and entry.get("TryExec") == launcher, f"Exec={entry.get('Exec')}")
    r.check("desktop entry names the icon and a game category",
            entry.get("Icon") == "myupo" and "Game;" in entry.get("Categories", ""))
    if shutil.which("desktop-file-validate"):
        out = subprocess.run(["desktop-file-validate", path], capture_output=True, text=True)
        r.check("desktop-file-validate finds nothing", out.returncode == 0 and not out.stdout.strip(),
                out.stdout + out.stderr)
    else:
        print("SKIP desktop-file-validate: not installed (Debian package desktop-file-utils)")


def CheckMetainfo(r, prefix):
    path = os.path.join(prefix, f"share/metainfo/{APP_ID}.metainfo.xml")
    if shutil.which("appstreamcli"):
        out = subprocess.run(["appstreamcli", "validate", "--no-net", path], capture_output=True, text=True)
        r.check("appstreamcli validate --no-net passes", out.returncode == 0, (out.stdout + out.stderr).strip())
    else:
        print("SKIP appstreamcli: not installed (Debian package appstream)")


def CheckManual(r, prefix):
    path = os.path.join(prefix, "share/man/man6/myupo.6.gz")
    out = subprocess.run(["man", "--warnings", "-l", path], capture_output=True, text=True,
                         env=dict(os.environ, MANWIDTH="80", MAN_KEEP_FORMATTING="0", LANG="C.UTF-8"))
    text = re.sub(".\b", "", out.stdout)  # bold and underline by overstriking
    r.check("man -l renders the manual page without warnings", out.returncode == 0 and not out.stderr.strip(),
            out.stderr.strip())
    r.check("the manual page is in section 6 and has its sections",
            text.startswith("MYUPO(6)") and all(s in text for s in ("NAME", "SYNOPSIS", "CONTROLS", "FILES")),
            text[:40])
    link = os.path.join(prefix, "share/man/man6/myupo-launch.6.gz")
    r.check("myupo-launch's manual page is a link to the game's",
            os.path.islink(link) and os.readlink(link) == "myupo.6.gz" and os.path.isfile(link))


def CheckUnit(r, prefix):
    with open(os.path.join(prefix, "lib/systemd/user/myupo-stand.service")) as f:
        unit = f.read()
    launcher = os.path.join(prefix, "games/myupo-launch")
    r.check("stand unit starts the installed launcher as a stand", f"ExecStart={launcher} --stand\n" in unit)


def RunLauncher(launcher, env, args=(), user=None):
    out = subprocess.run(["sh", launcher, *args], env=env, capture_output=True, text=True, timeout=20, user=user)
    return out.returncode, out.stdout.strip(), out.stderr.strip()


def LauncherBeside(prefix, games):
    """The installed launcher copied into games/, beside a stand-in game that
    prints where it was started and with how many arguments."""
    os.mkdir(games)
    shutil.copy(os.path.join(prefix, "games/myupo-launch"), games)
    with open(os.path.join(games, "myupo"), "w") as f:
        f.write('#!/bin/sh\necho "ran in $(pwd) with $#"\n')
    os.chmod(os.path.join(games, "myupo"), 0o755)
    return os.path.join(games, "myupo-launch")


def CheckLauncher(r, prefix):
    """The launcher's choice of data folder."""
    work = tempfile.mkdtemp(prefix="myupo_launch_")
    try:
        games = os.path.join(work, "games")
        LauncherBeside(prefix, games)
        # As in /usr/local/bin: a link to the launcher still finds the game.
        linked = os.path.join(work, "bin")
        os.mkdir(linked)
        os.symlink(os.path.join(games, "myupo-launch"), os.path.join(linked, "myupo-launch"))

        home = os.path.join(work, "home")  # no .local yet: made on first start
        os.mkdir(home)
        xdg = os.path.join(work, "xdg")
        cases = [
            ("XDG_DATA_HOME unset", {}, "games", f"{home}/.local/share/myupo"),
            ("XDG_DATA_HOME set", {"XDG_DATA_HOME": xdg}, "games", f"{xdg}/myupo"),
            ("XDG_DATA_HOME empty", {"XDG_DATA_HOME": ""}, "games", f"{home}/.local/share/myupo"),
            ("XDG_DATA_HOME relative (ignored)", {"XDG_DATA_HOME": "rel"}, "games", f"{home}/.local/share/myupo"),
            ("started through a link", {}, "bin", f"{home}/.local/share/myupo"),
        ]
        for label, extra, where, folder in cases:
            env = {"PATH": "/usr/bin:/bin", "HOME": home, **extra}
            code, out, err = RunLauncher(os.path.join(work, where, "myupo-launch"), env)
            r.check(f"launcher, {label}: the game runs in {folder.replace(work, '…')}, with no arguments",
                    code == 0 and out == f"ran in {folder} with 0" and os.path.isdir(folder), f"{code} {out} {err}")
        # The ranking of the last visit stays where it was.
        with open(os.path.join(home, ".local/share/myupo/__ranking.dat"), "w") as f:
            f.write("5\n")
        RunLauncher(os.path.join(games, "myupo-launch"), {"PATH": "/usr/bin:/bin", "HOME": home})
        with open(os.path.join(home, ".local/share/myupo/__ranking.dat")) as f:
            r.check("launcher, second start: the folder and its ranking are kept", f.read() == "5\n")
        code, out, err = RunLauncher(os.path.join(games, "myupo-launch"), {"PATH": "/usr/bin:/bin"})
        r.check("launcher without HOME or XDG_DATA_HOME: fails with a message, the game not started",
                code != 0 and "HOME" in err and "ran in" not in out, f"{code} {out} {err}")
        code, out, err = RunLauncher(os.path.join(games, "myupo-launch"), {"PATH": "/usr/bin:/bin", "HOME": home},
                                     ("--fast",))
        r.check("launcher with an unknown option: says how to use it, the game not started",
                code == 2 and "usage" in err and "ran in" not in out, f"{code} {out} {err}")
    finally:
        shutil.rmtree(work, ignore_errors=True)


def CheckHomeSettings(r, prefix):
    """The home player's settings the launcher writes on first start, and
    every settings file, link or folder it must leave as it is."""
    work = tempfile.mkdtemp(prefix="myupo_settings_")
    # The unwritable folder is tried as another user when the tests run as
    # root, who may write anywhere; that user must reach the launcher.
    os.chmod(work, 0o755)
    old = os.umask(0)
    os.umask(old)
    try:
        launcher = LauncherBeside(prefix, os.path.join(work, "games"))
        target = os.path.join(work, "elsewhere.dat")
        nowhere = os.path.join(work, "nowhere.dat")

        def Write(path, text):
            with open(path, "w") as f:
                f.write(text)

        def Read(path):
            with open(path) as f:
                return f.read()

        def IsFile(path, text):
            return os.path.isfile(path) and not os.path.islink(path) and Read(path) == text

        # label, shaping of the data folder (None: not there yet), options,
        # what must hold of __config.dat afterwards
        cases = [
            ("first start", None, (),
             lambda c: IsFile(c, "0\n3\n") and os.stat(c).st_mode & 0o7777 == 0o666 & ~old),
            ("a stand's own file", lambda c: Write(c, "1\n2\n"), (), lambda c: IsFile(c, "1\n2\n")),
            ("an empty file", lambda c: Write(c, ""), (), lambda c: IsFile(c, "")),
            ("a link to a file", lambda c: (Write(target, "1\n5\n"), os.symlink(target, c)), (),
             lambda c: os.readlink(c) == target and IsFile(target, "1\n5\n")),
            ("a link to nowhere", lambda c: os.symlink(nowhere, c), (),
             lambda c: os.readlink(c) == nowhere and not os.path.lexists(nowhere)),
            ("--stand", None, ("--stand",), lambda c: not os.path.lexists(c)),
            ("an unwritable folder", lambda c: os.chmod(os.path.dirname(c), 0o555), (),
             lambda c: not os.path.lexists(c)),
        ]
        for n, (label, shape, args, holds) in enumerate(cases):
            home = os.path.join(work, f"home{n}")
            data = os.path.join(home, ".local/share/myupo")
            config = os.path.join(data, "__config.dat")
            if shape:
                os.makedirs(data)
                shape(config)
            user = "nobody" if label == "an unwritable folder" and os.geteuid() == 0 else None
            code, out, err = RunLauncher(launcher, {"PATH": "/usr/bin:/bin", "HOME": home}, args, user)
            r.check(f"home settings, {label}: the game starts in the data folder", code == 0
                    and out == f"ran in {data} with 0", f"{code} {out} {err}")
            left = [name for name in os.listdir(data) if name.startswith(".__config")]
            r.check(f"home settings, {label}: __config.dat as it should be, no temporary file left",
                    holds(config) and not left, f"{os.listdir(data)}")
            if label == "an unwritable folder":
                r.check("home settings, an unwritable folder: says once that the defaults stay",
                        err.count("__config.dat") == 1, err)
            else:
                r.check(f"home settings, {label}: nothing said", err == "", err)
    finally:
        for d, _, _ in os.walk(work):
            os.chmod(d, 0o755)
        shutil.rmtree(work, ignore_errors=True)


def main():
    if len(sys.argv) != 3:
        print(f"usage: {sys.argv[0]} <build-dir> <repo-root>", file=sys.stderr)
        return 2
    build, root = (os.path.abspath(a) for a in sys.argv[1:])
    r = L.Results()
    base = tempfile.mkdtemp(prefix="myupo_stage_")
    try:
        prefix = os.path.join(base, "usr")
        Stage(build, prefix)
        for name, fn, args in (("layout", CheckLayout, (prefix, root)), ("icons", CheckIcons, (prefix, root)),
                               ("desktop entry", CheckDesktopEntry, (prefix,)), ("metainfo", CheckMetainfo, (prefix,)),
                               ("manual", CheckManual, (prefix,)), ("stand unit", CheckUnit, (prefix,)),
                               ("launcher", CheckLauncher, (prefix,)),
                               ("home settings", CheckHomeSettings, (prefix,))):
            r.Scenario(name, fn, *args)
    finally:
        shutil.rmtree(base, ignore_errors=True)
    r.Finish()


if __name__ == "__main__":
    sys.exit(main())
