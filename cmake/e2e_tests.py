#!/usr/bin/env python3
"""Registers an end-to-end test program's tests with CTest.

A suite whose fixture shares one instance among its tests (the nearest
class on its base chain that defines SharesInstance() returns true) becomes
one CTest entry "<Suite>.*" that runs all its tests in one process, so the
instance is made and started once for them; every other test is an entry of
its own, "<Suite>.<Test>", as gtest_discover_tests names them.

  e2e_tests.py PROGRAM OUTPUT LABELS SOURCE_FOLDER...

PROGRAM is run with --gtest_list_tests; OUTPUT gets the add_test calls (a
CTest script); LABELS is a ','-separated list. The fixtures are read from the
.h and .cpp files below the source folders.
"""
import os
import re
import subprocess
import sys

CLASS = re.compile(r"\bclass\s+(\w+)\s*(?:final\s*)?:\s*public\s+(?:[\w:]+::)?(\w+)")
SHARES = re.compile(r"bool\s+SharesInstance\(\)\s*const\s*override\s*\{\s*return\s+(true|false);")
# A test that kills and restarts services round after round, or fills the
# whole redo log while sessions wait, outlasts the usual bound in sanitizer
# builds: it gets a longer one (a hang is still ended).
LONG_TEST = re.compile(r"Kill|LongTransaction")
TEST_BOUND = 300
LONG_TEST_BOUND = 900
# A shared suite's entry runs its tests one after the other: its bound
# grows with their number.
SHARED_BOUND_PER_TEST = 120


def fixture_classes(folders):
    """Each class's base, and the classes that say whether they share."""
    bases, shares = {}, {}
    for folder in folders:
        for root, _, files in os.walk(folder):
            for name in files:
                if not name.endswith((".h", ".cpp")):
                    continue
                with open(os.path.join(root, name), encoding="utf-8", errors="replace") as source:
                    text = source.read()
                # A class's own SharesInstance is the first one after its head.
                heads = list(CLASS.finditer(text))
                for i, head in enumerate(heads):
                    bases.setdefault(head.group(1), head.group(2))
                    end = heads[i + 1].start() if i + 1 < len(heads) else len(text)
                    found = SHARES.search(text, head.end(), end)
                    if found:
                        shares[head.group(1)] = found.group(1) == "true"
    return bases, shares


def shares_instance(fixture, bases, shares):
    seen = set()
    while fixture not in seen:
        seen.add(fixture)
        if fixture in shares:
            return shares[fixture]
        if fixture not in bases:
            return False
        fixture = bases[fixture]
    return False


def listed_tests(program):
    """(suite, test) pairs in the order the program lists them."""
    listing = subprocess.run([program, "--gtest_list_tests"], check=True, capture_output=True, text=True).stdout
    tests, suite = [], None
    for line in listing.splitlines():
        if not line.strip() or line.startswith("Running main"):
            continue
        name = line.split("#")[0].rstrip()
        if not line.startswith(" "):
            suite = name.rstrip(".")
        elif suite is not None:
            tests.append((suite, name.strip()))
    return tests


def quoted(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"').replace("$", "\\$") + '"'


def main():
    program, output, labels = sys.argv[1:4]
    labels = labels.replace(",", ";")
    bases, shares = fixture_classes(sys.argv[4:])
    working_dir = os.path.dirname(program)
    lines = []
    shared_suites = {}
    for suite, test in listed_tests(program):
        # "Prefix/Fixture" for a TEST_P, "Fixture/0" for a typed test.
        parts = [part for part in suite.split("/") if part in bases or part in shares]
        fixture = parts[0] if parts else suite
        if shares_instance(fixture, bases, shares):
            shared_suites.setdefault(suite, []).append(test)
            continue
        name = f"{suite}.{test}"
        bound = LONG_TEST_BOUND if LONG_TEST.search(name) else TEST_BOUND
        lines.append(f"add_test({quoted(name)} {quoted(program)} {quoted('--gtest_filter=' + name)}"
                     f" --gtest_also_run_disabled_tests)")
        props = f"WORKING_DIRECTORY {quoted(working_dir)} LABELS {quoted(labels)} TIMEOUT {bound}"
        if ".DISABLED_" in name or suite.startswith("DISABLED_"):
            props += " DISABLED TRUE"
        lines.append(f"set_tests_properties({quoted(name)} PROPERTIES {props})")
    for suite, tests in shared_suites.items():
        name = f"{suite}.*"
        runnable = [t for t in tests if not t.startswith("DISABLED_")]
        bound = max(TEST_BOUND, SHARED_BOUND_PER_TEST * len(runnable))
        if any(LONG_TEST.search(f"{suite}.{t}") for t in runnable):
            bound += LONG_TEST_BOUND
        lines.append(f"add_test({quoted(name)} {quoted(program)} {quoted('--gtest_filter=' + name)})")
        lines.append(f"set_tests_properties({quoted(name)} PROPERTIES WORKING_DIRECTORY {quoted(working_dir)}"
                     f" LABELS {quoted(labels + ';shared')} TIMEOUT {bound})")
    with open(output + ".new", "w", encoding="utf-8") as out:
        out.write("\n".join(lines) + "\n")
    os.replace(output + ".new", output)


if __name__ == "__main__":
    main()
