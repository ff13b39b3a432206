#!/usr/bin/env python3
"""The floors of ARCHITECTURE.md against the build and the sources.

Usage: floors.py GRAPH SOURCE_DIR          checks, prints what breaks the floors, exits 1 if any
       floors.py GRAPH SOURCE_DIR --table  prints the floors the build has, for the page

GRAPH is the build tree's library-graph.txt (cmake/floors.cmake): every library of the build, its
folder, the libraries it links and its sources. A room is a folder under src/ (or testsupport/);
its floor is one above the highest room it links. The page's table of floors must hold every
room, and every arrow between rooms, a link or an #include of a library's file, must point to a
lower floor of the page.
"""
import collections
import os
import re
import sys

PAGE = "ARCHITECTURE.md"

# Arrows against the floors that are known and still to be removed. Each is tolerated only for the
# headers named here; an exception that nothing uses any more is reported, so that the page and
# this list lose it together.
KNOWN_ARROWS = {}
# Arrows along the floors that are heavier than their use: the room links more than it needs.
# Tolerated, but no other header of the lower room may be included over them.
NARROW_ARROWS = {}

INCLUDE = re.compile(r'^\s*#\s*include\s+"([a-z0-9_]+)/([^"]+)"', re.M)
# The system's own code under src/platform names the system's headers and files as it must.
SYSTEM_CODE = re.compile(r"^src/platform/(linux|windows)/")


def room_of(path):
    parts = path.split("/")
    return parts[1] if parts[0] == "src" and len(parts) > 2 else parts[0]


def read_graph(graph, source_dir):
    libraries = {}
    with open(graph, encoding="utf-8") as lines:
        for line in lines:
            name, folder, linked, sources = line.rstrip("\n").split("\t")
            sources = [os.path.relpath(s, source_dir) for s in sources.split(";") if s]
            libraries[name] = (room_of(os.path.relpath(folder, source_dir) + "/x"),
                               [l for l in linked.split(";") if l], sources)
    return libraries


def room_arrows(libraries):
    """(from room, to room) -> the libraries that make the arrow."""
    arrows = collections.defaultdict(set)
    for name, (room, linked, _) in libraries.items():
        for other in linked:
            if other in libraries and libraries[other][0] != room:
                arrows[(room, libraries[other][0])].add(f"{name} links {other}")
    return arrows


def derived_floors(libraries, arrows):
    rooms = {room for room, _, _ in libraries.values()}
    below = collections.defaultdict(set)
    for (room, other) in arrows:
        if (room, other) not in KNOWN_ARROWS:
            below[room].add(other)
    floors = {}

    def floor(room, path):
        if room in path:
            sys.exit("floors: the rooms link in a circle: " + " -> ".join(path + [room]))
        if room not in floors:
            floors[room] = 1 + max((floor(o, path + [room]) for o in below[room]), default=-1)
        return floors[room]

    for room in rooms:
        floor(room, [])
    return floors


def library_floors(libraries):
    floors = {}

    def floor(name):
        if name not in floors:
            floors[name] = 1 + max((floor(o) for o in libraries[name][1] if o in libraries),
                                   default=-1)
        return floors[name]

    for name in libraries:
        floor(name)
    return floors


def print_table(libraries, arrows):
    rooms = derived_floors(libraries, arrows)
    floors = library_floors(libraries)
    print("| Floor | Rooms | Libraries (their own floor) |")
    print("|---|---|---|")
    for level in range(max(rooms.values()) + 1):
        here = sorted(r for r in rooms if rooms[r] == level)
        names = sorted((n for n in libraries if libraries[n][0] in here),
                       key=lambda n: (floors[n], n))
        listed = ", ".join(f"`{n.removeprefix('quorvex_')}` {floors[n]}" for n in names)
        print(f"| {level} | {', '.join(f'`{r}`' for r in here)} | {listed} |")


def page_floors(source_dir):
    """The rooms of the page's table of floors: rows '| N | `room`, ... | ...'."""
    floors = {}
    with open(os.path.join(source_dir, PAGE), encoding="utf-8") as page:
        for line in page:
            row = re.match(r"^\|\s*(\d+)\s*\|([^|]*)\|", line)
            if row:
                for room in re.findall(r"`([a-z0-9_]+)`", row.group(2)):
                    floors[room] = int(row.group(1))
    return floors


def owned_files(libraries, source_dir):
    """The files of each library: its sources and the headers of the same names."""
    files = {}
    for room, _, sources in libraries.values():
        for source in sources:
            stem, _ = os.path.splitext(source)
            for path in (source, stem + ".h"):
                if os.path.exists(os.path.join(source_dir, path)) and not SYSTEM_CODE.match(path):
                    files[path] = room
    return files


def check(libraries, arrows, source_dir):
    problems = []
    floors = page_floors(source_dir)
    rooms = {room for room, _, _ in libraries.values()}
    problems += [f"{PAGE}: the room {r} is not on the table of floors" for r in
                 sorted(rooms - floors.keys())]
    problems += [f"{PAGE}: the table names {r}, which the build has no library in" for r in
                 sorted(floors.keys() - rooms)]
    used = set()

    def allowed(room, other, header):
        for table in (KNOWN_ARROWS, NARROW_ARROWS):
            if header in table.get((room, other), ()):
                used.add((room, other, header))
                return True
        return False

    for (room, other), why in sorted(arrows.items()):
        if room in floors and other in floors and floors[other] >= floors[room]:
            if (room, other) not in KNOWN_ARROWS:
                problems.append(f"{room} (floor {floors[room]}) links {other} (floor "
                                f"{floors[other]}): {', '.join(sorted(why))}")
    for path, room in sorted(owned_files(libraries, source_dir).items()):
        with open(os.path.join(source_dir, path), encoding="utf-8", errors="replace") as f:
            text = f.read()
        for other, rest in INCLUDE.findall(text):
            header = f"{other}/{rest}"
            if other == room or other not in floors or room not in floors:
                continue
            if allowed(room, other, header):
                continue
            if (room, other) in NARROW_ARROWS:
                problems.append(f"{path}: includes {header}; {room} may take only "
                                f"{', '.join(NARROW_ARROWS[(room, other)])} from {other}")
            elif floors[other] >= floors[room]:
                problems.append(f"{path} (floor {floors[room]}) includes {header} (floor "
                                f"{floors[other]})")
    for table in (KNOWN_ARROWS, NARROW_ARROWS):
        for (room, other), headers in table.items():
            for header in headers:
                if (room, other, header) not in used:
                    problems.append(f"the known arrow {room} -> {header} is gone: take it off "
                                    f"cmake/floors.py and {PAGE}")
    return problems


def main():
    graph, source_dir = sys.argv[1], sys.argv[2]
    libraries = read_graph(graph, source_dir)
    arrows = room_arrows(libraries)
    if sys.argv[3:] == ["--table"]:
        print_table(libraries, arrows)
        return 0
    problems = check(libraries, arrows, source_dir)
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
