#!/usr/bin/python3
"""The same flight on every build: re-flies the corpus of replays recorded by
the real game (tests/fixtures/replays/*.myr) with a verifier of one build
and compares each flight's distance, frames and final-state digest with
tests/fixtures/replays/expected.txt. Any change to how a flight flies, or a
build that flies differently, shows here.

    corpus_check.py <repo-root> <verifier command...>
    corpus_check.py <repo-root> --write <verifier command...>   (writes expected.txt)"""

import os
import subprocess
import sys


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    root = sys.argv[1]
    write = sys.argv[2] == "--write"
    command = sys.argv[3:] if write else sys.argv[2:]
    # Paths given relative to where we were started, as the verifier runs in the corpus folder.
    command = [os.path.abspath(c) if os.path.exists(c) else c for c in command]
    folder = os.path.join(root, "tests", "fixtures", "replays")
    names = sorted(n for n in os.listdir(folder) if n.endswith(".myr"))
    if not names:
        sys.exit("no replays in " + folder)
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    done = subprocess.run(command + ["--digest"] + names, cwd=folder, env=env, capture_output=True, text=True,
                          timeout=600)
    got = done.stdout.splitlines()
    expected_path = os.path.join(folder, "expected.txt")
    if write:
        if done.returncode != 0:
            sys.exit(f"the verifier refused a replay: {got} {done.stderr}")
        with open(expected_path, "w") as f:
            f.write("\n".join(got) + "\n")
        print(f"wrote {len(got)} flights to {expected_path}")
        return
    with open(expected_path) as f:
        expected = f.read().splitlines()
    for line in got:
        print(line)
    if done.returncode != 0 or got != expected:
        print(f"FAIL: {' '.join(command)} (exit {done.returncode}) flies the corpus otherwise:", file=sys.stderr)
        for want, have in zip(expected + [""] * len(got), got + [""] * len(expected)):
            if want != have:
                print(f"  expected {want!r}\n  got      {have!r}", file=sys.stderr)
        print(done.stderr, file=sys.stderr)
        sys.exit(1)
    print(f"{len(got)} flights as expected")


if __name__ == "__main__":
    main()
