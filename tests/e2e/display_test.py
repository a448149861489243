#!/usr/bin/python3
"""End-to-end: full screen on displays of other sizes, with a window manager
and without one (a bare X server, as a stand's kiosk session starts it):
the picture fills the display, letterboxed with black bars, at a whole-number
scale where that still covers most of the display; Alt+Enter and F11 switch
to a window and back; a mouse click is Space.

    /usr/bin/python3 tests/e2e/display_test.py <myupo-binary> <repo-root> [scenario]"""

import os
import subprocess
import sys
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import numpy as np  # noqa: E402
from PIL import ImageGrab  # noqa: E402

import e2e_lib as L  # noqa: E402

# Display size -> where the 640×480 picture must land (x, y, w, h).
LAYOUTS = {
    (1920, 1080): (320, 60, 1280, 960),  # 2×: covers 89 % of the height
    (1280, 1024): (0, 32, 1280, 960),  # 2×
    (1366, 768): (171, 0, 1024, 768),  # 1× would cover 62 %: 1.6×
}


class ScreenGame(L.Game):
    """The game on a display of another size, maybe under a window manager.
    Shot() answers the logical 640×480 picture read back through the
    expected layout, so every helper of e2e_lib works unchanged; Raw() is
    the whole display."""

    def __init__(self, results, binary, root, label, screen, wm, **kw):
        self.screen = screen
        self.wm = wm
        self.wmProc = None
        self.layout = LAYOUTS[screen]
        super().__init__(results, binary, root, label, **kw)

    def StartDisplay(self):
        saved = (L.W, L.H)
        L.W, L.H = self.screen
        try:
            super().StartDisplay()
        finally:
            L.W, L.H = saved
        if self.wm:
            self.wmProc = subprocess.Popen([self.wm], env=self.XEnv(), stdout=subprocess.DEVNULL,
                                           stderr=subprocess.DEVNULL, start_new_session=True)
            self.WaitForWindowManager()

    def WaitForWindowManager(self, timeout=20):
        """Until the window manager names its check window on the root
        window, which it does once it manages the screen (EWMH)."""
        deadline = time.monotonic() + timeout
        while True:
            out = subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=self.XEnv(),
                                 capture_output=True, text=True).stdout
            if "window id" in out:
                return
            if self.wmProc.poll() is not None:
                raise RuntimeError(f"{self.wm} ended (code {self.wmProc.returncode}) before managing the screen")
            if time.monotonic() > deadline:
                raise RuntimeError(f"{self.wm} did not manage the screen within {timeout} s")
            time.sleep(0.05)

    def Cleanup(self):
        super().Cleanup()
        if self.wmProc is not None and self.wmProc.poll() is None:
            self.wmProc.kill()
            self.wmProc.wait()

    def Raw(self):
        image = ImageGrab.grab(xdisplay=self.display).convert("RGB")
        self.last = image
        return np.asarray(image).astype(np.int16)

    def Shot(self, name=None):
        a = self.Raw()
        x, y, w, h = self.layout
        # The middle of each logical pixel's run of display pixels.
        cols = x + ((np.arange(L.W) + 0.5) * w / L.W).astype(int)
        rows = y + ((np.arange(L.H) + 0.5) * h / L.H).astype(int)
        if name:
            self.Keep(name)
        return a[rows][:, cols]


def LayoutShown(g, a):
    """Whether the picture fills exactly its box of the display, black around."""
    x, y, w, h = g.layout
    if a.shape[:2] != (g.screen[1], g.screen[0]):
        return False
    inside = np.zeros(a.shape[:2], bool)
    inside[y:y + h, x:x + w] = True
    bars = a[~inside]
    edges = [a[y, x:x + w], a[y + h - 1, x:x + w], a[y:y + h, x], a[y:y + h, x + w - 1]]
    return (bars.size == 0 or bars.max() == 0) and all((e.max(axis=1) > 0).mean() > 0.9 for e in edges)


def CheckLayout(r, g, label):
    a = g.Raw()
    x, y, w, h = g.layout
    H, W = a.shape[:2]
    r.check(f"{label}: the screenshot is the whole display", (W, H) == g.screen, f"{W}x{H}")
    inside = np.zeros((H, W), bool)
    inside[y:y + h, x:x + w] = True
    bars = a[~inside]
    r.check(f"{label}: the bars around the picture are black", bars.size == 0 or bars.max() == 0,
            f"{int((bars.max(axis=1) > 0).sum()) if bars.size else 0} lit pixels outside")
    # The picture reaches its box's every edge: the backdrop is never black.
    edges = [a[y, x:x + w], a[y + h - 1, x:x + w], a[y:y + h, x], a[y:y + h, x + w - 1]]
    r.check(f"{label}: the picture fills its box to the edges",
            all((e.max(axis=1) > 0).mean() > 0.9 for e in edges))
    k = w // L.W
    if w == k * L.W and h == k * L.H and k > 1:
        # Whole-number scale, nearest neighbour: every k×k block is one colour.
        box = a[y:y + h, x:x + w].reshape(L.H, k, L.W, k, 3)
        uneven = int((box.max(axis=(1, 3)) != box.min(axis=(1, 3))).any(axis=2).sum())
        r.check(f"{label}: every logical pixel is an even {k}×{k} block", uneven == 0, f"{uneven} uneven blocks")
    r.check(f"{label}: the title shows through the layout", L.TitleShown(g.Shot(label)))


def WindowGeometry(g):
    out = subprocess.run(["xdotool", "search", "--pid", str(g.proc.pid)], env=g.XEnv(), capture_output=True,
                         text=True).stdout.split()
    sizes = []
    for window in out:
        geo = subprocess.run(["xdotool", "getwindowgeometry", "--shell", window], env=g.XEnv(),
                             capture_output=True, text=True).stdout
        values = dict(line.split("=", 1) for line in geo.split() if "=" in line)
        if "WIDTH" in values:
            sizes.append((int(values["WIDTH"]), int(values["HEIGHT"])))
    return max(sizes, default=None)


def Screen(r, binary, root, screen, wm):
    label = f"{screen[0]}x{screen[1]} {'with ' + wm if wm else 'without a window manager'}"
    with ScreenGame(r, binary, root, f"display{screen[0]}{'wm' if wm else ''}", screen, wm) as g:
        r.game = g
        r.check(f"{label}: the title shows", g.WaitFor(L.TitleShown, 20) is not None)
        CheckLayout(r, g, label)
        if screen == (1920, 1080):
            Toggles(r, g, label)
            Click(r, g, label)
        g.Tap("Escape")
        r.check(f"{label}: Esc on the title quits with code 0", g.WaitExit(10) == 0, f"code {g.exitCode}")


def Toggles(r, g, label):
    subprocess.run(["xdotool", "key", "--delay", "100", "alt+Return"], env=g.XEnv(), check=True)
    deadline = time.monotonic() + 5
    size = None
    while time.monotonic() < deadline:
        size = WindowGeometry(g)
        if size == (1280, 960):
            break
        time.sleep(0.1)
    r.check(f"{label}: Alt+Enter gives a window of twice the picture", size == (1280, 960), f"window {size}")
    subprocess.run(["xdotool", "key", "F11"], env=g.XEnv(), check=True)
    deadline = time.monotonic() + 5
    while time.monotonic() < deadline:
        size = WindowGeometry(g)
        if size == g.screen:
            break
        time.sleep(0.1)
    r.check(f"{label}: F11 brings full screen back", size == g.screen, f"window {size}")
    # The window has its size before the game has drawn into all of it.
    deadline = time.monotonic() + 5
    while not LayoutShown(g, g.Raw()) and time.monotonic() < deadline:
        time.sleep(0.05)
    CheckLayout(r, g, f"{label}, full screen again")


def Click(r, g, label):
    """A mouse click on the title starts a flight, as Space does."""
    subprocess.run(["xdotool", "mousemove", "960", "540", "mousedown", "1"], env=g.XEnv(), check=True)
    held = g.WaitFor(L.PromptHeld, 5)
    subprocess.run(["xdotool", "mouseup", "1"], env=g.XEnv(), check=True)
    r.check(f"{label}: a mouse button held turns the prompt yellow", held is not None)
    # The counter shows from the 0 m line on, a few seconds into the flight.
    flying = g.WaitFor(lambda a: not L.TitleShown(a) and L.CounterBox(a) is not None, 20)
    r.check(f"{label}: its release starts a flight", flying is not None)
    g.Tap("Escape")
    r.check(f"{label}: Esc in flight goes back to the title", g.WaitFor(L.TitleShown, 8) is not None)


SCENARIOS = {
    "1920x1080": ("(1920, 1080) None", Screen, (1920, 1080), None),
    "1920x1080_openbox": ("(1920, 1080) openbox", Screen, (1920, 1080), "openbox"),
    "1280x1024": ("(1280, 1024) None", Screen, (1280, 1024), None),
    "1280x1024_openbox": ("(1280, 1024) openbox", Screen, (1280, 1024), "openbox"),
    "1366x768": ("(1366, 768) None", Screen, (1366, 768), None),
    "1366x768_openbox": ("(1366, 768) openbox", Screen, (1366, 768), "openbox"),
}

if __name__ == "__main__":
    L.RunScenarios(SCENARIOS)
