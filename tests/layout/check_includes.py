#!/usr/bin/env python3
"""Fails when the sources or the links under src/ break the layer rule.

The layers, bottom up: data; per subsystem a core without widgets; ui and the window libraries;
app. Who may use whom is read from the record the build writes (talma_layers.json: each library's
folder, its PUBLIC and PRIVATE links and its include folders, as talma_add_library declared them),
so src/CMakeLists.txt is the only table. This script checks that

- the links obey the layers: data and ui use no other library of ours, a core only data and other
  cores and never Qt Widgets or PrintSupport, a window library never another window library;
- a file includes only headers of its own library and of what that library links (directly, and
  what those pass on PUBLIC), the way the compiler would find them;
- data and the cores include no QtWidgets header and no PrintSupport header (Qt's printer library
  loads the widget library);
- every library is compiled against the one src folder, so "report/core/X.h" can only mean the
  report core's header, and every quoted include names a file there;
- every link to a library of ours is used by at least one include.
"""
import argparse
import json
import pathlib
import re
import sys

# The classes of PrintSupport. Its dialogs are widgets, and the library as a whole loads the widget
# library (the printer too), so data and the cores use none of it: QPdfWriter and QPageLayout are
# QtGui's.
PRINT_SUPPORT = {"QAbstractPrintDialog", "QPrintDialog", "QPrintPreviewDialog", "QPageSetupDialog",
                 "QPrintPreviewWidget", "QPrintEngine", "QPrinter", "QPrinterInfo"}
PRINT_SUPPORT_FILES = {d.lower() + ".h" for d in PRINT_SUPPORT}
WIDGET_LINKS = {"Qt6::Widgets", "Qt::Widgets", "Qt6::PrintSupport", "Qt::PrintSupport"}

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^">]+)[">]', re.M)


class Library:
    def __init__(self, entry):
        self.name = entry["name"]
        self.dir = entry["dir"].strip("/")
        self.root = entry.get("root", "")
        self.public = [x for x in entry.get("public", []) if x]
        self.private = [x for x in entry.get("private", []) if x]
        self.includes = [x for x in entry.get("includes", "").split(";") if x]
        self.layer = layer_of_dir(self.dir)


def layer_of_dir(d):
    parts = d.split("/")
    if len(parts) == 1 and parts[0] in ("data", "ui", "app"):
        return parts[0]
    if len(parts) == 2 and parts[1] in ("core", "gui"):
        return parts[1]
    return None


def load_record(path):
    return {e["name"]: Library(e) for e in json.loads(pathlib.Path(path).read_text(encoding="utf-8"))}


def owner_of(rel, libs):
    """The library whose folder holds the path (relative to src/), the deepest folder first."""
    best = None
    for lib in libs.values():
        if rel.startswith(lib.dir + "/") and (best is None or len(lib.dir) > len(best.dir)):
            best = lib
    return best


def reachable(lib, libs):
    """What a library may include: itself, its direct links and what those pass on PUBLIC."""
    seen = {lib.name}
    todo = [n for n in lib.public + lib.private if n in libs]
    while todo:
        n = todo.pop()
        if n in seen:
            continue
        seen.add(n)
        todo.extend(x for x in libs[n].public if x in libs)
    return seen


def rule_for(user, used):
    if user.layer in ("data", "ui"):
        return f"{user.dir} uses no other library of ours"
    if user.layer == "core" and used.layer in ("gui", "ui", "app"):
        return "a core never uses widgets or a window library"
    if user.layer == "gui" and used.layer == "gui":
        return "a window library never uses another window library"
    if used.layer == "app":
        return "nothing uses app"
    return f"a library uses only what it links in src/CMakeLists.txt ({user.name} does not link {used.name})"


def link_faults(libs):
    faults = []
    for lib in libs.values():
        where = f"src/CMakeLists.txt: {lib.name} ({lib.dir})"
        if lib.layer is None:
            faults.append(f"{where}: not a layer folder (data, ui, app, <subsystem>/core, <subsystem>/gui)")
            continue
        for n in lib.public + lib.private:
            used = libs.get(n)
            if used is None:
                if lib.layer in ("data", "core") and n in WIDGET_LINKS:
                    faults.append(f"{where} links {n}: {'data' if lib.layer == 'data' else 'a core'} uses no widgets")
                continue
            ok = {
                "data": False,
                "ui": False,
                "core": used.layer in ("data", "core"),
                "gui": used.layer in ("data", "core", "ui") or used is lib,
                "app": True,
            }[lib.layer]
            if not ok:
                faults.append(f"{where} links {used.name} ({used.dir}): {rule_for(lib, used)}")
        if lib.root and set(lib.includes) != {lib.root}:
            faults.append(f"{where}: include folders {lib.includes}, not the one source folder {lib.root} "
                          "every include path is written from")
    return faults


def widget_header(name, widget_names):
    """True for a QtWidgets or a PrintSupport header, in any spelling Qt accepts."""
    module, _, cls = name.rpartition("/")
    if name in ("QtWidgets", "QtPrintSupport") or module in ("QtWidgets", "QtPrintSupport"):
        return True
    if module == "" and (cls in PRINT_SUPPORT or cls in PRINT_SUPPORT_FILES):
        return True
    return module == "" and cls in widget_names


def widget_headers(folder):
    """The header names only QtWidgets has (a few lower-case files there forward to QtGui)."""
    folder = pathlib.Path(folder)
    names = {p.name for p in folder.iterdir()}
    for other in ("QtGui", "QtCore"):
        if (folder.parent / other).is_dir():
            names -= {p.name for p in (folder.parent / other).iterdir()}
    return frozenset(names)


def check(src, libs, widget_names=frozenset()):
    src = pathlib.Path(src)
    faults = link_faults(libs)
    used_links = {n: set() for n in libs}
    for path in sorted(src.rglob("*")):
        if path.suffix not in (".h", ".cpp") or not path.is_file():
            continue
        rel = path.relative_to(src).as_posix()
        if "/" not in rel:
            continue  # the program's own main sees everything
        lib = owner_of(rel, libs)
        if lib is None:
            faults.append(f"src/{rel}: in no library's folder (data, ui, app, <subsystem>/core, <subsystem>/gui)")
            continue
        allowed = reachable(lib, libs)
        text = path.read_text(encoding="utf-8", errors="replace")
        for m in INCLUDE.finditer(text):
            kind, name = m.group(1), m.group(2)
            if kind == "<":
                if lib.layer in ("data", "core") and widget_header(name, widget_names):
                    what = "a core" if lib.layer == "core" else "data"
                    faults.append(f"src/{rel} ({lib.name}) includes <{name}>: {what} uses no widgets "
                                  "(no QtWidgets header, no PrintSupport header)")
                continue
            if (path.parent / name).is_file() and path.parent != src:
                faults.append(f"src/{rel} includes \"{name}\" from its own folder: write include paths "
                              "from the source folder, so each names one library")
                continue
            if not (src / name).is_file():
                faults.append(f"src/{rel} includes \"{name}\", which is no file of the source folder")
                continue
            target = owner_of(name, libs)
            if target is None:
                faults.append(f"src/{rel} includes \"{name}\", which belongs to no library")
            elif target.name not in allowed:
                faults.append(f"src/{rel} ({lib.name}) may not include \"{name}\" ({target.name}): "
                              f"{rule_for(lib, target)}")
            else:
                used_links[lib.name].add(target.name)
    present = {owner_of(p.relative_to(src).as_posix(), libs) for p in src.rglob("*") if p.suffix in (".h", ".cpp")}
    for lib in libs.values():
        if lib not in present:
            continue
        for n in lib.public + lib.private:
            if n in libs and n != lib.name and n not in used_links[lib.name]:
                faults.append(f"src/CMakeLists.txt: {lib.name} links {n} but includes none of its headers: "
                              "drop the link")
    return faults


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--record", required=True, help="talma_layers.json from the build folder")
    ap.add_argument("--qt-widgets", default="", help="the folder of Qt's QtWidgets headers")
    ap.add_argument("src", help="the source folder (src/)")
    args = ap.parse_args(argv)
    widget_names = frozenset()
    if args.qt_widgets:
        widget_names = widget_headers(args.qt_widgets)
        if not widget_names:
            print(f"no QtWidgets headers in {args.qt_widgets}")
            return 1
    faults = check(args.src, load_record(args.record), widget_names)
    for f in faults:
        print(f)
    print(f"{len(faults)} fault(s) against the layer rule" if faults else "layers: all includes point down")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
