"""Shared helpers for the end-to-end tests: run the real game binary full
screen on its own Xvfb display, press keys as a player would (xdotool
keydown, a short hold while the game draws a few frames, keyup), read the
screen back and look for the colours the game draws at the places it draws
them.

Not a test itself (CTest runs only *_test.py)."""

import os
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import traceback

import numpy as np
from PIL import ImageGrab
from Xlib import XK, X
from Xlib import display as xdisplay
from Xlib.ext import damage, xtest

sys.dont_write_bytecode = True  # keep tests/e2e free of __pycache__

W, H = 640, 480
WHITE = (255, 255, 255)
YELLOW = (255, 255, 0)
TITLE_SHADOW = (255, 200, 2)
CONTROLS = (255, 255, 100)
GAME_OVER = (255, 255, 200)
GAME_OVER_SHADOW = (150, 150, 0)
CHOICE = (230, 230, 230)
DIM = (100, 100, 120)  # result screen veil and the title's grey panels
PROMPT_PANEL = (100, 100, 200)
TEXT_EDGE = (20, 20, 30)  # the one-pixel edge of texts over the play field

# Title screen panels: (x0, y0, x1, y1) with the right and bottom edges exclusive.
PANEL_PROMPT = (200, 389, 440, 410)
PANEL_RANKING = (410, 130, 620, 375)
PANEL_TEXT = (10, 150, 400, 360)

# The game's face (IPAGothic) is fixed pitch: at the 20 px size a half-width
# character is 10 px wide and a full-width one 20 px.
HALF = 10

# Where a failing check leaves its screenshot for a look afterwards.
FAIL_DIR = os.environ.get("MYUPO_E2E_FAIL_DIR", os.path.join(tempfile.gettempdir(), "myupo_e2e_failed"))
# Set to a folder to keep every named screenshot (for looking at them).
KEEP_DIR = os.environ.get("MYUPO_E2E_KEEP")


class Results:
    """One line per check, then 'N passed, M failed'."""

    def __init__(self):
        self.passed = 0
        self.failed = 0
        self.game = None  # the running game, for the screenshot of a failure

    def check(self, name, ok, detail=""):
        ok = bool(ok)
        if ok:
            self.passed += 1
            print(f"PASS {name}" + (f": {detail}" if detail else ""), flush=True)
        else:
            self.failed += 1
            where = ""
            if self.game is not None and self.game.last is not None:
                where = " [screen: " + self.game.SaveEvidence(name) + "]"
            print(f"FAIL {name}: {detail}{where}", flush=True)
        return ok

    def Scenario(self, name, fn, *args):
        """Runs one scenario; an exception counts as a failed check."""
        print(f"--- {name}", flush=True)
        started = time.monotonic()
        try:
            fn(self, *args)
        except Exception as error:  # a broken scenario must not hide the others
            traceback.print_exc()
            self.check(f"{name}: ran to the end", False, f"{type(error).__name__}: {error}")
        finally:
            self.game = None
        print(f"--- {name} took {time.monotonic() - started:.1f} s", flush=True)

    def Finish(self):
        print(f"{self.passed} passed, {self.failed} failed", flush=True)
        sys.exit(1 if self.failed else 0)


def Args():
    if len(sys.argv) != 3:
        print(f"usage: {sys.argv[0]} <myupo-binary> <repo-root>", file=sys.stderr)
        sys.exit(2)
    return os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])


def RunScenarios(scenarios):
    """The main of a test with a SCENARIOS table: name -> (title, function,
    extra arguments...), each run as function(results, binary, root, *extra).

        script <myupo-binary> <repo-root> [name]

    runs them all in order, or the named one alone: CTest makes a test of
    each (tests/e2e/scenarios.py lists the names), and they run side by side."""
    if len(sys.argv) not in (3, 4) or (len(sys.argv) == 4 and sys.argv[3] not in scenarios):
        print(f"usage: {sys.argv[0]} <myupo-binary> <repo-root> [{'|'.join(scenarios)}]", file=sys.stderr)
        sys.exit(2)
    binary, root = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    results = Results()
    for name in sys.argv[3:] or scenarios:
        title, function, *extra = scenarios[name]
        results.Scenario(title, function, binary, root, *extra)
    results.Finish()


# ---------------------------------------------------------------- pixels


def Near(a, colour, tol=12):
    """Mask of pixels within tol of colour on every channel (the fully
    covered pixels of anti-aliased text have the exact colour)."""
    return np.abs(a - np.array(colour, dtype=np.int16)).max(axis=2) <= tol


def Count(a, box, colour, tol=12):
    x0, y0, x1, y1 = box
    return int(Near(a[y0:y1, x0:x1], colour, tol).sum())


def Bbox(a, box, colour, tol=12):
    """(left, top, right, bottom) in screen pixels, inclusive, of the pixels
    near colour inside box; None if there are none."""
    x0, y0, x1, y1 = box
    ys, xs = np.nonzero(Near(a[y0:y1, x0:x1], colour, tol))
    if len(xs) == 0:
        return None
    return (int(xs.min()) + x0, int(ys.min()) + y0, int(xs.max()) + x0, int(ys.max()) + y0)


def Blend(bg, colour):
    """A box at alpha 128 over bg."""
    return (bg * 127 + np.array(colour) * 128) / 255.0


def PanelCheck(a, box, colour, tol=3):
    """Whether exactly this box is drawn at alpha 128 in colour over the
    backdrop, judged at its left and right edges: each inside pixel must equal
    its outside neighbour blended with colour (the backdrop is smooth from one
    column to the next, even where it is striped row by row). Along those two
    columns the tint must start at row y0 and end before row y1. Returns
    (ok, detail)."""
    x0, y0, x1, y1 = box
    rows = slice(y0 + 1, y1 - 1)
    left = np.abs(a[rows, x0] - Blend(a[rows, x0 - 1], colour)).max(axis=1)
    right = np.abs(a[rows, x1 - 1] - Blend(a[rows, x1], colour)).max(axis=1)
    medians = (float(np.median(left)), float(np.median(right)))

    def Tinted(y):
        # Three columns each side of both edges: the best-matching pair
        # rides over a textured backdrop.
        pairs = [(x0 + i, x0 - 1 - o) for i in range(3) for o in range(3)]
        pairs += [(x1 - 1 - i, x1 + o) for i in range(3) for o in range(3)]
        tint = min(np.abs(a[y, i] - Blend(a[y, o], colour)).max() for i, o in pairs)
        plain = min(np.abs(a[y, i] - a[y, o]).max() for i, o in pairs)
        return tint < plain

    wanted = {y: y0 <= y < y1 for y in (y0 - 2, y0 - 1, y0, y0 + 1, y1 - 2, y1 - 1, y1, y1 + 1)}
    wrongRows = [y for y, want in wanted.items() if Tinted(y) != want]
    ok = max(medians) <= tol and not wrongRows
    return ok, f"edge medians {medians[0]:.0f}/{medians[1]:.0f}, rows off {wrongRows}"


def PanelAbsent(a, box, colour):
    """No tint step at the box's left and right edges."""
    x0, y0, x1, y1 = box
    rows = slice(y0 + 1, y1 - 1)
    left = np.abs(a[rows, x0] - Blend(a[rows, x0 - 1], colour)).max(axis=1)
    right = np.abs(a[rows, x1 - 1] - Blend(a[rows, x1], colour)).max(axis=1)
    return float(np.median(left)) > 8 and float(np.median(right)) > 8


def VeilBounds(a, colour, mask=None, slack=3):
    """Share of pixels (where mask is true) that an alpha-128 box of colour
    can produce over any backdrop: between colour/2 and (255 + colour)/2."""
    lo = np.array(colour) / 2.0 - slack
    hi = (255 + np.array(colour)) / 2.0 + slack
    inside = np.all((a >= lo) & (a <= hi), axis=2)
    if mask is not None:
        inside = inside[mask]
    return float(inside.mean())


def RowsMask(rows):
    """Screen mask of whole rows, given as (top, bottom exclusive) pairs."""
    m = np.zeros((H, W), dtype=bool)
    for y0, y1 in rows:
        m[y0:y1, :] = True
    return m


# ---------------------------------------------------------------- processes


def FileName(name):
    return "".join(c if c.isascii() and c.isalnum() else "_" for c in name)[:80]


class Game:
    """The game in a working folder of its own, on a display of its own.

    binary: the program, or a list of the program and its arguments.
    config / ranking: text of "__config.dat" / "__ranking.dat", None for no file.
    assets: which of images/ and sounds/ to link from the repo.
    prepare(folder): a last chance to shape the folder before the start.
    env: extra environment for the game; None unsets a variable."""

    def __init__(self, results, binary, root, label, config=None, ranking=None, assets=("images", "sounds"),
                 prepare=None, env=None):
        self.results = results
        self.binary = binary
        self.root = root
        self.label = label
        self.config = config
        self.ranking = ranking
        self.assets = assets
        self.prepare = prepare
        self.extraEnv = env or {}
        self.base = None
        self.work = None
        self.xvfb = None
        self.proc = None
        self.display = None
        self.last = None
        self.keysDown = set()
        self.exitCode = None
        self.x = None  # our own connection to the display: keys and DrawnFrames

    # -- set-up and clean-up

    def __enter__(self):
        self.results.game = self
        _running.add(self)
        self.base = tempfile.mkdtemp(prefix=f"myupo_e2e_{self.label}_")
        self.work = os.path.join(self.base, "run")
        os.mkdir(self.work)
        for asset in self.assets:
            os.symlink(os.path.join(self.root, asset), os.path.join(self.work, asset))
        if self.config is not None:
            self.WriteFile("__config.dat", self.config)
        if self.ranking is not None:
            self.WriteFile("__ranking.dat", self.ranking)
        try:
            if self.prepare:
                self.prepare(self.work)
            self.StartDisplay()
            self.StartGame()
        except BaseException:
            # __exit__ does not run when __enter__ fails.
            self.Cleanup()
            raise
        return self

    def __exit__(self, *exc):
        self.Cleanup()
        return False

    def Cleanup(self):
        for key in list(self.keysDown):
            try:
                self.KeyUp(key)
            except Exception:  # the display may be gone already
                pass
        if self.proc is not None and self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        if self.x is not None:
            self.x.close()
            self.x = None
        if self.xvfb is not None:
            StopXvfb(self.xvfb)
            self.xvfb = None
        if getattr(self, "log", None):
            self.log.close()
        if self.base:
            shutil.rmtree(self.base, ignore_errors=True)
        _running.discard(self)

    def WriteFile(self, name, text):
        with open(os.path.join(self.work, name), "w") as f:
            f.write(text)

    def ReadFile(self, name):
        try:
            with open(os.path.join(self.work, name)) as f:
                return f.read()
        except OSError:
            return None

    def StartDisplay(self):
        self.xvfb, self.display = StartXvfb(f"{W}x{H}", os.path.join(self.base, "xvfb.log"))

    def StartGame(self):
        env = dict(os.environ)
        env.update(DISPLAY=self.display, SDL_RENDER_DRIVER="software", SDL_FRAMEBUFFER_ACCELERATION="0",
                   SDL_AUDIODRIVER="dummy")
        # A None unsets what the tests set otherwise (to run as a player does).
        env.update({k: v for k, v in self.extraEnv.items() if v is not None})
        for k in [k for k, v in self.extraEnv.items() if v is None]:
            env.pop(k, None)
        self.log = open(os.path.join(self.base, "game.log"), "w")
        deadline = time.monotonic() + 10
        while True:
            try:
                command = [self.binary] if isinstance(self.binary, str) else list(self.binary)
                self.proc = subprocess.Popen(command, cwd=self.work, env=env, stdout=self.log,
                                             stderr=self.log)
                break
            except OSError:
                # The shared build folder may be relinking the binary right now.
                if time.monotonic() > deadline:
                    raise
                time.sleep(1)
        # By process id: xdotool --name does not match the non-ASCII title.
        deadline = time.monotonic() + 20
        while True:
            out = subprocess.run(["xdotool", "search", "--pid", str(self.proc.pid)], env=self.XEnv(),
                                 capture_output=True, text=True).stdout.split()
            if out:
                break
            if self.proc.poll() is not None:
                raise RuntimeError(f"the game ended (code {self.proc.returncode}) before its window showed: "
                                   + self.GameLog())
            if time.monotonic() > deadline:
                raise RuntimeError("no game window within 20 s")
            time.sleep(0.1)
        # Start-up loads fonts, images and sounds before the first frame.
        first = self.WaitFor(lambda a: a.max() > 0, 20)
        if first is None:
            raise RuntimeError("the screen stayed black for 20 s")

    def XEnv(self):
        return dict(os.environ, DISPLAY=self.display)

    def GameLog(self):
        try:
            self.log.flush()
            with open(os.path.join(self.base, "game.log")) as f:
                return f.read().strip()
        except OSError:
            return ""

    # -- screen

    def Shot(self, name=None):
        """The screen now, as an int16 array H×W×3."""
        image = ImageGrab.grab(xdisplay=self.display).convert("RGB")
        self.last = image
        if name:
            self.Keep(name)
        return np.asarray(image).astype(np.int16)

    def Keep(self, name):
        if KEEP_DIR:
            os.makedirs(KEEP_DIR, exist_ok=True)
            self.last.save(os.path.join(KEEP_DIR, f"{self.label}_{FileName(name)}.png"))

    def SaveEvidence(self, name):
        os.makedirs(FAIL_DIR, exist_ok=True)
        path = os.path.join(FAIL_DIR, f"{self.label}_{FileName(name)}.png")
        self.last.save(path)
        return path

    def WaitFor(self, predicate, timeout, name=None, every=0.03):
        """Polls the screen until predicate(screen) holds; the screen, or None
        after timeout seconds."""
        deadline = time.monotonic() + timeout
        while True:
            a = self.Shot()
            if predicate(a):
                if name:
                    self.Keep(name)
                return a
            if time.monotonic() > deadline or self.proc.poll() is not None:
                return None
            time.sleep(every)

    # -- keys (X keysyms: space, Escape, d), sent as xdotool sends them (XTEST)

    def XConnection(self):
        if self.x is None:
            self.x = xdisplay.Display(self.display)
            self.x.damage_query_version()  # the server wants it before any other DAMAGE request
            self.damageNotify = self.x.query_extension("DAMAGE").first_event + damage.DamageNotifyCode
        return self.x

    def Key(self, key, down):
        x = self.XConnection()
        code = x.keysym_to_keycode(XK.string_to_keysym(key))
        if not code:
            raise ValueError(f"no key for the keysym {key!r}")
        xtest.fake_input(x, X.KeyPress if down else X.KeyRelease, code)
        x.sync()  # the server has taken it, as after xdotool

    def KeyDown(self, key):
        self.Key(key, True)
        self.keysDown.add(key)

    def KeyUp(self, key):
        self.keysDown.discard(key)
        self.Key(key, False)

    def Tap(self, key, hold=0.15):
        """A press of at least hold seconds. The game samples the keyboard
        once per frame, and on a loaded machine a frame can take far longer:
        the key stays down until the game has drawn three frames since the
        press, so one of them looked at the keyboard with the key down."""
        self.KeyDown(key)
        started = time.monotonic()
        self.DrawnFrames(3)
        time.sleep(max(0.0, started + hold - time.monotonic()))
        self.KeyUp(key)

    def DrawnFrames(self, count, timeout=20):
        """Waits until the game has drawn count frames from now on, as the
        X server reports each drawing to the screen (DAMAGE; one drawing
        can come as several rectangles, the last without "more"). Whether
        it did within timeout seconds."""
        watch = self.XConnection().screen().root.damage_create(damage.DamageReportRawRectangles)
        self.x.sync()
        drawn = 0
        deadline = time.monotonic() + timeout
        try:
            while drawn < count and self.Running():
                while drawn < count and self.x.pending_events():
                    event = self.x.next_event()
                    if event.type == self.damageNotify and not event.level & 0x80:
                        drawn += 1
                left = deadline - time.monotonic()
                if drawn >= count or left <= 0:
                    break
                select.select([self.x.fileno()], [], [], min(left, 0.1))
        finally:
            self.x.damage_destroy(watch)
            self.x.sync()
            while self.x.pending_events():
                self.x.next_event()
        return drawn >= count

    def PressUntil(self, key, predicate, timeout=5):
        """Holds key until the screen shows predicate (so the game has seen
        it down), then lets go. Whether it showed."""
        self.KeyDown(key)
        try:
            return self.WaitFor(predicate, timeout) is not None
        finally:
            self.KeyUp(key)

    # -- process

    def Running(self):
        return self.proc.poll() is None

    def WaitExit(self, timeout=10):
        try:
            self.exitCode = self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            return None
        return self.exitCode


def StartXvfb(size, logPath, timeout=30):
    """A private display: (server process, ":N"). Xvfb picks a free number
    itself and writes it to a pipe once it accepts clients (-displayfd), so
    any number of tests may start displays at once. -noreset: otherwise the
    server resets whenever its last client leaves, and a client connecting
    during the reset finds no display. Raises RuntimeError when none starts."""
    readEnd, writeEnd = os.pipe()
    try:
        with open(logPath, "w") as log:
            proc = subprocess.Popen(["Xvfb", "-displayfd", str(writeEnd), "-screen", "0", f"{size}x24", "-nolisten",
                                     "tcp", "-noreset"], pass_fds=(writeEnd,), stdin=subprocess.DEVNULL, stdout=log,
                                    stderr=log, start_new_session=True)
    finally:
        os.close(writeEnd)
    # The number and a newline; end of file when the server ends first.
    text = b""
    try:
        deadline = time.monotonic() + timeout
        while not text.endswith(b"\n"):
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([readEnd], [], [], left)[0]:
                break
            chunk = os.read(readEnd, 32)
            if not chunk:
                break
            text += chunk
    finally:
        os.close(readEnd)
    number = text.decode(errors="replace").strip()
    if not text.endswith(b"\n") or not number.isdigit():
        StopXvfb(proc)
        with open(logPath) as log:
            raise RuntimeError(f"no Xvfb display within {timeout} s: " + log.read().strip())
    return proc, ":" + number


def StopXvfb(proc):
    if proc.poll() is None:
        proc.terminate()
        try:
            proc.wait(5)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


_running = set()


def _CleanAll(signum, frame):
    print(f"stopped by {signal.Signals(signum).name}", flush=True)
    for game in list(_running):
        game.Cleanup()
    sys.exit(128 + signum)


# CTest's timeout sends SIGTERM: leave no game or Xvfb behind.
signal.signal(signal.SIGTERM, _CleanAll)
signal.signal(signal.SIGINT, _CleanAll)


# ---------------------------------------------------------------- screens


def TitleShown(a):
    """The title's shadow colour is on screen around its row."""
    return Count(a, (150, 15, 490, 100), TITLE_SHADOW) > 100


def PromptHeld(a):
    """The title prompt in yellow: Space is down."""
    return Count(a, PANEL_PROMPT, YELLOW) > 100


def SpaceChoiceHeld(a):
    """The result screen's Space line in yellow: Space is down."""
    return RowCount(a, ROW_SPACE, YELLOW) > 40


def GameOverShown(a):
    return Count(a, (250, 115, 390, 145), GAME_OVER) > 40 and Count(a, (250, 115, 390, 145), GAME_OVER_SHADOW) > 10


# Result screen text rows, (top, bottom exclusive), and what each holds.
ROW_DISTANCE = (175, 197)
ROW_PLACE = (200, 222)
ROW_SPACE = (280, 301)
ROW_ESC = (302, 320)
ROW_THANKS = (322, 342)


def RowCount(a, row, colour, x0=60, x1=580):
    return Count(a, (x0, row[0], x1, row[1]), colour)


def RowBbox(a, row, colour, x0=60, x1=580):
    return Bbox(a, (x0, row[0], x1, row[1]), colour)


def TitlePanelsShown(a):
    """The three title panels, exactly placed (text or not)."""
    return all(PanelCheck(a, box, colour)[0] for box, colour in ((PANEL_PROMPT, PROMPT_PANEL), (PANEL_RANKING, DIM),
                                                                 (PANEL_TEXT, DIM)))


# Rows the result screen writes no text into.
VEIL_ROWS = [(0, 115), (145, 172), (225, 278), (345, 480)]


def VeilShown(a):
    """The result screen's veil over the whole field (text or not)."""
    return VeilBounds(a, DIM, RowsMask(VEIL_ROWS)) > 0.995


def DiveToResult(game, timeout=20, done=None):
    """Holds Space (a wing beat, then the dive) until the result screen shows
    (done(screen), by default "Game Over"), then lets go: the bird hits the
    ground and drops, and the release falls in the result screen's first
    2100 ms, where it must do nothing. Returns the screens seen up to and
    including the first result screen."""
    done = done or GameOverShown
    seen = []
    game.KeyDown("space")
    try:
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline and game.Running():
            a = game.Shot()
            seen.append(a)
            if done(a):
                break
            time.sleep(0.03)
    finally:
        game.KeyUp("space")
    return seen


def WaitChoices(game, timeout=8):
    """Polls the result screen until its choice line (Space, y 280) shows."""
    return game.WaitFor(lambda a: RowCount(a, ROW_SPACE, CHOICE, 100, 540) + RowCount(a, ROW_SPACE, YELLOW, 100, 540)
                        > 40, timeout)


def NumberCells(a, top, fieldLeft, width=8, colour=WHITE):
    """Occupied character cells of a right-aligned printf field ("%8d"): the
    central 8 px of each 10 px cell, on the 20 px text row starting at top."""
    return [Count(a, (fieldLeft + i * HALF + 1, top, fieldLeft + (i + 1) * HALF - 1, top + 20), colour) > 0
            for i in range(width)]


def FieldShows(cells, text):
    """Whether the occupied cells are exactly the last len(text) ones."""
    n = len(text)
    return cells == [False] * (len(cells) - n) + [True] * n


# Title ranking rows "%2d位 : %8d m" at x 420, y 140 + 20·place: the place
# field is cells 420..440, the distance field 490..570.
def RankingRowProblems(a, values):
    """The rows whose drawing does not fit the table values (best first)."""
    problems = []
    for place, value in enumerate(values, start=1):
        top = 140 + 20 * place
        placeCells = NumberCells(a, top, 420, 2)
        numberCells = NumberCells(a, top, 490, 8)
        if not FieldShows(placeCells, str(place)) or not FieldShows(numberCells, str(value)):
            shown = "".join("#" if c else "." for c in placeCells + numberCells)
            problems.append(f"place {place} ({value}): cells {shown}")
    return problems


# Result distance line "飛距離 : %8d m", 190 px wide and centred: its left edge
# is at 225 and the number field at 225 + 90.
DISTANCE_FIELD = 315


def ResultDistanceDigits(a):
    """How many characters the result screen's distance field shows, or None
    when they are not one right-aligned run."""
    cells = NumberCells(a, ROW_DISTANCE[0], DISTANCE_FIELD, 8)
    n = sum(cells)
    return n if FieldShows(cells, "x" * n) else None


def CounterBox(a):
    """The distance counter's white pixels at the top centre."""
    return Bbox(a, (240, 15, 400, 45), WHITE)
