#!/usr/bin/python3
"""The ranking server under load, on a PostgreSQL cluster of its own.

200 clients send two-minute flights at once, as many stands and pages would
(each flight on a fresh connection, as the game sends one); meanwhile the top
ten is read 1,000 times a second. Prints flights accepted a second, the
flights' p50 and p99 latency, the server's CPU per re-flight (its workers'
included) and the database's, and the reads' p50 and p99 alone and while the
flights arrive. Also the CPU of one re-flight alone (the worker run by hand).
Then the same reads while 260 slow heads (a byte every 1.5 s, from
127.0.0.2-9) and 1,000 idle connections (from 127.0.1.1-20, 50 an address)
are held open, each reopened when the server closes it. The server's
resident memory (VmRSS, its own process: not the re-flight workers) is
sampled in each phase. A read waits at most 5 s; every phase is bounded.

  ranking_load.py SERVER FLIGHT_FOLDER... [--clients 200] [--reads 1000]
                  [--old-server] [--json FILE]

--old-server: for the server before its event-driven HTTP layer, which makes
boards on their first seed and has no --board, --read-limit or
--refly-budget options; it is started without them.

Each folder holds NNNN.myr flights and seeds.txt (bench/ranking/long_flights.cpp);
a flight with the same inputs as one before it is sent once.
"""
import argparse
import asyncio
import http.client
import json
import multiprocessing
import os
import pathlib
import re
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import zlib

# The slow and idle connections are the HTTP bench's (bench/http_choice).
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / 'http_choice'))
import http_load  # noqa: E402

READ_TIMEOUT = 5.0
SLOW = 260
SLOW_SOURCES = [f'127.0.0.{i}' for i in range(2, 10)]
IDLE = 1000
IDLE_SOURCES = [f'127.0.1.{i}' for i in range(1, 21)]
HELD_READ_SECONDS = 20


def with_own_id(replay):
    """The replay under a random id, as a stand's game gives each flight (the
    null platform gives every fresh game the same ones); the checksum made right."""
    replay = replay[:8] + os.urandom(16) + replay[24:-4]
    return replay + zlib.crc32(replay).to_bytes(4, 'little')


def percentile(values, p):
    ordered = sorted(values)
    if not ordered:
        return float('nan')
    return ordered[min(len(ordered) - 1, int(round(p / 100 * (len(ordered) - 1))))]


def cpu_seconds(pid, children_too=True):
    """utime+stime (and the reaped children's) of a process, in seconds."""
    fields = pathlib.Path(f'/proc/{pid}/stat').read_text().rsplit(')', 1)[1].split()
    ticks = int(fields[11]) + int(fields[12])
    if children_too:
        ticks += int(fields[13]) + int(fields[14])
    return ticks / os.sysconf('SC_CLK_TCK')


def cluster_cpu(postmaster):
    """The cluster's CPU so far: the postmaster, its reaped children and the live ones."""
    total = cpu_seconds(postmaster)
    for entry in pathlib.Path('/proc').iterdir():
        if entry.name.isdigit():
            try:
                stat = (entry / 'stat').read_text().rsplit(')', 1)[1].split()
                if int(stat[1]) == postmaster:
                    total += cpu_seconds(int(entry.name), children_too=False)
            except (OSError, IndexError, ValueError):
                pass
    return total


class Cluster:
    def __init__(self, folder):
        self.folder = folder
        self.bin = sorted(pathlib.Path('/usr/lib/postgresql').glob('*/bin'))[-1]
        self.port = 30000 + os.getpid() % 10000
        self.root = os.geteuid() == 0
        if self.root:
            shutil.chown(folder, 'postgres')

    def run(self, *command):
        prefix = ['runuser', '-u', 'postgres', '--'] if self.root else []
        subprocess.run(prefix + [str(c) for c in command], check=True, stdout=subprocess.DEVNULL)

    def start(self):
        data = os.path.join(self.folder, 'data')
        self.run(self.bin / 'initdb', '-D', data, '-A', 'trust', '-U', 'postgres')
        options = f"-k {self.folder} -p {self.port} -c listen_addresses='' -c max_connections=100"
        self.run(self.bin / 'pg_ctl', '-D', data, '-l', os.path.join(self.folder, 'log'), '-w', '-o', options, 'start')
        self.postmaster = int(pathlib.Path(data, 'postmaster.pid').read_text().split()[0])

    def stop(self):
        self.run(self.bin / 'pg_ctl', '-D', os.path.join(self.folder, 'data'), '-m', 'fast', '-w', 'stop')

    def url(self):
        return f'host={self.folder} port={self.port} user=postgres dbname=postgres'

    def sql(self, text):
        subprocess.run([str(self.bin / 'psql'), '-h', self.folder, '-p', str(self.port), '-U', 'postgres', '-q',
                        '-v', 'ON_ERROR_STOP=1'], input=text.encode(), check=True, stdout=subprocess.DEVNULL, stderr=sys.stderr)


def refly_alone(server, flights, count=20):
    """CPU of one re-flight in the worker alone, without HTTP or the database."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    for flight in flights[:count]:
        out = subprocess.run([server, '--refly'], input=flight, capture_output=True, check=False).stdout
        assert out.startswith(b'valid'), out
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    return (after.ru_utime + after.ru_stime - before.ru_utime - before.ru_stime) / min(count, len(flights))


def reader(port, rate, stop, latencies, errors):
    """Reads the top ten at rate a second on a kept-alive connection until stop."""
    connection = http.client.HTTPConnection('127.0.0.1', port, timeout=READ_TIMEOUT)
    interval = 1.0 / rate
    due = time.perf_counter()
    while not stop.is_set():
        due += interval
        pause = due - time.perf_counter()
        if pause > 0:
            time.sleep(pause)
        started = time.perf_counter()
        try:
            connection.request('GET', '/api/v1/boards/load-0/top?n=10')
            response = connection.getresponse()
            response.read()
            if response.status != 200:
                errors.append(response.status)
            if response.getheader('Connection', '').lower() == 'close':
                connection.close()
        except TimeoutError:
            errors.append('timed out')
            connection.close()
        except (OSError, http.client.HTTPException):
            errors.append('no answer')
            connection.close()
        latencies.append(time.perf_counter() - started)


def read_one(port, rate, stop, out):
    latencies, errors = [], []
    started = time.time()
    reader(port, rate, stop, latencies, errors)
    out.put((latencies, errors, started, time.time()))


def read_for(port, rate, seconds, readers=4, until=None):
    """Reads at rate a second for seconds (or until the event is set) from
    readers processes of one thread each: threads of one interpreter would
    take turns at its lock (5 ms a turn when one is busy), and those turns
    would be measured as the server's."""
    # Started afresh, not forked: a fork while the senders' threads run can
    # copy a lock one of them holds, and the reader waits on it forever.
    processes = multiprocessing.get_context('spawn')
    stop = processes.Event()
    out = processes.Queue()
    workers = [processes.Process(target=read_one, args=(port, rate / readers, stop, out))
               for _ in range(readers)]
    for worker in workers:
        worker.start()
    if until is not None:
        until.wait()
    else:
        time.sleep(seconds)
    stop.set()
    latencies, errors, reached = [], [], 0.0
    for _ in workers:
        some_latencies, some_errors, start, end = out.get()
        latencies += some_latencies
        errors += some_errors
        reached += len(some_latencies) / (end - start)  # each from its first read: its start not counted
    for worker in workers:
        worker.join()
    return latencies, errors, reached


def sender(port, client, queue, lock, results):
    while True:
        with lock:
            if not queue:
                return
            board, flight = queue.pop()
        started = time.perf_counter()
        status = None
        while status not in (200, 201):
            connection = http.client.HTTPConnection('127.0.0.1', port, timeout=120)
            try:
                connection.request('POST', f'/api/v1/boards/{board}/flights', body=flight,
                                   headers={'X-Forwarded-For': f'10.{client // 250}.{client % 250}.1',
                                            'Content-Type': 'application/octet-stream'})
                response = connection.getresponse()
                response.read()
                status = response.status
            except (OSError, http.client.HTTPException):
                status = 'no answer'
            finally:
                connection.close()
            if status not in (200, 201, 503, 429, 'no answer'):
                break
            if status not in (200, 201):
                time.sleep(0.2)
        results.append((status, time.perf_counter() - started))


def resident_kb(pid):
    return http_load.ResidentKb(pid)


class MemorySampler:
    """The server's VmRSS every quarter second while a phase runs: its peak."""

    def __init__(self, pid):
        self.pid, self.peak, self.stop = pid, 0, threading.Event()
        self.thread = threading.Thread(target=self.run)
        self.thread.start()

    def run(self):
        while True:
            self.peak = max(self.peak, resident_kb(self.pid))
            if self.stop.wait(0.25):
                return

    def done(self):
        self.stop.set()
        self.thread.join()
        return self.peak


def load():
    return os.getloadavg()[0]


def read_summary(latencies, errors, rate):
    kinds = {}
    for error in errors:
        kinds[str(error)] = kinds.get(str(error), 0) + 1
    return {'rate': round(rate), 'reads': len(latencies), 'errors': kinds,
            'p50Ms': round(percentile(latencies, 50) * 1000, 2), 'p90Ms': round(percentile(latencies, 90) * 1000, 2),
            'p99Ms': round(percentile(latencies, 99) * 1000, 2)}


def read_line(title, reads):
    return (f"{title}: {reads['rate']}/s, p50 {reads['p50Ms']:.2f} ms, p90 {reads['p90Ms']:.2f} ms, "
            f"p99 {reads['p99Ms']:.2f} ms, errors {reads['errors'] or 0}")


async def hold_all(port, stop, logs):
    """Opens the slow and idle connections (each reopened when closed) until
    stop, or for ten minutes at most."""
    deadline = time.monotonic() + 600
    tasks = [asyncio.create_task(http_load.Hold(port, SLOW_SOURCES[i % len(SLOW_SOURCES)], True, deadline,
                                                logs['slow'])) for i in range(SLOW)]
    for i in range(IDLE):
        tasks.append(asyncio.create_task(http_load.Hold(port, IDLE_SOURCES[i % len(IDLE_SOURCES)], False, deadline,
                                                        logs['idle'])))
        if i % 100 == 99:
            await asyncio.sleep(0.05)  # within the server's accept backlog
    await asyncio.to_thread(stop.wait)
    for task in tasks:
        task.cancel()
    await asyncio.gather(*tasks, return_exceptions=True)


def holder(port, stop, out):
    http_load.RaiseFileLimit()
    logs = {kind: {'opened': 0, 'connectFailures': 0, 'closedByServer': 0, 'lifetimes': [], 'answers': [],
                   'lastConnectError': ''} for kind in ('slow', 'idle')}
    out.put('started')
    asyncio.run(hold_all(port, stop, logs))
    for log in logs.values():
        lifetimes = log.pop('lifetimes')
        log['medianLifetime'] = round(statistics.median(lifetimes), 2) if lifetimes else None
        log['answers'] = sorted(set(log['answers']))
    out.put(logs)


def held_phase(port, pid, reads):
    """The top read while the slow and idle connections are held."""
    processes = multiprocessing.get_context('spawn')
    stop, out = processes.Event(), processes.Queue()
    holding = processes.Process(target=holder, args=(port, stop, out))
    holding.start()
    out.get(timeout=30)
    time.sleep(6)  # every connection opened (1,260 at 100 each 50 ms), the slow heads a few bytes in
    sampler = MemorySampler(pid)
    load_before = load()
    latencies, errors, rate = read_for(port, reads, HELD_READ_SECONDS)
    load_after = load()
    peak = sampler.done()
    stop.set()
    logs = out.get(timeout=30)
    holding.join(10)
    return {'reads': read_summary(latencies, errors, rate), 'held': logs, 'rssPeakKb': peak,
            'loadBefore': load_before, 'loadAfter': load_after}


def flights_phase(port, server, cluster, boards, flights, clients, reads):
    queue = list(reversed(list(zip(boards, flights))))
    lock = threading.Lock()
    results = []
    server_cpu = cpu_seconds(server.pid)
    database_cpu = cluster_cpu(cluster.postmaster)
    sampler = MemorySampler(server.pid)
    load_before = load()
    started = time.perf_counter()
    senders = [threading.Thread(target=sender, args=(port, i, queue, lock, results)) for i in range(clients)]
    # The readers in processes of their own: in this one they would
    # wait for the senders' threads to let go of the interpreter.
    done = threading.Event()
    read_results = []
    reading = threading.Thread(target=lambda: read_results.append(read_for(port, reads, 0, until=done)))
    reading.start()
    for thread in senders:
        thread.start()
    for thread in senders:
        thread.join()
    took = time.perf_counter() - started
    done.set()
    reading.join()
    peak = sampler.done()
    server_cpu = cpu_seconds(server.pid) - server_cpu
    database_cpu = cluster_cpu(cluster.postmaster) - database_cpu
    kept = [latency for status, latency in results if status in (200, 201)]
    statuses = {}
    for status, _ in results:
        statuses[str(status)] = statuses.get(str(status), 0) + 1
    return {'seconds': round(took, 1), 'acceptedPerSecond': round(len(kept) / took, 1), 'answers': statuses,
            'latencyP50Ms': round(percentile(kept, 50) * 1000), 'latencyP99Ms': round(percentile(kept, 99) * 1000),
            'serverCpuMs': round(server_cpu / max(len(kept), 1) * 1000, 1),
            'databaseCpuMs': round(database_cpu / max(len(kept), 1) * 1000, 1),
            'reads': read_summary(*read_results[0]), 'rssPeakKb': peak, 'loadBefore': load_before,
            'loadAfter': load()}


def print_report(report, clients, count):
    flights = report['flights']
    print(f"one re-flight alone (the worker by hand): {report['reflyAloneMs']:.1f} ms CPU")
    print(read_line(f"reads alone (load {report['readsAlone']['load']:.1f})", report['readsAlone']))
    print(f"{clients} clients sent {count} flights in {flights['seconds']} s: "
          f"{flights['acceptedPerSecond']} accepted a second; answers {flights['answers']} "
          f"(load {flights['loadBefore']:.1f} before, {flights['loadAfter']:.1f} after)")
    print(f"flight latency: p50 {flights['latencyP50Ms']} ms, p99 {flights['latencyP99Ms']} ms")
    print(f"CPU per flight: server and its workers {flights['serverCpuMs']} ms, "
          f"PostgreSQL {flights['databaseCpuMs']} ms")
    print(read_line('reads while flights arrive', flights['reads']))
    held = report['held']
    print(read_line(f"reads while {SLOW} slow and {IDLE} idle connections are held "
                    f"(load {held['loadBefore']:.1f} before, {held['loadAfter']:.1f} after)", held['reads']))
    for kind, log in held['held'].items():
        print(f"  {kind}: opened {log['opened']}, closed by the server {log['closedByServer']} "
              f"(median life {log['medianLifetime']} s), connections refused {log['connectFailures']}, "
              f"answers {log['answers'] or 'none'}")
    print(f"server VmRSS: idle {report['rssIdleKb'] / 1024:.1f} MB, peak with {clients} senders "
          f"{flights['rssPeakKb'] / 1024:.1f} MB, peak with the connections held {held['rssPeakKb'] / 1024:.1f} MB")
    print('server log: ' + ('nothing' if not report['serverLog'] else ''))
    for line, times in report['serverLog'].items():
        print(f'  {times} x {line}')


def server_log(path):
    """The server's log lines, alike ones counted once (digits and quoted parts aside)."""
    lines = {}
    for line in pathlib.Path(path).read_text(errors='replace').splitlines():
        key = re.sub(r'[0-9]+', 'N', line)[:200]
        lines[key] = lines.get(key, 0) + 1
    return lines


def start_server(args, cluster, folder, boards):
    command = [args.server, '--database', cluster.url(), '--address', '127.0.0.1', '--port', '0',
               '--trusted-proxy', '127.0.0.1', '--rate-limit', '1000000', '--workers', str(args.workers)]
    if not args.old_server:
        command += ['--read-limit', '1000000', '--refly-budget', '3600']
        for board in sorted(set(boards)):
            command += ['--board', board]
    server = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=open(os.path.join(folder, 'server.log'), 'w'),
                              preexec_fn=http_load.RaiseFileLimit)
    line = server.stdout.readline().decode()
    if ':' not in line:
        server.kill()
        sys.exit('the server did not start: ' + pathlib.Path(folder, 'server.log').read_text())
    return server, int(line.rsplit(':', 1)[1])


def boards_of(seeds):
    """Every game on the null platform flies the same seeds in the same
    order, so flights of one seed go to boards of their own: a seed is
    handed out once a board."""
    boards, times = [], {}
    for seed in seeds:
        boards.append(f'load-{times.get(seed, 0)}')
        times[seed] = times.get(seed, 0) + 1
    return boards


def run(args, flights, seeds, folder):
    cluster = Cluster(folder)
    cluster.start()
    server = None
    report = {'reflyAloneMs': round(refly_alone(args.server, flights) * 1000, 1)}
    try:
        boards = boards_of(seeds)
        server, port = start_server(args, cluster, folder, boards)
        # The server makes the boards it is told of (the old one none): the
        # rest are made here, and the seeds the flights were flown with.
        cluster.sql(''.join(f"INSERT INTO boards (name) VALUES ('{b}') ON CONFLICT DO NOTHING;\n"
                            for b in sorted(set(boards))) + ''.join(
            f"INSERT INTO seeds (board, seed, expires) VALUES ('{b}', x'{s}'::bigint, now() + interval '1 hour');\n"
            for b, s in zip(boards, seeds)))
        print(f'{len(set(boards))} boards, the most on load-0: {boards.count("load-0")} flights')
        read_for(port, args.reads, 1)  # connections and the database warmed up
        report['rssIdleKb'] = resident_kb(server.pid)
        report['readsAlone'] = read_summary(*read_for(port, args.reads, 5))
        report['readsAlone']['load'] = load()
        report['flights'] = flights_phase(port, server, cluster, boards, flights, args.clients, args.reads)
        report['held'] = held_phase(port, server.pid, args.reads)
    finally:
        if server is not None:
            server.terminate()
            try:
                server.wait(20)
            except subprocess.TimeoutExpired:
                server.kill()
                server.wait()
        cluster.stop()
    report['serverLog'] = server_log(os.path.join(folder, 'server.log'))
    return report


def read_flights(folders):
    """The flights and their seeds, each once: the recorder's game comes round
    to the same flights again, and a flight with the inputs of one sent
    before is a copy to the server (answered from the database, or refused
    on another board), not a flight to re-fly."""
    flights, seeds, seen, copies = [], [], set(), 0
    for folder in folders:
        folder_seeds = pathlib.Path(folder, 'seeds.txt').read_text().split()
        replays = [p.read_bytes() for p in sorted(pathlib.Path(folder).glob('*.myr'))]
        assert len(replays) == len(folder_seeds) and replays, 'every flight needs its seed'
        for replay, seed in zip(replays, folder_seeds):
            inputs = replay[:8] + replay[24:-4]  # what the server compares: all but the id and the checksum
            if inputs in seen:
                copies += 1
                continue
            seen.add(inputs)
            flights.append(with_own_id(replay))
            seeds.append(seed)
    print(f'{len(flights)} flights ({copies} copies of others left out), '
          f'{sum(len(f) for f in flights) / len(flights) / 1024:.1f} KB each on average')
    return flights, seeds


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    parser.add_argument('server')
    parser.add_argument('folders', nargs='+')
    parser.add_argument('--clients', type=int, default=200)
    parser.add_argument('--reads', type=int, default=1000)
    parser.add_argument('--workers', type=int, default=2)
    parser.add_argument('--old-server', action='store_true')
    parser.add_argument('--json', help='the figures as JSON, too')
    args = parser.parse_args()
    http_load.RaiseFileLimit()

    flights, seeds = read_flights(args.folders)

    with tempfile.TemporaryDirectory(prefix='myupo_ranking_load_') as folder:
        report = run(args, flights, seeds, folder)
    report['server'] = args.server
    report['oldServer'] = args.old_server
    report['flightCount'] = len(flights)
    print_report(report, args.clients, len(flights))
    if args.json:
        pathlib.Path(args.json).write_text(json.dumps(report, indent=1))
    return 0


if __name__ == '__main__':
    sys.exit(main())
