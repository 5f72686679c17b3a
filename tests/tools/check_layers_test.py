#!/usr/bin/env python3
"""tools/check-layers against a small tree of its own: the tree passes, and each way around the
layer order, written into it one at a time, makes the check fail and name the place."""
import importlib.machinery
import importlib.util
import pathlib
import subprocess
import sys
import tempfile
import unittest

CHECK = pathlib.Path(__file__).resolve().parents[2] / "tools" / "check-layers"
_loader = importlib.machinery.SourceFileLoader("check_layers", str(CHECK))
_spec = importlib.util.spec_from_loader("check_layers", _loader)
check_layers = importlib.util.module_from_spec(_spec)
_loader.exec_module(check_layers)

README = """# x
```
entry → workflow, dialog → monitor → pin → task → connect, gateway, notices → config → files → context → script → platform → core
```
"""

# A tree that keeps the order: a few layers, each including below itself.
BASE = {
    "core/error.h": "#pragma once\n#include <string>\n",
    "core/build_config.h.in": "#pragma once\n",
    "core/utf.cpp": '#include "core/error.h"\n#include "lowercase_table.inc"\n#include "core/build_config.h"\n',
    "platform/disk.h": '#include "core/error.h"\n',
    "platform/posix/disk.cpp": '#include "platform/disk.h"\n#include <unistd.h>\n#include <sys/stat.h>\n#include "errors.h"\n',
    "platform/posix/errors.h": "#pragma once\n",
    "platform/windows/disk.cpp": '#include "platform/disk.h"\n#include <windows.h>\n',
    "config/read.cpp": '#include "platform/disk.h"\n#include <toml++/toml.h>\n#include "read.h"\n',
    "config/read.h": "#pragma once\n",
    "gateway/report.h": '#include "config/read.h"\n',
    "connect/install.h": "#pragma once\n",
    "entry/entry.cpp": '#include "gateway/report.h"\n#include "connect/install.h"\n',
    "entry/orvel-connect.rc.in": "#include <winver.h>\n",
    "config/CMakeLists.txt": "add_library(orvel_config STATIC read.cpp)\n"
                             "target_link_libraries(orvel_config PUBLIC orvel_headers orvel_platform\n  orvel_core)\n",
    "entry/CMakeLists.txt": "add_library(orvel_entry STATIC entry.cpp)\n"
                            "target_link_libraries(orvel_entry PUBLIC orvel_gateway orvel_connect)\n"
                            "target_link_libraries(orvel-connect PRIVATE orvel_entry)\n",
}

# Each case: what is written (path -> text, added to or replacing the base tree), and a piece of
# what the check must say.
CASES = [
    ("quoted upward include", {"core/x.cpp": '#include "config/read.h"\n'}, "core includes config (upward)"),
    ("angle-bracket upward include", {"core/x.cpp": "#include <config/read.h>\n"}, "core includes config (upward)"),
    ("sideways include", {"connect/x.cpp": '#include "gateway/report.h"\n'}, "connect includes gateway (sideways)"),
    ("relative path upward", {"config/x.cpp": '#include "../gateway/report.h"\n'}, "config includes gateway (upward)"),
    ("relative path into a subfolder", {"core/x.cpp": '#include "../platform/posix/errors.h"\n'},
     "core includes platform (upward)"),
    ("new file extension", {"core/x.ipp": '#include "entry/entry.cpp"\n'}, "core includes entry (upward)"),
    ("extension-less file", {"core/table": '#  include   "config/read.h"\n'}, "core includes config (upward)"),
    ("macro include", {"core/x.cpp": "#define H <config/read.h>\n#include H\n"}, "an include must name its file"),
    ("unknown include root", {"config/x.cpp": '#include "nowhere/thing.h"\n'}, "neither a file of src/ nor a listed system library"),
    ("unknown angle root", {"config/x.cpp": "#include <boost/any.hpp>\n"}, "neither a file of src/ nor a listed system library"),
    ("include outside src", {"config/x.cpp": '#include "../../tests/support/doubles.h"\n'}, "neither a file of src/"),
    ("Windows header outside its half", {"config/x.cpp": "#include <windows.h>\n"}, '"windows.h" is not for config/'),
    ("POSIX header in the Windows half", {"platform/windows/x.cpp": "#include <unistd.h>\n"}, '"unistd.h" is not for platform/'),
    ("one platform half including the other", {"platform/windows/x.cpp": '#include "platform/posix/errors.h"\n'},
     "reaches into platform/posix/"),
    ("portable platform code including a half", {"platform/x.cpp": '#include "platform/windows/disk.cpp"\n'},
     "reaches into platform/windows/"),
    ("folder with no layer", {"extras/x.cpp": "#include <string>\n"}, "folder 'extras' has no place"),
    ("upward link", {"config/CMakeLists.txt": "add_library(orvel_config STATIC read.cpp)\n"
                                              "target_link_libraries(orvel_config\n  PUBLIC orvel_core\n  orvel_gateway)\n"},
     "orvel_config links orvel_gateway (upward)"),
    ("sideways link", {"connect/CMakeLists.txt": "target_link_libraries(orvel_connect PUBLIC orvel_notices)\n"},
     "orvel_connect links orvel_notices (sideways)"),
    ("library in the wrong folder", {"core/CMakeLists.txt": "target_link_libraries(orvel_config PUBLIC orvel_core)\n"},
     "library orvel_config belongs in src/config/"),
]


class CheckLayersTest(unittest.TestCase):
    def run_check(self, extra, readme=README):
        with tempfile.TemporaryDirectory() as tmp:
            src = pathlib.Path(tmp) / "src"
            for rel, text in {**BASE, **extra}.items():
                (src / rel).parent.mkdir(parents=True, exist_ok=True)
                (src / rel).write_text(text, encoding="utf-8")
            (pathlib.Path(tmp) / "README.md").write_text(readme, encoding="utf-8")
            return "\n".join(check_layers.check(src.resolve(), pathlib.Path(tmp) / "README.md"))

    def test_a_tree_in_order_passes(self):
        self.assertEqual(self.run_check({}), "")

    def test_each_way_around_the_order_fails(self):
        for name, extra, said in CASES:
            with self.subTest(name):
                self.assertIn(said, self.run_check(extra))

    def test_a_readme_drawing_another_order_fails(self):
        said = self.run_check({}, README.replace("workflow, dialog", "workflow → dialog"))
        self.assertIn("the layer picture must read: entry → workflow, dialog → monitor", said)

    def test_the_project_tree_passes_and_a_problem_exits_1(self):
        r = subprocess.run([sys.executable, str(CHECK)], capture_output=True, text=True)
        self.assertEqual(r.returncode, 0, r.stderr)
        with tempfile.TemporaryDirectory() as tmp:
            (pathlib.Path(tmp) / "core").mkdir()
            (pathlib.Path(tmp) / "core" / "x.h").write_text('#include "config/y.h"\n', encoding="utf-8")
            (pathlib.Path(tmp) / "config").mkdir()
            (pathlib.Path(tmp) / "config" / "y.h").write_text("", encoding="utf-8")
            r = subprocess.run([sys.executable, str(CHECK), "--src", tmp, "--readme", str(CHECK.parent.parent / "README.md")],
                               capture_output=True, text=True)
        self.assertEqual(r.returncode, 1)
        self.assertIn("src/core/x.h:1: core includes config (upward)", r.stderr)


if __name__ == "__main__":
    unittest.main()
