#!/usr/bin/env python3
"""Checks that the includes of src/ form one stack of floors:

    main -> the Parts -> launcher (and the subsystems it composes) -> platform -> base

A file may include its own folder, its own floor, or a floor below; never one above. The folders
must not include one another in a cycle, and only a platform realization (platform/<name>/) may
include its own headers. Prints every violation and exits 1 when there is one.
"""

import re
import sys
from pathlib import Path

FLOORS = {
    "base": 0,
    "platform": 1,
    # A subsystem whose class owns its state sits beside the controller that composes it.
    "launcher": 2, "runtime": 2,
    "localization": 3, "window": 3, "status": 3, "install": 3, "pairing": 3,
    "main": 4,
}
# The realizations of platform/: everything else there is the neutral interface.
REALIZATIONS = ("linux", "mac", "windows")
# Generated into the build folder, readable from every floor.
EVERYWHERE = {"build_settings.h"}

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)


def folder_of(path: str) -> str:
    parent = path.rsplit("/", 1)[0] if "/" in path else ""
    return parent


def floor_of(folder: str):
    return FLOORS.get(folder.split("/", 1)[0])


def realization_of(folder: str):
    parts = folder.split("/")
    if len(parts) >= 2 and parts[0] == "platform" and parts[1] in REALIZATIONS:
        return parts[1]
    return None


def includes(source_root: Path):
    for path in sorted(source_root.rglob("*")):
        if path.suffix not in (".h", ".cpp", ".mm", ".in"):
            continue
        relative = path.relative_to(source_root).as_posix()
        for included in INCLUDE.findall(path.read_text(encoding="utf-8", errors="replace")):
            # Sources include what moc generates from them beside their objects.
            if included not in EVERYWHERE and not included.endswith(".moc"):
                yield relative, included


def strongly_connected(graph):
    """Tarjan's algorithm: the components with more than one folder are the cycles."""
    index, low, stack, on_stack, found = {}, {}, [], set(), []

    def visit(node):
        index[node] = low[node] = len(index)
        stack.append(node)
        on_stack.add(node)
        for target in sorted(graph.get(node, ())):
            if target not in index:
                visit(target)
                low[node] = min(low[node], low[target])
            elif target in on_stack:
                low[node] = min(low[node], index[target])
        if low[node] == index[node]:
            component = []
            while True:
                member = stack.pop()
                on_stack.discard(member)
                component.append(member)
                if member == node:
                    break
            if len(component) > 1:
                found.append(sorted(component))

    for node in sorted(graph):
        if node not in index:
            visit(node)
    return found


def violations(source_root: Path):
    problems = []
    graph = {}
    for source, included in includes(source_root):
        source_folder, target_folder = folder_of(source), folder_of(included)
        source_floor, target_floor = floor_of(source_folder), floor_of(target_folder)
        if source_floor is None:
            problems.append(f"{source}: its folder is on no floor")
            continue
        if target_floor is None:
            problems.append(f'{source}: includes "{included}", which is on no floor')
            continue
        if not (source_root / included).exists():
            problems.append(f'{source}: includes "{included}", which does not exist')
        if target_floor > source_floor:
            problems.append(f'{source}: includes "{included}", a floor above')
        realization = realization_of(target_folder)
        if realization and realization_of(source_folder) != realization:
            problems.append(f'{source}: includes "{included}" from outside platform/{realization}')
        if source_folder != target_folder:
            graph.setdefault(source_folder, set()).add(target_folder)
    for cycle in strongly_connected(graph):
        problems.append("folders that include one another in a cycle: " + ", ".join(cycle))
    return problems


def main(arguments):
    if len(arguments) != 2:
        print("usage: check_includes.py SOURCE_ROOT", file=sys.stderr)
        return 2
    problems = violations(Path(arguments[1]))
    for problem in problems:
        print(problem)
    if problems:
        print(f"{len(problems)} include(s) break the layout")
        return 1
    print("the includes of src/ follow the floors")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
