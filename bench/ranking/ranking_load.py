#!/usr/bin/python3
"""The ranking server under load, on a PostgreSQL cluster of its own.

200 clients send two-minute flights at once, as many stands and pages would
(each flight on a fresh connection, as the game sends one); meanwhile the top
ten is read 1,000 times a second. Prints flights accepted a second, the
flights' p50 and p99 latency, the server's CPU per re-flight (its workers'
included) and the database's, and the reads' p50 and p99 alone and while the
flights arrive. Also the CPU of one re-flight alone (the worker run by hand).

  ranking_load.py SERVER FLIGHT_FOLDER... [--clients 200] [--reads 1000]

Each folder holds NNNN.myr flights and seeds.txt (bench/ranking/long_flights.cpp).
"""
import argparse
import http.client
import multiprocessing
import os
import pathlib
import resource
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import zlib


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
    connection = http.client.HTTPConnection('127.0.0.1', port, timeout=10)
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


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    parser.add_argument('server')
    parser.add_argument('folders', nargs='+')
    parser.add_argument('--clients', type=int, default=200)
    parser.add_argument('--reads', type=int, default=1000)
    parser.add_argument('--workers', type=int, default=2)
    args = parser.parse_args()

    flights, seeds = [], []
    for folder in args.folders:
        seeds += pathlib.Path(folder, 'seeds.txt').read_text().split()
        flights += [with_own_id(p.read_bytes()) for p in sorted(pathlib.Path(folder).glob('*.myr'))]
    assert len(flights) == len(seeds) and flights, 'every flight needs its seed'
    print(f'{len(flights)} flights, {sum(len(f) for f in flights) / len(flights) / 1024:.1f} KB each on average')

    alone = refly_alone(args.server, flights)
    print(f'one re-flight alone (the worker by hand): {alone * 1000:.1f} ms CPU')

    with tempfile.TemporaryDirectory(prefix='myupo_ranking_load_') as folder:
        cluster = Cluster(folder)
        cluster.start()
        server = None
        try:
            server = subprocess.Popen([args.server, '--database', cluster.url(), '--address', '127.0.0.1', '--port',
                                       '0', '--trusted-proxy', '127.0.0.1', '--rate-limit', '1000000',
                                       '--workers', str(args.workers)], stdout=subprocess.PIPE,
                                      stderr=open(os.path.join(folder, 'server.log'), 'w'))
            line = server.stdout.readline().decode()
            if ':' not in line:
                sys.exit('the server did not start: ' + pathlib.Path(folder, 'server.log').read_text())
            port = int(line.rsplit(':', 1)[1])
            # Every game on the null platform flies the same seeds in the same
            # order, so flights of one seed go to boards of their own: a seed
            # is handed out once a board.
            boards, times = [], {}
            for seed in seeds:
                boards.append(f'load-{times.get(seed, 0)}')
                times[seed] = times.get(seed, 0) + 1
            cluster.sql(''.join(f"INSERT INTO boards (name) VALUES ('{b}');\n" for b in sorted(set(boards))) + ''.join(
                f"INSERT INTO seeds (board, seed, expires) VALUES ('{b}', x'{s}'::bigint, now() + interval '1 hour');\n"
                for b, s in zip(boards, seeds)))
            print(f'{len(set(boards))} boards, the most on load-0: {boards.count("load-0")} flights')
            read_for(port, args.reads, 1)  # connections and the database warmed up
            latencies, errors, rate = read_for(port, args.reads, 5)
            print(f'reads alone: {rate:.0f}/s, p50 {percentile(latencies, 50) * 1000:.2f} ms, '
                  f'p99 {percentile(latencies, 99) * 1000:.2f} ms, errors {len(errors)}')

            queue = list(reversed(list(zip(boards, flights))))
            lock = threading.Lock()
            results = []
            server_cpu = cpu_seconds(server.pid)
            database_cpu = cluster_cpu(cluster.postmaster)
            started = time.perf_counter()
            senders = [threading.Thread(target=sender, args=(port, i, queue, lock, results))
                       for i in range(args.clients)]
            # The readers in processes of their own: in this one they would
            # wait for the senders' threads to let go of the interpreter.
            done = threading.Event()
            read_results = []
            reading = threading.Thread(target=lambda: read_results.append(
                read_for(port, args.reads, 0, until=done)))
            reading.start()
            for thread in senders:
                thread.start()
            for thread in senders:
                thread.join()
            took = time.perf_counter() - started
            done.set()
            reading.join()
            latencies, errors, read_rate = read_results[0]
            server_cpu = cpu_seconds(server.pid) - server_cpu
            database_cpu = cluster_cpu(cluster.postmaster) - database_cpu
            kept = [latency for status, latency in results if status in (200, 201)]
            statuses = {}
            for status, _ in results:
                statuses[status] = statuses.get(status, 0) + 1
            print(f'{args.clients} clients sent {len(flights)} flights in {took:.1f} s: '
                  f'{len(kept) / took:.1f} accepted a second; answers {statuses}')
            print(f'flight latency: p50 {percentile(kept, 50) * 1000:.0f} ms, p99 {percentile(kept, 99) * 1000:.0f} ms')
            print(f'CPU per flight: server and its workers {server_cpu / len(kept) * 1000:.1f} ms, '
                  f'PostgreSQL {database_cpu / len(kept) * 1000:.1f} ms')
            print(f'reads while flights arrive: {read_rate:.0f}/s, '
                  f'p50 {percentile(latencies, 50) * 1000:.2f} ms, p90 {percentile(latencies, 90) * 1000:.2f} ms, '
                  f'p99 {percentile(latencies, 99) * 1000:.2f} ms, errors {len(errors)}')
        finally:
            if server is not None:
                server.terminate()
                server.wait()
            cluster.stop()
    return 0


if __name__ == '__main__':
    sys.exit(main())
