#!/usr/bin/python3
"""End-to-end: odd files where the game expects its own. A pipe named like
a data file, a picture, a sound or the font must not stop the game: it
starts, shows the title and quits on Esc with exit code 0, and leaves the
pipe alone.

    /usr/bin/python3 tests/e2e/odd_files_test.py <myupo-binary> <repo-root>"""

import os
import shutil
import stat
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import e2e_lib as L  # noqa: E402


def StartsAndQuits(r, g, label, titleShown=L.TitleShown):
    title = g.WaitFor(titleShown, 10, "title")
    r.check(f"{label}: starts and shows the title", title is not None)
    g.Tap("Escape")
    code = g.WaitExit(10)
    r.check(f"{label}: Esc on the title quits with exit code 0", code == 0,
            f"exit code {code}, output {g.GameLog()[-300:]!r}")


def IsPipe(path):
    try:
        return stat.S_ISFIFO(os.lstat(path).st_mode)
    except OSError:
        return False


def DataFileIsAPipe(r, binary, root, name):
    label = f"{name} is a pipe"

    def Prepare(folder):
        os.mkfifo(os.path.join(folder, name))

    with L.Game(r, binary, root, "pipe_" + name.strip("_").replace(".", "_"), prepare=Prepare) as g:
        StartsAndQuits(r, g, label)
        r.check(f"{label}: the pipe is left alone", IsPipe(os.path.join(g.work, name)))


def AssetsArePipes(r, binary, root):
    label = "a picture and a sound are pipes"
    pipes = [os.path.join("images", "game", "crow.png"), os.path.join("sounds", "bgm.wav")]

    def Prepare(folder):
        # The game's own pictures and sounds, file by file, with two of them
        # pipes instead.
        for asset in ("images", "sounds"):
            for here, _, files in os.walk(os.path.join(root, asset)):
                inside = os.path.relpath(here, root)
                os.makedirs(os.path.join(folder, inside), exist_ok=True)
                for f in files:
                    if os.path.join(inside, f) not in pipes:
                        os.symlink(os.path.join(here, f), os.path.join(folder, inside, f))
        for pipe in pipes:
            os.mkfifo(os.path.join(folder, pipe))

    with L.Game(r, binary, root, "pipe_assets", assets=(), prepare=Prepare) as g:
        StartsAndQuits(r, g, label)
        r.check(f"{label}: the pipes are left alone", all(IsPipe(os.path.join(g.work, p)) for p in pipes))


def FaceIsAPipe(r, binary, root):
    label = "the font file is a pipe"
    # fontconfig is asked once while the face is a real file and keeps its
    # answer in its cache; then the file becomes a pipe. The folder fontconfig
    # watches does not change (its entry is a link to the file), so the cache
    # still names the face.
    fonts = tempfile.mkdtemp(prefix="myupo_e2e_pipefont_")
    try:
        for sub in ("dir", "store", "cache"):
            os.mkdir(os.path.join(fonts, sub))
        face = os.path.join(fonts, "store", "ipag.ttf")
        matched = subprocess.run(["fc-match", "-f", "%{file}", "IPAGothic"], capture_output=True, text=True).stdout
        shutil.copy(os.path.realpath(matched), face)
        os.symlink(face, os.path.join(fonts, "dir", "face.ttf"))
        conf = os.path.join(fonts, "fonts.conf")
        with open(conf, "w") as f:
            f.write('<?xml version="1.0"?>\n<!DOCTYPE fontconfig SYSTEM "fonts.dtd">\n'
                    f'<fontconfig><dir>{fonts}/dir</dir><cachedir>{fonts}/cache</cachedir></fontconfig>\n')
        env = dict(os.environ, FONTCONFIG_FILE=conf)
        named = subprocess.run(["fc-match", "-f", "%{file}", "IPAGothic"], env=env, capture_output=True,
                               text=True).stdout
        os.remove(face)
        os.mkfifo(face)
        again = subprocess.run(["fc-match", "-f", "%{file}", "IPAGothic"], env=env, capture_output=True, text=True,
                               timeout=10).stdout
        r.check(f"{label}: fontconfig still names it", named == again == os.path.join(fonts, "dir", "face.ttf"),
                f"{named!r} then {again!r}")
        with L.Game(r, binary, root, "pipe_font", env={"FONTCONFIG_FILE": conf}) as g:
            StartsAndQuits(r, g, label, L.TitlePanelsShown)
            r.check(f"{label}: the pipe is left alone", IsPipe(face))
    finally:
        shutil.rmtree(fonts, ignore_errors=True)


if __name__ == "__main__":
    binary, root = L.Args()
    results = L.Results()
    for name in ("__ranking.dat", "__config.dat"):
        results.Scenario(f"{name} is a pipe", DataFileIsAPipe, binary, root, name)
    results.Scenario("a picture and a sound are pipes", AssetsArePipes, binary, root)
    results.Scenario("the font file is a pipe", FaceIsAPipe, binary, root)
    results.Finish()
