#!/usr/bin/env python3
"""The layer checker on two small trees: the good one passes, every wrong
include and every pair of folders that include each other of the bad one is
reported, and nothing else. Both trees give core, server/sql and
server/storage an inner order."""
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
            # two folders of one layer that include each other
            "core/dates/ and core/values/cell/ include each other "
            "(core/dates/day_number.h:2, core/values/cell/value_cell.h:3)",
            # the order of sql's sub-folders: the parser reaches up into the
            # executor, which includes the parser
            "server/sql/front/parse.h:3: server/sql/front/ includes the higher layer server/sql/exec/ "
            "(server/sql/exec/run.h)",
            "server/sql/exec/ and server/sql/front/ include each other "
            "(server/sql/exec/run.h:2, server/sql/front/parse.h:3)",
            # the order of storage's sub-folders: blocks sit below the index
            "server/storage/blocks/block.h:3: server/storage/blocks/ includes the higher layer "
            "server/storage/index/ (server/storage/index/key.h)",
            # a file of the layer's own folder sits below every sub-folder
            "server/storage/call_context.h:2: server/storage/ includes the higher layer "
            "server/storage/blocks/ (server/storage/blocks/block.h)",
            # a folder that holds code but is not in the order
            "server/storage/codec/record.h:2: the folder is not in server/storage/layers.txt",
        ]))


if __name__ == "__main__":
    unittest.main()
