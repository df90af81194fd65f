#!/usr/bin/env python3
"""check-layers: no source file includes a header of a layer above its own.

The game's layers, lowest first, are the ones the comment at the top of CMakeLists.txt lists
("base <- platform <- ... <- shell"); each may include its own folder and the folders below it.
The tournament server (server/) is a program of its own and may include only server/ and base/.
Platform libraries (SDL, libcurl, SQLite) are included by platform/ alone.

Also checks that the folders' include graph has no loop (two top-level folders that include
each other, directly or through others), and that CMake's target links agree with the table
(a layer's library links only libraries of the layers below it).

Prints one line per offence, "file:line: message", and exits 1 when there is any; run from
anywhere: `python3 tools/check-layers.py`.
"""

import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent

# The folders outside the game's layer order, and what each may include besides itself.
SEPARATE = {"server": ["base"]}

# The headers of the platform libraries that only platform/ may include (the server has its own).
PLATFORM_LIBRARY = re.compile(r"#\s*include\s*<(SDL[^>]*|curl/[^>]*|sqlite3\.h)>")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
# A project header named with angle brackets would slip past the quoted form.
ANGLED = re.compile(r"^\s*#\s*include\s*<(\w+)/[^>]*>")
LAYER_LINE = re.compile(r"^#\s+(\w+(?:\s*<-\s*\w+)+)")
LINK = re.compile(r"target_link_libraries\(\s*qo_(\w+)\s+([^)]*)\)", re.S)


def layer_order(cmake_text):
    """The layers from the comment at the top of CMakeLists.txt, lowest first."""
    for line in cmake_text.splitlines():
        match = LAYER_LINE.match(line)
        if match:
            return [name.strip() for name in match.group(1).split("<-")]
    return None


def allowed_folders(order):
    """For every checked folder, the folders it may include."""
    allowed = {name: set(order[: index + 1]) for index, name in enumerate(order)}
    for folder, others in SEPARATE.items():
        allowed[folder] = {folder, *others}
    return allowed


def source_files(folder):
    for path in sorted((ROOT / folder).rglob("*")):
        if path.suffix in (".cpp", ".h") and path.is_file():
            yield path


def find_loop(graph):
    """A loop of folders in the include graph (as a list that starts and ends on one folder), or None."""
    state = {}
    stack = []

    def visit(node):
        state[node] = "open"
        stack.append(node)
        for target in sorted(graph.get(node, ())):
            if state.get(target) == "open":
                return stack[stack.index(target):] + [target]
            if target not in state:
                loop = visit(target)
                if loop:
                    return loop
        stack.pop()
        state[node] = "done"
        return None

    for node in sorted(graph):
        if node not in state:
            loop = visit(node)
            if loop:
                return loop
    return None


def check_links(cmake_text, order, problems):
    """A layer's library may link only the libraries of the layers below it."""
    rank = {name: index for index, name in enumerate(order)}
    for match in LINK.finditer(cmake_text):
        layer = match.group(1)
        if layer not in rank:
            continue
        for target in re.findall(r"\bqo_(\w+)", match.group(2)):
            if target in rank and rank[target] >= rank[layer]:
                line = cmake_text.count("\n", 0, match.start()) + 1
                problems.append(f"CMakeLists.txt:{line}: qo_{layer} links qo_{target}, a layer not below it")


def main():
    cmake_text = (ROOT / "CMakeLists.txt").read_text(encoding="utf-8")
    order = layer_order(cmake_text)
    if not order:
        print("CMakeLists.txt: no layer line (\"#   base <- platform <- ...\") at the top", file=sys.stderr)
        return 1
    allowed = allowed_folders(order)
    problems = []
    for folder in allowed:
        if not (ROOT / folder).is_dir():
            problems.append(f"CMakeLists.txt: the layer {folder}/ has no folder")

    graph = {}
    for folder in allowed:
        for path in source_files(folder):
            relative = path.relative_to(ROOT)
            lines = path.read_text(encoding="utf-8", errors="replace").splitlines()
            for number, text in enumerate(lines, start=1):
                if folder != "platform" and PLATFORM_LIBRARY.search(text) and folder not in SEPARATE:
                    problems.append(f"{relative}:{number}: {text.strip()} (platform libraries belong to platform/)")
                match = INCLUDE.match(text)
                if match:
                    target = match.group(1).split("/", 1)[0] if "/" in match.group(1) else folder
                else:
                    match = ANGLED.match(text)
                    if not match or match.group(1) not in allowed:
                        continue
                    target = match.group(1)
                if target != folder:
                    graph.setdefault(folder, set()).add(target)
                if target not in allowed[folder]:
                    problems.append(
                        f"{relative}:{number}: {text.strip()} ({folder}/ may include only "
                        f"{', '.join(sorted(allowed[folder]))})")

    loop = find_loop(graph)
    if loop:
        problems.append("include loop between folders: " + " -> ".join(loop))
    check_links(cmake_text, order, problems)

    for problem in problems:
        print(problem)
    if problems:
        print(f"check-layers: {len(problems)} problem(s); layers, lowest first: {' <- '.join(order)}",
              file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
