#!/usr/bin/python3
"""End-to-end: the real game under Xvfb, its settings naming a board of a
real myupo-ranking on a PostgreSQL cluster of the test's own, flies a flight
by keys on the board's seed; the board's top then holds it, and the title
says it shows the shared board. With the board away, the flight waits in
outbox/, across a restart of the game, and reaches the board once it is back.

    /usr/bin/python3 tests/e2e/board_test.py <myupo-binary> <repo-root> [scenario]
    /usr/bin/python3 tests/e2e/board_test.py --serve <myupo-ranking> <page-origin>"""

import glob
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import urllib.request

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import e2e_lib as L  # noqa: E402

BOARD = "hall-a"
HEADING = (418, 138, 620, 162)  # the ranking panel's heading line


def SharedHeading(a):
    """"共有ランキング" (7 characters) rather than "飛距離ランキング" (8)."""
    box = L.Bbox(a, HEADING, L.WHITE, 40)
    return box is not None and box[2] < 570


def LocalHeading(a):
    box = L.Bbox(a, HEADING, L.WHITE, 40)
    return box is not None and box[2] >= 570


class Board:
    """A PostgreSQL cluster in a scratch folder and the ranking server on it."""

    def __init__(self, server, args=()):
        self.server = server
        self.args = ["--board", BOARD] + list(args)
        self.proc = None
        self.port = 0
        self.scratch = tempfile.mkdtemp(prefix="myupo_e2e_board_")
        self.root = os.geteuid() == 0
        self.bin = sorted(glob.glob("/usr/lib/postgresql/*/bin"))[-1]
        self.dbPort = 30000 + os.getpid() % 10000

    def AsOwner(self, command):
        return ["runuser", "-u", "postgres", "--"] + command if self.root else command

    def __enter__(self):
        if self.root:
            os.chmod(self.scratch, 0o755)
            shutil.chown(self.scratch, "postgres")
        data = os.path.join(self.scratch, "data")
        subprocess.run(self.AsOwner([f"{self.bin}/initdb", "-D", data, "-A", "trust", "-U", "postgres", "-N"]),
                       check=True, stdout=subprocess.DEVNULL)
        subprocess.run(self.AsOwner([f"{self.bin}/pg_ctl", "-D", data, "-l", os.path.join(self.scratch, "log"), "-w",
                                     "-o", f"-k {self.scratch} -p {self.dbPort} -c listen_addresses='' -c fsync=off",
                                     "start"]), check=True, stdout=subprocess.DEVNULL)
        self.Start()
        return self

    def Start(self):
        url = f"host={self.scratch} port={self.dbPort} user=postgres dbname=postgres"
        self.proc = subprocess.Popen([self.server, "--database", url, "--address", "127.0.0.1", "--port",
                                      str(self.port)] + self.args, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        line = self.proc.stdout.readline()  # "myupo-ranking: listening on 127.0.0.1:PORT"
        self.port = int(line.rsplit(":", 1)[1])

    def Stop(self):
        if self.proc is not None:
            self.proc.terminate()
            self.proc.wait(20)
            self.proc = None

    def __exit__(self, *exc):
        self.Stop()
        subprocess.run(self.AsOwner([f"{self.bin}/pg_ctl", "-D", os.path.join(self.scratch, "data"), "-m", "fast",
                                     "-w", "stop"]), stdout=subprocess.DEVNULL)
        shutil.rmtree(self.scratch, ignore_errors=True)
        return False

    def Address(self):
        return f"http://127.0.0.1:{self.port}/api/v1/boards/{BOARD}"

    def Top(self):
        with urllib.request.urlopen(self.Address() + "/top?n=10", timeout=5) as answer:
            return [entry["distance"] for entry in json.load(answer)["top"]]

    def WaitTop(self, count, timeout):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            top = self.Top()
            if len(top) >= count:
                return top
            time.sleep(0.2)
        return self.Top()


def Fly(r, g, label):
    """A flight by keys from the title to the result screen and back."""
    ok = g.PressUntil("space", L.PromptHeld) and g.WaitFor(lambda a: not L.TitleShown(a), 5) is not None
    if not r.check(f"{label}: Space on the title starts a flight", ok):
        return False
    # Wing beats for a while, so the flight goes some way, then a dive.
    for _ in range(6):
        g.Tap("space", 0.05)
        time.sleep(0.25)
    L.DiveToResult(g)
    r.check(f"{label}: the result screen's choices show", L.WaitChoices(g) is not None)
    g.Tap("Escape")
    return r.check(f"{label}: back on the title", g.WaitFor(L.TitleShown, 5) is not None)


def Ranking(g):
    return [int(v) for v in (g.ReadFile("__ranking.dat") or "").split()]


def SentAndShown(r, binary, root):
    server = os.path.join(os.path.dirname(binary), "myupo-ranking")
    with Board(server) as board:
        config = f"0\n0\n0\n{board.Address()}\n"
        with L.Game(r, binary, root, "board", config=config) as g:
            r.check("the title shows the shared board's heading", g.WaitFor(SharedHeading, 10, "shared") is not None)
            if not Fly(r, g, "the flight"):
                return
            top = board.WaitTop(1, 15)
            r.check("the title still shows the shared board", g.WaitFor(SharedHeading, 5) is not None)
            g.Tap("Escape")
            r.check("the game quits with code 0", g.WaitExit(10) == 0, f"code {g.exitCode}")
            table = Ranking(g)
            r.check("the board's top holds the flight, at the local table's distance",
                    len(top) == 1 and table and top[0] == table[0] and top[0] > 0, f"top {top}, table {table}")
            r.check("__ranking.dat kept as ever: ten lines, the flight first",
                    len(table) == 10 and table[1:] == [0] * 9, f"{table}")
            r.check("nothing waits in outbox/", not os.listdir(os.path.join(g.work, "outbox")))


def QueuedWhileAway(r, binary, root):
    server = os.path.join(os.path.dirname(binary), "myupo-ranking")
    with Board(server) as board:
        config = f"0\n0\n0\n{board.Address()}\n"

        def Keep(folder):
            shutil.copytree(folder, keep, symlinks=True, ignore=shutil.ignore_patterns("images", "sounds"),
                            dirs_exist_ok=True)

        keep = tempfile.mkdtemp(prefix="myupo_e2e_board_keep_")
        try:
            with L.Game(r, binary, root, "board_away", config=config) as g:
                # A seed of the board's is in hand once its heading shows.
                r.check("the shared board's heading", g.WaitFor(SharedHeading, 10) is not None)
                board.Stop()
                if not Fly(r, g, "the flight while the board is away"):
                    return
                r.check("the title goes back to the local table",
                        g.WaitFor(LocalHeading, 15, "local") is not None)
                g.Tap("Escape")
                r.check("the game quits with code 0", g.WaitExit(10) == 0, f"code {g.exitCode}")
                waiting = os.listdir(os.path.join(g.work, "outbox"))
                r.check("the flight waits in outbox/", len(waiting) == 1, f"{waiting}")
                table = Ranking(g)
                Keep(g.work)

            board.Start()
            r.check("the board holds nothing yet", board.Top() == [])

            def Restore(folder):
                for name in os.listdir(keep):
                    source = os.path.join(keep, name)
                    (shutil.copytree if os.path.isdir(source) else shutil.copy2)(source, os.path.join(folder, name))

            with L.Game(r, binary, root, "board_back", config=config, prepare=Restore) as g:
                top = board.WaitTop(1, 15)
                r.check("after a restart the waiting flight reaches the board",
                        len(top) == 1 and top[0] == table[0], f"top {top}, table {table}")
                r.check("the title shows the shared board again", g.WaitFor(SharedHeading, 10) is not None)
                deadline = time.monotonic() + 5
                while os.listdir(os.path.join(g.work, "outbox")) and time.monotonic() < deadline:
                    time.sleep(0.1)
                r.check("outbox/ is empty", not os.listdir(os.path.join(g.work, "outbox")))
                g.Tap("Escape")
                r.check("the game quits with code 0", g.WaitExit(10) == 0, f"code {g.exitCode}")
        finally:
            shutil.rmtree(keep, ignore_errors=True)


def InternetSockets(pid):
    """The process's sockets that are TCP or UDP ones (not the display's)."""
    inodes = set()
    for name in ("tcp", "tcp6", "udp", "udp6"):
        try:
            with open(f"/proc/net/{name}") as f:
                inodes.update(line.split()[9] for line in list(f)[1:])
        except OSError:
            pass
    own = set()
    for fd in os.listdir(f"/proc/{pid}/fd"):
        try:
            target = os.readlink(f"/proc/{pid}/fd/{fd}")
        except OSError:
            continue
        if target.startswith("socket:["):
            own.add(target[8:-1])
    return own & inodes


def NoBoard(r, binary, root):
    with L.Game(r, binary, root, "noboard", config="0\n0\n") as g:
        if not Fly(r, g, "a flight with no board"):
            return
        with open(f"/proc/{g.proc.pid}/maps") as f:
            maps = f.read()
        r.check("no board: libcurl is not even loaded", "libcurl" not in maps)
        sockets = InternetSockets(g.proc.pid)
        r.check("no board: no TCP or UDP socket", not sockets, f"{sockets}")
        r.check("no board: no outbox/", not os.path.exists(os.path.join(g.work, "outbox")))
        r.check("the title shows the local ranking", g.WaitFor(LocalHeading, 5) is not None)


SCENARIOS = {
    "no_board": ("no board named: no network library, no socket, the local ranking", NoBoard),
    "sent_and_shown": ("a flight on the board's seed sent, and the board shown on the title", SentAndShown),
    "queued_while_away": ("a flight queued while the board is away, sent after a restart", QueuedWhileAway),
}

def Serve(server, origin):
    """A board for the page's browser tests: its address on stdout, kept
    until stdin closes; a line "stop" or "start" on stdin stops or starts
    the server (the database stays), answered by the same word done."""
    with Board(server, ["--cors-origin", origin]) as board:
        print(board.Address(), flush=True)
        for line in sys.stdin:
            if line.strip() == "stop":
                board.Stop()
                print("stopped", flush=True)
            elif line.strip() == "start":
                board.Start()
                print("started", flush=True)


if __name__ == "__main__":
    if len(sys.argv) == 4 and sys.argv[1] == "--serve":
        Serve(sys.argv[2], sys.argv[3])
    else:
        L.RunScenarios(SCENARIOS)
