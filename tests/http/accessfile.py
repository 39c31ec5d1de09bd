"""The Access file the tests of the Access backend read, and variants of it made on the
fly. The file is not part of the repository: it is looked up through APPWEB_NORTHWIND_MDB,
then beside the repository (../shared/northwind/Northwind.mdb), then in
/work/shared/northwind/; when it is nowhere, the tests skip and say so."""
import os
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
CANDIDATES = [
    os.environ.get("APPWEB_NORTHWIND_MDB", ""),
    os.path.join(HERE, "..", "..", "..", "shared", "northwind", "Northwind.mdb"),
    "/work/shared/northwind/Northwind.mdb",
]


def northwind_mdb():
    """The path of Northwind.mdb, or a SkipTest naming the places looked at."""
    for path in CANDIDATES:
        if path and os.path.isfile(path):
            return os.path.abspath(path)
    raise unittest.SkipTest("Northwind.mdb not found (set APPWEB_NORTHWIND_MDB, or put it in "
                            "../shared/northwind/ beside the repository); the Access tests need it")


def changed_copy(source, target):
    """Another Access file: Northwind with the company "Alfreds Futterkiste" renamed
    "Blfreds Futterkiste" in its rows (the texts are stored as one byte per character)."""
    with open(source, "rb") as f:
        data = f.read()
    assert b"Alfreds Futterkiste" in data
    with open(target, "wb") as f:
        f.write(data.replace(b"Alfreds Futterkiste", b"Blfreds Futterkiste"))
