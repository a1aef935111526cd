#!/usr/bin/env python3
"""Fails when a file under src/ includes a header of a layer it may not use.

The layers, bottom up: data; per subsystem a core without widgets; ui and the window libraries;
app. A core sees data and the cores listed for it (and what those see); a window library sees
every core, ui and data, never another window library. Keep this table in step with
src/CMakeLists.txt: the build links what this table allows, no more.
"""
import pathlib
import re
import sys

CORES = ["worklist", "viewer", "dictation", "report", "media"]

# Direct uses of each core besides data.
CORE_USES = {
    "worklist": [],
    "viewer": [],
    "dictation": [],
    "report": ["viewer", "dictation"],
    "media": ["report"],
}


def core_closure(sub):
    seen, todo = set(), [sub]
    while todo:
        s = todo.pop()
        if s in seen:
            continue
        seen.add(s)
        todo.extend(CORE_USES[s])
    return {f"{s}/core" for s in seen}


def allowed_for(layer):
    if layer == "data":
        return {"data"}
    if layer == "ui":
        return {"ui"}
    if layer.endswith("/core"):
        return {"data"} | core_closure(layer.split("/")[0])
    if layer.endswith("/gui"):
        return {"data", "ui", layer} | {f"{s}/core" for s in CORES}
    if layer in ("app", "main"):
        return None  # the top sees everything
    raise ValueError(layer)


def layer_of(rel):
    """The layer of a path relative to src/, or None for a path outside every layer."""
    parts = rel.split("/")
    if len(parts) == 1:
        return "main"
    if parts[0] in ("data", "ui", "app"):
        return parts[0]
    if parts[0] in CORES and len(parts) > 2 and parts[1] in ("core", "gui"):
        return f"{parts[0]}/{parts[1]}"
    return None


INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def check(src):
    faults = []
    for path in sorted(src.rglob("*")):
        if path.suffix not in (".h", ".cpp") or not path.is_file():
            continue
        rel = path.relative_to(src).as_posix()
        layer = layer_of(rel)
        if layer is None:
            faults.append(f"{rel}: not inside a layer folder (data, ui, app, <subsystem>/core, <subsystem>/gui)")
            continue
        allowed = allowed_for(layer)
        text = path.read_text(encoding="utf-8", errors="replace")
        for m in INCLUDE.finditer(text):
            target = layer_of(m.group(1))
            if target is None:
                faults.append(f"{rel}: includes \"{m.group(1)}\", which names no layer")
            elif allowed is not None and target not in allowed:
                faults.append(f"{rel} ({layer}) may not include \"{m.group(1)}\" ({target})")
    return faults


def main():
    src = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).parents[2] / "src")
    faults = check(src)
    for f in faults:
        print(f)
    print(f"{len(faults)} include(s) against the layer rule" if faults else "layers: all includes point down")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
