#!/usr/bin/env python3
"""The floors of ARCHITECTURE.md against the build and the sources.

Usage: floors.py SOURCE_DIR GRAPH...          checks, prints what breaks the floors, exits 1 if any
       floors.py SOURCE_DIR GRAPH... --table  prints the floors the build has, for the page

Each GRAPH is a tree's library-graph.txt (cmake/floors.cmake): every library of the tree, its
folder, the libraries it links and its sources. The graphs of several trees are read as one, a
library linking what it links in any of them, so that what only one system builds is held too.
A room is a folder under src/ (or testsupport/); its floor is one above the highest room it links
or includes. Every file of a room is read, in its subfolders too, but its tests'; so is any other
file a library is made of. The page's table of floors must hold every room, every arrow between
rooms, a link or an #include, must point to a lower floor of the page, and only the platform
includes the platform's implementations.
"""
import argparse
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

# Quoted or in angle brackets: src/ is on the include path either way.
INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([a-z0-9_]+)/([^">]+)[">]', re.M)
CODE = (".cc", ".h")
# A room's tests stand above every floor (they use testsupport and the fakes): their files are
# named *_test.cc, *_test.h or *_test_<what>.cc/.h, or lie in a testdata/ folder.
TEST_FILE = re.compile(r"(^|/)testdata/|_test(_[a-z0-9_]+)?\.(cc|h)$")
# The system's own code: what the platform implements for each system, behind the interface of
# src/platform/<facility>.h, which is all that the rooms above may include.
SYSTEM_CODE = ("linux", "windows")


def room_of(path):
    parts = path.split("/")
    return parts[1] if parts[0] == "src" and len(parts) > 2 else parts[0]


def room_folder(room):
    return room if room == "testsupport" else f"src/{room}"


def read_graphs(graphs, source_dir):
    """name -> (room, linked libraries, sources), over every tree's graph."""
    libraries = {}

    def relative(path):
        return os.path.relpath(path, source_dir) if os.path.isabs(path) else path

    for graph in graphs:
        with open(graph, encoding="utf-8") as lines:
            for line in lines:
                name, folder, linked, sources = line.rstrip("\n").split("\t")
                # The top of the checkout makes only the wrapper of a third party's headers (the
                # WebView2 SDK), which is no room.
                if relative(folder) in ("", "."):
                    continue
                room, links, files = libraries.setdefault(
                    name, (room_of(relative(folder) + "/x"), set(), set()))
                links.update(l for l in linked.split(";") if l)
                files.update(relative(s) for s in sources.split(";") if s)
    return libraries


def link_arrows(libraries):
    """(from room, to room) -> the libraries that make the arrow."""
    arrows = collections.defaultdict(set)
    for name, (room, linked, _) in libraries.items():
        for other in linked:
            if other in libraries and libraries[other][0] != room:
                arrows[(room, libraries[other][0])].add(f"{name} links {other}")
    return arrows


def room_files(libraries, source_dir):
    """Every file that is not a test's, of each room's folder and each library's sources, with
    its room."""
    files = {}
    for room in sorted({room for room, _, _ in libraries.values()}):
        for folder, subfolders, names in os.walk(os.path.join(source_dir, room_folder(room))):
            subfolders.sort()
            for name in sorted(names):
                if name.endswith(CODE):
                    files[os.path.relpath(os.path.join(folder, name), source_dir)] = room
    for room, _, sources in libraries.values():
        for source in sources:
            stem, _ = os.path.splitext(source)
            for path in (source, stem + ".h"):
                if path.endswith(CODE) and os.path.exists(os.path.join(source_dir, path)):
                    files.setdefault(path, room)
    return {path: room for path, room in files.items() if not TEST_FILE.search(path)}


def includes(files, source_dir):
    """(file, room, included room, header) for every include of a room's header."""
    found = []
    for path, room in sorted(files.items()):
        with open(os.path.join(source_dir, path), encoding="utf-8", errors="replace") as f:
            text = f.read()
        for other, rest in INCLUDE.findall(text):
            found.append((path, room, other, f"{other}/{rest}"))
    return found


def derived_floors(rooms, arrows):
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

    for room in sorted(rooms):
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


def print_table(libraries, source_dir):
    rooms = {room for room, _, _ in libraries.values()}
    arrows = set(link_arrows(libraries))
    arrows |= {(room, other) for _, room, other, _ in
               includes(room_files(libraries, source_dir), source_dir)
               if other in rooms and other != room}
    floors = derived_floors(rooms, arrows)
    own = library_floors(libraries)
    print("| Floor | Rooms | Libraries (their own floor) |")
    print("|---|---|---|")
    for level in range(max(floors.values()) + 1):
        here = sorted(r for r in floors if floors[r] == level)
        names = sorted((n for n in libraries if libraries[n][0] in here), key=lambda n: (own[n], n))
        listed = ", ".join(f"`{n.removeprefix('quorvex_')}` {own[n]}" for n in names)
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


def problems(source_dir, graphs):
    """What breaks the floors, one line each."""
    libraries = read_graphs(graphs, source_dir)
    found = []
    floors = page_floors(source_dir)
    rooms = {room for room, _, _ in libraries.values()}
    found += [f"{PAGE}: the room {r} is not on the table of floors" for r in
              sorted(rooms - floors.keys())]
    found += [f"{PAGE}: the table names {r}, which the build has no library in" for r in
              sorted(floors.keys() - rooms)]
    used = set()

    def allowed(room, other, header):
        for table in (KNOWN_ARROWS, NARROW_ARROWS):
            if header in table.get((room, other), ()):
                used.add((room, other, header))
                return True
        return False

    for (room, other), why in sorted(link_arrows(libraries).items()):
        if room in floors and other in floors and floors[other] >= floors[room]:
            if (room, other) not in KNOWN_ARROWS:
                found.append(f"{room} (floor {floors[room]}) links {other} (floor "
                             f"{floors[other]}): {', '.join(sorted(why))}")
    for path, room, other, header in includes(room_files(libraries, source_dir), source_dir):
        if other == "platform" and room != "platform" and header.split("/")[1] in SYSTEM_CODE:
            found.append(f"{path}: includes {header}, the platform's own code; only the platform "
                         f"knows the system, the rooms above take its interface")
        if other == room or other not in floors or room not in floors:
            continue
        if allowed(room, other, header):
            continue
        if (room, other) in NARROW_ARROWS:
            found.append(f"{path}: includes {header}; {room} may take only "
                         f"{', '.join(NARROW_ARROWS[(room, other)])} from {other}")
        elif floors[other] >= floors[room]:
            found.append(f"{path} (floor {floors[room]}) includes {header} (floor "
                         f"{floors[other]})")
    for table in (KNOWN_ARROWS, NARROW_ARROWS):
        for (room, other), headers in table.items():
            for header in headers:
                if (room, other, header) not in used:
                    found.append(f"the known arrow {room} -> {header} is gone: take it off "
                                 f"cmake/floors.py and {PAGE}")
    return found


def main():
    parser = argparse.ArgumentParser(description="The floors of ARCHITECTURE.md.")
    parser.add_argument("source_dir")
    parser.add_argument("graphs", nargs="+")
    parser.add_argument("--table", action="store_true", help="print the page's table of floors")
    args = parser.parse_args()
    if args.table:
        print_table(read_graphs(args.graphs, args.source_dir), args.source_dir)
        return 0
    found = problems(args.source_dir, args.graphs)
    for problem in found:
        print(problem)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
