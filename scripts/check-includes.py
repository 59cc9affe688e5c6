#!/usr/bin/env python3
"""Fails when a source directory includes a directory above it in the layout.

Every project include names its owner ("conn/stream.hpp", "client/bridge.hpp"); the table
below says which owners each directory may name. It mirrors the layout table in
docs/ARCHITECTURE.md: dependencies point downwards only, and only ui/ includes Qt.
"""
import pathlib
import re
import sys

BELOW_CLIENT = {"common", "conn", "mux", "relay", "kcp"}
ALLOWED = {
    "lib/common": {"common"},
    "lib/conn": {"common", "conn"},
    "lib/mux": {"common", "conn", "mux"},
    "lib/kcp": {"common", "conn", "kcp"},
    "lib/relay": {"common", "conn", "relay"},
    "client": BELOW_CLIENT | {"client"},
    "app": BELOW_CLIENT | {"client", "app"},
    "cli": BELOW_CLIENT | {"client", "app", "cli"},
    "ui": BELOW_CLIENT | {"client", "app", "ui"},
    "tools/testserver": {"common", "conn", "mux", "relay", "testserver"},
}
QT_ALLOWED = {"ui"}

PROJECT_INCLUDE = re.compile(r'^\s*#\s*include\s+"([a-z_]+)/')
QT_INCLUDE = re.compile(r"^\s*#\s*include\s+<Q[A-Za-z]")


def violations(root: pathlib.Path):
    for directory, owners in ALLOWED.items():
        for path in sorted((root / directory).rglob("*")):
            if path.suffix not in {".cpp", ".hpp"}:
                continue
            lines = path.read_text(encoding="utf-8").splitlines()
            for number, line in enumerate(lines, 1):
                where = f"{path.relative_to(root)}:{number}"
                match = PROJECT_INCLUDE.match(line)
                if match and match.group(1) not in owners:
                    yield f'{where}: {directory}/ may not include "{match.group(1)}/"'
                if directory not in QT_ALLOWED and QT_INCLUDE.match(line):
                    yield f"{where}: only ui/ may include Qt"


def main() -> int:
    root = pathlib.Path(__file__).resolve().parent.parent
    found = list(violations(root))
    for line in found:
        print(line)
    if found:
        print(f"include-check: {len(found)} include(s) against the layout", file=sys.stderr)
        return 1
    print("include-check: every include points downwards")
    return 0


if __name__ == "__main__":
    sys.exit(main())
