#!/usr/bin/env python3
"""The layer checker on two small trees: the good one passes, every wrong
include of the bad one is reported, and nothing else."""
import os
import subprocess
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
CHECKER = os.path.join(HERE, "..", "check_layers.py")
TREES = os.path.join(HERE, "check_layers")


def run(tree):
    result = subprocess.run([sys.executable, CHECKER, os.path.join(TREES, tree)],
                            capture_output=True, text=True, check=False)
    return result.returncode, result.stdout.splitlines()


class CheckLayersTest(unittest.TestCase):
    def test_good_tree_passes(self):
        code, lines = run("good")
        self.assertEqual(lines, [])
        self.assertEqual(code, 0)

    def test_bad_tree_reports_each_wrong_include(self):
        code, lines = run("bad")
        self.assertEqual(code, 1)
        self.assertEqual(sorted(lines), sorted([
            # project order: a lower folder reaches up
            "core/common/codes.h:2: core/ includes the higher layer server/sql/ (server/sql/plan.h)",
            "formats/row.h:2: formats/ includes the higher layer client/ (client/connect.h)",
            # folders that come later but do not sit on the server
            "storage_service/store.cpp:2: storage_service/ never includes server/ (server/sql/plan.h)",
            "client/connect.cpp:2: client/ never includes storage_service/ (storage_service/store.h)",
            # core's order: the cell sits below the dates
            "core/values/cell/value_cell.h:3: core/values/cell/ includes the higher layer core/dates/ "
            "(core/dates/day_number.h)",
            # a core folder missing from core/layers.txt
            "core/maps/map.h:2: the folder is not in core/layers.txt",
        ]))


if __name__ == "__main__":
    unittest.main()
