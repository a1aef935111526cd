#!/usr/bin/env python3
"""The layer check itself: each wrong direction is caught, each allowed one passes."""
import pathlib
import sys
import tempfile
import unittest

sys.path.insert(0, str(pathlib.Path(__file__).parent))
import check_includes  # noqa: E402


class LayerRule(unittest.TestCase):
    CASES = [
        # (file, include, allowed)
        ("data/A.cpp", "data/B.h", True),
        ("data/A.cpp", "viewer/core/B.h", False),
        ("data/A.cpp", "ui/Dialogs.h", False),
        ("worklist/core/A.cpp", "ui/Dialogs.h", False),
        ("dictation/core/A.cpp", "viewer/core/B.h", False),
        ("viewer/core/A.cpp", "worklist/core/B.h", False),
        ("report/core/A.cpp", "viewer/core/B.h", True),
        ("report/core/A.cpp", "dictation/core/B.h", True),
        ("report/core/A.cpp", "media/core/B.h", False),
        ("media/core/A.cpp", "report/core/B.h", True),
        ("media/core/A.cpp", "viewer/core/B.h", True),  # through the report core
        ("media/core/A.cpp", "worklist/core/B.h", False),
        ("viewer/gui/A.cpp", "worklist/core/B.h", True),
        ("viewer/gui/A.cpp", "worklist/gui/B.h", False),
        ("report/gui/A.cpp", "viewer/gui/B.h", False),
        ("viewer/core/A.cpp", "viewer/gui/B.h", False),
        ("app/A.cpp", "viewer/gui/B.h", True),
        ("viewer/A.cpp", "data/B.h", False),  # outside core/ and gui/
    ]

    def test_cases(self):
        for rel, include, allowed in self.CASES:
            with self.subTest(file=rel, include=include), tempfile.TemporaryDirectory() as tmp:
                path = pathlib.Path(tmp) / rel
                path.parent.mkdir(parents=True)
                path.write_text(f'#include "{include}"\n')
                faults = check_includes.check(pathlib.Path(tmp))
                self.assertEqual(not faults, allowed, faults)


if __name__ == "__main__":
    unittest.main()
