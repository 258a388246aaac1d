#!/usr/bin/env python3
"""Reports every include of a header from a higher layer.

    check_layers.py <root>

The orders are read from the tree, each written once:
  - the project's folders, lowest first: TRELUN_SUBSYSTEM_DIRS in
    <root>/CMakeLists.txt, with TRELUN_LAYER_EXCLUSIONS ("a: b c" - folder a
    never includes b or c, although they come earlier in the list);
  - the sub-folders of core, server/sql and server/storage, lowest first:
    <layer>/layers.txt (one folder a line; folders on one line form one
    layer). A layer without the file has no inner order.

A file of a listed folder may include headers of its own folder and of the
folders before it. Inside an ordered layer the same holds for its
sub-folders: a file directly in the layer's folder sits below all of them,
a file of <layer>/tests/ may include any header of the layer, and a folder
that holds code must be listed (one that holds only a README need not). Two
sub-folders of one layer that include each other are reported as a pair as
well. Only includes whose path starts with a listed folder are checked
("gtest/gtest.h" and the standard headers are not). Prints one line per
wrong include and per pair and exits 1 when there is any.
"""
import os
import re
import shlex
import sys

SOURCE_SUFFIXES = (".h", ".hpp", ".c", ".cc", ".cpp", ".inc", ".ipp")
INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([^">]+)[">]')


def read_cmake_list(text, name):
    """The items of set(<name> ...) in a CMake file; [] when absent."""
    match = re.search(r"\bset\(\s*" + name + r"\b(.*?)\)", text, re.S)
    if not match:
        return []
    body = "\n".join(line.split("#", 1)[0] for line in match.group(1).splitlines())
    return shlex.split(body)


def read_project_order(root):
    with open(os.path.join(root, "CMakeLists.txt"), encoding="utf-8") as f:
        text = f.read()
    order = read_cmake_list(text, "TRELUN_SUBSYSTEM_DIRS")
    if not order:
        raise SystemExit("check_layers: no TRELUN_SUBSYSTEM_DIRS in CMakeLists.txt")
    exclusions = {}
    for item in read_cmake_list(text, "TRELUN_LAYER_EXCLUSIONS"):
        folder, _, banned = item.partition(":")
        exclusions[folder.strip()] = banned.split()
    return order, exclusions


# The layers whose sub-folders have an order of their own.
ORDERED_LAYERS = ("core", "server/sql", "server/storage")


def read_inner_order(root, layer):
    path = os.path.join(root, layer, "layers.txt")
    layers = []
    if not os.path.exists(path):
        return layers
    with open(path, encoding="utf-8") as f:
        for line in f:
            names = line.split("#", 1)[0].split()
            if names:
                layers.append(names)
    return layers


class Order:
    """Folders in layers, lowest first; a path belongs to the longest folder
    that holds it."""

    def __init__(self, layers):
        self.rank = {}
        for index, names in enumerate(layers):
            for name in names:
                self.rank[name.strip("/")] = index
        self.by_length = sorted(self.rank, key=len, reverse=True)

    def folder_of(self, path):
        for folder in self.by_length:
            if path == folder or path.startswith(folder + "/"):
                return folder
        return None


def includes_of(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        for number, line in enumerate(f, 1):
            match = INCLUDE.match(line)
            if match:
                yield number, match.group(1)


def check_project(relative, number, header, project, exclusions, problems):
    own = project.folder_of(relative)
    target = project.folder_of(header)
    if own is None or target is None or own == target:
        return
    for banned in exclusions.get(own, []):
        if target == banned or target.startswith(banned + "/"):
            problems.append(f"{relative}:{number}: {own}/ never includes {banned}/ ({header})")
            return
    if project.rank[target] > project.rank[own]:
        problems.append(f"{relative}:{number}: {own}/ includes the higher layer {target}/ ({header})")


class InnerOrder:
    """The order of one layer's sub-folders, and the includes seen between
    them (for the pairs that include each other)."""

    def __init__(self, layer, layers):
        self.layer = layer
        self.prefix = layer + "/"
        self.order = Order(layers)
        self.edges = {}

    def folder_of(self, path):
        inner = path[len(self.prefix):]
        if "/" not in inner:
            return ""  # the layer's own folder, below every sub-folder
        return self.order.folder_of(inner)

    def name(self, folder):
        return self.prefix + folder + "/" if folder else self.prefix

    def rank(self, folder):
        return -1 if folder == "" else self.order.rank[folder]

    def check(self, relative, number, header, problems):
        if not header.startswith(self.prefix) or relative.startswith(self.prefix + "tests/"):
            return
        own = self.folder_of(relative)
        target = self.folder_of(header)
        if own is None:
            problems.append(f"{relative}:{number}: the folder is not in {self.layer}/layers.txt")
            return
        if target is None:
            problems.append(f"{relative}:{number}: {header} is in no folder of {self.layer}/layers.txt")
            return
        if own != target:
            self.edges.setdefault((own, target), f"{relative}:{number}")
        if self.rank(target) > self.rank(own):
            problems.append(f"{relative}:{number}: {self.name(own)} includes the higher layer "
                            f"{self.name(target)} ({header})")

    def mutual_pairs(self):
        for (own, target), where in sorted(self.edges.items()):
            back = self.edges.get((target, own))
            if back is not None and own < target:
                yield (f"{self.name(own)} and {self.name(target)} include each other "
                       f"({where}, {back})")


def check_tree(root):
    order, exclusions = read_project_order(root)
    project = Order([[folder] for folder in order])
    inner = {}
    for layer in ORDERED_LAYERS:
        layers = read_inner_order(root, layer)
        if layers:
            inner[layer] = InnerOrder(layer, layers)
    problems = []
    for folder in order:
        top = os.path.join(root, folder)
        for directory, subdirs, files in os.walk(top):
            subdirs.sort()
            for name in sorted(files):
                if not name.endswith(SOURCE_SUFFIXES):
                    continue
                path = os.path.join(directory, name)
                relative = os.path.relpath(path, root).replace(os.sep, "/")
                if project.folder_of(relative) != folder:
                    continue  # a nested listed folder is walked on its own
                for number, header in includes_of(path):
                    check_project(relative, number, header, project, exclusions, problems)
                    if folder in inner:
                        inner[folder].check(relative, number, header, problems)
    for layer in inner.values():
        problems.extend(layer.mutual_pairs())
    return problems


def main(argv):
    if len(argv) != 2:
        print(__doc__.strip().splitlines()[2].strip(), file=sys.stderr)
        return 2
    problems = check_tree(argv[1])
    for problem in problems:
        print(problem)
    if problems:
        print(f"{len(problems)} include(s) against the layer order", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
