#!/usr/bin/env python3
"""Checks that the libraries of src/ include only what they link.

Each folder of src/ is one library (klio_<folder>) whose CMakeLists.txt names
the libraries it links. The folders are layered in the order of the list in
src/CMakeLists.txt: a library links only libraries before it. This check fails,
naming the file and the include, when

  - a library's CMakeLists.txt links a klio library that does not come before
    it in that order (or one that does not exist); the libraries outside that
    list (the plotting layer) serve the front ends and no core library links them;
  - a source of a library includes a header of another library of src/ that it
    does not link itself (a library reached only through another one's links
    does not count: every library names what it uses);
  - a source includes simdjson, PCRE2 or Qt without its library linking them.

Run from anywhere: scripts/check-layering.py [ROOT] (default: the tree this
script belongs to). Exit status 0 when every include is allowed, 1 otherwise.
"""

import pathlib
import re
import sys

# Headers of outside libraries and the CMake targets that provide them.
OUTSIDE = [
    (re.compile(r"^simdjson"), "simdjson::simdjson", re.compile(r"^simdjson::")),
    (re.compile(r"^pcre2"), "PCRE2", re.compile(r"^PkgConfig::PCRE2$")),
    (re.compile(r"^Q[A-Za-z]"), "Qt", re.compile(r"^Qt6::")),
]
# Headers generated into the build tree, visible to every library.
GENERATED = {"klio"}

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.MULTILINE)


def layer_order(src):
    text = (src / "CMakeLists.txt").read_text()
    match = re.search(r"foreach\s*\(\s*dir\s+([^)]*)\)", text)
    if not match:
        sys.exit(f"{src / 'CMakeLists.txt'}: no foreach(dir ...) list of the libraries")
    return match.group(1).split()


def links_of(cmake_file):
    """The targets a folder's CMakeLists.txt links."""
    text = re.sub(r"#[^\n]*", "", cmake_file.read_text())
    links = []
    for call in re.finditer(r"(klio_folder_library|target_link_libraries)\s*\(([^)]*)\)", text, re.S):
        words = call.group(2).split()
        if call.group(1) == "klio_folder_library":
            words = words[1:]
        else:
            words = [w for w in words[1:] if w not in ("PUBLIC", "PRIVATE", "INTERFACE")]
        links += words
    return links


def main():
    root = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parent.parent
    src = root / "src"
    order = layer_order(src)
    folders = sorted(p.name for p in src.iterdir() if (p / "CMakeLists.txt").is_file())
    faults = []

    for folder in folders:
        cmake_file = src / folder / "CMakeLists.txt"
        links = links_of(cmake_file)
        linked = set()
        for link in links:
            if link == "klio_core":  # the front-end libraries link every core library
                linked.update(order)
                continue
            if not link.startswith("klio_"):
                continue
            dep = link[len("klio_"):]
            if dep not in order and dep not in folders:
                faults.append(f"{cmake_file.relative_to(root)}: links {link}, which is no library of src/")
            elif dep not in order:
                # A library outside the core list (the plotting layer) serves the front ends only.
                if folder in order:
                    faults.append(f"{cmake_file.relative_to(root)}: links {link}, which is outside the core "
                                  f"libraries of src/CMakeLists.txt")
            elif folder in order and order.index(dep) >= order.index(folder):
                faults.append(f"{cmake_file.relative_to(root)}: links {link}, which does not come before "
                              f"klio_{folder} in the list of src/CMakeLists.txt")
            linked.add(dep)
        linked.add(folder)

        for source in sorted((src / folder).rglob("*")):
            if source.suffix not in (".h", ".cpp"):
                continue
            for bracket, header in INCLUDE.findall(source.read_text(errors="replace")):
                closing = ">" if bracket == "<" else '"'
                where = f"{source.relative_to(root)}: #include {bracket}{header}{closing}"
                top = header.split("/")[0]
                if bracket == '"' and "/" in header and top not in GENERATED:
                    if top not in folders:
                        continue  # not a header of a library of src/
                    if top not in linked:
                        faults.append(f"{where}: klio_{folder} does not link klio_{top}")
                    continue
                for pattern, name, target in OUTSIDE:
                    if pattern.match(header) and not any(target.match(link) for link in links):
                        faults.append(f"{where}: klio_{folder} does not link {name}")

    for fault in faults:
        print(fault, file=sys.stderr)
    if faults:
        print(f"Layering check failed: {len(faults)} include(s) or link(s) break the layers of src/", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
