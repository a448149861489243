#!/usr/bin/env python3
"""The game's CPU use and peak memory as a player's machine without a GPU
runs it: the release game in a real X window on a private Xvfb, no SDL
variable set (the game chooses its renderer itself), at 640x480 and full
screen at 1920x1080 under a window manager, on the title and in a flight;
beside it the bare SDL program (bench/startup/bare_sdl.cpp --frames) that
opens the same window the same way and only clears and presents at 60 Hz.

CPU % is the process's user + system time over wall time in windows of
--seconds (10 by default), a median over --windows of them (3), one core
being 100 %. Peak memory is VmHWM from /proc. The flight is held high in
the sky by the D debug jump (debug on, D held, Space tapped, debug off
again), so no crow or the ground ends it within the windows.

    python3 bench/sdl/player_load.py [--game PATH] [--bare PATH]
        [--sizes 640x480,1920x1080] [--windows 3] [--seconds 10]

Run from the repository root. Needs Xvfb, xdotool and openbox.
"""
import argparse
import os
import random
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

TICK = os.sysconf("SC_CLK_TCK")
TARGETS = {"640x480": 5.0, "1920x1080": 12.0}
PEAK_TARGET_MB = 30.0


def PlayerEnv(display, home):
    """The caller's environment with every SDL and Mesa override taken out."""
    env = {k: v for k, v in os.environ.items() if not k.startswith(("SDL_", "LIBGL_", "MESA_", "GALLIUM_"))}
    env.update({"DISPLAY": display, "HOME": home, "XDG_DATA_HOME": os.path.join(home, "data"),
                "XDG_CONFIG_HOME": os.path.join(home, "config")})
    return env


def StartDisplay(size):
    for _ in range(30):
        n = random.randint(1000, 29999)
        if os.path.exists("/tmp/.X%d-lock" % n):
            continue
        server = subprocess.Popen(["Xvfb", ":%d" % n, "-screen", "0", size + "x24", "-nolisten", "tcp", "-noreset"],
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for _ in range(100):
            if server.poll() is not None:
                break
            if subprocess.run(["xdpyinfo"], env={"DISPLAY": ":%d" % n}, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL).returncode == 0:
                return server, ":%d" % n
            time.sleep(0.05)
        server.kill()
        server.wait()
    sys.exit("player_load: no Xvfb display started")


def CpuTicks(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])  # utime, stime


def Status(pid, key):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith(key + ":"):
                return int(line.split()[1])
    return 0


def LoadsOpenGl(pid):
    with open("/proc/%d/maps" % pid) as f:
        maps = f.read()
    return "libGL" in maps or "_dri.so" in maps


def CpuWindows(pid, windows, seconds):
    shares = []
    for _ in range(windows):
        t0, c0 = time.monotonic(), CpuTicks(pid)
        time.sleep(seconds)
        t1, c1 = time.monotonic(), CpuTicks(pid)
        shares.append(100.0 * (c1 - c0) / TICK / (t1 - t0))
    return shares


def Key(env, *steps):
    """steps: ("down", key) / ("up", key) / seconds to wait."""
    for step in steps:
        if isinstance(step, (int, float)):
            time.sleep(step)
        else:
            subprocess.run(["xdotool", "key" + step[0], step[1]], env=env, check=True)


def Load():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


def Measure(program, size, args, root):
    """{scene: (cpu shares, VmHWM KB, OpenGL loaded)} for one program on one display."""
    server, display = StartDisplay(size)
    wm = None
    home = tempfile.mkdtemp(prefix="myupo_player_")
    results = {}
    proc = None
    try:
        env = PlayerEnv(display, home)
        if size != "640x480":
            wm = subprocess.Popen(["openbox"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            time.sleep(1.0)
        run = os.path.join(home, "run")
        os.mkdir(run)
        for asset in ("images", "sounds"):
            os.symlink(os.path.join(root, asset), os.path.join(run, asset))
        command = [args.bare, "--frames"] if program == "bare" else [args.game]
        proc = subprocess.Popen(command, cwd=run, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(4.0)  # start-up and a few seconds to settle
        if proc.poll() is not None:
            sys.exit("player_load: %s ended at start-up (exit %s)" % (program, proc.returncode))
        scene = "frames" if program == "bare" else "title"
        results[scene] = (CpuWindows(proc.pid, args.windows, args.seconds), Status(proc.pid, "VmHWM"),
                          LoadsOpenGl(proc.pid))
        if program == "game":
            Key(env, ("down", "space"), 0.1, ("up", "space"), 1.5,  # into a flight
                ("down", "d"), 0.1, ("up", "d"), 0.3,  # debug on
                ("down", "d"), 0.3, ("down", "space"), 0.1, ("up", "space"), 0.3,  # the jump
                ("up", "d"), 2.0)  # debug off again
            results["flight"] = (CpuWindows(proc.pid, args.windows, args.seconds), Status(proc.pid, "VmHWM"),
                                 LoadsOpenGl(proc.pid))
            if proc.poll() is not None:
                sys.exit("player_load: the game ended in the flight (exit %s)" % proc.returncode)
    finally:
        if proc and proc.poll() is None:
            proc.send_signal(signal.SIGTERM)
            try:
                proc.wait(10)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()
        if wm:
            wm.terminate()
            wm.wait()
        server.terminate()
        server.wait()
        shutil.rmtree(home, ignore_errors=True)
    return results


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--game", default="build/release/myupo")
    parser.add_argument("--bare", default="build/release/bench/startup/myupo_bare_sdl")
    parser.add_argument("--sizes", default="640x480,1920x1080")
    parser.add_argument("--windows", type=int, default=3)
    parser.add_argument("--seconds", type=float, default=10.0)
    args = parser.parse_args()
    root = os.getcwd()
    args.game = os.path.abspath(args.game)
    args.bare = os.path.abspath(args.bare)
    for tool in ("Xvfb", "xdpyinfo", "xdotool", "openbox"):
        if not shutil.which(tool):
            sys.exit("player_load: missing tool " + tool)
    for path in (args.game, args.bare):
        if not os.access(path, os.X_OK):
            sys.exit("player_load: no program at %s (make bench builds it)" % path)
    dropped = sorted(k for k in os.environ if k.startswith(("SDL_", "LIBGL_", "MESA_", "GALLIUM_")))
    print("player_load: %d windows of %.0f s, medians; no SDL or Mesa variable set%s" % (
        args.windows, args.seconds, " (dropped: %s)" % " ".join(dropped) if dropped else ""))
    print("load average at the start: %s (%d cores)" % (Load(), os.cpu_count()))
    print("%-10s %-8s %-7s %8s  %-22s %9s  %s" % ("screen", "program", "scene", "CPU %", "windows", "peak MB",
                                                  "OpenGL"))
    verdicts = []
    for size in args.sizes.split(","):
        for program in ("bare", "game"):
            for scene, (shares, hwm, gl) in Measure(program, size, args, root).items():
                median = statistics.median(shares)
                print("%-10s %-8s %-7s %8.1f  %-22s %9.1f  %s" % (
                    size, program, scene, median, " ".join("%.1f" % s for s in shares), hwm / 1024.0,
                    "loaded" if gl else "not loaded"), flush=True)
                if program == "game" and size in TARGETS:
                    verdicts.append("%s %s: CPU %.1f %% (target <= %.0f %%: %s), peak %.1f MB (target <= %.0f MB: %s)" % (
                        size, scene, median, TARGETS[size], "met" if median <= TARGETS[size] else "MISSED",
                        hwm / 1024.0, PEAK_TARGET_MB, "met" if hwm / 1024.0 <= PEAK_TARGET_MB else "MISSED"))
    print("load average at the end: %s" % Load())
    for line in verdicts:
        print(line)


if __name__ == "__main__":
    main()
