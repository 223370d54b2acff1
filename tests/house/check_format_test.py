#!/usr/bin/env python3
"""The format scripts on a small planted tree: a file written in the house
style passes the check, a planted badly formatted file fails it by name, and
scripts/format.sh mends it."""
import os
import shutil
import subprocess
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.normpath(os.path.join(HERE, "..", ".."))
CHECK = os.path.join(REPO, "scripts", "check-format.sh")
FORMAT = os.path.join(REPO, "scripts", "format.sh")

SOUND = """#pragma once
// A class in the house style.
#include <cstdint>

namespace kzr {

class CSample {
public:
    int GetCount() const { return m_count; }
    void Add(int value);

private:
    int m_count = 0;
};

inline void CSample::Add(int value)
{
    if (value > 0)
        m_count += value;
    switch (value) {
    case 0:
        break;
    default:
        ++m_count;
    }
}

} // namespace kzr
"""

BAD = """int  Twice( int x ){
  return x*2; }
"""


def run(script, root):
    return subprocess.run(["bash", script, root], capture_output=True, text=True)


@unittest.skipUnless(shutil.which("clang-format"), "clang-format is not installed")
class CheckFormat(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp()
        shutil.copy(os.path.join(REPO, ".clang-format"), self.root)
        os.makedirs(os.path.join(self.root, "core"))
        with open(os.path.join(self.root, "core", "sample.h"), "w") as f:
            f.write(SOUND)

    def tearDown(self):
        shutil.rmtree(self.root)

    def test_house_style_passes(self):
        p = run(CHECK, self.root)
        self.assertEqual(p.returncode, 0, p.stdout + p.stderr)

    def test_planted_violation_fails_by_name_and_format_mends_it(self):
        with open(os.path.join(self.root, "core", "bad.cpp"), "w") as f:
            f.write(BAD)
        p = run(CHECK, self.root)
        self.assertEqual(p.returncode, 1, p.stdout + p.stderr)
        self.assertIn("not formatted: core/bad.cpp", p.stdout)
        self.assertNotIn("sample.h", p.stdout)
        p = run(FORMAT, self.root)
        self.assertEqual(p.returncode, 0, p.stdout + p.stderr)
        p = run(CHECK, self.root)
        self.assertEqual(p.returncode, 0, p.stdout + p.stderr)
        with open(os.path.join(self.root, "core", "bad.cpp")) as f:
            self.assertEqual(f.read(), "int Twice(int x)\n{\n    return x * 2;\n}\n")


if __name__ == "__main__":
    unittest.main()
