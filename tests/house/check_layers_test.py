#!/usr/bin/env python3
"""The include-rule check on small planted trees: a sound tree passes, and
each kind of violation is found where it was planted."""
import contextlib
import importlib.util
import io
import os
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "check_layers.py")
# The script's own main, run in this interpreter: one start-up, not one per
# planted tree.
_SPEC = importlib.util.spec_from_file_location("check_layers", SCRIPT)
CHECK_LAYERS = importlib.util.module_from_spec(_SPEC)
_SPEC.loader.exec_module(CHECK_LAYERS)

CMAKE = """
kzr_subsystem(kzr_platform platform LINKS Qt6::Core)
kzr_subsystem(kzr_core_base core/base LINKS kzr_platform)
kzr_subsystem(kzr_core_io core/io LINKS kzr_core_base)
kzr_subsystem(kzr_core_text core/text LINKS kzr_core_io)
kzr_subsystem(kzr_core_store core/store LINKS kzr_core_io)
kzr_subsystem(kzr_core_app core/app LINKS kzr_core_store kzr_core_text)
kzr_subsystem(kzr_layout_parts layout/parts LINKS kzr_core_app)
kzr_subsystem(kzr_layout_objects layout/objects LINKS kzr_layout_parts)
kzr_subsystem(kzr_layout_document layout/document LINKS kzr_layout_objects)
kzr_subsystem(kzr_layout_panels layout/panels LINKS kzr_layout_document PkgConfig::IMGUI)
kzr_subsystem(kzr_render render LINKS kzr_core_base)
kzr_subsystem(kzr_shell shell LINKS kzr_layout_panels kzr_render)
kzr_subsystem(kzr_sim sim LINKS kzr_layout_document)
"""

SOUND = {
    "platform/files/file.h": "#include <unistd.h>\n#include <QString>\n",
    "core/base/a.h": '#include "platform/files/file.h"\n#include <vector>\n',
    "core/io/file.h": '#include "core/base/a.h"\n',
    "core/text/xml.h": '#include "core/io/file.h"\n',
    "core/store/store.h": '#include "core/io/file.h"\n#include "core/base/a.h"\n',
    # Core keeps roles of its own; a comment or a text may name the class
    # above, and a name both floors declare is core's own.
    "core/app/app.h": '#include "core/store/store.h"\n#include "core/text/xml.h"\n'
                      '// Made by a factory above (CKZRDocument).\n'
                      'class CAppDocument {\n};\nstruct Vec3d {\n};\nconst char* kName = "CXDevice";\n',
    "layout/parts/parts.h": '#include "core/app/app.h"\n',
    "layout/objects/base/object.h": '#include "layout/parts/parts.h"\n',
    "layout/objects/rail.h": '#include "core/base/a.h"\n#include "layout/objects/base/object.h"\n',
    "tests/layout/parts/parts_test.cpp": '#include "layout/parts/parts.h"\n#include "core/app/app.h"\n',
    "layout/document/doc.h": '#include "layout/objects/rail.h"\n#include "platform/files/file.h"\n'
                             'class CKZRDocument : public CAppDocument {\n    struct Inner {\n    };\n};\n'
                             'struct Vec3d {\n};\n',
    "render/device.h": '#include "core/base/a.h"\n#include <immintrin.h>\nclass CXDevice final {\n};\n',
    # A source file of core may know more than its headers show; only
    # headers are the floor's face.
    "core/app/app.cpp": '#include "core/app/app.h"\nclass CKZRDocument;\n',
    "core/app/inner.h": "struct Inner;\n",
    "layout/panels/rail_panel.cpp": '#include "layout/objects/rail.h"\n#include "layout/document/doc.h"\n#include <imgui.h>\n',
    "shell/window.cpp": '#include "layout/document/doc.h"\n#include "render/device.h"\n#include <imgui.h>\n',
    "shell/window.h": '#include "layout/document/doc.h"\nclass CKZRWindow {\n};\n',
    "tests/layout/objects/rail_test.cpp": '#include "layout/objects/rail.h"\n#include <imgui.h>\n',
    "tests/support/home.h": "#include <sys/stat.h>\n",
    "tests/core/base/a_test.cpp": '#include "core/base/a.h"\n#include "support/home.h"\n#include <unistd.h>\n',
    "tests/platform/files/file_test.cpp": '#include "platform/files/file.h"\n#include <QTest>\n',
    "tests/shell/window_test.cpp": '#include "shell/window.cpp"\n#include <QTest>\n',
    "bench/lines.cpp": '#include "render/device.h"\n#include <GL/glcorearb.h>\n',
    "app/main.cpp": '#include "shell/window.h"\n',
    # The run's files form no circle: the run depends on its steps, and
    # the steps reach the run through a role of their own.
    "sim/run.h": '#include "sim/run_role.h"\nclass CRun : public CRunRole {\n};\n',
    "sim/run.cpp": '#include "sim/run.h"\n#include "sim/step.h"\n',
    "sim/run_role.h": "class CRunRole {\n};\n",
    "sim/step.h": "class CStep {\n    void Go();\n    void Draw();\n};\n",
    "sim/step.cpp": '#include "sim/step.h"\n#include "sim/run_role.h"\nvoid CStep::Go()\n{\n}\n',
    # A source with no header of its own belongs to the file whose class it
    # defines members of.
    "sim/step_rows.cpp": '#include "sim/step.h"\n#include "sim/run_role.h"\nvoid CStep::Draw()\n{\n}\n',
    # Other folders are not checked for circles (yet).
    "shell/loop_a.h": '#include "shell/loop_b.h"\n',
    "shell/loop_b.h": '#include "shell/loop_a.h"\n',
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
        out = io.StringIO()
        argv = sys.argv
        sys.argv = [SCRIPT, root]
        try:
            with contextlib.redirect_stdout(out):
                rc = CHECK_LAYERS.main()
        finally:
            sys.argv = argv
        return rc, out.getvalue()


class CheckLayers(unittest.TestCase):
    def test_sound_tree_passes(self):
        rc, out = run(SOUND)
        self.assertEqual(rc, 0, out)

    def test_each_planted_violation_is_found(self):
        cases = [
            # (file, text, what the report must say)
            ("core/base/b.cpp", '#include "layout/objects/rail.h"\n', "core/base/b.cpp:1: #include \"layout/objects/rail.h\": includes layout/objects/"),
            ("layout/objects/c.cpp", '#include "layout/document/doc.h"\n', "includes layout/document/"),
            ("render/d.cpp", '#include "layout/objects/rail.h"\n', "includes layout/objects/"),
            ("platform/e.cpp", '#include "core/base/a.h"\n', "includes core/base/"),
            # The rooms of core: the application object sits above files,
            # stores and texts; texts and stores do not see each other.
            ("core/io/m.cpp", '#include "core/app/app.h"\n', "includes core/app/"),
            ("core/store/n.cpp", '#include "core/app/app.h"\n', "includes core/app/"),
            ("core/text/o.cpp", '#include "core/store/store.h"\n', "includes core/store/"),
            ("core/base/p.cpp", '#include "core/io/file.h"\n', "includes core/io/"),
            ("render/q.cpp", '#include "core/app/app.h"\n', "includes core/app/"),
            # A folder split into rooms keeps no source of its own.
            ("core/u.h", '#include "core/base/a.h"\n', "core/u.h:1: lies in no subsystem folder"),
            ("layout/v.cpp", "#include <vector>\n", "lies in no subsystem folder"),
            # The parts below the objects, and their tests likewise.
            ("layout/parts/r.cpp", '#include "layout/objects/base/object.h"\n',
             "layout/parts/r.cpp:1: #include \"layout/objects/base/object.h\": includes layout/objects/"),
            ("tests/layout/parts/s_test.cpp", '#include "layout/objects/rail.h"\n', "includes layout/objects/"),
            ("tests/core/io/t_test.cpp", '#include "core/app/app.h"\n', "includes core/app/"),
            ("tests/core/base/f_test.cpp", '#include "shell/window.cpp"\n', "includes shell/"),
            ("core/base/g.cpp", "#include <QWidget>\n", "toolkit header outside platform/"),
            ("render/h.cpp", "#include <GL/gl.h>\n", "toolkit header outside platform/"),
            ("layout/document/i.cpp", "#include <sys/stat.h>\n", "POSIX header outside platform/"),
            ("shell/j.cpp", "  #  include <unistd.h>\n", "POSIX header outside platform/"),
            ("tests/core/base/k_test.cpp", "#include <EGL/egl.h>\n", "toolkit header outside platform/"),
            ("shell/ka.cpp", "#include <libsecret/secret.h>\n", "toolkit header outside platform/"),
            ("core/app/kb.cpp", "#include <gio/gio.h>\n", "toolkit header outside platform/"),
            ("app/l.cpp", "#include <dlfcn.h>\n", "POSIX header outside platform/"),
            # The panels sit above the objects and the document; only
            # libraries that link ImGui (the panels and what links them)
            # include its headers.
            ("layout/objects/w.cpp", '#include "layout/panels/rail_panel.cpp"\n', "includes layout/panels/"),
            ("layout/document/x.cpp", '#include "layout/panels/rail_panel.cpp"\n', "includes layout/panels/"),
            ("layout/objects/y.cpp", "#include <imgui.h>\n",
             "layout/objects/y.cpp:1: #include <imgui.h>: ImGui header in layout/objects/, which does not link ImGui"),
            ("layout/document/z.cpp", "#include <imgui_internal.h>\n", "ImGui header in layout/document/"),
            ("core/app/za.cpp", "#include <imgui.h>\n", "ImGui header in core/app/"),
            # Core headers name no class of a floor above them, not even in
            # a forward declaration.
            ("core/app/zb.h", "class CKZRDocument;\n",
             "core/app/zb.h:1: names CKZRDocument, a class of layout/document/, a floor above core/app/"),
            ("core/base/zc.h", "void Make(CXDevice* device);\n", "names CXDevice, a class of render/"),
            ("core/store/zd.h", "CKZRDocument* AsDocument(void* p); // the layout's own\n",
             "names CKZRDocument, a class of layout/document/"),
            # Nor does a header of any other floor: the objects name nothing
            # of the document or the shell above them, and the layout names
            # nothing of the render layer beside it (which it does not link).
            ("layout/objects/base/ze.h", "class CKZRDocument;\n",
             "layout/objects/base/ze.h:1: names CKZRDocument, a class of layout/document/, "
             "a floor above layout/objects/"),
            ("layout/parts/zf.h", "void Build(CXDevice* device);\n",
             "layout/parts/zf.h:1: names CXDevice, a class of render/, a floor layout/parts/ does not link"),
            ("layout/document/zg.h", "void Show(CKZRWindow& window);\n",
             "names CKZRWindow, a class of shell/, a floor above layout/document/"),
            ("render/zh.h", "void Draw(const CKZRDocument& document);\n",
             "names CKZRDocument, a class of layout/document/, a floor render/ does not link"),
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

    def test_a_listed_name_passes_and_only_it(self):
        # A name waiting for its role passes in the header it is listed for,
        # and nowhere else.
        tree = dict(SOUND)
        tree["layout/objects/base/zi.h"] = "class CXDevice;\nclass CKZRDocument;\n"
        tree["layout/objects/base/zj.h"] = "class CXDevice;\n"
        listed = {("layout/objects/base/zi.h", "CXDevice"): "waits for its role"}
        saved = CHECK_LAYERS.NAME_EXCEPTIONS
        CHECK_LAYERS.NAME_EXCEPTIONS = listed
        try:
            rc, out = run(tree)
        finally:
            CHECK_LAYERS.NAME_EXCEPTIONS = saved
        self.assertEqual(rc, 1, out)
        self.assertNotIn("zi.h:1:", out)
        self.assertIn("layout/objects/base/zi.h:2: names CKZRDocument", out)
        self.assertIn("layout/objects/base/zj.h:1: names CXDevice", out)


    def test_a_circle_of_files_is_found_with_its_members(self):
        cases = [
            # (planted files, members the report must name, include lines it must name)
            ({"sim/step.cpp": '#include "sim/step.h"\n#include "sim/run.h"\nvoid CStep::Go()\n{\n}\n'},
             "circle of files in sim/: run, step", ["run -> step (sim/run.cpp:2)", "step -> run (sim/step.cpp:2)"]),
            # Through a header, and through a source that has no header of
            # its own: the rows drawn by the step reach back to the run.
            ({"sim/step_rows.cpp": '#include "sim/run.h"\nvoid CStep::Draw()\n{\n}\n'},
             "circle of files in sim/: run, step", ["step -> run (sim/step_rows.cpp:1)"]),
            ({"sim/run_role.h": '#include "sim/step.h"\nclass CRunRole {\n};\n'},
             "circle of files in sim/: run_role, step", ["run_role -> step (sim/run_role.h:1)"]),
            # Three files round: reported once, with all three.
            ({"sim/run.cpp": '#include "sim/run.h"\n',
              "sim/run_role.h": '#include "sim/step.h"\nclass CRunRole {\n};\n',
              "sim/step.h": '#include "sim/run.h"\nclass CStep {\n};\n'},
             "circle of files in sim/: run, run_role, step",
             ["run -> run_role (sim/run.h:1)", "run_role -> step (sim/run_role.h:1)", "step -> run (sim/step.h:1)"]),
        ]
        for planted, members, links in cases:
            with self.subTest(planted=sorted(planted)):
                tree = dict(SOUND)
                tree.update(planted)
                rc, out = run(tree)
                self.assertEqual(rc, 1, out)
                circles = [l for l in out.splitlines() if "circle of files" in l]
                self.assertEqual(len(circles), 1, out)
                self.assertIn(members + " [", circles[0])
                for link in links:
                    self.assertIn(link, circles[0])

    def test_a_known_circle_is_a_note_until_it_is_broken(self):
        tree = dict(SOUND)
        tree["sim/step.cpp"] = '#include "sim/step.h"\n#include "sim/run.h"\n'
        saved = CHECK_LAYERS.KNOWN_CIRCLES
        CHECK_LAYERS.KNOWN_CIRCLES = {("sim/run", "sim/step")}
        try:
            rc, out = run(tree)
        finally:
            CHECK_LAYERS.KNOWN_CIRCLES = saved
        self.assertEqual(rc, 0, out)
        self.assertIn("note: known sim/run: circle of files in sim/: run, step", out)


if __name__ == "__main__":
    unittest.main()
