#!/usr/bin/python3
"""The same flight on every build: re-flies the corpus of replays recorded by
the real game (tests/fixtures/replays/*.myr) with a verifier of one build
and compares each flight's distance, frames and final-state digest with
tests/fixtures/replays/expected.txt. Any change to how a flight flies, or a
build that flies differently, shows here. Copies of them carrying bytes
after their last answer (length and checksum made right) must be refused,
each with its line, and the verifier exit 1.

    corpus_check.py <repo-root> <verifier command...>
    corpus_check.py <repo-root> --write <verifier command...>   (writes expected.txt)"""

import os
import struct
import subprocess
import sys
import tempfile
import zlib

PADDED = "the replay carries bytes after its last answer"


def Padded(data, extra):
    """The replay with extra bytes after its coded answers, inside their length."""
    body = bytearray(data[:-4]) + (b"<p>not a flight</p>\n" * (extra // 20 + 1))[:extra]
    struct.pack_into("<I", body, 88, len(body) - 92)
    return bytes(body) + struct.pack("<I", zlib.crc32(body))


def PaddedRefused(command, folder, names, env):
    """Every fixture with 1, 5 and up to 256 KiB of bytes more: refused, exit 1."""
    with tempfile.TemporaryDirectory(prefix="myupo_padded_replays_") as scratch:
        files = []
        for name in names:
            data = open(os.path.join(folder, name), "rb").read()
            for extra in (1, 5, 256 * 1024 - len(data)):
                path = os.path.join(scratch, f"{extra}-{name}")
                with open(path, "wb") as f:
                    f.write(Padded(data, extra))
                files.append(path)
        done = subprocess.run(command + files, env=env, capture_output=True, text=True, timeout=600)
    want = [f"{path}: invalid: {PADDED}" for path in files]
    if done.returncode != 1 or done.stdout.splitlines() != want:
        print(f"FAIL: {' '.join(command)} (exit {done.returncode}) does not refuse the padded copies as it should:",
              file=sys.stderr)
        print(done.stdout, done.stderr, file=sys.stderr)
        return False
    print(f"{len(files)} padded copies refused")
    return True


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
    if not PaddedRefused(command, folder, names, env):
        sys.exit(1)


if __name__ == "__main__":
    main()
