#!/usr/bin/env python3
"""The reach of cmake/floors.py: a fault planted in each kind of place of a copy of the checkout,
an include against the floors in each kind of file of a room and an upward link in either tree's
graph, fails the check; the copy as it is passes.

Usage: floors_test.py SOURCE_DIR GRAPH...
"""
import os
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import floors  # noqa: E402

UPWARD = '#include "agents/manager.h"\n'  # above every room it is planted into below
TESTHOST = '#include "testhost/relay.h"\n'  # the one room above the shell and the program

# (the kind of place, the file of the copy, what is added to its end, what the check must name)
PLACES = [
    ("a library's source", "src/edit/json.cc", UPWARD, "src/edit/json.cc"),
    ("the header named after a source", "src/edit/json.h", UPWARD, "src/edit/json.h"),
    ("a header no source is named after", "src/edit/toml.h", UPWARD, "src/edit/toml.h"),
    ("the header of a room of headers only", "src/schema/schema.h", UPWARD,
     "src/schema/schema.h"),
    ("an interface header of the platform", "src/platform/process.h", UPWARD,
     "src/platform/process.h"),
    ("the platform's Linux code", "src/platform/linux/fs.cc", UPWARD,
     "src/platform/linux/fs.cc"),
    ("the platform's Windows code", "src/platform/windows/fs.cc", UPWARD,
     "src/platform/windows/fs.cc"),
    ("the platform's fakes", "src/platform/fake/fs.cc", UPWARD, "src/platform/fake/fs.cc"),
    ("a library only the Windows tree builds", "src/shell/windows_shell.cc", TESTHOST,
     "src/shell/windows_shell.cc"),
    ("the program's main", "src/app/main.cc", TESTHOST, "src/app/main.cc"),
    ("a fuzz target", "src/fuzz/toml_edit.cc", UPWARD, "src/fuzz/toml_edit.cc"),
    ("the tests' support", "testsupport/temp_dir.h", UPWARD, "testsupport/temp_dir.h"),
    ("an include in angle brackets", "src/edit/yaml.cc", "#include <agents/manager.h>\n",
     "src/edit/yaml.cc"),
    ("an include sideways", "src/catalog/catalog.h", '#include "account/session.h"\n',
     "src/catalog/catalog.h"),
    ("the platform's own code above the platform", "src/shell/webview2_host.cc",
     '#include "platform/windows/text.h"\n', "src/shell/webview2_host.cc"),
    ("a link upward in the normal build's graph", "library-graph.txt",
     "quorvex_json\tsrc/json\tquorvex_agents\t\n", "quorvex_json links quorvex_agents"),
    ("a link upward in the Windows tree's graph", "windows-library-graph.txt",
     "quorvex_shell_webview2\tsrc/shell\tquorvex_testhost\t\n",
     "quorvex_shell_webview2 links quorvex_testhost"),
]


class Reach(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.mkdtemp(prefix="floors-")
        cls.graphs = []
        for graph in GRAPHS:
            cls.graphs.append(os.path.join(cls.scratch, os.path.basename(graph)))
            shutil.copyfile(graph, cls.graphs[-1])
        def code(folder, names):  # the folders and the sources, which is all the check reads
            return [n for n in names if not n.endswith(floors.CODE) and
                    not os.path.isdir(os.path.join(folder, n))]

        for folder in ("src", "testsupport"):
            shutil.copytree(os.path.join(SOURCE_DIR, folder), os.path.join(cls.scratch, folder),
                            ignore=code)
        shutil.copyfile(os.path.join(SOURCE_DIR, floors.PAGE),
                        os.path.join(cls.scratch, floors.PAGE))

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.scratch)

    def test_the_copy_as_it_is_passes(self):
        self.assertEqual(floors.problems(self.scratch, self.graphs), [])

    def test_a_fault_in_each_kind_of_place_fails(self):
        for kind, path, planted, said in PLACES:
            with self.subTest(kind):
                target = os.path.join(self.scratch, path)
                self.assertTrue(os.path.exists(target), f"{path} is gone: name another {kind}")
                with open(target, encoding="utf-8") as f:
                    before = f.read()
                try:
                    with open(target, "a", encoding="utf-8") as f:
                        f.write(planted)
                    found = floors.problems(self.scratch, self.graphs)
                finally:
                    with open(target, "w", encoding="utf-8") as f:
                        f.write(before)
                self.assertTrue(any(said in p for p in found), found)


if __name__ == "__main__":
    SOURCE_DIR, GRAPHS = sys.argv[1], sys.argv[2:]
    unittest.main(argv=sys.argv[:1])
