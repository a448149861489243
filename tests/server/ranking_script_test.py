#!/usr/bin/python3
"""make ranking-server's script, run as a copy in a clone-like temp folder
(TMP/scripts/ranking-server.sh, so its build/ is TMP/build) with the debug
server on ports of its own: it comes back after a kill -9, a closed terminal
stops it and its cluster, it makes and hands over the operator's token, and
as root it keeps the cluster of a clone the postgres user cannot reach in
that user's own folder.
    ranking_script_test.py SERVER SOURCE_DIR"""
import hashlib
import os
import pwd
import re
import shutil
import signal
import socket
import stat
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import urllib.error
import urllib.request

SERVER = ""
SOURCE = ""
PG_BIN = "/usr/lib/postgresql/15/bin"
AS_ROOT = os.geteuid() == 0
# Two of the real game's flights, each kept on a board of its own.
FLIGHTS = {
    "group": ("1797281284453-285-5a9f997b0f46a7ff71f99d4ccebd29c9.myr", 285),
    "script": ("1797281364133-350-aab22d9e63c3d08d9b7d03c4ba6603c1.myr", 350),
}
FIRST_START_S = 60  # initdb included; a machine running every test at once is slow
START_S = 30
STOP_S = 25  # the script gives the server 15 s before killing it


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def make_clone(parent):
    clone = os.path.join(parent, "clone")
    os.makedirs(os.path.join(clone, "scripts"))
    shutil.copy(os.path.join(SOURCE, "scripts/ranking-server.sh"), os.path.join(clone, "scripts"))
    return clone


def as_postgres(args):
    return ["runuser", "-u", "postgres", "--"] + args if AS_ROOT else args


def cluster_runs(db):
    status = subprocess.run(as_postgres([PG_BIN + "/pg_ctl", "-D", db + "/data", "status"]), cwd="/",
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=10)
    return status.returncode == 0


def processes_naming(folder):
    """The pids of the processes whose arguments name folder."""
    found = []
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open("/proc/%s/cmdline" % name, "rb") as f:
                args = f.read().replace(b"\0", b" ").decode(errors="replace")
        except OSError:
            continue
        if folder in args:
            found.append(int(name))
    return found


def alive(pid):
    """Running, and not a zombie waiting to be collected."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


def gone(pid, timeout=15):
    """Whether pid ends within timeout (a kill is delivered in its own time)."""
    deadline = time.monotonic() + timeout
    while alive(pid):
        if time.monotonic() > deadline:
            return False
        time.sleep(0.05)
    return True


def pid_in(path):
    with open(path) as f:
        return int(f.readline())


def leave_nothing(folders, dbs):
    """Whatever a test left running, even when it failed half-way."""
    for db in dbs:
        if os.path.exists(db + "/data") and cluster_runs(db):
            subprocess.run(as_postgres([PG_BIN + "/pg_ctl", "-D", db + "/data", "-m", "immediate", "-w", "stop"]),
                           cwd="/", stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=30)
    for folder in folders:
        for pid in processes_naming(folder):
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass


class Start:
    """One run of the script, in a session of its own; its output is gathered
    line by line (a server it leaves running may hold the pipe open)."""

    def __init__(self, clone, port, db_port, env=None, umask=None):
        environment = {k: v for k, v in os.environ.items() if not k.startswith("RANKING_")}
        environment.update(RANKING_ADDRESS="127.0.0.1", RANKING_PORT=str(port), RANKING_DB_PORT=str(db_port),
                           RANKING_WORKERS="1")
        environment.update(env or {})
        self.process = subprocess.Popen(["sh", os.path.join(clone, "scripts/ranking-server.sh"), SERVER],
                                        cwd=clone, env=environment, stdout=subprocess.PIPE,
                                        stderr=subprocess.STDOUT, start_new_session=True,
                                        umask=-1 if umask is None else umask)
        self.lines = []
        self.changed = threading.Condition()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        with self.process.stdout as lines:
            for raw in lines:
                with self.changed:
                    self.lines.append(raw.decode(errors="replace").rstrip("\n"))
                    self.changed.notify_all()

    def output(self):
        with self.changed:
            return "\n".join(self.lines)

    def wait_for(self, text, timeout):
        deadline = time.monotonic() + timeout
        with self.changed:
            while not any(text in line for line in self.lines):
                left = deadline - time.monotonic()
                if left <= 0 or self.process.poll() is not None:
                    raise AssertionError("no %r within %s s; the script said:\n%s" %
                                         (text, timeout, "\n".join(self.lines)))
                self.changed.wait(min(left, 0.2))

    def ended(self, timeout):
        try:
            return self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            raise AssertionError("the script still runs after %s s:\n%s" % (timeout, self.output()))

    def kill_all(self):
        if self.process.poll() is None:
            os.killpg(self.process.pid, signal.SIGKILL)
            self.process.wait(10)


def request(port, method, path, body=None, headers=None):
    req = urllib.request.Request("http://127.0.0.1:%d%s" % (port, path), data=body, method=method,
                                 headers=headers or {})
    try:
        with urllib.request.urlopen(req, timeout=10) as answer:
            return answer.status, answer.read().decode()
    except urllib.error.HTTPError as e:
        return e.code, e.read().decode()


def psql(db, db_port, sql):
    subprocess.run([PG_BIN + "/psql", "-h", db, "-p", str(db_port), "-U", "postgres", "-d", "myupo_ranking",
                    "-v", "ON_ERROR_STOP=1", "-qc", sql], check=True, timeout=20, stdout=subprocess.DEVNULL)


class RankingScriptTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.top = tempfile.mkdtemp(prefix="ranking-script-")
        os.chmod(cls.top, 0o755)  # mkdtemp's 700 would keep the postgres user out
        cls.clone = make_clone(cls.top)
        cls.db = os.path.join(cls.clone, "build/ranking-db")
        cls.port, cls.db_port = free_port(), free_port()
        cls.first = True

    @classmethod
    def tearDownClass(cls):
        leave_nothing([cls.clone], [cls.db])
        shutil.rmtree(cls.top, ignore_errors=True)

    def setUp(self):
        self.starts = []
        self.addCleanup(leave_nothing, [self.clone], [self.db])
        self.addCleanup(lambda: [start.kill_all() for start in self.starts])

    def start(self, **kw):
        start = Start(self.clone, self.port, self.db_port, **kw)
        self.starts.append(start)
        return start

    def serving(self, **kw):
        start = self.start(**kw)
        start.wait_for("myupo-ranking: listening on", FIRST_START_S if RankingScriptTest.first else START_S)
        RankingScriptTest.first = False
        return start

    def stop(self, start):
        os.kill(start.process.pid, signal.SIGTERM)
        self.assertEqual(start.ended(STOP_S), 128 + signal.SIGTERM, start.output())

    def keep_flight(self, board, name):
        with open(os.path.join(SOURCE, "tests/fixtures/replays", name), "rb") as f:
            replay = f.read()
        seed = struct.unpack_from("<q", replay, 24)[0]
        psql(self.db, self.db_port, "INSERT INTO boards (name) VALUES ('%s') ON CONFLICT DO NOTHING; "
             "INSERT INTO seeds (board, seed, expires) VALUES ('%s', %d, now() + interval '1 hour')" %
             (board, board, seed))
        status, body = request(self.port, "POST", "/api/v1/boards/%s/flights" % board, replay,
                               {"Content-Type": "application/octet-stream"})
        self.assertEqual(status, 201, body)

    def top_distances(self, board):
        status, body = request(self.port, "GET", "/api/v1/boards/%s/top" % board)
        self.assertEqual(status, 200, body)
        return [int(d) for d in re.findall(r'"distance":(-?\d+)', body)]

    def test_comes_back_after_kill_9(self):
        # The whole group (the script and its server) or the script alone
        # (its server orphaned, still holding the port); PostgreSQL, in a
        # session of its own, outlives both.
        for board, kill in [("group", lambda pid: os.killpg(pid, signal.SIGKILL)),
                            ("script", lambda pid: os.kill(pid, signal.SIGKILL))]:
            with self.subTest(killed=board):
                name, distance = FLIGHTS[board]
                start = self.serving()
                self.keep_flight(board, name)
                server = pid_in(self.db + "/server.pid")
                postmaster = pid_in(self.db + "/data/postmaster.pid")
                kill(start.process.pid)
                start.ended(10)
                self.assertTrue(alive(postmaster))
                if board == "script":
                    self.assertTrue(alive(server))
                else:
                    self.assertTrue(gone(server))

                again = self.serving()
                self.assertTrue(gone(server, 0), again.output())
                self.assertTrue(gone(postmaster, 0), again.output())
                self.assertIn(distance, self.top_distances(board))
                self.stop(again)
                self.assertFalse(cluster_runs(self.db))

    def test_pid_files_of_other_programs_are_left_alone(self):
        # A pid taken since by another program: neither a start to give way
        # to nor a server to stop.
        other = subprocess.Popen(["sleep", "60"])
        self.addCleanup(other.wait)
        self.addCleanup(other.kill)
        os.makedirs(self.db, exist_ok=True)
        for name in ("script.pid", "server.pid"):
            with open(os.path.join(self.db, name), "w") as f:
                f.write("%d\n" % other.pid)
        start = self.serving()
        self.assertIsNone(other.poll())
        self.stop(start)
        self.assertIsNone(other.poll())

    def test_a_second_start_leaves_the_running_one_alone(self):
        first = self.serving()
        second = self.start()
        self.assertEqual(second.ended(START_S), 1)
        self.assertIn("already running", second.output())
        self.assertEqual(request(self.port, "GET", "/healthz")[0], 200)
        self.assertTrue(cluster_runs(self.db))
        self.stop(first)

    def test_signals_stop_the_server_then_the_cluster(self):
        # A closed terminal and Ctrl+C reach the whole process group; a
        # service manager's SIGTERM the script alone.
        for number, send in [(signal.SIGHUP, os.killpg), (signal.SIGINT, os.killpg), (signal.SIGTERM, os.kill)]:
            with self.subTest(signal=number.name):
                start = self.serving()
                server = pid_in(self.db + "/server.pid")
                send(start.process.pid, number)
                self.assertEqual(start.ended(STOP_S), 128 + number, start.output())
                # Stopped in order (a SIGHUP would end it at once), then the cluster.
                self.assertIn("myupo-ranking: stopping (", start.output())
                self.assertIn("ranking-server: stopped", start.output())
                self.assertTrue(gone(server, 0))
                self.assertFalse(cluster_runs(self.db))
                self.assertEqual(processes_naming(self.db), [])
                self.assertFalse(os.path.exists(self.db + "/server.pid"))

    def test_operator_token(self):
        token_file = os.path.join(self.clone, "build/ranking-token")
        if os.path.exists(token_file):
            os.remove(token_file)
        # umask 0: the file's mode must not depend on the operator's umask.
        start = self.serving(umask=0)
        self.assertEqual(stat.S_IMODE(os.stat(token_file).st_mode), 0o600)
        with open(token_file) as f:
            token = f.read().strip()
        self.assertRegex(token, r"^[0-9a-f]{64}$")
        self.assertIn(token_file, start.output())
        self.assertNotIn(token, start.output())
        archive = "/api/v1/boards/hall-a"
        self.assertEqual(request(self.port, "PUT", archive, headers={"Authorization": "Bearer x" + token})[0], 401)
        self.assertIn(request(self.port, "PUT", archive, headers={"Authorization": "Bearer " + token})[0], (200, 201))
        self.assertEqual(request(self.port, "DELETE", archive, headers={"Authorization": "Bearer x" + token})[0], 401)
        status, body = request(self.port, "DELETE", archive, headers={"Authorization": "Bearer " + token})
        self.assertEqual(status, 200, body)

        # With a database of the operator's the server alone starts (here
        # on the running cluster), with the same token.
        port = free_port()
        external = self.start(env={"RANKING_PORT": str(port), "RANKING_DATABASE": "host=%s port=%d user=postgres "
                                   "dbname=myupo_ranking" % (self.db, self.db_port)})
        external.wait_for("myupo-ranking: listening on", START_S)
        self.assertEqual(request(port, "DELETE", archive, headers={"Authorization": "Bearer " + token})[0], 200)
        os.kill(external.process.pid, signal.SIGTERM)
        self.assertEqual(external.ended(STOP_S), 0, external.output())
        self.assertTrue(cluster_runs(self.db))
        self.stop(start)

        # Kept across starts.
        start = self.serving()
        with open(token_file) as f:
            self.assertEqual(f.read().strip(), token)
        self.assertEqual(request(self.port, "DELETE", archive, headers={"Authorization": "Bearer " + token})[0], 200)
        self.stop(start)

        # The operator's own token is used instead, and none is made.
        os.remove(token_file)
        start = self.serving(env={"RANKING_OPERATOR_TOKEN": "the-operators-own"})
        self.assertFalse(os.path.exists(token_file))
        self.assertEqual(
            request(self.port, "DELETE", archive, headers={"Authorization": "Bearer the-operators-own"})[0], 200)
        self.stop(start)

    @unittest.skipUnless(AS_ROOT, "PostgreSQL's folder for root's clones is made by root only")
    def test_a_clone_the_postgres_user_cannot_reach(self):
        closed = tempfile.mkdtemp(prefix="ranking-script-closed-")  # mode 700, as a home
        self.addCleanup(shutil.rmtree, closed, ignore_errors=True)
        clone = make_clone(closed)
        path = os.path.realpath(clone)
        db = "/var/lib/postgresql/myupo-ranking/" + hashlib.sha256(path.encode()).hexdigest()[:16]
        self.assertFalse(os.path.exists(db))
        self.addCleanup(lambda: os.path.isdir("/var/lib/postgresql/myupo-ranking") and
                        not os.listdir("/var/lib/postgresql/myupo-ranking") and
                        os.rmdir("/var/lib/postgresql/myupo-ranking"))
        self.addCleanup(shutil.rmtree, db, ignore_errors=True)
        self.addCleanup(leave_nothing, [clone, db], [db])

        start = Start(clone, self.port, free_port())
        self.starts.append(start)
        start.wait_for("myupo-ranking: listening on", FIRST_START_S)
        self.assertEqual(start.lines[0], "ranking-server: the postgres user cannot reach %s/build: "
                         "the database cluster is in %s" % (path, db))
        self.assertEqual(os.stat(db + "/data").st_uid, pwd.getpwnam("postgres").pw_uid)
        self.assertTrue(cluster_runs(db))
        self.assertFalse(os.path.exists(clone + "/build/ranking-db"))
        self.assertEqual(request(self.port, "GET", "/healthz")[0], 200)
        self.stop(start)
        self.assertFalse(cluster_runs(db))
        self.assertEqual(processes_naming(db), [])


if __name__ == "__main__":
    SERVER, SOURCE = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    unittest.main(argv=sys.argv[:1], verbosity=2)
