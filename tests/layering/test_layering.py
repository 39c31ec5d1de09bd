"""The layers of src/ include downwards only.

common < db < services, page < host: a file may include headers of its own folder and of
the folders below it, never of a folder beside or above it (services and page stand side
by side and know nothing of each other). The host meets the database layer and the page
only where main.cpp wires them in (the server controller, the settings that carry the
database's limits); the rest of the host sees neither.

Run by CTest; also by hand: python3 -m unittest -v test_layering (from this folder).
"""
import os
import pathlib
import re
import tempfile
import unittest

SOURCE_DIR = pathlib.Path(os.environ.get("APPWEB_SOURCE_DIR",
                                         pathlib.Path(__file__).resolve().parents[2]))

RANK = {"common": 0, "db": 1, "services": 2, "page": 2, "host": 3}
# Host files that may reach the database layer or the page: the wiring.
WIRING = {"host/main.cpp", "host/ServerController.h", "host/ServerController.cpp",
          "host/Settings.h", "host/Settings.cpp"}
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"/]+)/[^"]*"', re.MULTILINE)


def violations(src: pathlib.Path):
    """Every include in src that goes sideways or upwards, as 'file: include' texts."""
    found = []
    for path in sorted(src.rglob("*")):
        if path.suffix not in (".h", ".cpp"):
            continue
        relative = path.relative_to(src).as_posix()
        layer = relative.split("/", 1)[0]
        if layer not in RANK:
            found.append(f"{relative}: in no known layer")
            continue
        for target in INCLUDE.findall(path.read_text(encoding="utf-8")):
            if target not in RANK:
                continue  # a header beside the file, or a system header in quotes
            if target == layer:
                continue
            if RANK[target] >= RANK[layer]:
                found.append(f"{relative}: includes {target}/ (layer {layer} may not)")
            elif layer == "host" and target in ("db", "page") and relative not in WIRING:
                found.append(f"{relative}: includes {target}/ outside the wiring")
    return found


class Layering(unittest.TestCase):
    def test_sources_include_downwards_only(self):
        self.assertEqual(violations(SOURCE_DIR / "src"), [])

    def test_a_wrong_include_is_caught(self):
        cases = [
            ("db/Query.h", '#include "services/Json.h"\n', True),     # upwards
            ("common/Text.h", '#include "db/Query.h"\n', True),       # upwards
            ("page/MainForm.cpp", '#include "services/Content.h"\n', True),  # sideways
            ("services/Json.cpp", '#include "page/MainForm.h"\n', True),     # sideways
            ("host/Session.h", '#include "db/SessionAgent.h"\n', True),      # past the wiring
            ("host/main.cpp", '#include "page/MainForm.h"\n', False),        # the wiring
            ("services/Paging.h", '#include "db/SessionAgent.h"\n', False),  # downwards
            ("db/sqlite/SqliteQuery.cpp", '#include "db/Query.h"\n', False), # its own layer
            ("host/Pages.cpp", '#  include "common/Text.h"\n', False),
        ]
        for file, text, wrong in cases:
            with self.subTest(file=file, text=text), tempfile.TemporaryDirectory() as d:
                path = pathlib.Path(d, file)
                path.parent.mkdir(parents=True)
                path.write_text(text, encoding="utf-8")
                self.assertEqual(bool(violations(pathlib.Path(d))), wrong, violations(pathlib.Path(d)))


if __name__ == "__main__":
    unittest.main()
