#!/usr/bin/env python3
"""The include-rule check on small planted trees: a sound tree passes, and
each kind of violation is found where it was planted."""
import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "check_layers.py")

CMAKE = """
kzr_subsystem(kzr_platform platform LINKS Qt6::Core)
kzr_subsystem(kzr_core core LINKS kzr_platform)
kzr_subsystem(kzr_layout_objects layout/objects LINKS kzr_core)
kzr_subsystem(kzr_layout_document layout/document LINKS kzr_layout_objects)
kzr_subsystem(kzr_render render LINKS kzr_core)
kzr_subsystem(kzr_shell shell LINKS kzr_layout_document kzr_render)
"""

SOUND = {
    "platform/file.h": "#include <unistd.h>\n#include <QString>\n",
    "core/a.h": '#include "platform/file.h"\n#include <vector>\n',
    "layout/objects/rail.h": '#include "core/a.h"\n',
    "layout/document/doc.h": '#include "layout/objects/rail.h"\n#include "platform/file.h"\n',
    "render/device.h": '#include "core/a.h"\n#include <immintrin.h>\n',
    "shell/window.cpp": '#include "layout/document/doc.h"\n#include "render/device.h"\n',
    "tests/support/home.h": "#include <sys/stat.h>\n",
    "tests/core/a_test.cpp": '#include "core/a.h"\n#include "support/home.h"\n#include <unistd.h>\n',
    "tests/platform/file_test.cpp": '#include "platform/file.h"\n#include <QTest>\n',
    "tests/shell/window_test.cpp": '#include "shell/window.cpp"\n#include <QTest>\n',
    "bench/lines.cpp": '#include "render/device.h"\n#include <GL/glcorearb.h>\n',
    "app/main.cpp": '#include "shell/window.h"\n',
}


def run(tree):
    with tempfile.TemporaryDirectory() as root:
        with open(os.path.join(root, "CMakeLists.txt"), "w") as f:
            f.write(CMAKE)
        for path, text in tree.items():
            full = os.path.join(root, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "w") as f:
                f.write(text)
        p = subprocess.run([sys.executable, SCRIPT, root], capture_output=True, text=True)
        return p.returncode, p.stdout


class CheckLayers(unittest.TestCase):
    def test_sound_tree_passes(self):
        rc, out = run(SOUND)
        self.assertEqual(rc, 0, out)

    def test_each_planted_violation_is_found(self):
        cases = [
            # (file, text, what the report must say)
            ("core/b.cpp", '#include "layout/objects/rail.h"\n', "core/b.cpp:1: #include \"layout/objects/rail.h\": includes layout/objects/"),
            ("layout/objects/c.cpp", '#include "layout/document/doc.h"\n', "includes layout/document/"),
            ("render/d.cpp", '#include "layout/objects/rail.h"\n', "includes layout/objects/"),
            ("platform/e.cpp", '#include "core/a.h"\n', "includes core/"),
            ("tests/core/f_test.cpp", '#include "shell/window.cpp"\n', "includes shell/"),
            ("core/g.cpp", "#include <QWidget>\n", "toolkit header outside platform/"),
            ("render/h.cpp", "#include <GL/gl.h>\n", "toolkit header outside platform/"),
            ("layout/document/i.cpp", "#include <sys/stat.h>\n", "POSIX header outside platform/"),
            ("shell/j.cpp", "  #  include <unistd.h>\n", "POSIX header outside platform/"),
            ("tests/core/k_test.cpp", "#include <EGL/egl.h>\n", "toolkit header outside platform/"),
            ("app/l.cpp", "#include <dlfcn.h>\n", "POSIX header outside platform/"),
        ]
        for path, text, expected in cases:
            with self.subTest(path=path):
                tree = dict(SOUND)
                tree[path] = text
                rc, out = run(tree)
                self.assertEqual(rc, 1, out)
                self.assertIn(path + ":1:", out)
                self.assertIn(expected, out)
                self.assertEqual(len([l for l in out.splitlines() if l.startswith(path)]), 1, out)


if __name__ == "__main__":
    unittest.main()
