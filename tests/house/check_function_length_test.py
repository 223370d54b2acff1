#!/usr/bin/env python3
"""The function-length check on small planted trees: a sound tree passes,
and a long function is found wherever it is planted, under its name and on
the line of its name."""
import contextlib
import importlib.util
import io
import os
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "check_function_length.py")
# The script's own main, run in this interpreter: one start-up, not one per
# planted tree.
_SPEC = importlib.util.spec_from_file_location("check_function_length", SCRIPT)
CHECK = importlib.util.module_from_spec(_SPEC)
_SPEC.loader.exec_module(CHECK)
CHECK.ALLOWED = {"ExecTrainCommand"}


def body(lines, indent="    "):
    """`lines` statements, one a line."""
    return "".join(f"{indent}x += {k};\n" for k in range(lines))


def function(name, total, prefix="void "):
    """A function of `total` lines from its name to its closing brace."""
    return f"{prefix}{name}(int x)\n{{\n" + body(total - 3) + "}\n"


# Long things that are not long functions, and short functions written in
# the ways that confuse a brace counter.
SOUND = {
    # Exactly at the limit.
    "core/base/edge.cpp": function("AtTheLimit", 150),
    # A table is data, however long.
    "layout/objects/table.cpp": "const Row kRows[] = {\n" + "    {1, \"a{\"},\n" * 300 + "};\n"
                                "static auto kHandler = [](int x) {\n" + body(200) + "};\n",
    # A long class of short inline methods, braces in comments, strings,
    # characters and raw strings, a constructor with braced members.
    "shell/widget.h": "namespace kzr {\nclass CWidget : public CBase {\npublic:\n"
                      "    CWidget() : m_a{1}, m_b(2), m_c{} {}\n"
                      + "".join(f"    int Get{k}() const {{ return {k}; }} // }} {{\n" for k in range(200))
                      + "    const char* m_text = \"}}}\";\n    char m_open = '{';\n"
                      "    const char* m_raw = R\"x(}\n}\n)x\";\n    int m_big = 1'000'000;\n"
                      "    std::function<void(int)> m_call;\n};\n}  // namespace kzr\n",
    "shell/widget.cpp": "/* } */\n#define OPEN {\n" + function("CWidget::Short", 20) + function("operator==", 10, "bool "),
    "extern/block.cpp": "extern \"C\" {\n" + function("CallMe", 40) + "}\n",
    # Not product code.
    "tests/long_test.cpp": function("LongTestHelper", 400),
    "bench/long.cpp": function("LongBenchmark", 400),
    "fuzz/long.cpp": function("LongFuzzTarget", 400),
    # A name on the allow-list (empty in the tree; set for these trees below).
    "sim/commands.cpp": function("ExecTrainCommand", 400, "int CTrainCommands::"),
}

# (name of the case, path, text, the name and line the check reports).
PLANTED = [
    ("one line over the limit", "core/base/long.cpp", function("OverTheLimit", 151), "OverTheLimit", 1),
    ("member defined outside its class", "layout/document/doc.cpp",
     "// Summary.\n#include \"doc.h\"\n\n" + function("CKZRDocument::Load", 200, "int "), "CKZRDocument::Load", 4),
    ("inline in a class of a header", "render/device.h",
     "#pragma once\nclass CXDevice {\npublic:\n" + function("Draw", 160, "    void ").replace("\n}", "\n    }"),
     "Draw", 4),
    ("constructor with braced members", "viewer/world.cpp",
     "CWorld::CWorld(int x)\n    : m_a{1},\n      m_b(x) {\n" + body(160) + "}\n", "CWorld::CWorld", 1),
    ("a lambda inside counts as part of it", "sim/run.cpp",
     "void Step(int x)\n{\n    auto f = [&](int y) {\n" + body(160, "        ") + "    };\n    f(x);\n}\n", "Step", 1),
    ("after a raw string with a brace", "scripting/source.cpp",
     "const char* kText = R\"(}\n{{)\";\n" + function("AfterRawString", 170), "AfterRawString", 3),
    ("operator", "core/math/vec.cpp", function("operator+", 155, "Vec Vec::"), "Vec::operator+", 1),
    ("trailing return and noexcept", "online/pack.cpp",
     "auto LoadPack(int x) noexcept -> int\n{\n" + body(160) + "    return x;\n}\n", "LoadPack", 1),
    ("in a namespace, after templates", "setup/package.cpp",
     "namespace setup {\ntemplate <typename T>\nstd::vector<T> Read(std::function<void(int)> x)\n{\n"
     + body(160) + "}\n}\n", "Read", 3),
]


def run(tree):
    with tempfile.TemporaryDirectory() as root:
        for path, text in tree.items():
            full = os.path.join(root, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "w") as f:
                f.write(text)
        out = io.StringIO()
        with contextlib.redirect_stdout(out), contextlib.redirect_stderr(io.StringIO()):
            code = CHECK.main([SCRIPT, root])
        return code, out.getvalue()


class FunctionLengthCheck(unittest.TestCase):
    def test_sound_tree_passes(self):
        code, out = run(SOUND)
        self.assertEqual(out, "")
        self.assertEqual(code, 0)

    def test_planted_long_function_fails(self):
        for case, path, text, name, line in PLANTED:
            with self.subTest(case):
                tree = dict(SOUND)
                tree[path] = text
                code, out = run(tree)
                self.assertEqual(code, 1, out)
                self.assertEqual(len(out.splitlines()), 1, out)
                self.assertTrue(out.startswith(f"{path}:{line}: {name} is "), out)

    def test_length_is_counted_from_name_to_closing_brace(self):
        code, out = run({"core/base/long.cpp": "\n\n" + function("Long", 180)})
        self.assertEqual(out, "core/base/long.cpp:3: Long is 180 lines (limit 150)\n")

    def test_a_root_without_sources_is_an_error(self):
        for case, tree in [("no sources", {"docs/notes.md": "text\n"}), ("only tests", {"tests/a_test.cpp": "int x;\n"})]:
            with self.subTest(case):
                code, out = run(tree)
                self.assertEqual(code, 2)
        with contextlib.redirect_stderr(io.StringIO()):
            self.assertEqual(CHECK.main([SCRIPT, os.path.join(tempfile.gettempdir(), "no-such-folder-kzr")]), 2)


if __name__ == "__main__":
    unittest.main()
