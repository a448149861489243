#!/usr/bin/python3
"""Loads one of the bench servers (mhd_top or beast_top) the way an abuser
and the players would at once, and prints what it saw as JSON.

While 260 slow heads (one byte every 1.5 s, from 127.0.0.2-9) and 1,000 idle
connections (from 127.0.1.1-20, 50 an address) are held open - each reopened
when the server closes it - /top is read from 127.0.0.1 on fresh connections
200 times a second for 20 s. Then single probes: a 1 MB head, 1,000 headers,
three pipelined requests, and 70 connections from one address.

Usage: http_load.py SERVER_BINARY PORT      (one run, JSON on stdout)
       http_load.py --table RESULT.json...   (a Markdown table of runs)
Only loopback addresses are used; every phase has a bound (the run < 1 min).
"""
import asyncio
import json
import multiprocessing
import os
import resource
import statistics
import subprocess
import sys
import time

SLOW = 260
SLOW_SOURCES = [f"127.0.0.{i}" for i in range(2, 10)]
SLOW_BYTE_SECONDS = 1.5
IDLE = 1000
IDLE_SOURCES = [f"127.0.1.{i}" for i in range(1, 21)]
READS_PER_SECOND = 200
LOAD_SECONDS = 20
READ_TIMEOUT = 5.0
HOLD_SECONDS = LOAD_SECONDS + 4


def RaiseFileLimit():
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))


def ResidentKb(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return -1


async def ReadResponse(reader):
    """One whole response: (status, bytes); status 0 when the server closed first."""
    head = await reader.readuntil(b"\r\n\r\n")
    lines = head.decode("latin-1").split("\r\n")
    status = int(lines[0].split()[1])
    length = 0
    for line in lines[1:]:
        name, _, value = line.partition(":")
        if name.strip().lower() == "content-length":
            length = int(value)
    body = await reader.readexactly(length)
    return status, len(head) + len(body)


async def Hold(port, source, slow, deadline, log):
    """Keeps one connection open from source until deadline, reopening it
    whenever the server closes it; logs each close with its lifetime."""
    while time.monotonic() < deadline:
        try:
            reader, writer = await asyncio.open_connection("127.0.0.1", port, local_addr=(source, 0))
        except OSError as error:
            log["connectFailures"] += 1
            log["lastConnectError"] = str(error)
            await asyncio.sleep(0.5)
            continue
        opened = time.monotonic()
        log["opened"] += 1
        trickle = b"GET /top HTTP/1.1\r\nHost: bench\r\nX-Trickle: " + b"a" * 4096
        sent = 0
        answer = b""
        try:
            while time.monotonic() < deadline:
                wait = min(SLOW_BYTE_SECONDS, deadline - time.monotonic()) if slow else deadline - time.monotonic()
                try:
                    chunk = await asyncio.wait_for(reader.read(4096), timeout=max(wait, 0.01))
                except asyncio.TimeoutError:
                    chunk = None
                if chunk == b"":
                    break
                if chunk:
                    answer += chunk
                    continue
                if slow and sent < len(trickle):
                    writer.write(trickle[sent:sent + 1])
                    sent += 1
                    await writer.drain()
        except (ConnectionError, OSError):
            pass
        lifetime = time.monotonic() - opened
        if time.monotonic() < deadline:
            log["closedByServer"] += 1
            log["lifetimes"].append(round(lifetime, 2))
            if answer:
                log["answers"].append(answer.split(b"\r\n", 1)[0].decode("latin-1"))
        writer.close()
        if lifetime < 1:
            await asyncio.sleep(0.1)  # refused at once (a limit): no busy loop of reconnects


async def HoldAll(port, ready, results):
    deadline = time.monotonic() + HOLD_SECONDS
    logs = {kind: {"opened": 0, "connectFailures": 0, "closedByServer": 0, "lifetimes": [], "answers": [],
                   "lastConnectError": ""} for kind in ("slow", "idle")}
    tasks = []
    for i in range(SLOW):
        tasks.append(asyncio.create_task(Hold(port, SLOW_SOURCES[i % len(SLOW_SOURCES)], True, deadline, logs["slow"])))
    for i in range(IDLE):
        tasks.append(asyncio.create_task(Hold(port, IDLE_SOURCES[i % len(IDLE_SOURCES)], False, deadline, logs["idle"])))
        if i % 100 == 99:
            await asyncio.sleep(0.05)  # within the server's accept backlog
    while logs["slow"]["opened"] + logs["idle"]["opened"] < SLOW + IDLE and time.monotonic() < deadline - LOAD_SECONDS:
        await asyncio.sleep(0.1)
    ready.set()
    await asyncio.gather(*tasks)
    for log in logs.values():
        lifetimes = log.pop("lifetimes")
        log["medianLifetime"] = round(statistics.median(lifetimes), 2) if lifetimes else None
        log["answers"] = sorted(set(log["answers"]))
    results.put(logs)


def HolderProcess(port, ready, results):
    RaiseFileLimit()
    asyncio.run(HoldAll(port, ready, results))


async def ReadTop(port, latencies, failures):
    started = time.monotonic()
    writer = None
    try:
        reader, writer = await asyncio.wait_for(asyncio.open_connection("127.0.0.1", port), READ_TIMEOUT)
        writer.write(b"GET /top HTTP/1.1\r\nHost: bench\r\n\r\n")
        status, _ = await asyncio.wait_for(ReadResponse(reader), READ_TIMEOUT - (time.monotonic() - started))
        if status == 200:
            latencies.append(time.monotonic() - started)
        else:
            failures.append(f"status {status}")
    except (asyncio.TimeoutError, ConnectionError, OSError, asyncio.IncompleteReadError, ValueError) as error:
        failures.append(type(error).__name__)
    finally:
        if writer is not None:
            writer.close()


async def ReadLoad(port, pid):
    latencies, failures, rss = [], [], []
    tasks = []
    start = time.monotonic()
    for i in range(READS_PER_SECOND * LOAD_SECONDS):
        await asyncio.sleep(max(0.0, start + i / READS_PER_SECOND - time.monotonic()))
        tasks.append(asyncio.create_task(ReadTop(port, latencies, failures)))
        if i % (READS_PER_SECOND // 4) == 0:
            rss.append(ResidentKb(pid))
    await asyncio.gather(*tasks)
    latencies.sort()
    reasons = {}
    for failure in failures:
        reasons[failure] = reasons.get(failure, 0) + 1

    def Quantile(q):
        return round(latencies[min(len(latencies) - 1, int(q * len(latencies)))] * 1000, 2) if latencies else None

    return {"reads": len(tasks), "answered": len(latencies), "p50Ms": Quantile(0.50), "p99Ms": Quantile(0.99),
            "maxMs": round(latencies[-1] * 1000, 2) if latencies else None, "failures": reasons,
            "peakRssKb": max(rss)}


async def SendHead(port, head, source="127.0.0.1"):
    """Sends one head, however big, and returns the status line (or what happened)."""
    try:
        reader, writer = await asyncio.wait_for(
            asyncio.open_connection("127.0.0.1", port, local_addr=(source, 0)), READ_TIMEOUT)
    except (OSError, asyncio.TimeoutError) as error:
        return f"no connection ({type(error).__name__})"
    try:
        writer.write(head)
        drain = asyncio.ensure_future(writer.drain())
        line = await asyncio.wait_for(reader.readline(), 15)
        drain.cancel()
        return line.decode("latin-1").strip() or "closed unanswered"
    except (ConnectionError, OSError) as error:
        return f"{type(error).__name__}"
    except asyncio.TimeoutError:
        return "no answer in 15 s"
    finally:
        writer.close()


async def Pipelined(port):
    reader, writer = await asyncio.open_connection("127.0.0.1", port)
    paths = ["/top", "/missing", "/top"]
    writer.write(b"".join(f"GET {path} HTTP/1.1\r\nHost: bench\r\n\r\n".encode() for path in paths))
    statuses = []
    try:
        for _ in paths:
            status, _ = await asyncio.wait_for(ReadResponse(reader), READ_TIMEOUT)
            statuses.append(status)
    except (asyncio.TimeoutError, asyncio.IncompleteReadError, ConnectionError) as error:
        statuses.append(type(error).__name__)
    writer.close()
    return {"sent": paths, "answered": statuses, "inOrder": statuses == [200, 404, 200]}


async def OneAddress(port, count=70):
    """count connections from one address, then a request on each."""
    opened = []
    for _ in range(count):
        try:
            opened.append(await asyncio.open_connection("127.0.0.1", port, local_addr=("127.0.2.1", 0)))
        except OSError:
            pass
    await asyncio.sleep(0.3)
    answered = 0
    for reader, writer in opened:
        try:
            writer.write(b"GET /top HTTP/1.1\r\nHost: bench\r\n\r\n")
            status, _ = await asyncio.wait_for(ReadResponse(reader), 2)
            answered += status == 200
        except (asyncio.TimeoutError, asyncio.IncompleteReadError, ConnectionError, OSError):
            pass
    for _, writer in opened:
        writer.close()
    return {"connections": count, "answered": answered}


async def Probes(port, pid):
    results = {"rssBeforeProbesKb": ResidentKb(pid)}
    big = b"GET /top HTTP/1.1\r\nHost: bench\r\nX-Big: " + b"b" * (1024 * 1024) + b"\r\n\r\n"
    results["oneMbHead"] = await SendHead(port, big)
    await asyncio.sleep(0.5)
    results["rssAfterOneMbHeadKb"] = ResidentKb(pid)
    many = b"GET /top HTTP/1.1\r\nHost: bench\r\n" + b"".join(
        b"X-Filler-%04d: %s\r\n" % (i, b"v" * 24) for i in range(1000)) + b"\r\n"
    results["thousandHeadersBytes"] = len(many)
    results["thousandHeaders"] = await SendHead(port, many)
    await asyncio.sleep(0.5)
    results["rssAfterThousandHeadersKb"] = ResidentKb(pid)
    results["pipelined"] = await Pipelined(port)
    results["oneAddress"] = await OneAddress(port)
    return results


def WaitReady(server):
    line = server.stdout.readline()
    if line.strip() != b"ready":
        sys.exit(f"the server did not start: {line!r}")


def Warm(port):
    async def Run():
        latencies, failures = [], []
        for _ in range(20):
            await ReadTop(port, latencies, failures)
        return failures
    failures = asyncio.run(Run())
    if failures:
        sys.exit(f"the server does not answer /top: {failures}")


def Table(paths):
    rows = [("/top p50 / p99 / max (ms)", lambda r: f'{r["reads"]["p50Ms"]} / {r["reads"]["p99Ms"]} / {r["reads"]["maxMs"]}'),
            ("/top answered of 4,000; failures", lambda r: f'{r["reads"]["answered"]}; {r["reads"]["failures"] or "none"}'),
            ("RSS idle / 1,260 held / peak / after (MB)", lambda r: " / ".join(
                f"{kb / 1024:.1f}" for kb in (r["rssIdleKb"], r["rssHeldKb"], r["reads"]["peakRssKb"], r["rssAfterLoadKb"]))),
            ("slow heads closed by the server (median life)", lambda r: Closed(r["held"]["slow"])),
            ("idle connections closed (median life)", lambda r: Closed(r["held"]["idle"])),
            ("1 MB head", lambda r: r["probes"]["oneMbHead"]),
            ("1,000 headers", lambda r: f'{r["probes"]["thousandHeaders"]} ({r["probes"]["thousandHeadersBytes"]} B)'),
            ("RSS after both (MB)", lambda r: f'{r["probes"]["rssAfterThousandHeadersKb"] / 1024:.1f}'),
            ("3 pipelined: answers", lambda r: f'{r["probes"]["pipelined"]["answered"]}, in order: {r["probes"]["pipelined"]["inOrder"]}'),
            ("70 from one address: answered", lambda r: r["probes"]["oneAddress"]["answered"]),
            ("machine load (1 min) before / after the reads", lambda r: f'{r["loadBefore"]:.1f} / {r["loadAfter"]:.1f}')]
    runs = []
    for path in paths:
        with open(path) as file:
            runs.append(json.load(file))
    print("| | " + " | ".join(path.rsplit("/", 1)[-1].removesuffix(".json") for path in paths) + " |")
    print("|---" * (len(paths) + 1) + "|")
    for name, cell in rows:
        print(f"| {name} | " + " | ".join(str(cell(run)) for run in runs) + " |")


def Closed(log):
    life = f' ({log["medianLifetime"]} s)' if log["medianLifetime"] is not None else ""
    return f'{log["closedByServer"]} of {log["opened"]} opened{life}'


def main():
    if len(sys.argv) > 2 and sys.argv[1] == "--table":
        Table(sys.argv[2:])
        return
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    binary, port = sys.argv[1], int(sys.argv[2])
    RaiseFileLimit()
    server = subprocess.Popen([binary, str(port)], stdout=subprocess.PIPE, preexec_fn=RaiseFileLimit)
    try:
        WaitReady(server)
        Warm(port)
        # The machine is shared: its load says how far the latencies are the server's.
        report = {"server": binary.rsplit("/", 1)[-1], "rssIdleKb": ResidentKb(server.pid),
                  "loadBefore": os.getloadavg()[0]}
        ready = multiprocessing.Event()
        holders_results = multiprocessing.Queue()
        holders = multiprocessing.Process(target=HolderProcess, args=(port, ready, holders_results))
        holders.start()
        ready.wait(HOLD_SECONDS)
        report["rssHeldKb"] = ResidentKb(server.pid)
        report["reads"] = asyncio.run(ReadLoad(port, server.pid))
        report["loadAfter"] = os.getloadavg()[0]
        report["held"] = holders_results.get(timeout=HOLD_SECONDS + 10)
        holders.join(10)
        time.sleep(1)
        report["rssAfterLoadKb"] = ResidentKb(server.pid)
        report["probes"] = asyncio.run(Probes(port, server.pid))
    finally:
        server.terminate()
        server.wait(10)
    print(json.dumps(report, indent=1))


if __name__ == "__main__":
    main()
