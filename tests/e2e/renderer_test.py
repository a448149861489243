#!/usr/bin/python3
"""End-to-end: the real game in a real window, run as a player runs it (no
SDL variables set), on a machine without a GPU but with Mesa installed:
SDL's software renderer draws it and no OpenGL library is ever mapped into
the game's process. A player who names a renderer still gets it.

    /usr/bin/python3 tests/e2e/renderer_test.py <myupo-binary> <repo-root> [scenario]"""

import glob
import os
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import e2e_lib as L  # noqa: E402

# What Mesa's OpenGL brings into a process: the dispatch library, GLX and
# the DRI drivers (llvmpipe lives in swrast_dri.so).
GL_LIBRARIES = ("libGL.so", "libGLX", "libGLdispatch", "_dri.so", "libglapi", "libEGL")
AS_A_PLAYER = {"SDL_RENDER_DRIVER": None, "SDL_FRAMEBUFFER_ACCELERATION": None}


def MappedGl(pid):
    with open(f"/proc/{pid}/maps") as f:
        return sorted({line.split()[-1] for line in f if any(name in line for name in GL_LIBRARIES)})


def MesaInstalled():
    return bool(glob.glob("/usr/lib/*/dri/swrast_dri.so"))


def NoGpuNoOpenGl(r, binary, root):
    label = "no GPU, no SDL variables"
    if glob.glob("/sys/class/drm/renderD*"):
        print(f"SKIP {label}: this machine has a render node")
        return
    with L.Game(r, binary, root, "software", env=AS_A_PLAYER) as g:
        r.check(f"{label}: starts and shows the title", g.WaitFor(L.TitleShown, 10) is not None)
        g.Tap("space")
        r.check(f"{label}: Space starts a flight", g.WaitFor(lambda a: not L.TitleShown(a), 5) is not None)
        mapped = MappedGl(g.proc.pid)
        r.check(f"{label}: no OpenGL library in the game's process", not mapped, repr(mapped))


def PlayersChoiceWins(r, binary, root):
    label = "SDL_RENDER_DRIVER=opengl set by the player"
    if not MesaInstalled():
        print(f"SKIP {label}: Mesa's OpenGL is not installed")
        return
    with L.Game(r, binary, root, "opengl", env={"SDL_RENDER_DRIVER": "opengl", "SDL_FRAMEBUFFER_ACCELERATION": None}) as g:
        r.check(f"{label}: starts and shows the title", g.WaitFor(L.TitleShown, 10) is not None)
        mapped = MappedGl(g.proc.pid)
        r.check(f"{label}: OpenGL draws, as asked", any("_dri.so" in m for m in mapped), repr(mapped))


SCENARIOS = {
    "software": ("no GPU: the software renderer, no OpenGL", NoGpuNoOpenGl),
    "players_choice": ("the player's own renderer", PlayersChoiceWins),
}

if __name__ == "__main__":
    L.RunScenarios(SCENARIOS)
