#!/usr/bin/env python3
"""Finds include circles between the library's modules.

A module is everything named after one stem: Filesystem/voPath.h, Filesystem/voPath.cpp and the
platform files that complete it (POSIX/voPath.cpp, Linux/voPath.cpp, Windows/voPath.cpp). A header
without a source of its own is a module of its own. Module A uses module B when one of A's files
has "#include "B.h"". A circle is a set of modules that use each other in a loop (a strongly
connected component with more than one module). Each build is checked on its own: the Linux build
sees the portable files and POSIX/ and Linux/, the Windows build the portable files and Windows/.
Every include line of a file counts, whatever preprocessor condition surrounds it.

Prints every circle with the include lines that close it; the exit code is 1 when there is one.

Usage: check-include-cycles.py [--root SOURCE_DIR]
       check-include-cycles.py --self-test
"""
import argparse
import os
import re
import sys
import tempfile

BUILDS = (("Linux", ("POSIX", "Linux")), ("Windows", ("Windows",)))
PLATFORM_FOLDERS = {folder for _, folders in BUILDS for folder in folders}
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


def read_files(root):
    """(folder, name, [(line number, line, included base name)]) of every .h and .cpp."""
    files = []
    for folder in sorted(os.listdir(root)):
        path = os.path.join(root, folder)
        if not os.path.isdir(path):
            continue
        for name in sorted(os.listdir(path)):
            if not name.endswith((".h", ".cpp")):
                continue
            includes = []
            with open(os.path.join(path, name), encoding="utf-8", errors="replace") as f:
                for number, line in enumerate(f, 1):
                    m = INCLUDE.match(line)
                    if m:
                        includes.append((number, line.strip(), os.path.basename(m.group(1))))
            files.append((folder, name, includes))
    return files


def graph(files, platform_folders):
    """Module -> {used module -> [include lines]} for one build."""
    headers = {name for folder, name, _ in files if name.endswith(".h")}
    edges = {}
    for folder, name, includes in files:
        if folder in PLATFORM_FOLDERS and folder not in platform_folders:
            continue
        module = os.path.splitext(name)[0]
        out = edges.setdefault(module, {})
        for number, line, base in includes:
            if base not in headers:
                continue
            target = os.path.splitext(base)[0]
            if target != module:
                out.setdefault(target, []).append(f"{folder}/{name}:{number}: {line}")
    return edges


def components(edges):
    """Strongly connected components with more than one module (Tarjan, iterative)."""
    index, low, on_stack, stack, found = {}, {}, set(), [], []
    counter = 0
    for start in sorted(edges):
        if start in index:
            continue
        work = [(start, iter(sorted(edges.get(start, {}))))]
        index[start] = low[start] = counter
        counter += 1
        stack.append(start)
        on_stack.add(start)
        while work:
            node, children = work[-1]
            advanced = False
            for child in children:
                if child not in index:
                    index[child] = low[child] = counter
                    counter += 1
                    stack.append(child)
                    on_stack.add(child)
                    work.append((child, iter(sorted(edges.get(child, {})))))
                    advanced = True
                    break
                if child in on_stack:
                    low[node] = min(low[node], index[child])
            if advanced:
                continue
            work.pop()
            if work:
                parent = work[-1][0]
                low[parent] = min(low[parent], low[node])
            if low[node] == index[node]:
                members = []
                while True:
                    member = stack.pop()
                    on_stack.discard(member)
                    members.append(member)
                    if member == node:
                        break
                if len(members) > 1:
                    found.append(sorted(members))
    return sorted(found)


def check(root):
    """A list of (builds, modules, include lines) for every circle; the same circle in both
    builds is reported once."""
    files = read_files(root)
    circles = {}
    for build, folders in BUILDS:
        edges = graph(files, folders)
        for members in components(edges):
            inside = set(members)
            lines = tuple(sorted(line for m in members for target, ls in edges.get(m, {}).items()
                                 if target in inside for line in ls))
            circles.setdefault((tuple(members), lines), []).append(build)
    return [(builds, list(members), list(lines)) for (members, lines), builds in sorted(circles.items())]


def self_test():
    """The check must find a two-module circle closed by a platform file only in the build that
    compiles that file, a longer circle, and nothing in a tree without one."""
    with tempfile.TemporaryDirectory() as tmp:
        for d in ("Low", "High", "POSIX", "Linux", "Windows"):
            os.makedirs(os.path.join(tmp, d))
        files = {
            "Low/Path.h": '#include "Base.h"\n',
            "Low/Path.cpp": '#include "Path.h"\n',
            "Low/Base.h": "\n",
            "Low/List.h": '#include "Path.h"\n',
            "Low/List.cpp": '#include "List.h"\n',
            "Linux/Path.cpp": '#include "Path.h"\n#include "List.h"\n',
            "Windows/Path.cpp": '#include "Path.h"\n#include <windows.h>\n',
            "High/A.h": "\n",
            "High/A.cpp": '#include "A.h"\n#include "B.h"\n',
            "High/B.h": '#include "C.h"\n',
            "High/C.h": "\n",
            "Windows/C.cpp": '#include "C.h"\n#  include "A.h"\n',
        }
        for rel, body in files.items():
            with open(os.path.join(tmp, rel), "w") as f:
                f.write(body)
        got = check(tmp)
        want = [
            (["Windows"], ["A", "B", "C"],
             ['High/A.cpp:2: #include "B.h"', 'High/B.h:1: #include "C.h"', 'Windows/C.cpp:2: #  include "A.h"']),
            (["Linux"], ["List", "Path"],
             ['Linux/Path.cpp:2: #include "List.h"', 'Low/List.h:1: #include "Path.h"']),
        ]
        if got != want:
            print(f"self-test failed:\n  got:  {got}\n  want: {want}")
            return 1
        for rel in ("Linux/Path.cpp", "Windows/C.cpp"):
            os.remove(os.path.join(tmp, rel))
        got = check(tmp)
        if got:
            print(f"self-test failed: circles in a tree without one: {got}")
            return 1
    print("self-test passed: a circle closed by one build's platform file and a three-module circle "
          "are found, a tree without circles passes")
    return 0


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    top = os.path.dirname(here)
    ap = argparse.ArgumentParser()
    ap.add_argument("--root", default=os.path.join(top, "source", "OMBase"))
    ap.add_argument("--self-test", action="store_true")
    args = ap.parse_args()
    if args.self_test:
        return self_test()
    circles = check(args.root)
    for builds, members, lines in circles:
        print(f"circle in the {' and '.join(builds)} build{'s' if len(builds) > 1 else ''}: "
              + " <-> ".join(members))
        for line in lines:
            print(f"  {line}")
    if circles:
        print(f"{len(circles)} include circle(s) between modules of {args.root}")
        return 1
    print("include circles: none between the modules of the Linux and Windows builds")
    return 0


if __name__ == "__main__":
    sys.exit(main())
