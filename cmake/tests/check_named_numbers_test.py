#!/usr/bin/env python3
"""The named-number checker on two small trees: the good one passes, every
parameter number and log code written as a literal in the bad one is
reported, and nothing else."""
import os
import subprocess
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
CHECKER = os.path.join(HERE, "..", "check_named_numbers.py")
TREES = os.path.join(HERE, "check_named_numbers")


def run(tree):
    result = subprocess.run([sys.executable, CHECKER, os.path.join(TREES, tree)],
                            capture_output=True, text=True, check=False)
    return result.returncode, result.stdout.splitlines()


class CheckNamedNumbersTest(unittest.TestCase):
    def test_good_tree_passes(self):
        code, lines = run("good")
        self.assertEqual(lines, [])
        self.assertEqual(code, 0)

    def test_bad_tree_reports_each_literal(self):
        code, lines = run("bad")
        self.assertEqual(code, 1)
        table = "formats/system_parameter_table.h"
        self.assertEqual(sorted(lines), sorted([
            "server/system/spelt.cpp:5: log code 100131001 written as the constant kUnattachedCode",
            "server/system/spelt.cpp:9: system parameter 40 given to ReadParameterValue by number",
            f"server/system/spelt.cpp:10: kLockWaitParameter given to ReadSystemParameter is not an entry of {table}",
            "server/system/spelt.cpp:11: log code 100131002 written in a call of Trace",
            "server/system/spelt.cpp:13: log code 100157001 written in a call of LogDatabase",
            "server/system/spelt.cpp:14: system parameter 0x28 given to GetParameterValue by number",
        ]))


if __name__ == "__main__":
    unittest.main()
