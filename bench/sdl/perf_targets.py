#!/usr/bin/env python3
"""Runs the performance-target benchmarks (perf_targets_bench.cpp) once and
prints their medians and the ratios the targets are about.

All timed benchmarks run in one process with their repetitions randomly
interleaved, so a change in the machine's load falls on every one of them
alike; ratios are taken between medians of that one run. CPU time is the
benchmark thread's own, so other processes on a busy machine count less
than in wall time; both are printed.

    python3 bench/sdl/perf_targets.py [--bench PATH] [--reps N] [--memory]

Run from the repository root (the game's pictures, fonts and sounds load
from there). --memory adds the 1,000-flight memory run and a free flight,
each in a process of its own.
"""
import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile

HEADLESS = {
    "SDL_VIDEODRIVER": "offscreen",
    "SDL_RENDER_DRIVER": "software",
    "SDL_FRAMEBUFFER_ACCELERATION": "0",
    "SDL_AUDIODRIVER": "dummy",
}
TIMED = "BM_Perf(SteadyFrame|CrowVsSprite|TitleTexts)"
CROWS = [1000, 2000, 5000, 10000]
SCENES = {0: "title", 1: "play", 3: "result"}


def run(bench, pattern, extra, long_runs=False):
    with tempfile.NamedTemporaryFile(suffix=".json", delete=False) as out:
        path = out.name
    try:
        command = [bench, "--benchmark_filter=" + pattern, "--benchmark_out=" + path,
                   "--benchmark_out_format=json"] + extra
        env = dict(os.environ)
        env.update(HEADLESS)
        if long_runs:
            env["MYUPO_BENCH_LONG"] = "1"
        subprocess.run(command, check=True, env=env, stdout=sys.stderr)
        with open(path, encoding="utf-8") as f:
            return json.load(f)
    finally:
        os.unlink(path)


def medians(report):
    """name -> {"real": median µs, "cpu": median µs, "n": repetitions, counter: median over repetitions}"""
    runs = {}
    for b in report["benchmarks"]:
        if b.get("run_type") != "iteration" or b.get("error_occurred"):
            continue
        scale = {"ns": 1e-3, "us": 1.0, "ms": 1e3, "s": 1e6}[b["time_unit"]]
        name = "/".join(part for part in b["run_name"].split("/") if not part.startswith("min_time:"))
        entry = runs.setdefault(name, {})
        entry.setdefault("real", []).append(b["real_time"] * scale)
        entry.setdefault("cpu", []).append(b["cpu_time"] * scale)
        for key, value in b.items():
            if key.endswith(("_us", "_frame", "_total", "ratio")) or "_us_" in key:
                entry.setdefault(key, []).append(value)
    result = {}
    for name, entry in runs.items():
        result[name] = {key: statistics.median(values) for key, values in entry.items()}
        result[name]["n"] = len(entry["real"])
    return result


def verdict(ok):
    return "met" if ok else "MISSED"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bench", default="build/release/bench/myupo_bench_sdl")
    parser.add_argument("--reps", type=int, default=3)
    parser.add_argument("--memory", action="store_true")
    args = parser.parse_args()

    report = run(args.bench, TIMED, [
        "--benchmark_repetitions=%d" % args.reps, "--benchmark_enable_random_interleaving=true"])
    m = medians(report)
    ctx = report["context"]
    print("lab figures: headless (%s), not as a player's machine runs the game; "
          "bench/sdl/player_load.py measures that" % " ".join("%s=%s" % kv for kv in HEADLESS.items()))
    print("machine: %d cpus at %.0f MHz, load average %s at the start" %
          (ctx["num_cpus"], ctx["mhz_per_cpu"], ", ".join("%.2f" % x for x in ctx.get("load_avg", []))))
    print("%d repetitions; frame-interleaved benchmarks give medians over all their frames, and the figures\n"
          "below are medians of those over the repetitions" % args.reps)

    print("\n1. steady frames after warm-up, per frame (heap allocations on the frame's thread; other threads' "
          "allocations in the whole run):")
    for arg, scene in SCENES.items():
        r = m.get("BM_PerfSteadyFrame/%d" % arg)
        if not r:
            print("  %s: no result" % scene)
            continue
        zero = r["textures_per_frame"] == 0 and r["texts_per_frame"] == 0 and r["allocs_per_frame"] == 0
        print("  %-6s frame %7.1f µs wall %7.1f µs cpu; textures %.3f  texts %.3f  heap allocations %.3f "
              "(other threads: %d)  %s" % (scene, r["real"], r["cpu"], r["textures_per_frame"], r["texts_per_frame"],
                                           r["allocs_per_frame"], r["other_thread_allocs_total"], verdict(zero)))

    r = m.get("BM_PerfCrowVsSprite")
    print("\n2. one more crow against one bare 32x32 alpha sprite copy (marginal µs; frames interleaved):")
    if not r:
        print("  no result")
    else:
        print("  frame with no crows %.1f µs, with no sprites %.1f µs" % (r["frame_us_0_crows"],
                                                                         r["frame_us_0_sprites"]))
        for which, prefix in (("wall", ""), ("cpu", "cpu_")):
            crow = {n: r["%scrow_us_%d" % (prefix, n)] for n in CROWS}
            sprite = {n: r["%ssprite_us_%d" % (prefix, n)] for n in CROWS}
            print("  [%s] per crow   %s" % (which, "  ".join("%5d: %.3f" % (n, crow[n]) for n in CROWS)))
            print("  [%s] per sprite %s" % (which, "  ".join("%5d: %.3f" % (n, sprite[n]) for n in CROWS)))
            print("  [%s] crow/sprite %s" % (which, "  ".join("%5d: %.2f" % (n, crow[n] / sprite[n]) for n in CROWS)))
            ratio = crow[10000] / sprite[10000]
            spread = max(crow.values()) / min(crow.values())
            print("  [%s] at 10,000: %.2f (target <= 1.5: %s); per-crow cost max/min over 1,000..10,000: %.2f "
                  "(linear within 25%%: %s)" % (which, ratio, verdict(ratio <= 1.5), spread, verdict(spread <= 1.25)))

    r = m.get("BM_PerfTitleTexts")
    print("\n3. title frame with texts against the same frame with fonts -1 (frames interleaved):")
    if not r:
        print("  no result")
    else:
        print("  [wall] %.1f / %.1f µs = %.3f (target <= 1.2: %s)" % (
            r["with_texts_us"], r["without_texts_us"], r["ratio"], verdict(r["ratio"] <= 1.2)))
        print("  [cpu]  %.1f / %.1f µs = %.3f (target <= 1.2: %s)" % (
            r["cpu_with_texts_us"], r["cpu_without_texts_us"], r["cpu_ratio"], verdict(r["cpu_ratio"] <= 1.2)))

    if args.memory:
        print("\n5. memory after 1,000 scripted flights against after the first (KB; arg 0: every flight the same "
              "distance, arg 1: a new distance each flight):")
        mem = run(args.bench, "BM_PerfThousandFlightsMemory", [], long_runs=True)
        for b in mem["benchmarks"]:
            if b.get("error_occurred"):
                print("  %s: %s" % (b["name"], b.get("error_message")))
                continue
            growth = max(b["rss_growth_kb"], b["heap_growth_kb"])
            print("  %s: RSS %+d, heap in use %+d  (within 1 MB: %s)" % (
                b["name"].split("/iterations")[0], b["rss_growth_kb"], b["heap_growth_kb"], verdict(growth <= 1024)))
            checkpoints = sorted(int(k.rsplit("_", 1)[1]) for k in b if k.startswith("rss_kb_after_"))
            print("    after flight " + " ".join("%7d" % n for n in checkpoints))
            print("    RSS          " + " ".join("%7d" % b["rss_kb_after_%d" % n] for n in checkpoints))
            print("    heap in use  " + " ".join("%7d" % b["heap_kb_after_%d" % n] for n in checkpoints))
        print("\n   a free flight, nobody at the keys (not a steady frame):")
        free = run(args.bench, "BM_PerfFreeFlight", [], long_runs=True)
        for b in free["benchmarks"]:
            print("  %s: %.0f frames; per frame: textures %.4f, texts %.4f, heap allocations %.4f" % (
                b["name"], b["frames_per_flight"], b["textures_per_frame"], b["texts_per_frame"],
                b["allocs_per_frame"]))


if __name__ == "__main__":
    main()
