#!/usr/bin/env python3
"""The layer check itself: each wrong direction is caught, each allowed one passes."""
import json
import pathlib
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, str(pathlib.Path(__file__).parent))
import check_includes  # noqa: E402

CHECKER = pathlib.Path(__file__).parent / "check_includes.py"


def lib(name, d, public=(), private=()):
    return {"name": name, "dir": d, "public": list(public), "private": list(private)}


# The shape of src/CMakeLists.txt: the report core uses data only, the media core the report core.
LIBS = [
    lib("data", "data", ["Qt6::Core", "Qt6::Gui"]),
    lib("ui", "ui", ["Qt6::Widgets"]),
    lib("worklist_core", "worklist/core", ["data"]),
    lib("viewer_core", "viewer/core", ["data"]),
    lib("dictation_core", "dictation/core", ["data", "Qt6::Multimedia"]),
    lib("report_core", "report/core", ["data"]),
    lib("media_core", "media/core", ["data", "report_core"]),
    lib("worklist_gui", "worklist/gui", ["worklist_core", "ui"]),
    lib("viewer_gui", "viewer/gui", ["viewer_core", "ui"], ["worklist_core", "report_core"]),
    lib("report_gui", "report/gui", ["report_core", "dictation_core", "ui", "Qt6::PrintSupport"]),
    lib("app", "app", ["data", "ui"], ["worklist_gui", "viewer_gui", "report_gui"]),
]

# A stand-in for Qt's QtWidgets header folder.
WIDGET_HEADERS = frozenset({"QWidget", "qwidget.h", "QDialog", "QMessageBox"})


def tree(tmp, files, libs=LIBS):
    """A source folder with the given files, and one header in every library's folder (used by every
    library that links it, so no link goes unused unless a case says so)."""
    src = pathlib.Path(tmp) / "src"
    headers = {f'{entry["dir"]}/H.h': "" for entry in libs}
    for entry in libs:
        uses = [e for e in libs if e["name"] in entry["public"] + entry["private"]]
        headers[f'{entry["dir"]}/Uses.cpp'] = "".join(f'#include "{e["dir"]}/H.h"\n' for e in uses)
    for rel, text in {**headers, **files}.items():
        path = src / rel
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(text)
    record = [{**e, "root": str(src), "includes": str(src)} for e in libs]
    return src, {e["name"]: check_includes.Library(e) for e in record}, record


class LayerRule(unittest.TestCase):
    CASES = [
        # (file, include, allowed)
        ("data/A.cpp", "data/H.h", True),
        ("data/A.cpp", "viewer/core/H.h", False),
        ("data/A.cpp", "ui/H.h", False),
        ("worklist/core/A.cpp", "ui/H.h", False),
        ("dictation/core/A.cpp", "viewer/core/H.h", False),
        ("viewer/core/A.cpp", "worklist/core/H.h", False),
        ("report/core/A.cpp", "viewer/core/H.h", False),  # not linked
        ("report/core/A.cpp", "dictation/core/H.h", False),
        ("report/core/A.cpp", "media/core/H.h", False),
        ("media/core/A.cpp", "report/core/H.h", True),
        ("media/core/A.cpp", "data/H.h", True),  # passed on by the report core
        ("media/core/A.cpp", "worklist/core/H.h", False),
        ("viewer/gui/A.cpp", "worklist/core/H.h", True),  # a private link
        ("viewer/gui/A.cpp", "media/core/H.h", False),  # a core it does not link
        ("viewer/gui/A.cpp", "worklist/gui/H.h", False),
        ("report/gui/A.cpp", "viewer/gui/H.h", False),
        ("report/gui/A.cpp", "dictation/core/H.h", True),
        ("viewer/core/A.cpp", "viewer/gui/H.h", False),
        ("app/A.cpp", "viewer/gui/H.h", True),
        ("app/A.cpp", "viewer/core/H.h", True),  # passed on PUBLIC by the viewer window library
        ("app/A.cpp", "media/core/H.h", False),  # linked by nothing app links
        ("viewer/A.cpp", "data/H.h", False),  # outside core/ and gui/
        ("viewer/core/A.cpp", "H.h", False),  # its own folder: names no library
        ("viewer/core/A.cpp", "data/Missing.h", False),
        # Angle brackets: no widget header and no printing header in data or a core.
        ("viewer/core/A.cpp", "<QWidget>", False),
        ("data/A.cpp", "<qwidget.h>", False),
        ("report/core/A.cpp", "<QtWidgets/QDialog>", False),
        ("report/core/A.cpp", "<QtWidgets>", False),
        ("report/core/A.cpp", "<QPrintDialog>", False),
        ("report/core/A.cpp", "<QtPrintSupport/QPrintPreviewDialog>", False),
        ("report/core/A.cpp", "<qpagesetupdialog.h>", False),
        ("report/core/A.cpp", "<QPrinter>", False),
        ("report/core/A.cpp", "<QtPrintSupport/QPrinterInfo>", False),
        ("report/core/A.cpp", "<qprinter.h>", False),
        ("report/core/A.cpp", "<QPdfWriter>", True),
        ("report/gui/A.cpp", "<QPrinter>", True),
        ("report/core/A.cpp", "<QPainter>", True),
        ("viewer/gui/A.cpp", "<QWidget>", True),
    ]

    def test_cases(self):
        for rel, include, allowed in self.CASES:
            line = f"#include {include}\n" if include.startswith("<") else f'#include "{include}"\n'
            with self.subTest(file=rel, include=include), tempfile.TemporaryDirectory() as tmp:
                src, libs, _ = tree(tmp, {rel: line})
                faults = check_includes.check(src, libs, WIDGET_HEADERS)
                self.assertEqual(not faults, allowed, faults)
                if not allowed:
                    self.assertIn(rel, "\n".join(faults))

    def test_the_tree_as_declared_passes(self):
        with tempfile.TemporaryDirectory() as tmp:
            src, libs, _ = tree(tmp, {})
            self.assertEqual(check_includes.check(src, libs, WIDGET_HEADERS), [])

    LINK_CASES = [
        # (library, an added link, the rule the fault names)
        ("report_core", "ui", "a core never uses widgets"),
        ("worklist_core", "worklist_gui", "a core never uses widgets or a window library"),
        ("viewer_core", "Qt6::Widgets", "a core uses no widgets"),
        ("report_core", "Qt6::PrintSupport", "a core uses no widgets"),
        ("data", "Qt6::Widgets", "data uses no widgets"),
        ("data", "viewer_core", "data uses no other library"),
        ("report_gui", "viewer_gui", "a window library never uses another window library"),
        ("viewer_gui", "app", "nothing uses app"),
    ]

    def test_links_against_the_layers_fail(self):
        for name, link, rule in self.LINK_CASES:
            with self.subTest(library=name, link=link), tempfile.TemporaryDirectory() as tmp:
                libs = [dict(e, public=e["public"] + [link]) if e["name"] == name else e for e in LIBS]
                src, record, _ = tree(tmp, {}, libs)
                faults = "\n".join(check_includes.check(src, record, WIDGET_HEADERS))
                self.assertIn(name, faults)
                self.assertIn(rule, faults)

    def test_a_link_nothing_includes_fails(self):
        with tempfile.TemporaryDirectory() as tmp:
            libs = [dict(e, private=["viewer_core"]) if e["name"] == "report_core" else e for e in LIBS]
            src, record, _ = tree(tmp, {}, libs)
            (src / "report/core/Uses.cpp").write_text('#include "data/H.h"\n')
            faults = check_includes.check(src, record, WIDGET_HEADERS)
            self.assertEqual(len(faults), 1, faults)
            self.assertIn("report_core links viewer_core but includes none of its headers", faults[0])

    def test_a_library_with_an_include_folder_of_its_own_fails(self):
        with tempfile.TemporaryDirectory() as tmp:
            src, _, record = tree(tmp, {})
            record[5]["includes"] = f"{src};{src}/report"
            faults = check_includes.check(src, {e["name"]: check_includes.Library(e) for e in record})
            self.assertEqual(len(faults), 1, faults)
            self.assertIn("report_core", faults[0])

    def test_command_line_fails_naming_file_and_rule(self):
        with tempfile.TemporaryDirectory() as tmp:
            src, _, record = tree(tmp, {"report/core/Bad.cpp": '#include "report/gui/H.h"\n'})
            (pathlib.Path(tmp) / "layers.json").write_text(json.dumps(record))
            widgets = pathlib.Path(tmp) / "QtWidgets"
            widgets.mkdir()
            (widgets / "QWidget").write_text("")
            run = subprocess.run([sys.executable, CHECKER, "--record", pathlib.Path(tmp) / "layers.json",
                                  "--qt-widgets", widgets, src], capture_output=True, text=True)
            self.assertEqual(run.returncode, 1, run.stdout)
            self.assertIn("src/report/core/Bad.cpp", run.stdout)
            self.assertIn("a core never uses widgets or a window library", run.stdout)


if __name__ == "__main__":
    unittest.main()
