#!/usr/bin/python3
"""Prints the names in an end-to-end script's SCENARIOS table as a CMake
list ("a;b;c"), read from its source without running it; nothing when it
has none. CMake makes a test of each scenario.

    /usr/bin/python3 tests/e2e/scenarios.py <script.py>"""

import ast
import sys

sys.dont_write_bytecode = True


def Names(path):
    with open(path, encoding="utf-8") as f:
        tree = ast.parse(f.read(), path)
    for node in tree.body:
        if (isinstance(node, ast.Assign) and any(isinstance(t, ast.Name) and t.id == "SCENARIOS" for t in node.targets)
                and isinstance(node.value, ast.Dict)):
            names = [ast.literal_eval(key) for key in node.value.keys]
            if not all(isinstance(n, str) and n.replace("_", "").isalnum() and n.isascii() for n in names):
                sys.exit(f"{path}: scenario names must be plain words, got {names}")
            return names
    return []


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(f"usage: {sys.argv[0]} <script.py>")
    print(";".join(Names(sys.argv[1])), end="")
