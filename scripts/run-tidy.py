#!/usr/bin/env python3
"""Runs clang-tidy (the checks in the root .clang-tidy) over the product's sources.

Reads the compile database of a configured build, keeps the translation units under lib/,
client/, app/, cli/ and tools/ (not tests, not bench, not ui/ with its generated moc files),
and drops the precompiled-header flags, which name a GCC header clang cannot read. Every file
includes what it uses, so the sources parse without it. Prints the findings and fails when there
are any.

usage: scripts/run-tidy.py BUILD_DIR [-j JOBS]
"""
import argparse
import concurrent.futures
import json
import os
import pathlib
import subprocess
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
CHECKED_DIRS = ("lib", "client", "app", "cli", "tools")
CLANG_TIDY = "clang-tidy-14"
# GCC's warning options that clang does not know; without this each one is a finding.
EXTRA_ARGS = ["-Wno-unknown-warning-option"]


def checked(path):
    try:
        relative = pathlib.Path(path).resolve().relative_to(ROOT)
    except ValueError:
        return False
    return relative.parts[0] in CHECKED_DIRS


def without_pch(arguments):
    kept = []
    skip = False
    for argument in arguments:
        if skip:
            skip = False
        elif argument == "-include" :
            skip = True
        elif argument != "-Winvalid-pch":
            kept.append(argument)
    return kept


def tidy_database(build_dir):
    entries = json.loads((build_dir / "compile_commands.json").read_text())
    selected = []
    for entry in entries:
        if not entry["file"].endswith(".cpp") or not checked(entry["file"]):
            continue
        arguments = entry.get("arguments") or entry["command"].split()
        selected.append({"directory": entry["directory"], "file": entry["file"],
                         "arguments": without_pch(arguments)})
    out_dir = build_dir / "tidy"
    out_dir.mkdir(exist_ok=True)
    (out_dir / "compile_commands.json").write_text(json.dumps(selected, indent=1))
    return out_dir, sorted(entry["file"] for entry in selected)


def run_one(database_dir, source):
    header_filter = "^" + str(ROOT) + "/(" + "|".join(CHECKED_DIRS) + ")/"
    command = [CLANG_TIDY, "--quiet", "-p", str(database_dir),
               "--header-filter=" + header_filter]
    command += ["--extra-arg=" + argument for argument in EXTRA_ARGS]
    command.append(source)
    done = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    return source, done.returncode, done.stdout


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build_dir", type=pathlib.Path)
    parser.add_argument("-j", "--jobs", type=int, default=os.cpu_count())
    options = parser.parse_args()

    database_dir, sources = tidy_database(options.build_dir.resolve())
    failed = 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=options.jobs) as pool:
        for source, code, output in pool.map(lambda s: run_one(database_dir, s), sources):
            # clang-tidy prints "N warnings generated." for suppressed ones; findings only.
            lines = [line for line in output.splitlines()
                     if line.strip() and not line.rstrip().endswith("generated.")]
            if code != 0 or lines:
                failed += 1
                print("\n".join(lines) or f"{source}: clang-tidy exited with {code}")
    print(f"clang-tidy: {len(sources)} files, {failed} with findings")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
