#!/usr/bin/python3
"""End-to-end: a short soak of the real game in a real window (40 s): random
Space presses through title, flights and results; the game must keep running
with a flat resident set and exit with code 0 on SIGTERM. The long run is
`sh scripts/window_soak.sh` (10 minutes); both are tests/e2e/window_soak.py.

    /usr/bin/python3 tests/e2e/window_soak_test.py <myupo-binary> <repo-root>"""

import os
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import e2e_lib as L  # noqa: E402
import window_soak  # noqa: E402

if __name__ == "__main__":
    binary, root = L.Args()
    window_soak.Main(40, binary, root)
